/*
 * Runs a window whose content is a tree of frames, painted once per event. Mouse, wheel, key,
 * timer and posted events are wrapped in BeginUpdate and EndUpdate; changes in between just mark
 * the device dirty, and the outermost EndUpdate runs due animation ticks and then paints. Requests
 * made while painting are set aside in the device's Later fields and painted from a timer tick.
 * BusyCount keeps input from re-entering a handler that is still running. The device refers back
 * to the form without owning it, so Dispose clears that pointer for anyone still holding the
 * device.
 */
#include "controls/kvDrawFrameForm.h"

#include <algorithm>
#include <utility>

#include "foundation/kxExceptions.h"
#include "winapp/kvImageTextElement.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kxScreen.h"

namespace app {

namespace {
constexpr uint32_t ButtonBits = ss_Left | ss_Right | ss_Middle;

// The mouse Shift bit a modifier key stands for; -1 for other keys.
int32_t ModifierBit(uint16_t Key) {
  switch (Key) {
    case 0x10: return 1;  // Shift
    case 0x11: return 3;  // Ctrl
    case 0x12: return 2;  // Alt
    case 0x5B:            // left Win
    case 0x5C: return 0;  // right Win
    default: return -1;
  }
}
}  // namespace

// 60 Hz gives 16 ms and 144 Hz gives 6 ms. The lower bound also catches a reported rate of 0,
// which would divide by zero; the upper bound keeps the interval at 1 ms or more.
int32_t AnimationInterval(int32_t RefreshRate) { return 1000 / std::clamp(RefreshRate, 60, 1000); }

// ---------------------------------------------------------------------------------------------
// TFormDevice

void TFormDevice::SetTimerEnabled(bool Enabled) {
  if (Form && Form->AnimTimer) Form->AnimTimer->SetEnabled(Enabled);
}

int32_t TFormDevice::RefreshHover(TDrawFrame* Root) {
  // Cleared before the hit test, because this run answers the modifier change that set it.
  ShiftChanged = false;
  const int32_t Cursor = inherited::RefreshHover(Root);
  if (Form) Form->SetCursor(Cursor);
  return Cursor;
}

TPoint TFormDevice::GetClientOrigin(TDrawFrame* /*Root*/) { return Form ? Form->ClientToScreen({0, 0}) : TPoint{}; }

// An empty Rect stands for a change of the tree itself and asks for a new clip pass; any other
// Rect asks for its pixels to be repainted. During a paint both are kept apart, since Paint clears
// RectInvalidated at its end and would lose them.
void TFormDevice::Invalidate(const TRect& Rect) {
  if (!Form || !Form->Surface) return;
  if (PaintCount > 0) {
    if (IsEmptyRect(Rect))
      LaterTreeDirty = true;
    else
      LaterRect = UnionRects(LaterRect, Rect);
    return;
  }
  if (IsEmptyRect(Rect)) {
    TreeDirty = true;
    return;
  }
  // Rect is in client coordinates, so an origin left by earlier drawing must not shift it.
  Form->Surface->Origin = {0, 0};
  Form->Surface->InvalidateRect(Rect);
  RectInvalidated = true;
}

RefPtr<TTextElement> TFormDevice::CreateTextElement(const std::u16string& Text, int32_t Start, int32_t Count,
                                                    const TFontParams& FontParams, uint32_t Flags) {
  return NewImageTextElement(Text, Start, Count, FontParams, Flags);
}

void TFormDevice::GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams) {
  QueryFontMetrics(Metrics, FontParams);
}

// ---------------------------------------------------------------------------------------------
// TDrawFrameForm

TDrawFrameForm::TDrawFrameForm(bool UseDirect3D, TFormControllerFactory ControllerFactory)
    : TDrawForm(UseDirect3D, ControllerFactory) {
  // One record serves every key event; DoKey fills it anew each time.
  KeyboardData = New<kvDrawFrameUtils::TKeyboardData>();
  if (Application) {
    // Stopped by the application's stopping event (id 0) if the form outlives the loop.
    AnimTimer = New<TThreadTimer>(Application, 0, -1);
    AnimTimer->SetInterval(AnimationInterval(Screen()->GetRefreshRate()));
    AnimTimer->SetOnTimer(BindMethod<&TDrawFrameForm::TickTimer>(this));
  }
  TrackTimer.Interval = MouseTrackInterval;
  TrackTimer.OnTimer = BindMethod<&TDrawFrameForm::TrackMouse>(this);
  TScreen* S = Screen();
  const int32_t DpiX = S->GetPixelsPerInch();
  Device = New<TFormDevice>(float(DpiX), float(S->PixelsPerInchY));
  Device->Form = this;
  RootFrame = TDrawFrame::CreateRoot(Device.Get());
  DefaultCursor = 0;
  // Posted events get an update bracket through NotifierEvent, like input events.
  if (AppPostman) {
    Notifier = New<TPostmanEventNotifier>(AppPostman);
    Notifier->Callback = BindMethod<&TDrawFrameForm::NotifierEvent>(this);
  }
}

void TDrawFrameForm::Dispose() {
  if (Notifier) Notifier->Callback = {};
  Notifier.Reset();
  // The hooks belong to their callers: they are unlinked, not freed, and left with a null Next.
  while (TPaintHook* H = PaintHooks) {
    PaintHooks = H->Next;
    H->Next = nullptr;
  }
  if (AnimTimer) {
    AnimTimer->SetEnabled(false);
    AnimTimer->SetOnTimer({});
  }
  AnimTimer.Reset();
  TrackTimer.Stop();
  RootFrame.Reset();
  // Paint may still hold a reference to the device. With Form null its methods find no form and do
  // nothing.
  if (Device) Device->Form = nullptr;
  Device.Reset();
  inherited::Dispose();
  KeyboardData.Reset();
}

// Raises the depth by N but opens a single deferred-release bracket. ResumeUpdates relies on this:
// it restores a whole depth in one call, matching the single EndUpdate of SuspendUpdates.
void TDrawFrameForm::BeginUpdate(int32_t N) {
  UpdateCount += N;
  BeginDeferredFree();
}

void TDrawFrameForm::EndUpdate() {
  APP_ASSERT(UpdateCount >= 1);
  // Whatever the ticks or the paint raise, the bracket closes and deferred objects go.
  ScopeExit Close([this] {
    EndDeferredFree();
    --UpdateCount;
  });
  // Inner brackets just lower the count. The outermost keeps it at 1 while ticks and paint run, so
  // brackets opened in there reach 2 and don't start another paint.
  if (UpdateCount != 1 || !Device) return;
  // Any outermost bracket paints what the timer was started for.
  if (std::exchange(PaintScheduled, false) && !Device->TicksActive && AnimTimer) AnimTimer->SetEnabled(false);
  if (!(Device->TreeDirty || Device->RectInvalidated || TickDue)) return;
  // Held: a tick may close the form, and the paint below still needs it.
  const RefPtr<TDrawFrameForm> Keep = HoldWhileAlive(this);
  // Ticks run before the paint, so what they change appears in the same picture.
  Device->ProcessTicks();
  LastTickTime = TimerClock();
  TickDue = false;
  // Device is tested again because a tick can run code that closes the form.
  if (Device && (Device->TreeDirty || Device->RectInvalidated) && Surface && Visible) Surface->Paint(TRect());
}

// Phase 0 opens a bracket and phase 1 closes it, so the two must come in pairs.
void TDrawFrameForm::NotifierEvent(int32_t Phase, int32_t /*Id*/, TRefObject* /*Param*/) {
  switch (Phase) {
    case 0:
      BeginUpdate(1);
      break;
    case 1:
      EndUpdate();
      break;
    default:
      APP_ASSERT(false, u"Unknown Notifier event");
  }
}

void TDrawFrameForm::TickTimer(TRefObject* /*Sender*/) {
  WithUpdate(this, [this] {
    // Less than half a period since the last run: this tick is skipped.
    const int64_t Since = static_cast<uint32_t>(TimerClock() - LastTickTime);
    // With an interval of 16, a tick 8 ms after the last run is skipped (16 > 16 is false) and one
    // after 9 ms counts. TickDue makes the end of this bracket process ticks even when nothing is
    // dirty.
    if (AnimTimer && 2 * Since > AnimTimer->Interval) TickDue = true;
  });
}

// The list is threaded through the hooks' own Next fields. A hook must therefore be in one list,
// once, and be removed before it is freed. The newest hook runs first.
void TDrawFrameForm::AddPaintHook(TPaintHook* Hook) {
  if (!Hook) return;
  Hook->Next = PaintHooks;
  PaintHooks = Hook;
}

void TDrawFrameForm::RemovePaintHook(TPaintHook* Hook) {
  // P points at the link that leads to the hook, so the head and later entries are removed in the
  // same way.
  for (TPaintHook** P = &PaintHooks; *P; P = &(*P)->Next)
    if (*P == Hook) {
      *P = Hook->Next;
      Hook->Next = nullptr;
      return;
    }
}

// All hooks run, even after one has enlarged Rect, and later hooks see the rectangle as earlier
// ones left it.
bool TDrawFrameForm::RunPaintHooks(TRect& Rect) {
  bool Enlarged = false;
  for (TPaintHook* H = PaintHooks; H; H = H->Next)
    if (H->Callback && H->Callback(Rect)) Enlarged = true;
  return Enlarged;
}

bool TDrawFrameForm::IsInside(int32_t X, int32_t Y, TPoint ScreenPos) {
  if (X < 0 || Y < 0) return false;
  const TPoint Size = GetClientSize();
  return X < Size.X && Y < Size.Y && ContainsPoint(ScreenPos);
}

void TDrawFrameForm::DoMouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Action) {
  if (InputDisabled || BusyCount > 0 || !Device) return;
  BeginUpdate(1);
  // While a control handles the event, further mouse, wheel and key events for this form are
  // dropped.
  ++BusyCount;
  ScopeExit Done([this] {
    --BusyCount;
    EndUpdate();
  });
  const TPoint Origin = Device->GetClientOrigin(RootFrame.Get());
  const TPoint ScreenPos{Origin.X + X, Origin.Y + Y};
  // Remembered before Pressed is cleared: the release that ends a press must still reach the tree,
  // even when it happens outside the window.
  const bool WasPressed = Pressed;
  if ((Shift & ButtonBits) == 0) Pressed = false;
  const bool Inside = IsInside(X, Y, ScreenPos);
  // A second button pressed during a press doesn't replace PressedButton, so TrackMouse releases
  // the button that started it.
  if (Action == TMouseKind::Down && IsCaptureButton(Button) && !Pressed) {
    Pressed = Inside;
    PressedButton = Button;
  }
  if (WasPressed || Inside || Pressed) {
    Device->DefaultCursor = DefaultCursor;
    TPoint Pos{X, Y};
    const int32_t Cursor = Device->DispatchMouse(RootFrame.Get(), Pos, ScreenPos, static_cast<uint8_t>(Shift), Action,
                                                 Button, Inside);
    SetCursor(Cursor);
    // A window gets no mouse events once the pointer has left it, so a timer watches for the
    // departure.
    if ((Inside || Pressed) && !TrackTimer.IsActive()) TrackTimer.SetEnabled(true);
  }
  inherited::DoMouse(Shift, X, Y, Button, Action);
}

// Polls the pointer while it is inside or a button is held. It ends a press whose capture was
// lost, and tells the tree once when the pointer has gone, stopping the timer.
void TDrawFrameForm::TrackMouse(TRefObject* /*Sender*/) {
  if (InputDisabled || BusyCount > 0 || !Device) return;
  const RefPtr<TDrawFrameForm> Keep = HoldWhileAlive(this);
  const TPoint Origin = Device->GetClientOrigin(RootFrame.Get());
  const TPoint ScreenPos = Screen()->GetCursorPos();
  const TPoint Pos{ScreenPos.X - Origin.X, ScreenPos.Y - Origin.Y};
  const bool Inside = IsInside(Pos.X, Pos.Y, ScreenPos);
  auto Busy = [this](auto&& Fn) {
    WithUpdate(this, [&] {
      ++BusyCount;
      ScopeExit Done([this] { --BusyCount; });
      Fn();
    });
  };
  // The release went to a window that took the capture: the pressed control hears it now.
  if (Pressed && !HasMouseCapture()) {
    Pressed = false;
    Busy([&] {
      // A copy, because DispatchMouse takes the position by reference and the original is used
      // again below.
      TPoint P = Pos;
      SetCursor(Device->DispatchMouse(RootFrame.Get(), P, ScreenPos, 0, TMouseKind::Up, PressedButton, Inside));
    });
  }
  if (!Inside && !Pressed) {
    TrackTimer.Stop();
    if (Device) Busy([&] { Device->DispatchMouseLeave(RootFrame.Get(), Pos, ScreenPos); });
  }
}

bool TDrawFrameForm::DoMouseWheel(uint32_t Shift, int32_t X, int32_t Y, TWheelRecord& WheelRecord) {
  if (InputDisabled || BusyCount > 0 || !Device) return false;
  bool Claimed = false;
  WithUpdate(this, [&] {
    // The frames get the wheel before the window layer, whose answer is the one returned.
    Device->DispatchWheel(RootFrame.Get(), static_cast<uint8_t>(Shift), WheelRecord);
    Claimed = inherited::DoMouseWheel(Shift, X, Y, WheelRecord);
  });
  return Claimed;
}

void TDrawFrameForm::DoKey(uint16_t Shift, uint16_t& Key, int32_t Action) {
  if (BusyCount > 0 || !OnKey || !Device) return;
  BeginUpdate(1);
  ScopeExit Done([this] {
    // Hover and cursor may depend on the modifiers: hit testing runs again at the last position.
    const bool Refresh = Device && Device->ShiftChanged;
    // Declared before the refresh so that it runs after it: the hover changes fall into this
    // bracket and are painted with the key's own, and the bracket closes even if the refresh
    // throws.
    ScopeExit Close([this] { EndUpdate(); });
    if (Refresh) Device->RefreshHover(RootFrame.Get());
  });
  if (Action == kk_Up || Action == kk_Down) {
    const int32_t Bit = ModifierBit(Key);
    // Takes SetModifier's answer; when it is true, the exit code above runs the hit test again.
    if (Bit >= 0) Device->ShiftChanged = Device->SetModifier(Bit, Action == kk_Down);
  }
  KeyboardData->Key = Key;
  KeyboardData->Shift = static_cast<uint8_t>(Shift);
  KeyboardData->Kind = static_cast<uint8_t>(Action);
  KeyboardData->Handled = false;
  OnKey(KeyboardData.Get());
  // The window layer drops a key that comes back as 0.
  if (KeyboardData->Handled) Key = 0;
}

// Closes all open levels at once: with a depth of 3 the count is set to 1, so EndUpdate acts as
// the outermost, paints what is pending and leaves 0. The returned depth must go to ResumeUpdates.
int32_t TDrawFrameForm::SuspendUpdates() {
  const int32_t Depth = UpdateCount;
  if (Depth > 0) {
    UpdateCount = 1;
    EndUpdate();
  }
  return Depth;
}

void TDrawFrameForm::ResumeUpdates(int32_t Depth) {
  if (Depth > 0) BeginUpdate(Depth);
}

void TDrawFrameForm::ShowModal(TKvForm* Owner) {
  if (Visible) return;
  struct TSuspended {
    RefPtr<TDrawFrameForm> Form;
    int32_t Depth = 0;
  };
  std::vector<TSuspended> Suspended;
  const RefPtr<TDrawFrameForm> DrawnOwner = HoldWhileAlive(dynamic_cast<TDrawFrameForm*>(Owner));
  // The run is a new outermost level: every bracket open around it closes first (the owner's
  // first, so its pending changes show before the dialog does) and opens again afterwards.
  std::vector<RefPtr<TDrawFrameForm>> Open;
  // The forms are collected before any is suspended, since suspending paints and runs ticks, which
  // may change the list of forms being walked.
  if (DrawnOwner && DrawnOwner->UpdateCount > 0) Open.push_back(DrawnOwner);
  for (TKvForm* F = FirstForm(); F; F = NextForm(F))
    if (auto* D = dynamic_cast<TDrawFrameForm*>(F); D && D != DrawnOwner.Get() && D->UpdateCount > 0)
      Open.push_back(HoldWhileAlive(D));
  ScopeExit Restore([&] {
    if (DrawnOwner) --DrawnOwner->BusyCount;
    for (auto It = Suspended.rbegin(); It != Suspended.rend(); ++It) It->Form->ResumeUpdates(It->Depth);
  });
  // Makes the owner ignore mouse, wheel and keys while the dialog runs; the exit code lowers it
  // again before the brackets reopen.
  if (DrawnOwner) ++DrawnOwner->BusyCount;
  for (RefPtr<TDrawFrameForm>& D : Open) {
    // Suspending an earlier form may have closed this one's brackets in the meantime.
    if (!D || D->UpdateCount == 0) continue;
    Suspended.push_back({D, D->UpdateCount});
    D->SuspendUpdates();
  }
  inherited::ShowModal(Owner);
}

void TDrawFrameForm::Moved() {
  WithUpdate(this, [this] {
    if (OnMove) OnMove();
  });
}

void TDrawFrameForm::UpdateSurface(bool /*Repaint*/) {
  WithUpdate(this, [this] {
    // No repaint is asked of the base class: the end of this bracket paints, after OnResize has
    // laid out the tree for the new size.
    inherited::UpdateSurface(false);
    const TPoint Size = GetClientSize();
    if (Device) {
      Device->Invalidate({0, 0, Size.X, Size.Y});
      // Set directly, because a new size needs a new clip pass as well as new pixels.
      Device->TreeDirty = true;
    }
    if (OnResize) OnResize(Size.X, Size.Y);
  });
}

void TDrawFrameForm::Paint(TDevDrawSurface* ASurface) {
  // Held: a control may close the form while it paints.
  const RefPtr<TFormDevice> D = Device;
  if (!D || !ASurface) return;
  // Areas set aside during the previous paint join the surface's invalid region now.
  if (!IsEmptyRect(D->LaterRect)) ASurface->InvalidateRect(std::exchange(D->LaterRect, TRect()));
  TRect Clip;
  if (ASurface->GetClipRect(Clip)) D->RectInvalidated = true;
  // Taken before the clip pass: a control that asks for one while it runs gets the next.
  if (std::exchange(D->TreeDirty, false)) {
    const TBitmapSize Size = ASurface->Drawer ? ASurface->Drawer->Size : TBitmapSize{};
    // Runs with PaintCount unchanged, so areas it invalidates go straight to the surface and are
    // part of the clip read next.
    D->UpdateClips(RootFrame.Get(), {0, 0}, {0, 0, Size.Width, Size.Height});
  }
  if (D->RectInvalidated && ASurface->GetClipRect(Clip)) {
    // The hooks work on a copy of the clip, so an enlarged one has to be invalidated and read back
    // before drawing starts.
    if (RunPaintHooks(Clip)) {
      ASurface->InvalidateRect(Clip);
      ASurface->GetClipRect(Clip);
    }
    ASurface->FillRect({0, 0, GetWidth(), GetHeight()}, BackgroundColor);
    // From here until the tree is painted, Invalidate sets requests aside.
    ++D->PaintCount;
    ScopeExit Painted([&D] { --D->PaintCount; });
    D->PaintTree(ASurface, RootFrame.Get(), {0, 0}, Clip);
  }
  D->RectInvalidated = false;
  // A nested paint leaves the scheduling to the outermost one.
  if (D->PaintCount == 0) ScheduleLaterPaint();
}

// Moves requests made during the paint back to the dirty flags and starts the timer. Its tick
// opens a bracket, whose end sees the flags, paints, and stops the timer again unless animations
// need it. Without a timer the flags wait for the next bracket.
void TDrawFrameForm::ScheduleLaterPaint() {
  TFormDevice* D = Device.Get();
  if (!D) return;
  // The frames that asked are still marked dirty, so they are painted by the next clip pass.
  if (std::exchange(D->LaterTreeDirty, false)) D->TreeDirty = true;
  // LaterRect itself stays as it is; the next Paint takes it.
  if (!IsEmptyRect(D->LaterRect)) D->RectInvalidated = true;
  if (!(D->TreeDirty || D->RectInvalidated) || !AnimTimer) return;
  PaintScheduled = true;
  AnimTimer->SetEnabled(true);
}

}  // namespace app
