// The pointer watchers: the form's mouse monitor (cursor hiding, entering and leaving, the form
// events it follows) and the move detector, on a made-up screen and a virtual clock.
#include "player/MouseMoveDetection.h"
#include "player/kvFormUtils.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"
#include "player/tests/PlayerTestSupport.h"
#include "winapp/WinApp.h"
#include "winapp/kvForms.h"
#include "winapp/tests/FormTestSupport.h"
#include "winapp/tests/ScreenTestSupport.h"

namespace app::player_test {
namespace {

// Moves a made-up pointer and a made-up clock by hand and checks what the mouse monitor and the
// move detector make of them. A monitor test places the pointer or advances FakeNow, then fires a
// form event or calls Check, since neither change is noticed by itself. Handlers bound to the
// fixture count cursor changes or append to Log, which is compared as one string so that the order
// of notifications counts too. The detector tests need no form and pass positions in directly.
class TFakeTimer : public TCustomTimer {};
RefPtr<TCustomTimer> CreateFakeTimer() { return New<TFakeTimer>(); }

// One value for the whole file that outlives each test, so SetUp and the idle test set it to a
// known start before StartClock.
std::atomic<uint32_t> FakeNow{5000};
uint32_t FakeClock() { return FakeNow.load(); }

class MouseWatchersTest : public PlayerTest {
protected:
  static void SetUpTestSuite() {
    // This static function hides the base's, which would not run unless called here.
    PlayerTest::SetUpTestSuite();
    Initialize_winapp();
  }
  void SetUp() override {
    FakeNow = 5000;
    StartClock();
    Form = New<TKvForm>(&testsupport::MakeNoWindowController);
    // Left, top, right, bottom: x from 100 to 499 counts as inside, 500 does not.
    Form->Bounds = {100, 100, 500, 400};
    Form->Visible = true;
    // With false the form does not own the monitor; the fixture's reference keeps it alive.
    Monitor = New<TMouseMonitor>(Form.Get(), false);
    Monitor->OnHiddenChanged = BindMethod<&MouseWatchersTest::HiddenChanged>(this);
  }
  void TearDown() override {
    Monitor.Reset();
    Form.Reset();
    // The exchange nulls the global before the object is freed, so the next test cannot pick up
    // this one's timer.
    Free(std::exchange(MultiTimer, nullptr));
  }
  void Cursor(int32_t X, int32_t Y) {
    Display.Fake->FakeCursor = true;
    Display.Fake->CursorPos = {X, Y};
  }
 public:
  // The event carries no data, so the monitor has to take the position from the fake screen.
  void MouseMessage() { Form->Events->Fire(fe_Mouse, nullptr); }
  void HiddenChanged(TMouseMonitor*) { ++HiddenChanges; }
  void Entered(TMouseMonitor*) { Log += "enter;"; }
  void Left(TMouseMonitor*) { Log += "leave;"; }
  void MouseLeft(TMouseMonitor*) { Log += "mouse left;"; }
  void Activation(TMouseMonitor*, bool Active) { Log += Active ? "active;" : "inactive;"; }

  // Members are destroyed in reverse order: clock, timer factory and screen stay replaced until
  // Form and Monitor are gone.
  ScopedClockSource Source{&FakeClock};
  ScopedValue<TAppTimerFactory> Factory{AppTimerFactory, &CreateFakeTimer};
  testsupport::TScreenScope Display;
  RefPtr<TKvForm> Form;
  RefPtr<TMouseMonitor> Monitor;
  int32_t HiddenChanges = 0;
  std::string Log;
};

TEST_F(MouseWatchersTest, HiddenCursorIgnoresJitterOfFourPixels) {
  Cursor(200, 200);
  Monitor->SetHideInterval(1000);
  Monitor->SetHidden(true);
  // Successive points lie up to 8 pixels apart, yet each is within 4 of (200, 200) on both axes:
  // movement is measured from where the cursor was hidden, not from the last message.
  for (const TPoint P : {TPoint{204, 200}, TPoint{196, 204}, TPoint{204, 196}}) {
    Cursor(P.X, P.Y);
    MouseMessage();
    EXPECT_TRUE(Monitor->Hidden) << P.X << "," << P.Y;
  }
  Cursor(205, 200);
  MouseMessage();
  EXPECT_FALSE(Monitor->Hidden) << "five pixels are a move";
  // One change for hiding, one for showing; the ignored jitter reports nothing.
  EXPECT_EQ(HiddenChanges, 2);
}

TEST_F(MouseWatchersTest, CursorHidesAfterTheIntervalWithoutMovement) {
  Cursor(200, 200);
  Monitor->SetHideInterval(1000);
  FakeNow += 1000;
  Monitor->Check();
  EXPECT_FALSE(Monitor->Hidden) << "not before the interval has passed";
  // The comparison is strict: 1000 ms elapsed is not enough, 1001 is.
  FakeNow += 1;
  Monitor->Check();
  EXPECT_TRUE(Monitor->Hidden);
  Monitor->SetHideInterval(-5);
  EXPECT_EQ(Monitor->HideInterval, 0u) << "a negative interval counts as none";
}

// With an interval of 0, neither a move of 200 by 150 pixels nor elapsed time changes the hidden
// state.
TEST_F(MouseWatchersTest, NoIntervalKeepsTheCursorHiddenUntilShownExplicitly) {
  Cursor(200, 200);
  Monitor->SetHidden(true);
  Cursor(400, 350);
  MouseMessage();
  FakeNow += 100000;
  Monitor->Check();
  EXPECT_TRUE(Monitor->Hidden);
  Monitor->SetHidden(false);
  EXPECT_FALSE(Monitor->Hidden);
}

TEST_F(MouseWatchersTest, EnterLeaveAndTheFormEventsItFollows) {
  Cursor(0, 0);  // outside the form wherever the real pointer is: setting the leave handler looks
  Monitor->SetEnterHandler(BindMethod<&MouseWatchersTest::Entered>(this));
  Monitor->SetLeaveHandler(BindMethod<&MouseWatchersTest::Left>(this));
  Monitor->OnMouseLeft = BindMethod<&MouseWatchersTest::MouseLeft>(this);
  Monitor->OnActivation = BindMethod<&MouseWatchersTest::Activation>(this);
  Cursor(150, 150);
  MouseMessage();
  EXPECT_TRUE(Monitor->Timer.IsActive()) << "checked every 20 ms while inside";
  Cursor(500, 150);  // the right edge lies outside
  MouseMessage();
  EXPECT_FALSE(Monitor->Timer.IsActive());
  Cursor(100, 100);  // the top-left corner lies inside
  Form->Events->Fire(fu_Visible + 1, nullptr);
  // The pointer stays at (100, 100), so this "leave" comes from visibility alone.
  Form->Visible = false;
  Form->Events->Fire(fu_Visible + 1, nullptr);
  Form->Events->Fire(fu_Capture + 1, nullptr);  // the form holds no capture
  Form->Events->Fire(fu_Activate + 1, nullptr);
  Form->Events->Fire(fu_Deactivate + 1, nullptr);
  EXPECT_EQ(Log, "enter;leave;enter;leave;mouse left;active;inactive;");
  // The pointer is still inside the visible form; without NoMouse the message would log another
  // "enter".
  Monitor->NoMouse = true;
  Form->Visible = true;
  MouseMessage();
  EXPECT_EQ(Log, "enter;leave;enter;leave;mouse left;active;inactive;") << "mouse messages ignored";
}

TEST_F(MouseWatchersTest, UnknownFormEventAsserts) {
  for (const int32_t Id : {3, 5, 7, 20, 22}) EXPECT_THROW(Monitor->HandleEvent(Form.Get(), Id, nullptr), EAssertionFailed);
  EXPECT_THROW(New<TMouseMonitor>(nullptr, false), EAssertionFailed);
}

// Passes true, so the form owns it. The flag belongs to the caller and must outlive the monitor,
// whose destructor writes to it.
class TCountedMonitor : public TMouseMonitor {
public:
  bool* Freed;
  TCountedMonitor(TKvForm* F, bool* AFreed) : TMouseMonitor(F, true), Freed(AFreed) {}
  ~TCountedMonitor() override { *Freed = true; }
};

TEST_F(MouseWatchersTest, FormDestructionDetachesAndFreesAnOwnedMonitor) {
  bool Freed = false;
  New<TCountedMonitor>(Form.Get(), &Freed);  // kept alive by the form alone
  EXPECT_FALSE(Freed);
  // Drops the last reference to the form; its destruction releases the owned monitor and clears
  // the other's Form pointer.
  Form.Reset();
  EXPECT_TRUE(Freed);
  EXPECT_EQ(Monitor->Form, nullptr) << "the monitor the form did not own is detached";
  Monitor->Check();  // and still usable
  EXPECT_FALSE(Monitor->IsCursorInside());
}

// The two distances are added: 3 + 2 stays below the threshold of 6, 3 + 3 reaches it.
TEST(MouseMoveDetectorTest, ReportsMovesOfSixPixelsAcrossBothAxes) {
  RefPtr<TMouseMoveDetector> D = New<TMouseMoveDetector>();
  EXPECT_FALSE(D->MouseMoved(100, 100)) << "the first position is only taken";
  const struct {
    int32_t Dx, Dy;
    bool Moved;
  } Cases[] = {{3, 2, false}, {0, 5, false}, {-5, 0, false}, {3, 3, true}, {-6, 0, true}, {0, -6, true}};
  for (const auto& C : Cases) {
    // Offsets start from the detector's own Pos, so no case depends on whether an earlier one
    // moved it.
    const int32_t X = D->Pos.X + C.Dx, Y = D->Pos.Y + C.Dy;
    EXPECT_EQ(D->MouseMoved(X, Y), C.Moved) << C.Dx << " + " << C.Dy;
  }
  // The first position and the six cases are counted, moved or not.
  EXPECT_EQ(D->Count, 7);
}

TEST(MouseMoveDetectorTest, IdleAfterItsIntervalOrAtOnceWhenSetIdle) {
  ScopedClockSource Source{&FakeClock};
  FakeNow = 1000;
  StartClock();
  RefPtr<TMouseMoveDetector> D = New<TMouseMoveDetector>();
  D->IdleInterval = 500;
  // Despite the name, true makes the detector idle at once; false restarts the wait, which ends
  // after more than 500 ms, here at 1501.
  D->SetActive(true);
  EXPECT_TRUE(D->IsIdle());
  D->SetActive(false);
  EXPECT_FALSE(D->IsIdle());
  FakeNow += 500;
  EXPECT_FALSE(D->IsIdle());
  FakeNow += 1;
  EXPECT_TRUE(D->IsIdle());
}

}  // namespace
}  // namespace app::player_test
