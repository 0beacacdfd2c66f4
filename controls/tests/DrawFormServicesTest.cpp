// Drawn form services on forms without a window: the shadow's alpha ramp, the window settings
// of each form kind, the minimum size, the animation interval, the close answers of the first
// and later services, how a services object and its form part, and the paint a control asks for
// from inside its own paint.
#include <gtest/gtest.h>

#include <vector>

#include "controls/kvDrawFormServices.h"
#include "controls/tests/FrameTestSupport.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "winapp/kvTextInputClient.h"
#include "winapp/tests/DrawTestSupport.h"
#include "winapp/tests/FormTestSupport.h"

namespace app {
namespace {

std::string Text(const TRect& R) { return testing::RectText(R); }

uint32_t AlphaAt(TBitmap* B, int32_t X, int32_t Y) {
  return reinterpret_cast<uint32_t*>(static_cast<TSysBitmap*>(B)->Row8(Y))[X] >> 24;
}

// The shadow picture is a system bitmap: the bitmap factories must be in place.
class PopupShadow : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_imaging(); }
};

TEST_F(PopupShadow, TheRampRisesAsASquareAndFallsAsOne) {
  // Columns: t = i x 255 / 8; rows: t = j x 256 / 8. Halves round to even (row 7: 7.5 -> 8).
  const int32_t Columns[8] = {0, 8, 32, 71, 127, 184, 223, 247};
  const int32_t Rows[8] = {0, 8, 32, 72, 128, 184, 224, 247};
  for (int32_t I = 0; I < 8; ++I) {
    EXPECT_EQ(ShadowRampAlpha(I, 255), Columns[I]) << "column " << I;
    EXPECT_EQ(ShadowRampAlpha(I, 256), Rows[I]) << "row " << I;
  }
}

TEST_F(PopupShadow, ThePictureRampsAtItsEdgesAndIsClearInside) {
  RefPtr<TBitmap> B = MakeShadowBitmap(40, 30);
  ASSERT_EQ(B->Width, 40);
  ASSERT_EQ(B->Height, 30);
  EXPECT_EQ(AlphaAt(B.Get(), 0, 0), 0u);
  EXPECT_EQ(AlphaAt(B.Get(), 20, 7), 255u * 247 / 256);  // a top row, inner column: the row factor
  EXPECT_EQ(AlphaAt(B.Get(), 5, 7), 184u * 247 / 256);  // column ramp times row factor, truncated
  EXPECT_EQ(AlphaAt(B.Get(), 39, 15), 0u);              // the outermost column
  EXPECT_EQ(AlphaAt(B.Get(), 32, 15), 247u);            // an edge column between the ramps
  EXPECT_EQ(AlphaAt(B.Get(), 20, 15), 0u) << "the popup covers the inside";
  EXPECT_EQ(AlphaAt(B.Get(), 20, 29), 0u);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(static_cast<TSysBitmap*>(B.Get())->Row8(7))[20] & 0xFFFFFFu, 0u) << "black";
  // Too small for a ramp: opaque black.
  RefPtr<TBitmap> Tiny = MakeShadowBitmap(1, 5);
  for (int32_t Y = 0; Y < 5; ++Y) EXPECT_EQ(AlphaAt(Tiny.Get(), 0, Y), 255u);
}

TEST(FormKinds, EachKindHasItsWindowSettings) {
  struct TCase {
    uint8_t Kind, BorderStyle, BorderIcons;
    bool Taskbar;
  };
  const TCase Cases[] = {{0, 1, 7, true},  {1, 1, 5, true},  {2, 6, 7, true}, {3, 6, 1, false},
                         {4, 1, 5, false}, {5, 4, 7, false}, {6, 4, 7, false}};
  for (const TCase& C : Cases) {
    const TFormKindSettings S = FormKindSettings(C.Kind);
    EXPECT_EQ(S.BorderStyle, C.BorderStyle) << int(C.Kind);
    EXPECT_EQ(S.BorderIcons, C.BorderIcons) << int(C.Kind);
    EXPECT_EQ(S.ShowInTaskbar, C.Taskbar) << int(C.Kind);
  }
}

TEST(FormSizing, TheEdgeThatMovedIsPushedBackToTheMinimumSize) {
  const TRect Current{100, 100, 500, 400};
  struct TCase {
    const char* What;
    TRect Proposed;
    TRect Expected;
  };
  const TCase Cases[] = {
      {"left edge dragged right", {450, 100, 500, 400}, {300, 100, 500, 400}},
      {"right edge dragged left", {100, 100, 150, 400}, {100, 100, 300, 400}},
      {"top edge dragged down", {100, 390, 500, 400}, {100, 250, 500, 400}},
      {"bottom edge dragged up", {100, 100, 500, 120}, {100, 100, 500, 250}},
      {"large enough: untouched", {50, 50, 600, 600}, {50, 50, 600, 600}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Text(KeepMinSize(Current, C.Proposed, {200, 150})), Text(C.Expected)) << C.What;
  EXPECT_EQ(Text(KeepMinSize(Current, {0, 0, 1, 1}, {0, 0})), Text({0, 0, 1, 1}));
}

TEST(FormTimers, TheAnimationIntervalFollowsTheRefreshRateWithinSixtyToAThousandHertz) {
  const int32_t Rates[][2] = {{60, 16}, {30, 16}, {0, 16}, {75, 13}, {144, 6}, {1000, 1}, {2000, 1}};
  for (const auto& R : Rates) EXPECT_EQ(AnimationInterval(R[0]), R[1]) << R[0] << " Hz";
}

class WindowlessServices : public testing::FrameTest {
protected:
  TFormControllerFactory SavedFactory = nullptr;
  void SetUp() override {
    FrameTest::SetUp();
    CheckLeaks = false;  // the style stores and shared styles are made on first use
    ASSERT_EQ(FormServicesCount(), 0);
  }
  static RefPtr<TDrawFormServices> Make(uint8_t Kind = 0) {
    return New<TDrawFormServices>(Kind, &testsupport::MakeNoWindowController);
  }
};

TEST_F(WindowlessServices, TheRootControlFillsTheClientAreaAndLeadsToTheServices) {
  auto S = Make();
  ASSERT_TRUE(S->Form);
  TFrameControl* Root = S->Root;
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root, S->Form->RootControl.Get());
  EXPECT_EQ(Root->Width, S->Form->GetClientSize().X);
  EXPECT_EQ(GetFormServices(Root), S.Get());
  auto* Child = NewChildControl<testing::TLogControl>(Root, u"c", TRect{0, 0, 10, 10});
  EXPECT_EQ(GetFormServices(Child), S.Get());
  S->SetBounds({10, 20, 410, 320});
  EXPECT_EQ(Text(S->GetBounds()), Text({10, 20, 410, 320}));
  EXPECT_EQ(Root->Width, 400);
  EXPECT_EQ(Root->Height, 300);
  S->SetCursor(5);
  EXPECT_EQ(S->Form->DefaultCursor, 5);
  S->SetInputEnabled(false);
  EXPECT_TRUE(S->Form->InputDisabled);
  S->SetMinSize({200, 150});
  TRect R{10, 20, 50, 320};
  S->Form->AdjustBounds(R);
  EXPECT_EQ(Text(R), Text({10, 20, 210, 320}));
}

TEST_F(WindowlessServices, TheFirstServicesFreeTheirFormOnCloseAndLaterOnesHideIt) {
  auto First = Make();
  auto Second = Make(3);
  int32_t Action = -1;
  Second->Form->CloseQuery(Action);
  EXPECT_EQ(Action, 1);
  EXPECT_TRUE(Second->Form) << "a hidden form stays with its services";

  bool Allow = false;
  Second->OnCloseQuery = TFormCloseQuery([](void* D, TFormServices*) { return *static_cast<bool*>(D); }, &Allow);
  Second->Form->CloseQuery(Action);
  EXPECT_EQ(Action, 0);

  TServiceForm* Form = First->Form.Get();
  Form->CloseQuery(Action);
  EXPECT_EQ(Action, 2);
  EXPECT_FALSE(First->Form) << "the form is the window's to free now";
  EXPECT_EQ(Form->Services, nullptr);
  EXPECT_EQ(First->Root, nullptr);
  EXPECT_FALSE(Form->OnKey);
  // Every operation of services without a form does nothing.
  First->SetFlag(sf_Visible, true);
  EXPECT_FALSE(First->GetFlag(sf_Visible));
  EXPECT_EQ(Text(First->GetBounds()), Text({}));
  First->Repaint();
  EXPECT_FALSE(First->ShowPopup(Second.Get()));
  // The services may go before the window frees the form: nothing of the form leads to them.
  First.Reset();
  Free(Form);  // what the window does
}

TEST_F(WindowlessServices, ServicesThatGoTakeTheirFormAndTreeWithThem) {
  auto S = Make();
  RefPtr<TServiceForm> Form = S->Form;
  RefPtr<TFrameControl> Root(S->Root);
  S.Reset();
  EXPECT_EQ(Form->Services, nullptr);
  EXPECT_EQ(GetFormServices(Root.Get()), nullptr);
  EXPECT_EQ(FormServicesCount(), 0);
}

// A text input that counts the notifications its own handler hears.
class TCountingInput : public TTextInputClient {
public:
  int32_t Heard = 0;
  TCountingInput() { Handler = BindMethod<&TCountingInput::Hear>(this); }
  void Hear(TTextInputClient*, uint8_t, int32_t) { ++Heard; }
  bool ReplaceText(const std::u16string&, int32_t, int32_t) override { return true; }
  std::u16string GetText(const TTextRange&) override { return {}; }
  int32_t GetTextLength() override { return 0; }
};

TEST_F(WindowlessServices, ABoundTextInputBracketsItsChangesInTheFormsUpdateBracket) {
  auto S = Make();
  auto A = New<TCountingInput>();
  auto B = New<TCountingInput>();
  const TInputClientHandler Own = A->Handler;
  S->SetTextInputClient(A.Get());
  EXPECT_EQ(S->GetTextInputClient(), A.Get());
  NotifyInputClient(A.Get(), icn_KeyBegin);
  EXPECT_EQ(S->Form->UpdateCount, 1);
  EXPECT_EQ(S->InputUpdates, 1);
  NotifyInputClient(A.Get(), icn_SelectionChanged);
  NotifyInputClient(A.Get(), icn_KeyEnd);
  EXPECT_EQ(S->Form->UpdateCount, 0);
  EXPECT_EQ(A->Heard, 3) << "every notification still reaches the client's own handler";

  // Switching clients in the middle of a change closes its bracket and gives A its handler back.
  NotifyInputClient(A.Get(), icn_KeyBegin);
  S->SetTextInputClient(B.Get());
  EXPECT_EQ(S->Form->UpdateCount, 0);
  EXPECT_EQ(S->InputUpdates, 0);
  EXPECT_EQ(A->Handler, Own);
  EXPECT_EQ(S->GetTextInputClient(), B.Get());
  S.Reset();  // unbinds B as well
  NotifyInputClient(B.Get(), icn_KeyBegin);
  EXPECT_EQ(B->Heard, 1);
}

// A control that counts its paints and asks for the given number of further ones from inside
// them, as a paused show viewer does when its engine wants a repaint during a frame.
class TSelfInvalidating : public TFrameControl {
public:
  int32_t Paints = 0;
  int32_t AskAgain = 0;
  TSelfInvalidating(TDrawFrame* F, TRect Bounds) : TFrameControl(F) { SetBoundsRect(Bounds); }
  void Paint(TDrawSurfaceEx*) override {
    ++Paints;
    if (AskAgain > 0) {
      --AskAgain;
      Invalidate();
    }
  }
};

bool MakeMemorySurface(TDrawForm* Form, bool) {
  AttachDrawSurface(Form, New<TDevDrawSurface>(New<testsupport::TMemoryDrawer>()));
  return true;
}

class PaintedServices : public WindowlessServices {
protected:
  TDrawSurfaceFactory SavedSurfaceFactory = nullptr;
  void SetUp() override {
    WindowlessServices::SetUp();
    Initialize_imaging();  // the memory drawer's back buffer is a system bitmap
    SavedSurfaceFactory = std::exchange(DrawSurfaceFactory, &MakeMemorySurface);
  }
  void TearDown() override {
    DrawSurfaceFactory = SavedSurfaceFactory;
    WindowlessServices::TearDown();
  }
};

TEST_F(PaintedServices, AnInvalidationFromInsideAPaintGetsExactlyOneMorePaint) {
  auto S = Make();
  S->SetFlag(sf_Visible, true);
  S->Form->UpdateSurface(true);
  auto* C = NewChildControl<TSelfInvalidating>(S->Root, TRect{10, 10, 60, 40});
  S->Repaint();
  ASSERT_EQ(C->Paints, 1);
  C->AskAgain = 1;
  C->Invalidate();
  S->Repaint();
  ASSERT_EQ(C->Paints, 2);
  EXPECT_TRUE(S->Form->Device->TreeDirty) << "the request made during the paint waits for the next pass";
  // Without a window no timer runs the next pass: the next bracket does.
  S->Repaint();
  EXPECT_EQ(C->Paints, 3);
  S->Repaint();
  EXPECT_EQ(C->Paints, 3) << "one request, one more paint";
  C->Invalidate();
  S->Repaint();
  EXPECT_EQ(C->Paints, 4) << "later invalidations still reach the device";
  // Asked for during each of two paints: each gets its own next one, none more.
  C->AskAgain = 2;
  C->Invalidate();
  for (int32_t I = 0; I < 5; ++I) S->Repaint();
  EXPECT_EQ(C->Paints, 7);
}

}  // namespace
}  // namespace app
