// The program's one access point for icons: a replaceable service that turns a purpose (the kind
// of a message box, a file, a folder, a file extension) into an icon location and loads the image
// of a location at a wanted size. The portable default names its icons by short words and reads
// them from the icon pack "icons.kvres"; the Windows module installs a service whose locations
// point into the system's files.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "imagefiles/kvResUtils.h"
#include "imaging/kvImage.h"

namespace app {

// The icon kinds of message boxes.
enum TDlgIconType : uint8_t { dit_None = 0, dit_Error = 1, dit_Warning = 2, dit_Question = 3, dit_Information = 4 };

struct TIconImage {
  RefPtr<TImage> Image;
  int32_t Width = 0;
  int32_t Height = 0;
};

class TIconUtils : public TRefObject {
  using inherited = TRefObject;

public:
  // The location of a message box's icon; kinds beyond information fail an assertion in the
  // services that name icons.
  virtual std::u16string GetDialogIconName(TDlgIconType Kind);
  virtual std::u16string GetFileIconName(const std::u16string& FileName);
  virtual bool GetFolderIconName(const std::u16string& Folder, std::u16string& Location);
  virtual bool GetFolderIconAndName(const std::u16string& Folder, std::u16string& Location,
                                    std::u16string& DisplayName);
  virtual std::u16string GetExtensionIconName(const std::u16string& Extension);
  virtual RefPtr<TImage> LoadIcon(const std::u16string& Location, int32_t Width, int32_t Height);
};

// The pack beside the program, relative to its folder, and the developer folder tried next.
inline constexpr const char16_t* IconPackRelativePath = u"..\\Common\\Resources\\icons.kvres";
inline constexpr const char16_t* IconPackDeveloperFolder = u"%KVROOT%\\QorX\\Main\\";

class TDefIconUtils : public TIconUtils {
  using inherited = TIconUtils;

public:
  RefPtr<TKvResSource> Pack;  // made on first use
  bool PackTried = false;

  std::u16string GetDialogIconName(TDlgIconType Kind) override;
  std::u16string GetFileIconName(const std::u16string& FileName) override;
  bool GetFolderIconName(const std::u16string& Folder, std::u16string& Location) override;
  bool GetFolderIconAndName(const std::u16string& Folder, std::u16string& Location,
                            std::u16string& DisplayName) override;
  std::u16string GetExtensionIconName(const std::u16string& Extension) override;
  RefPtr<TImage> LoadIcon(const std::u16string& Location, int32_t Width, int32_t Height) override;

  // The two files tried for the pack, in order.
  static std::u16string PackFileName();
  static std::u16string DeveloperPackFileName();

protected:
  void Dispose() override;

private:
  TKvResSource* OpenPack();
};

// The installed service; a TDefIconUtils is made when none is, and nothing once the module has
// been finalised (null then). The caller does not own the result.
TIconUtils* GetIconUtils();
// Installs Utils (taken over) in place of the current service; null uninstalls.
void SetIconUtils(RefPtr<TIconUtils> Utils);

// The default icon size for a screen resolution: 32 pixels at 96 pixels per inch.
int32_t DefaultIconSize(int32_t PixelsPerInch);
// The screen's horizontal pixels per inch (96 where there is no screen to ask).
int32_t ScreenPixelsPerInch();

// Loads the icon of Location through the installed service. Width <= 0 asks for the default
// size of the screen, Height <= 0 for the width. The record gets the size asked for, or the
// image's own where none could be; no image gives 0 x 0. An empty Location gives no image.
void GetIconImage(TIconImage& Icon, const std::u16string& Location, int32_t Width, int32_t Height);

void Initialize_kvIconUtils();
void Finalize_kvIconUtils();

}  // namespace app
