// The resources of Windows executable modules (".dll" and ".exe", loaded as data files) as
// resource sources, and icons extracted by the shell as the last resort for a location.
#pragma once

#include <cstdint>
#include <string>

#include "imagefiles/kvResUtils.h"
#include "imaging/kvImage.h"

namespace app {

// Resource types: icon group RT_GROUP_ICON (14), icon RT_ICON (3), a named type its name read
// as a decimal number (none when it is not one). Names from 0 to 65535 are resource ids.
class TWinResSource : public TResSource {
  using inherited = TResSource;

public:
  void* Module = nullptr;  // HMODULE
  bool OwnsModule = false;
  std::u16string FileName;

  // Lets go of the previous module (freeing it when owned) and keeps this one; true when
  // AModule is not null.
  bool Attach(const std::u16string& AFileName, void* AModule, bool AOwnsModule);

  // At most MaxCount names in the module's order; null when there are none or the
  // enumeration failed before MaxCount names were collected.
  RefPtr<TResList> ListNames(const TResType& Type, int32_t MaxCount) override;
  TResBytes ReadData(const TResType& Type, const std::u16string& Name) override;

protected:
  void Dispose() override;
};

// A list that also carries how many names to collect.
class TResList2 : public TResList {
  using inherited = TResList;

public:
  int32_t MaxCount = 0;
};

// The module of an expanded file name loaded as an image resource and data file; null on failure.
void* LoadModuleAsData(const std::u16string& FileName);

// The icon the shell extracts from a file (icon Index, or resource id -Index), drawn at
// Width x Height into a 32-bit picture with straight alpha; null when the shell gives none or
// the size is 65536 pixels or more.
RefPtr<TImage> ExtractShellIcon(const std::u16string& FileName, int32_t Index, int32_t Width, int32_t Height);
RefPtr<TImage> ExtractShellIconAt(const std::u16string& Location, int32_t Width, int32_t Height);
// One of the system's standard icons (IDI_ERROR, IDI_WARNING ... as numbers) drawn as above; null
// when the system has none of that id.
RefPtr<TImage> StandardIcon(int32_t Id, int32_t Width, int32_t Height);

void Initialize_winResUtils();
void Finalize_winResUtils();

}  // namespace app
