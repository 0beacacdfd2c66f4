// Project-description helpers over projects written by the project-description builder.
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "show/kvQorUtils.h"
#include "show/tests/ShowTestSupport.h"
#include "testsupport/ProjectBuilder.h"

namespace app::show_test {
namespace {

using testsupport::TProjectBuilder;

RefPtr<TIniFile> Load(const TProjectBuilder& B) { return ReadProject(B); }

// Three slides ending at 4000, 9000 and 15000. The clip {AAA} is placed only under a KeyPoint on
// slide 1 and as plain videos on slide 3, while {BBB}, which has no library entry, sits inside a
// group on slide 2. The tests below depend on these placements, so moving an object changes their
// expected times and names.
TProjectBuilder ClipProject() {
  TProjectBuilder B;
  B.Section(u"Main").Key(u"QorVersion", u"9").Object(u"Library", u"MediaLibrary");
  B.Object(u"c1", u"VideoClip").Key(u"ClipGUID", u"{AAA}").Key(u"FileName", u"C:\\clip.mp4").EndObject();
  B.EndObject();
  B.Section(u"Times").Key(u"opt_slidescount", 3).Key(u"opt_synchpos1", 4000).Key(u"opt_synchpos2", 9000)
      .Key(u"opt_synchpos3", 15000);
  B.Section(u"Slide1").Key(u"slideid", u"").Object(u"Container", u"Root");
  // The higher ImageIndex comes first on purpose: slide 1's main image must be a.tiff with index
  // 1, not the first object found.
  B.Object(u"i1", u"Image").Key(u"ImageName", u"b.jpg").Key(u"ImageIndex", 2).EndObject();
  B.Object(u"i2", u"Image").Key(u"ImageName", u"a.tiff").Key(u"ImageIndex", 1).EndObject();
  B.Object(u"k", u"KeyPoint").Object(u"hidden", u"Video").Key(u"ClipGUID", u"{aaa}").EndObject().EndObject();
  B.EndObject();
  B.Section(u"Slide2").Object(u"Container", u"Root").Object(u"g", u"Group");
  B.Object(u"v", u"Video").Key(u"ClipGUID", u"{BBB}").Key(u"ImageIndex", 5).EndObject().EndObject().EndObject();
  B.Section(u"Slide3").Object(u"Container", u"Root");
  B.Object(u"v", u"Video").Key(u"ClipGUID", u"{aaa}").Key(u"ImageIndex", 0).EndObject();
  B.Object(u"w", u"Video").Key(u"ClipGUID", u"{AAA}").Key(u"ImageIndex", 0).Key(u"FileName", u"own.mp4").EndObject();
  B.EndObject();
  return B;
}

TEST(QorUtilsTest, ObjectRootIsCreatedWhenMissing) {
  TProjectBuilder B;
  B.Section(u"Slide1").Key(u"slideid", u"s");
  RefPtr<TIniFile> F = Load(B);
  TIniSection* S = F->FindSection(u"Slide1");
  // The section has a key but no objects, so this call has to create the root. The later checks
  // show that it was stored in the section and that a second call returns it instead of adding
  // another.
  TIniObject* R = GetObjectRoot(S);
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->GetName(), u"Container");
  EXPECT_EQ(S->FindObjectOfType(u"Container", u"Root"), R);
  EXPECT_EQ(GetObjectRoot(S), R);
}

TEST(QorUtilsTest, FileUseAndStartTime) {
  RefPtr<TIniFile> F = Load(ClipProject());
  const std::u16string A = u"{aaa}", Bb = u"{BBB}", None = u"{CCC}";
  // A clip used first on slide 3 starts where slide 2 ends; key-frame children do not count.
  EXPECT_EQ(FindFileStartTime(F.Get(), A), 9000);
  // The video lies one level down in a group, so the search has to descend. Slide 2 starts where
  // slide 1 ends, at 4000.
  EXPECT_EQ(FindFileStartTime(F.Get(), Bb), 4000);
  EXPECT_EQ(FindFileStartTime(F.Get(), None), -1);
  TIniSection* S1 = F->FindSection(u"Slide1");
  EXPECT_FALSE(ObjectTreeUsesFile(S1, nullptr, false));
  EXPECT_TRUE(ObjectTreeUsesFile(S1, nullptr, true));  // a.tiff
  EXPECT_TRUE(ObjectTreeUsesFile(F->FindSection(u"Slide2"), nullptr, false));
  // Without a [Times] section there is no start time to give, and the answer is the same -1 as for
  // an unused file.
  TProjectBuilder NoTimes;
  NoTimes.Section(u"Main").Section(u"Slide1");
  EXPECT_EQ(FindFileStartTime(Load(NoTimes).Get(), A), -1);
}

TEST(QorUtilsTest, MainImageName) {
  RefPtr<TIniFile> F = Load(ClipProject());
  TIniObject* Library = F->FindSection(u"Main")->FindObject(u"Library");
  ASSERT_NE(Library, nullptr);
  EXPECT_EQ(FindVideoClipNode(Library, u"{aaa}")->GetName(), u"c1");
  EXPECT_EQ(GetMainImageName(F->FindSection(u"Slide1"), Library), u"a.tiff");
  // A video without a library clip gives its own file name; the last of equal indices wins.
  EXPECT_EQ(GetMainImageName(F->FindSection(u"Slide3"), nullptr), u"own.mp4");
  // Both videos have index 0, so the second decides. Its GUID {AAA} finds c1 in the library, whose
  // C:\clip.mp4 takes precedence over the video's own own.mp4. On slide 2 {BBB} has neither a
  // library clip nor a file name, which leaves the name empty.
  EXPECT_EQ(GetMainImageName(F->FindSection(u"Slide3"), Library), u"C:\\clip.mp4");
  EXPECT_EQ(GetMainImageName(F->FindSection(u"Slide2"), Library), u"");
}

TEST(QorUtilsTest, IndexedNames) {
  EXPECT_EQ(MakeIndexedName(u"clip", 12), u"12:clip");
  std::u16string Out = u"unchanged";
  TextAfterFirstColon(u"no colon", Out);
  EXPECT_EQ(Out, u"unchanged");
  // Only the first colon separates, so later ones stay in the text. The call before it shows that
  // text without a colon leaves the output as it was.
  TextAfterFirstColon(u"3:a:b", Out);
  EXPECT_EQ(Out, u"a:b");
}

}  // namespace
}  // namespace app::show_test
