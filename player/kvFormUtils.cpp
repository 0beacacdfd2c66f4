/*
 * Turns form events and a polling timer into callbacks about the pointer: entered, left, idle long
 * enough to hide, capture lost, form active or not. Mouse, visibility and timer signals all end in
 * Check, which compares the pointer's place with the last known Inside, reports a change and
 * decides whether the timer keeps running. Hidden changes through SetHidden, which also restarts
 * the idle time that Check measures.
 */
#include "player/kvFormUtils.h"

#include <array>
#include <cstdlib>

#include "foundation/Clock.h"
#include "foundation/BaseUtils.h"
#include "foundation/kxExceptions.h"
#include "winapp/kvForms.h"
#include "winapp/kxScreen.h"

namespace app {

namespace {
// The form events the monitor follows: destroyed, capture changed, a mouse message, visibility
// changed, activated, deactivated.
constexpr int32_t fe_CaptureChanged = fu_Capture + 1;
constexpr int32_t fe_VisibleChanged = fu_Visible + 1;
constexpr int32_t fe_Activated = fu_Activate + 1;
constexpr int32_t fe_Deactivated = fu_Deactivate + 1;
// HandleEvent needs a case for each tag subscribed here, or its default branch asserts.
constexpr std::array<int32_t, 6> MonitoredEvents{fe_Destroyed, fe_CaptureChanged, fe_Mouse, fe_VisibleChanged,
                                                 fe_Activated, fe_Deactivated};
}  // namespace

TMouseMonitor::TMouseMonitor(TKvForm* AForm, bool AOwnedByForm) : Form(AForm), OwnedByForm(AOwnedByForm) {
  APP_ASSERT(Form != nullptr);
  Timer.Interval = MouseCheckPeriod;
  Timer.OnTimer = BindMethod<&TMouseMonitor::TimerTick>(this);
  Form->Events->SubscribeMany(MonitoredEvents, this);
  if (OwnedByForm) SelfRef = RefPtr<TMouseMonitor>(this);
}

void TMouseMonitor::Dispose() {
  Timer.Done();
  if (Form) Form->Events->UnsubscribeAll(this);
  Form = nullptr;
  inherited::Dispose();
}

void TMouseMonitor::SetEnterHandler(TMouseMonitorEvent Handler) { OnEnter = Handler; }

void TMouseMonitor::SetLeaveHandler(TMouseMonitorEvent Handler) {
  OnLeave = Handler;
  // A handler set while the cursor is inside must hear when it leaves.
  if (IsCursorInside()) {
    // Set before Check, which then finds no change and starts the timer without calling OnEnter.
    Inside = true;
    Check();
  }
}

void TMouseMonitor::SetHideInterval(int32_t Ms) {
  const uint32_t Value = Ms < 0 ? 0 : uint32_t(Ms);
  if (Value == HideInterval) return;
  HideInterval = Value;
  SetHidden(Hidden);  // the idle time starts again
}

void TMouseMonitor::SetHidden(bool Value) {
  // Renewed even when Value is unchanged; SetHideInterval relies on this.
  LastMoveTick = SysTimeMs();
  LastPos = Screen()->GetCursorPos();
  if (Value == Hidden) return;
  Hidden = Value;
  if (OnHiddenChanged) OnHiddenChanged(this);
}

bool TMouseMonitor::IsCursorInside() {
  if (!Form || !Form->Visible) return false;
  const TPoint P = Form->ScreenToClient(Screen()->GetCursorPos());
  const TRect R = Form->GetClientRect();
  return P.X >= R.Left && P.Y >= R.Top && P.X < R.Right && P.Y < R.Bottom;
}

void TMouseMonitor::Check() {
  RefPtr<TMouseMonitor> Hold(this);  // a handler may release the monitor
  if (OnCheck) OnCheck(this);
  bool Now = false;
  if (OnEnter || OnLeave) {
    Now = IsCursorInside();
    if (Now != Inside) {
      Inside = Now;
      const TMouseMonitorEvent& E = Now ? OnEnter : OnLeave;
      if (E) E(this);
    }
  }
  // Polls while inside, since a pointer that has left may send the form no further mouse message.
  Timer.SetEnabled(Now);
  // Unsigned subtraction survives a wrap of the tick count: from 4294967290 to 10 is 16 ms.
  if (HideInterval > 0 && uint32_t(SysTimeMs() - LastMoveTick) > HideInterval) SetHidden(true);
}

void TMouseMonitor::MouseMoved() {
  if (HideInterval == 0) return;
  const TPoint P = Screen()->GetCursorPos();
  // Widened because LastPos may still be NoCursorCoordinate: 500 minus that is 2147484147, past
  // int32_t.
  const int64_t Dx = std::llabs(int64_t(P.X) - LastPos.X), Dy = std::llabs(int64_t(P.Y) - LastPos.Y);
  // Smaller moves leave LastPos alone, so slow drift adds up: from X 100, 104 changes nothing and
  // 105 shows the cursor.
  if (Dx > CursorJitter || Dy > CursorJitter) SetHidden(false);
}

void TMouseMonitor::Detach() {
  RefPtr<TMouseMonitor> Hold(this);
  if (Form) Form->Events->UnsubscribeAll(this);
  Form = nullptr;
  // With Form already null, Check reports a leave if the pointer was inside and stops the timer.
  Check();
  if (OwnedByForm) SelfRef.Reset();
}

void TMouseMonitor::HandleEvent(TRefObject*, int32_t Tag, TRefObject*) {
  switch (Tag) {
    case fe_Destroyed: Detach(); break;
    case fe_Activated:
      if (OnActivation) OnActivation(this, true);
      break;
    case fe_Deactivated:
      if (OnActivation) OnActivation(this, false);
      break;
    case fe_CaptureChanged:
      if (Form && !Form->HasMouseCapture() && OnMouseLeft) OnMouseLeft(this);
      break;
    case fe_VisibleChanged: Check(); break;
    case fe_Mouse:
      if (!NoMouse) {
        Check();
        MouseMoved();
      }
      break;
    default: APP_ASSERT(false, u"TMouseMonitor: unexpected form event " + IntToStr(Tag));
  }
}

}  // namespace app
