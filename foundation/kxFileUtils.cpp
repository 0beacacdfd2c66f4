// File exceptions, raising wrappers, path texts and folder operations.
#include "foundation/kxFileUtils.h"

#include <algorithm>
#include <climits>

#include "foundation/BaseUtils.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kxStringUtils.h"

namespace app {

// Wraps the file-system object FileAPI in calls that raise an EFileError class on failure, and
// adds path functions that work on text alone and folder operations that answer with a bool. The
// path functions share 1-based positions: the root length and the extension position are found in
// one place, and the functions for drive, extension and renaming cut there. Folder creation and
// removal recurse over such texts. Initialize_kxFileUtils has to run first: it sets up the modules
// beneath, then fills the program's name and folder and decides the repair flag that ExpandEnvVars
// reads.
std::u16string ProgramFileName;
std::u16string ProgramFolder;
bool EnvUtf8Repair = false;

// The text is cut to 255 characters first and stripped of line ends afterwards, so even a cut that
// falls just behind a line break leaves no CR or LF at the end.
std::u16string EFileError::CodeMessage(uint32_t Code) {
  std::u16string M = SysErrorMessage(Code);
  if (Length(M) > 255) M.resize(255);
  while (!M.empty() && (M.back() == u'\n' || M.back() == u'\r')) M.pop_back();
  return M;
}

// ---------------------------------------------------------------------------------------------
// Raising wrappers

void* FileOpen(const std::u16string& Path, uint32_t Access, uint8_t ShareMode, uint8_t Creation, void* Security) {
  void* H = FileAPI->CreateFile(Path, Access, ShareMode, Security, Creation, FileAttributeNormal, nullptr);
  // Both null and the invalid handle value count as failure. The exception carries the path as its
  // message and leaves ErrorCode at 0, unlike the wrappers below, which carry the system's code
  // and text.
  if (H == nullptr || H == InvalidHandleValue()) throw EFileOpenError(Path);
  return H;
}

int64_t FileSeek(void* Handle, int64_t Offset, uint32_t Origin) {
  const int64_t R = FileAPI->SetFilePointer(Handle, Offset, Origin);
  // -1 is the failure mark of SetFilePointer here, so the wrapper can return any other value as
  // the new position.
  if (R == -1) RaiseFileLastError<EFileSeekError>();
  return R;
}

int64_t FileGetSize(void* Handle) {
  const int64_t R = FileAPI->GetFileSize(Handle);
  if (R == -1) RaiseFileLastError<EFileError>();
  return R;
}

// SetEndOfFile cuts or extends at the current position, so the pointer has to move to Size first.
// The old position is read beforehand and put back last; after shrinking it may lie beyond the new
// end, which Windows allows.
void FileSetSize(void* Handle, int64_t Size) {
  const int64_t Old = FileAPI->SetFilePointer(Handle, 0, FileCurrent);
  if (Old == -1) RaiseFileLastError<EFileAccessError>();
  if (FileAPI->SetFilePointer(Handle, Size, FileBegin) == -1) RaiseFileLastError<EFileAccessError>();
  if (!FileAPI->SetEndOfFile(Handle)) RaiseFileLastError<EFileAccessError>();
  if (FileAPI->SetFilePointer(Handle, Old, FileBegin) == -1) RaiseFileLastError<EFileAccessError>();
}

// Works like FileSetSize but does not ask for the old position: the caller names the one to end
// at, which saves a call.
void FileTruncate(void* Handle, int64_t Size, int64_t NewPosition) {
  if (FileAPI->SetFilePointer(Handle, Size, FileBegin) == -1) RaiseFileLastError<EFileAccessError>();
  if (!FileAPI->SetEndOfFile(Handle)) RaiseFileLastError<EFileAccessError>();
  if (FileAPI->SetFilePointer(Handle, NewPosition, FileBegin) == -1) RaiseFileLastError<EFileAccessError>();
}

int32_t FileRead(void* Handle, void* Buffer, int32_t Offset, int32_t Count) {
  // A negative Count must not reach the cast below, where -1 would become 4294967295 bytes.
  if (Count <= 0) return 0;
  uint32_t Done = 0;
  if (!FileAPI->ReadFile(Handle, static_cast<uint8_t*>(Buffer) + Offset, static_cast<uint32_t>(Count), Done, nullptr))
    RaiseFileLastError<EFileReadError>();
  // May be less than Count, and is 0 at the end of the file; neither raises, so the caller has to
  // compare the result with what it asked for.
  return static_cast<int32_t>(Done);
}

int32_t FileWrite(void* Handle, const void* Buffer, int32_t Offset, int32_t Count) {
  if (Count <= 0) return 0;
  uint32_t Done = 0;
  if (!FileAPI->WriteFile(Handle, static_cast<const uint8_t*>(Buffer) + Offset, static_cast<uint32_t>(Count), Done,
                          nullptr))
    RaiseFileLastError<EFileWriteError>();
  // A short write that the system reports as a success does not raise; the caller sees it only in
  // this count.
  return static_cast<int32_t>(Done);
}

void FileClose(void* Handle) {
  if (!FileAPI->CloseHandle(Handle)) RaiseFileLastError<EFileAccessError>();
}

// Tries a plain delete first and clears the attributes only if that fails, since Windows refuses
// to delete a read-only file. A file that is already gone counts as deleted.
void DeleteFileForced(const std::u16string& Path) {
  if (FileAPI->DeleteFile(Path)) return;
  if (!FileExists(Path)) return;
  const uint32_t Old = FileAPI->GetFileAttributes(Path);
  if (FileAPI->SetFileAttributes(Path, FileAttributeNormal) && FileAPI->DeleteFile(Path)) return;
  // The code is fetched before the attributes are put back, because that call could replace the
  // last error. It belongs to whichever of the two calls above failed.
  const uint32_t Code = GetLastOSError();
  if (Old != InvalidFileAttributes) FileAPI->SetFileAttributes(Path, Old);
  throw EFileAccessError(IntToStr(static_cast<int32_t>(Code)) + u" " + Path, Code);
}

// ---------------------------------------------------------------------------------------------
// Path texts

std::u16string IncludeTrailingBackslash(const std::u16string& Path) {
  // An empty path is not returned as it is: it becomes "\", which means a root folder. Callers for
  // whom empty means "none" must test for that first.
  if (!Path.empty() && Path.back() == u'\\') return Path;
  return Path + u"\\";
}

std::u16string ExcludeTrailingBackslash(const std::u16string& Path) {
  // Takes off one backslash only, and does so for a drive root too: "C:\" becomes "C:".
  if (!Path.empty() && Path.back() == u'\\') return Path.substr(0, Path.size() - 1);
  return Path;
}

// Length of the part that names the volume, without the backslash after it; 0 for a relative path.
// "C:\A" gives 2. "\\srv\share\x" gives 11: the "\" after the server is at 6, the next one at 12.
int32_t PathRootLength(const std::u16string& Path) {
  const int32_t L = Length(Path);
  if (L >= 2 && Path[1] == u':' &&
      ((Path[0] >= u'A' && Path[0] <= u'Z') || (Path[0] >= u'a' && Path[0] <= u'z')))
    return 2;
  if (L > 4 && Path[0] == u'\\' && Path[1] == u'\\') {
    // Server: from character 3 to the next "\", neither empty nor ending the path.
    const int32_t S = Pos1(u'\\', Path, 3);
    if (S == 0 || S == 3 || S == L) return 0;
    const int32_t E = Pos1(u'\\', Path, S + 1);
    return E == 0 ? L : E - 1;
  }
  return 0;
}

std::u16string ExtractFileDrive(const std::u16string& Path) { return SubStr1(Path, 1, PathRootLength(Path)); }

std::u16string ExtractFilePath(const std::u16string& Path, bool WithBackslash) {
  // The search starts one character before the end, so a trailing backslash is not taken as the
  // separator: "C:\A\" gives "C:\", the folder that holds A.
  for (int32_t I = Length(Path) - 1; I >= 1; --I)
    if (Path[I - 1] == u'\\') return SubStr1(Path, 1, WithBackslash ? I : I - 1);
  return std::u16string();
}

// One trailing backslash is ignored, so a folder path yields the folder's own name: for "C:\A\B\"
// End is 6, the scan stops at the "\" at 5, and the result is "B".
std::u16string ExtractFileName(const std::u16string& Path) {
  int32_t End = Length(Path);
  if (End > 0 && Path[End - 1] == u'\\') --End;
  int32_t I = End;
  while (I >= 1 && Path[I - 1] != u'\\') --I;
  return SubStr1(Path, I + 1, End - I);
}

// 1-based position of the last dot in the last component, or Length + 1 if it has none, so that
// callers can cut there without a special case. "a.tar.gz" gives 6, "C:\a.b\c" gives 9.
int32_t FindExtensionPos(const std::u16string& Path) {
  for (int32_t I = Length(Path); I >= 1; --I) {
    // Windows takes "/" as a separator too: a dot in a folder's name is never an extension.
    if (Path[I - 1] == u'\\' || Path[I - 1] == u'/') break;
    if (Path[I - 1] == u'.') return I;
  }
  return Length(Path) + 1;
}

std::u16string ExtractFileExt(const std::u16string& Path) {
  // The dot belongs to the extension: "a.txt" gives ".txt". Without an extension the start lies
  // just past the end and the result is empty.
  return SubStr1(Path, FindExtensionPos(Path), INT32_MAX);
}

std::u16string ChangeFileExt(const std::u16string& Path, const std::u16string& Ext) {
  std::u16string R = SubStr1(Path, 1, FindExtensionPos(Path) - 1);
  // Ext may come with or without its dot: "a.jpg" with "png" or ".png" gives "a.png". An empty Ext
  // adds no dot, so the old extension is simply removed.
  if (!Ext.empty() && Ext[0] != u'.') R += u".";
  return R + Ext;
}

// Puts exactly one backslash at the joint when each side brings at most one. An empty Folder
// returns Name alone, and an empty Name returns Folder without adding a separator.
std::u16string JoinPath(const std::u16string& Folder, const std::u16string& Name) {
  if (Folder.empty()) return Name;
  const bool FolderSep = Folder.back() == u'\\';
  const bool NameSep = !Name.empty() && Name[0] == u'\\';
  if (FolderSep && NameSep) return Folder.substr(0, Folder.size() - 1) + Name;
  if (!FolderSep && !NameSep && !Name.empty()) return Folder + u"\\" + Name;
  return Folder + Name;
}

// Compares uppercased copies but cuts the result from the original Target, keeping its letter
// case; this needs UpperCase to preserve lengths. From "C:\A\B\" to "C:\A\C\f.txt" the last common
// "\" is at 5, one base folder remains, and the result is "..\C\f.txt".
std::u16string ExtractRelativePath(const std::u16string& BaseFolder, const std::u16string& Target) {
  const std::u16string Base = UpperCase(IncludeTrailingBackslash(BaseFolder));
  const std::u16string Dest = UpperCase(Target);
  const std::u16string BaseRoot = ExtractFileDrive(Base);
  // No chain of "..\" leads to another drive or share, so Target comes back unchanged; the same
  // happens when either path has no root.
  if (BaseRoot.empty() || BaseRoot != ExtractFileDrive(Dest)) return Target;
  const int32_t RootLen = Length(BaseRoot);
  int32_t Last = RootLen + 1;  // 1-based position of the last agreeing "\" (just after the root)
  const int32_t N = std::min(Length(Base), Length(Dest));
  int32_t I = RootLen + 1;
  for (; I <= N; ++I) {
    if (Base[I - 1] != Dest[I - 1]) break;
    // Only a backslash moves Last. Otherwise "C:\Abc" and "C:\Abd" would seem to share a folder
    // "Ab".
    if (Base[I - 1] == u'\\') Last = I;
  }
  // Target can end exactly where the base has a backslash, being the base or a folder above it
  // written without one. That name agrees in full: "C:\A" seen from "C:\A\B\" gives "..\", not
  // "..\..\A".
  if (I > Length(Dest) && I <= Length(Base) && Base[I - 1] == u'\\') Last = I;
  std::u16string R;
  for (int32_t J = Last + 1; J <= Length(Base); ++J)
    if (Base[J - 1] == u'\\') R += u"..\\";
  return R + SubStr1(Target, Last + 1, INT32_MAX);
}

bool SameFileName(const std::u16string& A, const std::u16string& B) {
  return A.size() == B.size() && SameTextFolded(A, B);
}

namespace {
bool IsSlash(char16_t C) { return C == u'\\' || C == u'/'; }
}  // namespace

bool IsNetworkOrDevicePath(const std::u16string& Path) {
  if (Path.size() >= 2 && IsSlash(Path[0]) && IsSlash(Path[1])) return true;
  // "\??\": the system's own name space, which takes the same names.
  return Path.size() >= 4 && IsSlash(Path[0]) && Path[1] == u'?' && Path[2] == u'?' && IsSlash(Path[3]);
}

// Reads host and share as two non-empty names after the leading slashes: "\\srv/share\x" gives
// "\\srv\share". Device forms and a host without a share give an empty text.
std::u16string NetworkShareOf(const std::u16string& Path) {
  if (!IsNetworkOrDevicePath(Path) || Path.size() < 3 || Path[2] == u'?' || Path[2] == u'.' || Path[1] == u'?')
    return {};
  // Host and share: the two names after the leading slashes.
  size_t End = 2;
  for (int32_t Part = 0; Part < 2; ++Part) {
    const size_t Begin = End;
    while (End < Path.size() && !IsSlash(Path[End])) ++End;
    if (End == Begin) return {};
    if (Part == 0) {
      if (End == Path.size()) return {};
      ++End;
    }
  }
  std::u16string Share = Path.substr(0, End);
  for (char16_t& C : Share)
    if (C == u'/') C = u'\\';
  return Share;
}

// Paths that are neither network nor device paths pass at once. Others need a share equal to the
// document's, so a document opened from a drive, whose share is empty, reaches none.
bool MayReachFromDocument(const std::u16string& Name, const std::u16string& DocumentFolder) {
  if (!IsNetworkOrDevicePath(Name)) return true;
  const std::u16string Share = NetworkShareOf(Name);
  if (Share.empty()) return false;
  const std::u16string Home = NetworkShareOf(DocumentFolder);
  if (Home.empty() || !SameFileName(Share, Home)) return false;
  // "\\host\share\..\..\other\x" leaves the share through its parent.
  const std::u16string Rest = Name.substr(Share.size());
  // Walks the components after the share, skipping runs of slashes of either kind. One ".." is
  // enough to refuse, even where the path would come back into the share.
  for (size_t I = 0; I < Rest.size();) {
    while (I < Rest.size() && IsSlash(Rest[I])) ++I;
    size_t E = I;
    while (E < Rest.size() && !IsSlash(Rest[E])) ++E;
    if (Rest.compare(I, E - I, u"..") == 0) return false;
    I = E;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Tests and folder operations

namespace {
// The former error mode is put back straight after the query, so the box suppression does not
// spread to the rest of the program.
uint32_t QuietAttributes(const std::u16string& Path) {
  const uint32_t Old = EnterFailCriticalErrors();
  const uint32_t A = FileAPI->GetFileAttributes(Path);
  LeaveFailCriticalErrors(Old);
  return A;
}
}  // namespace

bool FileExists(const std::u16string& Path) {
  const uint32_t A = QuietAttributes(Path);
  return A != InvalidFileAttributes && (A & FileAttributeDirectory) == 0;
}

bool DirectoryExists(const std::u16string& Path) {
  const uint32_t A = QuietAttributes(Path);
  return A != InvalidFileAttributes && (A & FileAttributeDirectory) != 0;
}

std::u16string GetCurrentFolder(bool WithBackslash) {
  const std::u16string C = FileAPI->GetCurrentDirectory();
  return WithBackslash ? IncludeTrailingBackslash(C) : ExcludeTrailingBackslash(C);
}

bool SetCurrentFolder(const std::u16string& Path) { return FileAPI->SetCurrentDirectory(Path); }

// Creates missing parents first, from the top down. Folders already made stay when a deeper one
// fails. A bare missing name such as "Sub" has no parent text and gives false.
bool ForceDirectories(const std::u16string& Path) {
  if (Path.empty()) return false;
  if (DirectoryExists(Path)) return true;
  const std::u16string P = ExcludeTrailingBackslash(Path);
  const std::u16string Parent = ExtractFilePath(P, false);
  if (Parent.empty()) return false;
  if (!DirectoryExists(Parent)) ForceDirectories(Parent);
  // The parent is tested again instead of trusting the recursive result, so a parent that someone
  // else created meanwhile also serves.
  return DirectoryExists(Parent) && FileAPI->CreateDirectory(P, nullptr);
}

namespace {
// Deletes depth first, since RemoveDirectory takes only empty folders. It stops at the first
// failure, and what was deleted by then stays deleted.
bool RemoveTree(const std::u16string& Path, uint32_t Attributes) {
  TWin32FindData D;
  void* H = FileAPI->FindFirstFile(Path + u"\\*.*", D);
  if (H != InvalidHandleValue()) {
    bool Ok = true;
    do {
      int32_t NameLen = 0;
      while (NameLen < 260 && D.FileName[NameLen] != 0) ++NameLen;
      const std::u16string Name(D.FileName, static_cast<size_t>(NameLen));
      if (Name == u"." || Name == u"..") continue;
      const std::u16string Full = Path + u"\\" + Name;
      if ((D.FileAttributes & FileAttributeDirectory) != 0) {
        // A subfolder that is a junction or link is removed as an entry; descending would delete
        // the files of its target.
        if ((D.FileAttributes & FileAttributeReparsePoint) != 0)
          Ok = FileAPI->RemoveDirectory(Full);
        else
          Ok = RemoveTree(Full, D.FileAttributes);
      } else {
        if ((D.FileAttributes & FileAttributeReadOnly) != 0) Ok = FileAPI->SetFileAttributes(Full, FileAttributeNormal);
        if (Ok) Ok = FileAPI->DeleteFile(Full);
      }
      if (!Ok) {
        FileAPI->FindClose(H);
        return false;
      }
    } while (FileAPI->FindNextFile(H, D));
    // The search has to be closed before the folder itself is removed, because an open search
    // handle keeps the folder in use.
    FileAPI->FindClose(H);
  }
  if (Attributes != InvalidFileAttributes && (Attributes & FileAttributeReadOnly) != 0 &&
      !FileAPI->SetFileAttributes(Path, FileAttributeDirectory))
    return false;
  return FileAPI->RemoveDirectory(Path);
}
}  // namespace

bool DeleteFolder(const std::u16string& Path) {
  if (Path.empty()) return false;
  const std::u16string P = ExcludeTrailingBackslash(Path);
  return RemoveTree(P, FileAPI->GetFileAttributes(P));
}

std::u16string ExpandEnvVars(const std::u16string& Text) {
  if (Text.empty()) return std::u16string();
  bool Ok = false;
  std::u16string R = ExpandEnvVarsRaw(Text, Ok);
  if (!Ok) return std::u16string();
  return EnvUtf8Repair ? RepairEnvUtf8(R) : R;
}

// Accepts "TEMP" and "%TEMP%" alike, but not a percent sign on one side only. A single "%" is
// sorted out first, because it would count as both front and back.
std::u16string GetEnvVar(const std::u16string& Name) {
  if (Name.empty() || Name == u"%") return std::u16string();
  const bool Front = Name.front() == u'%';
  const bool Back = Name.back() == u'%';
  std::u16string N = Name;
  if (!Front && !Back)
    N = u"%" + Name + u"%";
  else if (Front != Back)
    return std::u16string();
  const std::u16string R = ExpandEnvVars(N);
  // Windows leaves an unknown variable in the text as it was, so getting "%NAME%" back means that
  // it is not defined.
  if (SameFileName(R, N)) return std::u16string();
  return R;
}

void Initialize_kxFileUtils() {
  static constinit bool Done = false;
  if (Done) return;
  // Set before the work, so a repeated call returns at once.
  Done = true;
  Initialize_kxStringUtils();
  Initialize_winFileAPI();
  ProgramFileName = FileAPI->GetModuleFileName(nullptr);
  ProgramFolder = ExtractFilePath(ProgramFileName, true);
  if (DebuggerAttached()) {
    EnvUtf8Repair = false;
    // Probes the same variable without and with the repair. The repair stays on only if the plain
    // text names no existing folder and the repaired one does; without a debugger the flag is not
    // touched.
    const bool Plain = DirectoryExists(ExpandEnvVars(u"%APPDATA%"));
    EnvUtf8Repair = true;
    const bool Repaired = DirectoryExists(ExpandEnvVars(u"%APPDATA%"));
    EnvUtf8Repair = !Plain && Repaired;
  }
}

}  // namespace app
