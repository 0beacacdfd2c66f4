// The registry object.
#include "winapp/win/winRegistry2.h"

#include "foundation/kxExceptions.h"

namespace app {

constinit TCreateRegistryProc CreateRegistry = nullptr;

namespace {

constinit bool Initialized = false;
using TSaveKeyEx = LONG(WINAPI*)(HKEY, LPCWSTR, LPSECURITY_ATTRIBUTES, DWORD);
// Null where advapi32 does not export RegSaveKeyExW; SaveKey then uses RegSaveKeyW.
constinit TSaveKeyEx SaveKeyExFn = nullptr;

// Indexed by the ra_ modes, so the order must follow their values 0, 1 and 2.
constexpr REGSAM AccessOfMode[3] = {KEY_READ, KEY_WRITE, KEY_ALL_ACCESS};
constexpr DWORD FirstNameChars = 260;
constexpr DWORD LongestNameChars = 16384;

RefPtr<TRegistry> NewRegistry() { return New<TRegistry>(); }

}  // namespace

void TRegistry::Dispose() {
  CloseKey();
  inherited::Dispose();
}

// On success Length comes back without the terminating zero, so the final resize cuts the
// 260-character buffer to 8 for "Software". A failure leaves Name empty.
bool ReadKeyName(TKeyNameReader Enum, std::u16string& Name) {
  Name.assign(FirstNameChars, u'\0');
  DWORD Length = DWORD(Name.size());
  LONG R = Enum(AsWide(Name), Length);
  if (R == ERROR_MORE_DATA) {
    // The reported length, when the system tells a longer one, else the longest a key name
    // may be (a length left as it was would never fit).
    Name.assign(Length > Name.size() ? size_t(Length) + 1 : size_t(LongestNameChars), u'\0');
    Length = DWORD(Name.size());
    R = Enum(AsWide(Name), Length);
  }
  if (R != ERROR_SUCCESS) {
    Name.clear();
    return false;
  }
  Name.resize(std::min<size_t>(Length, Name.size()));
  return true;
}

namespace {
// Holds the key and index that ReadKeyName's callback does not take, so both tries ask for the
// same subkey.
struct TKeyEnum {
  HKEY Key;
  DWORD Index;
  LONG Read(wchar_t* Buffer, DWORD& Length) {
    return RegEnumKeyExW(Key, Index, Buffer, &Length, nullptr, nullptr, nullptr, nullptr);
  }
};
}  // namespace

// False means either the end of the subkeys or an error, so a loop counts Index up from 0 until it
// comes.
bool TRegistry::EnumKeyName(HKEY AKey, int32_t Index, std::u16string& Name) {
  TKeyEnum E{AKey, DWORD(Index)};
  return ReadKeyName(BindMethod<&TKeyEnum::Read>(&E), Name);
}

bool TRegistry::CreateKeyEx(HKEY Root, const std::u16string& SubKey, uint32_t Access, HKEY& AKey) {
  AKey = nullptr;
  return RegCreateKeyExW(Root, AsWide(SubKey), 0, nullptr, REG_OPTION_NON_VOLATILE, Access, nullptr, &AKey, nullptr) ==
         ERROR_SUCCESS;
}

bool TRegistry::DeleteKey(HKEY Root, const std::u16string& SubKey) {
  return RegDeleteKeyW(Root, AsWide(SubKey)) == ERROR_SUCCESS;
}

bool TRegistry::OpenKeyEx(HKEY Root, const std::u16string& SubKey, uint32_t Access, HKEY& AKey) {
  AKey = nullptr;
  return RegOpenKeyExW(Root, AsWide(SubKey), 0, Access, &AKey) == ERROR_SUCCESS;
}

bool TRegistry::CloseKeyHandle(HKEY AKey) { return RegCloseKey(AKey) == ERROR_SUCCESS; }

bool TRegistry::SaveKey(HKEY AKey, const std::u16string& FileName) {
  if (SaveKeyExFn) return SaveKeyExFn(AKey, AsWide(FileName), nullptr, 1) == ERROR_SUCCESS;  // standard format
  return RegSaveKeyW(AKey, AsWide(FileName), nullptr) == ERROR_SUCCESS;
}

// On entry NameLength must count room for the terminating zero, on return it does not, so a caller
// looping over values resets it before each call. With null Data the size is not asked for and
// DataSize stays unchanged.
bool TRegistry::EnumValue(HKEY AKey, int32_t Index, char16_t* Name, uint32_t& NameLength, uint32_t& Type,
                          uint32_t& DataSize, void* Data) {
  DWORD N = NameLength, T = 0, S = DataSize;
  const LONG R = RegEnumValueW(AKey, DWORD(Index), reinterpret_cast<wchar_t*>(Name), &N, nullptr, &T,
                               static_cast<BYTE*>(Data), Data ? &S : nullptr);
  NameLength = N;
  Type = T;
  if (Data) DataSize = S;
  return R == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(HKEY AKey, const std::u16string& Name) {
  return RegDeleteValueW(AKey, AsWide(Name)) == ERROR_SUCCESS;
}

// The size is handed back on failure too: when the buffer is too small, the system puts the needed
// size there. With null Data the call tells just the size, which GetValueSize relies on.
bool TRegistry::QueryValue(HKEY AKey, const std::u16string& Name, uint32_t* Type, void* Data, uint32_t& DataSize) {
  DWORD T = 0, S = DataSize;
  const LONG R = RegQueryValueExW(AKey, AsWide(Name), nullptr, Type ? &T : nullptr, static_cast<BYTE*>(Data), &S);
  if (Type) *Type = T;
  DataSize = S;
  return R == ERROR_SUCCESS;
}

// DataSize counts bytes, for text with its terminating zero: "abc" takes 8.
bool TRegistry::SetValue(HKEY AKey, const std::u16string& Name, uint32_t Type, const void* Data, uint32_t DataSize) {
  return RegSetValueExW(AKey, AsWide(Name), 0, Type, static_cast<const BYTE*>(Data), DataSize) == ERROR_SUCCESS;
}

// Ignores the unnamed argument and goes through the virtual SetValue, so an override of that one
// covers both.
bool TRegistry::SetValueData(HKEY AKey, const std::u16string& Name, uint32_t Type, const void* Data, uint32_t,
                             uint32_t DataSize) {
  return SetValue(AKey, Name, Type, Data, DataSize);
}

// The assertion keeps Mode within AccessOfMode. A failed open leaves the object closed, since the
// former key is already gone.
bool TRegistry::OpenKey(HKEY Root, const std::u16string& Path, int32_t Mode) {
  APP_ASSERT(Mode >= ra_Read && Mode <= ra_Full);
  CloseKey();
  Opened = OpenKeyEx(Root, Path, AccessOfMode[Mode], Key);
  if (!Opened) Key = nullptr;
  return Opened;
}

// Opened, not Key, decides whether there is a handle to close, so a second call does nothing.
void TRegistry::CloseKey() {
  if (!Opened) return;
  CloseKeyHandle(Key);
  Key = nullptr;
  Opened = false;
}

// A size above INT32_MAX would turn negative in the result, so it counts as unreadable.
int32_t TRegistry::GetValueSize(const std::u16string& Name) {
  uint32_t Size = 0;
  if (!Opened || !QueryValue(Key, Name, nullptr, nullptr, Size)) return -1;
  return Size > uint32_t(INT32_MAX) ? -1 : int32_t(Size);
}

// Asks for the size, then for the data; a value that grows in between fails the second query and
// answers false. "abc" with its zero is 8 bytes, so 4 units are read and 3 remain; 7 bytes get a
// buffer of 4 units, of which Got / 2 = 3 are kept.
bool TRegistry::TryReadString(const std::u16string& Name, std::u16string& Value) {
  Value.clear();
  const int32_t Size = GetValueSize(Name);
  if (Size < 0) return false;
  if (Size < 2) return true;
  // Room for every byte of the value, an odd count included.
  Value.assign((size_t(Size) + 1) / 2, u'\0');
  uint32_t Got = uint32_t(Size);
  if (!QueryValue(Key, Name, nullptr, Value.data(), Got)) {
    Value.clear();
    return false;
  }
  Value.resize(std::min<size_t>(Got / 2, Value.size()));
  // The terminating zero is not part of the text; a value stored without one loses nothing.
  if (!Value.empty() && Value.back() == u'\0') Value.pop_back();
  return true;
}

// Default stands in for a failed read only; a stored empty string is returned as empty.
std::u16string TRegistry::ReadString(const std::u16string& Name, const std::u16string& Default) {
  std::u16string V;
  return TryReadString(Name, V) ? V : Default;
}

void Initialize_winRegistry2() {
  if (Initialized) return;
  Initialized = true;
  // The library reference is kept, so the address in SaveKeyExFn stays valid.
  if (HMODULE Advapi = LoadLibraryW(L"advapi32.dll"))
    SaveKeyExFn = reinterpret_cast<TSaveKeyEx>(reinterpret_cast<void*>(GetProcAddress(Advapi, "RegSaveKeyExW")));
  CreateRegistry = &NewRegistry;
  RegisterModuleFinalizer(&Finalize_winRegistry2);
}

void Finalize_winRegistry2() {
  if (!Initialized) return;
  Initialized = false;
  CreateRegistry = nullptr;
  SaveKeyExFn = nullptr;
}

}  // namespace app
