// The Windows icon service.
#include "imagefiles/win/winIconUtils.h"

#include <utility>

#include "foundation/BaseUtils.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kvStream.h"
#include "foundation/kxFileUtils.h"
#include "imagefiles/kvIcoFile.h"
#include "imagefiles/win/winFileUtils.h"

namespace app {

namespace {

// Turns drives, folders, files, extensions and message-box kinds into icon locations, and
// locations into pictures. The lookups return text and load no picture; LoadIcon parses such text
// and tries an icon file or a module's resources, then the shell, then a standard system icon.
// SystemIconName supplies the default locations the lookups share, and SystemIcons, opened by the
// constructor, serves locations without a path. Initialize_winIconUtils sets up the helper units
// and then installs the service object, so it has to run first.
constexpr int32_t IconKindFile = 5;
constexpr int32_t IconKindFolder = 6;

bool HasExtension(const std::u16string& Path, std::initializer_list<const char16_t*> Extensions) {
  // The extension is compared whole and without regard to case, so the list entries must carry the
  // dot: "A.ICO" matches u".ico".
  const std::u16string Ext = ExtractFileExt(Path);
  for (const char16_t* E : Extensions)
    if (SameTextFolded(Ext, E)) return true;
  return false;
}

// The best image of an ".ico" or ".cur" file; null when the file cannot be read.
RefPtr<TImage> LoadIconFile(const std::u16string& Path, int32_t Width, int32_t Height) {
  RefPtr<TStream> S = kvStream::ReadFile(Path);
  if (S == nullptr) return nullptr;
  try {
    RefPtr<TIcoFile> Ico = New<TIcoFile>(std::move(S), Path);
    return Ico->BestImage(Width, Height, true);
  } catch (const Exception&) {
    return nullptr;  // a directory cut short: the shell may still make something of the file
  }
}

// The system's standard icon of a message-box kind whose location Location is; 0 for others.
int32_t StandardIconIdOf(const std::u16string& Location) {
  constexpr std::pair<TDlgIconType, int32_t> Standard[] = {
      {dit_Error, 32513}, {dit_Question, 32514}, {dit_Warning, 32515}, {dit_Information, 32516}};
  // Locations are matched as text, so only the location SystemIconName gives for one of these
  // kinds qualifies; the system library with index -98 is dit_Error and answers 32513.
  for (const auto& [Kind, Id] : Standard)
    if (SameTextFolded(Location, SystemIconName(Kind))) return Id;
  return 0;
}

}  // namespace

std::u16string SystemIconName(int32_t Kind) {
  switch (Kind) {
    case dit_None: return std::u16string();
    case dit_Error: return SystemIconLocation(-98);
    case dit_Warning: return SystemIconLocation(-84);
    case dit_Question: return SystemIconLocation(-99);
    case dit_Information: return SystemIconLocation(-81);
    case IconKindFile: return SystemIconLocation(IconIdFile);
    case IconKindFolder: return SystemIconLocation(IconIdFolder);
  }
  APP_ASSERT(false, u"Unknown TDlgIconType");
  return std::u16string();
}

TWinIconUtils::TWinIconUtils() {
  SystemIcons = New<TWinResSource>();
  SystemIcons->Attach(SystemIconLibrary, LoadModuleAsData(SystemIconLibrary), true);
}

void TWinIconUtils::Dispose() {
  SystemIcons.Reset();
  inherited::Dispose();
}

std::u16string TWinIconUtils::GetDialogIconName(TDlgIconType Kind) {
  // The file and folder kinds are internal: they are named through the file and folder lookups.
  APP_ASSERT(Kind <= dit_Information, u"Unknown TDlgIconType");
  return SystemIconName(Kind);
}

std::u16string TWinIconUtils::GetFileIconName(const std::u16string& Path) {
  // Roots are tested before directories, because a drive root is a directory too and would
  // otherwise get a folder icon.
  if (IsRootPath(Path)) return DriveIconLocation(Path);
  if (DirectoryExists(Path)) {
    std::u16string Location;
    GetFolderIconName(Path, Location);
    return Location;
  }
  // For these types the path itself is the location; when the file does not exist, the icon of its
  // extension is used instead.
  if (FileExists(Path) && HasExtension(Path, {u".exe", u".scr", u".ico", u".cur"})) return Path;
  return GetExtensionIconName(ExtractFileExt(Path));
}

bool TWinIconUtils::GetFolderIconName(const std::u16string& Folder, std::u16string& Location) {
  std::u16string DisplayName;
  return GetFolderIconAndName(Folder, Location, DisplayName);
}

bool TWinIconUtils::GetFolderIconAndName(const std::u16string& Folder, std::u16string& Location,
                                         std::u16string& DisplayName) {
  DisplayName.clear();
  if (IsRootPath(Folder)) {
    Location = DriveIconLocation(Folder);
    return true;
  }
  if (ReadFolderCustomisation(Folder, Location, DisplayName)) {
    // A folder can have a display name without naming an icon; the standard folder icon then fills
    // in and DisplayName is kept.
    if (Location.empty()) Location = SystemIconName(IconKindFolder);
    return true;
  }
  Location = SystemIconName(IconKindFolder);
  return true;
}

std::u16string TWinIconUtils::GetExtensionIconName(const std::u16string& Extension) {
  if (SameTextFolded(Extension, u".exe") || SameTextFolded(Extension, u".scr")) return SystemIconLocation(IconIdProgram);
  const std::u16string Location = RegistryIconLocation(Extension);
  return Location.empty() ? SystemIconName(IconKindFile) : Location;
}

RefPtr<TImage> TWinIconUtils::LoadFromSource(RefPtr<TResSource> Source, int32_t Index, int32_t Width, int32_t Height) {
  // A negative index is a resource id; otherwise the Index-th group in the source's order.
  const std::u16string Name = Index < 0 ? IntToStr(-int64_t(Index)) : Source->GetName(IconGroupResType(), Index);
  // Source is moved away here, so Name must be worked out first. Index -36 looks for the group
  // "36", while Index 2 asks the source for the name at position 2. Widening to 64 bits before the
  // sign change keeps the lowest int32_t from overflowing.
  RefPtr<TResIconGroup> Group = New<TResIconGroup>(std::move(Source));
  if (!Group->Load(Name)) return nullptr;
  return Group->BestIcon(Width, Height);
}

RefPtr<TImage> TWinIconUtils::LoadIcon(const std::u16string& Location, int32_t Width, int32_t Height) {
  if (Location.empty()) return nullptr;
  std::u16string Path;
  int32_t Index = 0;
  ParseIconLocation(Location, Path, Index);
  RefPtr<TImage> Image;
  if (!Path.empty() && HasExtension(Path, {u".ico", u".cur"})) {
    Image = LoadIconFile(Path, Width, Height);
  } else {
    RefPtr<TResSource> Source = Path.empty() ? RefPtr<TResSource>(SystemIcons) : OpenResourceSource(Path);
    if (Source != nullptr) Image = LoadFromSource(std::move(Source), Index, Width, Height);
  }
  // Reached with null when either route above gave nothing, including a module that could not be
  // opened or lacks the group.
  if (Image == nullptr) Image = ExtractShellIconAt(Location, Width, Height);
  // A system library without the message boxes' icons (Wine has no imageres.dll): the system's
  // standard ones, which every Windows has.
  if (Image == nullptr && StandardIconIdOf(Location) != 0) Image = StandardIcon(StandardIconIdOf(Location), Width, Height);
  return Image;
}

void Initialize_winIconUtils() {
  static constinit bool Done = false;
  if (Done) return;
  // Set before the work and not cleared here, so a later call returns at once and does not install
  // a second service object.
  Done = true;
  Initialize_kvIconUtils();
  Initialize_winResUtils();
  Initialize_winFileUtils();
  SetIconUtils(New<TWinIconUtils>());
}

}  // namespace app
