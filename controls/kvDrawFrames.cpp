/*
 * Keeps a tree of frames, each with an optional handler that draws and reacts, and carries changes
 * in it to the device in two passes. A change sets flags on the frame and marks the path to the
 * root dirty; UpdateClips then walks the dirty branches, settles origins and clips and invalidates
 * old and new areas, and PaintTree draws. Mouse input goes to the capturing frame or to the one a
 * hit test finds. Handlers ask for animation ticks one run at a time. A released handler is only
 * queued, and is destroyed when the outermost deferred-release bracket closes.
 */
#include "controls/kvDrawFrames.h"

#include <utility>

#include "foundation/kxExceptions.h"
#include "text/kvTextElement.h"

namespace app {

using kvDrawFrameUtils::TMouseData;

namespace {

// The deferred-release list and its bracket depth; user-interface thread only.
constinit std::vector<TFrameHandler*>* PendingFree = nullptr;
constinit int32_t DeferredFreeCounter = 0;
constinit bool DrawFramesInitialized = false;

void ReleasePending() {
  // Destroying one batch may release further handlers, which queue up in the emptied list and form
  // the next batch.
  while (PendingFree && !PendingFree->empty()) {
    // Taken out first: nothing a release does may reach the list being walked.
    std::vector<TFrameHandler*> Batch;
    Batch.swap(*PendingFree);
    // The qualified call bypasses TFrameHandler::FreeInstance, which would return at once because
    // FreePending is already set, leaving the handler undestroyed.
    for (TFrameHandler* H : Batch) H->TRefObject::FreeInstance();
  }
}

TPoint Offset(TPoint P, int32_t DX, int32_t DY) { return {P.X + DX, P.Y + DY}; }

// R moved by By; an empty R stays empty without moving (an inverted one would overflow).
TRect MovedRect(TRect R, TPoint By) {
  if (IsEmptyRect(R)) return InvertedRect;
  OffsetRect(R, By);
  return R;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Deferred release

void BeginDeferredFree() { ++DeferredFreeCounter; }

void EndDeferredFree() {
  APP_ASSERT(DeferredFreeCounter > 0);
  // Closing an inner bracket, say from depth 2 to 1, releases nothing. The counter is already 0
  // while handlers are destroyed, so a bracket opened and closed by one of them runs a nested
  // release of what was queued meanwhile.
  if (--DeferredFreeCounter == 0) ReleasePending();
}

int32_t DeferredFreeDepth() { return DeferredFreeCounter; }

int32_t PendingFreeCount() { return PendingFree ? Length(*PendingFree) : 0; }

void Initialize_kvDrawFrames() {
  if (DrawFramesInitialized) return;
  DrawFramesInitialized = true;
  RegisterModuleFinalizer(&Finalize_kvDrawFrames);
}

void Finalize_kvDrawFrames() {
  DrawFramesInitialized = false;
  // Runs while the list still exists, because handlers destroyed here may queue others.
  ReleasePending();
  delete std::exchange(PendingFree, nullptr);
}

// ---------------------------------------------------------------------------------------------
// TDrawFrame

RefPtr<TDrawFrame> TDrawFrame::CreateRoot(TFrameDevice* ADevice) {
  RefPtr<TDrawFrame> F = New<TDrawFrame>();
  F->Device = ADevice;
  F->Flags = ff_Visible;
  return F;
}

TDrawFrame* TDrawFrame::InsertFrame(int32_t I) {
  if (I < 0 || I > Count()) return nullptr;
  if (Frames.capacity() == 0) Frames.reserve(4);
  TDrawFrame* F = New<TDrawFrame>().Detach();
  F->Flags = ff_Visible;
  F->Device = Device;
  F->ParentFrame = this;
  Frames.insert(Frames.begin() + I, F);
  for (int32_t J = I; J < Count(); ++J) Frames[static_cast<size_t>(J)]->Index = J;
  return F;
}

TDrawFrame* TDrawFrame::AddFrameAfter(TDrawFrame* Sibling) {
  if (Sibling && Sibling->ParentFrame == this) return InsertFrame(Sibling->Index + 1);
  return InsertFrame(Count());
}

TDrawFrame* TDrawFrame::AddFrameBefore(TDrawFrame* Sibling) {
  if (Sibling && Sibling->ParentFrame == this) return InsertFrame(Sibling->Index);
  return InsertFrame(0);
}

// Only unlinks the frame and hands it to the caller, still alive. Removing index 1 of 4 renumbers
// the former 2 and 3 to 1 and 2. Repainting the old area is left to DetachHandler.
TDrawFrame* TDrawFrame::RemoveFrameAt(int32_t I) {
  TDrawFrame* F = GetFrame(I);
  if (!F) return nullptr;
  Frames.erase(Frames.begin() + I);
  for (int32_t J = I; J < Count(); ++J) Frames[static_cast<size_t>(J)]->Index = J;
  F->ParentFrame = nullptr;
  return F;
}

// When neither the frame nor its parent holds a clip, the branch is off the device and a change
// needs no pass. It is picked up later, because a parent that gains a clip visits all its
// children.
bool TDrawFrame::OnDevicePath() const { return ClipRef || !ParentFrame || ParentFrame->ClipRef; }

void TDrawFrame::SetVisible(bool Visible) {
  if (IsVisible() == Visible) return;
  Flags ^= ff_Visible;
  // Asks for the parent's clip and not the frame's own, since a frame about to be shown has none
  // yet.
  if (!ParentFrame || ParentFrame->ClipRef) MarkDirty();
}

void TDrawFrame::SetPosition(int32_t AX, int32_t AY) {
  if (X == AX && Y == AY) return;
  // Moving runs while X and Y still hold the old position, Moved after the new one is stored and
  // marked.
  if (Handler) Handler->Moving(AX, AY);
  X = AX;
  Y = AY;
  // Set even off the device path, so that the visit that brings the frame back knows to compare
  // origins.
  Flags |= ff_Moved;
  if (OnDevicePath()) MarkDirty();
  if (Handler) Handler->Moved();
}

void TDrawFrame::SetClip(const TRect& Rect, bool Enabled) {
  const bool WasEnabled = (Flags & ff_HasClip) != 0;
  const bool Same = Rect == ClipRect || (IsEmptyRect(Rect) && IsEmptyRect(ClipRect));
  ClipRect = Rect;
  if (Enabled) Flags |= ff_HasClip; else Flags &= ~ff_HasClip;
  // Nothing visible changes when clipping stays on with the same rectangle, or stays off; in the
  // second case a new rectangle is just stored for when clipping is enabled.
  if (Enabled ? (WasEnabled && Same) : !WasEnabled) return;
  if (OnDevicePath()) MarkDirty();
}

void TDrawFrame::SetClipEnabled(bool Enabled) { SetClip(ClipRect, Enabled); }

void TDrawFrame::SetClipRect(const TRect& Rect) { SetClip(Rect, (Flags & ff_HasClip) != 0); }

void TDrawFrame::Invalidate() {
  Flags |= ff_Invalid;
  // Also when the flag was left set by a hidden subtree: the path to it may be clean.
  MarkDirty();
}

// Relies on a dirty frame having only dirty ancestors: the walk can stop at the first one it
// meets, because the device was already told. Reaching past the root means this is the first
// change since the last pass, and the zero rectangle asks the device for a clip pass.
void TDrawFrame::MarkDirty() {
  for (TDrawFrame* F = this; F; F = F->ParentFrame) {
    if (F->Flags & ff_Dirty) return;
    F->Flags |= ff_Dirty;
  }
  if (Device) Device->Invalidate(ZeroRect);
}

TDrawFrame* TDrawFrame::GetRoot() {
  TDrawFrame* F = this;
  while (F->ParentFrame) F = F->ParentFrame;
  return F;
}

// Adds up the current X and Y of the whole path instead of using DeviceOrigin, so the result is
// right even before the next clip pass. A frame at (5, 5) in a root at (10, 20), with a client
// origin of (100, 100), gives (115, 125).
TPoint TDrawFrame::GetScreenPos() {
  TPoint P;
  TDrawFrame* Root = this;
  for (TDrawFrame* F = this; F; F = F->ParentFrame) {
    P = Offset(P, F->X, F->Y);
    Root = F;
  }
  if (Device) {
    const TPoint Origin = Device->GetClientOrigin(Root);
    P = Offset(P, Origin.X, Origin.Y);
  }
  return P;
}

RefPtr<TTextElement> TDrawFrame::CreateTextElement(const std::u16string& Text, int32_t Start, int32_t ACount,
                                                   const TFontParams& FontParams, uint32_t AFlags) {
  if (!Device) return nullptr;
  return Device->CreateTextElement(Text, Start, ACount, FontParams, AFlags);
}

void TDrawFrame::GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams) {
  Metrics = TFontMetrics();
  if (Device) Device->GetFontMetrics(Metrics, FontParams);
}

int32_t TDrawFrame::RefreshHover() { return Device ? Device->RefreshHover(GetRoot()) : 0; }

// Works from the state of the last clip pass, so it must run before UpdateRect, DeviceOrigin,
// ClipRef or the shown flags are changed. An UpdateRect of (0, 0, 50, 20) at DeviceOrigin (100,
// 40) invalidates (100, 40, 150, 60), cut by the clip only if ff_Clipped says that it matters.
void TDrawFrame::InvalidateOldArea() {
  if (!(Flags & ff_Shown) || !Device) return;
  TRect R = MovedRect(UpdateRect, DeviceOrigin);
  if ((Flags & ff_Clipped) && ClipRef) IntersectRect(R, ClipRef->Rect);
  // An empty rectangle would tell the device that the tree needs a clip pass.
  if (!IsEmptyRect(R)) Device->Invalidate(R);
}

// Separates the two without releasing the handler. Clearing H->Frame matters beyond the link
// itself: TFrameHandler::Dispose releases the frame it still points to, and would otherwise do so
// for one that is going already.
void TDrawFrame::DetachHandler() {
  TFrameHandler* H = std::exchange(Handler, nullptr);
  if (!H) return;
  if (Device) Device->ForgetTick(H);
  InvalidateOldArea();
  H->Frame = nullptr;
}

void TDrawFrame::Dispose() {
  // Comes first so that the device drops its Hovered pointer and the capture that depends on it.
  if (Device) Device->FrameGone(this);
  bool IndexMismatch = false;
  if (ParentFrame) {
    // A frame out of step with its index still leaves the list (the assertion comes last), or
    // its parent would keep pointing at released memory.
    IndexMismatch = ParentFrame->GetFrame(Index) != this;
    for (int32_t I = 0; IndexMismatch && I < ParentFrame->Count(); ++I)
      if (ParentFrame->Frames[static_cast<size_t>(I)] == this) Index = I;
    if (ParentFrame->GetFrame(Index) == this)
      ParentFrame->RemoveFrameAt(Index);
    else
      ParentFrame = nullptr;
  }
  DetachHandler();
  DropClipRef(ClipRef);
  // The children leave with this frame; their handlers keep living without a frame.
  std::vector<TDrawFrame*> Children = std::move(Frames);
  Frames.clear();
  for (TDrawFrame* C : Children) {
    // Cleared before Free, so that the child's own Dispose does not look for itself in this
    // frame's emptied list.
    C->ParentFrame = nullptr;
    C->DetachHandler();
    Free(C);
  }
  inherited::Dispose();
  APP_ASSERT(!IndexMismatch, u"TDrawFrame.fIndex mismatch");
}

// ---------------------------------------------------------------------------------------------
// TFrameHandler

void TFrameHandler::SetFrame(TDrawFrame* AFrame) {
  // The new frame must have no handler, which also rules out passing the frame this handler
  // already has.
  APP_ASSERT(!AFrame || !AFrame->Handler);
  TFrameDevice* OldDevice = Frame ? Frame->Device : nullptr;
  if (TDrawFrame* Old = Frame) {
    APP_ASSERT(Old->Handler == this);
    // The order counts: the old area is computed from UpdateRect and ff_Shown, which the next
    // lines clear. ShownChanged is called last, when the handler no longer has a frame.
    Old->InvalidateOldArea();
    ClearRect(Old->UpdateRect);
    const bool WasShown = (Old->Flags & ff_Shown) != 0;
    Old->Flags &= ~(ff_Shown | ff_Clipped);
    Old->Handler = nullptr;
    Frame = nullptr;
    if (WasShown) ShownChanged(false);
  }
  Frame = AFrame;
  if (Frame) Frame->Handler = this;
  Invalidate();
  // A registration (also one waiting in a tick run in progress) moves with the handler.
  TFrameDevice* NewDevice = Frame ? Frame->Device : nullptr;
  // With an unchanged device the registration is left alone. Otherwise it is removed from the old
  // device, and renewed only if there was one and the new frame has a device.
  if (NewDevice != OldDevice && OldDevice && OldDevice->ForgetTick(this) && NewDevice) NewDevice->RegisterTick(this);
}

void TFrameHandler::Invalidate() {
  if (Frame) Frame->Invalidate();
}

// Registers for one tick run only. ProcessTicks clears the registration before it calls Tick, so a
// handler that wants to go on animating calls this again from its Tick.
bool TFrameHandler::StartTicks() {
  if (!Frame || !Frame->Device) return false;
  Frame->Device->RegisterTick(this);
  return true;
}

// A handler takes its frame with it. SetFrame(nullptr) unlinks both sides first, so the frame's
// Dispose finds no handler to detach.
void TFrameHandler::Dispose() {
  if (TDrawFrame* Old = Frame) {
    SetFrame(nullptr);
    Release(Old);
  }
  inherited::Dispose();
}

// Queues the handler once, however often it is called. This happens outside a bracket too; the
// handler then waits for the next outermost bracket to close, or for the finalizer.
void TFrameHandler::FreeInstance() {
  if (FreePending) return;
  FreePending = true;
  if (!PendingFree) {
    PendingFree = new std::vector<TFrameHandler*>();
    PendingFree->reserve(64);
  }
  PendingFree->push_back(this);
}

// ---------------------------------------------------------------------------------------------
// TFrameDevice

TFrameDevice::TFrameDevice(float APixelsPerInchX, float APixelsPerInchY)
    : PixelsPerInchX(APixelsPerInchX), PixelsPerInchY(APixelsPerInchY) {
  MouseData = New<TMouseEx>();
  Ticks.reserve(64);
  SpareTicks.reserve(64);
}

void TFrameDevice::Dispose() {
  MouseData.Reset();
  inherited::Dispose();
}

void TFrameDevice::FrameGone(TDrawFrame* Frame) {
  // The capture has no frame pointer of its own: Hovered is the capturing frame, so both end
  // together.
  if (Hovered != Frame) return;
  Hovered = nullptr;
  DropCapture();
}

void TFrameDevice::DropCapture() {
  if (!MouseData) return;
  MouseData->Captured = false;
  MouseData->CapturedButton = TMouseButton::None;
  MouseData->CaptureHitResult = 0;
}

// Children are tried before their parent and from last to first, the reverse of the paint order,
// so the topmost frame wins. On a hit MouseData->Pos stays in the target's coordinates, ready for
// its MouseEvent; on a miss it is restored. With Pos (30, 30) a frame at (10, 20) is tested at
// (20, 10). A point outside a frame's clip misses its children as well.
int32_t HitTestTree(TDrawFrame* Frame, TMouseData* MouseData, TDrawFrame*& Target) {
  if (!Frame->IsVisible()) return 0;
  const TPoint Saved = MouseData->Pos;
  MouseData->Pos = Offset(Saved, -Frame->X, -Frame->Y);
  const TPoint P = MouseData->Pos;
  if ((Frame->Flags & ff_HasClip) && !(P.X >= Frame->ClipRect.Left && P.X < Frame->ClipRect.Right &&
                                       P.Y >= Frame->ClipRect.Top && P.Y < Frame->ClipRect.Bottom)) {
    MouseData->Pos = Saved;
    return 0;
  }
  for (int32_t I = Frame->Count() - 1; I >= 0; --I) {
    if (const int32_t R = HitTestTree(Frame->Frames[static_cast<size_t>(I)], MouseData, Target)) return R;
  }
  const int32_t R = Frame->Handler ? Frame->Handler->HitTest(MouseData) : 0;
  if (R != 0)
    Target = Frame;
  else
    MouseData->Pos = Saved;
  return R;
}

namespace {

// Whether the captured button still shows as held in Shift (unknown buttons count as held).
bool CapturedButtonDown(TMouseButton Button, uint8_t Shift) {
  switch (Button) {
    case TMouseButton::Left: return (Shift & ss_Left) != 0;
    case TMouseButton::Right: return (Shift & ss_Right) != 0;
    case TMouseButton::Middle: return (Shift & ss_Middle) != 0;
    case TMouseButton::None: break;
  }
  return true;
}

}  // namespace

// Serves the captured frame first, then, if no capture is left, whatever a hit test finds. Take a
// press of the left button on frame A, a drag to B and a release: A gets the Up and the capture
// ends, the hit test finds B, A gets MouseLeave and B gets the event as a Move. Released over A,
// the Up is all that A gets, and its cursor is the one returned.
int32_t TFrameDevice::DispatchMouse(TDrawFrame* Root, TPoint& Pos, TPoint ScreenPos, uint8_t Shift, TMouseKind Kind,
                                    TMouseButton Button, bool AHitEnabled) {
  LastPos = Pos;
  // A handler may swap the device's record (RefreshHover) or free controls; this event keeps
  // its own record and the frames it is about to serve.
  RefPtr<TMouseEx> M = MouseData;
  M->Pos = Pos;
  M->ScreenPos = ScreenPos;
  M->Kind = Kind;
  M->Shift = Shift;
  if (Kind == TMouseKind::Move || Kind == TMouseKind::Wheel) {
    M->Button = TMouseButton::None;
  } else {
    M->Button = Button;
    // Not done for wheel events, whose record DispatchWheel has just stored here.
    M->Wheel = TWheelRecord();
  }
  // The event's own values for the uncaptured delivery.
  TMouseKind OwnKind = Kind;
  TMouseButton OwnButton = M->Button;
  bool OnlyEndedCapture = false;
  TDrawFrame* CaptureFrame = nullptr;
  bool EndedCapture = false;

  if (M->Captured && !Hovered) DropCapture();  // the capturing frame has gone
  if (M->Captured) {
    RefPtr<TDrawFrame> Keep(Hovered);
    CaptureFrame = Hovered;
    for (TDrawFrame* F = Hovered; F && F != Root; F = F->ParentFrame) M->Pos = Offset(M->Pos, -F->X, -F->Y);
    TFrameHandler* H = Hovered->Handler;
    M->HitResult = H ? H->HitTest(M) : 0;
    const bool Released = !CapturedButtonDown(M->CapturedButton, Shift);
    if (Released) {
      if (Kind == TMouseKind::Up && Button == M->CapturedButton) {
        // Delivered as the up it is; afterwards it counts as a move.
        OnlyEndedCapture = true;
        OwnKind = TMouseKind::Move;
        OwnButton = TMouseButton::None;
      } else {
        // The release went unnoticed, for example when a Move arrives without ss_Left while Left
        // is captured. The capturing frame gets an Up made up for it, and the event itself then
        // follows through the uncaptured delivery.
        M->Kind = TMouseKind::Up;
        M->Button = M->CapturedButton;
      }
    }
    M->Cursor = DefaultCursor;
    if (H) H->MouseEvent(M);
    if (Released) {
      M->Captured = false;
      M->CaptureHitResult = 0;
      M->Kind = OwnKind;
      M->Button = OwnButton;
      EndedCapture = true;
    }
    // Back to the caller's coordinates, from which the hit test below starts.
    M->Pos = Pos;
  }

  if (!M->Captured) {
    M->CapturedButton = TMouseButton::None;
    HitEnabled = AHitEnabled;
    TDrawFrame* Target = nullptr;
    M->HitResult = AHitEnabled ? HitTestTree(Root, M, Target) : 0;
    RefPtr<TDrawFrame> KeepTarget(Target);
    if (Target != Hovered) {
      RefPtr<TDrawFrame> Old(Hovered);
      // Updated before MouseLeave, so that a handler calling RefreshHover from there already finds
      // the new target.
      Hovered = Target;
      if (Old && Old->Handler) Old->Handler->MouseLeave();
    }
    if (!(OnlyEndedCapture && Target == CaptureFrame)) {
      M->Cursor = 0;
      if (Target && Target->Handler) Target->Handler->MouseEvent(M);
    }
    // A press starts a capture on the frame it went to, if that frame is still there.
    if (OwnKind == TMouseKind::Down && !EndedCapture && Hovered && Hovered == Target &&
        IsCaptureButton(OwnButton)) {
      // Hovered still being Target shows that the frame outlived its MouseEvent, since FrameGone
      // would have cleared it. A press that also ended an older capture starts none.
      M->Captured = true;
      M->CapturedButton = OwnButton;
      M->CaptureHitResult = M->HitResult;
    }
    M->Pos = Pos;
  }
  // Holds when a handler called RefreshHover, which dispatches at LastPos again; a nested dispatch
  // at another position would break it.
  APP_ASSERT(M->Pos == LastPos);
  return M->Cursor;
}

// A move with hit testing off: no target is found, so the hovered handler gets MouseLeave. While a
// button is captured, the capturing frame gets the Move instead and stays hovered.
int32_t TFrameDevice::DispatchMouseLeave(TDrawFrame* Root, TPoint Pos, TPoint ScreenPos) {
  return DispatchMouse(Root, Pos, ScreenPos, MouseData->Shift, TMouseKind::Move, TMouseButton::None, false);
}

bool TFrameDevice::DispatchWheel(TDrawFrame* Root, uint8_t Shift, TWheelRecord& Wheel) {
  MouseData->Wheel = Wheel;
  // Modifiers come from the caller, but buttons from the last known state. Without the button
  // bits, a wheel turn during a drag would look like a release and end the capture.
  const uint8_t S = static_cast<uint8_t>(GetModifierKeys(Shift) | (MouseData->Shift & (ss_Left | ss_Right | ss_Middle)));
  TPoint P = LastPos;
  RefPtr<TMouseEx> M = MouseData;
  DispatchMouse(Root, P, M->ScreenPos, S, TMouseKind::Wheel, TMouseButton::None, HitEnabled);
  return ClaimInputRecord(Wheel.Claimer, M->Wheel.Claimer);
}

// Returns whether the state changed: with Shift at 1, setting bit 2 gives 5 and true, and a
// repeated key-down gives false.
bool TFrameDevice::SetModifier(int32_t Bit, bool Down) {
  const uint8_t Mask = static_cast<uint8_t>(1u << (Bit & 7));
  const uint8_t Old = MouseData->Shift;
  MouseData->Shift = Down ? (Old | Mask) : (Old & ~Mask);
  return MouseData->Shift != Old;
}

// Repeats the last position as a Move, for when the tree has changed under a resting mouse.
// Changes to Hovered last, while capture changes made on the copy are dropped with it. HitEnabled
// is reused, so after a leave no frame becomes hovered again.
int32_t TFrameDevice::RefreshHover(TDrawFrame* Root) {
  RefPtr<TMouseEx> Copy = New<TMouseEx>();
  Copy->Assign(MouseData);
  // The event in progress keeps its record; the copy serves this dispatch only.
  std::swap(Copy, MouseData);
  ScopeExit Restore([&] { std::swap(Copy, MouseData); });
  TPoint P = LastPos;
  return DispatchMouse(Root, P, MouseData->ScreenPos, MouseData->Shift, TMouseKind::Move, TMouseButton::None, HitEnabled);
}

// ---------------------------------------------------------------------------------------------
// The clip pass

namespace {

class TClipWalk {
public:
  explicit TClipWalk(TFrameDevice* ADevice) : Device(ADevice) {}

  // Hides Frame and what below it is on the device.
  void Hide(TDrawFrame* F) {
    F->InvalidateOldArea();
    DropClipRef(F->ClipRef);
    const bool WasShown = (F->Flags & ff_Shown) != 0;
    // ff_Invalid and ff_Moved survive, so the update rectangle and origin are worked out afresh
    // when the frame is shown again.
    F->Flags &= ~(ff_Dirty | ff_Shown | ff_Clipped);
    if (WasShown && F->Handler) F->Handler->ShownChanged(false);
    for (int32_t I = 0; I < F->Count(); ++I) {
      TDrawFrame* C = F->Frames[static_cast<size_t>(I)];
      // A child that is clean and has no clip is off the device already, and so is what lies below
      // it.
      if (C->ClipRef || (C->Flags & ff_Dirty)) Hide(C);
    }
  }

  // Origin and Clip are the parent's, in device coordinates. With Origin (100, 50), a frame at
  // (10, 5) lands at (110, 55); its ClipRect (0, 0, 40, 40) becomes (110, 55, 150, 95), or (110,
  // 55, 130, 95) if the parent's clip ends at 130.
  void Visit(TDrawFrame* F, TClipRef* Clip, TPoint Origin, bool ParentMoved) {
    if (!F->IsVisible()) {
      Hide(F);
      return;
    }
    const TPoint Offs = Offset(Origin, F->X, F->Y);
    TClipRef* SubClip = Clip;
    TClipRef* OwnClip = nullptr;  // counted by this visit
    ScopeExit DropOwn([&] { DropClipRef(OwnClip); });
    if (F->Flags & ff_HasClip) {
      TRect R = MovedRect(F->ClipRect, Offs);
      if (!IntersectRect(R, Clip->Rect)) {
        Hide(F);
        return;
      }
      if (ClipRefEquals(F->ClipRef, R)) {
        SubClip = F->ClipRef;
      } else {
        OwnClip = NewClipRef(R);
        SubClip = OwnClip;
      }
    }
    // Compares the resulting origins, so a parent moved 5 to the right and its child 5 to the left
    // leave the child unmoved and unpainted on that account.
    const bool Moved = (ParentMoved || (F->Flags & ff_Moved)) && !(F->DeviceOrigin == Offs);
    const bool Changed = Moved || (F->ClipRef != SubClip && !ClipRefEquals(F->ClipRef, SubClip->Rect));
    if (F->Flags & ff_Invalid) {
      // The old area goes out before TakeOver replaces the origin and clip it is computed from;
      // UpdateShown then invalidates the new one.
      F->InvalidateOldArea();
      TakeOver(F, Offs, SubClip);
      if (F->Handler) {
        ClearRect(F->UpdateRect);
        F->Handler->UnionUpdateRect(F->UpdateRect);
      }
      UpdateShown(F);
    } else if (Changed) {
      F->InvalidateOldArea();
      TakeOver(F, Offs, SubClip);
      UpdateShown(F);
    }
    for (int32_t I = 0; I < F->Count(); ++I) {
      TDrawFrame* C = F->Frames[static_cast<size_t>(I)];
      // A new origin or clip affects every child; otherwise the clean branches are skipped.
      if (Changed || (C->Flags & ff_Dirty)) Visit(C, SubClip, Offs, Moved);
    }
    F->Flags &= ~(ff_Dirty | ff_Invalid | ff_Moved);
  }

private:
  TFrameDevice* Device;

  static void TakeOver(TDrawFrame* F, TPoint Offs, TClipRef* Clip) {
    F->DeviceOrigin = Offs;
    if (F->ClipRef != Clip) {
      DropClipRef(F->ClipRef);
      F->ClipRef = TakeClipRef(Clip);
    }
  }

  // For an area of (100, 0, 200, 20), a clip ending at 150 invalidates (100, 0, 150, 20) and sets
  // both flags; one ending at 80 sets ff_Clipped alone. The handler hears of it only when shown
  // turns to hidden or back.
  void UpdateShown(TDrawFrame* F) {
    const bool WasShown = (F->Flags & ff_Shown) != 0;
    F->Flags &= ~(ff_Shown | ff_Clipped);
    if (F->ClipRef && !IsEmptyRect(F->UpdateRect)) {
      const TRect Full = MovedRect(F->UpdateRect, F->DeviceOrigin);
      TRect R = Full;
      if (IntersectRect(R, F->ClipRef->Rect)) {
        Device->Invalidate(R);
        F->Flags |= ff_Shown;
        if (!(R == Full)) F->Flags |= ff_Clipped;
      } else {
        F->Flags |= ff_Clipped;
      }
    }
    const bool Shown = (F->Flags & ff_Shown) != 0;
    if (Shown != WasShown && F->Handler) F->Handler->ShownChanged(Shown);
  }
};

}  // namespace

void TFrameDevice::UpdateClips(TDrawFrame* Root, TPoint Origin, const TRect& Clip) {
  TClipWalk Walk(this);
  if (IsEmptyRect(Clip)) {
    Walk.Hide(Root);
    return;
  }
  TClipRef* Start = ClipRefEquals(Root->ClipRef, Clip) ? TakeClipRef(Root->ClipRef) : NewClipRef(Clip);
  ScopeExit Drop([&] { DropClipRef(Start); });
  // Passing true makes the root compare its origin even without ff_Moved, so a changed Origin
  // argument is noticed.
  Walk.Visit(Root, Start, Origin, true);
}

// ---------------------------------------------------------------------------------------------
// The paint pass

namespace {

// Paints a frame before its children and the children in list order, so later ones end up on top.
// Origin and clip are narrowed for the subtree and restored on every way out.
void PaintFrame(TDrawSurfaceEx* Canvas, TDrawFrame* F) {
  if (!F->IsVisible() || (!F->Handler && F->Count() == 0)) return;
  const TPoint SavedOrigin = Canvas->Origin;
  const TRect SavedClip = Canvas->ClipRect;
  ScopeExit Restore([&] {
    Canvas->Origin = SavedOrigin;
    Canvas->ClipRect = SavedClip;
  });
  Canvas->Origin = Offset(SavedOrigin, F->X, F->Y);
  if (F->Flags & ff_HasClip) {
    TRect C = Canvas->ClipRect;
    if (!IntersectRect(C, MovedRect(F->ClipRect, Canvas->Origin))) return;
    Canvas->ClipRect = C;
  }
  if (TFrameHandler* H = F->Handler) {
    TRect R = F->UpdateRect;
    // Changed since the clip pass, so the stored rectangle may be out of date. The fresh one stays
    // local: UpdateRect must keep describing the old area until the next clip pass has invalidated
    // it.
    if (F->Flags & ff_Invalid) {
      ClearRect(R);
      H->UnionUpdateRect(R);
    }
    if (Canvas->IsRectVisible(R)) H->Paint(Canvas);
  }
  for (int32_t I = 0; I < F->Count(); ++I) PaintFrame(Canvas, F->Frames[static_cast<size_t>(I)]);
}

}  // namespace

void TFrameDevice::PaintTree(TDrawSurfaceEx* Canvas, TDrawFrame* Root, TPoint Origin, const TRect& Clip) {
  const TPoint SavedOrigin = Canvas->Origin;
  const TRect SavedClip = Canvas->ClipRect;
  ScopeExit Restore([&] {
    Canvas->Origin = SavedOrigin;
    Canvas->ClipRect = SavedClip;
  });
  Canvas->Origin = Origin;
  Canvas->ClipRect = Clip;
  PaintFrame(Canvas, Root);
}

// ---------------------------------------------------------------------------------------------
// Animation ticks

void TFrameDevice::RegisterTick(TFrameHandler* Handler) {
  // TickIndex is the slot plus one, and 0 means none. The slot itself is checked too, so that an
  // index left from another list is not taken for a registration here.
  const int32_t I = Handler->TickIndex;
  if (I >= 1 && I <= Length(Ticks) && Ticks[static_cast<size_t>(I - 1)] == Handler) return;
  Ticks.push_back(Handler);
  Handler->TickIndex = Length(Ticks);
  if (!TicksActive) {
    TicksActive = true;
    SetTimerEnabled(true);
  }
}

bool TFrameDevice::UnregisterTick(TFrameHandler* Handler) {
  const int32_t I = Handler->TickIndex;
  if (I < 1 || I > Length(Ticks) || Ticks[static_cast<size_t>(I - 1)] != Handler) return false;
  // The slot is emptied and not erased, which would shift the indices of the handlers after it.
  // ProcessTicks drops the gap.
  Ticks[static_cast<size_t>(I - 1)] = nullptr;
  Handler->TickIndex = 0;
  return true;
}

// Also empties the handler's slot in a run in progress, so that the loop in ProcessTicks does not
// call Tick on a handler that has lost its frame.
bool TFrameDevice::ForgetTick(TFrameHandler* Handler) {
  bool Found = UnregisterTick(Handler);
  for (int32_t I = 0; I < TicksRunning; ++I)
    if (SpareTicks[static_cast<size_t>(I)] == Handler) {
      SpareTicks[static_cast<size_t>(I)] = nullptr;
      Found = true;
    }
  return Found;
}

void TFrameDevice::ProcessTicks() {
  // A run started from inside a tick (a modal loop ending its owner's bracket) waits for the
  // next period: the list of the run in progress must stay as it is.
  if (!TicksActive || TicksRunning > 0) return;
  // Swapping the lists sends registrations made during a Tick to the next run. A list of A, a gap
  // and C is compacted to A and C, with N = 2.
  std::swap(Ticks, SpareTicks);
  Ticks.clear();
  int32_t N = 0;
  for (int32_t I = 0; I < Length(SpareTicks); ++I) {
    TFrameHandler* H = SpareTicks[static_cast<size_t>(I)];
    if (!H) continue;
    APP_ASSERT(H->TickIndex == I + 1);
    H->TickIndex = 0;
    SpareTicks[static_cast<size_t>(N++)] = H;
  }
  SpareTicks.resize(static_cast<size_t>(N));
  TicksRunning = N;
  {
    ScopeExit EndRun([&] {
      TicksRunning = 0;
      SpareTicks.clear();
    });
    for (int32_t I = 0; I < N; ++I)
      if (TFrameHandler* H = SpareTicks[static_cast<size_t>(I)]) H->Tick();
  }
  // The timer stops when no one registered again. If only gaps are left, it stops after one more,
  // empty run.
  if (Ticks.empty()) {
    TicksActive = false;
    SetTimerEnabled(false);
  }
}

}  // namespace app
