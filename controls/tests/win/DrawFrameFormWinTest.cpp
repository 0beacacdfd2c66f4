// Drawn forms on real windows: the update bracket that coalesces paints, the animation timer's
// period from the (injected) refresh rate, the press that ends outside the window or in another
// window's capture, the leave of the window, keys a control takes, hidden forms, modal runs over
// an owner, the close answers of the first and later forms, and popups over their owner.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvDrawFormServices.h"
#include "controls/tests/win/DrawFormWinFixture.h"
#include "foundation/Clock.h"
#include "foundation/Foundation.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "imaging/Imaging.h"
#include "winapp/kvAppPostman.h"
#include "winapp/kvTimer2.h"
#include "winapp/winDesktops.h"
#include "winapp/tests/ScreenTestSupport.h"
#include "winapp/win/winApplication.h"
#include "winapp/win/winDrawForm.h"

namespace app {
namespace drawframeformwin_test {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;
using testsupport::SendMouse;
using testsupport::TQueued;

// A control that counts what reaches it.
class TProbe : public TFrameControl {
  using inherited = TFrameControl;

public:
  // Running totals that no method here resets; a test zeroes the one it measures once its set-up
  // has settled.
  int32_t Paints = 0, Ticks = 0, Leaves = 0, Keys = 0;
  std::vector<std::string> Mouse;  // "down 1", "up 1", ...
  // 0 means no key is taken.
  uint16_t TakeKey = 0;            // a key this control marks handled
  std::function<void()> OnClick;   // on a left-button release
  bool TickOnce = false;
  // Paint uses up one per call, so a value of 1 causes one extra paint and cannot loop for ever.
  int32_t AskAgain = 0;            // paints that invalidate the probe from inside themselves

  TProbe(TDrawFrame* F, TRect Bounds) : TFrameControl(F) { SetBoundsRect(Bounds); }

  void Paint(TDrawSurfaceEx*) override {
    ++Paints;
    if (AskAgain > 0) {
      --AskAgain;
      Invalidate();
    }
  }
  // A captured event counts as a hit wherever it lies, without asking the inherited test. That is
  // how a release at (-40, 500) still reaches a probe placed at {10, 10, 110, 60}.
  int32_t HitTest(TMouseData* M) override { return M->Captured ? 1 : inherited::HitTest(M); }
  void MouseEvent(TMouseData* M) override {
    static const char* Kinds[] = {"move", "down", "up", "dbl", "wheel"};
    // Moves are left out so the tests can compare exact lists of presses and releases. Kinds is
    // indexed by the enum's value, so its order must follow TMouseKind.
    if (M->Kind != TMouseKind::Move) Mouse.push_back(std::string(Kinds[static_cast<size_t>(M->Kind)]) + " " +
                                                std::to_string(static_cast<int32_t>(M->Button)));
    // OnClick may run a whole modal loop, and the inherited handling of the release then waits
    // until that loop has ended.
    if (M->Kind == TMouseKind::Up && M->Button == TMouseButton::Left && OnClick) OnClick();
    inherited::MouseEvent(M);
  }
  void MouseLeave() override {
    ++Leaves;
    inherited::MouseLeave();
  }
  void DoTick() override { ++Ticks; }
  void KeyEvent(TKeyboardData* K) override {
    // Counts key-downs whether or not this control then takes the key.
    if (K->Kind == kk_Down) ++Keys;
    // The mark is set for every kind of event of that key, not just the key-down, and before the
    // inherited handling sees it.
    if (TakeKey != 0 && K->Key == TakeKey) K->Handled = true;
    inherited::KeyEvent(K);
  }
};

// Runs Fn from the application queue (inside a modal loop, say).
// Logs when a form is hidden ("<name> hidden").
class TVisibilityLog : public TEventHandler {
public:
  // Not owned and not checked for null: set it before subscribing, and keep the vector alive as
  // long as events can arrive.
  std::vector<std::string>* Log = nullptr;
  std::string Name;
  void HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) override {
    // The test subscribes with the same fu_Visible + 1 code. The form's Visible is read to tell
    // hiding from showing, and only hiding is logged.
    if (Tag == fu_Visible + 1 && !static_cast<TKvForm*>(Sender)->Visible) Log->push_back(Name + " hidden");
    TEventHandler::HandleEvent(Sender, Tag, Data);
  }
};

class DrawFrameFormWin : public testsupport::DrawFormWinTest {
protected:
  // A probe on the form, placed and shown by the clip pass that closing a bracket runs.
  static TProbe* Probe(TFormServices* S, TRect Bounds) {
    TProbe* P = NewChildControl<TProbe>(S->Root, Bounds);
    // This may already count paints on the new probe, so tests that compare paint counts reset
    // Paints afterwards.
    S->Repaint();
    return P;
  }
};

TEST_F(DrawFrameFormWin, TenInvalidationsInOneBracketPaintOnce) {
  TDrawFormServices* S = Make(0, {100, 100, 400, 300});
  TProbe* P = Probe(S, {10, 10, 110, 60});
  Pump(30);
  // Drops the paints made while the form was being set up, so the counts below start from zero.
  P->Paints = 0;
  TServiceForm* F = S->Form.Get();
  WithUpdate(F, [&] {
    for (int32_t I = 0; I < 10; ++I) P->Invalidate();
    EXPECT_EQ(P->Paints, 0) << "nothing paints inside the bracket";
  });
  EXPECT_EQ(P->Paints, 1);
  // Brackets nest: only the outermost end paints.
  WithUpdate(F, [&] {
    // The inner bracket ends while the outer one is still open, so the count must stay at 1 here
    // and reach 2 only after the outer end.
    WithUpdate(F, [&] { P->Invalidate(); });
    EXPECT_EQ(P->Paints, 1);
  });
  EXPECT_EQ(P->Paints, 2);
  // Gives a wrongly queued paint time to run before the count is compared again.
  Pump(30);
  EXPECT_EQ(P->Paints, 2) << "no further paint was left pending";
}

TEST_F(DrawFrameFormWin, AnInvalidationFromInsideAPaintPaintsOnceMoreByItself) {
  TDrawFormServices* S = Make(0, {100, 100, 400, 300});
  TProbe* P = Probe(S, {10, 10, 110, 60});
  Pump(30);
  TServiceForm* F = S->Form.Get();
  // With the timer idle at the start, the second paint below shows that the invalidation itself
  // started it.
  ASSERT_FALSE(F->AnimTimer->Enabled) << "no ticks are registered";
  P->Paints = 0;
  P->AskAgain = 1;
  P->Invalidate();
  // Runs the first paint, during which AskAgain falls from 1 to 0 and the probe invalidates
  // itself. The count is still 1 on return, so the nested request is deferred rather than painted
  // recursively or lost.
  S->Repaint();
  ASSERT_EQ(P->Paints, 1);
  EXPECT_GE(PumpUntil([&] { return P->Paints == 2; }), 0) << "the animation timer runs the next paint";
  Pump(100);
  EXPECT_EQ(P->Paints, 2) << "and nothing after it";
  EXPECT_FALSE(F->AnimTimer->Enabled) << "the timer stops once the paint it ran for is done";
  // An ordinary invalidation must still work afterwards, which shows that the nested request left
  // no stale state behind.
  P->Invalidate();
  S->Repaint();
  EXPECT_EQ(P->Paints, 3);
}

TEST_F(DrawFrameFormWin, TheAnimationIntervalComesFromTheRefreshRate) {
  // Pairs of refresh rate in Hz and expected interval in ms. 1000 / 60 gives 16 and 1000 / 144
  // gives 6, both rounded down. 30 Hz would give 33 but is held to 16, and 2000 Hz would give 0
  // but is raised to 1.
  const int32_t Rates[][2] = {{60, 16}, {30, 16}, {144, 6}, {2000, 1}};
  for (const auto& R : Rates) {
    testsupport::TScreenScope Scope;
    // The rate is set before the form is made, because the interval is checked straight after its
    // creation.
    Scope.Fake->RefreshRate = R[0];
    TDrawFormServices* S = Make(0, {100, 100, 300, 200}, false);
    ASSERT_TRUE(S->Form->AnimTimer);
    EXPECT_EQ(S->Form->AnimTimer->Interval, R[1]) << R[0] << " Hz";
  }
  // The tracking timer does not follow the refresh rate: it is still 50 ms on the form made at
  // 2000 Hz.
  EXPECT_EQ(All.back()->Form->TrackTimer.Interval, 50);
}

TEST_F(DrawFrameFormWin, AHiddenFormRunsItsTicksButDoesNotPaint) {
  TDrawFormServices* S = Make(0, {100, 100, 400, 300});
  TProbe* P = Probe(S, {0, 0, 50, 50});
  S->SetFlag(sf_Visible, false);
  Pump(30);
  P->Paints = 0;
  // Closing the bracket runs the registered tick at once, without pumping messages, while the
  // invalidation of the hidden form is not painted.
  WithUpdate(S->Form.Get(), [&] {
    P->Invalidate();
    P->StartTicks();
  });
  EXPECT_EQ(P->Ticks, 1);
  EXPECT_EQ(P->Paints, 0);
  // The animation timer drives ticks of a hidden form too.
  P->StartTicks();
  // No bracket is open now, so this second tick needs the message loop to run.
  EXPECT_GE(PumpUntil([&] { return P->Ticks == 2; }), 0);
  EXPECT_EQ(P->Paints, 0);
}

TEST_F(DrawFrameFormWin, AReleaseOutsideTheWindowReachesThePressedControl) {
  TDrawFormServices* S = Make(0, {100, 100, 400, 300});
  TProbe* P = Probe(S, {10, 10, 110, 60});
  SendMouse(S, WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
  // The form is 300 by 200, so this client point lies left of it and below it, well outside the
  // probe.
  SendMouse(S, WM_MOUSEMOVE, MK_LBUTTON, -40, 500);
  SendMouse(S, WM_LBUTTONUP, 0, -40, 500);
  // Exactly one up is expected: the release must be neither lost nor delivered twice.
  EXPECT_EQ(P->Mouse, (std::vector<std::string>{"down 1", "up 1"}));
  EXPECT_FALSE(S->Form->Pressed);
}

TEST_F(DrawFrameFormWin, APressWhoseReleaseWentToAnotherCaptureEndsBySyntheticUp) {
  TDrawFormServices* S = Make(0, {100, 100, 400, 300});
  TDrawFormServices* Other = Make(0, {500, 100, 700, 300});
  TProbe* P = Probe(S, {10, 10, 110, 60});
  SendMouse(S, WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
  ASSERT_TRUE(S->Form->Pressed);
  ASSERT_EQ(P->Mouse, (std::vector<std::string>{"down 1"}));
  SetCapture(Wnd(Other));  // the release will go there
  // No WM_LBUTTONUP is sent in this test, so the second entry can only be an up that the form
  // makes itself after noticing the press is over.
  const int64_t Took = PumpUntil([&] { return P->Mouse.size() == 2; });
  // Done before the assertion, which leaves the test on failure and would otherwise leave the
  // capture with the other window.
  ReleaseCapture();
  ASSERT_GE(Took, 0) << "no up event arrived";
  EXPECT_EQ(P->Mouse.back(), "up 1");
  EXPECT_FALSE(S->Form->Pressed);
  // Normally one tracking period (50 ms); how long is recorded, not checked: a loaded machine
  // may add any delay to the message loop.
  RecordProperty("SyntheticUpMs", int(Took));
}

TEST_F(DrawFrameFormWin, LeavingTheWindowGivesTheHoveredControlMouseLeave) {
  TDrawFormServices* S = Make(0, {100, 100, 400, 300});
  TProbe* P = Probe(S, {10, 10, 110, 60});
  SendMouse(S, WM_MOUSEMOVE, 0, 20, 20);
  // Long enough for two periods of the 50 ms tracking timer, so a leave reported wrongly while the
  // cursor is inside would show up.
  Pump(120);
  EXPECT_EQ(P->Leaves, 0) << "the cursor is still over the window";
  // The form is 300 wide, so client x 600 is clearly past its right edge.
  const TPoint Outside = S->Form->ClientToScreen({600, 20});
  SetCursorPos(Outside.X, Outside.Y);  // no message tells the window
  const int64_t Took = PumpUntil([&] { return P->Leaves > 0; });
  ASSERT_GE(Took, 0) << "no MouseLeave";
  RecordProperty("MouseLeaveMs", int(Took));
  EXPECT_EQ(P->Leaves, 1);
  // Two more tracking periods: a timer that kept running could report the same leave again.
  Pump(120);
  EXPECT_EQ(P->Leaves, 1) << "the tracking timer stopped";
}

TEST_F(DrawFrameFormWin, AKeyAControlTookNeverReachesTheWindow) {
  TDrawFormServices* S = Make(0, {100, 100, 400, 300});
  TProbe* P = Probe(S, {10, 10, 110, 60});
  S->Root->SetFocusedChild(P);
  int32_t CloseQueries = 0;
  // The query counts each request and answers false, which refuses the close. The form therefore
  // survives the unhandled Alt+F4 and is still visible at the end.
  S->OnCloseQuery = TFormCloseQuery(
      [](void* D, TFormServices*) {
        ++*static_cast<int32_t*>(D);
        return false;
      },
      &CloseQueries);
  // Alt+F4: the window's default handling asks the form to close.
  const LPARAM AltDown = LPARAM(1) | (LPARAM(1) << 29);
  P->TakeKey = VK_F4;
  SendMessageW(Wnd(S), WM_SYSKEYDOWN, VK_F4, AltDown);
  // The request to close might arrive by a queued message, so the queue is run before the count is
  // trusted to be 0.
  Pump(50);
  EXPECT_EQ(CloseQueries, 0);
  // The same message is sent again with nothing taking it. Without this second half, a form that
  // never reacted to Alt+F4 would pass too.
  P->TakeKey = 0;
  SendMessageW(Wnd(S), WM_SYSKEYDOWN, VK_F4, AltDown);
  EXPECT_GE(PumpUntil([&] { return CloseQueries > 0; }, 500), 0) << "an unhandled Alt+F4 reaches the window";
  EXPECT_TRUE(S->GetFlag(sf_Visible));
}

TEST_F(DrawFrameFormWin, AModalRunFromAClickPaintsTheOwnerFirstAndBlocksIt) {
  TDrawFormServices* Owner = Make(0, {100, 100, 400, 300});
  TProbe* P = Probe(Owner, {10, 10, 110, 60});
  TDrawFormServices* Dialog = Make(3, {150, 150, 350, 250}, false);
  Pump(30);
  int32_t PaintsAtStart = -1, PaintsInLoop = -1, Result = -1;
  bool BlockedInLoop = false, BusyInLoop = false;
  P->OnClick = [&] {
    // Read before the invalidation, so the one paint expected by the time the loop runs is the
    // owner's pending change.
    PaintsAtStart = P->Paints;
    P->Invalidate();  // a pending change of the owner
    // Must be posted before ShowFormModal, which does not return until the dialog closes. The
    // posted call runs inside the modal loop, samples the owner's state there and then ends the
    // loop with Close(5).
    TQueued::Post([&] {
      PaintsInLoop = P->Paints;
      BlockedInLoop = IsFormBlocked(Owner);
      BusyInLoop = Owner->Form->BusyCount > 0;
      Dialog->Close(5);
    });
    // Returns the value given to Close, so Result becomes 5.
    Result = ShowFormModal(Dialog, Owner);
  };
  SendMouse(Owner, WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
  // This call returns only after the whole modal run, so the checks below need no pumping.
  SendMouse(Owner, WM_LBUTTONUP, 0, 20, 20);
  EXPECT_EQ(Result, 5);
  EXPECT_EQ(PaintsInLoop, PaintsAtStart + 1) << "the owner's change showed before the dialog's loop";
  EXPECT_TRUE(BlockedInLoop);
  EXPECT_TRUE(BusyInLoop);
  // The block, the busy count and the update count must all be undone, or the owner would stay
  // unusable after its dialog.
  EXPECT_FALSE(IsFormBlocked(Owner));
  EXPECT_EQ(Owner->Form->BusyCount, 0);
  EXPECT_EQ(Owner->Form->UpdateCount, 0);
  EXPECT_FALSE(Dialog->GetFlag(sf_Visible));
}

TEST_F(DrawFrameFormWin, TheFirstFormIsFreedWhenClosedAndLaterOnesHide) {
  TDrawFormServices* First = Make(0, {100, 100, 400, 300});
  TDrawFormServices* Second = Make(0, {500, 100, 700, 300});
  // The handle is saved now because First->Form is gone by the time the window's end is checked.
  HWND FirstWindow = Wnd(First);
  // The later form is closed while the first still exists, so the two answers to WM_CLOSE can be
  // told apart.
  SendMessageW(Wnd(Second), WM_CLOSE, 0, 0);
  Pump(50);
  EXPECT_FALSE(Second->GetFlag(sf_Visible));
  EXPECT_TRUE(Second->Form) << "hidden, not freed";
  SendMessageW(FirstWindow, WM_CLOSE, 0, 0);
  EXPECT_GE(PumpUntil([&] { return !IsWindow(FirstWindow); }), 0) << "the window freed the form";
  // Only the window's form is freed: the services object itself stays readable, with its Form and
  // Root cleared.
  EXPECT_FALSE(First->Form);
  EXPECT_EQ(First->Root, nullptr);
  EXPECT_FALSE(First->GetFlag(sf_Visible));
}

TEST_F(DrawFrameFormWin, PopupsAreShownOnceAndAPressInTheOwnerClosesThemLastToFirst) {
  TDrawFormServices* Owner = Make(0, {100, 100, 500, 400});
  TDrawFormServices* A = Make(5, {150, 150, 250, 250}, false);
  TDrawFormServices* B = Make(5, {300, 150, 400, 250}, false);
  TDrawFormServices* Nested = Make(6, {260, 260, 320, 320}, false);
  std::vector<std::string> Log;
  // Keeps a reference to each logger until the test ends, so they are there for every hide below.
  std::vector<RefPtr<TVisibilityLog>> Logs;
  for (auto [S, Name] : {std::pair{A, "A"}, std::pair{B, "B"}, std::pair{Nested, "nested"}}) {
    RefPtr<TVisibilityLog> L = New<TVisibilityLog>();
    L->Log = &Log;
    L->Name = Name;
    S->Form->Events->Subscribe(fu_Visible + 1, L.Get());
    Logs.push_back(L);
  }
  EXPECT_TRUE(A->ShowPopup(Owner));
  // The refused second call must not list A twice, hence the size of 1 below.
  EXPECT_FALSE(A->ShowPopup(Owner)) << "already shown";
  EXPECT_EQ(Owner->Popups.size(), 1u);
  EXPECT_TRUE(B->ShowPopup(Owner));
  // Nested belongs to B, not to Owner. The tree is Owner with A and B, and B with Nested, so Owner
  // lists two popups and B one.
  EXPECT_TRUE(Nested->ShowPopup(B));
  ASSERT_EQ(Owner->Popups.size(), 2u);
  ASSERT_EQ(B->Popups.size(), 1u);
  EXPECT_EQ(Nested->PopupOwner, B);
  // Each popup casts a shadow window reaching 8 pixels beyond it.
  ASSERT_TRUE(A->Form->Shadow);
  // A's bounds of 150 to 250 widened by 8 on each side give 142 to 258.
  EXPECT_EQ(A->Form->Shadow->Bounds, (TRect{142, 142, 258, 258}));
  EXPECT_TRUE(A->Form->Shadow->Visible);
  // Messages caused by showing the popups are handled here; none of them may count as a reason to
  // close one.
  Pump(30);
  ASSERT_TRUE(A->GetFlag(sf_Visible) && B->GetFlag(sf_Visible) && Nested->GetFlag(sf_Visible))
      << "showing a popup closed another";

  // A press near the owner's corner, clear of the popups, which start at least 50 pixels further
  // in.
  SendMouse(Owner, WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
  SendMouse(Owner, WM_LBUTTONUP, 0, 5, 5);
  Pump(30);
  // B was shown after A, so it goes first, and its own popup goes before it.
  EXPECT_EQ(Log, (std::vector<std::string>{"nested hidden", "B hidden", "A hidden"}));
  EXPECT_TRUE(Owner->Popups.empty());
  EXPECT_TRUE(B->Popups.empty());
  EXPECT_EQ(A->PopupOwner, nullptr);
  EXPECT_FALSE(A->Form->Shadow);
  // A popup hidden by itself leaves its owner's list.
  EXPECT_TRUE(A->ShowPopup(Owner));
  // Hides the popup directly rather than through its owner, which must still drop it from Popups.
  A->SetFlag(sf_Visible, false);
  EXPECT_TRUE(Owner->Popups.empty());
}

TEST_F(DrawFrameFormWin, BackFromAnotherDesktopTheFormIsDrawnAnew) {
  TDrawFormServices* S = Make(0, {100, 100, 400, 300});
  TProbe* P = Probe(S, {10, 10, 110, 60});
  TProbe* Q = Probe(S, {120, 10, 220, 60});
  Pump(30);
  P->Paints = Q->Paints = 0;
  DesktopSwitchCallback();  // what the system's notification does
  EXPECT_GE(PumpUntil([&] { return P->Paints > 0 && Q->Paints > 0; }, 1000), 0);
  // Waiting for more than zero and then requiring exactly one also catches a control drawn twice
  // for one switch.
  EXPECT_EQ(P->Paints, 1);
  EXPECT_EQ(Q->Paints, 1);
}

TEST_F(DrawFrameFormWin, KeysGoToTheMostRecentPopupFirst) {
  TDrawFormServices* Owner = Make(0, {100, 100, 500, 400});
  TProbe* OwnerProbe = Probe(Owner, {10, 10, 110, 60});
  Owner->Root->SetFocusedChild(OwnerProbe);
  TDrawFormServices* Popup = Make(5, {150, 150, 250, 250}, false);
  TProbe* PopupProbe = Probe(Popup, {0, 0, 50, 50});
  Popup->Root->SetFocusedChild(PopupProbe);
  // Every key in this test is sent to the owner's window; which form gets it is decided by the
  // popups open at that moment.
  SendMessageW(Wnd(Owner), WM_KEYDOWN, 'A', 1);
  EXPECT_EQ(OwnerProbe->Keys, 1);
  ASSERT_TRUE(Popup->ShowPopup(Owner));
  SendMessageW(Wnd(Owner), WM_KEYDOWN, 'A', 1);
  EXPECT_EQ(PopupProbe->Keys, 1);
  EXPECT_EQ(OwnerProbe->Keys, 1) << "the popup took the key";
  // A popup that takes no input swallows keys rather than passing them under it.
  Popup->SetInputEnabled(false);
  SendMessageW(Wnd(Owner), WM_KEYDOWN, 'A', 1);
  // Both counts stay at 1, so the key reached neither the disabled popup nor the owner beneath it.
  EXPECT_EQ(PopupProbe->Keys, 1);
  EXPECT_EQ(OwnerProbe->Keys, 1);
  Owner->CloseAllPopups();
  Pump(30);
  SendMessageW(Wnd(Owner), WM_KEYDOWN, 'A', 1);
  // With no popup left the owner gets keys again, and its count goes from 1 to 2.
  EXPECT_EQ(OwnerProbe->Keys, 2);
}

TEST_F(DrawFrameFormWin, AMaximizedWindowReportsAndReturnsToItsNormalBounds) {
  TDrawFormServices* S = Make(0, {100, 100, 500, 400});
  S->SetFlag(sf_Maximized, true);
  Pump(50);
  ASSERT_TRUE(S->GetFlag(sf_Maximized));
  EXPECT_NE(S->GetBounds(), (TRect{100, 100, 500, 400}));
  // While maximized, GetBounds gives the enlarged bounds and GetRestoredBounds still gives the
  // normal ones.
  EXPECT_EQ(S->GetRestoredBounds(), (TRect{100, 100, 500, 400}));
  S->SetFlag(sf_Maximized, false);
  Pump(50);
  EXPECT_FALSE(S->GetFlag(sf_Maximized));
  EXPECT_EQ(S->GetBounds(), (TRect{100, 100, 500, 400}));
}

}  // namespace drawframeformwin_test
}  // namespace app
