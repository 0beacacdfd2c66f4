// Show-relative names and the disk file source.
#include <atomic>
#include <filesystem>
#include <thread>

#include "foundation/kvFileUtils.h"
#include "foundation/kvVirtFileResSys.h"
#include "foundation/kxFileUtils.h"
#include "show/Show.h"
#include "show/kvQorFileAccessor2.h"
#include "show/tests/ShowTestSupport.h"

namespace app::show_test {
namespace {

// Checks how show-relative names become paths and how the disk source opens them. Names pass
// through global state: a hook that answers for resource roots, a list of path modifiers and the
// virtual search roots. Each fixture therefore sets what it needs and puts it back through guard
// members, which run even when a test stops early. FileAccessorTest answers the hook with this
// fake folder, while RealRootsTest uses the real search roots and a member of the same name that
// hides this one.
std::u16string Root;  // the folder the fake resource roots answer for

bool FakeRoots(std::u16string& Path, const std::u16string& Name) {
  // Answers every name without looking at the disk, so the token tests compare text only and need
  // no files.
  Path = Root + u"\\" + Name;
  return true;
}

class FileAccessorTest : public ShowTest {
protected:
  void SetUp() override {
    Root = TempFile("roots");
    Dir1 = TempFile("mod1");
    Dir2 = TempFile("mod2");
    std::filesystem::create_directories(UnicodeToUtf8(Dir1));
    std::filesystem::create_directories(UnicodeToUtf8(Dir2));
    // PathModifiers leaves x.jpg in the second folder, and a later run must start with neither
    // folder holding it.
    std::filesystem::remove(UnicodeToUtf8(Dir1 + u"/x.jpg"));
    std::filesystem::remove(UnicodeToUtf8(Dir2 + u"/x.jpg"));
  }
  // The fake roots and no path modifier outside the test, however it ends.
  ScopedValue<TResolveVirtualPathHook> Hook{ResolveVirtualPathHook, &FakeRoots};
  struct TModifiersGuard {
    // Modifiers are global; applying an empty list takes the test's own out again.
    ~TModifiersGuard() { ApplyPathModifiers({}); }
  } Modifiers;
  std::u16string Dir1, Dir2;
};

TEST_F(FileAccessorTest, ResourceTokens) {
  struct Case {
    std::u16string Name, Expected;
  };
  // Known tokens are matched without regard to case, and a suffix such as |3 survives. Unknown
  // tokens and plain names come back unchanged.
  const Case Cases[] = {
      {u"%styles%\\Blue\\frame.png", Root + u"\\Slide Styles\\Blue\\frame.png"},
      {u"%STYLES%\\Blue\\frame.png", Root + u"\\Slide Styles\\Blue\\frame.png"},
      {u"%effects%\\wipe.qor", Root + u"\\Transitions\\wipe.qor"},
      {u"%store%\\lib\\a.png|3", Root + u"\\lib\\a.png|3"},
      {u"%unknown%\\a.png", u"%unknown%\\a.png"},
      {u"plain\\a.png", u"plain\\a.png"},
  };
  for (const Case& C : Cases) {
    std::u16string P;
    ResolveShowPath(P, C.Name);
    EXPECT_EQ(P, C.Expected) << UnicodeToUtf8(C.Name);
  }
}

TEST_F(FileAccessorTest, PathModifiers) {
  TPathModifierList L;
  // The name is stored in lower case and the closing backslash of the folder is cut, as the checks
  // below show.
  AddPathModifier(L, u"%MyDir%", Dir1 + u"\\", true);
  AddPathModifier(L, u"%mydir%", Dir2, false);
  ApplyPathModifiers(L);
  EXPECT_EQ(L[0].Env, u"%mydir%");
  EXPECT_EQ(L[0].Path, Dir1);
  std::u16string P;
  // Neither folder holds the file: the Default one is used.
  ResolveShowPath(P, u"%mydir%/x.jpg");
  EXPECT_EQ(P, Dir1 + u"/x.jpg");
  EXPECT_FALSE(ShowFileExists(u"%mydir%/x.jpg"));
  // The second one holds it.
  ASSERT_TRUE(testsupport::WriteBytesFile(Dir2 + u"/x.jpg", {1, 2, 3}));
  // The folder that really holds the file wins over the one marked as default.
  ResolveShowPath(P, u"%MYDIR%/x.jpg");
  EXPECT_EQ(P, Dir2 + u"/x.jpg");
  EXPECT_TRUE(ShowFileExists(u"%mydir%/x.jpg"));
}

TEST_F(FileAccessorTest, DiskSourceOpensNamesWithOptions) {
  const std::u16string Clip = TempFile("clip.mp4");
  ASSERT_TRUE(testsupport::WriteBytesFile(Clip, {9, 8, 7, 6}));
  RefPtr<TFileAccessor> A = CreateDiskFileAccessor();
  // The part from | on is an option, not part of the file name; the size of 4 shows that the clip
  // itself was opened.
  RefPtr<TStream> S = A->OpenFile(Clip + u"|3");
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->GetSize(), 4);
  EXPECT_EQ(A->OpenFile(TempFile("missing.mp4")), nullptr);
  // The base folder finds a file by its last component.
  A->BaseFolder = TempFile("") ;
  // Nothing exists at this path. On success FindFile overwrites the name with the one it found.
  std::u16string N = u"C:\\elsewhere\\clip.mp4";
  EXPECT_TRUE(A->FindFile(N));
  EXPECT_EQ(N, TempFile("clip.mp4"));
  RefPtr<TFileAccessor> C = A->Clone();
  // A clone shares the file source and does not make a second one.
  EXPECT_EQ(C->Source.Get(), A->Source.Get());
  EXPECT_EQ(C->BaseFolder, A->BaseFolder);
}

RefPtr<TImage> NoImage(void*, TFileSource*, const std::u16string&) { return nullptr; }

// A provider handle released on one thread while its source is freed on another: whichever
// goes first, the other still finds the source's lock alive (the sanitizers see a freed one).
TEST_F(FileAccessorTest, HandleAndSourceReleasedOnTwoThreadsAtOnce) {
  // Taken before the first round and compared after the last, so that an instance leaked in any
  // round shows.
  const int32_t Live = LiveInstanceCount();
  for (int32_t Round = 0; Round < 300; ++Round) {
    RefPtr<TFileSource> Source = New<TRealFileSource>();
    RefPtr<TCallbackHandle> Handle = AddImageProvider(Source.Get(), &NoImage, nullptr);
    std::atomic<int32_t> Ready{0};
    // Each thread waits until both have arrived, so the two releases overlap as closely as
    // possible.
    const auto StartTogether = [&Ready] {
      Ready.fetch_add(1);
      while (Ready.load() < 2) std::this_thread::yield();
    };
    std::thread ReleasesHandle([&] {
      StartTogether();
      // Each thread resets a pointer of its own, so they meet only in the objects behind them.
      Handle.Reset();
    });
    std::thread FreesSource([&] {
      StartTogether();
      Source.Reset();
    });
    // Both joins must come before the round ends, because the threads hold references to its local
    // variables.
    ReleasesHandle.join();
    FreesSource.join();
  }
  EXPECT_EQ(LiveInstanceCount(), Live);
}

TEST_F(FileAccessorTest, PathModifierFoldersExpandMacrosAndBecomeAbsolute) {
  // The macro stands for the first test folder and is expanded when the modifier is added.
  ASSERT_TRUE(RegisterPathMacro(u"%acctestdir%", Dir1, false));
  TPathModifierList L;
  AddPathModifier(L, u"%A%", u"%acctestdir%\\sub\\", false);
  AddPathModifier(L, u"%b%", u"media\\", true);
  ASSERT_EQ(L.size(), 2u);
  EXPECT_EQ(L[0].Env, u"%a%");
  EXPECT_EQ(L[0].Path, Dir1 + u"\\sub");
  EXPECT_FALSE(L[0].Default);
  // A relative folder is placed below the program's folder, and its closing backslash is cut.
  EXPECT_EQ(L[1].Path, ProgramFolder + u"media");
  EXPECT_TRUE(L[1].Default);
  ClearPathModifiers(L);
  EXPECT_TRUE(L.empty());
}

// Start-up puts the search-root chain behind the resource tokens and makes the disk accessor.
class RealRootsTest : public ShowTest {
protected:
  void SetUp() override {
    Initialize_show();
    Dir = TempFile("vroots");
    // Removes what an earlier run left, so that only the one file written below can be found.
    std::filesystem::remove_all(UnicodeToUtf8(Dir));
    std::filesystem::create_directories(UnicodeToUtf8(Dir) + "/Slide Styles/Blue");
    ASSERT_TRUE(testsupport::WriteBytesFile(Dir + u"/Slide Styles/Blue/frame.png", {1, 2}));
    // Brought to backslashes with one at the end, since the expected paths are built by appending
    // to it.
    Root = IncludeTrailingBackslash(NormalizeSeparators(Dir));
  }
  // No search root outside the test, however it ends.
  struct TRootsGuard {
    ~TRootsGuard() { SetVirtualRoots(u"", -1); }
  } Roots;
  std::u16string Dir, Root;
};

TEST_F(RealRootsTest, StylesResolveThroughTheSearchRoots) {
  ASSERT_NE(ResolveVirtualPathHook, nullptr);
  ASSERT_NE(DefaultAccessor, nullptr);
  {
    // Set for this block only; a newly made disk accessor takes its base folder from the default
    // one.
    const ScopedValue<std::u16string> Base(DefaultAccessor->BaseFolder, Root);
    EXPECT_EQ(CreateDiskFileAccessor()->BaseFolder, Root);
  }
  SetVirtualRoots(Root, 0);
  std::u16string P;
  ResolveShowPath(P, u"%styles%\\Blue\\frame.png");
  EXPECT_EQ(P, Root + u"Slide Styles\\Blue\\frame.png");
  EXPECT_TRUE(ShowFileExists(u"%STYLES%\\Blue\\frame.png"));
  // No such file was created, yet the name still resolves to a path below the root.
  ResolveShowPath(P, u"%effects%\\wipe.qor");
  EXPECT_EQ(P, Root + u"Transitions\\wipe.qor");
  // Opens by token through the default accessor; the size of 2 matches the bytes written in SetUp.
  RefPtr<TStream> S = DefaultAccessor->OpenFile(u"%styles%\\Blue\\frame.png");
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->GetSize(), 2);
}

}  // namespace
}  // namespace app::show_test
