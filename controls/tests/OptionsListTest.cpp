// The options list on fake text (captions 14 pixels high, lines 22 with the property margins):
// the scroll bar coming and going with the lines, the wheel stopping at both ends, column
// boundaries, radio properties in different lines, the drop-down value, the spacer and the
// caption text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "controls/Controls.h"
#include "controls/kvFrameOptionsList.h"
#include "controls/kvFrameOptionsProps.h"
#include "controls/kvStyledControls.h"
#include "controls/tests/FrameTestSupport.h"
#include "controls/tests/ListTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TMouseData;

// A factory in the shape AddProp takes. The radio button sits in a child frame of the property,
// and its own caption control is registered as the property's caption, so no separate caption is
// made. Detach gives up the local reference, so the property comes back as a raw pointer.
TOptionsProp* CreateRadioProp(TDrawFrame* Frame) {
  TOptionsProp* P = New<TOptionsProp>(Frame).Detach();
  TFrameRadioButton* R = CreateRadioButtonHook(P->CreateChildFrame(), nullptr).Detach();
  P->SetControls(R, R->GetCaptionControl());
  return P;
}

// The list is 200 by 110, so exactly five 22-pixel lines fit, and a bar, when shown, takes 10
// pixels off the width.
class OptionsList : public LightSheetTest {
protected:
  TFrameOptionsList* L = nullptr;
  TCreateScrollBarHook SavedBars = nullptr;

  void SetUp() override {
    // The hook is a global, so the old value is kept for TearDown. It is swapped before the list
    // exists, so that the list's bar comes from MakeFixedBar.
    SavedBars = std::exchange(CreateScrollBarHook, &MakeFixedBar<10>);
    LightSheetTest::SetUp();
    Root->Styles->Font.Size = 12;  // the recording device's line is 14 high
    Root->Styles->TextFont.Size = 12;
    L = NewFormComponent<TFrameOptionsList>(Root.Get(), false, true, true);
    L->SetBoundsRect({0, 0, 200, 110});
  }
  // The raw pointer is dropped before the base class releases the root, and the hook goes back
  // last, once the tree has been let go.
  void TearDown() override {
    L = nullptr;
    LightSheetTest::TearDown();
    CreateScrollBarHook = SavedBars;
  }
  TOptionsProp* AddCaptionLine(const std::u16string& Text) {
    return L->AddLine(0)->AddProp(&CreateCaptionProp, &Text, nullptr);
  }
  // Hands the event straight to the panel, without the device's dispatch. Negative steps scroll
  // towards the later lines, 32 pixels a step.
  void Wheel(int32_t Steps) {
    RefPtr<TMouseData> M = New<TMouseData>();
    M->Kind = TMouseKind::Wheel;
    M->Wheel.StepsY = Steps;
    L->Panel->MouseEvent(M.Get());
  }
};

TEST_F(OptionsList, ScrollBarComesAndGoesWithTheLines) {
  // Without the format's default column, the single caption has the whole line.
  L->GetLineFormat(0)->Clear();
  for (int I = 0; I < 5; ++I) AddCaptionLine(u"line");
  EXPECT_EQ(L->Lines[0]->Height, 22);
  EXPECT_FALSE(L->ScrollBarShown());  // 110 of 110
  EXPECT_EQ(L->Panel->GetPosition().Y, 0);
  AddCaptionLine(u"more");
  AddCaptionLine(u"more");
  ASSERT_TRUE(L->ScrollBarShown());
  EXPECT_EQ(L->ScrollBar->GetBoundsRect().Left, 190);
  EXPECT_EQ(L->Lines[0]->Width, 190);
  // Seven lines of 22 make 154, which is 44 more than the 110 in view.
  EXPECT_EQ(L->ScrollRange(), 44);
  Wheel(-1);
  EXPECT_EQ(L->ScrollOffset(), 32);
  // The bar's position is a fraction of the scroll range, not a pixel offset.
  EXPECT_FLOAT_EQ(L->ScrollBar->Position, 32.0f / 44.0f);
  // The last line goes first, so index 5 still names the other added line.
  L->DeleteLine(6);
  L->DeleteLine(5);
  EXPECT_FALSE(L->ScrollBarShown());
  // With five lines left the range is zero, so the old offset of 32 cannot stand.
  EXPECT_EQ(L->ScrollOffset(), 0);
  EXPECT_EQ(L->Lines[0]->Width, 200);
}

TEST_F(OptionsList, WheelStopsAtBothEnds) {
  for (int I = 0; I < 8; ++I) AddCaptionLine(u"line");  // 176 high
  ASSERT_EQ(L->ScrollRange(), 66);
  Wheel(-1);
  EXPECT_EQ(L->ScrollOffset(), 32);
  Wheel(-1);
  EXPECT_EQ(L->ScrollOffset(), 64);
  // Three steps from 64 would reach 160; the offset stops at the range, 176 - 110 = 66.
  Wheel(-3);
  EXPECT_EQ(L->ScrollOffset(), 66);
  Wheel(5);
  EXPECT_EQ(L->ScrollOffset(), 0);
  Wheel(1);
  EXPECT_EQ(L->ScrollOffset(), 0);
  // Half of the 66-pixel range is 33.
  L->ScrollBar->SetValues(0.5f, 0.5f, true);  // the bar scrolls the panel
  EXPECT_EQ(L->ScrollOffset(), 33);
}

TEST_F(OptionsList, ColumnsSplitTheLine) {
  TOptionsLine* Line = L->AddLine(0);
  TOptionsProp* A = Line->AddProp(&CreateCaptionProp, nullptr, nullptr);
  TOptionsProp* B = Line->AddProp(&CreateCaptionProp, nullptr, nullptr);
  // One column at 12: the first property is 12 wide (less its margins), the second the rest.
  EXPECT_EQ(RectText(A->GetBoundsRect()), "(3,4,9,18)");
  EXPECT_EQ(RectText(B->GetBoundsRect()), "(15,4,197,18)");
  TOptionsLineFormat* F = L->GetLineFormat(1);
  F->AddColumn(80);
  F->AddColumn(50);
  // The columns are deliberately out of order: 80 is pulled back to the later 50, which leaves the
  // column between them with no width.
  F->MonotoneColumns = true;
  TOptionsLine* M = L->AddLine(1);
  EXPECT_EQ(M->ColumnX(0), 0);
  EXPECT_EQ(M->ColumnX(1), 50);  // never right of a later column
  EXPECT_EQ(M->ColumnX(2), 50);
  // The index past the last column gives the line's right edge.
  EXPECT_EQ(M->ColumnX(3), 200);
  L->GetLineFormat(0)->Clear();
  TOptionsLine* Single = L->AddLine(0);
  TOptionsProp* S = Single->AddProp(&CreateCaptionProp, nullptr, nullptr);
  EXPECT_EQ(S->Width, 194);  // the whole line less the margins
  L->Margins = {15, 15, 15, 15};
  // Lays the lines out again with the new margins: 15 + 3 = 18 on the left and 200 - 15 - 3 = 182
  // on the right.
  L->Relayout(0);
  EXPECT_EQ(RectText(S->GetBoundsRect()), "(18,4,182,18)");
}

// The two buttons have different parents, so the exclusion has to reach across lines. It is
// checked in both directions.
TEST_F(OptionsList, RadioPropertiesInDifferentLinesUncheckEachOther) {
  TOptionsProp* A = L->AddLine(0)->AddProp(&CreateRadioProp, nullptr, nullptr);
  TOptionsProp* B = L->AddLine(0)->AddProp(&CreateRadioProp, nullptr, nullptr);
  auto* RA = static_cast<TFrameRadioButton*>(A->Control);
  auto* RB = static_cast<TFrameRadioButton*>(B->Control);
  RA->SetChecked(true);
  RB->SetChecked(true);
  EXPECT_FALSE(RA->Checked);
  RA->SetChecked(true);
  EXPECT_FALSE(RB->Checked);
}

TEST_F(OptionsList, DropDownShowsTheChosenItem) {
  const std::u16string Items = u"A|B|C";
  auto* P = static_cast<TComboProp*>(L->AddLine(0)->AddProp(&CreateDropDownProp, &Items, nullptr));
  EXPECT_EQ(P->CaptionControl->Caption, u"A");
  // Without value names, the value is the zero-based index of the choice as text.
  EXPECT_EQ(P->GetValueText(), u"0");
  P->SetValueText(u"2");
  EXPECT_EQ(P->CaptionControl->Caption, u"C");
  EXPECT_EQ(P->GetValueText(), u"2");
  P->SetValueText(u"7");  // no such choice
  EXPECT_EQ(P->GetValueText(), u"2");
  std::u16string Data;
  P->GetDataText(Data);
  EXPECT_EQ(Data, u"A|B|C");
  EXPECT_EQ(P->Popup->Items.size(), 3u);
  // Names replace indexes in the value text but leave the choice alone: index 2 now reads as
  // "third".
  P->ValueNames = {u"first", u"second", u"third"};
  EXPECT_EQ(P->GetValueText(), u"third");
  // Names match regardless of case, so this picks index 1, the item "B".
  P->SetValueText(u"SECOND");
  EXPECT_EQ(P->CaptionControl->Caption, u"B");
}

TEST_F(OptionsList, EmptyLineGetsAnEightPixelSpacer) {
  TOptionsLine* First = L->AddLine(0);
  L->AddLine(0);
  ASSERT_EQ(First->PropCount(), 1);
  EXPECT_EQ(First->Props[0]->Height, 8);
  // The spacer's 8 pixels plus the property margins of 4 above and 4 below.
  EXPECT_EQ(First->Height, 16);
  EXPECT_EQ(L->Lines[1]->GetPosition().Y, 16);
}

TEST_F(OptionsList, CaptionDropsAmpersands) {
  TOptionsProp* P = AddCaptionLine(u"&File && more");
  EXPECT_EQ(P->CaptionControl->Caption, u"File & more");
  std::u16string Data;
  P->GetDataText(Data);
  // The data text is the caption as shown, with "&&" already reduced to one ampersand, not the
  // string passed in.
  EXPECT_EQ(Data, u"File & more");
}

TEST_F(OptionsList, EditPropertyReadsAndWritesItsField) {
  const std::u16string V = u"start";
  // The third argument is the starting value; the caption and drop-down properties get their text
  // through the second.
  TOptionsProp* P = L->AddLine(0)->AddProp(&CreateEditProp, nullptr, &V);
  ASSERT_NE(EditOfProp(P), nullptr);
  EXPECT_TRUE(P->HasValue());
  EXPECT_EQ(EditOfProp(P)->GetText(), u"start");
  EditOfProp(P)->SetText(u"typed");
  // The text was set on the edit itself, so the property must read its value from there rather
  // than from a copy of "start".
  EXPECT_EQ(P->GetValueText(), u"typed");
}

}  // namespace
}  // namespace app::testing
