// The file-system API object over the wide-character Win32 calls.
#include "foundation/winFileAPI.h"

#include "foundation/win/WinApi.h"

#include <cstring>
#include <vector>

namespace app {

// Implements the file-system API object by passing each call to its Win32 counterpart. Paths go
// through ToLongPath on the way in, and the module and current folder names come back through
// FromLongPath. Failures show in the results, with the reason left in the thread's last error, so
// a caller must read that before making another system call. TWin32FindData is handed to the
// system in place of its own structure, which is why the sizes must match.
static_assert(sizeof(TWin32FindData) == sizeof(WIN32_FIND_DATAW));

namespace {
WIN32_FIND_DATAW* AsFindData(TWin32FindData& D) { return reinterpret_cast<WIN32_FIND_DATAW*>(&D); }

std::string ToAnsi(const std::u16string& S) {
  // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
  if (S.empty()) return std::string();
  // The first call only measures. Because the length is passed explicitly, N doesn't include a
  // terminating null.
  const int N = WideCharToMultiByte(CP_ACP, 0, AsWide(S), static_cast<int>(S.size()), nullptr, 0, nullptr, nullptr);
  std::string R(static_cast<size_t>(N > 0 ? N : 0), '\0');
  if (N > 0) WideCharToMultiByte(CP_ACP, 0, AsWide(S), static_cast<int>(S.size()), R.data(), N, nullptr, nullptr);
  return R;
}
}  // namespace

uint32_t GetLastOSError() { return ::GetLastError(); }
void SetLastOSError(uint32_t Code) { ::SetLastError(Code); }

std::u16string TFileAPI::GetModuleFileName(void* Module) {
  std::vector<wchar_t> Buf(32768);
  const DWORD N = GetModuleFileNameW(static_cast<HMODULE>(Module), Buf.data(), 32767);
  // On failure N is 0 and the result is an empty string.
  return FromLongPath(reinterpret_cast<const char16_t*>(Buf.data()), static_cast<int32_t>(N));
}

std::u16string TFileAPI::GetCommandLine() { return FromWide(GetCommandLineW()); }

std::u16string TFileAPI::GetCurrentDirectory() {
  std::vector<wchar_t> Buf(32768);
  DWORD N = GetCurrentDirectoryW(32768, Buf.data());
  // For a buffer that is too small the system returns the size it needs, so N is capped to keep
  // FromLongPath inside Buf. ToLongPath calls this method for long paths, so an override must not
  // pass a long path to ToLongPath itself, or the two would call each other endlessly.
  if (N >= 32767) N = 32767;
  return FromLongPath(reinterpret_cast<const char16_t*>(Buf.data()), static_cast<int32_t>(N));
}

bool TFileAPI::SetCurrentDirectory(const std::u16string& Path) {
  return SetCurrentDirectoryW(AsWide(ToLongPath(Path))) != 0;
}

void* TFileAPI::FindFirstFile(const std::u16string& Path, TWin32FindData& FindData) {
  // The temporary long path lives until the end of the full expression, so its pointer stays valid
  // during the call. Failure gives InvalidHandleValue(), not null.
  return FindFirstFileW(AsWide(ToLongPath(Path)), AsFindData(FindData));
}

bool TFileAPI::FindNextFile(void* Handle, TWin32FindData& FindData) {
  return FindNextFileW(Handle, AsFindData(FindData)) != 0;
}

// The "::" picks the system function; without it the name would mean this method.
bool TFileAPI::FindClose(void* Handle) { return ::FindClose(Handle) != 0; }

uint32_t TFileAPI::GetFileAttributes(const std::u16string& Path) {
  return GetFileAttributesW(AsWide(ToLongPath(Path)));
}

bool TFileAPI::SetFileAttributes(const std::u16string& Path, uint32_t Attributes) {
  return SetFileAttributesW(AsWide(ToLongPath(Path)), Attributes) != 0;
}

bool TFileAPI::CreateDirectory(const std::u16string& Path, void* Security) {
  return CreateDirectoryW(AsWide(ToLongPath(Path)), static_cast<LPSECURITY_ATTRIBUTES>(Security)) != 0;
}

bool TFileAPI::RemoveDirectory(const std::u16string& Path) { return RemoveDirectoryW(AsWide(ToLongPath(Path))) != 0; }

void* TFileAPI::CreateFile(const std::u16string& Path, uint32_t Access, uint32_t ShareMode, void* Security,
                           uint32_t Creation, uint32_t FlagsAndAttributes, void* Template) {
  return CreateFileW(AsWide(ToLongPath(Path)), Access, ShareMode, static_cast<LPSECURITY_ATTRIBUTES>(Security),
                     Creation, FlagsAndAttributes, Template);
}

int64_t TFileAPI::GetFileSize(void* Handle) {
  ::SetLastError(0);
  DWORD High = 0;
  const DWORD Low = ::GetFileSize(Handle, &High);
  // 0xFFFFFFFF is also a valid low half, so only a last error that is no longer 0 marks a failure.
  // A file of 0x1FFFFFFFF bytes gives High 1, Low 0xFFFFFFFF and error 0, and its size is
  // returned.
  if (Low == INVALID_FILE_SIZE && ::GetLastError() != 0) return -1;
  return static_cast<int64_t>((uint64_t(High) << 32) | Low);
}

bool TFileAPI::CloseHandle(void* Handle) { return ::CloseHandle(Handle) != 0; }

bool TFileAPI::MoveFileEx(const std::u16string& OldName, const std::u16string& NewName, uint8_t Flags) {
  return MoveFileExW(AsWide(ToLongPath(OldName)), AsWide(ToLongPath(NewName)), Flags) != 0;
}

bool TFileAPI::DeleteFile(const std::u16string& Path) { return DeleteFileW(AsWide(ToLongPath(Path))) != 0; }

uint32_t TFileAPI::GetFileVersion(const std::u16string& Path) {
  // Kept in a variable because two calls need the same path.
  const std::u16string P = ToLongPath(Path);
  DWORD Dummy = 0;
  const DWORD Size = GetFileVersionInfoSizeW(AsWide(P), &Dummy);
  if (Size == 0) return 0xFFFFFFFFu;
  std::vector<uint8_t> Buf(Size);
  if (!GetFileVersionInfoW(AsWide(P), 0, Size, Buf.data())) return 0xFFFFFFFFu;
  VS_FIXEDFILEINFO* Info = nullptr;
  UINT Len = 0;
  if (!VerQueryValueW(Buf.data(), L"\\", reinterpret_cast<void**>(&Info), &Len) || !Info || Len < sizeof(VS_FIXEDFILEINFO))
    return 0xFFFFFFFFu;
  // Info points into Buf, so the value is copied out before Buf goes. The major number is in the
  // high word: 5.1 gives 0x00050001.
  return Info->dwFileVersionMS;
}

bool TFileAPI::GetShortPathName(const std::u16string& Path, std::string& ShortPath) {
  wchar_t Buf[261];
  const DWORD N = GetShortPathNameW(AsWide(ToLongPath(Path)), Buf, 260);
  // 0 is a failure, and a value above 260 is the size a larger buffer would need.
  if (N == 0 || N > 260) {
    ShortPath = ToAnsi(Path);
    return false;
  }
  const std::u16string S = FromWide(Buf, static_cast<int32_t>(N));
  bool Ascii = true;
  for (const char16_t C : S)
    if (C >= 128) Ascii = false;
  // Plain ASCII is copied character by character; other names need the code-page conversion.
  if (Ascii) {
    ShortPath.clear();
    for (const char16_t C : S) ShortPath.push_back(static_cast<char>(C));
  } else {
    ShortPath = ToAnsi(S);
  }
  return true;
}

int64_t TFileAPI::SetFilePointer(void* Handle, int64_t Distance, uint32_t Method) {
  ::SetLastError(0);
  // Splits the distance into two halves, and the system returns the high half of the new position
  // in the same variable. 0x100000005 goes in as High 1 and low 5; -1 goes in as -1 in both. As in
  // GetFileSize, the last error tells a low half of 0xFFFFFFFF from a failure.
  LONG High = static_cast<LONG>(Distance >> 32);
  const DWORD Low = ::SetFilePointer(Handle, static_cast<LONG>(static_cast<uint32_t>(Distance)), &High, Method);
  if (Low == INVALID_SET_FILE_POINTER && ::GetLastError() != 0) return -1;
  return static_cast<int64_t>((uint64_t(static_cast<uint32_t>(High)) << 32) | Low);
}

bool TFileAPI::SetEndOfFile(void* Handle) { return ::SetEndOfFile(Handle) != 0; }

bool TFileAPI::ReadFile(void* Handle, void* Buffer, uint32_t Count, uint32_t& Done, void* Overlapped) {
  DWORD D = 0;
  const bool R = ::ReadFile(Handle, Buffer, Count, &D, static_cast<LPOVERLAPPED>(Overlapped)) != 0;
  // Set on failure too, so Done never keeps an old value.
  Done = D;
  return R;
}

bool TFileAPI::WriteFile(void* Handle, const void* Buffer, uint32_t Count, uint32_t& Done, void* Overlapped) {
  DWORD D = 0;
  const bool R = ::WriteFile(Handle, Buffer, Count, &D, static_cast<LPOVERLAPPED>(Overlapped)) != 0;
  Done = D;
  return R;
}

}  // namespace app
