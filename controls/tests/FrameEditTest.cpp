// The edit field on an injected clock: the frame's hover fade in and out and its reversal,
// focus keeping the frame hot, the cached part pictures, the disabled look, and the layout of
// the button parts.
#include <gtest/gtest.h>

#include <string>

#include "controls/Controls.h"
#include "controls/kvFrameEdit.h"
#include "controls/kvStyledControls.h"
#include "controls/tests/FrameTestSupport.h"
#include "controls/tests/ListTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TMouseData;

// In milliseconds, and moved only by the tests, so a fade stands still between two reads unless a
// test adds to it.
constinit int64_t Now = 0;
int64_t FakeNow() { return Now; }

// Gives each test a field 120 wide on the fake clock. F is a plain pointer and owns nothing.
class FrameEdit : public LightSheetTest {
protected:
  TFrameEdit* F = nullptr;
  std::unique_ptr<ScopedValue<TStyledClock>> Clock;

  void SetUp() override {
    // Installed before the base set-up and dropped after the base tear-down, so whatever the base
    // builds or destroys also runs on the fake clock.
    Clock = std::make_unique<ScopedValue<TStyledClock>>(StyledControlsClock, &FakeNow);
    // The variable outlives a test, so each one starts again from the same non-zero time.
    Now = 10000;
    LightSheetTest::SetUp();
    F = NewChildControl<TFrameEdit>(Root.Get());
    F->SetBoundsRect({10, 10, 130, 10});  // the height follows the text
  }
  void TearDown() override {
    F = nullptr;
    LightSheetTest::TearDown();
    Clock.reset();
  }
  // Calls the handler directly, with no dispatch or hit test before it.
  void MoveOverFrame() {
    RefPtr<TMouseData> M = New<TMouseData>();
    M->Kind = TMouseKind::Move;
    M->Pos = {1, 1};
    F->MouseEvent(M.Get());
  }
  float Fade() { return F->Parts[0].Fade.Value(); }
  // Names the picture last rendered, not the current state. After moving the clock, call
  // RenderParts before comparing keys.
  std::u16string Key0() { return F->Parts[0].Image ? F->Parts[0].Image->Params.Name : u"none"; }
};

TEST_F(FrameEdit, HoverFadesInOverFiftyAndOutOverThirtyMilliseconds) {
  MoveOverFrame();
  EXPECT_EQ(F->Parts[0].Fade.Active, 1);
  EXPECT_FLOAT_EQ(Fade(), 0.0f);
  Now += 25;
  EXPECT_FLOAT_EQ(Fade(), 0.5f);
  Now += 25;
  EXPECT_FLOAT_EQ(Fade(), 1.0f);
  EXPECT_EQ(F->Parts[0].Fade.Active, 0);
  F->RenderParts(false);
  // The key holds the fade in 256ths: 1.0 gives 256, and the 0.5 used further down gives 128.
  EXPECT_EQ(Key0(), TEditStyle::PartKey(F->Width, F->Height, 256, false, true));
  F->MouseLeave();
  Now += 15;
  EXPECT_FLOAT_EQ(Fade(), 0.5f);
  Now += 15;
  EXPECT_FLOAT_EQ(Fade(), 0.0f);
  F->RenderParts(false);
  EXPECT_EQ(Key0(), TEditStyle::PartKey(F->Width, F->Height, 0, false, true));
}

// In takes 50 ms and out 30 ms. 20/50 gives 0.4, 6/30 takes off 0.2, and 10/50 brings it back to
// 0.4, with no jump at either turn.
TEST_F(FrameEdit, ReversedFadeContinuesFromWhereItWas) {
  MoveOverFrame();
  Now += 20;  // 0.4 of the way in
  F->MouseLeave();
  EXPECT_NEAR(Fade(), 0.4f, 1e-5);
  Now += 6;  // out at 1/30 a millisecond
  EXPECT_NEAR(Fade(), 0.2f, 1e-5);
  MoveOverFrame();
  EXPECT_NEAR(Fade(), 0.2f, 1e-5);
  Now += 10;
  EXPECT_NEAR(Fade(), 0.4f, 1e-5);
}

TEST_F(FrameEdit, FocusKeepsTheFrameHot) {
  F->Editor->SetFocus();
  EXPECT_TRUE(F->Focused);
  Now += 50;
  EXPECT_FLOAT_EQ(Fade(), 1.0f);
  MoveOverFrame();
  F->MouseLeave();
  // Longer than the 30 ms fade out, so a fade started by the leave would have reached 0 by now.
  Now += 50;
  EXPECT_FLOAT_EQ(Fade(), 1.0f);
}

TEST_F(FrameEdit, FocusingTheFieldFocusesItsEditor) {
  F->SetFocus();
  EXPECT_TRUE(F->Editor->Focused);
}

// RenderPart answers whether it changed Image. An equal key keeps the same object, and one
// differing flag makes a new picture.
TEST_F(FrameEdit, EqualPartsReuseTheCachedPicture) {
  RefPtr<TImage> Image;
  EXPECT_TRUE(F->Style->RenderPart(Image, 0, 40, 20, ek_Plain, 0.5f, false, true));
  TImage* First = Image.Get();
  EXPECT_FALSE(F->Style->RenderPart(Image, 0, 40, 20, ek_Plain, 0.5f, false, true));
  EXPECT_EQ(Image.Get(), First);
  EXPECT_TRUE(F->Style->RenderPart(Image, 0, 40, 20, ek_Plain, 0.5f, true, true));
  EXPECT_EQ(Image->Params.Name, u"DefEditTh:40,20,128,TT");
  EXPECT_TRUE(F->Style->RenderPart(Image, 0, 0, 20, ek_Plain, 0.5f, true, true));  // nothing to draw
  EXPECT_EQ(Image, nullptr);
  // Image is already null, so drawing nothing again is no change.
  EXPECT_FALSE(F->Style->RenderPart(Image, 0, 0, 20, ek_Plain, 0.5f, true, true));
}

TEST_F(FrameEdit, DisabledFieldIsGreyAndReadOnly) {
  F->SetText(u"abc");
  F->SetEnabled(false);
  EXPECT_TRUE(F->Editor->ReadOnly);
  EXPECT_EQ(Key0().substr(Key0().size() - 2), u"FF");
  TFontParams Font;
  F->Editor->GetFontParams(Font);
  // The mask drops the alpha byte, leaving only the colour to compare.
  EXPECT_EQ(FColorToColorA(Font.Color, 0), F->Style->Styles->Shadow3D & 0x00FFFFFFu);
  F->SetEnabled(true);
  EXPECT_FALSE(F->Editor->ReadOnly);
}

// Two pixels of border above and below leave 18 of the 22, split at 11 into 9 and 9. Part 1 is the
// lower half and part 2 the upper.
TEST_F(FrameEdit, SpinFieldTwentyTwoHighHasTwoNinePixelHalves) {
  TEditLayout L;
  F->Style->LayoutParts(L, 100, 22, ek_Spin);
  EXPECT_EQ(L.PartCount, 3);
  EXPECT_EQ(RectText(L.Parts[2].Rect), "(82,2,98,11)");  // upper
  EXPECT_EQ(RectText(L.Parts[1].Rect), "(82,11,98,20)");  // lower
  EXPECT_EQ(RectText(L.TextRect), "(5,4,79,18)");
  F->Style->LayoutParts(L, 100, 22, ek_DropDown);
  EXPECT_EQ(L.PartCount, 2);
  EXPECT_EQ(RectText(L.Parts[1].Rect), "(82,2,98,20)");
  // A kind outside the known ones gets the frame alone, without a button.
  F->Style->LayoutParts(L, 100, 22, 7);
  EXPECT_EQ(L.PartCount, 1);
}

// Runs the two calculations against each other: the outer size for a 60x14 text, laid out again,
// must return 60x14 for each kind.
TEST_F(FrameEdit, OuterSizeLeavesTheTextItsSize) {
  for (uint8_t Kind : {ek_Plain, ek_DropDown, ek_Spin}) {
    const TPoint P = F->Style->ContentToOuterSize(60, 14, Kind);
    TEditLayout L;
    F->Style->LayoutParts(L, P.X, P.Y, Kind);
    EXPECT_EQ(L.TextRect.Right - L.TextRect.Left, 60) << int(Kind);
    EXPECT_EQ(L.TextRect.Bottom - L.TextRect.Top, 14) << int(Kind);
  }
  // The field's height follows its editor's line height.
  EXPECT_EQ(F->Height, F->Editor->GetHeightForWidth(0) + 8);
  EXPECT_EQ(F->Editor->GetBoundsRect().Left, 5);
}

}  // namespace
}  // namespace app::testing
