// Watches the pointer over one form: whether it is inside the client area, whether the form is
// active, and when to hide the cursor after a time without movement. The main window uses it to
// hide the cursor, to leave hovered objects and to pause while it is inactive.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "winapp/kvEvents.h"
#include "winapp/kvTimer2.h"

namespace app {

class TKvForm;
class TMouseMonitor;

using TMouseMonitorEvent = Method<void(TMouseMonitor* Monitor)>;
using TMouseActivationEvent = Method<void(TMouseMonitor* Monitor, bool Active)>;

// The position no cursor has: the first move after a show or hide is always measured from it.
inline constexpr int32_t NoCursorCoordinate = -2147483647;
// Moves of at most this many pixels on both axes leave a hidden cursor hidden.
inline constexpr int32_t CursorJitter = 4;
// How often the monitor looks at the cursor while it is inside.
inline constexpr int32_t MouseCheckPeriod = 20;

class TMouseMonitor : public TEventHandler {
  using inherited = TEventHandler;

public:
  TKvForm* Form = nullptr;  // not counted; null once the form is destroyed
  bool OwnedByForm = false;
  TTimerRec Timer;
  bool Inside = false;
  TMouseMonitorEvent OnEnter, OnLeave;
  TMouseMonitorEvent OnMouseLeft;  // the form lost the mouse capture
  uint32_t HideInterval = 0;        // ms; 0: never hidden by time
  bool Hidden = false;
  TPoint LastPos{NoCursorCoordinate, NoCursorCoordinate};
  uint32_t LastMoveTick = 0;
  bool NoMouse = false;
  TMouseMonitorEvent OnHiddenChanged;
  TMouseMonitorEvent OnCheck;
  TMouseActivationEvent OnActivation;

  // AForm must exist. OwnedByForm: the form's destruction frees the monitor (it holds a
  // reference on itself until then).
  TMouseMonitor(TKvForm* AForm, bool AOwnedByForm);

  void SetEnterHandler(TMouseMonitorEvent Handler);
  void SetLeaveHandler(TMouseMonitorEvent Handler);
  void SetHideInterval(int32_t Ms);
  void SetHidden(bool Value);
  bool IsCursorInside();
  void Check();
  void MouseMoved();
  void Detach();

  void HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) override;

protected:
  void Dispose() override;

private:
  RefPtr<TMouseMonitor> SelfRef;  // held while the form owns the monitor
  void TimerTick(TRefObject*) { Check(); }
};

}  // namespace app
