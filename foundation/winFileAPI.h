// The file-system API object: every file-system call of the foundation goes through FileAPI,
// so a descendant of TFileAPI installed at start-up takes over all of them. Paths of 248
// characters or more travel to the system in the long-path form ("\\?\", "\\?\UNC\") and
// paths the system hands back lose it again.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"

namespace app {

// Constants of the system's file calls, usable from portable code.
inline constexpr uint32_t GenericRead = 0x80000000u;
inline constexpr uint32_t GenericWrite = 0x40000000u;
inline constexpr uint32_t FileShareRead = 1, FileShareWrite = 2, FileShareDelete = 4;
inline constexpr uint32_t CreateNew = 1, CreateAlways = 2, OpenExisting = 3, OpenAlways = 4, TruncateExisting = 5;
inline constexpr uint32_t FileBegin = 0, FileCurrent = 1, FileEnd = 2;
inline constexpr uint32_t FileAttributeReadOnly = 0x01, FileAttributeDirectory = 0x10,
                          FileAttributeNormal = 0x80, FileAttributeReparsePoint = 0x400;
inline constexpr uint32_t InvalidFileAttributes = 0xFFFFFFFFu;

// INVALID_HANDLE_VALUE.
inline void* InvalidHandleValue() { return reinterpret_cast<void*>(intptr_t(-1)); }

// The layout of FILETIME and WIN32_FIND_DATAW.
struct TFileTime {
  uint32_t LowDateTime = 0;
  uint32_t HighDateTime = 0;
};
struct TWin32FindData {
  uint32_t FileAttributes = 0;
  TFileTime CreationTime, LastAccessTime, LastWriteTime;
  uint32_t FileSizeHigh = 0;
  uint32_t FileSizeLow = 0;
  uint32_t Reserved0 = 0;
  uint32_t Reserved1 = 0;
  char16_t FileName[260] = {};
  char16_t AlternateFileName[14] = {};
};
static_assert(sizeof(TWin32FindData) == 592);

// Stateless; its operations act only on their arguments. Failures are reported through the
// results and the thread's last error (GetLastOSError), never by exceptions. It stands for a
// class whose operations are called without an instance, so it is a plain polymorphic class
// with one constant instance rather than a counted object that would show as a live instance.
class TFileAPI {
public:
  constexpr TFileAPI() = default;
  TFileAPI(const TFileAPI&) = delete;
  TFileAPI& operator=(const TFileAPI&) = delete;

  virtual std::u16string GetModuleFileName(void* Module);
  virtual std::u16string GetCommandLine();
  virtual std::u16string GetCurrentDirectory();
  virtual bool SetCurrentDirectory(const std::u16string& Path);
  virtual void* FindFirstFile(const std::u16string& Path, TWin32FindData& FindData);
  virtual bool FindNextFile(void* Handle, TWin32FindData& FindData);
  virtual bool FindClose(void* Handle);
  virtual uint32_t GetFileAttributes(const std::u16string& Path);
  virtual bool SetFileAttributes(const std::u16string& Path, uint32_t Attributes);
  virtual bool CreateDirectory(const std::u16string& Path, void* Security);
  virtual bool RemoveDirectory(const std::u16string& Path);
  virtual void* CreateFile(const std::u16string& Path, uint32_t Access, uint32_t ShareMode, void* Security,
                           uint32_t Creation, uint32_t FlagsAndAttributes, void* Template);
  virtual int64_t GetFileSize(void* Handle);
  virtual bool CloseHandle(void* Handle);
  // Both names take the long-path form, as every other path does.
  virtual bool MoveFileEx(const std::u16string& OldName, const std::u16string& NewName, uint8_t Flags);
  virtual bool DeleteFile(const std::u16string& Path);
  // dwFileVersionMS of the version resource; 0xFFFFFFFF when there is none.
  virtual uint32_t GetFileVersion(const std::u16string& Path);
  // ShortPath in the system ANSI code page; on failure the requested path in that code page.
  virtual bool GetShortPathName(const std::u16string& Path, std::string& ShortPath);

  // The new position, or -1 on failure.
  int64_t SetFilePointer(void* Handle, int64_t Distance, uint32_t Method);
  bool SetEndOfFile(void* Handle);
  bool ReadFile(void* Handle, void* Buffer, uint32_t Count, uint32_t& Done, void* Overlapped);
  bool WriteFile(void* Handle, const void* Buffer, uint32_t Count, uint32_t& Done, void* Overlapped);
};

// The file-system API in use: TFileAPI's own instance unless a descendant was installed during
// start-up (before other threads exist).
extern constinit TFileAPI* FileAPI;

// The form a path of 248 characters or more needs: made absolute and normalised (the system
// does neither for the prefixed form), then "\\?\" or, for a UNC path, "\\?\UNC" in front.
std::u16string ToLongPath(const std::u16string& Path);
// A path the system returned, without the long-path prefix ("\\?\UNC\srv" -> "\\srv").
std::u16string FromLongPath(const char16_t* Buffer, int32_t Length);
// Absolute form of Path against the folder Current: "/" becomes "\", "." and empty components
// go, ".." removes the component before it (never the root).
std::u16string NormalizePath(const std::u16string& Path, const std::u16string& Current);

// The calling thread's last operating-system error, and setting it.
uint32_t GetLastOSError();
void SetLastOSError(uint32_t Code);

void Initialize_winFileAPI();

}  // namespace app
