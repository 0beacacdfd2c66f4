// The frame pacer: a loop without a timer that repaints the show continuously and pumps the
// message queue between frames, so that keys, mouse, dialogs and engine events all run nested
// inside a frame. Presentation sets the pace; after a frame shorter than the interval the loop
// sleeps to the next frame's time, and after a stall it holds its play clock instead of jumping
// over the lost time.
#pragma once

#include <cstdint>

#include "controls/kvFormServices.h"
#include "foundation/SysObj.h"
#include "foundation/Lang.h"
#include "winapp/kvApplication.h"
#include "winapp/kvEvents.h"

namespace app {

class TFormServices;
class T3DScreen;

using TSetupCameraEvent = Method<void(T3DScreen* Screen, const TRect& Rect)>;

// A form component whose painting sets the Direct3D camera to its own rectangle of the window,
// so that whatever it draws through the window's scene lands inside it. Draws nothing on a
// surface that does not draw through Direct3D.
class TFrame3DPanel : public TFormComponent {
  using inherited = TFormComponent;

public:
  TSetupCameraEvent OnSetupCamera;  // after the camera is set

  TFrame3DPanel(TFrameControl* ARoot, bool AFillClient);

  void HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  // Rect: the panel's rectangle on the window's target, in device pixels.
  virtual void SetupCamera(T3DScreen* Screen, const TRect& Rect);
  // The panel or one of its ancestors moved.
  virtual void AncestorMoved() {}

protected:
  // The panel's rectangle on the device, cut by the surface's clip; empty when nothing shows.
  TRect DeviceRect(TDrawSurfaceEx* Canvas) const;
  // The scene the surface draws through, or null.
  static T3DScreen* SurfaceScreen(TDrawSurfaceEx* Canvas);
};

// 15 ms at 60 Hz or less, else the refresh period less 1 ms, at least 1 ms.
int32_t PacerInterval(int32_t RefreshRate);

using TPacerClock = Method<double()>;
using TPacerSleep = Method<void(int32_t Ms)>;
using TPacedFrameEvent = Method<void(double PlayTime, bool Stopped)>;

// Lives on the user-interface thread. The loop runs inside a run call queued on the
// application; it ends after the frame in which it was stopped, the owner's services went
// away, the pacer was released or the application terminated. Releasing the pacer while its
// run call waits cancels the call.
class TPlayAnimator : public TEventHandler {
  using inherited = TEventHandler;

public:
  // Frames at least this long (and three intervals) resynchronise the play clock.
  static constexpr int32_t MinResyncMs = 50;

  TFormServices* Owner = nullptr;  // not counted: its disposal event ends the loop
  bool Finished = false;
  TPacerClock Clock;  // the program's millisecond clock when none is given
  // Rests the thread until the next frame is due (SleepMs when none is given): a frame that
  // returns early (a minimised or hidden window presents nothing) must not make the loop spin.
  TPacerSleep Sleep;
  double PlayTime = 0;
  bool Stopped = true;
  bool Running = false;  // a run call waits or the loop runs
  bool Resync = false;
  int32_t Interval = 15;
  TPacedFrameEvent OnFrame;
  TNotifyEvent OnStateChanged;
  // Frames that took at least MinResyncMs and three intervals (the held frames).
  int32_t ResyncCount = 0;

  TPlayAnimator(TFormServices* AOwner, TPacerClock AClock = TPacerClock());
  void AfterConstruction() override;

  void SetStopped(bool Stop);
  void HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) override;
  // The loop itself (the run event's work); public for the tests.
  void RunLoop();

protected:
  void Dispose() override;

private:
  TCallHandle* RunCall = nullptr;  // the holder's reference of the waiting run call

  double DefaultClock();
  void DefaultSleep(int32_t Ms);
  void RunEvent(TRefObject* Sender, int32_t Id, TRefObject* Data);
};

}  // namespace app
