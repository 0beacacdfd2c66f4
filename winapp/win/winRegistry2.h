// A small object for the Windows registry: open a key below a root in one of three access
// modes, read string values, enumerate and change keys and values, and save a key to a file.
// Callers make one through the CreateRegistry hook. Nothing raises: failures answer false, -1
// or the caller's default.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/win/WinApi.h"

namespace app {

// Access modes of OpenKey.
inline constexpr int32_t ra_Read = 0;   // KEY_READ
inline constexpr int32_t ra_Write = 1;  // KEY_WRITE
inline constexpr int32_t ra_Full = 2;   // KEY_ALL_ACCESS

class TRegistry : public TRefObject {
  using inherited = TRefObject;

public:
  HKEY Key = nullptr;  // the open key
  bool Opened = false;

  // Every Boolean answers whether the system call succeeded.
  virtual bool EnumKeyName(HKEY AKey, int32_t Index, std::u16string& Name);
  virtual bool CreateKeyEx(HKEY Root, const std::u16string& SubKey, uint32_t Access, HKEY& AKey);
  virtual bool DeleteKey(HKEY Root, const std::u16string& SubKey);
  virtual bool OpenKeyEx(HKEY Root, const std::u16string& SubKey, uint32_t Access, HKEY& AKey);
  virtual bool CloseKeyHandle(HKEY AKey);
  virtual bool SaveKey(HKEY AKey, const std::u16string& FileName);
  // Into the caller's buffers: NameLength in characters, DataSize in bytes.
  virtual bool EnumValue(HKEY AKey, int32_t Index, char16_t* Name, uint32_t& NameLength, uint32_t& Type,
                         uint32_t& DataSize, void* Data);
  virtual bool DeleteValue(HKEY AKey, const std::u16string& Name);
  // Type and Data may be null; DataSize is the buffer's size in, the value's size out.
  virtual bool QueryValue(HKEY AKey, const std::u16string& Name, uint32_t* Type, void* Data, uint32_t& DataSize);
  virtual bool SetValue(HKEY AKey, const std::u16string& Name, uint32_t Type, const void* Data, uint32_t DataSize);
  virtual bool SetValueData(HKEY AKey, const std::u16string& Name, uint32_t Type, const void* Data, uint32_t Reserved,
                            uint32_t DataSize);

  // Closes any open key, then opens Path below Root in Mode (ra_Read, ra_Write, ra_Full).
  bool OpenKey(HKEY Root, const std::u16string& Path, int32_t Mode);
  void CloseKey();
  // The value's size in bytes; -1 without an open key or when it cannot be read.
  int32_t GetValueSize(const std::u16string& Name);
  // The value as text (its type is not examined); an empty value reads as empty and true.
  bool TryReadString(const std::u16string& Name, std::u16string& Value);
  std::u16string ReadString(const std::u16string& Name, const std::u16string& Default);

protected:
  void Dispose() override;
};

// The growing read of a key name behind EnumKeyName: Enum(Buffer, in-out Length in characters)
// answers like RegEnumKeyExW. A first buffer of 260 characters; on ERROR_MORE_DATA one more try
// with the reported length + 1 when the system reports a longer one, else with the longest
// name (16,384).
using TKeyNameReader = Method<LONG(wchar_t* Buffer, DWORD& Length)>;
bool ReadKeyName(TKeyNameReader Enum, std::u16string& Name);

using TCreateRegistryProc = RefPtr<TRegistry> (*)();
// Makes the program's registry objects; set by winRegistry2's start-up.
extern constinit TCreateRegistryProc CreateRegistry;

void Initialize_winRegistry2();
void Finalize_winRegistry2();

}  // namespace app
