// Windows half of the folder utilities: local file times, the Windows and shell folders,
// setting file times and reading reparse points.
#include "foundation/kxFileUtilsEx.h"

#include "foundation/kxStringUtils.h"
#include "foundation/win/WinApi.h"

#include <shlobj.h>
#include <winioctl.h>

#include <vector>

namespace app {

namespace {
using TSHGetPathFromIDListW = BOOL(WINAPI*)(LPCITEMIDLIST, LPWSTR);
using TSHGetPathFromIDListA = BOOL(WINAPI*)(LPCITEMIDLIST, LPSTR);
// Shell32 is loaded on first use by GetShell32, while ShellMalloc and ComStarted are set by
// Initialize_kxFileUtilsEx. Finalize_kxFileUtilsEx undoes all of them.
constinit HMODULE Shell32 = nullptr;
constinit bool Shell32Tried = false;
constinit IMalloc* ShellMalloc = nullptr;
// True only when CoInitialize succeeded. S_FALSE (COM already started on this thread) counts as
// success and needs its own CoUninitialize; a failed call must not be balanced by one.
constinit bool ComStarted = false;

HMODULE GetShell32() {
  if (!Shell32Tried) {
    // Set before the load, so a failed load is remembered and not repeated on each call.
    Shell32Tried = true;
    // By bare name from the system folder only, never from the program's or current folder.
    Shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  return Shell32;
}
}  // namespace

// Converts a UTC file time to local calendar fields; at UTC+2, 12:00 becomes 14:00. If either
// conversion fails, Local stays all zero.
void FileTimeToLocalSystemTime(const TFileTime& Time, TSystemTime& Local) {
  Local = TSystemTime();
  FILETIME F{Time.LowDateTime, Time.HighDateTime}, L{};
  SYSTEMTIME S{};
  if (!FileTimeToLocalFileTime(&F, &L) || !FileTimeToSystemTime(&L, &S)) return;
  static_assert(sizeof(S) == sizeof(Local));
  std::memcpy(static_cast<void*>(&Local), &S, sizeof(S));
}

std::u16string GetSystemWindowsFolder() {
  wchar_t Buf[261];
  const UINT N = GetSystemWindowsDirectoryW(Buf, 261);
  // When the buffer is too small the call returns the size it needs, above 260, so that case gives
  // an empty string just like a failure.
  if (N >= 1 && N <= 260) return FromWide(Buf, static_cast<int32_t>(N));
  return std::u16string();
}

uint32_t NoMoreFilesError() { return ERROR_NO_MORE_FILES; }
// The system's search applies the mask itself.
bool FindMatchesMask(const std::u16string&, const std::u16string&) { return true; }

// Takes the three times as local time, the reverse of FileTimeToLocalSystemTime, and writes them
// as UTC. It works on files and folders and returns false if the path's attributes can't be read.
bool SetFileTimes(const std::u16string& Path, const TSystemTime& Creation, const TSystemTime& LastAccess,
                  const TSystemTime& LastWrite) {
  uint16_t A = 0;
  if (!TryGetFileAttributes(Path, A)) return false;
  uint32_t Flags = FILE_ATTRIBUTE_NORMAL;
  // CreateFileW opens a folder only with this flag.
  if ((A & FileAttributeDirectory) != 0) Flags |= FILE_FLAG_BACKUP_SEMANTICS;
  void* H = FileAPI->CreateFile(Path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, Flags, nullptr);
  if (H == nullptr || H == InvalidHandleValue()) return false;
  auto ToFile = [](const TSystemTime& T, FILETIME& F) {
    SYSTEMTIME S;
    std::memcpy(&S, static_cast<const void*>(&T), sizeof(S));
    FILETIME L{};
    return SystemTimeToFileTime(&S, &L) && LocalFileTimeToFileTime(&L, &F);
  };
  FILETIME C{}, LA{}, LW{};
  // All three conversions come before SetFileTime, so one invalid date leaves every time of the
  // file unchanged. The handle is closed on either outcome.
  bool Ok = ToFile(Creation, C) && ToFile(LastAccess, LA) && ToFile(LastWrite, LW) &&
            SetFileTime(static_cast<HANDLE>(H), &C, &LA, &LW);
  if (!FileAPI->CloseHandle(H)) Ok = false;
  return Ok;
}

// Asks the shell for the folder's item list and converts it to a path, preferring the wide
// function and falling back to the ANSI one when the wide one can't be found. An unknown folder,
// or one without a file-system path, gives an empty string.
std::u16string GetSpecialFolder(int32_t Csidl) {
  LPITEMIDLIST List = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, Csidl, &List)) || !List) return std::u16string();
  std::u16string R;
  HMODULE Sh = GetShell32();
  auto W = Sh ? reinterpret_cast<TSHGetPathFromIDListW>(
                    reinterpret_cast<void*>(GetProcAddress(Sh, "SHGetPathFromIDListW")))
              : nullptr;
  if (W) {
    wchar_t Buf[261] = {};
    if (W(List, Buf)) R = FromWide(Buf, static_cast<int32_t>(wcsnlen(Buf, 261)));
  } else {
    auto A = Sh ? reinterpret_cast<TSHGetPathFromIDListA>(
                      reinterpret_cast<void*>(GetProcAddress(Sh, "SHGetPathFromIDListA")))
                : nullptr;
    char Buf[261] = {};
    if (A && A(List, Buf)) AnsiToUnicode(R, std::string_view(Buf, strnlen(Buf, 261)));
  }
  if (EnvUtf8Repair && !R.empty()) R = RepairEnvUtf8(R);
  // The shell allocated the list with the COM task allocator, so it must go back there.
  // CoTaskMemFree reaches the same allocator when ShellMalloc is null.
  if (ShellMalloc)
    ShellMalloc->Free(List);
  else
    CoTaskMemFree(List);
  return R;
}

// Reads the display target of a mount point or symbolic link straight from its reparse data. Other
// reparse tags give false, and on every false result Target is empty and IsMountPoint is false.
bool GetReparseTarget(const std::u16string& Path, std::u16string& Target, bool& IsMountPoint) {
  Target.clear();
  IsMountPoint = false;
  if (!IsReparsePoint(Path)) return false;
  // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself; without it the system would follow the
  // link and the query would reach the target. Reading the reparse data needs no access rights,
  // hence 0.
  HANDLE H = CreateFileW(AsWide(Path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (H == INVALID_HANDLE_VALUE) return false;
  std::vector<uint8_t> Buf(16384);
  DWORD Got = 0;
  const bool Io = DeviceIoControl(H, FSCTL_GET_REPARSE_POINT, nullptr, 0, Buf.data(), static_cast<DWORD>(Buf.size()),
                                  &Got, nullptr) != 0;
  CloseHandle(H);
  if (!Io || Got < 16) return false;
  auto U16 = [&](size_t At) { return static_cast<uint32_t>(Buf[At] | (Buf[At + 1] << 8)); };
  uint32_t Tag = 0;
  std::memcpy(&Tag, Buf.data(), 4);
  // Start of the name buffer. Both kinds share a 16-byte head, but a symbolic link has 4 more
  // bytes of flags before its names.
  size_t PathAt = 0;
  if (Tag == IO_REPARSE_TAG_MOUNT_POINT) {
    PathAt = 16;
    IsMountPoint = true;
  } else if (Tag == IO_REPARSE_TAG_SYMLINK) {
    PathAt = 20;
  } else {
    return false;
  }
  const uint32_t SubLen = U16(10), PrintOff = U16(12), PrintLen = U16(14);
  // The lengths come from the volume, so the print name must end within the bytes received before
  // it is read.
  if (Got < SubLen + 2 || PathAt + PrintOff + PrintLen > Got) {
    IsMountPoint = false;
    return false;
  }
  // Offsets and lengths are in bytes. For a mount point to D:\Dat with PrintOff 22 and PrintLen
  // 12, the name starts at byte 38 and has 6 characters.
  Target = FromWide(reinterpret_cast<const wchar_t*>(Buf.data() + PathAt + PrintOff),
                    static_cast<int32_t>(PrintLen / 2));
  return true;
}

namespace {
// The allocator is released before COM is shut down. Clearing Shell32Tried lets a later call load
// the library again.
void Finalize_kxFileUtilsEx() {
  if (ShellMalloc) ShellMalloc->Release();
  ShellMalloc = nullptr;
  if (ComStarted) CoUninitialize();
  ComStarted = false;
  if (Shell32) FreeLibrary(Shell32);
  Shell32 = nullptr;
  Shell32Tried = false;
}
}  // namespace

// Runs once until the finalizer resets Done, after which the module can be started again. COM is
// started for the calling thread, so the finalizer has to run on that same thread.
void Initialize_kxFileUtilsEx() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_kxFileUtils();
  ComStarted = SUCCEEDED(CoInitialize(nullptr));
  if (FAILED(SHGetMalloc(&ShellMalloc))) ShellMalloc = nullptr;
  RegisterModuleFinalizer([] {
    Finalize_kxFileUtilsEx();
    Done = false;
  });
}

}  // namespace app
