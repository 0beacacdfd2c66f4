// The icon service, its portable default over the icon pack, and icon images at a screen's size.
#include "imagefiles/kvIconUtils.h"

#include "foundation/Lang.h"
#include "foundation/SysLock.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kxFileUtils.h"

namespace app {

namespace {

constinit void* Lock = nullptr;            // guards Installed and Finalized
constinit TIconUtils* Installed = nullptr;  // holds one reference
// Set by finalising so that a late request gets null instead of making a new service; only
// Initialize_kvIconUtils clears it.
constinit bool Finalized = false;
constinit bool Initialized = false;

// The installed service with a reference for the caller, made first when there is none.
RefPtr<TIconUtils> CurrentIconUtils() {
  // The lock outlives finalising, so a call made after that does not initialise the module again
  // and finds Finalized set.
  if (Lock == nullptr) Initialize_kvIconUtils();
  SysLockEnter(Lock);
  ScopeExit Leave([] { SysLockLeave(Lock); });
  if (Finalized) return nullptr;
  // Detach passes the new object's reference to Installed. The caller's own reference is taken
  // while the lock is still held, so a concurrent SetIconUtils cannot release the service in
  // between.
  if (Installed == nullptr) Installed = New<TDefIconUtils>().Detach();
  return RefPtr<TIconUtils>(Installed);
}

}  // namespace

std::u16string TIconUtils::GetDialogIconName(TDlgIconType) { return std::u16string(); }

// Hands the whole file name, not just its extension, to the virtual method, so a service that
// overrides only GetExtensionIconName answers for files too.
std::u16string TIconUtils::GetFileIconName(const std::u16string& FileName) { return GetExtensionIconName(FileName); }

// Here the short form calls the long one; TDefIconUtils overrides both and calls the other way
// round. Overriding only the long form with a call back to this one would recurse without end.
bool TIconUtils::GetFolderIconName(const std::u16string& Folder, std::u16string& Location) {
  std::u16string DisplayName;
  return GetFolderIconAndName(Folder, Location, DisplayName);
}

bool TIconUtils::GetFolderIconAndName(const std::u16string&, std::u16string& Location, std::u16string& DisplayName) {
  Location.clear();
  DisplayName.clear();
  return false;
}

std::u16string TIconUtils::GetExtensionIconName(const std::u16string&) { return std::u16string(); }

RefPtr<TImage> TIconUtils::LoadIcon(const std::u16string&, int32_t, int32_t) { return nullptr; }

// ---------------------------------------------------------------------------------------------

std::u16string TDefIconUtils::GetDialogIconName(TDlgIconType Kind) {
  switch (Kind) {
    case dit_None: return std::u16string();
    case dit_Error: return u"dlg_error";
    case dit_Warning: return u"dlg_warning";
    case dit_Question: return u"dlg_question";
    case dit_Information: return u"dlg_information";
  }
  // Each named kind returns inside the switch, so only a value outside the enumeration gets here.
  APP_ASSERT(false, u"Unknown TDlgIconType");
  return std::u16string();
}

std::u16string TDefIconUtils::GetFileIconName(const std::u16string& FileName) {
  return DirectoryExists(FileName) ? u"folder" : u"file";
}

bool TDefIconUtils::GetFolderIconName(const std::u16string& Folder, std::u16string& Location) {
  // An empty Folder counts as a folder without a look at the disk; a path that is not an existing
  // directory gets the file icon, and the result is still true.
  Location = Folder.empty() || DirectoryExists(Folder) ? u"folder" : u"file";
  return true;
}

bool TDefIconUtils::GetFolderIconAndName(const std::u16string& Folder, std::u16string& Location,
                                         std::u16string& DisplayName) {
  DisplayName.clear();
  return GetFolderIconName(Folder, Location);
}

std::u16string TDefIconUtils::GetExtensionIconName(const std::u16string&) { return u"file"; }

std::u16string TDefIconUtils::PackFileName() { return ExpandFilePath(IconPackRelativePath); }

std::u16string TDefIconUtils::DeveloperPackFileName() {
  // The ".." steps climb out of "Main" in the developer's tree.
  return ExpandFilePath(ExpandRelativePath(IconPackDeveloperFolder, IconPackRelativePath, u'\\'));
}

TKvResSource* TDefIconUtils::OpenPack() {
  // One attempt is made per object: a failure is remembered as well, so a missing pack does not
  // cost two file lookups for every icon.
  if (PackTried) return Pack.Get();
  PackTried = true;
  for (const std::u16string& Name : {PackFileName(), DeveloperPackFileName()}) {
    RefPtr<TStream> S = kvStream::ReadFile(Name);
    if (S == nullptr) continue;
    RefPtr<TKvResSource> P = New<TKvResSource>();
    // A file that opens but is not accepted as a pack is passed over like a missing one, and the
    // next name is tried.
    if (P->Open(std::move(S))) {
      Pack = std::move(P);
      break;
    }
  }
  return Pack.Get();
}

RefPtr<TImage> TDefIconUtils::LoadIcon(const std::u16string& Location, int32_t Width, int32_t Height) {
  if (Location.empty()) return nullptr;
  TKvResSource* P = OpenPack();
  if (P == nullptr) return nullptr;
  RefPtr<TResIconGroup> Group = New<TResIconGroup>(RefPtr<TResSource>(P));
  if (!Group->Load(Location)) return nullptr;
  return Group->BestIcon(Width, Height);
}

void TDefIconUtils::Dispose() {
  Pack.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------

TIconUtils* GetIconUtils() { return CurrentIconUtils().Get(); }

void SetIconUtils(RefPtr<TIconUtils> Utils) {
  if (Lock == nullptr) Initialize_kvIconUtils();
  TIconUtils* Old = nullptr;
  {
    SysLockEnter(Lock);
    ScopeExit Leave([] { SysLockLeave(Lock); });
    // The reference in Utils moves into Installed and the old one into Old, so no count changes
    // under the lock. After a null, the next request makes a default service.
    Old = std::exchange(Installed, Utils.Detach());
  }
  Release(Old);  // outside the lock: a service may take long to close
}

// The division drops the fraction: 144 gives 48, and 100 gives 3200 / 96 = 33.
int32_t DefaultIconSize(int32_t PixelsPerInch) { return 32 * PixelsPerInch / 96; }

void GetIconImage(TIconImage& Icon, const std::u16string& Location, int32_t Width, int32_t Height) {
  // Cleared first, so every early return below leaves no image and a size of 0 x 0.
  Icon = TIconImage{};
  if (Location.empty()) return;
  const int32_t W = Width > 0 ? Width : DefaultIconSize(ScreenPixelsPerInch());
  // With 0 x 0 asked for at 144 pixels per inch this gives 48 x 48; 24 x 0 gives 24 x 24.
  const int32_t H = Height > 0 ? Height : W;
  // This reference keeps the service alive during the load, even if another thread replaces it
  // meanwhile.
  RefPtr<TIconUtils> Utils = CurrentIconUtils();
  if (Utils == nullptr) return;
  Icon.Image = Utils->LoadIcon(Location, W, H);
  if (Icon.Image == nullptr) return;
  Icon.Width = W > 0 ? W : Icon.Image->Params.Width;
  Icon.Height = H > 0 ? H : Icon.Image->Params.Height;
}

void Initialize_kvIconUtils() {
  if (Initialized) return;
  Initialized = true;
  // Finalising leaves the lock in place, so a later initialisation uses the same one.
  if (Lock == nullptr) SysLockCreate(Lock);
  Finalized = false;
  RegisterModuleFinalizer(&Finalize_kvIconUtils);
}

void Finalize_kvIconUtils() {
  Initialized = false;
  TIconUtils* Old = nullptr;
  {
    SysLockEnter(Lock);
    ScopeExit Leave([] { SysLockLeave(Lock); });
    // Set in the same locked section that empties Installed, so no request can make a new service
    // between the two steps.
    Finalized = true;
    Old = std::exchange(Installed, nullptr);
  }
  Release(Old);
}

}  // namespace app
