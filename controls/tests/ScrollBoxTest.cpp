// The scroll box: which bars a content size brings in, their lengths, the offset kept within
// the scrollable range, and scrolling by the bars.
#include <gtest/gtest.h>

#include <utility>

#include "controls/Controls.h"
#include "controls/kvCommFrameControls.h"
#include "controls/kvFrameScrollBox.h"
#include "controls/kvStdFrameControls.h"
#include "controls/tests/FrameTestSupport.h"
#include "controls/tests/ListTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"

namespace app::testing {
namespace {

constexpr int32_t BarThickness = 16;

// Fixture with a 600 by 400 root on a recording device, where every scroll bar the boxes create is
// 16 pixels thick. The fixed thickness lets the tests state viewport sizes as plain numbers.
class ScrollBox : public FrameTest {
protected:
  RefPtr<TRecordingDevice> Dev;
  RefPtr<TFrameControl> Root;
  TCreateScrollBarHook SavedHook = nullptr;

  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_controls();
  }
  void SetUp() override {
    SavedHook = std::exchange(CreateScrollBarHook, &MakeFixedBar<BarThickness>);
    FrameTest::SetUp();
    // Deferred freeing is opened before the first control exists and closed in TearDown after the
    // root and the device are released, so it spans the whole life of the tree.
    BeginDeferredFree();
    Dev = New<TRecordingDevice>();
    Root = New<TLogControl>(TDrawFrame::CreateRoot(Dev).Detach(), u"Root", TRect{0, 0, 600, 400});
  }
  void TearDown() override {
    Root.Reset();
    Dev.Reset();
    EndDeferredFree();
    FrameTest::TearDown();
    CreateScrollBarHook = SavedHook;
  }
  // Makes a box of W by H whose content already has its size when the box gets its own. The
  // pointer is not owning: the box lives in the root's tree, and boxes made in a loop pile up
  // there until TearDown.
  TFrameScrollBox* Box(int32_t W, int32_t H, int32_t ContentW, int32_t ContentH) {
    auto* B = NewChildControl<TFrameScrollBox>(Root.Get());
    B->Content->SetSize(ContentW, ContentH);
    B->SetSize(W, H);
    return B;
  }
  // Returns the bar flags after checking that each flag agrees with its bar pointer. The checks do
  // not stop the test, so callers that go on to use a bar need their own null check.
  static uint8_t Bars(TFrameScrollBox* B) {
    EXPECT_EQ(B->HorzBar != nullptr, (B->ScrollBars & sb_HorzBar) != 0);
    EXPECT_EQ(B->VertBar != nullptr, (B->ScrollBars & sb_VertBar) != 0);
    return B->ScrollBars;
  }
};

struct TBarCase {
  const char* What;
  int32_t W, H, ContentW, ContentH;
  uint8_t Bars;
  TPoint Viewport;
};

TEST_F(ScrollBox, ContentSizeDecidesTheBars) {
  // A bar takes 16 pixels from the other direction, so one bar can call for the second. Content of
  // 150 by 300 gets a vertical bar and still fits in the remaining 184; content of 300 by 50 gets
  // a horizontal one and fits in the remaining 84.
  const TBarCase Cases[] = {
      {"smaller than the viewport", 200, 100, 150, 80, 0, {200, 100}},
      {"exactly as large", 200, 100, 200, 100, 0, {200, 100}},
      {"taller only", 200, 100, 150, 300, sb_VertBar, {200 - BarThickness, 100}},
      {"wider only, with room under the horizontal bar", 200, 100, 300, 50, sb_HorzBar, {200, 100 - BarThickness}},
      // The horizontal bar leaves 84 pixels, less than the content's 90: a vertical bar too.
      {"wider, and the horizontal bar makes it taller", 200, 100, 300, 90, sb_HorzBar | sb_VertBar,
       {200 - BarThickness, 100 - BarThickness}},
      // The vertical bar leaves 184 pixels, less than the content's 190: a horizontal bar too.
      {"taller, and the vertical bar makes it wider", 200, 100, 190, 300, sb_HorzBar | sb_VertBar,
       {200 - BarThickness, 100 - BarThickness}},
  };
  for (const TBarCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TFrameScrollBox* B = Box(C.W, C.H, C.ContentW, C.ContentH);
    EXPECT_EQ(Bars(B), C.Bars);
    EXPECT_EQ(B->Viewport->Width, C.Viewport.X);
    EXPECT_EQ(B->Viewport->Height, C.Viewport.Y);
    EXPECT_EQ(B->Content->GetPosition().X, 0);
    EXPECT_EQ(B->Content->GetPosition().Y, 0);
    if (B->VertBar) {
      EXPECT_EQ(B->VertBar->GetPosition().X, C.W - BarThickness);
      // With both bars present each stops short of the corner they would share: the vertical one
      // is 100 - 16 = 84 high and the horizontal one 200 - 16 = 184 wide.
      EXPECT_EQ(B->VertBar->Height, C.H - (B->HorzBar ? BarThickness : 0));
    }
    if (B->HorzBar) {
      EXPECT_EQ(B->HorzBar->GetPosition().Y, C.H - BarThickness);
      EXPECT_EQ(B->HorzBar->Width, C.W - (B->VertBar ? BarThickness : 0));
    }
  }
}

TEST_F(ScrollBox, BarsComeAndGoWithTheContent) {
  TFrameScrollBox* B = Box(200, 100, 150, 80);
  EXPECT_EQ(Bars(B), 0);
  // Only the content is resized here; the box has to notice that by itself and add or drop its
  // bar.
  B->Content->SetSize(150, 500);
  EXPECT_EQ(Bars(B), sb_VertBar);
  B->Content->SetSize(150, 50);
  EXPECT_EQ(Bars(B), 0);
}

TEST_F(ScrollBox, OnePixelOfOverflowEnablesTheBarAndNoneDisablesIt) {
  TFrameScrollBox* B = Box(200, 100, 150, 101);
  ASSERT_NE(B->VertBar, nullptr);
  EXPECT_TRUE(B->VertBar->IsEnabled());
  // The page size is the visible share of the content, here 100 of 101 pixels.
  EXPECT_FLOAT_EQ(B->VertBar->PageSize, 100.0f / 101.0f);

  // Without automatic bars the bar stays, disabled, when the content fits exactly.
  B->SetAutoScroll(false);
  B->SetScrollBars(sb_VertBar);
  // The viewport is read while the fixed bar is in place, so its width is already reduced and the
  // content fits to the pixel. An overflow of 0 disables the bar, and one more pixel below enables
  // it.
  B->Content->SetSize(B->Viewport->Width, B->Viewport->Height);
  ASSERT_NE(B->VertBar, nullptr);
  EXPECT_FALSE(B->VertBar->IsEnabled());
  B->Content->SetSize(B->Viewport->Width, B->Viewport->Height + 1);
  EXPECT_TRUE(B->VertBar->IsEnabled());
}

TEST_F(ScrollBox, ABoxUnderFortyEightPixelsStillGetsAFortyEightPixelBar) {
  // The box is 30 high, so the bar at its minimum length of 48 is longer than the box itself.
  TFrameScrollBox* B = Box(100, 30, 80, 200);
  ASSERT_NE(B->VertBar, nullptr);
  EXPECT_EQ(B->VertBar->Height, MinScrollBoxBarLength);
  EXPECT_EQ(B->VertBar->Width, BarThickness);
}

TEST_F(ScrollBox, ShrinkingTheContentAtTheEndPullsTheOffsetBack) {
  TFrameScrollBox* B = Box(200, 100, 150, 500);
  // The greatest offset is content minus viewport, 500 - 100 = 400, which the bar shows as
  // position 1. After the content shrinks to 250 it is 150, and the old 400 is pulled back to
  // that.
  B->ScrollTo(0, 400);
  EXPECT_EQ(B->VertOffset(), 400);
  EXPECT_FLOAT_EQ(B->VertBar->Position, 1.0f);
  B->Content->SetSize(150, 250);
  EXPECT_EQ(B->VertOffset(), 150);
  EXPECT_EQ(B->Content->GetPosition().Y, -150);
  EXPECT_FLOAT_EQ(B->VertBar->Position, 1.0f);
  // Shrinking below the viewport scrolls back to the top and drops the bar.
  B->Content->SetSize(150, 60);
  EXPECT_EQ(B->VertOffset(), 0);
  EXPECT_EQ(B->VertBar, nullptr);
}

TEST_F(ScrollBox, MovingABarScrollsTheContentToTheRoundedOffset) {
  TFrameScrollBox* B = Box(200, 100, 401, 301);  // both bars: viewport 184 x 84
  ASSERT_NE(B->VertBar, nullptr);
  ASSERT_NE(B->HorzBar, nullptr);
  B->VertBar->SetValues(0.5f, B->VertBar->PageSize, true);  // range 217: 108.5 rounds to 109
  EXPECT_EQ(B->VertOffset(), 109);
  B->HorzBar->SetValues(1.0f, B->HorzBar->PageSize, true);
  EXPECT_EQ(B->HorzOffset(), 401 - 184);
  // Steps are given to the bar as fractions of the scrollable range, 301 - 84 = 217, so 8 and 64
  // pixels become 8/217 and 64/217. They change whenever the range does.
  EXPECT_FLOAT_EQ(B->VertBar->SmallStep, 8.0f / 217.0f);
  EXPECT_FLOAT_EQ(B->VertBar->LargeStep, 64.0f / 217.0f);
}

TEST_F(ScrollBox, ChildrenGoIntoTheContentAndTheBoxTakesNoClicks) {
  TFrameScrollBox* B = Box(200, 100, 150, 80);
  // The child is created on the box but ends up under Content, so code that walks up from it meets
  // Content as the parent and not the box.
  auto* Child = NewChildControl<TLogControl>(B, u"Child", TRect{0, 0, 10, 10});
  EXPECT_EQ(Child->Parent, B->Content);
  EXPECT_FALSE(B->ContainsPoint(5, 5));
}

}  // namespace
}  // namespace app::testing
