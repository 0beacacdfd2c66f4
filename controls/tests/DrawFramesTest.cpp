// The frame tree against a recording device and canvas: clip and paint passes, hit testing,
// mouse routing with hover and capture, wheel events, animation ticks and the deferred release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/kvDrawFrameUtils.h"
#include "controls/kvDrawFrames.h"
#include "controls/kvFrameControls.h"
#include "controls/tests/FrameTestSupport.h"
#include "foundation/kxExceptions.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TMouseData;
using Strings = std::vector<std::string>;

// Three levels: R (0,0 200x150) holds A (10,10 100x80) and B (120,10 50x50); A holds A1 (5,5 20x20).
class ThreeLevelTree : public FrameTest {
protected:
  RefPtr<TRecordingDevice> Dev;
  RefPtr<TLogControl> R;
  // Plain pointers into the tree, with no reference held. After a test frees one of these
  // controls, it may be read only while a deferred-free bracket still keeps its memory.
  TLogControl* A = nullptr;
  TLogControl* A1 = nullptr;
  TLogControl* B = nullptr;
  RefPtr<TRecordingCanvas> Canvas;

  // The bracket opens before anything is built, so what a test frees keeps its memory until
  // TearDown closes it. A test that closes this bracket itself has to open another, or the
  // EndDeferredFree in TearDown has no partner and throws.
  void SetUp() override {
    FrameTest::SetUp();
    BeginDeferredFree();
    Dev = New<TRecordingDevice>();
    // The root control takes over the root frame's reference.
    R = New<TLogControl>(TDrawFrame::CreateRoot(Dev).Detach(), u"R", TRect{0, 0, 200, 150});
    A = NewChildControl<TLogControl>(R.Get(), u"A", TRect{10, 10, 110, 90});
    A1 = NewChildControl<TLogControl>(A, u"A1", TRect{5, 5, 25, 25});
    B = NewChildControl<TLogControl>(R.Get(), u"B", TRect{120, 10, 170, 60});
    Canvas = New<TRecordingCanvas>();
  }
  // Root control, canvas and device are let go while the bracket is open. Closing it then releases
  // what was waiting, before the base fixture's TearDown runs.
  void TearDown() override {
    R.Reset();
    Canvas.Reset();
    Dev.Reset();
    EndDeferredFree();
    FrameTest::TearDown();
  }

  TDrawFrame* Root() { return R->Frame; }
  // The window clip is exactly R's own size, so anything past X 200 or Y 150 is out of view. The
  // first pass shows every frame, and later passes report just what has changed since.
  void Clip() { Dev->UpdateClips(Root(), {0, 0}, {0, 0, 200, 150}); }
  Strings TakeLog() { return std::exchange(Log(), {}); }
  // Entries still in the log are dropped first, so the result holds this pass alone. A test that
  // cares about earlier entries must call TakeLog before it paints.
  Strings Paint(TRect ClipRect = {0, 0, 200, 150}) {
    Log().clear();
    Dev->PaintTree(Canvas, Root(), {0, 0}, ClipRect);
    return TakeLog();
  }
  // Clip pass after a change; the device areas it asked to repaint.
  std::vector<TRect> Reclip() {
    // This also sets TreeDirtyCount back to 0, so a test that checks the count after a change has
    // to read it before calling Reclip.
    Dev->ClearRecords();
    Clip();
    return Dev->Invalidated;
  }
  // The screen position is the window position plus {1000, 500}, the same origin the recording
  // device gives frames. Shift holds the buttons still down after the event, so a release passes
  // 0. Hit is false for points outside the window, and the result is the cursor the event ends
  // with.
  int32_t Mouse(TPoint P, uint8_t Shift, TMouseKind Kind, TMouseButton Button, bool Hit = true) {
    return Dev->DispatchMouse(Root(), P, {P.X + 1000, P.Y + 500}, Shift, Kind, Button, Hit);
  }
};

TEST_F(ThreeLevelTree, FirstClipPassShowsEveryFrameAndPaintsBackToFront) {
  // Building the tree only marked it: the device heard one request for a clip pass.
  EXPECT_EQ(Dev->TreeDirtyCount, 1);
  EXPECT_TRUE(Dev->Invalidated.empty());
  Dev->ClearRecords();
  Log().clear();
  Clip();
  // Areas are in device coordinates, parent before child: A1 lies at {5, 5} in A, which lies at
  // {10, 10}, so its area starts at {15, 15}.
  EXPECT_EQ(Dev->Invalidated,
            (std::vector<TRect>{{0, 0, 200, 150}, {10, 10, 110, 90}, {15, 15, 35, 35}, {120, 10, 170, 60}}));
  EXPECT_EQ(TakeLog(), (Strings{"R:shown", "A:shown", "A1:shown", "B:shown"}));
  EXPECT_EQ(Paint(), (Strings{"R:paint@0,0", "A:paint@10,10", "A1:paint@15,15", "B:paint@120,10"}));
  // Only what meets the canvas clip paints.
  EXPECT_EQ(Paint({125, 15, 130, 20}), (Strings{"R:paint@0,0", "B:paint@120,10"}));
  EXPECT_EQ(Paint({16, 16, 20, 20}), (Strings{"R:paint@0,0", "A:paint@10,10", "A1:paint@15,15"}));
  // A clean tree needs nothing.
  EXPECT_TRUE(Reclip().empty());
  EXPECT_EQ(Dev->TreeDirtyCount, 0);
  // The canvas gets its origin and clip back.
  Canvas->Origin = {3, 4};
  Canvas->ClipRect = {1, 2, 3, 4};
  // The pass gets an offset and a clip that differ from the values just set, so a canvas left with
  // either of them would fail the checks below.
  Dev->PaintTree(Canvas, Root(), {7, 7}, {0, 0, 50, 50});
  EXPECT_EQ(Canvas->Origin, (TPoint{3, 4}));
  EXPECT_EQ(Canvas->ClipRect, (TRect{1, 2, 3, 4}));
}

TEST_F(ThreeLevelTree, MoveRepaintsOldAndNewAreaAndSamePlaceDoesNothing) {
  Clip();
  auto Rec = New<TEventRecorder>();
  Rec->Watch(A1, {fc_Moving, fc_Moved});

  Dev->ClearRecords();
  A1->SetPosition(50, 50);
  EXPECT_EQ(Dev->TreeDirtyCount, 1);
  // The old area is where A1 was at the last clip pass, 10 + 5 = 15. The new one starts at 10 + 50
  // = 60. The move itself only marks the tree; both areas are asked for by the pass.
  EXPECT_EQ(Reclip(), (std::vector<TRect>{{15, 15, 35, 35}, {60, 60, 80, 80}}));
  EXPECT_EQ(Rec->Events, (Strings{"A1:9", "A1:10"}));

  Rec->Events.clear();
  Dev->ClearRecords();
  A1->SetPosition(50, 50);
  // An unchanged position stops before the events, so listeners hear neither fc_Moving nor
  // fc_Moved and no clip pass is requested.
  EXPECT_TRUE(Rec->Events.empty());
  EXPECT_EQ(Dev->TreeDirtyCount, 0);
  EXPECT_TRUE(Reclip().empty());

  // Moving the parent moves its subtree: both frames repaint their old and new areas.
  A->SetPosition(15, 10);
  // A moves by 5 in X, which carries A1 from 60 to 65 although its own position is unchanged. Each
  // frame lists its old area and then its new one.
  EXPECT_EQ(Reclip(), (std::vector<TRect>{{10, 10, 110, 90}, {15, 10, 115, 90}, {60, 60, 80, 80}, {65, 60, 85, 80}}));
  EXPECT_EQ(Paint(), (Strings{"R:paint@0,0", "A:paint@15,10", "A1:paint@65,60", "B:paint@120,10"}));
}

TEST_F(ThreeLevelTree, ClipOutsideTheParentsHidesTheSubtree) {
  Clip();
  Log().clear();
  // The clip is in A's own coordinates. It starts at X 200, past A's width of 100, so nothing of A
  // or A1 remains.
  A->Frame->SetClip({200, 0, 300, 50}, true);
  EXPECT_EQ(Reclip(), (std::vector<TRect>{{10, 10, 110, 90}, {15, 15, 35, 35}}));
  EXPECT_EQ(TakeLog(), (Strings{"A:hidden", "A1:hidden"}));
  EXPECT_EQ(A->Frame->ClipRef, nullptr);
  EXPECT_EQ(A1->Frame->ClipRef, nullptr);
  EXPECT_EQ(Paint(), (Strings{"R:paint@0,0", "B:paint@120,10"}));

  // A clip that lets part of A through shows it again, cut by the clip.
  A->Frame->SetClip({0, 0, 10, 100}, true);
  // In device coordinates the clip is {10, 10, 20, 110}. Cut with A's bounds it leaves {10, 10,
  // 20, 90}, and cut with A1's it leaves {15, 15, 20, 35}. There are no old areas, because both
  // frames were hidden.
  EXPECT_EQ(Reclip(), (std::vector<TRect>{{10, 10, 20, 90}, {15, 15, 20, 35}}));
  EXPECT_EQ(TakeLog(), (Strings{"A:shown", "A1:shown"}));
  EXPECT_NE(A->Frame->Flags & ff_Clipped, 0);
  EXPECT_EQ(Paint(), (Strings{"R:paint@0,0", "A:paint@10,10", "A1:paint@15,15", "B:paint@120,10"}));
  // This area lies within A's bounds but right of its clip, which ends at X 20, so only R paints.
  EXPECT_EQ(Paint({30, 30, 40, 40}), (Strings{"R:paint@0,0"}));
}

TEST_F(ThreeLevelTree, FrameHiddenByItsClipComesBackWhenMovedIntoView) {
  Clip();
  // The clip has A's full size and cuts nothing while A is in view. The move to X 300 puts A past
  // R's right edge at 200, and the pass then takes its ClipRef away.
  A->Frame->SetClip({0, 0, 100, 80}, true);
  A->SetPosition(300, 10);
  Reclip();
  ASSERT_EQ(A->Frame->ClipRef, nullptr);
  Log().clear();
  A->SetPosition(10, 10);
  // With no ClipRef left there is no old area to repaint, so only the new areas are listed. The
  // move must still mark the tree for a frame that is hidden, or A would never come back.
  EXPECT_EQ(Reclip(), (std::vector<TRect>{{10, 10, 110, 90}, {15, 15, 35, 35}}));
  EXPECT_EQ(TakeLog(), (Strings{"A:shown", "A1:shown"}));
}

TEST_F(ThreeLevelTree, HiddenFrameRepaintsItsAreaAndIsNotPainted) {
  Clip();
  Log().clear();
  auto Rec = New<TEventRecorder>();
  Rec->Watch(B, {fc_VisibleChanged});
  B->SetVisible(false);
  // The control's event comes from SetVisible itself, before any clip pass has run.
  EXPECT_EQ(Rec->Events, (Strings{"B:20"}));
  EXPECT_EQ(Reclip(), (std::vector<TRect>{{120, 10, 170, 60}}));
  EXPECT_EQ(TakeLog(), (Strings{"B:hidden"}));
  EXPECT_EQ(Paint(), (Strings{"R:paint@0,0", "A:paint@10,10", "A1:paint@15,15"}));
  B->SetVisible(true);
  EXPECT_EQ(Reclip(), (std::vector<TRect>{{120, 10, 170, 60}}));
  EXPECT_EQ(TakeLog(), (Strings{"B:shown"}));
}

TEST_F(ThreeLevelTree, FramesWithEqualClipsShareOneClipRef) {
  Clip();
  TClipRef* Shared = Root()->ClipRef;
  ASSERT_NE(Shared, nullptr);
  EXPECT_EQ(Shared->Rect, (TRect{0, 0, 200, 150}));
  EXPECT_EQ(A->Frame->ClipRef, Shared);
  EXPECT_EQ(A1->Frame->ClipRef, Shared);
  EXPECT_EQ(B->Frame->ClipRef, Shared);
  // One reference for each of the four frames. The pointer kept by the test is not counted, so it
  // is good only as long as some frame still uses this clip.
  EXPECT_EQ(Shared->Count, 4);

  // A clip of its own: A and what it holds share a new one.
  A->Frame->SetClip({0, 0, 50, 50}, true);
  Reclip();
  TClipRef* OfA = A->Frame->ClipRef;
  ASSERT_NE(OfA, Shared);
  // A's clip {0, 0, 50, 50} moved by A's position {10, 10}. A1 has no clip of its own and takes
  // over its parent's, so this object counts two holders and the window's clip keeps R and B.
  EXPECT_EQ(OfA->Rect, (TRect{10, 10, 60, 60}));
  EXPECT_EQ(A1->Frame->ClipRef, OfA);
  EXPECT_EQ(OfA->Count, 2);
  EXPECT_EQ(Shared->Count, 2);

  // Enabling the same clip again changes nothing; so does disabling a clip that is off.
  Dev->ClearRecords();
  A->Frame->SetClip({0, 0, 50, 50}, true);
  B->Frame->SetClip({5, 5, 6, 6}, false);
  EXPECT_EQ(Dev->TreeDirtyCount, 0);
  A->Frame->SetClipEnabled(false);
  EXPECT_EQ(Dev->TreeDirtyCount, 1);
  Reclip();
  // Both holders of OfA are back on the shared clip, so OfA has no holder left and must not be
  // read from here on.
  EXPECT_EQ(A->Frame->ClipRef, Shared);
  EXPECT_EQ(A1->Frame->ClipRef, Shared);
  EXPECT_EQ(Shared->Count, 4);
}

TEST_F(ThreeLevelTree, NoClipHidesEverything) {
  Clip();
  Log().clear();
  Dev->ClearRecords();
  // Called directly because Clip always passes the full window. An empty clip hides even the root,
  // and each of the four frames asks once for the area it had.
  Dev->UpdateClips(Root(), {0, 0}, {0, 0, 0, 0});
  EXPECT_EQ(TakeLog(), (Strings{"R:hidden", "A:hidden", "A1:hidden", "B:hidden"}));
  EXPECT_EQ(Dev->Invalidated.size(), 4u);
}

TEST_F(ThreeLevelTree, ResizedControlRepaintsOldAndNewArea) {
  Clip();
  B->SetSize(60, 40);
  // The new area is 120 + 60 = 180 by 10 + 40 = 50. The old and new areas overlap but are reported
  // separately, not joined.
  EXPECT_EQ(Reclip(), (std::vector<TRect>{{120, 10, 170, 60}, {120, 10, 180, 50}}));
}

// ---------------------------------------------------------------------------------------------
// Hit testing and mouse routing

TEST_F(ThreeLevelTree, HitTestFindsTheFrontmostFrameAndLeavesPosInItsCoordinates) {
  Clip();
  struct Case {
    TPoint At;
    TDrawFrame* Frame;
    TPoint Pos;
  };
  // Pos ends up relative to the frame that was hit: {20, 20} less A's {10, 10} less A1's {5, 5}
  // gives {5, 5}. A point that hits nothing keeps its Pos. Since the test rewrites Pos, each case
  // needs a fresh record.
  const Case Cases[] = {
      {{20, 20}, A1->Frame, {5, 5}},   {{80, 70}, A->Frame, {70, 60}}, {{130, 20}, B->Frame, {10, 10}},
      {{190, 140}, Root(), {190, 140}}, {{250, 20}, nullptr, {250, 20}},
  };
  for (const Case& C : Cases) {
    auto M = New<TMouseEx>();
    M->Pos = C.At;
    TDrawFrame* Target = nullptr;
    const int32_t Hit = HitTestTree(Root(), M, Target);
    EXPECT_EQ(Target, C.Frame) << C.At.X << "," << C.At.Y;
    EXPECT_EQ(Hit != 0, C.Frame != nullptr);
    EXPECT_EQ(M->Pos, C.Pos);
  }
  // A clip cuts the hits of its frame's subtree.
  A->Frame->SetClip({0, 0, 8, 8}, true);
  auto M = New<TMouseEx>();
  M->Pos = {20, 20};
  TDrawFrame* Target = nullptr;
  // In A's coordinates the point is {10, 10}, outside the 8 x 8 clip, so A1 cannot be hit either
  // and R takes it. No clip pass ran after SetClip: hit testing goes by the frame's current clip,
  // not by the last pass.
  EXPECT_EQ(HitTestTree(Root(), M, Target), 1);
  EXPECT_EQ(Target, Root());
  EXPECT_EQ(M->Pos, (TPoint{20, 20}));
}

TEST_F(ThreeLevelTree, PressInsideDragOutReleaseOutsideGoesToThePressedControl) {
  Clip();
  Log().clear();
  Mouse({130, 20}, ss_Left, TMouseKind::Down, TMouseButton::Left);
  EXPECT_TRUE(Dev->MouseData->Captured);
  // The capture sends the move to B although it lies outside the window. The position stays
  // relative to B, 250 - 120 = 130 and 20 - 10 = 10, and the hit result is 0.
  Mouse({250, 20}, ss_Left, TMouseKind::Move, TMouseButton::None, false);
  Mouse({260, 30}, 0, TMouseKind::Up, TMouseButton::Left, false);
  EXPECT_EQ(TakeLog(), (Strings{"B:mouse k1 b1 @10,10 h1", "B:mouse k0 b0 @130,10 h0", "B:mouse k2 b1 @140,20 h0",
                                "B:leave"}));
  EXPECT_FALSE(Dev->MouseData->Captured);
  // The release ends the capture and the hover together. B hears its leave after the up, and no
  // other control takes over because the point is outside.
  EXPECT_EQ(Dev->Hovered, nullptr);
  EXPECT_EQ(Dev->LastPos, (TPoint{260, 30}));
}

TEST_F(ThreeLevelTree, MoveAfterAnUnseenReleaseDeliversASyntheticUpFirst) {
  Clip();
  Mouse({130, 20}, ss_Left, TMouseKind::Down, TMouseButton::Left);
  Log().clear();
  // The shift state no longer holds the left button although B still has the capture, which is how
  // the device notices the missed release. B first gets an up at {80 - 120, 70 - 10} = {-40, 60},
  // then its leave, and A gets the move.
  Mouse({80, 70}, 0, TMouseKind::Move, TMouseButton::None);
  EXPECT_EQ(TakeLog(), (Strings{"B:mouse k2 b1 @-40,60 h0", "B:leave", "A:mouse k0 b0 @70,60 h1"}));
  EXPECT_FALSE(Dev->MouseData->Captured);
  EXPECT_EQ(Dev->Hovered, A->Frame);
  // The same record carried the up made for B, so its kind has to be put back to Move before the
  // real event is delivered.
  EXPECT_EQ(Dev->MouseData->Kind, TMouseKind::Move);
}

TEST_F(ThreeLevelTree, EveryButtonCapturesWithTheCapturingControlsHitResult) {
  struct Case {
    TMouseButton Button;
    uint8_t Bit;
  };
  for (const Case C : {Case{TMouseButton::Left, ss_Left}, Case{TMouseButton::Right, ss_Right}, Case{TMouseButton::Middle, ss_Middle}}) {
    Clip();
    // B now answers 7 even for points outside its bounds, which shows that the hit result during a
    // capture comes from the capturing control and not from what lies under the mouse.
    B->HitEverywhere = true;
    B->HitValue = 7;
    Log().clear();
    const std::string Btn = std::to_string(static_cast<int32_t>(C.Button));
    Mouse({130, 20}, C.Bit, TMouseKind::Down, C.Button);
    EXPECT_TRUE(Dev->MouseData->Captured);
    EXPECT_EQ(Dev->MouseData->CapturedButton, C.Button);
    EXPECT_EQ(Dev->MouseData->CaptureHitResult, 7);
    Mouse({80, 70}, C.Bit, TMouseKind::Move, TMouseButton::None);
    Mouse({80, 70}, 0, TMouseKind::Up, C.Button);
    // After the up B loses the capture, and the same position is tested again: B gets its leave
    // and A a move, without the mouse having moved.
    EXPECT_EQ(TakeLog(), (Strings{"B:mouse k1 b" + Btn + " @10,10 h7", "B:mouse k0 b0 @-40,60 h7",
                                  "B:mouse k2 b" + Btn + " @-40,60 h7", "B:leave", "A:mouse k0 b0 @70,60 h1"}))
        << Btn;
    EXPECT_FALSE(Dev->MouseData->Captured);
    B->HitEverywhere = false;
    // Moving off the window clears the hover on A. Otherwise the next round's press on B would
    // begin with A's leave in the log. HitEverywhere goes off first so that B does not claim the
    // outside point.
    Mouse({250, 20}, 0, TMouseKind::Move, TMouseButton::None, false);
  }
}

TEST_F(ThreeLevelTree, ReleaseOverThePressedControlIsDeliveredOnce) {
  Clip();
  Log().clear();
  Mouse({130, 20}, ss_Left, TMouseKind::Down, TMouseButton::Left);
  Mouse({131, 20}, 0, TMouseKind::Up, TMouseButton::Left);
  // Released over the same control, there is neither a leave nor a second move, and B stays
  // hovered.
  EXPECT_EQ(TakeLog(), (Strings{"B:mouse k1 b1 @10,10 h1", "B:mouse k2 b1 @11,10 h1"}));
  EXPECT_EQ(Dev->Hovered, B->Frame);
}

// Notes the cursor each mouse event starts with and asks for its own.
class TCursorSetter : public TEventHandler {
public:
  std::vector<int32_t> Seen;
  int32_t Wanted = 0;
  void HandleEvent(TRefObject*, int32_t, TRefObject* Data) override {
    // Data is a mouse record only for fc_MouseEvent, so this handler must not be subscribed to
    // other events.
    auto* M = static_cast<TMouseData*>(Data);
    // Noted before the handler writes its own choice, so Seen holds the cursor the device began
    // the event with. A Wanted of 0 leaves that cursor as it is.
    Seen.push_back(M->Cursor);
    if (Wanted) M->Cursor = Wanted;
  }
};

TEST_F(ThreeLevelTree, ACaptureStartsEachEventWithTheDefaultCursorAndHandlersChooseTheResult) {
  Clip();
  auto Setter = New<TCursorSetter>();
  B->GetEvents()->Subscribe(fc_MouseEvent, Setter);
  Dev->DefaultCursor = 5;
  EXPECT_EQ(Mouse({130, 20}, ss_Left, TMouseKind::Down, TMouseButton::Left), 0);  // no capture yet: starts with 0
  Setter->Wanted = 3;
  EXPECT_EQ(Mouse({135, 20}, ss_Left, TMouseKind::Move, TMouseButton::None), 3);
  // The press began with 0. The captured move began with the device's default of 5, not with a
  // cursor left by the press.
  EXPECT_EQ(Setter->Seen, (std::vector<int32_t>{0, 5}));
  EXPECT_EQ(Mouse({250, 20}, ss_Left, TMouseKind::Move, TMouseButton::None, false), 3);
}

// Claims every wheel event that reaches the control it watches.
class TWheelClaimer : public TEventHandler {
public:
  void HandleEvent(TRefObject* Sender, int32_t, TRefObject* Data) override {
    auto* M = static_cast<TMouseData*>(Data);
    // The scroll amount is not used. The call matters because it records Sender as the claimer in
    // the wheel record.
    if (M->Kind == TMouseKind::Wheel) GetWheelScrollY(M->Wheel, Sender);
  }
};

TEST_F(ThreeLevelTree, WheelReachesTheControlBeneathOneThatDoesNotAcceptIt) {
  TLogControl* W = nullptr;
  {
    // Controls created while this object lives do not accept the wheel. The scope ends right after
    // W is made, so X below accepts it again.
    WheelPassThrough Pass;
    // W has B's exact bounds and is added later, so it covers B completely.
    W = NewChildControl<TLogControl>(R.Get(), u"W", TRect{120, 10, 170, 60});
  }
  EXPECT_FALSE(W->AcceptsWheel);
  EXPECT_TRUE(NewChildControl<TLogControl>(A, u"X", TRect{0, 0, 1, 1})->AcceptsWheel);
  auto Claimer = New<TWheelClaimer>();
  B->GetEvents()->Subscribe(fc_MouseEvent, Claimer);
  Clip();
  // DispatchWheel takes no position and works from the last mouse position, so this move sets
  // where the wheel turns.
  Mouse({130, 20}, 0, TMouseKind::Move, TMouseButton::None);
  Log().clear();
  TWheelRecord Wheel = NewWheelRecord(1, 0, nullptr);
  EXPECT_TRUE(Dev->DispatchWheel(Root(), ss_Ctrl, Wheel));
  const Strings L = TakeLog();
  EXPECT_NE(std::find(L.begin(), L.end(), "B:mouse k4 b0 @10,10 h1"), L.end());
  for (const std::string& S : L) EXPECT_EQ(S.find("W:mouse"), std::string::npos) << S;
  // Claimer is an untyped pointer. B is converted to TRefObject first because that is the type the
  // claimer's Sender had, and a cast straight from the control type might give another address.
  EXPECT_EQ(Wheel.Claimer, static_cast<void*>(static_cast<TRefObject*>(B)));
  EXPECT_EQ(Dev->MouseData->Shift, ss_Ctrl);
}

TEST_F(ThreeLevelTree, LeavingTheWindowAndRefreshingTheHover) {
  Clip();
  Mouse({130, 20}, 0, TMouseKind::Move, TMouseButton::None);
  Log().clear();
  B->SetVisible(false);
  Reclip();
  Log().clear();
  // Hiding B sent no mouse event, so the device still had it as hovered. The refresh repeats the
  // hit test at the last position {130, 20} and finds R there.
  B->RefreshHover();
  EXPECT_EQ(TakeLog(), (Strings{"B:leave", "R:mouse k0 b0 @130,20 h1"}));
  Dev->DispatchMouseLeave(Root(), {400, 20}, {1400, 520});
  EXPECT_EQ(TakeLog(), (Strings{"R:leave"}));
  EXPECT_TRUE(Dev->SetModifier(3, true));
  // The result tells whether the state changed: setting a modifier that is already set returns
  // false.
  EXPECT_FALSE(Dev->SetModifier(3, true));
  EXPECT_EQ(Dev->MouseData->Shift, ss_Ctrl);
}

// ---------------------------------------------------------------------------------------------
// Animation ticks

TEST_F(ThreeLevelTree, OneTickPerRunAndTheTimerStopsWhenNobodyRegisters) {
  A->TickAgain = true;
  EXPECT_TRUE(A->StartTicks());
  EXPECT_TRUE(B->StartTicks());
  EXPECT_TRUE(B->StartTicks());  // twice before a tick: one tick
  // Only the first registration switches the timer on; the other two join a timer that is already
  // running.
  EXPECT_EQ(Dev->TimerSwitches, (std::vector<bool>{true}));
  Log().clear();
  Dev->ProcessTicks();
  EXPECT_EQ(TakeLog(), (Strings{"A:tick", "B:tick"}));
  // A registration lasts for one run. B's was used up by the first, while A registers again from
  // its own tick because of TickAgain.
  Dev->ProcessTicks();
  EXPECT_EQ(TakeLog(), (Strings{"A:tick"}));
  EXPECT_EQ(Dev->TimerSwitches, (std::vector<bool>{true}));
  A->TickAgain = false;
  Dev->ProcessTicks();
  EXPECT_EQ(TakeLog(), (Strings{"A:tick"}));
  // The timer is switched off at the end of the first run after which nobody is registered, here
  // the run in which A ticks for the last time.
  EXPECT_EQ(Dev->TimerSwitches, (std::vector<bool>{true, false}));
  EXPECT_FALSE(Dev->TicksActive);
  Dev->ProcessTicks();
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(ThreeLevelTree, UnregisteredAndFreedHandlersGetNoTick) {
  A->StartTicks();
  B->StartTicks();
  A1->StartTicks();
  EXPECT_TRUE(Dev->UnregisterTick(B));
  // The result tells whether the handler was registered, so a second removal returns false.
  EXPECT_FALSE(Dev->UnregisterTick(B));
  // A frees A1 from its tick, before A1's turn in the same run.
  struct TFreeOnTick : TEventHandler {
    TFrameControl* Victim = nullptr;
    // Victim is cleared before the free, so a further tick would not free the same control again.
    void HandleEvent(TRefObject*, int32_t, TRefObject*) override { Free(std::exchange(Victim, nullptr)); }
  };
  auto H = New<TFreeOnTick>();
  H->Victim = A1;
  A->GetEvents()->Subscribe(fc_Tick, H);
  Log().clear();
  // A and A1 are still registered, in that order. A's tick frees A1 during the run, so the run has
  // to pass over an entry that was valid when it began.
  Dev->ProcessTicks();
  EXPECT_EQ(TakeLog(), (Strings{"A:tick"}));
  EXPECT_EQ(A->ChildCount(), 0);
  EXPECT_FALSE(Dev->TicksActive);
}

TEST_F(ThreeLevelTree, ATickRegistrationFollowsTheHandlerToAnotherDevice) {
  auto Other = New<TRecordingDevice>();
  RefPtr<TDrawFrame> OtherRoot = TDrawFrame::CreateRoot(Other);
  B->StartTicks();
  TDrawFrame* Old = B->Frame;
  // B takes its pending tick along: the first device no longer knows it, and the second one
  // switches its own timer on.
  B->SetFrame(OtherRoot);
  EXPECT_FALSE(Dev->UnregisterTick(B));
  EXPECT_EQ(Other->TimerSwitches, (std::vector<bool>{true}));
  Other->ProcessTicks();
  EXPECT_EQ(B->Ticks, 1);
  // B returns to its old frame before OtherRoot is released at the end of the test, so TearDown
  // finds the tree whole.
  B->SetFrame(nullptr);
  B->SetFrame(Old);
}

// ---------------------------------------------------------------------------------------------
// Deferred release

// Frees the control it watches when a mouse event reaches it.
class TFreeOnMouse : public TEventHandler {
public:
  void HandleEvent(TRefObject* Sender, int32_t, TRefObject*) override {
    auto* C = static_cast<TFrameControl*>(Sender);
    // Unsubscribing first keeps the handler from running again for a control that is already being
    // freed. The test's own reference to the handler keeps it alive until this call returns.
    C->GetEvents()->Unsubscribe(fc_MouseEvent, this);
    Free(C);
  }
};

TEST_F(ThreeLevelTree, ControlFreedInsideItsOwnMouseEventKeepsItsMemoryUntilTheBracketEnds) {
  Clip();
  auto Freer = New<TFreeOnMouse>();
  B->GetEvents()->Subscribe(fc_MouseEvent, Freer);
  // Taken after the handler was created, so the later difference counts only what goes with B.
  const int32_t Live = LiveInstanceCount();
  BeginDeferredFree();  // the form's bracket around the event
  Mouse({130, 20}, ss_Left, TMouseKind::Down, TMouseButton::Left);
  // Disposed and out of the tree; the memory waits.
  EXPECT_NE(B->Flags & rf_DisposeReached, 0);
  // Reading B after its free works only because the bracket still holds its memory.
  EXPECT_TRUE(B->FreePending);
  EXPECT_EQ(B->Frame, nullptr);
  EXPECT_EQ(B->Parent, nullptr);
  EXPECT_EQ(R->ChildCount(), 1);
  EXPECT_EQ(PendingFreeCount(), 1);
  // The frame went at once (with the event list); nothing holds the capture or the hover.
  EXPECT_FALSE(Dev->MouseData->Captured);
  EXPECT_EQ(Dev->Hovered, nullptr);
  EXPECT_EQ(Root()->Count(), 1);
  EndDeferredFree();
  EXPECT_EQ(PendingFreeCount(), 1);  // the test's own bracket is still open
  EndDeferredFree();
  EXPECT_EQ(PendingFreeCount(), 0);
  EXPECT_EQ(LiveInstanceCount(), Live - 3);  // control, frame and event list
  // The fixture's bracket was closed above to release the memory. This one takes its place, so
  // that the EndDeferredFree in TearDown has a partner.
  BeginDeferredFree();
  B = nullptr;
  // Later events touch nothing of it (the sanitizers watch).
  Mouse({131, 20}, ss_Left, TMouseKind::Move, TMouseButton::None);
  Mouse({131, 20}, 0, TMouseKind::Up, TMouseButton::Left);
  Dev->ProcessTicks();
  Reclip();
  EXPECT_EQ(Paint(), (Strings{"R:paint@0,0", "A:paint@10,10", "A1:paint@15,15"}));
}

TEST_F(ThreeLevelTree, CapturingControlFreedWhileCapturedEndsTheCapture) {
  Clip();
  Mouse({130, 20}, ss_Left, TMouseKind::Down, TMouseButton::Left);
  ASSERT_TRUE(Dev->MouseData->Captured);
  Free(B);
  B = nullptr;
  EXPECT_FALSE(Dev->MouseData->Captured);
  Log().clear();
  // The left button is still down, but with the capture gone the move goes by hit test to A. The
  // freed B gets no leave.
  Mouse({80, 70}, ss_Left, TMouseKind::Move, TMouseButton::None);
  EXPECT_EQ(TakeLog(), (Strings{"A:mouse k0 b0 @70,60 h1"}));
}

TEST(DeferredFree, ObjectsFreedOutsideABracketWaitForTheNextBracketsEnd) {
  // There is no fixture here, so the test initializes the frame unit itself.
  Initialize_kvDrawFrames();
  auto Dev = New<TRecordingDevice>();
  const int32_t Live = LiveInstanceCount();
  RefPtr<TLogControl> C = New<TLogControl>(TDrawFrame::CreateRoot(Dev).Detach(), u"C", TRect{0, 0, 5, 5});
  TLogControl* Raw = C.Get();
  C.Reset();
  // The last reference is gone, yet Raw may still be read: the object waits in the pending list
  // until an outermost bracket ends.
  EXPECT_TRUE(Raw->FreePending);
  EXPECT_EQ(PendingFreeCount(), 1);
  BeginDeferredFree();
  BeginDeferredFree();
  // This closes only the inner bracket, so the object stays pending. The release happens when the
  // nesting returns to zero.
  EndDeferredFree();
  EXPECT_EQ(PendingFreeCount(), 1);
  EndDeferredFree();
  EXPECT_EQ(PendingFreeCount(), 0);
  EXPECT_EQ(LiveInstanceCount(), Live);
  EXPECT_THROW(EndDeferredFree(), EAssertionFailed);
}

// ---------------------------------------------------------------------------------------------
// Frames on their own

TEST_F(FrameTest, InsertionRemovalAndIndices) {
  auto Dev = New<TRecordingDevice>();
  RefPtr<TDrawFrame> Root = TDrawFrame::CreateRoot(Dev);
  EXPECT_EQ(Root->Flags, ff_Visible);
  // An index may run from 0 to the number of children. The root has none yet, so 1 and -1 both
  // give null and insert nothing.
  EXPECT_EQ(Root->InsertFrame(1), nullptr);
  EXPECT_EQ(Root->InsertFrame(-1), nullptr);
  TDrawFrame* F1 = Root->InsertFrame(0);
  TDrawFrame* F3 = Root->AddFrameAfter(F1);
  TDrawFrame* F0 = Root->AddFrameBefore(F1);
  TDrawFrame* F2 = Root->AddFrameAfter(F1);
  // A null reference frame appends at the end. Below, a frame that is not a child, here the root
  // itself, makes AddFrameBefore insert at the front.
  TDrawFrame* Last = Root->AddFrameAfter(nullptr);
  TDrawFrame* First = Root->AddFrameBefore(Root.Get());
  EXPECT_EQ(Root->Frames, (std::vector<TDrawFrame*>{First, F0, F1, F2, F3, Last}));
  for (int32_t I = 0; I < Root->Count(); ++I) {
    EXPECT_EQ(Root->Frames[I]->Index, I);
    EXPECT_EQ(Root->Frames[I]->Device, Dev.Get());
    EXPECT_EQ(Root->Frames[I]->Flags, ff_Visible);
  }
  EXPECT_EQ(Root->RemoveFrameAt(6), nullptr);
  // Removal hands the frame back without freeing it, so the test has to free F0 itself. The frames
  // behind it move down, F2 from 3 to 2.
  EXPECT_EQ(Root->RemoveFrameAt(1), F0);
  EXPECT_EQ(F0->ParentFrame, nullptr);
  EXPECT_EQ(F2->Index, 2);
  Free(F0);
  Free(F2);  // leaves its parent's list
  EXPECT_EQ(Root->Frames, (std::vector<TDrawFrame*>{First, F1, F3, Last}));
  EXPECT_EQ(F3->Index, 2);
  F3->SetPosition(7, 9);
  TDrawFrame* Deep = F3->InsertFrame(0);
  Deep->SetPosition(1, 2);
  Root->SetPosition(3, 3);
  // The positions add up along the chain onto the device's origin {1000, 500}: 3 + 7 + 1 = 11 and
  // 3 + 9 + 2 = 14.
  EXPECT_EQ(Deep->GetScreenPos(), (TPoint{1011, 514}));
  EXPECT_EQ(Deep->GetRoot(), Root.Get());
  // Text and metrics come from the device.
  TFontParams Font;
  Font.Size = 10;
  RefPtr<TTextElement> T = Deep->CreateTextElement(u"Hello", 2, 3, Font, 0);
  ASSERT_TRUE(T);
  EXPECT_EQ(T->GetWidth(), 21);
  TFontMetrics M;
  Deep->GetFontMetrics(M, Font);
  EXPECT_EQ(M.Height, 12);
  // F0 is reused here for the frame that was First. Without a device, text creation gives null,
  // the metrics become zero and the screen position is {0, 0}, none of them an error.
  F0 = Root->RemoveFrameAt(0);
  F0->Device = nullptr;
  EXPECT_EQ(F0->CreateTextElement(u"x", 1, 1, Font, 0), nullptr);
  F0->GetFontMetrics(M, Font);
  EXPECT_EQ(M.Height, 0);
  EXPECT_EQ(F0->GetScreenPos(), (TPoint{0, 0}));
  Free(F0);
}

TEST_F(FrameTest, FreeingAParentFrameDetachesTheHandlersBelowIt) {
  BeginDeferredFree();
  auto Dev = New<TRecordingDevice>();
  RefPtr<TLogControl> Root = New<TLogControl>(TDrawFrame::CreateRoot(Dev).Detach(), u"R", TRect{0, 0, 50, 50});
  TDrawFrame* Holder = Root->Frame->InsertFrame(0);  // a frame without control
  // Detach gives up the only counted reference. Freeing the frame does not free the control, so
  // the test must free C itself below.
  auto* C = New<TLogControl>(Holder->InsertFrame(0), u"C", TRect{0, 0, 5, 5}).Detach();
  C->StartTicks();
  // The parent is the nearest control above, found through the frame that has none.
  EXPECT_EQ(C->Parent, Root.Get());
  Free(Holder);
  EXPECT_EQ(C->Frame, nullptr);
  // 0 means not registered: losing the frame also removed the pending tick.
  EXPECT_EQ(C->TickIndex, 0);
  EXPECT_EQ(Root->Frame->Count(), 0);
  // The control keeps living without a frame.
  C->SetPosition(5, 5);
  C->Invalidate();
  EXPECT_FALSE(C->StartTicks());
  Free(C);
  Root.Reset();
  EndDeferredFree();
}

TEST_F(FrameTest, FrameDisposedAwayFromItsIndexFails) {
  auto Dev = New<TRecordingDevice>();
  RefPtr<TDrawFrame> Root = TDrawFrame::CreateRoot(Dev);
  TDrawFrame* F = Root->InsertFrame(0);
  Root->InsertFrame(0);
  // The second insertion at 0 moved F to index 1, so this makes the stored index disagree with its
  // place in the list.
  F->Index = 0;  // out of step with the list
  try {
    Free(F);
    FAIL();
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(E.Message.find(u"Disposing"), std::u16string::npos);
    try {
      // The outer error says that disposing failed, and the cause is nested inside it. Rethrowing
      // brings the cause out so that its message can be checked.
      std::rethrow_if_nested(E);
    } catch (const EAssertionFailed& Inner) {
      EXPECT_NE(Inner.Message.find(u"TDrawFrame.fIndex mismatch"), std::u16string::npos);
    }
  }
  // The frame left its parent's list before the assertion, and is freed all the same.
  EXPECT_EQ(Root->Count(), 1);
}

TEST(DrawFrameUtils, RectangleHelpers) {
  TRect A{0, 0, 10, 10};
  EXPECT_TRUE(IntersectRect(A, {5, 5, 20, 20}));
  EXPECT_EQ(A, (TRect{5, 5, 10, 10}));
  // The rectangles only share the line X = 10. Right and bottom edges are not part of a rectangle,
  // so nothing is left and A becomes InvertedRect.
  EXPECT_FALSE(IntersectRect(A, {10, 0, 20, 20}));
  EXPECT_EQ(A, InvertedRect);
  EXPECT_TRUE(IsEmptyRect(A));
  UnionRect(A, {1, 2, 3, 4});
  EXPECT_EQ(A, (TRect{1, 2, 3, 4}));
  // InvertedRect adds nothing to a union in either position, so it can serve as the starting value
  // when areas are collected.
  UnionRect(A, InvertedRect);
  EXPECT_EQ(A, (TRect{1, 2, 3, 4}));
  UnionRect(A, {0, 3, 2, 9});
  EXPECT_EQ(A, (TRect{0, 2, 3, 9}));
  OffsetRect(A, {10, -2});
  EXPECT_EQ(A, (TRect{10, 0, 13, 7}));
  ClearRect(A);
  EXPECT_EQ(A, ZeroRect);
  TClipRef* C = NewClipRef({0, 0, 0, 5});
  // The clip has zero width. Empty clips count as equal whatever their coordinates, but a null
  // reference equals none of them.
  EXPECT_TRUE(ClipRefEquals(C, InvertedRect));  // both empty
  EXPECT_FALSE(ClipRefEquals(nullptr, InvertedRect));
  TClipRef* Held = TakeClipRef(C);
  // NewClipRef already counts one holder and TakeClipRef adds the second. DropClipRef gives one
  // back and sets the caller's variable to null.
  EXPECT_EQ(C->Count, 2);
  DropClipRef(Held);
  EXPECT_EQ(Held, nullptr);
  DropClipRef(C);
  TClipRef* Untaken = new TClipRef({0, 0, 1, 1});  // nobody took it
  // The direct constructor counts no holder, so the drop fails its assertion. It still clears C,
  // and the second pointer is needed to delete the object.
  C = Untaken;
  EXPECT_THROW(DropClipRef(C), EAssertionFailed);
  EXPECT_EQ(C, nullptr);
  delete Untaken;
}

TEST(DrawFrameUtils, MouseDataAssignCopiesAllButPosAndCursor) {
  // The fields get values that differ from one another where they can, so one copied into the
  // wrong place shows up. Pos and Cursor are set as well, to prove that the copy leaves them at 0.
  auto S = New<TMouseEx>();
  S->Kind = TMouseKind::Wheel;
  S->Shift = ss_Alt;
  S->Button = TMouseButton::Right;
  S->Wheel.StepsY = 3;
  S->Pos = {1, 2};
  S->ScreenPos = {3, 4};
  S->HitResult = 5;
  S->Captured = true;
  S->CapturedButton = TMouseButton::Middle;
  S->CaptureHitResult = 6;
  S->Cursor = 7;
  auto D = New<TMouseEx>();
  D->Assign(S);
  EXPECT_EQ(D->Kind, TMouseKind::Wheel);
  EXPECT_EQ(D->Shift, ss_Alt);
  EXPECT_EQ(D->Button, TMouseButton::Right);
  EXPECT_EQ(D->Wheel.StepsY, 3);
  EXPECT_EQ(D->Pos, (TPoint{0, 0}));
  EXPECT_EQ(D->ScreenPos, (TPoint{3, 4}));
  EXPECT_EQ(D->HitResult, 5);
  EXPECT_TRUE(D->Captured);
  EXPECT_EQ(D->CapturedButton, TMouseButton::Middle);
  EXPECT_EQ(D->CaptureHitResult, 6);
  EXPECT_EQ(D->Cursor, 0);
}

}  // namespace
}  // namespace app::testing
