// Item-id lists and path parsing.
#include "winapp/win/winShellFolders.h"

#include <cstring>

#include "foundation/Lang.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kxStringUtils.h"
#include "foundation/win/ComPtr.h"
#include "winapp/kvShellText.h"

namespace app {

constinit IShellFolder* DesktopFolder = nullptr;
constinit IMalloc* ShellMalloc = nullptr;

namespace {

constinit bool Initialized = false;
constinit bool ComStarted = false;

// Enumeration: folders, other items and hidden ones.
constexpr SHCONTF EnumFlags = SHCONTF(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN);
// The name parsing gives, in the folder, with the extension shown.
constexpr uint32_t ParsingNameFlags = 0xA001;
// The name the address bar shows, in the folder.
constexpr uint32_t AddressNameFlags = 0x6001;

// An item starts with its own size in bytes, these two included; 0 marks the list's end. Items are
// packed without padding, so the copy avoids an unaligned read.
uint16_t ItemBytes(LPCITEMIDLIST Item) {
  uint16_t Cb;
  std::memcpy(&Cb, Item, sizeof(Cb));
  return Cb;
}

IShellFolder* OrDesktop(IShellFolder* Folder) { return Folder ? Folder : DesktopFolder; }

std::u16string AnsiText(const char* P, size_t Max) {
  std::u16string S;
  AnsiToUnicode(S, std::string_view(P, strnlen(P, Max)));
  return S;
}

}  // namespace

void* ShellAlloc(size_t Size) { return ShellMalloc ? ShellMalloc->Alloc(Size) : nullptr; }

// DidAlloc answers 1 only for a block of this allocator, so a foreign pointer, or one it cannot
// judge, is refused and P keeps it.
bool ShellFree(void*& P) {
  if (!P || !ShellMalloc || ShellMalloc->DidAlloc(P) <= 0) return false;
  ShellMalloc->Free(P);
  P = nullptr;
  return true;
}

// Starts at 2 for the end mark: items of 20 and 32 bytes give 54.
int32_t ItemListSize(LPCITEMIDLIST List) {
  if (!List) return 0;
  int32_t Size = 2;
  for (LPCITEMIDLIST I = List; ItemBytes(I) != 0; I = NextItem(I)) Size += ItemBytes(I);
  return Size;
}

LPCITEMIDLIST NextItem(LPCITEMIDLIST Item) {
  return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const uint8_t*>(Item) + ItemBytes(Item));
}

// Drops A's end mark and keeps B's: lists of 54 and 16 bytes join to 52 + 16 = 68. A null A gives
// a copy of B. The caller owns the result; neither input is freed.
LPITEMIDLIST ConcatItemLists(LPCITEMIDLIST A, LPCITEMIDLIST B) {
  const int32_t SizeA = A ? ItemListSize(A) - 2 : 0;
  const int32_t SizeB = ItemListSize(B);
  auto* R = static_cast<uint8_t*>(ShellAlloc(size_t(SizeA + SizeB)));
  if (!R) return nullptr;
  if (SizeA > 0) std::memcpy(R, A, size_t(SizeA));
  if (SizeB > 0) std::memcpy(R + SizeA, B, size_t(SizeB));
  return reinterpret_cast<LPITEMIDLIST>(R);
}

// Item must be a single item directly within Folder. An empty result also stands for failure.
std::u16string StrRetToString(IShellFolder* Folder, LPCITEMIDLIST Item, uint32_t Flags) {
  Folder = OrDesktop(Folder);
  STRRET S = {};
  if (!Folder || FAILED(Folder->GetDisplayNameOf(reinterpret_cast<PCUITEMID_CHILD>(Item), Flags, &S))) return {};
  switch (S.uType) {
    case STRRET_WSTR: {
      std::u16string R = S.pOleStr ? FromWide(S.pOleStr) : std::u16string();
      // The shell allocated this text for the caller, so it is freed once copied.
      void* P = S.pOleStr;
      ShellFree(P);
      return R;
    }
    // Here the text lies inside the item itself, uOffset bytes from its start.
    case STRRET_OFFSET: return AnsiText(reinterpret_cast<const char*>(Item) + S.uOffset, MAX_PATH);
    case STRRET_CSTR: return AnsiText(S.cStr, sizeof(S.cStr));
    default: return {};
  }
}

// Lets the folder parse the name first and walks its children only when that fails. A matching
// child is handed to the caller, who must free it; the others are freed as the loop passes them.
bool FindChildByName(IShellFolder* Folder, const std::u16string& Name, LPITEMIDLIST& Item, ULONG& Attributes) {
  Item = nullptr;
  if (!Folder) return false;
  std::u16string Text = Name;
  if (SUCCEEDED(Folder->ParseDisplayName(nullptr, nullptr, AsWide(Text), nullptr, &Item, &Attributes)) && Item)
    return true;
  Item = nullptr;
  ComPtr<IEnumIDList> Enum;
  if (Folder->EnumObjects(nullptr, EnumFlags, Enum.ReleaseAndGetAddressOf()) != S_OK || !Enum) return false;
  while (true) {
    LPITEMIDLIST Child = nullptr;
    ULONG Fetched = 0;
    if (Enum->Next(1, &Child, &Fetched) != S_OK || !Child) return false;
    if (StrRetToString(Folder, Child, ParsingNameFlags) == Name ||
        SameTextFolded(StrRetToString(Folder, Child, AddressNameFlags), Name)) {
      LPCITEMIDLIST One = Child;
      Folder->GetAttributesOf(1, reinterpret_cast<PCUITEMID_CHILD_ARRAY>(&One), &Attributes);
      Item = Child;
      return true;
    }
    ShellFreeList(Child);
  }
}

// Parses the whole path at once if the folder can, else finds the first component by name and
// repeats with the rest in that subfolder. For components A, B and C, a failed parse of all three
// leads to A, which is then asked for B and C together. The caller owns Item.
bool ParsePath(IShellFolder* Folder, const std::u16string& Path, LPITEMIDLIST& Item, ULONG& Attributes) {
  Item = nullptr;
  Folder = OrDesktop(Folder);
  if (!Folder) return false;
  std::u16string Text = Path;
  if (SUCCEEDED(Folder->ParseDisplayName(nullptr, nullptr, AsWide(Text), nullptr, &Item, &Attributes)) && Item)
    return true;
  Item = nullptr;
  std::u16string First, Rest;
  SplitFirstPathComponent(Path, First, Rest);
  LPITEMIDLIST Found = nullptr;
  if (!FindChildByName(Folder, First, Found, Attributes)) return false;
  if (Rest.empty()) {
    Item = Found;
    return true;
  }
  // From here Found is only a prefix to be copied. In the return above it became the caller's
  // Item, so this guard must not be set earlier.
  ScopeExit FreeFound([&] { ShellFreeList(Found); });
  ComPtr<IShellFolder> Sub;
  if (FAILED(Folder->BindToObject(Found, nullptr, IID_IShellFolder, reinterpret_cast<void**>(Sub.ReleaseAndGetAddressOf()))))
    return false;
  LPITEMIDLIST Tail = nullptr;
  if (!ParsePath(Sub.Get(), Rest, Tail, Attributes)) return false;
  // Tail is relative to Sub; joined behind Found it becomes relative to Folder.
  Item = ConcatItemLists(Found, Tail);
  ShellFreeList(Tail);
  return Item != nullptr;
}

void Initialize_winShellFolders() {
  if (Initialized) return;
  Initialized = true;
  // A success, even on a thread already initialised, must be matched by CoUninitialize; a failure
  // must not.
  ComStarted = SUCCEEDED(CoInitialize(nullptr));
  if (FAILED(SHGetDesktopFolder(&DesktopFolder))) DesktopFolder = nullptr;
  if (FAILED(SHGetMalloc(&ShellMalloc))) ShellMalloc = nullptr;
  RegisterModuleFinalizer(&Finalize_winShellFolders);
}

// The interfaces are released before COM is shut down. Once ShellMalloc is null, ShellFree refuses
// every block, so lists must be freed before this.
void Finalize_winShellFolders() {
  if (!Initialized) return;
  Initialized = false;
  if (DesktopFolder) std::exchange(DesktopFolder, nullptr)->Release();
  if (ShellMalloc) std::exchange(ShellMalloc, nullptr)->Release();
  if (std::exchange(ComStarted, false)) CoUninitialize();
}

}  // namespace app
