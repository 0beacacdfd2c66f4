// Comma lists (packed and array forms), byte-string lists, the property parser and line walking.
#include "foundation/kvByteStringLists.h"

#include <gtest/gtest.h>

#include "foundation/tests/TextTestSupport.h"

namespace app {
namespace bytestringlists_test {

// Checks how delimited text is split into items, named values and lines, mostly through tables of
// input and expected result. The comma-list tests look at the storage form as well as the items,
// because the form changes with the number and position of separators while the items must read
// the same. The parser tests fill a byte-string list by slot number and pin down the result code
// for success and failure. Line walking carries a position and a length from one call to the next,
// so its steps depend on their order.
TByteString BS(std::string_view S) { return TByteString::FromString(S); }

// Adds nothing of its own; it is here for the inherited TearDown, which calls
// Finalize_kvCaseFolding after each test.
class kvByteStringListsTest : public TextTest {};

TEST_F(kvByteStringListsTest, CommaListItemsAndForms) {
  const std::string Long62 = std::string(62, 'x') + ",y";    // separator at 62: still packed
  const std::string Long63 = std::string(63, 'x') + ",y";    // separator at 63: array form
  // Number and position of separators are separate limits. The last case below has only two
  // separators, but the second is at 5 + 70 = 75, which alone rules out the packed form.
  const struct {
    std::string Text;
    std::vector<std::string> Items;
    bool Packed;
  } Cases[] = {
      {"1,2,3", {"1", "2", "3"}, true},
      {"", {}, true},
      {",", {"", ""}, true},
      {"a,", {"a", ""}, true},
      {"a,b,c,d,e,f", {"a", "b", "c", "d", "e", "f"}, true},              // five separators
      {"a,b,c,d,e,f,g", {"a", "b", "c", "d", "e", "f", "g"}, false},      // the sixth switches
      {"1,2,3,4,5,6,7,8,9,10,11,12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}, false},
      {Long62, {std::string(62, 'x'), "y"}, true},
      {Long63, {std::string(63, 'x'), "y"}, false},
      {"ab,cd" + std::string(70, ' ') + ",e", {"ab", "cd" + std::string(70, ' '), "e"}, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TCommaList L;
    L.Assign(BS(C.Text), ',');
    EXPECT_EQ(L.IsPacked(), C.Packed);
    // Ends the test on a mismatch, because the loop below indexes C.Items by the list's own count.
    ASSERT_EQ(L.Count(), static_cast<int32_t>(C.Items.size()));
    for (int32_t I = 0; I < L.Count(); ++I) EXPECT_EQ(L.GetItem(I).ToString(), C.Items[static_cast<size_t>(I)]);
    // Starting from -1 shows that a refused ItemRange still writes both outputs: for "1,2,3" index
    // 3 gives start 5 and length 0.
    int32_t Start = -1, Len = -1;
    EXPECT_FALSE(L.ItemRange(L.Count(), Start, Len));
    EXPECT_EQ(Start, C.Text.empty() ? 0 : Length(C.Text));
    EXPECT_EQ(Len, 0);
    EXPECT_FALSE(L.ItemRange(-1, Start, Len));
    EXPECT_EQ(Start, 0);
    EXPECT_TRUE(L.GetItem(L.Count()).IsEmpty());
  }
  // Re-assigning drops the earlier positions, in either form.
  TCommaList L;
  // Seven separators put this text in the array form, so the next call also has to switch back to
  // the packed one.
  L.Assign(BS("a,b,c,d,e,f,g,h"), ',');
  L.Assign(BS("x;y"), ';');
  EXPECT_TRUE(L.IsPacked());
  EXPECT_EQ(L.Count(), 2);
  EXPECT_EQ(L.GetItem(1).ToString(), "y");
}

TEST_F(kvByteStringListsTest, CommaListNumbersAndText) {
  TCommaList L;
  // A blank before a number is accepted, while one after it makes the item fall back to the
  // default.
  L.Assign(BS("1, 2"), ',');
  EXPECT_EQ(L.GetInt(1, -1), 2);
  L.Assign(BS("1 ,2"), ',');
  EXPECT_EQ(L.GetInt(0, -1), -1);  // trailing blank
  // The default 9 appears nowhere in the text, so getting it proves the fallback. 0.5 and -30 are
  // exact in binary, which allows comparing with EXPECT_EQ.
  L.Assign(BS("0.5,,x,-3e1"), ',');
  EXPECT_EQ(L.GetFloat(0, 9), 0.5);
  EXPECT_EQ(L.GetFloat(1, 9), 9);  // empty item
  EXPECT_EQ(L.GetFloat(2, 9), 9);
  EXPECT_EQ(L.GetFloat(3, 9), -30);
  EXPECT_EQ(L.GetFloat(4, 9), 9);  // missing item
  L.AssignUnicode(u"\u00E9t\u00E9:hiver", ':');
  EXPECT_EQ(L.GetUnicode(0), u"\u00E9t\u00E9");
  EXPECT_EQ(L.GetUnicode(1), u"hiver");
  EXPECT_EQ(L.GetUnicode(2), u"");
  // The item shares the text's array when it is the whole text.
  const TByteString T = BS("whole");
  L.Assign(T, ',');
  EXPECT_TRUE(L.GetItem(0).SharesBytesWith(T));
}

TEST_F(kvByteStringListsTest, ByteStringListGrows) {
  TByteStringList L;
  for (int32_t I = 0; I < 17; ++I) EXPECT_EQ(L.Add(IntToByteString(I)), I);
  EXPECT_EQ(L.Count, 17);
  // Items is allocated ahead of use, so Count and not Items.size() tells how many entries are
  // valid.
  EXPECT_EQ(L.Items.size(), 32u);
  EXPECT_EQ(L.Items[16].ToString(), "16");
}

TEST_F(kvByteStringListsTest, PListParser) {
  const struct {
    std::string Text;
    // Pairs read, or -1 minus the position of the failure. The extra -1 keeps a failure at
    // position 0 ("color: red") apart from the 0 of an empty text.
    int32_t Result;
    std::string Slot0, Slot1;
  } Cases[] = {
      {"name: a; id: 7", 2, "a", "7"},
      {"id: 7; name: a", -1 - 7, "", "7"},  // names out of registration order: fails at "name"
      {"name: a; ", -1 - 9, "a", ""},       // blank after the last ";": fails at the end
      {"name: a;", 1, "a", ""},
      {"NAME :  a b ;id:", 2, "a b", ""},   // names ignore case; values are trimmed; empty counts
      {"name: a; name: b", 2, "b", ""},     // a name may repeat
      {"color: red", -1, "", ""},
      {"", 0, "", ""},
  };
  TPListParser P;
  P.AddName(u"name", 0);
  P.AddName(u"id", 1);
  // Slots stays empty while each slot number equals its order of registration; the gap from 0 to 3
  // in Q below makes it a real table.
  EXPECT_TRUE(P.Slots.empty());
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TByteStringList Values;
    // A leftover value shows that Parse clears the list first, even for an empty text. Values read
    // before a failure do remain, as "7" does in the second case.
    Values.Add(BS("old"));
    EXPECT_EQ(P.Parse(Values, BS(C.Text), ':', ';'), C.Result);
    ASSERT_EQ(Values.Count, 2);
    EXPECT_EQ(Values.Items[0].ToString(), C.Slot0);
    EXPECT_EQ(Values.Items[1].ToString(), C.Slot1);
  }
  TPListParser Q;
  Q.AddName(u"x", 0);
  Q.AddName(u"y", 3);
  EXPECT_EQ(Q.Slots, (std::vector<int32_t>{0, 3}));
  // Slot 3 is already taken, so the name is refused, and Q goes on working with its two names.
  EXPECT_THROW(Q.AddName(u"z", 3), EAssertionFailed);
  TByteStringList Values;
  EXPECT_EQ(Q.Parse(Values, BS("x=1,y=2"), '=', ','), 2);
  // The list reaches up to the highest slot, 3, although only two values were read.
  ASSERT_EQ(Values.Count, 4);
  EXPECT_EQ(Values.Items[3].ToString(), "2");
}

TEST_F(kvByteStringListsTest, LineWalking) {
  const TByteString T = BS("a\r\n\r\nb");
  int32_t Pos = 0, Len = 0;
  // NextLine expects Len to hold the current line's length, as the break is looked for at Pos +
  // Len. Here that is 0 + 1, and skipping CR LF leads to 3.
  ASSERT_TRUE(LineLength(T, 0, Len));
  EXPECT_EQ(Len, 1);
  EXPECT_TRUE(NextLine(T, Pos, Len));
  EXPECT_EQ(Pos, 3);
  EXPECT_EQ(Len, 0);
  EXPECT_TRUE(NextLine(T, Pos, Len));
  EXPECT_EQ(Pos, 5);
  EXPECT_EQ(Len, 1);
  EXPECT_FALSE(NextLine(T, Pos, Len));
  EXPECT_EQ(Len, 0);
  const TByteString U = BS("x\n\ny\n\rz");  // LF LF is two breaks, LF CR one
  Pos = 0;
  // Len is still 0 from the walk above and must be set for the new text before the first step.
  LineLength(U, 0, Len);
  EXPECT_TRUE(NextLine(U, Pos, Len));
  EXPECT_EQ(Pos, 2);
  EXPECT_EQ(Len, 0);
  EXPECT_TRUE(NextLine(U, Pos, Len));
  EXPECT_EQ(Pos, 3);
  EXPECT_TRUE(NextLine(U, Pos, Len));
  EXPECT_EQ(Pos, 6);
  EXPECT_EQ(Len, 1);
  // Position 7 is the end of the seven-byte text, where no line starts.
  EXPECT_FALSE(LineLength(U, 7, Len));
  Pos = 0;
  Len = 0;  // not at a line end
  // Pos + Len points at "x" instead of a break, which raises rather than moving on.
  EXPECT_THROW(NextLine(U, Pos, Len), EAssertionFailed);
}

}  // namespace bytestringlists_test
}  // namespace app
