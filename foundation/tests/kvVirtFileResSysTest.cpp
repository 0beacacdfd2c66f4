// Path macros and virtual roots: expansion tables, the search-root chain with its writable
// root, resource macros, link-file chains, and link values that try to leave their root.
#include "foundation/kvVirtFileResSys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/kvFileUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"

namespace app {
namespace vfs_test {

// Checks three layers of path handling: macro expansion, folding of relative paths, and lookup of
// names through a chain of virtual roots. The first fixture only initializes a module, while
// VfsTest also builds a small tree with two roots, A and B, and link files before each test. The
// VfsTest lookups set the root chain, resolve names and compare the full resulting path. The chain
// is shared state outside the fixture, so a guard member empties it after each test.
class PathMacroTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_kvFileUtils(); }
};

// MYROOT is registered without percent signs and with a trailing backslash, yet "%MyRoot%\f.txt"
// becomes "C:\Data\f.txt": case is ignored and the backslash is not doubled. "%APPPATH%data.bin"
// shows the other side: no separator is added when the input has none.
TEST_F(PathMacroTest, ExpansionTable) {
  ASSERT_TRUE(RegisterPathMacro(u"MYROOT", u"C:\\Data\\", false));
  ASSERT_TRUE(RegisterPathMacro(u"%TARGETOS%", u"Other", false));  // stored, but the built-in wins
  EXPECT_FALSE(RegisterPathMacro(u"", u"x", false));
  const std::u16string App = ExcludeTrailingBackslash(ProgramFolder);
  struct TCase {
    const char16_t* In;
    bool OnlyAtStart;
    std::u16string Out;
    bool Replaced;
  } Cases[] = {
      {u"%TARGETOS%", false, u"Win64", true},
      {u"%targetos%\\x", false, u"Win64\\x", true},
      {u"%APPPATH%\\data.bin", false, App + u"\\data.bin", true},
      {u"%APPPATH%data.bin", false, App + u"data.bin", true},
      {u"%NO_SUCH_MACRO_7Q%\\a.txt", false, u"%NO_SUCH_MACRO_7Q%\\a.txt", false},
      {u"50% off", false, u"50% off", false},
      {u"%TARGETOS%\\%TARGETOS%", false, u"Win64\\Win64", true},
      {u"%TARGETOS%\\%TARGETOS%", true, u"Win64\\%TARGETOS%", true},
      {u"a\\%TARGETOS%", true, u"a\\%TARGETOS%", false},
      {u"%MyRoot%\\f.txt", false, u"C:\\Data\\f.txt", true},
      {u"%NO_SUCH_MACRO_7Q%%TARGETOS%", false, u"%NO_SUCH_MACRO_7Q%Win64", true},
  };
  for (const TCase& C : Cases) {
    std::u16string P = C.In;
    // P is expanded in place and the result tells whether anything was replaced. An unknown macro
    // stays as text and does not stop the scan, so the last row still expands the known macro
    // after it and returns true.
    EXPECT_EQ(ExpandPathMacros(P, C.OnlyAtStart), C.Replaced) << UnicodeToUtf8(C.In);
    EXPECT_EQ(P, C.Out) << UnicodeToUtf8(C.In);
  }
  EXPECT_EQ(GetMacroValue(u"MYROOT", true), u"C:\\Data\\");
  // The name works with or without its percent signs. With false as the second argument the
  // trailing backslash of the stored value is cut.
  EXPECT_EQ(GetMacroValue(u"%MYROOT%", false), u"C:\\Data");
  EXPECT_EQ(GetMacroValue(u"%", false), u"");
  EXPECT_EQ(GetMacroValue(u"%EXENAME%", false), ProgramFileName);
  // A relative path is anchored at ProgramFolder, and its slashes become backslashes.
  EXPECT_EQ(ExpandFilePath(u"sub/f.txt"), ProgramFolder + u"sub\\f.txt");
}

TEST_F(PathMacroTest, RelativePathsAndRoots) {
  // Base counts as a folder whether or not it ends in a backslash: two steps up from C:\a\b\c
  // leave C:\a, then f.txt is added. A path with its own drive replaces Base, but one that merely
  // starts with a backslash is joined below it. The last row climbs three times from a base of two
  // parts, which uses up the drive as well and leaves just "f".
  struct TCase {
    const char16_t* Base;
    const char16_t* Path;
    char16_t Sep;
    const char16_t* Out;
  } Cases[] = {
      {u"C:\\a\\b\\c", u"..\\..\\f.txt", u'\\', u"C:\\a\\f.txt"},
      {u"C:\\a\\b\\c\\", u"..\\..\\f.txt", u'\\', u"C:\\a\\f.txt"},
      {u"C:\\a\\b\\c", u"D:\\x\\y.txt", u'\\', u"D:\\x\\y.txt"},
      {u"C:\\a\\b\\c", u"..\\", u'\\', u"C:\\a\\b"},
      {u"C:\\a\\b\\c", u"\\f.txt", u'\\', u"C:\\a\\b\\c\\f.txt"},
      {u"C:/a/b", u"../f", u'/', u"C:\\a\\f"},
      {u"C:\\a", u"..\\..\\..\\f", u'\\', u"f"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(ExpandRelativePath(C.Base, C.Path, C.Sep), C.Out) << UnicodeToUtf8(C.Path);
  EXPECT_TRUE(IsRootPath(u"C:"));
  EXPECT_TRUE(IsRootPath(u"C:\\"));
  EXPECT_FALSE(IsRootPath(u"C:\\a"));
  EXPECT_TRUE(IsRootPath(u"\\\\srv\\share\\"));
  EXPECT_EQ(PathDelimiterOf(u"/usr"), u'/');
  EXPECT_EQ(PathDelimiterOf(u"C:\\"), u'\\');
}

class VfsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_kvFileUtils();
    Initialize_kvVirtFileResSys();
  }
  void SetUp() override {
    Dir = GetCurrentFolder(true) + u"vfs-tmp\\";
    // Clears what an interrupted earlier run may have left, since stray files would change both
    // the lookups and the tree listings.
    DeleteFolder(Dir);
    A = Dir + u"A\\";
    B = Dir + u"B\\";
    for (const char16_t* F : {u"A\\both.png", u"A\\target.png", u"A\\sub\\real.png", u"B\\onlyB.png",
                              u"B\\both.png", u"B\\Slide Styles\\s1.ini", u"B\\folder\\f.png"})
      Write(Dir + F, "data");
    // The names on the left exist only as link files, not as real files. esc1, esc4 and esc5 lead
    // to B\onlyB.png, which does exist, so a refusal there cannot be put down to a missing target.
    // esc4 first goes down into sub and then up twice, ending one level above A.
    const struct {
      const char16_t* Link;
      const char* Value;
    } Links[] = {
        {u"A\\redir.png", "target.png"},       {u"A\\chain1", "chain2"},
        {u"A\\chain2", "sub/real.png"},        {u"A\\empty.png", ""},
        {u"A\\esc1", "..\\B\\onlyB.png"},      {u"A\\esc2", "C:\\Windows\\win.ini"},
        {u"A\\esc3", "\\Windows\\win.ini"},    {u"A\\esc4", "sub\\..\\..\\B\\onlyB.png"},
        {u"A\\esc5", "sub/../../B/onlyB.png"}, {u"A\\esc6", "target.png:stream"},
        {u"A\\cyc1", "cyc2"},                  {u"A\\cyc2", "cyc1"},
    };
    for (const auto& L : Links) Write(Dir + L.Link + u".qorlnk", std::string("item1=") + L.Value + "\r\n");
  }
  void TearDown() override { DeleteFolder(Dir); }
  // No search root outside the test, however it ends.
  struct TRootsGuard {
    // Being a member's destructor, this also runs after a failed assertion or a skip, when
    // TearDown has already deleted the folder.
    ~TRootsGuard() { SetVirtualRoots(u"", -1); }
  } Roots;
  static void Write(const std::u16string& Name, const std::string& Text) {
    // Creates missing parent folders first, so the tables in SetUp can name files in any order.
    ForceDirectories(ExtractFilePath(Name, false));
    RefPtr<TStream> S = CreateFileForWrite(Name, true);
    S->WriteAnsiString(Text);
  }
  // Every file below Dir, relative to it, in listing order per folder.
  std::vector<std::u16string> Tree(const std::u16string& Folder = u"") {
    std::vector<std::u16string> R;
    TWin32FindData D;
    void* H = FileAPI->FindFirstFile(Dir + Folder + u"*", D);
    if (H == InvalidHandleValue()) return R;
    do {
      const std::u16string N(D.FileName);
      // Without this skip the recursion would enter the same folder again and never end.
      if (N == u"." || N == u"..") continue;
      if (D.FileAttributes & FileAttributeDirectory) {
        for (const std::u16string& S : Tree(Folder + N + u"\\")) R.push_back(S);
      } else {
        R.push_back(Folder + N);
      }
    } while (FileAPI->FindNextFile(H, D));
    FileAPI->FindClose(H);
    // Sorting makes two listings comparable with ==, whatever order the file system returns.
    std::sort(R.begin(), R.end());
    return R;
  }
  std::u16string Dir, A, B;
};

TEST_F(VfsTest, RootsMacrosAndLinks) {
  // Roots are absolute folders; without a drive every path would count as relative.
  if (PathRootLength(Dir) == 0) GTEST_SKIP() << "paths here carry no drive";
  SetVirtualRoots(A + u"," + B, 0);
  // Taken before the first lookup, because resolving names can itself change files in the writable
  // root.
  const auto Before = Tree();
  // Root 0, which is A, is the writable one. A name found in both roots comes from A, the earlier
  // one, and a name found in neither is placed in A. %STORE% stands for the root itself, so that
  // row is found in B. chain1 goes through chain2 to sub/real.png, and the slash comes out as a
  // backslash.
  struct TCase {
    const char16_t* Path;
    std::u16string Expected;
  } Cases[] = {
      {u"onlyB.png", B + u"onlyB.png"},
      {u"nowhere.png", A + u"nowhere.png"},
      {u"both.png", A + u"both.png"},
      {u"%styles%\\s1.ini", B + u"Slide Styles\\s1.ini"},
      {u"%STORE%/folder/f.png", B + u"folder\\f.png"},
      {u"%Effects%\\t.ini", A + u"Transitions\\t.ini"},
      {u"redir.png", A + u"target.png"},
      {u"chain1", A + u"sub\\real.png"},
      {u"empty.png", A + u"empty.png"},
      // Link values that would leave the root are not followed: the name stays as asked.
      {u"esc1", A + u"esc1"},
      {u"esc2", A + u"esc2"},
      {u"esc3", A + u"esc3"},
      {u"esc4", A + u"esc4"},
      {u"esc5", A + u"esc5"},
      {u"esc6", A + u"esc6"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(ResolveVirtualPath(C.Path), C.Expected) << UnicodeToUtf8(C.Path);
  // A cycle of link files ends.
  const std::u16string Cyc = ResolveVirtualPath(u"cyc1");
  // Either name of the cycle is accepted; what matters is that the call returns and stays within
  // A.
  EXPECT_TRUE(Cyc == A + u"cyc1" || Cyc == A + u"cyc2") << UnicodeToUtf8(Cyc);
  // Nothing outside the first root changed; inside it only the list of names that link to
  // the end of the two-step chain was added.
  auto After = Tree();
  std::vector<std::u16string> Expected = Before;
  Expected.push_back(u"A\\sub\\real.png.qorlnk");
  // Resolving the cycle may or may not remove cyc2's link file, so the expected list follows what
  // is on disk for this one name. Every other difference still fails the comparison.
  if (std::find(After.begin(), After.end(), u"A\\cyc2.qorlnk") == After.end()) Expected.erase(
      std::find(Expected.begin(), Expected.end(), u"A\\cyc2.qorlnk"));
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(After, Expected);
}

TEST_F(VfsTest, WritableRootDecidesMissingFiles) {
  SetVirtualRoots(A + u"," + B, 1);
  EXPECT_EQ(ResolveVirtualPath(u"nowhere.png"), B + u"nowhere.png");
  EXPECT_EQ(ResolveVirtualPath(u"onlyB.png"), B + u"onlyB.png");
  // Index 7 is beyond the two roots, so neither becomes writable, and a missing name then falls to
  // the last root, B.
  SetVirtualRoots(A + u"," + B, 7);
  EXPECT_EQ(ResolveVirtualPath(u"nowhere.png"), B + u"nowhere.png");
  ASSERT_NE(GetVirtualRoots(), nullptr);
  EXPECT_TRUE(GetVirtualRoots()->ReadOnly);
  EXPECT_TRUE(GetVirtualRoots()->Next->ReadOnly);
  SetVirtualRoots(u"", 0);
  // With no roots a relative path stays relative, and just its slashes are converted.
  EXPECT_EQ(ResolveVirtualPath(u"x/y.png"), u"x\\y.png");
}

// Each list element is one whole root, whereas SetVirtualRoots splits its string at commas. Roots
// are stored with backslashes and a trailing one, and -1 leaves them all read-only.
TEST_F(VfsTest, RootsGivenAsAListMayHoldCommas) {
  SetVirtualRootList({u"C:\\Photos, 2019", u"D:/shared"}, -1);
  ASSERT_NE(GetVirtualRoots(), nullptr);
  EXPECT_EQ(GetVirtualRoots()->Root, u"C:\\Photos, 2019\\");
  ASSERT_NE(GetVirtualRoots()->Next, nullptr);
  EXPECT_EQ(GetVirtualRoots()->Next->Root, u"D:\\shared\\");
  EXPECT_EQ(GetVirtualRoots()->Next->Next, nullptr);
  EXPECT_TRUE(GetVirtualRoots()->ReadOnly && GetVirtualRoots()->Next->ReadOnly);
  SetVirtualRootList({}, -1);
  EXPECT_EQ(GetVirtualRoots(), nullptr);
}

// An absolute path is not searched for in the other roots: B's missing.png stays in B although A
// is the writable root. Links are still followed, as redir.png shows, and a path below neither
// root comes back unchanged.
TEST_F(VfsTest, AbsolutePaths) {
  if (PathRootLength(Dir) == 0) GTEST_SKIP() << "paths here carry no drive";
  SetVirtualRoots(A + u"," + B, 0);
  EXPECT_EQ(ResolveVirtualPath(B + u"onlyB.png"), B + u"onlyB.png");
  EXPECT_EQ(ResolveVirtualPath(B + u"missing.png"), B + u"missing.png");
  EXPECT_EQ(ResolveVirtualPath(A + u"redir.png"), A + u"target.png");
  EXPECT_EQ(ResolveVirtualPath(Dir + u"C\\x.png"), Dir + u"C\\x.png");
}

TEST_F(VfsTest, LinkerRefusesNamesOutsideItsRoot) {
  for (const std::u16string& Name : {Dir + u"B\\onlyB.png", std::u16string(u"..\\B\\onlyB.png")}) {
    // If Dir has no drive, the first name would not be absolute and the case would lose its
    // meaning; the name starting with ".." is tested either way.
    if (PathRootLength(Name) == 0 && Name[0] != u'.') continue;
    try {
      New<TFileLinker>(A, Name, false);
      ADD_FAILURE() << UnicodeToUtf8(Name);
    } catch (const EAssertionFailed& E) {
      // rfind with position 0 can match only at the start, so this is a prefix test that leaves
      // the source line number in the message open.
      EXPECT_EQ(E.GetMessage().rfind(u" TFileLinker.Create: AFileName Error (kvVirtFileResSys.cpp, line ", 0), 0u)
          << UnicodeToUtf8(E.GetMessage());
    }
  }
  // The refusal must come before anything is written, so no link file may appear beside the
  // target.
  EXPECT_FALSE(FileExists(B + u"onlyB.png.qorlnk"));
}

TEST(VfsNames, ExtractNames) {
  EXPECT_EQ(ExtractLastPathName(u"a/b\\c.png"), u"c.png");
  EXPECT_EQ(ExtractLastPathName(u"a/b/"), u"b");
  EXPECT_EQ(ExtractLastPathName(u""), u"");
  EXPECT_EQ(ExtractParentPath(u"a/b\\c.png", true), u"a/b\\");
  EXPECT_EQ(ExtractParentPath(u"a/b\\c.png", false), u"a/b");
  EXPECT_EQ(ExtractParentPath(u"c.png", true), u"");
  // Text before the macro is dropped, and so is everything from the next percent sign on. An
  // unknown macro leaves the whole string as it was.
  EXPECT_EQ(ExpandVfsMacro(u"x%styles%\\a.ini%rest"), u"Slide Styles\\a.ini");
  EXPECT_EQ(ExpandVfsMacro(u"%other%\\a.ini"), u"%other%\\a.ini");
}

}  // namespace vfs_test
}  // namespace app
