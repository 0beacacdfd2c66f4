// Temporary work folders and their lock-file protocol.
#include "foundation/kvTempManager.h"

#include "foundation/BaseUtils.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvStrings.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxFileUtilsEx.h"

namespace app {

namespace {
// Gives each work folder a sibling lock file that is held open, so a later process can tell
// abandoned folders from live ones. GetTempRoot builds State on first use and runs RemoveStale
// once. CreateTempFolder goes through it, so State exists by the time the lock stream is put in
// the Register. Finalize_kvTempManager takes each stream back and passes it to RemoveTempFolder,
// which closes the lock, deletes its file and then deletes the folder.
const char16_t* const RootName = u"TARVEL_TEMP_ROOT1";
const std::u16string LockExt = u".lock";

// Not guarded: the register and the root belong to the thread that uses work folders.
struct TTempState {
  std::u16string TempRoot;
  RefPtr<TStringList> Register;  // case-folded folder paths, objects: their lock streams
};
constinit TTempState* State = nullptr;

// A share mode of zero makes other attempts to open or delete the file fail while the stream
// lives, which is what RemoveStale tests.
RefPtr<TFileStream> CreateLock(const std::u16string& Path) {
  return New<TFileStream>(Path, GenericRead | GenericWrite, static_cast<uint8_t>(0),
                          static_cast<uint8_t>(CreateAlways));
}

// Creates the lock file and closes it at once, so a folder that could not be deleted is found
// again by a later RemoveStale.
void TouchLock(const std::u16string& Path) {
  try {
    CreateLock(Path).Reset();
  } catch (const Exception&) {
  }
}

bool EndsWithLock(const std::u16string& Name) {
  // Positions count from 1: "ab.lock" has length 7, so the five characters from position 3 are
  // compared. A bare ".lock" is refused because no folder name would remain.
  return Length(Name) > Length(LockExt) && SameTextFolded(SubStr1(Name, Length(Name) - 4, 5), LockExt);
}

bool StaleCallback(void* Context, int32_t, const TFileParams& Params, bool&) {
  if (Params.IsDirectory || !EndsWithLock(Params.Name)) return false;
  static_cast<std::vector<std::u16string>*>(Context)->push_back(Params.Name);
  return true;
}

void RemoveStale(const std::u16string& Root) {
  std::vector<std::u16string> Locks;
  try {
    EnumFolder(&Locks, Root, u"*.lock", &StaleCallback);
  } catch (const Exception&) {
    return;
  }
  // The names are collected first, so files are not deleted or recreated while the root is being
  // enumerated.
  for (const std::u16string& Name : Locks) {
    const std::u16string LockFile = Root + Name;
    try {
      DeleteFileForced(LockFile);
    } catch (const Exception&) {
      continue;  // held open: its owner is alive
    }
    if (FileExists(LockFile)) continue;
    const std::u16string Folder = SubStr1(LockFile, 1, Length(LockFile) - Length(LockExt));
    // The lock file is already gone here. Without a new one, a partly deleted folder would be
    // missed by later passes, which look only for lock files.
    if (DirectoryExists(Folder) && !DeleteFolder(Folder)) TouchLock(LockFile);
  }
}
}  // namespace

std::u16string GetTempRoot() {
  if (State) return State->TempRoot;
  State = new TTempState();
  State->Register = New<TStringList>();
  State->Register->SetSorted(true);
  State->TempRoot = IncludeTrailingBackslash(GetTempFolder(true) + RootName);
  const std::u16string Root = State->TempRoot;
  APP_ASSERT(DirectoryExists(Root) || ForceDirectories(Root), u"VendorTemp Create Error: " + Root);
  RemoveStale(Root);
  APP_ASSERT(DirectoryExists(Root), u"Temp Path not Found");
  return Root;
}

void CreateTempFolder(std::u16string& Path, bool WithBackslash, bool Brackets) {
  Path.clear();
  const std::u16string Root = GetTempRoot();
  // A full or read-only disk would otherwise be retried for ever.
  std::u16string Folder;
  for (int32_t Attempt = 0; Attempt < TempFolderAttempts && Folder.empty(); ++Attempt) {
    std::u16string Name = GUIDToString(CreateGUID());
    if (Brackets) {
      Name.front() = u'[';
      Name.back() = u']';
    }
    const std::u16string Candidate = Root + Name;
    // The lock name must be free too, because CreateLock would overwrite an existing file.
    if (!DirectoryExists(Candidate) && !FileExists(Candidate + LockExt) && ForceDirectories(Candidate))
      Folder = Candidate;
  }
  if (Folder.empty()) {
    const uint32_t Code = GetLastOSError();
    throw EFileError(u"Cannot create a temporary folder in " + Root, Code);
  }
  RefPtr<TFileStream> Lock;
  try {
    Lock = CreateLock(Folder + LockExt);
  } catch (...) {
    // A folder without a lock file would never be picked up by RemoveStale.
    DeleteFolder(Folder);
    throw;
  }
  // Detach keeps the stream open without an owner; Finalize_kvTempManager recovers that reference
  // with Adopt.
  State->Register->AddObject(FoldCase(Folder), Lock.Detach());
  Path = WithBackslash ? Folder + u"\\" : Folder;
}

bool RemoveTempFolder(const std::u16string& Path, RefPtr<TFileStream> Lock) {
  const std::u16string Folder = ExcludeTrailingBackslash(Path);
  const std::u16string LockFile = Folder + LockExt;
  if (Lock) {
    // The stream has to be closed first, since its own share mode would block the delete.
    Lock.Reset();
    try {
      DeleteFileForced(LockFile);
    } catch (const Exception&) {
      if (FileExists(LockFile)) return false;
    }
  }
  if (!DirectoryExists(Folder)) return false;
  if (!DeleteFolder(Folder)) {
    TouchLock(LockFile);
    return false;
  }
  return true;
}

namespace {
void Finalize_kvTempManager() {
  TTempState* S = State;
  State = nullptr;
  if (!S) return;
  TStringList* R = S->Register;
  for (int32_t I = 0; I < R->Count(); ++I) {
    RefPtr<TFileStream> Lock = RefPtr<TFileStream>::Adopt(static_cast<TFileStream*>(R->GetObject(I)));
    // The entry drops its pointer before the stream is released, so the list never holds a
    // dangling one.
    R->GetItem(I)->SetData(nullptr);
    RemoveTempFolder(R->Get(I), std::move(Lock));
  }
  R->Clear();
  S->Register.Reset();
  delete S;
}
}  // namespace

void Initialize_kvTempManager() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_kxFileUtilsEx();
  Initialize_kxFileStream();
  RegisterModuleFinalizer([] {
    Finalize_kvTempManager();
    // Clearing the flag lets a later initialization register the finalizer again.
    Done = false;
  });
}

}  // namespace app
