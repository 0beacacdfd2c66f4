// Filter lists, the classic dialog's result buffer and path components.
#include "winapp/kvShellText.h"

#include <gtest/gtest.h>

namespace app {
namespace shelltext_test {

using TNames = std::vector<std::u16string>;

TEST(ShellTextTest, FiltersComeInNamePatternPairs) {
  auto F = SplitFilter(u"A|*.a|B");
  ASSERT_EQ(F.size(), 2u);
  EXPECT_EQ(F[0].Name, u"A");
  EXPECT_EQ(F[0].Pattern, u"*.a");
  // HasPattern tells a name with no bar after it, as B here, from one whose pattern is empty, as
  // in "A|" below.
  EXPECT_TRUE(F[0].HasPattern);
  EXPECT_EQ(F[1].Name, u"B");
  EXPECT_FALSE(F[1].HasPattern);

  F = SplitFilter(u"Images|*.png;*.jpg|All Files|*.*");
  ASSERT_EQ(F.size(), 2u);
  EXPECT_EQ(F[1].Name, u"All Files");
  EXPECT_EQ(F[1].Pattern, u"*.*");
  EXPECT_TRUE(SplitFilter(u"").empty());
  F = SplitFilter(u"A|");
  ASSERT_EQ(F.size(), 1u);
  EXPECT_TRUE(F[0].HasPattern);
  EXPECT_EQ(F[0].Pattern, u"");
}

TEST(ShellTextTest, ClassicFiltersEndInTwoZeros) {
  // The length is given because the text holds zeros: 2 + 4 + 2 + 4 = 12. The second closing zero
  // is the terminator the string keeps behind its data, which is also why an empty filter gives a
  // single zero.
  EXPECT_EQ(FilterToZeroList(u"A|*.a|B|*.b"), std::u16string(u"A\0*.a\0B\0*.b\0", 12));
  EXPECT_EQ(FilterToZeroList(u""), std::u16string(1, u'\0'));
}

TEST(ShellTextTest, TheClassicBufferGivesOneOrSeveralPaths) {
  // A directory, then its file names, ended by two zeros in a row; what follows them is ignored.
  const std::u16string Multi(u"C:\\dir\0a.txt\0b.txt\0\0rest", 25);
  EXPECT_EQ(ParseFileBuffer(Multi, true), (TNames{u"C:\\dir\\a.txt", u"C:\\dir\\b.txt"}));
  const std::u16string One(u"C:\\dir\\a.txt\0\0", 14);
  EXPECT_EQ(ParseFileBuffer(One, true), (TNames{u"C:\\dir\\a.txt"}));
  // Without multiple selection only the text up to the first zero counts.
  EXPECT_EQ(ParseFileBuffer(Multi, false), (TNames{u"C:\\dir"}));
  // A root already ends in a backslash, so none is added when the name is joined to it.
  const std::u16string Root(u"C:\\\0a.txt\0\0", 11);
  EXPECT_EQ(ParseFileBuffer(Root, true), (TNames{u"C:\\a.txt"}));
  EXPECT_EQ(ParseFileBuffer(std::u16string(4, u'\0'), true), TNames{});
  // A buffer without its zeros ends where the buffer ends.
  EXPECT_EQ(ParseFileBuffer(u"C:\\x", false), (TNames{u"C:\\x"}));
  EXPECT_EQ(ParseFileBuffer(std::u16string(u"C:\\d\0f", 6), true), (TNames{u"C:\\d\\f"}));
}

struct TSplitCase {
  const char16_t* Path;
  const char16_t* First;
  const char16_t* Rest;
};

TEST(ShellTextTest, ThePathWalkCutsOneComponentAtATime) {
  const TSplitCase Cases[] = {
      {u"C:\\Dir\\File", u"C:", u"Dir\\File"}, {u"Dir\\File", u"Dir", u"File"},
      {u"File", u"File", u""},                 {u"\\\\server\\share\\x", u"\\\\server", u"share\\x"},
      {u"\\\\server", u"\\\\server", u""},     {u"C:\\\\Dir", u"C:\\", u"Dir"},
      {u"C:", u"C:", u""},                     {u"C:\\", u"C:", u""},
      {u"", u"", u""},
  };
  for (const TSplitCase& C : Cases) {
    std::u16string First, Rest;
    SplitFirstPathComponent(C.Path, First, Rest);
    // Narrows the path character by character for the message, which suffices as the cases are
    // plain ASCII.
    EXPECT_EQ(First, C.First) << std::string(C.Path, C.Path + std::char_traits<char16_t>::length(C.Path));
    EXPECT_EQ(Rest, C.Rest);
  }
}

}  // namespace shelltext_test
}  // namespace app
