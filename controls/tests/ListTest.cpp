// The item list: keyboard focus over dividers and disabled rows, selection by mouse and keys,
// hover tracking, row heights, and the theme's shared frame line between highlighted rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvControlStyles.h"
#include "controls/kvFrameCaption.h"
#include "controls/kvFrameList.h"
#include "controls/tests/FrameTestSupport.h"
#include "controls/tests/ListTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kvTextInputClient.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TKeyboardData;

// Records the rectangles filled.
class TFillCanvas : public TRecordingCanvas {
public:
  std::vector<TRect> Fills;
  void FillRect(const TRect& R, uint32_t) override { Fills.push_back(R); }
};

class List : public LightSheetTest {
protected:
  TFrameList* L = nullptr;

  void SetUp() override {
    LightSheetTest::SetUp();
    L = NewChildControl<TFrameList>(Root.Get());
    L->SetBoundsRect({0, 0, 200, 300});
  }
  void TearDown() override {
    L = nullptr;
    LightSheetTest::TearDown();
  }
  // Rows from a pattern: "-" a divider, a leading "!" a disabled row.
  void Fill(std::initializer_list<const char16_t*> Rows) {
    for (std::u16string R : Rows) {
      if (R == u"-") {
        L->InsertDivider(L->Count(), -1);
      } else if (R[0] == u'!') {
        L->AddItem(R.substr(1))->SetEnabled(false);
      } else {
        L->AddItem(R);
      }
    }
  }
  int32_t Focused() { return L->FocusedItem() ? L->FocusedItem()->ItemIndex : -1; }
  std::string Selection() {
    std::string S;
    for (TFrameListItem* R : L->Items) S += R->Selected ? '1' : '0';
    return S;
  }
  bool Press(uint16_t Key, uint8_t Shift = 0, uint8_t Kind = kk_Down) { return SendKey(Root.Get(), Key, Kind, Shift); }
  void Mouse(int32_t X, int32_t Y, TMouseKind Kind, uint8_t Shift = 0) {
    TPoint P{X, Y};
    const TMouseButton Button = Kind == TMouseKind::Down || Kind == TMouseKind::Up ? TMouseButton::Left : TMouseButton::None;
    Dev->DispatchMouse(Root->Frame, P, {P.X + 1000, P.Y + 500},
                       uint8_t(Shift | (Kind == TMouseKind::Down ? ss_Left : 0)), Kind, Button, true);
  }
  void Click(int32_t X, int32_t Y, uint8_t Shift = 0) {
    Mouse(X, Y, TMouseKind::Down, Shift);
    Mouse(X, Y, TMouseKind::Up, Shift);
  }
  int32_t RowY(int32_t I) { return L->GetItem(I)->GetPosition().Y + 2; }
};

TEST_F(List, RowsStackAtTheirHeightsAndDividersHaveTheirOwn) {
  Fill({u"Alpha", u"-", u"Beta"});
  L->InsertDivider(3, 7);
  L->AddItem(u"Gamma");
  // Rows add 3 + 3 of margins to their caption, the default divider 2 + margins.
  const int32_t Text = L->GetItem(0)->GetCaption(false)->GetHeightForWidth(200 - 12);
  ASSERT_GT(Text, 0);
  const int32_t Row = Text + 6;
  EXPECT_EQ(L->GetItem(0)->Height, Row);
  EXPECT_EQ(L->GetItem(1)->Height, 8);
  EXPECT_EQ(L->GetItem(3)->Height, 7);
  EXPECT_EQ(L->GetItem(4)->GetPosition().Y, Row + 8 + Row + 7);
  EXPECT_EQ(L->TotalHeight, Row + 8 + Row + 7 + Row);
  // The caption sits inside the margins.
  EXPECT_EQ(L->GetItem(0)->GetCaption(false)->GetBoundsRect(), (TRect{6, 3, 194, Row - 3}));
  EXPECT_EQ(L->GetItem(0)->Width, 200);
  EXPECT_FALSE(L->GetItem(1)->GetSelectable());
  L->GetItem(1)->SetSelected(true);
  EXPECT_FALSE(L->GetItem(1)->Selected);
  // Preferred width: margins plus 7 pixels a character of the widest caption.
  EXPECT_EQ(L->GetPreferredWidth(), 6 + 5 * 7 + 6);
}

TEST_F(List, UpAndDownSkipDividersAndDisabledRowsAndWrapOnlyWhenAsked) {
  Fill({u"A", u"-", u"!B", u"C"});
  Root->SetFocus();
  L->SetFocus();
  for (bool Wrap : {false, true}) {
    SCOPED_TRACE(Wrap);
    L->Wrap = Wrap;
    L->FocusItem(L->GetItem(3));
    EXPECT_TRUE(Press(vk_Up));
    EXPECT_EQ(Focused(), 0);
    EXPECT_TRUE(Press(vk_Up));
    EXPECT_EQ(Focused(), Wrap ? 3 : 0);
    EXPECT_TRUE(Press(vk_Down));
    EXPECT_EQ(Focused(), Wrap ? 0 : 3);
  }
  Press(vk_End);
  EXPECT_EQ(Focused(), 3);
  Press(vk_Home);
  EXPECT_EQ(Focused(), 0);
  EXPECT_EQ(Selection(), "1000");  // single selection follows the focus
}

TEST_F(List, ShiftExtendsAndAClickOnASelectedRowKeepsOnlyThatRow) {
  Fill({u"A", u"B", u"C", u"D"});
  L->MultiSelect = true;
  Root->SetFocus();
  Click(10, RowY(0));
  EXPECT_EQ(Selection(), "1000");
  Click(10, RowY(2), ss_Shift);
  EXPECT_EQ(Selection(), "1110");
  Press(vk_Down, ss_Shift);
  EXPECT_EQ(Selection(), "1111");
  Click(10, RowY(1), ss_Ctrl);  // Ctrl toggles without touching the rest
  EXPECT_EQ(Selection(), "1011");
  Click(10, RowY(2));
  EXPECT_EQ(Selection(), "0010");
  EXPECT_EQ(Focused(), 2);
}

TEST_F(List, AClickOnTheFocusedRowOfAWiderSelectionCollapsesIt) {
  Fill({u"A", u"B", u"C"});
  L->MultiSelect = true;
  Root->SetFocus();
  L->SelectAll();
  L->FocusItem(L->GetItem(1));
  L->SelectAll();
  EXPECT_EQ(Selection(), "111");
  Click(10, RowY(1));
  EXPECT_EQ(Selection(), "010");
}

TEST_F(List, HoverTrackingFocusesTheRowUnderTheMouseAndLetsGoOnLeaving) {
  Fill({u"A", u"B", u"C"});
  L->HotTrack = true;
  L->SetBoundsRect({0, 0, 200, 54});
  Mouse(10, RowY(1), TMouseKind::Move);
  EXPECT_EQ(Focused(), 1);
  Mouse(10, RowY(2), TMouseKind::Move);
  EXPECT_EQ(Focused(), 2);
  Mouse(300, 200, TMouseKind::Move);  // off the list
  EXPECT_EQ(Focused(), -1);
}

TEST_F(List, AdjacentHighlightedRowsShareOneFrameLine) {
  Fill({u"A", u"B"});
  TListTheme* Theme = L->GetTheme();
  ASSERT_NE(Theme, nullptr);
  // Disabled rows are always framed when their frame colour differs; use selected rows and
  // a theme whose frame colour surely differs from the background.
  TFontParams F;
  TFColor Frame;
  ASSERT_TRUE(Theme->GetItemColors(true, true, is_Selected, F, Frame));
  ASSERT_FALSE(Frame == F.BkColor);
  const TRect R{0, 0, 100, 18};
  TFillCanvas Alone, Below;
  Theme->DrawItemBackground(true, true, is_Selected, 0, 0, &Alone, R);
  Theme->DrawItemBackground(true, true, is_Selected, is_Selected, 0, &Below, R);
  const std::vector<TRect> AloneWant{R, {0, 0, 100, 1}, {0, 1, 1, 17}, {99, 1, 100, 17}, {0, 17, 100, 18}};
  const std::vector<TRect> BelowWant{R, {0, 0, 1, 17}, {99, 0, 100, 17}, {0, 17, 100, 18}};
  EXPECT_EQ(Alone.Fills, AloneWant);
  EXPECT_EQ(Below.Fills, BelowWant);
  // A row neither focused nor selected paints nothing.
  TFillCanvas Plain;
  Theme->DrawItemBackground(true, true, 0, 0, 0, &Plain, R);
  EXPECT_TRUE(Plain.Fills.empty());
}

TEST_F(List, RemovingTheFocusedRowMovesFocusToTheNextSelectableRow) {
  Fill({u"A", u"-", u"B", u"C"});
  L->FocusItem(L->GetItem(0));
  Free(L->GetItem(0));
  EXPECT_EQ(L->Count(), 3);
  EXPECT_EQ(Focused(), 1);  // B, past the divider
  EXPECT_EQ(L->GetItem(2)->ItemIndex, 2);
  L->FocusItem(L->GetItem(2));
  Free(L->GetItem(2));
  EXPECT_EQ(Focused(), 1);  // no next row: the previous one
  L->Clear();
  EXPECT_EQ(L->Count(), 0);
  EXPECT_EQ(L->TotalHeight, 0);
}

TEST_F(List, EnterClicksTheFocusedRow) {
  Fill({u"A", u"B"});
  RefPtr<TEventRecorder> Rec = New<TEventRecorder>();
  L->GetItem(1)->SetName(u"B");
  Rec->Watch(L->GetItem(1), {fc_Click});
  Root->SetFocus();
  L->FocusItem(L->GetItem(1));
  L->SetFocus();
  EXPECT_TRUE(Press(vk_Return, 0, kk_Char));
  EXPECT_EQ(Rec->Events, std::vector<std::string>{"B:13"});
}

}  // namespace
}  // namespace app::testing
