// Standard-library twin of the file-system API object over POSIX calls, for the native build:
// backslash paths become slash paths, error codes are errno values.
#include "foundation/winFileAPI.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/kvUTF8.h"

namespace app {

namespace {
// The calls below pass their paths through here, so callers keep using backslashes. FromNative is
// the way back for paths the system returns.
std::string ToNative(const std::u16string& Path) {
  std::string S = UnicodeToUtf8(Path);
  for (char& C : S)
    if (C == '\\') C = '/';
  return S;
}

std::u16string FromNative(const std::string& S) {
  std::u16string R = Utf8ToUnicodeStr(S);
  for (char16_t& C : R)
    if (C == u'/') C = u'\\';
  return R;
}

// File handles are descriptors + 1, so that no valid handle is 0.
void* FdHandle(int Fd) { return reinterpret_cast<void*>(intptr_t(Fd) + 1); }
// Undoes FdHandle: handle 1 is descriptor 0. A null handle gives -1, which the POSIX calls reject
// with EBADF.
int HandleFd(void* H) { return static_cast<int>(reinterpret_cast<intptr_t>(H) - 1); }

// State of one search, created by FindFirstFile and freed by FindClose. Folder is kept because
// readdir returns bare names and lstat needs a path.
struct TFind {
  DIR* Dir = nullptr;
  std::string Folder;
};

// Shared step of FindFirstFile and FindNextFile. D is rebuilt for each entry, so nothing of the
// previous one remains.
bool NextEntry(TFind* F, TWin32FindData& D) {
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // has to be cleared first.
  errno = 0;
  while (dirent* E = readdir(F->Dir)) {
    D = TWin32FindData();
    const std::u16string Name = Utf8ToUnicodeStr(E->d_name);
    // At most 259 units of the name are copied; a longer one is cut.
    const size_t N = std::min<size_t>(Name.size(), 259);
    std::memcpy(D.FileName, Name.data(), N * sizeof(char16_t));
    struct stat St {};
    // lstat describes a link itself, not its target. If it fails, for example because the entry
    // has just been deleted, the entry is still returned, with its name alone.
    if (lstat((F->Folder + "/" + E->d_name).c_str(), &St) == 0) {
      if (S_ISDIR(St.st_mode)) D.FileAttributes |= FileAttributeDirectory;
      if (S_ISLNK(St.st_mode)) D.FileAttributes |= FileAttributeReparsePoint;
      if ((St.st_mode & S_IWUSR) == 0) D.FileAttributes |= FileAttributeReadOnly;
      // Normal stands alone: it is set only when no other attribute is.
      if (D.FileAttributes == 0) D.FileAttributes = FileAttributeNormal;
      // The size is split into halves: 0x100000005 gives High 1 and Low 5.
      D.FileSizeHigh = static_cast<uint32_t>(uint64_t(St.st_size) >> 32);
      D.FileSizeLow = static_cast<uint32_t>(St.st_size);
    }
    return true;
  }
  // An errno still 0 means the folder is exhausted, which is reported as ENOENT; a real read error
  // keeps its own code.
  if (errno == 0) errno = ENOENT;
  return false;
}
}  // namespace

// errno belongs to the calling thread and later library calls may change it, so read it directly
// after the failure.
uint32_t GetLastOSError() { return static_cast<uint32_t>(errno); }
void SetLastOSError(uint32_t Code) { errno = static_cast<int>(Code); }

std::u16string TFileAPI::GetModuleFileName(void*) {
  char Buf[4096];
  // readlink writes no terminator, so the text is built from the returned length.
  const ssize_t N = readlink("/proc/self/exe", Buf, sizeof(Buf) - 1);
  if (N <= 0) return std::u16string();
  return FromNative(std::string(Buf, static_cast<size_t>(N)));
}

std::u16string TFileAPI::GetCommandLine() {
  std::ifstream F("/proc/self/cmdline", std::ios::binary);
  std::string S((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  // The kernel ends each argument with a zero byte. These become blanks and the trailing ones go,
  // so "app\0-x\0" reads "app -x".
  for (char& C : S)
    if (C == '\0') C = ' ';
  while (!S.empty() && S.back() == ' ') S.pop_back();
  return Utf8ToUnicodeStr(S);
}

std::u16string TFileAPI::GetCurrentDirectory() {
  char Buf[4096];
  if (!getcwd(Buf, sizeof(Buf))) return std::u16string();
  return FromNative(Buf);
}

bool TFileAPI::SetCurrentDirectory(const std::u16string& Path) { return chdir(ToNative(Path).c_str()) == 0; }

void* TFileAPI::FindFirstFile(const std::u16string& Path, TWin32FindData& FindData) {
  // Only "folder\*" and "folder\*.*" searches are needed here.
  std::string P = ToNative(Path);
  // The part after the last slash is dropped without being matched: "dir\*.*" lists all of "dir",
  // and a bare "*" lists the current folder.
  const size_t Slash = P.rfind('/');
  const std::string Folder = Slash == std::string::npos ? std::string(".") : P.substr(0, Slash);
  DIR* D = opendir(Folder.c_str());
  if (!D) return InvalidHandleValue();
  TFind* F = new TFind{D, Folder};
  if (!NextEntry(F, FindData)) {
    // closedir and delete may change errno, so the cause of the failure is saved across them.
    const int E = errno;
    closedir(D);
    delete F;
    errno = E;
    return InvalidHandleValue();
  }
  return F;
}

bool TFileAPI::FindNextFile(void* Handle, TWin32FindData& FindData) {
  return NextEntry(static_cast<TFind*>(Handle), FindData);
}

bool TFileAPI::FindClose(void* Handle) {
  TFind* F = static_cast<TFind*>(Handle);
  if (!F || Handle == InvalidHandleValue()) return false;
  closedir(F->Dir);
  delete F;
  return true;
}

// stat follows links, so unlike in a folder search a link shows its target's attributes. Read-only
// is judged by the owner's write bit alone.
uint32_t TFileAPI::GetFileAttributes(const std::u16string& Path) {
  struct stat St {};
  if (stat(ToNative(Path).c_str(), &St) != 0) return InvalidFileAttributes;
  uint32_t A = 0;
  if (S_ISDIR(St.st_mode)) A |= FileAttributeDirectory;
  if ((St.st_mode & S_IWUSR) == 0) A |= FileAttributeReadOnly;
  return A == 0 ? FileAttributeNormal : A;
}

bool TFileAPI::SetFileAttributes(const std::u16string& Path, uint32_t Attributes) {
  const std::string P = ToNative(Path);
  struct stat St {};
  if (stat(P.c_str(), &St) != 0) return false;
  mode_t M = St.st_mode & 07777;
  // Setting read-only takes the write bit from everyone; clearing it gives it back to the owner
  // only. So 0664 becomes 0444 and then 0644.
  M = (Attributes & FileAttributeReadOnly) ? (M & ~mode_t(0222)) : (M | S_IWUSR);
  return chmod(P.c_str(), M) == 0;
}

bool TFileAPI::CreateDirectory(const std::u16string& Path, void*) { return mkdir(ToNative(Path).c_str(), 0777) == 0; }

bool TFileAPI::RemoveDirectory(const std::u16string& Path) { return rmdir(ToNative(Path).c_str()) == 0; }

// The unnamed arguments have no effect here. A Creation value without a case adds no flag, so
// opening a missing file then fails.
void* TFileAPI::CreateFile(const std::u16string& Path, uint32_t Access, uint32_t, void*, uint32_t Creation,
                           uint32_t, void*) {
  int Flags = (Access & GenericWrite) ? ((Access & GenericRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (Creation) {
    case CreateNew: Flags |= O_CREAT | O_EXCL; break;
    case CreateAlways: Flags |= O_CREAT | O_TRUNC; break;
    case OpenAlways: Flags |= O_CREAT; break;
    case TruncateExisting: Flags |= O_TRUNC; break;
    default: break;
  }
  const std::string P = ToNative(Path);
  struct stat St {};
  // POSIX can open a folder for reading, so folders are refused here with EISDIR. A failed stat is
  // no error yet, since the file may be about to be created.
  if (stat(P.c_str(), &St) == 0 && S_ISDIR(St.st_mode)) {
    errno = EISDIR;
    return InvalidHandleValue();
  }
  // O_CLOEXEC keeps the descriptor out of programs started by exec. The process umask reduces the
  // 0666.
  const int Fd = open(P.c_str(), Flags | O_CLOEXEC, 0666);
  return Fd < 0 ? InvalidHandleValue() : FdHandle(Fd);
}

int64_t TFileAPI::GetFileSize(void* Handle) {
  struct stat St {};
  if (fstat(HandleFd(Handle), &St) != 0) return -1;
  return static_cast<int64_t>(St.st_size);
}

bool TFileAPI::CloseHandle(void* Handle) { return close(HandleFd(Handle)) == 0; }

// The flags are ignored: rename replaces an existing target file in any case, and fails between
// different file systems.
bool TFileAPI::MoveFileEx(const std::u16string& OldName, const std::u16string& NewName, uint8_t) {
  return rename(ToNative(OldName).c_str(), ToNative(NewName).c_str()) == 0;
}

bool TFileAPI::DeleteFile(const std::u16string& Path) { return unlink(ToNative(Path).c_str()) == 0; }

uint32_t TFileAPI::GetFileVersion(const std::u16string&) { return 0xFFFFFFFFu; }

// ShortPath is the given path in UTF-8, backslashes kept, and is filled even when the result is
// false.
bool TFileAPI::GetShortPathName(const std::u16string& Path, std::string& ShortPath) {
  ShortPath = UnicodeToUtf8(Path);
  struct stat St {};
  return stat(ToNative(Path).c_str(), &St) == 0;
}

int64_t TFileAPI::SetFilePointer(void* Handle, int64_t Distance, uint32_t Method) {
  const int Whence = Method == FileCurrent ? SEEK_CUR : (Method == FileEnd ? SEEK_END : SEEK_SET);
  const off_t R = lseek(HandleFd(Handle), static_cast<off_t>(Distance), Whence);
  return R < 0 ? -1 : static_cast<int64_t>(R);
}

// The file is cut or extended to the current position, so seek there first.
bool TFileAPI::SetEndOfFile(void* Handle) {
  const int Fd = HandleFd(Handle);
  const off_t P = lseek(Fd, 0, SEEK_CUR);
  return P >= 0 && ftruncate(Fd, P) == 0;
}

// True with Done 0 is the end of the file when Count is above 0. Done may also be less than Count
// before the end.
bool TFileAPI::ReadFile(void* Handle, void* Buffer, uint32_t Count, uint32_t& Done, void*) {
  Done = 0;
  const ssize_t N = read(HandleFd(Handle), Buffer, Count);
  if (N < 0) return false;
  Done = static_cast<uint32_t>(N);
  return true;
}

// A partial write also returns true, so compare Done with Count.
bool TFileAPI::WriteFile(void* Handle, const void* Buffer, uint32_t Count, uint32_t& Done, void*) {
  Done = 0;
  const ssize_t N = write(HandleFd(Handle), Buffer, Count);
  if (N < 0) return false;
  Done = static_cast<uint32_t>(N);
  return true;
}

}  // namespace app
