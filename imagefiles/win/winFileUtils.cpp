// Icons of drives, customised folders and file types from the system's own records.
#include "imagefiles/win/winFileUtils.h"

#include <array>
#include <vector>

#include "foundation/win/WinApi.h"

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/SysLock.h"
#include "foundation/kvByteString.h"
#include "foundation/kvFileUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxFileUtilsEx.h"
#include "foundation/kxStringUtils.h"

namespace app {

namespace {

// One remembered extension: its lower-case UTF-8 form, its location and the next entry of its
// bucket (an index + 1, 0 at the end).
struct TIdCahceItem {
  TByteString Key;
  // Already normalised and never empty, because only found answers are stored.
  std::u16string Location;
  int32_t Next = 0;
};

// Must stay a power of two: BucketOf takes the low bits of the hash with CacheBuckets - 1 as the
// mask.
constexpr int32_t CacheBuckets = 4096;

// Entries are never removed; a new one goes to the head of its bucket.
struct TIconIdCache {
  // The chains link entries by index and not by address, so they stay valid when the vector moves
  // its contents. A head of 0 is an empty bucket; a head of 1 means Items[0].
  std::vector<TIdCahceItem> Items;
  std::array<int32_t, CacheBuckets> Heads{};
};

// Guards the contents of Cache. It is created once and kept through finalisation, so a later
// initialisation uses it again.
constinit void* CacheLock = nullptr;
// Owned here; null before initialisation and after finalisation.
constinit TIconIdCache* Cache = nullptr;
// The letter of the drive that holds Windows. It is 0 until initialisation and then matches no
// drive letter.
constinit char16_t WindowsDrive = 0;
constinit bool Initialized = false;

constexpr const char16_t* ShellClassInfo = u".ShellClassInfo";

// The hash ignores case as CompareTextWith does; keys that compare equal must fall into the same
// bucket. A hash of 0x12345 gives bucket 0x345.
uint32_t BucketOf(const TByteString& Key) { return Key.HashNoCase() & (CacheBuckets - 1); }

bool FindCached(const TByteString& Key, std::u16string& Location) {
  SysLockEnter(CacheLock);
  ScopeExit Leave([] { SysLockLeave(CacheLock); });
  for (int32_t I = Cache->Heads[BucketOf(Key)]; I != 0; I = Cache->Items[size_t(I - 1)].Next) {
    const TIdCahceItem& E = Cache->Items[size_t(I - 1)];
    if (E.Key.CompareTextWith(Key) == 0) {
      // Copied while the lock is held, since AddCached on another thread may move the entries.
      Location = E.Location;
      return true;
    }
  }
  return false;
}

// Does not look for an existing entry with the same key. As the new one becomes the head of its
// bucket, FindCached meets it first.
void AddCached(const TByteString& Key, const std::u16string& Location) {
  SysLockEnter(CacheLock);
  ScopeExit Leave([] { SysLockLeave(CacheLock); });
  const uint32_t B = BucketOf(Key);
  if (Cache->Items.size() == Cache->Items.capacity()) Cache->Items.reserve(Cache->Items.capacity() * 2);
  // The old head becomes Next before the following line replaces it. The first entry of all gets
  // Next 0, and its bucket's head becomes 1, the new size of Items.
  Cache->Items.push_back(TIdCahceItem{Key, Location, Cache->Heads[B]});
  Cache->Heads[B] = static_cast<int32_t>(Cache->Items.size());
}

// The default value of a key as text; empty when the key cannot be opened or the value read.
std::u16string ReadDefaultValue(HKEY Root, const std::u16string& SubKey) {
  HKEY Key = nullptr;
  if (RegOpenKeyExW(Root, AsWide(SubKey), 0, KEY_READ, &Key) != ERROR_SUCCESS) return std::u16string();
  ScopeExit Close([Key] { RegCloseKey(Key); });
  DWORD Size = 0;
  // The first query only asks for the size in bytes. Two bytes hold no more than the terminator,
  // so anything below 3 counts as empty.
  if (RegQueryValueExW(Key, L"", nullptr, nullptr, nullptr, &Size) != ERROR_SUCCESS || Size < 3) return std::u16string();
  std::u16string Value(Size / 2, u'\0');
  // If the value has grown since its size was asked, this query fails and the result is empty.
  if (RegQueryValueExW(Key, L"", nullptr, nullptr, reinterpret_cast<BYTE*>(Value.data()), &Size) != ERROR_SUCCESS)
    return std::u16string();
  // Size now holds the bytes really delivered. Registry text may come with or without a
  // terminator, so zeros at the end are stripped next.
  Value.resize(std::min<size_t>(Value.size(), Size / 2));
  while (!Value.empty() && Value.back() == u'\0') Value.pop_back();
  return Value;
}

// The DefaultIcon of an extension's file type below one root of the classes.
std::u16string ReadDefaultIcon(HKEY Root, const std::u16string& Prefix, const std::u16string& Extension) {
  std::u16string Class = ReadDefaultValue(Root, Prefix + Extension);
  // Without a class, DefaultIcon is looked for below the extension's own key, as in
  // ".abc\DefaultIcon".
  if (Class.empty()) Class = Extension;
  return ReadDefaultValue(Root, Prefix + Class + u"\\DefaultIcon");
}

char16_t UpperAscii(char16_t C) { return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C; }

// The string resource Id of a module named by an existing file.
std::u16string ModuleString(const std::u16string& Path, int32_t Id) {
  // A module already loaded in the process is used as it is. GetModuleHandleW adds no reference,
  // so only a module loaded here is freed.
  HMODULE M = GetModuleHandleW(AsWide(Path));
  HMODULE Loaded = nullptr;
  // Mapped as data: its resources can be read and none of its code runs.
  if (M == nullptr) M = Loaded = LoadLibraryExW(AsWide(Path), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (M == nullptr) return std::u16string();
  ScopeExit Free([Loaded] {
    if (Loaded) FreeLibrary(Loaded);
  });
  const wchar_t* Text = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself and returns
  // its length. That text need not end in a zero, so N is needed, and it must be copied before
  // Free releases the module.
  const int N = LoadStringW(M, UINT(Id), reinterpret_cast<LPWSTR>(&Text), 0);
  if (N <= 0 || Text == nullptr) return std::u16string();
  return FromWide(Text, N);
}

// "LocalizedResourceName": the name itself, or "@module,-id" naming a string resource.
std::u16string DisplayNameOf(const std::u16string& Value) {
  if (Value.empty() || Value[0] != u'@') return Value;
  const std::u16string Rest = Value.substr(1);
  const size_t Comma = Rest.find(u',');
  // Exactly one comma is accepted; none or a second one gives no name.
  if (Comma == std::u16string::npos || Rest.find(u',', Comma + 1) != std::u16string::npos) return std::u16string();
  std::u16string Path = Rest.substr(0, Comma);
  const int32_t Id = StrToIntDef(Rest.substr(Comma + 1), 0);
  // Only -1 to -65535 passes. Text that is no number becomes 0 and is refused here too.
  if (Id >= 0 || Id < -0xFFFF) return std::u16string();
  ExpandFilePathInPlace(Path);
  if (!FileExists(Path)) return std::u16string();
  return ModuleString(Path, -Id);
}

// The first entry that is not empty decides: IconResource, then IconFile with its optional
// IconIndex, then the DefaultIcon of the class in CLSID. The text is returned without normalising,
// and is empty when none of them is there.
std::u16string IconOfShellClassInfo(TIniFile* Ini) {
  const std::u16string Resource = IniReadString(Ini, ShellClassInfo, u"IconResource", u"");
  if (!Resource.empty()) return Resource;
  const std::u16string File = IniReadString(Ini, ShellClassInfo, u"IconFile", u"");
  if (!File.empty()) {
    const std::u16string Index = IniReadString(Ini, ShellClassInfo, u"IconIndex", u"");
    return Index.empty() ? File : File + u"," + Index;
  }
  const std::u16string Clsid = IniReadString(Ini, ShellClassInfo, u"CLSID", u"");
  if (!Clsid.empty()) return ReadDefaultValue(HKEY_CLASSES_ROOT, u"CLSID\\" + Clsid + u"\\DefaultIcon");
  return std::u16string();
}

}  // namespace

std::u16string SystemIconLocation(int32_t Index) { return std::u16string(SystemIconLibrary) + u"," + IntToStr(Index); }

std::u16string DriveIconLocation(const std::u16string& Path) {
  const int32_t Root = PathRootLength(Path);
  // A drive root such as "C:\" has three characters. A longer root is taken for a network share,
  // and GetDriveTypeW is not asked.
  if (Root > 4) return SystemIconLocation(IconIdNetwork);
  // GetDriveTypeW needs the trailing backslash on a root.
  const std::u16string RootPath = IncludeTrailingBackslash(SubStr1(Path, 1, Root));
  switch (GetDriveTypeW(AsWide(RootPath))) {
    case DRIVE_UNKNOWN:
    case DRIVE_NO_ROOT_DIR: return SystemIconLocation(IconIdNoRootDrive);
    case DRIVE_REMOVABLE: return SystemIconLocation(IconIdRemovableDrive);
    case DRIVE_FIXED:
      if (!Path.empty() && UpperAscii(Path[0]) == UpperAscii(WindowsDrive)) return SystemIconLocation(IconIdWindowsDrive);
      return SystemIconLocation(IconIdFixedDrive);
    case DRIVE_REMOTE: return SystemIconLocation(IconIdRemoteDrive);
    case DRIVE_CDROM: return SystemIconLocation(IconIdCdromDrive);
    case DRIVE_RAMDISK: return SystemIconLocation(IconIdRamDisk);
    default: return SystemIconLocation(IconIdFixedDrive);
  }
}

// Both results are cleared first, so they are empty whenever false is returned. True means only
// that "desktop.ini" was read; either result may still be empty.
bool ReadFolderCustomisation(const std::u16string& Folder, std::u16string& Location, std::u16string& DisplayName) {
  Location.clear();
  DisplayName.clear();
  uint16_t Attributes = 0;
  if (!TryGetFileAttributes(Folder, Attributes)) return false;
  // An unmarked folder is turned away before any attempt to open its "desktop.ini".
  if ((Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (Attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)) == 0)
    return false;
  RefPtr<TStream> S = kvStream::ReadFile(JoinPath(Folder, u"desktop.ini"));
  if (S == nullptr) return false;
  RefPtr<TIniFile> Ini = New<TIniFile>();
  if (!IniLoadFromStream(Ini.Get(), S.Get())) return false;
  Location = IconOfShellClassInfo(Ini.Get());
  DisplayName = DisplayNameOf(IniReadString(Ini.Get(), ShellClassInfo, u"LocalizedResourceName", u""));
  return true;
}

std::u16string NormaliseIconLocation(const std::u16string& Value) {
  // Splits at the last comma, so commas earlier in the path stay in it. The index stands outside
  // the quotes, so it must be cut off before they are looked for: "\"C:\a b\c.exe\",0" becomes
  // "C:\a b\c.exe,0".
  const size_t Comma = Value.rfind(u',');
  std::u16string Path = Comma == std::u16string::npos ? Value : Value.substr(0, Comma);
  const std::u16string Tail = Comma == std::u16string::npos ? std::u16string() : Value.substr(Comma);
  if (Path.size() >= 2 && Path.front() == u'"' && Path.back() == u'"') Path = Path.substr(1, Path.size() - 2);
  // A bare name is placed in the system folder, with the variable left unexpanded in the text.
  if (Path.find(u'\\') == std::u16string::npos) Path = u"%SystemRoot%\\system32\\" + Path;
  return Path + Tail;
}

std::u16string RegistryIconLocation(const std::u16string& Extension) {
  if (Cache == nullptr) Initialize_winFileUtils();
  const std::u16string Ext = LowerCase(Extension);
  const TByteString Key = TByteString::FromUnicode(Ext);
  std::u16string Location;
  if (FindCached(Key, Location)) return Location;
  // The registry is read outside the lock: two threads may both store an extension, and the
  // newer entry answers from then on.
  Location = ReadDefaultIcon(HKEY_CLASSES_ROOT, u"", Ext);
  if (Location.empty()) Location = ReadDefaultIcon(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\", Ext);
  // Nothing is stored for a missing or one-character value, so the next request reads the registry
  // again and sees a type registered in the meantime.
  if (Length(Location) <= 1) return std::u16string();
  Location = NormaliseIconLocation(Location);
  AddCached(Key, Location);
  return Location;
}

void Initialize_winFileUtils() {
  if (Initialized) return;
  Initialized = true;
  if (CacheLock == nullptr) SysLockCreate(CacheLock);
  Cache = new TIconIdCache();
  Cache->Items.reserve(64);
  wchar_t Buf[MAX_PATH + 1] = {};
  const UINT N = GetWindowsDirectoryW(Buf, MAX_PATH + 1);
  // On failure the count is 0, and for a buffer too small it is the size needed; either way C is
  // assumed.
  WindowsDrive = N > 0 && N <= MAX_PATH ? char16_t(Buf[0]) : u'C';
  RegisterModuleFinalizer(&Finalize_winFileUtils);
}

void Finalize_winFileUtils() {
  // Lets a later request initialise again with an empty cache.
  Initialized = false;
  delete std::exchange(Cache, nullptr);
}

}  // namespace app
