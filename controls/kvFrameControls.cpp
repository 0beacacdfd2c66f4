/*
 * Runs a tree of controls laid over a tree of draw frames, each control being the handler of its
 * frame. A control is linked to its parent first, then to its frame, and announced only once fully
 * built; Dispose undoes these links and releases the children. Many default operations simply fire
 * an event code to subscribers. Focus is a chain of FocusedChild pointers from the root down:
 * SetFocus builds it from below, SetFocused spreads along it, and DispatchKey sends keys down it
 * and back up.
 */
#include "controls/kvFrameControls.h"

#include <cstring>
#include <exception>

#include "controls/kvFormServices.h"
#include "foundation/kxExceptions.h"
#include "text/kvTextServices.h"

namespace app {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;

// Read once by each constructor: a control accepts the wheel if this was above 0 when it was made,
// and later changes do not affect it.
constinit int32_t AcceptsWheelCounter = 1;

TRect MakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) { return {Left, Top, Right, Bottom}; }

int32_t PCharLength(const char* P) { return P ? static_cast<int32_t>(std::strlen(P)) : 0; }

// ---------------------------------------------------------------------------------------------
// TEventsWithTags

void TEventsWithTags::Dispose() {
  ClearListDetached(Tags);
  Tags.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

TFrameControl::TFrameControl(TDrawFrame* AFrame) {
  // A frame carries one handler, so a frame already in use is refused.
  APP_ASSERT(AFrame && !AFrame->Handler);
  AcceptsWheel = AcceptsWheelCounter > 0;
  EnabledState = 0;
  Baseline = -1;
  Index = -1;
  JoinParent(AFrame);
  try {
    SetFrame(AFrame);
  } catch (...) {
    // The C++ object will not exist: nothing may keep pointing at it.
    if (Parent && Parent->GetChild(Index) == this) Parent->RemoveChildAt(Index);
    if (Frame) SetFrame(nullptr);
    throw;
  }
}

void TFrameControl::AfterConstruction() {
  inherited::AfterConstruction();
  // Announced once the whole control exists, so that the parent and its subscribers meet it
  // with its own operations and fields.
  if (Parent) Parent->ChildAdded(this);
}

void TFrameControl::JoinParent(TDrawFrame* AFrame) {
  TFrameControl* P = nullptr;
  // Frames whose handler is not a control are passed over, so the parent may sit several frames
  // up.
  for (TDrawFrame* F = AFrame->ParentFrame; F && !P; F = F->ParentFrame) P = dynamic_cast<TFrameControl*>(F->Handler);
  // A frame without a parent is a root and needs no parent control.
  APP_ASSERT(P || !AFrame->ParentFrame, u"No root control");
  if (!P) return;
  // Before the first later sibling frame that carries a child of the same parent.
  TDrawFrame* Up = AFrame->ParentFrame;
  // Child order follows frame order only for frames directly under the parent's own. With children
  // on frames 0 and 2, a new control on frame 1 finds the child with index 1 and takes its place.
  // In other cases it goes to the end.
  if (Up == P->Frame) {
    for (int32_t I = AFrame->Index + 1; I < Up->Count(); ++I) {
      auto* C = dynamic_cast<TFrameControl*>(Up->Frames[static_cast<size_t>(I)]->Handler);
      if (C && C->Parent == P) {
        APP_ASSERT(P->InsertChild(C->Index, this), u"Can`t insert ctrl");
        return;
      }
    }
  }
  P->InsertChild(P->ChildCount(), this);
}

TFrameControl::~TFrameControl() {
  // After a regular Dispose nothing is left to undo here.
  if (Flags & rf_DisposeReached) return;
  try {
    // Only this class's part is left: Dispose undoes the tree links and subscriptions.
    TFrameControl::Dispose();
  } catch (...) {
  }
}

// A failure is wrapped in an assertion error naming the class, with the original nested inside,
// and raised again only after the inherited part has run.
void TFrameControl::Dispose() {
  std::exception_ptr Failure;
  try {
    DisposeControl();
  } catch (...) {
    try {
      std::throw_with_nested(EAssertionFailed(
          AssertionMessage(u"Exception at FrameControl disposing " + ClassName(), __FILE__, __LINE__)));
    } catch (...) {
      Failure = std::current_exception();
    }
  }
  // Also after a failure: a handler left subscribed or on a frame would be reached after release.
  inherited::Dispose();
  if (Failure) std::rethrow_exception(Failure);
}

void TFrameControl::DisposeControl() {
  // Every step runs whatever an earlier one raised: a control left in its parent's list, on
  // its frame or in its event list would be reached after its memory is released.
  std::exception_ptr Failure;
  // Keeps the first failure and lets the later steps go on; it is raised at the end.
  auto Step = [&Failure](auto&& Fn) {
    try {
      Fn();
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  };
  // Fired first, while parent, children, frame and subscriptions are still in place for the
  // listeners.
  Step([&] { FireEvent(fc_Disposing, nullptr); });
  Step([&] { FreeChildren(); });
  // With ParentFreeing set, the parent has already emptied its list and must not be touched.
  if (!ParentFreeing && Parent) {
    TFrameControl* P = Parent;
    Step([&] {
      // Done through SetFocusedChild so that the parent's focus events fire; RemoveChildAt would
      // only clear the pointer.
      if (P->FocusedChild == this) P->SetFocusedChild(nullptr);
    });
    Step([&] {
      APP_ASSERT(P->GetChild(Index) == this, u"Ctrl`s Index mismatch");
      P->RemoveChildAt(Index);
    });
    // A control whose constructor failed was never announced.
    if (Flags & rf_Constructed) Step([&] { P->ChildRemoved(this); });
  }
  // F keeps the frame within reach for Release after the Frame field has been cleared.
  if (TDrawFrame* F = Frame) {
    Step([&] { SetFrame(nullptr); });
    if (Frame == F) {  // SetFrame raised in a callback: the links still go
      if (F->Device) F->Device->ForgetTick(this);
      F->Handler = nullptr;
      Frame = nullptr;
    }
    Step([&] { Release(F); });
  }
  // The event list goes last, because the steps above still fire through it.
  if (Events) {
    Step([&] {
      ClearListDetached(Events->Tags);
      Events->Tags.Reset();
    });
    Step([&] { Events.Reset(); });
  }
  if (Failure) std::rethrow_exception(Failure);
}

void TFrameControl::FreeChildren() {
  SetFocusedChild(nullptr);
  // The list is moved out first, so callbacks during the loop see a control without children.
  std::vector<TFrameControl*> Old = std::move(Children);
  Children.clear();
  // Every child goes, whatever one of them raises: none may keep pointing at this control.
  std::exception_ptr Failure;
  for (TFrameControl* C : Old) {
    try {
      C->Index = -1;
      ChildRemoved(C);
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
    // Tells the child's DisposeControl to leave this control's list and focus alone.
    C->ParentFreeing = true;
    try {
      Release(C);
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
    // The memory waits for the deferred release, so the child can still be written.
    C->Parent = nullptr;
  }
  if (Failure) std::rethrow_exception(Failure);
}

// ---------------------------------------------------------------------------------------------
// Tree access

TFrameControl* TFrameControl::NextSibling() const {
  if (!Parent) return nullptr;
  APP_ASSERT(Parent->GetChild(Index) == this);
  return Parent->GetChild(Index + 1);
}

TFrameControl* TFrameControl::GetRoot() {
  TFrameControl* C = this;
  while (C->Parent) C = C->Parent;
  return C;
}

TFormServices* TFrameControl::GetFormServices() { return app::GetFormServices(this); }

bool TFrameControl::InsertChild(int32_t I, TFrameControl* Child) {
  if (!Child || I < 0 || I > ChildCount()) return false;
  if (Children.capacity() == 0) Children.reserve(4);
  Children.insert(Children.begin() + I, Child);
  Child->Parent = this;
  for (int32_t J = I; J < ChildCount(); ++J) Children[static_cast<size_t>(J)]->Index = J;
  return true;
}

// Unlinks without events and without releasing the child; an index with no child gives null.
TFrameControl* TFrameControl::RemoveChildAt(int32_t I) {
  TFrameControl* C = GetChild(I);
  if (!C) return nullptr;
  if (FocusedChild == C) FocusedChild = nullptr;
  Children.erase(Children.begin() + I);
  C->Parent = nullptr;
  C->Index = -1;
  for (int32_t J = I; J < ChildCount(); ++J) Children[static_cast<size_t>(J)]->Index = J;
  return C;
}

// ---------------------------------------------------------------------------------------------
// Events and tags

void TFrameControl::FireEvent(int32_t Code, TRefObject* Data) {
  if (Events) Events->Fire(Code, Data);
}

// Made on first use; FireEvent does nothing for a control that has no list yet.
TEventsWithTags* TFrameControl::GetEvents() {
  if (!Events) Events = New<TEventsWithTags>(this, 16);
  return Events.Get();
}

TList* TFrameControl::GetTags() {
  TEventsWithTags* E = GetEvents();
  if (!E->Tags) E->Tags = New<TList>();
  return E->Tags.Get();
}

// ---------------------------------------------------------------------------------------------
// Name, geometry and state

void TFrameControl::SetName(const std::u16string& AName) { Name.SetUnicode(AName); }

std::u16string TFrameControl::GetName() const { return Name.ToUnicodeStr(); }

TPoint TFrameControl::GetPosition() const { return Frame ? TPoint{Frame->X, Frame->Y} : TPoint(); }

// The position is kept in the frame, while the size is kept in the control.
void TFrameControl::SetPosition(int32_t X, int32_t Y) {
  if (Frame) Frame->SetPosition(X, Y);
}

void TFrameControl::SetSize(int32_t AWidth, int32_t AHeight) {
  // The limits come first, so the comparison uses the final size: a width of -5 on a control
  // already 0 wide changes nothing. Resizing still sees the old size, Resized the new one.
  ConstrainSize(AWidth, AHeight);
  if (AWidth == Width && AHeight == Height) return;
  Resizing();
  Width = AWidth;
  Height = AHeight;
  Resized();
}

TRect TFrameControl::GetBoundsRect() const {
  const TPoint P = GetPosition();
  return {P.X, P.Y, P.X + Width, P.Y + Height};
}

void TFrameControl::SetBoundsRect(const TRect& R) {
  SetPosition(R.Left, R.Top);
  SetSize(R.Right - R.Left, R.Bottom - R.Top);
}

// The height is asked for the requested width. The result is read back from the control because
// SetSize may have limited it.
int32_t TFrameControl::AutoSize(int32_t AWidth) {
  if (AWidth == PreferredWidthSentinel) AWidth = GetPreferredWidth();
  SetSize(AWidth, GetHeightForWidth(AWidth));
  return Height;
}

TPoint TFrameControl::ClientToScreen(int32_t X, int32_t Y) {
  if (!Frame) return {};
  const TPoint P = Frame->GetScreenPos();
  return {P.X + X, P.Y + Y};
}

TPoint TFrameControl::ScreenToClient(int32_t X, int32_t Y) {
  const TPoint O = ClientToScreen(0, 0);
  return {X - O.X, Y - O.Y};
}

int32_t TFrameControl::ScaleX(int32_t Value) {
  TControlStyles* S = GetControlStyles();
  // At a factor of 1.5 a value of 10 becomes 15; without styles it stays 10.
  return Round32(Value * (S ? S->ScaleFactorX : 1.0));
}

int32_t TFrameControl::ScaleY(int32_t Value) {
  TControlStyles* S = GetControlStyles();
  return Round32(Value * (S ? S->ScaleFactorY : 1.0));
}

void TFrameControl::SetVisible(bool Visible) {
  if (!Frame || Frame->IsVisible() == Visible) return;
  Frame->SetVisible(Visible);
  VisibleChanged();
}

bool TFrameControl::IsShown() const { return Frame && Frame->IsVisible(); }

void TFrameControl::SetEnabledState(uint8_t State) {
  if (State == EnabledState) return;
  const bool Was = IsEnabled();
  EnabledState = State;
  // Subscribers hear only of a change in the effective state: going from 0 to 1 under an enabled
  // parent fires nothing.
  if (IsEnabled() != Was) StateChanged();
}

bool TFrameControl::IsEnabled() const {
  // 1 is enabled and any other nonzero value disabled, whatever the parent is; 0 takes the
  // parent's answer, and a root with 0 is enabled.
  if (EnabledState != 0) return EnabledState == 1;
  return Parent ? Parent->IsEnabled() : true;
}

void TFrameControl::RefreshHover() {
  if (Frame) Frame->RefreshHover();
}

void TFrameControl::NotifyChildrenFontChanged() {
  for (int32_t I = 0; I < ChildCount(); ++I) {
    TFrameControl* C = Children[static_cast<size_t>(I)];
    // A child that sets this to false keeps the change from its own subtree.
    bool Propagate = true;
    C->ParentFontChanged(Propagate);
    if (Propagate) C->NotifyChildrenFontChanged();
  }
}

// ---------------------------------------------------------------------------------------------
// Focus

void TFrameControl::SetFocus() {
  if (Focused) return;
  if (!Parent) {
    SetFocused(true);
    return;
  }
  // Each level makes itself its parent's focused child and then asks the parent, up to the root.
  // There SetFocused(true) runs back down the finished chain. If the parent already has the focus,
  // SetFocusedChild passes it on at once.
  if (Parent->FocusedChild != this) Parent->SetFocusedChild(this);
  Parent->SetFocus();
}

// Passes the new value down the FocusedChild chain, so the whole path gains or loses the focus
// together.
void TFrameControl::SetFocused(bool Value) {
  if (Value == Focused) return;
  Focused = Value;
  FocusChanged();
  if (FocusedChild && FocusedChild->Focused != Value) FocusedChild->SetFocused(Value);
}

// A control that is not a child of this one is ignored. The old child is told before the new one,
// and the closing event is fired even when a callback throws.
void TFrameControl::SetFocusedChild(TFrameControl* Child) {
  if (Child == FocusedChild || (Child && Child->Parent != this)) return;
  try {
    FocusedChildChanging();
    if (TFrameControl* Old = FocusedChild) {
      // Cleared before the old child is told, so its callbacks no longer find it as the focused
      // one.
      FocusedChild = nullptr;
      Old->SetActiveChildState(false);
    }
    if (Child) {
      FocusedChild = Child;
      Child->SetActiveChildState(true);
    }
  } catch (...) {
    FocusedChildChanged();
    throw;
  }
  FocusedChildChanged();
}

void TFrameControl::SetActiveChildState(bool Active) {
  ActiveChildChanged(Active);
  if (Active) {
    // Becoming the active child brings the focus only if the parent has it; otherwise just the
    // chain is prepared.
    if (Parent && Parent->Focused && !Focused) SetFocused(true);
  } else if (Focused) {
    SetFocused(false);
  }
}

// ---------------------------------------------------------------------------------------------
// Keyboard

void DispatchKey(TFrameControl* Control, TKeyboardData* Data) {
  // Only the last control of the focus chain gets KeyEvent. If the key stays unhandled,
  // UnhandledKey is offered to that control and then to each ancestor until one handles it.
  if (Control->FocusedChild) {
    DispatchKey(Control->FocusedChild, Data);
    if (Data->Handled) return;
  } else {
    Control->KeyEvent(Data);
    if (Data->Handled) return;
  }
  Control->UnhandledKey(Data);
}

namespace {

constexpr uint16_t VK_Tab = 9;
constexpr uint16_t VK_Left = 37;
constexpr uint16_t VK_Up = 38;
constexpr uint16_t VK_Down = 40;

// The neighbours of the current control among the eligible ones of a pre-order walk.
struct TNavigationScan {
  TFrameControl* Current = nullptr;
  uint32_t KindBit = 0;
  bool Passed = false;
  TFrameControl* FirstAll = nullptr;
  TFrameControl* LastAll = nullptr;
  TFrameControl* FirstAfter = nullptr;
  TFrameControl* LastBefore = nullptr;

  // One walk collects all candidates: in the order A, B, C, D with B current, LastBefore is A,
  // FirstAfter C, FirstAll A and LastAll D.
  void Walk(TFrameControl* C, bool Skipped) {
    // A control that is hidden or disabled is skipped with all it holds; the walk still goes
    // through it to learn where the current control stands.
    Skipped = Skipped || !C->IsShown() || !C->IsEnabled();
    const bool Eligible = !Skipped && C->Focusable && (C->GetNavigationKind() & KindBit) != 0;
    if (C == Current) {
      Passed = true;
    } else if (Eligible) {
      if (Passed) {
        if (!FirstAfter) FirstAfter = C;
      } else {
        LastBefore = C;
      }
    }
    // The current control counts here too, so when it is the only eligible one, navigation wraps
    // round to it.
    if (Eligible) {
      if (!FirstAll) FirstAll = C;
      LastAll = C;
    }
    for (int32_t I = 0; I < C->ChildCount(); ++I) Walk(C->Children[static_cast<size_t>(I)], Skipped);
  }
};

}  // namespace

// Tab is taken as a character with no modifier but Shift, arrows as key-down events. Other keys
// return false and stay unhandled.
bool NavigateByKey(TFrameControl* Root, TKeyboardData* Data) {
  uint32_t Kind = 0;
  bool Backwards = false;
  if (Data->Kind == kk_Char && Data->Key == VK_Tab && (GetModifierKeys(Data->Shift) & ~uint32_t(ss_Shift)) == 0) {
    Kind = 0;
    Backwards = (Data->Shift & ss_Shift) != 0;
  } else if (Data->Kind == kk_Down && Data->Key >= VK_Left && Data->Key <= VK_Down) {
    Kind = 1;
    Backwards = Data->Key == VK_Left || Data->Key == VK_Up;
  } else {
    return false;
  }
  TNavigationScan Scan;
  // Navigation starts from the deepest control of the focus chain.
  Scan.Current = Root;
  while (Scan.Current->FocusedChild) Scan.Current = Scan.Current->FocusedChild;
  // Tab tests bit 1 and arrows bit 2 of GetNavigationKind, whose default of 3 accepts both.
  Scan.KindBit = 1u << Kind;
  Scan.Walk(Root, false);
  // Wraps round: past the last control comes the first, and before the first the last.
  TFrameControl* Found = Backwards ? (Scan.LastBefore ? Scan.LastBefore : Scan.LastAll)
                                   : (Scan.FirstAfter ? Scan.FirstAfter : Scan.FirstAll);
  // The key is used up even when no control can take the focus.
  Data->Handled = true;
  if (Found) {
    // Drops the control's remembered child, so the focus stops at Found instead of running deeper.
    Found->SetFocusedChild(nullptr);
    Found->SetFocus();
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Default operations

void TFrameControl::Moving(int32_t, int32_t) { FireEvent(fc_Moving, nullptr); }

void TFrameControl::Moved() { FireEvent(fc_Moved, nullptr); }

void TFrameControl::UnionUpdateRect(TRect& R) { UnionRect(R, {0, 0, Width, Height}); }

int32_t TFrameControl::HitTest(TMouseData* MouseData) {
  // A control that does not accept the wheel counts as not hit for wheel events only.
  if (!AcceptsWheel && MouseData->Kind == TMouseKind::Wheel) return 0;
  return ContainsPoint(MouseData->Pos.X, MouseData->Pos.Y) ? 1 : 0;
}

void TFrameControl::MouseEvent(TMouseData* MouseData) { FireEvent(fc_MouseEvent, MouseData); }

void TFrameControl::MouseLeave() { FireEvent(fc_MouseLeave, nullptr); }

void TFrameControl::Tick() { DoTick(); }

void TFrameControl::StateChanged() {
  FireEvent(fc_EnabledChanged, nullptr);
  for (int32_t I = 0; I < ChildCount(); ++I) {
    TFrameControl* C = Children[static_cast<size_t>(I)];
    // Children with a state of their own are unaffected by the parent's change and are skipped
    // with their subtrees.
    if (C->EnabledState == 0) C->StateChanged();
  }
}

void TFrameControl::VisibleChanged() { FireEvent(fc_VisibleChanged, nullptr); }

void TFrameControl::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
}

void TFrameControl::Resizing() { FireEvent(fc_Resizing, nullptr); }

void TFrameControl::Resized() {
  Invalidate();
  FireEvent(fc_Resized, nullptr);
}

void TFrameControl::FocusChanged() { FireEvent(fc_FocusChanged, nullptr); }

void TFrameControl::ActiveChildChanged(bool Active) {
  FireEvent(Active ? fc_BecameFocusedChild : fc_LeftFocusedChild, nullptr);
}

void TFrameControl::FocusedChildChanging() { FireEvent(fc_FocusedChildChanging, nullptr); }

void TFrameControl::FocusedChildChanged() { FireEvent(fc_FocusedChildChanged, nullptr); }

void TFrameControl::ChildAdded(TFrameControl* Child) { FireEvent(fc_ChildAdded, Child); }

void TFrameControl::ChildRemoved(TFrameControl* Child) { FireEvent(fc_ChildRemoved, Child); }

void TFrameControl::DoTick() { FireEvent(fc_Tick, nullptr); }

void TFrameControl::Changed(TRefObject* Data) { FireEvent(fc_Changed, Data); }

void TFrameControl::Click() { FireEvent(fc_Click, nullptr); }

bool TFrameControl::GetFocusable() { return Focusable; }

void TFrameControl::SetFocusable(bool Value) { Focusable = Value; }

uint32_t TFrameControl::GetNavigationKind() { return 3; }

void TFrameControl::KeyEvent(TKeyboardData* Data) { FireEvent(fc_KeyEvent, Data); }

void TFrameControl::UnhandledKey(TKeyboardData* Data) {
  FireEvent(fc_UnhandledKey, Data);
  // Subscribers come first; only the root, the last stop of an unhandled key, tries to move the
  // focus.
  if (!Data->Handled && !Parent) NavigateByKey(this, Data);
}

// The question climbs to the root, so a control shows its parent's font unless something on the
// way overrides this.
void TFrameControl::GetFontParams(TFontParams& FontParams) {
  if (Parent) {
    Parent->GetFontParams(FontParams);
  } else if (TControlStyles* S = GetControlStyles()) {
    FontParams = S->Font;
  } else if (FontUtils) {
    // A root without a style sheet (no form around it yet) takes the process's default font.
    FontUtils->GetDefaultFont(FontParams);
  } else {
    FontParams = TFontParams();
  }
}

void TFrameControl::ParentFontChanged(bool&) {}

TControlStyles* TFrameControl::GetControlStyles() { return Parent ? Parent->GetControlStyles() : nullptr; }

TDrawFrame* TFrameControl::CreateChildFrame() { return Frame ? Frame->InsertFrame(Frame->Count()) : nullptr; }

// The right and bottom edges are outside: a width of 10 covers 0 to 9, and an empty control
// contains no point.
bool TFrameControl::ContainsPoint(int32_t X, int32_t Y) { return X >= 0 && X < Width && Y >= 0 && Y < Height; }

int32_t TFrameControl::GetPreferredWidth() { return Width; }

int32_t TFrameControl::GetHeightForWidth(int32_t) { return Height; }

}  // namespace app
