// Character classes of code units and their use by the cluster length.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Lang.h"
#include "imaging/kvFColor.h"
#include "text/Text.h"
#include "text/kvUnicodeCharInfo.h"
#include "text/kvUnicodeCharInfoData.h"

namespace app {
namespace {

class UnicodeCharInfo : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_text(); }
};

struct ClassCase {
  char16_t C;
  uint8_t Class;
};

TEST_F(UnicodeCharInfo, ClassesOfTellingCodeUnits) {
  const ClassCase Cases[] = {{0x0301, 2}, {0x0041, 1}, {0x0020, 4}, {0x0030, 3}, {0x4E00, 1}, {0x4E01, 0},
                             {0x9FA5, 1}, {0xAC00, 1}, {0xAC01, 0}, {0x200D, 5}, {0x034F, 0}, {0x200B, 4},
                             {0xD800, 5}, {0xD801, 0}, {0xE000, 5}, {0xF8FF, 5}, {0x0021, 6}, {0x002B, 7},
                             {0xFFFD, 5}, {0x180B, 5}, {0x06DD, 2}};
  for (const ClassCase& C : Cases) EXPECT_EQ(GetCharClass(C.C), C.Class) << std::hex << int(C.C);
}

// Runs of a class in code-unit order.
std::vector<std::pair<int, int>> RunsOf(uint8_t K) {
  std::vector<std::pair<int, int>> R;
  for (int C = 0; C < 65536;) {
    if (GetCharClass(char16_t(C)) != K) {
      ++C;
      continue;
    }
    const int S = C;
    while (C < 65536 && GetCharClass(char16_t(C)) == K) ++C;
    R.push_back({S, C - S});
  }
  return R;
}

TEST_F(UnicodeCharInfo, SeparatorsControlsAndMarksAsListed) {
  EXPECT_EQ(RunsOf(4), (std::vector<std::pair<int, int>>{{0x20, 1}, {0xA0, 1}, {0x1680, 1}, {0x2000, 12},
                                                         {0x2028, 2}, {0x202F, 1}, {0x3000, 1}}));
  EXPECT_EQ(RunsOf(5), (std::vector<std::pair<int, int>>{{0x0000, 32}, {0x007F, 33}, {0x070F, 1}, {0x180B, 4},
                                                         {0x200C, 4}, {0x202A, 5}, {0x206A, 6}, {0xD800, 1},
                                                         {0xDB7F, 2}, {0xDBFF, 2}, {0xDFFF, 2}, {0xF8FF, 1},
                                                         {0xFEFF, 1}, {0xFFF9, 3}, {0xFFFD, 1}}));
  const auto Marks = RunsOf(2);
  ASSERT_EQ(Marks.size(), 100u);
  const std::vector<std::pair<int, int>> FirstMarks(Marks.begin(), Marks.begin() + 6);
  const std::vector<std::pair<int, int>> Want = {{0x300, 79}, {0x360, 3}, {0x483, 4}, {0x488, 2}, {0x591, 17},
                                                 {0x5A3, 23}};
  EXPECT_EQ(FirstMarks, Want);
  const auto Numbers = RunsOf(3);
  const std::vector<std::pair<int, int>> FirstNumbers(Numbers.begin(), Numbers.begin() + 5);
  EXPECT_EQ(FirstNumbers, (std::vector<std::pair<int, int>>{{0x30, 10}, {0xB2, 2}, {0xB9, 1}, {0xBC, 3}, {0x660, 10}}));
}

// Runs and code units of every class the run lists give figures for.
TEST_F(UnicodeCharInfo, FiguresOfEveryClass) {
  struct Figure {
    uint8_t Class;
    size_t Runs;
    int Units;
  };
  const Figure Figures[] = {{2, 100, 575}, {3, 38, 431}, {4, 7, 19}, {5, 15, 98}, {6, 75, 298}, {7, 126, 2403}};
  for (const Figure& F : Figures) {
    const auto Runs = RunsOf(F.Class);
    int N = 0;
    for (auto& R : Runs) N += R.second;
    EXPECT_EQ(Runs.size(), F.Runs) << "class " << int(F.Class);
    EXPECT_EQ(N, F.Units) << "class " << int(F.Class);
  }
}

// Marks and punctuation of the 3.0 data that later versions turned into letters.
TEST_F(UnicodeCharInfo, CategoriesAsTheyWereIn30) {
  EXPECT_EQ(GetCharClass(0x0B83), 2);  // Tamil sign visarga, a spacing mark
  EXPECT_EQ(GetCharClass(0x17D7), 6);  // Khmer sign lek too
  EXPECT_EQ(GetCharClass(0x17DC), 6);  // Khmer sign avakrahasanya
  EXPECT_EQ(GetCharClass(0x06DD), 2);  // Arabic end of ayah, an enclosing mark
  EXPECT_EQ(GetCharClass(0x180D), 5);  // Mongolian free variation selector three, a format character
}

TEST_F(UnicodeCharInfo, ClusterLengthKeepsMarksWithTheirBase) {
  const std::u16string T = u"e\x0301\x0308x\x200D" u"y";
  EXPECT_EQ(CharClusterLength(T, 1, Length(T)), 3);
  EXPECT_EQ(CharClusterLength(T, 4, Length(T)), 1);  // a joiner does not extend a cluster
}

}  // namespace
}  // namespace app
