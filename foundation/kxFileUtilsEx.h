// Folder listings into records and objects, one file's attributes and times, the system's
// known folders, and the targets of junctions and symbolic links (followed when a folder or
// file cannot be reached through its own path).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/DateUtils.h"
#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "foundation/kxFileUtils.h"

namespace app {

struct TFileParams {
  std::u16string Name;
  int32_t ExtPos = 0;  // position of the last "." in Name; Length + 1 when there is none
  std::u16string ShortName;
  uint16_t Attributes = 0;
  bool IsDirectory = false;
  int64_t Size = 0;
  TSystemTime CreationTime, LastAccessTime, LastWriteTime;  // local time
};

class TFileInfo : public TRefObject {
  using inherited = TRefObject;

public:
  TFileParams Params;
  int32_t Index = 0;
  bool IsFile = false;
};

class EFolderError : public EFileError {
  using EFileError::EFileError;
};
class EFolderAccessDenied : public EFolderError {
  using EFolderError::EFolderError;
};
class EFolderNotFound : public EFolderError {
  using EFolderError::EFolderError;
};

// Returns true to count the entry; may set Stop to end the listing at once.
using TEnumFolderCallback = bool (*)(void* Context, int32_t Index, const TFileParams& Params, bool& Stop);

int32_t EnumFolder(void* Context, const std::u16string& Folder, const std::u16string& Mask,
                   TEnumFolderCallback Callback);
// Appends one new TFileInfo per entry to List, which owns them; the number added.
int32_t ListFolderMask(const std::u16string& Folder, const std::u16string& Mask, TList* List);
int32_t ListFolder(const std::u16string& Folder, TList* List);

bool GetFileParams(const std::u16string& Path, TFileParams& Params);
bool TryGetFileAttributes(const std::u16string& Path, uint16_t& Attributes);
bool SetFileAttributesSafe(const std::u16string& Path, uint32_t Attributes);
bool SetFileTimes(const std::u16string& Path, const TSystemTime& Creation, const TSystemTime& LastAccess,
                  const TSystemTime& LastWrite);

std::u16string GetTempFolder(bool WithBackslash);
std::u16string GetSystemRoot(bool WithBackslash);
// Kind 0: all users' application data; 1: the user's local; 2: the user's roaming one.
std::u16string GetKnownFolder(int32_t Kind, bool WithBackslash);
std::u16string GetSpecialFolder(int32_t Csidl);

bool IsReparsePoint(const std::u16string& Path);
bool GetReparseTarget(const std::u16string& Path, std::u16string& Target, bool& IsMountPoint);

// A find record as TFileParams (the times in local time).
void FindDataToParams(const TWin32FindData& Data, TFileParams& Params);

// Platform halves.
void FileTimeToLocalSystemTime(const TFileTime& Time, TSystemTime& Local);
// The Windows folder from the system; empty when it cannot be had.
std::u16string GetSystemWindowsFolder();
// The last error with which a listing ends normally.
uint32_t NoMoreFilesError();
// Whether a listed Name belongs to Mask where the search itself does not filter.
bool FindMatchesMask(const std::u16string& Name, const std::u16string& Mask);

void Initialize_kxFileUtilsEx();

}  // namespace app
