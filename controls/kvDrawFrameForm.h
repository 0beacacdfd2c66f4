// TDrawFrameForm: the native window that hosts one frame tree. It owns the tree's device (a
// TFormDevice) and root frame, turns the window's mouse, wheel, key, move, resize and paint into
// tree operations, and brackets every piece of work in an update bracket: invalidation only sets
// flags, and at the end of the outermost bracket pending animation ticks run and what is
// invalid is painted, once. The animation timer follows the monitor's refresh rate; a 50 ms
// timer polls the mouse to notice a release or a leave the window was not told of.
//
// Entries that bracket themselves: mouse, wheel, keys, moves, resizes, modal runs (which also
// suspend the brackets open around them), the timers, and every message the application
// postman delivers. The bracket also holds the deferred release of the frame tree, so a
// control may be freed inside its own handlers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/kvDrawFrameUtils.h"
#include "controls/kvDrawFrames.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "winapp/kvAppPostman.h"
#include "winapp/kvApplication.h"
#include "winapp/kvDrawForm.h"
#include "winapp/kvThreadTimer.h"
#include "winapp/kvTimer2.h"

namespace app {

class TDrawFrameForm;

// The animation timer's period for a refresh rate, which counts as 60 Hz below 60 and as
// 1000 Hz above 1000: 16 ms at 60 Hz, 6 ms at 144 Hz, 1 ms at 1000 Hz.
int32_t AnimationInterval(int32_t RefreshRate);

// Period of the mouse-tracking timer, ms.
inline constexpr int32_t MouseTrackInterval = 50;

class TFormDevice : public TFrameDevice {
  using inherited = TFrameDevice;

public:
  TDrawFrameForm* Form = nullptr;  // the owning form; not counted
  bool TreeDirty = false;          // the clip pass is needed
  bool RectInvalidated = false;    // a device area waits to be painted
  int32_t PaintCount = 0;          // > 0 while a paint pass runs
  bool ShiftChanged = false;       // the last key changed a modifier
  // Asked for while a paint pass ran, for the pass after it: the clip pass, and a device area.
  bool LaterTreeDirty = false;
  TRect LaterRect;

  using TFrameDevice::TFrameDevice;

  void SetTimerEnabled(bool Enabled) override;
  // Also sets the window's cursor to the result.
  int32_t RefreshHover(TDrawFrame* Root) override;
  // (0, 0) without form.
  TPoint GetClientOrigin(TDrawFrame* Root) override;
  // Ignored without a draw surface. While a paint runs it is kept for one more paint after it,
  // which the form schedules: the pass under way has already taken its area.
  void Invalidate(const TRect& Rect) override;
  RefPtr<TTextElement> CreateTextElement(const std::u16string& Text, int32_t Start, int32_t Count,
                                         const TFontParams& FontParams, uint32_t Flags) override;
  void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams) override;
};

// A link of a form's paint-hook chain. Its owner links it and unlinks it before it goes; a
// form that goes first clears the links.
struct TPaintHook {
  TPaintHook* Next = nullptr;
  // May enlarge the area about to be painted; true when it did.
  Method<bool(TRect& Rect)> Callback;
};

class TDrawFrameForm : public TDrawForm {
  using inherited = TDrawForm;

public:
  using TFrameKeyEvent = Method<void(kvDrawFrameUtils::TKeyboardData* Data)>;
  using TFrameMoveEvent = Method<void()>;
  using TFrameResizeEvent = Method<void(int32_t Width, int32_t Height)>;

  RefPtr<TFormDevice> Device;
  RefPtr<TDrawFrame> RootFrame;
  int32_t UpdateCount = 0;
  bool TickDue = false;           // the animation timer asked for a tick run
  bool PaintScheduled = false;    // the animation timer runs for a paint asked for during a paint
  uint32_t LastTickTime = 0;      // when ticks last ran (the 32-bit millisecond clock)
  RefPtr<TThreadTimer> AnimTimer;  // null without an application
  TTimerRec TrackTimer;
  bool Pressed = false;           // a button went down inside the window and is held
  TMouseButton PressedButton = TMouseButton::None;
  // Reused for every key (hides the native form's record of the same name, which this form
  // does not use).
  RefPtr<kvDrawFrameUtils::TKeyboardData> KeyboardData;
  int32_t BusyCount = 0;          // > 0: mouse, wheel and keys are ignored
  RefPtr<TPostmanEventNotifier> Notifier;  // null without an application postman
  TPaintHook* PaintHooks = nullptr;
  bool InputDisabled = false;     // mouse input is ignored
  TFrameMoveEvent OnMove;
  TFrameResizeEvent OnResize;
  TFrameKeyEvent OnKey;
  int32_t DefaultCursor = 0;      // the cursor a capture starts each mouse event with

  // ControllerFactory null: the platform's default controller.
  explicit TDrawFrameForm(bool UseDirect3D, TFormControllerFactory ControllerFactory = nullptr);

  void BeginUpdate(int32_t N = 1);
  // Closing the outermost bracket runs pending ticks and paints what is invalid.
  void EndUpdate();

  void AddPaintHook(TPaintHook* Hook);
  void RemovePaintHook(TPaintHook* Hook);

  // Client coordinates: inside the client area and the window (or one of its child windows)
  // is the one under the point.
  bool IsInside(int32_t X, int32_t Y, TPoint ScreenPos);

  // Overrides of the drawn form.
  void DoKey(uint16_t Shift, uint16_t& Key, int32_t Action) override;
  void DoMouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Action) override;
  bool DoMouseWheel(uint32_t Shift, int32_t X, int32_t Y, TWheelRecord& WheelRecord) override;
  // Suspends the brackets open around the run, so the run's own events paint, and keeps the
  // owner from taking input until it ends.
  void ShowModal(TKvForm* Owner) override;
  void Moved() override;
  // Always without repaint: the bracket's end paints.
  void UpdateSurface(bool Repaint) override;
  void Paint(TDevDrawSurface* ASurface) override;

protected:
  void Dispose() override;

private:
  void TickTimer(TRefObject* Sender);
  void TrackMouse(TRefObject* Sender);
  void NotifierEvent(int32_t Phase, int32_t Id, TRefObject* Param);
  // Hands what a paint pass was asked for while it ran on to the next pass, which the animation
  // timer's next bracket runs.
  void ScheduleLaterPaint();
  // True when a hook enlarged Rect.
  bool RunPaintHooks(TRect& Rect);
  // Closes this form's open bracket (painting what is pending); returns its depth.
  int32_t SuspendUpdates();
  void ResumeUpdates(int32_t Depth);
};

// Runs Fn inside Form's update bracket, closed however Fn ends.
template <class F>
void WithUpdate(TDrawFrameForm* Form, F&& Fn) {
  Form->BeginUpdate(1);
  ScopeExit Done([Form] { Form->EndUpdate(); });
  Fn();
}

}  // namespace app
