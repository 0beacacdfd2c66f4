// The Windows icon service: the system's own icons in "imageres.dll", the icons Windows Explorer
// shows for drives, folders, files and file types, and icons loaded from locations made of a
// path, a comma and an index (".ico" and ".cur" files, icon packs, executable modules, and the
// shell's extraction as the last resort).
#pragma once

#include <cstdint>
#include <string>

#include "imagefiles/kvIconUtils.h"
#include "imagefiles/win/winResUtils.h"

namespace app {

class TWinIconUtils : public TIconUtils {
  using inherited = TIconUtils;

public:
  RefPtr<TWinResSource> SystemIcons;  // "imageres.dll", for locations without a path

  TWinIconUtils();

  std::u16string GetDialogIconName(TDlgIconType Kind) override;
  std::u16string GetFileIconName(const std::u16string& Path) override;
  bool GetFolderIconName(const std::u16string& Folder, std::u16string& Location) override;
  bool GetFolderIconAndName(const std::u16string& Folder, std::u16string& Location,
                            std::u16string& DisplayName) override;
  std::u16string GetExtensionIconName(const std::u16string& Extension) override;
  RefPtr<TImage> LoadIcon(const std::u16string& Location, int32_t Width, int32_t Height) override;

protected:
  void Dispose() override;

private:
  RefPtr<TImage> LoadFromSource(RefPtr<TResSource> Source, int32_t Index, int32_t Width, int32_t Height);
};

// The location of an icon kind: the message-box kinds 0 to 4, and the internal kinds 5 (a file)
// and 6 (a folder); any other kind fails the assertion "Unknown TDlgIconType".
std::u16string SystemIconName(int32_t Kind);

void Initialize_winIconUtils();

}  // namespace app
