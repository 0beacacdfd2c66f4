/*
 * Confines a panel's Direct3D drawing to its visible device rectangle, and runs the show's frame
 * loop. Painting takes the scene from the surface, clips the rectangle and derives the camera from
 * it. The pacer starts when SetStopped(false) queues RunEvent, which enters RunLoop; each pass
 * updates PlayTime, calls OnFrame, pumps messages, then sleeps or resynchronises if needed. Code
 * running inside a pass may set Stopped or Finished, and the loop acts on them once the messages
 * are processed.
 */
#include "player/kvFrame3DPanel.h"

#include <algorithm>
#include <cmath>

#include "controls/kvFormServices.h"
#include "foundation/Clock.h"
#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"
#include "winapp/kvApplication.h"
#include "render3d/CameraScope.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/kvDev3DDrawer.h"
#include "winapp/kvDrawForm.h"
#include "winapp/kxScreen.h"

namespace app {

TFrame3DPanel::TFrame3DPanel(TFrameControl* ARoot, bool AFillClient)
    : TFormComponent(ARoot, AFillClient, false, false) {}

void TFrame3DPanel::HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) {
  if (Tag == fc_Moved) {
    for (TFrameControl* C = this; C; C = C->Parent) {
      if (Sender == C) {
        AncestorMoved();
        break;
      }
    }
  }
  inherited::HandleEvent(Sender, Tag, Data);
}

T3DScreen* TFrame3DPanel::SurfaceScreen(TDrawSurfaceEx* Canvas) {
  auto* Surface = dynamic_cast<TDevDrawSurface*>(Canvas);
  if (!Surface || !Surface->Drawer || !Surface->Drawer->IsDirect3D()) return nullptr;
  auto* Drawer = dynamic_cast<TDev3DDrawer*>(Surface->Drawer.Get());
  return Drawer ? Drawer->Screen.Get() : nullptr;
}

TRect TFrame3DPanel::DeviceRect(TDrawSurfaceEx* Canvas) const {
  if (!Frame) return TRect{};
  const TPoint O = Frame->DeviceOrigin;
  const TRect R{O.X, O.Y, O.X + Width, O.Y + Height};
  const TRect Clipped = IntersectRects(R, Canvas->ClipRect);
  // An overlap empty in height alone also becomes TRect{}, so Paint need only test the width.
  return Clipped.Right > Clipped.Left && Clipped.Bottom > Clipped.Top ? Clipped : TRect{};
}

void TFrame3DPanel::Paint(TDrawSurfaceEx* Canvas) {
  T3DScreen* Screen = SurfaceScreen(Canvas);
  if (!Screen) return;
  const TRect R = DeviceRect(Canvas);
  if (R.Right <= R.Left) return;
  const TCameraScope Camera(Screen);
  SetupCamera(Screen, R);
}

void TFrame3DPanel::MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) {
  inherited::MouseEvent(MouseData);
}

void TFrame3DPanel::SetupCamera(T3DScreen* Screen, const TRect& Rect) {
  const int32_t W = Rect.Width(), H = Rect.Height();
  TScreenCamera C;
  C.Viewport = Rect;
  C.View = TFloatRect{0, 0, static_cast<float>(W), static_cast<float>(H)};
  C.Size = TFloatPoint{static_cast<float>(W), static_cast<float>(H)};
  C.Origin = TFloatPoint{0, 0};
  // Twice the offset in units of the panel's own width: Left 100 and W 200 give 1.0. The test
  // avoids dividing by zero.
  C.ShiftX = W > 0 ? 2.0 * Rect.Left / W : 0;
  C.ShiftY = H > 0 ? 2.0 * Rect.Top / H : 0;
  Screen->SetCamera(C);
  if (OnSetupCamera) OnSetupCamera(Screen, Rect);
}

int32_t PacerInterval(int32_t RefreshRate) { return FrameIntervalForRate(RefreshRate); }

TPlayAnimator::TPlayAnimator(TFormServices* AOwner, TPacerClock AClock) : Owner(AOwner), Clock(AClock) {}

void TPlayAnimator::AfterConstruction() {
  inherited::AfterConstruction();
  if (Owner) Owner->Events->Subscribe(fse_Disposing, this);
  if (!Clock) Clock = BindMethod<&TPlayAnimator::DefaultClock>(this);
  if (!Sleep) Sleep = BindMethod<&TPlayAnimator::DefaultSleep>(this);
  Interval = PacerInterval(Screen() ? Screen()->GetRefreshRate() : 60);
  Stopped = true;
}

void TPlayAnimator::Dispose() {
  // Closing the window while a show plays reaches here with the run call still waiting (the
  // queue then finds it cancelled) or, when forced, from inside a frame (the loop then ends).
  if (RunCall) {
    Release(std::exchange(RunCall, nullptr));
    Running = false;
  }
  // Assigned directly, not through SetStopped, so OnStateChanged is not called during disposal.
  Stopped = true;
  Finished = true;
  OnFrame = TPacedFrameEvent();
  OnStateChanged = TNotifyEvent();
  inherited::Dispose();
}

double TPlayAnimator::DefaultClock() { return static_cast<double>(GetClockMs()); }

void TPlayAnimator::DefaultSleep(int32_t Ms) { SleepMs(static_cast<uint32_t>(Ms)); }

void TPlayAnimator::SetStopped(bool Stop) {
  if (Stopped == Stop) return;
  Stopped = Stop;
  // While Running, a call already waits or the loop is active, so a stop and restart within one
  // frame queues no second call; the loop just finds Stopped false again and goes on.
  if (!Stopped && !Running && Application) {
    RunCall = TApplication::QueueCall(BindMethod<&TPlayAnimator::RunEvent>(this), this, 0, nullptr);
    Running = RunCall != nullptr;
  }
  if (OnStateChanged) OnStateChanged(this);
}

void TPlayAnimator::HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) {
  if (Owner && Sender == Owner && Tag == fse_Disposing) {
    Owner = nullptr;
    Finished = true;
  }
  inherited::HandleEvent(Sender, Tag, Data);
}

void TPlayAnimator::RunEvent(TRefObject*, int32_t, TRefObject*) {
  RunCall = nullptr;  // running the call used the holder's reference up
  APP_ASSERT(Running);
  RefPtr<TPlayAnimator> Self(this);  // a frame may release the viewer that owns the pacer
  // Declared after Self, so it is destroyed first: Running is written before the reference that
  // may be the last one goes.
  const ScopeExit Reset([this] { Running = false; });
  if (Owner && IsFormBlocked(Owner))
    SetStopped(true);
  else
    RunLoop();
}

void TPlayAnimator::RunLoop() {
  Resync = true;
  // A stop made while the run call waited ends here, before any frame.
  if (Stopped) return;
  double Offset = 0;
  while (!(Application && Application->Terminated())) {
    const double T = Clock();
    if (Resync) {
      // Chosen so that PlayTime stays put on this frame: PlayTime 516 at clock 10216 gives -9700,
      // and clock 10231 then gives 531.
      Offset = PlayTime - T;
      Resync = false;
    } else {
      PlayTime = T + Offset;
    }
    if (OnFrame) OnFrame(PlayTime, Stopped);
    if (Application) Application->ProcessMessages();
    if (Finished || Stopped) break;
    // The frame's length as the unsigned millisecond count it is compared as: a clock that went
    // back reads as a very long frame and resynchronises.
    const uint32_t E = static_cast<uint32_t>(static_cast<int64_t>(std::llround(Clock() - T)));
    if (E < static_cast<uint32_t>(Interval)) {
      // At an interval of 15, a frame of 6 ms sleeps 9; one of 15 to 49 ms goes straight on, and
      // from 50 ms the clock is held.
      Sleep(Interval - static_cast<int32_t>(E));
    } else if (E >= static_cast<uint32_t>(std::max(3 * Interval, MinResyncMs))) {
      Resync = true;
      ++ResyncCount;
    }
  }
}

}  // namespace app
