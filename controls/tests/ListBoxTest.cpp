// The list box: the content follows the list's size, a list that fits stays at the top, the
// focused row is kept in view, Page Down steps by the visible band, and the wheel scrolls.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "controls/Controls.h"
#include "controls/kvCommFrameControls.h"
#include "controls/kvControlStyles.h"
#include "controls/kvFrameListBox.h"
#include "controls/kvStdFrameControls.h"
#include "controls/tests/FrameTestSupport.h"
#include "controls/tests/ListTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kvTextInputClient.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;

class ListBox : public LightSheetTest {
protected:
  TFrameListBox* Box = nullptr;
  TCreateScrollBarHook SavedHook = nullptr;
  int32_t Row = 0;

  void SetUp() override {
    SavedHook = std::exchange(CreateScrollBarHook, &MakeFixedBar<10>);
    LightSheetTest::SetUp();
    Box = NewChildControl<TFrameListBox>(Root.Get());
  }
  void TearDown() override {
    Box = nullptr;
    LightSheetTest::TearDown();
    CreateScrollBarHook = SavedHook;
  }
  // Rows "0" .. "N-1" in a box as tall as Visible rows.
  void Fill(int32_t N, int32_t Visible) {
    Box->List->BeginUpdate();
    for (int32_t I = 0; I < N; ++I) Box->List->AddItem(std::u16string(1, char16_t(u'a' + I % 26)));
    Box->List->EndUpdate();
    Row = Box->List->GetItem(0)->Height;
    ASSERT_GT(Row, 0);
    Box->SetSize(150, Visible * Row);
    Root->SetFocus();
    Box->List->SetFocus();
  }
  bool Press(uint16_t Key, uint8_t Shift = 0) { return SendKey(Root.Get(), Key, kk_Down, Shift); }
  int32_t Focused() { return Box->List->FocusedItem() ? Box->List->FocusedItem()->ItemIndex : -1; }
};

TEST_F(ListBox, AListThatFitsFillsTheViewportAndStaysAtTheTop) {
  Fill(3, 5);
  EXPECT_EQ(Box->VertBar, nullptr);
  EXPECT_EQ(Box->Content->Width, Box->Viewport->Width);
  EXPECT_EQ(Box->Content->GetPosition().Y, 0);
  Box->Content->SetPosition(0, -7);  // however it got there
  Box->UpdateListSize();
  EXPECT_EQ(Box->Content->GetPosition().Y, 0);
}

TEST_F(ListBox, TheFocusedRowIsKeptInView) {
  Fill(20, 5);
  ASSERT_NE(Box->VertBar, nullptr);
  EXPECT_EQ(Box->Content->Height, 20 * Row);
  Press(vk_End);
  EXPECT_EQ(Focused(), 19);
  EXPECT_EQ(Box->VertOffset(), 15 * Row);
  Press(vk_Home);
  EXPECT_EQ(Box->VertOffset(), 0);
  for (int I = 0; I < 5; ++I) Press(vk_Down);
  EXPECT_EQ(Focused(), 5);
  EXPECT_EQ(Box->VertOffset(), Row);  // the row's bottom touches the viewport's bottom
}

TEST_F(ListBox, PageDownGoesToTheLastVisibleRowThenOnePageFurther) {
  Fill(20, 5);
  Press(vk_Home);
  EXPECT_TRUE(Press(vk_Next));
  EXPECT_EQ(Focused(), 4);  // the last row wholly in view
  EXPECT_EQ(Box->VertOffset(), 0);
  EXPECT_TRUE(Press(vk_Next));
  EXPECT_EQ(Focused(), 8);  // from row 4's top, one page down
  EXPECT_EQ(Box->VertOffset(), 4 * Row);
  EXPECT_TRUE(Press(vk_Prior));
  EXPECT_EQ(Focused(), 4);  // the first row wholly in view
  EXPECT_TRUE(Press(vk_Prior));
  EXPECT_EQ(Focused(), 0);
}

TEST_F(ListBox, TheWheelScrollsByRowsWithinTheRange) {
  Fill(20, 5);
  Box->Options |= lbo_FixedWheelStep;
  Box->SetVerticalSteps(Row, 5 * Row);
  RefPtr<TMouseData> M = New<TMouseData>();
  M->Kind = TMouseKind::Wheel;
  M->Wheel.StepsY = -3;  // towards the user: further down the list
  Box->List->GetItem(0)->MouseEvent(M.Get());
  EXPECT_EQ(Box->VertOffset(), 3 * Row);
  M->Wheel.StepsY = 100;
  Box->List->GetItem(0)->MouseEvent(M.Get());
  EXPECT_EQ(Box->VertOffset(), 0);
}

}  // namespace
}  // namespace app::testing
