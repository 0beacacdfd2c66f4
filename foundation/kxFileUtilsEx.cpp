// Folder listings, single-file attributes and times, known folders and reparse targets.
#include "foundation/kxFileUtilsEx.h"

#include "foundation/kvCaseFolding.h"
#include "foundation/kxStringUtils.h"

namespace app {

namespace {
// Lists folders through the system's search calls and reads single entries by the same route,
// turning find records into TFileParams. EnumFolder drives the listings and hands each matching
// entry to a callback, which ListFolder uses to fill a list with objects. Where access is denied,
// listings and GetFileParams try the target of a junction or link. Several functions choose their
// path by the last system error, so no other system call may slip in between a failure and its
// test. The known-folder functions go through candidates in order and share one rule for the
// trailing backslash.
constexpr uint32_t ErrorFileNotFound = 2, ErrorPathNotFound = 3, ErrorAccessDenied = 5;

// The bound of 260 is the size of the name buffer, so a name that fills it without a closing zero
// is still read correctly.
std::u16string FindName(const TWin32FindData& D) {
  int32_t N = 0;
  while (N < 260 && D.FileName[N] != 0) ++N;
  return std::u16string(D.FileName, static_cast<size_t>(N));
}

bool IsDots(const std::u16string& Name) { return Name == u"." || Name == u".."; }

std::u16string BackslashRule(std::u16string S, bool WithBackslash) {
  // Empty means that no folder was found and must stay so; IncludeTrailingBackslash would turn it
  // into "\".
  if (S.empty()) return S;
  return WithBackslash ? IncludeTrailingBackslash(S) : ExcludeTrailingBackslash(S);
}

bool HasWildcard(const std::u16string& S) { return S.find_first_of(u"*?") != std::u16string::npos; }

// The search handle of FindFirstFile for Path positioned on the entry named like Path's last
// component (a search on a plain name answers with that entry; the check keeps the result
// right where a search layer lists the whole folder instead).
void* FindExact(const std::u16string& Path, TWin32FindData& D) {
  void* H = FileAPI->FindFirstFile(Path, D);
  // With a wildcard there is no single name to compare, so the first hit is returned as it is.
  if (H == InvalidHandleValue() || HasWildcard(Path)) return H;
  const std::u16string Want = ExtractFileName(ExcludeTrailingBackslash(Path));
  do {
    if (SameFileName(FindName(D), Want)) return H;
  } while (FileAPI->FindNextFile(H, D));
  FileAPI->FindClose(H);
  // Set after FindClose, which could change the last error. GetFileParams tests this code and
  // follows a link only on access denied.
  SetLastOSError(ErrorFileNotFound);
  return InvalidHandleValue();
}
}  // namespace

// Resets Params first, so a record reused from entry to entry keeps nothing from the one before.
void FindDataToParams(const TWin32FindData& Data, TFileParams& Params) {
  Params = TFileParams();
  Params.Name = FindName(Data);
  Params.ExtPos = Length(Params.Name) + 1;
  for (int32_t I = Length(Params.Name); I >= 1; --I)
    if (Params.Name[I - 1] == u'.') {
      Params.ExtPos = I;
      break;
    }
  int32_t N = 0;
  while (N < 14 && Data.AlternateFileName[N] != 0) ++N;
  // The system leaves the alternate name empty when there is no separate short name; the long name
  // then stands in.
  Params.ShortName = N > 0 ? std::u16string(Data.AlternateFileName, static_cast<size_t>(N)) : Params.Name;
  Params.Attributes = static_cast<uint16_t>(Data.FileAttributes & 0xFFFF);
  Params.IsDirectory = (Data.FileAttributes & FileAttributeDirectory) != 0;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  Params.Size = Params.IsDirectory ? 0 : static_cast<int64_t>((uint64_t(Data.FileSizeHigh) << 32) | Data.FileSizeLow);
  FileTimeToLocalSystemTime(Data.CreationTime, Params.CreationTime);
  FileTimeToLocalSystemTime(Data.LastAccessTime, Params.LastAccessTime);
  FileTimeToLocalSystemTime(Data.LastWriteTime, Params.LastWriteTime);
}

int32_t EnumFolder(void* Context, const std::u16string& Folder, const std::u16string& Mask,
                   TEnumFolderCallback Callback) {
  TWin32FindData D;
  void* H = FileAPI->FindFirstFile(JoinPath(Folder, Mask), D);
  if (H == InvalidHandleValue()) {
    const uint32_t Code = GetLastOSError();
    // No entry fits the mask: an empty listing, not an error.
    if (Code == ErrorFileNotFound) return 0;
    if (Code == ErrorPathNotFound) RaiseFileCode<EFolderNotFound>(Code);
    if (Code == ErrorAccessDenied) {
      std::u16string Target;
      bool Mount = false;
      // Old junctions often refuse listing while their target allows it, so the listing starts
      // over there with the same mask and callback.
      if (GetReparseTarget(Folder, Target, Mount)) return EnumFolder(Context, Target, Mask, Callback);
      RaiseFileCode<EFolderAccessDenied>(Code);
    }
    throw EFolderError(Folder, Code);
  }
  // Closes the search on every way out, including exceptions from the callback or from the error
  // checks below.
  ScopeExit Close([&] { FileAPI->FindClose(H); });
  int32_t Count = 0;
  bool Stop = false;
  TFileParams P;
  do {
    const std::u16string Name = FindName(D);
    if (IsDots(Name) || !FindMatchesMask(Name, Mask)) continue;
    FindDataToParams(D, P);
    // Count is also the index passed to the callback, so an entry it declines uses up no number
    // and the counted ones run 0, 1, 2 without gaps. Without a callback every match counts.
    if (!Callback || Callback(Context, Count, P, Stop)) ++Count;
    if (Stop) break;
  } while (FileAPI->FindNextFile(H, D));
  // FindNextFile answers false both at the end and on a failure; only the last error tells them
  // apart. After a stop by the callback that error says nothing about the listing, so it is not
  // looked at.
  if (!Stop) {
    const uint32_t Code = GetLastOSError();
    if (Code != 0 && Code != NoMoreFilesError()) {
      if (Code == ErrorPathNotFound) RaiseFileCode<EFolderNotFound>(Code);
      if (Code == ErrorAccessDenied) RaiseFileCode<EFolderAccessDenied>(Code);
      RaiseFileCode<EFolderError>(Code);
    }
  }
  return Count;
}

namespace {
bool ListCallback(void* Context, int32_t Index, const TFileParams& Params, bool&) {
  RefPtr<TFileInfo> F = New<TFileInfo>();
  F->Params = Params;
  F->Index = Index;
  F->IsFile = !Params.IsDirectory;
  // Detach gives up the reference held here, so the list becomes the owner and the object outlives
  // this call.
  static_cast<TList*>(Context)->Add(F.Detach());
  return true;
}
}  // namespace

int32_t ListFolderMask(const std::u16string& Folder, const std::u16string& Mask, TList* List) {
  return EnumFolder(List, Folder, Mask, &ListCallback);
}

int32_t ListFolder(const std::u16string& Folder, TList* List) { return ListFolderMask(Folder, u"*.*", List); }

bool GetFileParams(const std::u16string& Path, TFileParams& Params) {
  Params = TFileParams();
  TWin32FindData D;
  void* H = FindExact(Path, D);
  if (H == InvalidHandleValue()) {
    std::u16string Target;
    bool Mount = false;
    // The last error is tested first, while it still belongs to FindExact; GetReparseTarget may
    // overwrite it.
    if (GetLastOSError() != ErrorAccessDenied || !GetReparseTarget(Path, Target, Mount)) return false;
    H = FindExact(Target, D);
    if (H == InvalidHandleValue()) return false;
  }
  // An entry named "." or ".." does not describe a file by its own name; the result is then false
  // and Params stays at its defaults.
  const bool Ok = !IsDots(FindName(D));
  if (Ok) FindDataToParams(D, Params);
  FileAPI->FindClose(H);
  return Ok;
}

bool TryGetFileAttributes(const std::u16string& Path, uint16_t& Attributes) {
  Attributes = 0;
  const uint32_t Old = EnterFailCriticalErrors();
  // Restores the error mode on all three returns below, so the search fallback runs with the boxes
  // suppressed too.
  ScopeExit Restore([&] { LeaveFailCriticalErrors(Old); });
  const uint32_t A = FileAPI->GetFileAttributes(Path);
  if (A != InvalidFileAttributes) {
    Attributes = static_cast<uint16_t>(A & 0xFFFF);
    return true;
  }
  TWin32FindData D;
  // A search reads the entry from the parent folder, so it can succeed where the file itself
  // refuses the query, as with files the system holds locked.
  void* H = FindExact(Path, D);
  if (H == InvalidHandleValue()) return false;
  Attributes = static_cast<uint16_t>(D.FileAttributes & 0xFFFF);
  FileAPI->FindClose(H);
  return true;
}

bool SetFileAttributesSafe(const std::u16string& Path, uint32_t Attributes) {
  const uint32_t Old = EnterFailCriticalErrors();
  const bool R = FileAPI->SetFileAttributes(Path, Attributes);
  LeaveFailCriticalErrors(Old);
  return R;
}

// Takes the first that exists of TEMP, TMP and the Windows folder's TEMP, then one below the
// program folder, and finally the program folder itself.
std::u16string GetTempFolder(bool WithBackslash) {
  std::u16string R;
  for (const char16_t* Var : {u"TEMP", u"TMP"}) {
    const std::u16string V = GetEnvVar(Var);
    if (!V.empty() && DirectoryExists(V)) {
      R = V;
      break;
    }
  }
  if (R.empty()) {
    const std::u16string Win = GetEnvVar(u"WINDIR");
    if (!Win.empty() && DirectoryExists(JoinPath(Win, u"TEMP"))) R = JoinPath(Win, u"TEMP");
  }
  if (R.empty() && !ProgramFolder.empty()) {
    const std::u16string T = JoinPath(ProgramFolder, u"TEMP");
    // This is the only candidate that gets created; the ones before it must already exist.
    if (DirectoryExists(T) || ForceDirectories(T)) R = T;
  }
  if (R.empty()) R = ProgramFolder;
  return BackslashRule(R, WithBackslash);
}

std::u16string GetSystemRoot(bool WithBackslash) {
  std::u16string R = GetSystemWindowsFolder();
  if (R.empty()) R = GetEnvVar(u"SYSTEMROOT");
  if (R.empty()) R = u"C:\\Windows";
  return BackslashRule(R, WithBackslash);
}

std::u16string GetKnownFolder(int32_t Kind, bool WithBackslash) {
  // Any Kind other than 0 and 1 is treated as 2 and gives 26.
  const int32_t Csidl = Kind == 0 ? 35 : (Kind == 1 ? 28 : 26);
  std::u16string R = GetSpecialFolder(Csidl);
  if (R.empty()) R = GetEnvVar(Kind == 1 ? u"LOCALAPPDATA" : u"APPDATA");
  return BackslashRule(R, WithBackslash);
}

bool IsReparsePoint(const std::u16string& Path) {
  uint16_t A = 0;
  // Also false when the attributes cannot be read. The flag lies within the low 16 bits, so it
  // survives the narrowing in TryGetFileAttributes.
  return TryGetFileAttributes(Path, A) && (A & FileAttributeReparsePoint) != 0;
}

}  // namespace app
