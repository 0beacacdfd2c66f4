// The program's file vocabulary: file exceptions carrying the system error code, raising
// wrappers over the file-system API object, backslash path texts, file and folder tests,
// recursive folder creation and removal, environment variables, and the program's own name.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kxExceptions.h"
#include "foundation/winFileAPI.h"

namespace app {

class EFileError : public Exception {
public:
  uint32_t ErrorCode = 0;
  EFileError() = default;
  explicit EFileError(std::u16string Msg, uint32_t Code = 0) : Exception(std::move(Msg)), ErrorCode(Code) {}
  // Message: the system's text for Code.
  static EFileError CreateCode(uint32_t Code) { return EFileError(CodeMessage(Code), Code); }
  static std::u16string CodeMessage(uint32_t Code);
};

class EFileOpenError : public EFileError {
  using EFileError::EFileError;
};
class EFileSeekError : public EFileError {
  using EFileError::EFileError;
};
class EFileReadError : public EFileError {
  using EFileError::EFileError;
};
class EFileWriteError : public EFileError {
  using EFileError::EFileError;
};
class EFileAccessError : public EFileError {
  using EFileError::EFileError;
};

// Raises E (an EFileError class) with the system's text for Code, or for the last error.
template <class E>
[[noreturn]] void RaiseFileCode(uint32_t Code) {
  throw E(EFileError::CodeMessage(Code), Code);
}
template <class E>
[[noreturn]] void RaiseFileLastError() {
  RaiseFileCode<E>(GetLastOSError());
}

extern std::u16string ProgramFileName;
extern std::u16string ProgramFolder;  // with its trailing "\"
extern bool EnvUtf8Repair;

// Raising wrappers over FileAPI.
void* FileOpen(const std::u16string& Path, uint32_t Access, uint8_t ShareMode, uint8_t Creation,
               void* Security = nullptr);
int64_t FileSeek(void* Handle, int64_t Offset, uint32_t Origin);
int64_t FileGetSize(void* Handle);
void FileSetSize(void* Handle, int64_t Size);
void FileTruncate(void* Handle, int64_t Size, int64_t NewPosition);
int32_t FileRead(void* Handle, void* Buffer, int32_t Offset, int32_t Count);
int32_t FileWrite(void* Handle, const void* Buffer, int32_t Offset, int32_t Count);
void FileClose(void* Handle);
void DeleteFileForced(const std::u16string& Path);

// Path texts (1-based positions; nothing touches the disk).
std::u16string IncludeTrailingBackslash(const std::u16string& Path);
std::u16string ExcludeTrailingBackslash(const std::u16string& Path);
int32_t PathRootLength(const std::u16string& Path);
std::u16string ExtractFileDrive(const std::u16string& Path);
std::u16string ExtractFilePath(const std::u16string& Path, bool WithBackslash);
std::u16string ExtractFileName(const std::u16string& Path);
int32_t FindExtensionPos(const std::u16string& Path);
std::u16string ExtractFileExt(const std::u16string& Path);
std::u16string ChangeFileExt(const std::u16string& Path, const std::u16string& Ext);
std::u16string JoinPath(const std::u16string& Folder, const std::u16string& Name);
std::u16string ExtractRelativePath(const std::u16string& BaseFolder, const std::u16string& Target);
bool SameFileName(const std::u16string& A, const std::u16string& B);
// A path that reaches another computer or a device rather than a drive: "\\host\share", and
// the device forms "\\?\", "\\.\" and "\??\" (either slash).
bool IsNetworkOrDevicePath(const std::u16string& Path);
// "\\host\share" of a plain network path (slashes as backslashes), empty for any other path.
std::u16string NetworkShareOf(const std::u16string& Path);
// Whether a name read from a document opened from DocumentFolder may be looked up at all: any
// path on a drive, and a network path on the share of DocumentFolder itself; never a device
// path (opening a name of another computer makes Windows connect to it and offer the user's
// credentials).
bool MayReachFromDocument(const std::u16string& Name, const std::u16string& DocumentFolder);

// Tests and folder operations; they never raise.
bool FileExists(const std::u16string& Path);
bool DirectoryExists(const std::u16string& Path);
std::u16string GetCurrentFolder(bool WithBackslash);
bool SetCurrentFolder(const std::u16string& Path);
bool ForceDirectories(const std::u16string& Path);
bool DeleteFolder(const std::u16string& Path);
std::u16string ExpandEnvVars(const std::u16string& Text);
std::u16string GetEnvVar(const std::u16string& Name);

// Platform halves: the critical-error box suppression around attribute reads, the raw
// environment expansion, and the repair of environment text read in the wrong code page.
uint32_t EnterFailCriticalErrors();
void LeaveFailCriticalErrors(uint32_t OldMode);
std::u16string ExpandEnvVarsRaw(const std::u16string& Text, bool& Ok);
std::u16string RepairEnvUtf8(const std::u16string& Text);
bool DebuggerAttached();

void Initialize_kxFileUtils();

}  // namespace app
