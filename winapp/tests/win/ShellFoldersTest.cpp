// Item-id lists and path parsing: sizes and concatenation, display names of every kind, and the
// walk folder by folder where a folder cannot parse a whole path (on a tree of fake folders that
// count what is asked of them), and real paths through Wine's desktop.
#include "winapp/win/winShellFolders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace app {
namespace shellfolders_test {

// Items hold their name as 8-bit text: cb, the bytes, a zero.
LPITEMIDLIST MakeList(const std::vector<std::string>& Names) {
  // Starts at 2 for the closing zero cb, which even an empty list has. One item "ab" makes 2 + (2
  // + 2 + 1) = 7 bytes.
  size_t Size = 2;
  for (const std::string& N : Names) Size += 2 + N.size() + 1;
  // Taken from the shell's allocator because the lists are later released through ShellFreeList.
  auto* P = static_cast<uint8_t*>(ShellAlloc(Size));
  uint8_t* Q = P;
  for (const std::string& N : Names) {
    // An item's cb includes its own two bytes, so adding it to the item's address lands on the
    // next item: 6 for "cde".
    const uint16_t Cb = uint16_t(2 + N.size() + 1);
    std::memcpy(Q, &Cb, 2);
    std::memcpy(Q + 2, N.c_str(), N.size() + 1);
    Q += Cb;
  }
  Q[0] = Q[1] = 0;
  return reinterpret_cast<LPITEMIDLIST>(P);
}

// Works only on lists laid out by MakeList: the text begins right after cb and ends at the zero
// stored with it. List must not be null.
std::vector<std::string> NamesOf(LPCITEMIDLIST List) {
  std::vector<std::string> R;
  for (LPCITEMIDLIST I = List; I->mkid.cb != 0; I = NextItem(I))
    R.emplace_back(reinterpret_cast<const char*>(I) + 2);
  return R;
}

class TFakeFolder;

// Lives on the heap and starts with one reference, which belongs to whoever receives it from
// EnumObjects; the last Release deletes it.
class TFakeEnum final : public IEnumIDList {
public:
  std::vector<std::string> Names;
  size_t Next_ = 0;
  ULONG Refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** P) override {
    *P = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG R = --Refs;
    if (R == 0) delete this;
    return R;
  }
  // Hands out one item per call, whatever count is asked for. Each item is a freshly allocated
  // list that the caller has to free.
  HRESULT STDMETHODCALLTYPE Next(ULONG, LPITEMIDLIST* Item, ULONG* Fetched) override {
    if (Next_ >= Names.size()) return S_FALSE;
    *Item = MakeList({Names[Next_++]});
    if (Fetched) *Fetched = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumIDList**) override { return E_NOTIMPL; }
};

// A folder of named children. It parses a whole path only when WholePaths is set, else only
// its children's parsing names; its address-bar names are the parsing names in capitals with
// any ".lnk" dropped.
class TFakeFolder : public IShellFolder {
public:
  std::string Name;
  // Held by pointer so that growth of the vector doesn't move the folders; the raw pointers
  // returned by Add stay valid while the parent lives.
  std::vector<std::shared_ptr<TFakeFolder>> Children;
  bool WholePaths = false;
  int32_t Enumerations = 0;
  int32_t AttributeQueries = 0;

  explicit TFakeFolder(std::string AName) : Name(std::move(AName)) {}
  TFakeFolder* Add(const std::string& Child) {
    Children.push_back(std::make_shared<TFakeFolder>(Child));
    return Children.back().get();
  }
  // Looks at the first item of the list only and compares the name exactly, case included.
  TFakeFolder* ChildOf(LPCITEMIDLIST Item) {
    const std::string N = reinterpret_cast<const char*>(Item) + 2;
    for (auto& C : Children)
      if (C->Name == N) return C.get();
    return nullptr;
  }
  // The suffix is tested before the capitals are made: "dir.lnk" becomes "dir", then "DIR". A name
  // that is just ".lnk" is kept, since it isn't longer than 4.
  static std::string AddressName(std::string N) {
    if (N.size() > 4 && N.substr(N.size() - 4) == ".lnk") N.resize(N.size() - 4);
    for (char& C : N) C = char(toupper(static_cast<unsigned char>(C)));
    return N;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Iid, void** P) override {
    if (IsEqualIID(Iid, IID_IShellFolder) || IsEqualIID(Iid, IID_IUnknown)) {
      *P = static_cast<IShellFolder*>(this);
      return S_OK;
    }
    *P = nullptr;
    return E_NOINTERFACE;
  }
  // The tree owns the folders; COM references do not.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, IBindCtx*, LPWSTR Name, ULONG*, PIDLIST_RELATIVE* Item,
                                             ULONG* Attributes) override {
    std::string N;
    for (const wchar_t* P = Name; *P; ++P) N.push_back(char(*P));
    // Any text is accepted here and becomes a single item holding the entire path. The attributes
    // differ from those of the child branch below, so a test can tell which one answered.
    if (WholePaths) {
      *Item = MakeList({N});
      if (Attributes) *Attributes = 7;
      return S_OK;
    }
    for (auto& C : Children)
      if (C->Name == N) {
        *Item = MakeList({N});
        if (Attributes) *Attributes = 3;
        return S_OK;
      }
    *Item = nullptr;
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE EnumObjects(HWND, SHCONTF Flags, IEnumIDList** Enum) override {
    ++Enumerations;
    EXPECT_EQ(uint32_t(Flags), 224u);
    auto* E = new TFakeEnum;
    for (auto& C : Children) E->Names.push_back(C->Name);
    *Enum = E;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE Item, IBindCtx*, REFIID Iid, void** P) override {
    TFakeFolder* C = ChildOf(Item);
    if (!C) return E_FAIL;
    return C->QueryInterface(Iid, P);
  }
  HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM, PCUIDLIST_RELATIVE, PCUIDLIST_RELATIVE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateViewObject(HWND, REFIID, void**) override { return E_NOTIMPL; }
  // Counted so that a test can check that the walk asks about the child it found and not about its
  // siblings.
  HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT Count, PCUITEMID_CHILD_ARRAY, SFGAOF* Attributes) override {
    ++AttributeQueries;
    EXPECT_EQ(Count, 1u);
    *Attributes = 0x20;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND, UINT, PCUITEMID_CHILD_ARRAY, REFIID, UINT*, void**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD Item, SHGDNF Flags, STRRET* Name) override {
    const std::string N = reinterpret_cast<const char*>(Item) + 2;
    // 0xA001 gives the parsing name and 0x6001 the address-bar name, the two the walk needs. Flags
    // 1 to 3 exist to return the other forms of STRRET.
    switch (uint32_t(Flags)) {
      case 0xA001:
      case 0x6001: {
        const std::string Text = Flags == 0xA001 ? N : AddressName(N);
        Name->uType = STRRET_WSTR;
        // The receiver of a STRRET_WSTR owns the string and frees it with CoTaskMemFree, so it
        // must come from this allocator.
        Name->pOleStr = static_cast<LPWSTR>(CoTaskMemAlloc((Text.size() + 1) * sizeof(wchar_t)));
        for (size_t I = 0; I <= Text.size(); ++I) Name->pOleStr[I] = wchar_t(static_cast<unsigned char>(Text.c_str()[I]));
        return S_OK;
      }
      case 1:
        Name->uType = STRRET_CSTR;
        std::strcpy(Name->cStr, ("c:" + N).c_str());
        return S_OK;
      case 2:
        Name->uType = STRRET_OFFSET;
        // The offset counts from the start of the item itself; 2 skips cb and points at the name.
        Name->uOffset = 2;
        return S_OK;
      case 3:
        // Not a valid STRRET type: the conversion has to answer with an empty string, as it does
        // when the call fails.
        Name->uType = 7;
        return S_OK;
      default: return E_FAIL;
    }
  }
  HRESULT STDMETHODCALLTYPE SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, SHGDNF, PITEMID_CHILD*) override {
    return E_NOTIMPL;
  }
};

class ShellFoldersTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_winShellFolders();
    ASSERT_NE(ShellMalloc, nullptr);
    ASSERT_NE(DesktopFolder, nullptr);
  }
};

TEST_F(ShellFoldersTest, ListSizesCountEveryItemAndTheTerminator) {
  LPITEMIDLIST Empty = MakeList({});
  EXPECT_EQ(ItemListSize(Empty), 2);
  EXPECT_EQ(ItemListSize(nullptr), 0);
  LPITEMIDLIST Two = MakeList({"ab", "cde"});
  // Terminator 2, "ab" 2 + 2 + 1 = 5, "cde" 2 + 3 + 1 = 6: 13 bytes.
  EXPECT_EQ(ItemListSize(Two), 2 + 5 + 6);
  EXPECT_EQ(NamesOf(NextItem(Two)), std::vector<std::string>{"cde"});

  // A null first list turns concatenation into a copy in new memory; Two stays usable and is
  // joined again below.
  LPITEMIDLIST Copy = ConcatItemLists(nullptr, Two);
  ASSERT_NE(Copy, nullptr);
  EXPECT_NE(Copy, Two);
  EXPECT_EQ(NamesOf(Copy), (std::vector<std::string>{"ab", "cde"}));
  LPITEMIDLIST Joined = ConcatItemLists(Two, MakeList({"f"}));
  EXPECT_EQ(NamesOf(Joined), (std::vector<std::string>{"ab", "cde", "f"}));
  // Only one terminator remains after joining, so two empty lists give 2 bytes and not 4.
  EXPECT_EQ(ItemListSize(ConcatItemLists(Empty, Empty)), 2);

  // Freeing also nulls the caller's pointer, which makes the second call a harmless false.
  EXPECT_TRUE(ShellFreeList(Copy));
  EXPECT_EQ(Copy, nullptr);
  EXPECT_FALSE(ShellFreeList(Copy));
  // An address the shell's allocator did not hand out is refused, and the pointer keeps its value.
  int32_t NotShells = 0;
  void* P = &NotShells;
  EXPECT_FALSE(ShellFree(P));
  EXPECT_EQ(P, &NotShells);
  for (LPITEMIDLIST L : {Empty, Two, Joined}) ShellFreeList(L);
}

TEST_F(ShellFoldersTest, DisplayNamesOfEveryKind) {
  TFakeFolder F("root");
  LPITEMIDLIST Item = MakeList({"name"});
  EXPECT_EQ(StrRetToString(&F, Item, 0xA001), u"name");
  EXPECT_EQ(StrRetToString(&F, Item, 1), u"c:name");
  EXPECT_EQ(StrRetToString(&F, Item, 2), u"name");
  EXPECT_EQ(StrRetToString(&F, Item, 3), u"");
  EXPECT_EQ(StrRetToString(&F, Item, 4), u"");
  ShellFreeList(Item);
}

TEST_F(ShellFoldersTest, AWholePathTheFolderParsesIsNeverWalked) {
  TFakeFolder F("root");
  F.WholePaths = true;
  LPITEMIDLIST Item = nullptr;
  ULONG Attributes = 0;
  ASSERT_TRUE(ParsePath(&F, u"C:\\Dir\\File", Item, Attributes));
  EXPECT_EQ(NamesOf(Item), std::vector<std::string>{"C:\\Dir\\File"});
  EXPECT_EQ(Attributes, 7u);
  EXPECT_EQ(F.Enumerations, 0);
  ShellFreeList(Item);
}

TEST_F(ShellFoldersTest, APathTheFolderCannotParseIsWalkedComponentByComponent) {
  TFakeFolder Root("root");
  TFakeFolder* Drive = Root.Add("C:");
  TFakeFolder* Dir = Drive->Add("dir.lnk");
  Drive->Add("other");
  Dir->Add("File");
  LPITEMIDLIST Item = nullptr;
  ULONG Attributes = 0;
  ASSERT_TRUE(ParsePath(&Root, u"C:\\Dir\\File", Item, Attributes));
  // The result carries the parsing name "dir.lnk", not the typed "Dir": the match was made on
  // "DIR" with case ignored, but the item of the child found is what gets appended.
  EXPECT_EQ(NamesOf(Item), (std::vector<std::string>{"C:", "dir.lnk", "File"}));
  // Terminator 2, "C:" 5, "dir.lnk" 2 + 7 + 1 = 10, "File" 7: 24 bytes.
  EXPECT_EQ(ItemListSize(Item), 2 + 5 + 10 + 7);
  EXPECT_EQ(Root.Enumerations, 0);  // "C:" parses in the root
  EXPECT_EQ(Drive->Enumerations, 1);  // "Dir" is found by its address-bar name
  EXPECT_EQ(Drive->AttributeQueries, 1);
  EXPECT_EQ(Dir->Enumerations, 0);
  ShellFreeList(Item);

  // Fails midway, after "C:" has already been resolved; the partial list must not reach the
  // caller. The next case fails at the last component, because "File" has no children.
  EXPECT_FALSE(ParsePath(&Root, u"C:\\Missing\\File", Item, Attributes));
  EXPECT_EQ(Item, nullptr);
  EXPECT_FALSE(ParsePath(&Root, u"C:\\Dir\\File\\deeper", Item, Attributes));
  EXPECT_EQ(Item, nullptr);
  EXPECT_FALSE(FindChildByName(nullptr, u"x", Item, Attributes));
}

TEST_F(ShellFoldersTest, RealPathsParseFromTheDesktop) {
  wchar_t System[MAX_PATH];
  GetSystemDirectoryW(System, MAX_PATH);
  LPITEMIDLIST Item = nullptr;
  // Goes in as the attributes wanted and comes back as those the item has.
  ULONG Attributes = SFGAO_FOLDER;
  ASSERT_TRUE(ParsePath(nullptr, FromWide(System), Item, Attributes));
  EXPECT_GT(ItemListSize(Item), 2);
  EXPECT_NE(Attributes & SFGAO_FOLDER, 0u);
  wchar_t Back[MAX_PATH] = {};
  ASSERT_TRUE(SHGetPathFromIDListW(Item, Back));
  // Compared without case, since the shell may spell the path differently from
  // GetSystemDirectoryW.
  EXPECT_EQ(_wcsicmp(Back, System), 0);
  ShellFreeList(Item);
  EXPECT_FALSE(ParsePath(nullptr, u"C:\\no such folder here\\x", Item, Attributes));
}

}  // namespace shellfolders_test
}  // namespace app
