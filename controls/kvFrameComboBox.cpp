/*
 * Connects anchor and target controls to one shared list popup. Events of the registered controls
 * arrive in TComboHelper::HandleEvent, which steps through Items in place (Scroll) or opens the
 * popup (DropDown). While the popup is open, Current holds the anchor; closing it runs
 * PopupClosed, which ends the drop and reports the outcome. Values go out through Report, whose
 * Reporting flag keeps the helper from reacting to changes it causes itself. GetComboHelper builds
 * a ready helper for a button with a caption and keeps it in the button's tags.
 */
#include "controls/kvFrameComboBox.h"

#include <algorithm>

#include "controls/kvFrameCaption.h"
#include "controls/kvFrameControlStyles.h"
#include "controls/kvStdFrameControls.h"
#include "controls/kvStyledControls.h"
#include "raster/kvRasterizerUtils.h"
#include "foundation/kvCaseFolding.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvImage.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kvTextInputClient.h"
#include "winapp/kxScreen.h"

namespace app {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;

namespace {

constexpr int32_t ComboPageStep = 4;

bool StartsWithFolded(const std::u16string& S, const std::u16string& Prefix) {
  // The length test rejects a text shorter than the prefix: "ab" does not start with "abc".
  return Length(S) >= Length(Prefix) &&
         CompareTextFolded(S, Prefix, 1, 1, Length(Prefix), Length(Prefix)) == 0;
}

}  // namespace

int32_t FindPrefix(const std::vector<std::u16string>& Items, const std::u16string& Text, int32_t Start) {
  // A negative Start counts as 0; a Start at or past the end skips the loop and gives -1.
  for (int32_t I = std::max(Start, 0); I < Length(Items); ++I)
    if (StartsWithFolded(Items[size_t(I)], Text)) return I;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// TPopupHelper

TComboData* TPopupHelper::FindRegistration(TFrameControl* Control) const {
  // PopupClosed relies on this test: it passes Current, which is null once a control of the pair
  // has been disposed.
  if (!Control) return nullptr;
  // Either control of the pair finds the record, so callers that care which one was meant compare
  // it with R->Anchor or R->Target.
  for (const auto& R : Registrations)
    if (R->Anchor == Control || R->Target == Control) return R.get();
  return nullptr;
}

// An anchor has one registration: asking again returns the existing record and ignores the other
// arguments. CanDrop stays empty here, which HandleEvent takes as permission to drop. The returned
// pointer stays valid while Registrations grows, because each record has its own allocation.
TComboData* TPopupHelper::Register(TFrameControl* Anchor, TFrameControl* Target, TComboGetText GetText,
                                   TComboSetText SetText, TComboSetDown SetDown, bool FocusTarget) {
  for (const auto& R : Registrations)
    if (R->Anchor == Anchor) return R.get();
  auto D = std::make_unique<TComboData>();
  D->Anchor = Anchor;
  D->Target = Target;
  D->GetText = GetText;
  D->SetText = SetText;
  D->SetDown = SetDown;
  D->FocusTarget = FocusTarget;
  // The target is watched here for the mouse only; DropDown adds its key and change events for as
  // long as the list is open.
  if (Target != Anchor) Target->GetEvents()->Subscribe(fc_MouseEvent, this);
  for (int32_t Code : {fc_Click, fc_UnhandledKey, fc_Disposing, fc_MouseEvent}) Anchor->GetEvents()->Subscribe(Code, this);
  Registrations.push_back(std::move(D));
  return Registrations.back().get();
}

// Frees Data, so the caller must be done with it. A target that is the anchor itself is
// unsubscribed just once.
void TPopupHelper::Unregister(TComboData* Data) {
  if (Data->Anchor) Data->Anchor->GetEvents()->UnsubscribeAll(this);
  if (Data->Target && Data->Target != Data->Anchor) Data->Target->GetEvents()->UnsubscribeAll(this);
  std::erase_if(Registrations, [Data](const std::unique_ptr<TComboData>& R) { return R.get() == Data; });
}

void TPopupHelper::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  inherited::HandleEvent(Sender, Code, Data);
}

void TPopupHelper::UnhandledKey(TFrameControl* Control, TKeyboardData* Data) {
  if (Data->Kind != kk_Down) return;
  TComboData* R = FindRegistration(Control);
  // Only the low four shift bits are compared, so Alt has to be the only one of them set. The key
  // counts as handled even if DropDown then decides not to open.
  if (R && R->Anchor == Control && Data->Key == ComboDropKey && (Data->Shift & 0x0F) == ComboDropShift) {
    DropDown(R);
    Data->Handled = true;
  }
}

void TPopupHelper::Dispose() {
  while (!Registrations.empty()) Unregister(Registrations.back().get());
  Current = nullptr;
  if (Popup.Popup) {
    // Unbound before Close, so that closing does not call back into a helper whose registrations
    // are already gone.
    Popup.Popup->OnClose = {};
    Popup.Popup->Close();
  }
  Popup = {};
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TComboHelper

void TComboHelper::Dispose() {
  Items.clear();
  FocusBefore = nullptr;
  inherited::Dispose();
}

std::u16string TComboHelper::GetItemText(int32_t Index) const {
  return Index >= 0 && Index < Length(Items) ? Items[size_t(Index)] : std::u16string();
}

// A registration without GetText reads as empty text.
std::u16string TComboHelper::TargetText(TComboData* Data) const {
  std::u16string S;
  if (Data && Data->GetText) Data->GetText(S, Data->Target);
  return S;
}

// OnChange, when set, replaces SetText altogether. The two take separate final flags because a
// step made by Scroll is not final for OnChange but is final for SetText.
void TComboHelper::Report(TComboData* Data, const std::u16string& Value, bool Final, bool FinalForSetText) {
  // The former value is restored instead of false, so a report nested in another does not clear
  // the flag too early; the scope guard also restores it after an exception.
  const bool Saved = std::exchange(Reporting, true);
  ScopeExit Restore([this, Saved] { Reporting = Saved; });
  if (OnChange) OnChange(this, Data->Target, Value, Final);
  else if (Data->SetText) Data->SetText(Data->Anchor, Data->Target, Value, FinalForSetText);
}

void TComboHelper::FocusRow(int32_t Index) {
  TFrameList* L = PopupList();
  // A negative index, FindPrefix's answer for no match, leaves the focused row as it is. Otherwise
  // a position in Items is used directly as a row number, so the rows must follow the order of
  // Items.
  if (L && Index >= 0) L->FocusItem(L->GetItem(Index));
}

void TComboHelper::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  inherited::HandleEvent(Sender, Code, Data);
  TFrameList* L = PopupList();
  // The list is not a registered control, so its events are dealt with here and never reach the
  // switch below.
  if (L && Sender == L) {
    if ((Code == fc_Changed || Code == fc_FocusedChildChanged) && IsOpen() && !Reporting) {
      TFrameListItem* F = L->FocusedItem();
      // With IgnoreHover set, focus changes in a list that has HoverChange on give no preview. A
      // plain fc_Changed previews only during type-ahead.
      const bool HoverOnly = IgnoreHover && L->HoverChange && Code == fc_FocusedChildChanged;
      if (F && LivePreview && (TypeAheadActive || Code == fc_FocusedChildChanged) && !HoverOnly)
        if (TComboData* R = FindRegistration(Current)) Report(R, GetItemText(F->ItemIndex), false, TypeAheadActive);
    }
    return;
  }
  auto* Control = dynamic_cast<TFrameControl*>(Sender);
  TComboData* R = FindRegistration(Control);
  if (!R) return;
  switch (Code) {
    case fc_Disposing:
      // Current is cleared before Close, so PopupClosed finds no registration and reports nothing
      // to a control that is going away. Unregister comes last because it frees R.
      if (Current == R->Anchor || Current == R->Target) {
        Current = nullptr;
        if (Popup.Popup) Popup.Popup->Close();
      }
      if (FocusBefore == R->Anchor || FocusBefore == R->Target) FocusBefore = nullptr;
      Unregister(R);
      break;
    case fc_Changed:
      // A change made by Report itself is skipped; only one from elsewhere moves the focused row.
      if (Control == R->Target && Current == R->Anchor && !Reporting) TextChanged(R);
      break;
    case fc_MouseEvent:
      if (auto* M = dynamic_cast<TMouseData*>(Data); M && M->Kind == TMouseKind::Wheel && M->Wheel.StepsY != 0) {
        // A wheel notch away from the user steps to the previous choice.
        Scroll(Control, M->Wheel.StepsY > 0 ? -1 : 1);
        // The wheel is claimed even when Scroll changed nothing, for instance because the control
        // has no focus.
        M->Wheel.Claimer = this;
      }
      break;
    case fc_Click:
      if (Control == R->Anchor && (!R->CanDrop || R->CanDrop(R->Anchor))) DropDown(R);
      break;
    case fc_KeyEvent:
      if (Control == R->Target && Current == R->Anchor)
        if (auto* K = dynamic_cast<TKeyboardData*>(Data)) KeyOnTarget(K);
      break;
    case fc_UnhandledKey:
      if (auto* K = dynamic_cast<TKeyboardData*>(Data)) UnhandledKey(Control, K);
      break;
    default:
      break;
  }
}

// The inherited step takes Alt+Down first; what remains here are keys without modifiers, turned
// into a signed number of steps for Scroll.
void TComboHelper::UnhandledKey(TFrameControl* Control, TKeyboardData* Data) {
  inherited::UnhandledKey(Control, Data);
  if (Data->Handled || Data->Kind != kk_Down || (Data->Shift & 0x0F) != 0 || !FindRegistration(Control)) return;
  const int32_t N = Length(Items);
  int32_t Delta = 0;
  switch (Data->Key) {
    case vk_Prior: Delta = -ComboPageStep; break;
    case vk_Next: Delta = ComboPageStep; break;
    // Home and End ask for a full list length and rely on the clamp in Scroll: with 10 items and
    // FirstIndex 0, Home from item 3 gives 3 - 10 = -7, which becomes 0.
    case vk_Home: Delta = -N; break;
    case vk_End: Delta = N; break;
    case vk_Up: Delta = -1; break;
    case vk_Down: Delta = 1; break;
    default: return;
  }
  Data->Handled = true;
  Scroll(Control, Delta);
}

// Steps from the entry matching the target's text, without opening the list. It needs a focused
// control and at least one item.
void TComboHelper::Scroll(TFrameControl* Control, int32_t Delta) {
  TComboData* R = FindRegistration(Control);
  if (!R || !Control->Focused || Items.empty()) return;
  const int32_t Last = Length(Items) - 1;
  // Text that matches nothing counts as position -1, so with FirstIndex 0 one step down lands on
  // item 0.
  const int32_t Found = FindPrefix(Items, TargetText(R), FirstIndex);
  // The inner max keeps the clamp bounds in order when FirstIndex lies beyond the last item; the
  // range check below then returns without a report.
  int32_t I = std::clamp(Found + Delta, FirstIndex, std::max(Last, FirstIndex));
  // A divider is no value: step past it, or back when there is nothing beyond it.
  const int32_t Dir = Delta < 0 ? -1 : 1;
  // With A, "-", B a step down from A passes the divider and lands on B. With A, B, "-" a step
  // down from B runs off the end, so the second search goes back from the divider to B.
  int32_t J = I;
  while (J >= FirstIndex && J <= Last && Items[size_t(J)] == u"-") J += Dir;
  if (J < FirstIndex || J > Last)
    for (J = I; J >= FirstIndex && J <= Last && Items[size_t(J)] == u"-"; J -= Dir) {}
  if (J < FirstIndex || J > Last) return;
  I = J;
  Text = Items[size_t(I)];
  Report(R, Text, false, true);
}

// The order matters: Current first, then the rows, the starting row, the target's subscriptions,
// the position and the showing, and only then the list's subscriptions. A failure to show is
// undone by EndDrop.
void TComboHelper::DropDown(TComboData* Data) {
  if (!Data) return;
  // With the list closed at 1000, a click at 1150 is ignored and one at 1200 opens it.
  // LastCloseTime starts far in the past, so the first drop is not held up.
  if (StyledControlsClock() - LastCloseTime < ComboReopenDelayMs) return;
  if (IsOpen()) {
    if (Popup.Popup) Popup.Popup->Close();
    return;
  }
  // Set before OnDropDown, so IsOpen is already true in that handler; the handler runs before
  // GetPopup and can still change Items.
  Current = Data->Anchor;
  if (OnDropDown) OnDropDown(Data->Anchor);
  TPopupMenu* P = GetPopup(FillOnDrop);
  if (!P) {
    Current = nullptr;
    return;
  }
  TFrameList* L = P->GetList();
  // The helper listens to the list again only after the popup is shown, so focusing the starting
  // row below is not taken for a preview.
  L->GetEvents()->UnsubscribeAll(this);
  P->SizeToList(Data->Anchor->Width);
  if (Data->GetText) {
    // PopupClosed reports this text again if the popup is cancelled.
    Data->OldText = TargetText(Data);
    FocusRow(FindPrefix(Items, Data->OldText, 0));
  } else {
    Data->OldText.clear();
  }
  Data->Target->GetEvents()->Subscribe(fc_KeyEvent, this);
  Data->Target->GetEvents()->Subscribe(fc_Changed, this);
  FocusBefore = Data->Target->Focused ? Data->Target : Data->Anchor->Focused ? Data->Anchor : nullptr;
  if (Data->FocusTarget) Data->Target->SetFocus();
  if (Data->SetDown) Data->SetDown(Data->Anchor, true);
  // The popup is reused, so a cancel from an earlier drop must not carry over.
  P->Cancelled = false;

  bool Above = DropAbove, Right = DropRightAligned;
  const TRect B = Popup.Services->GetBounds();
  const TPoint Corner = Data->Anchor->ClientToScreen(0, Data->Anchor->Height);
  // The rectangle the popup would take with its top left corner at the anchor's bottom left.
  const TRect Below{Corner.X, Corner.Y, Corner.X + B.Width(), Corner.Y + B.Height()};
  if (TScreen::TMonitor* M = Screen()->MonitorFromRect(Below)) {
    TRect MR;
    M->GetBoundsRect(MR);
    if (!Right && Below.Right > MR.Right) Right = true;
    const int32_t AnchorTop = Data->Anchor->ClientToScreen(0, 0).Y;
    // Opens upwards only if the popup fits there. With a monitor bottom of 1080, an anchor from
    // 1000 to 1024 and a height of 200, the bottom would be 1224, while 1000 is free above. If
    // neither side fits, it stays below.
    if (!Above && Below.Bottom > MR.Bottom && AnchorTop - MR.Top >= B.Height()) Above = true;
  }
  if (!P->ShowFor(Data->Anchor, Above, Right)) {
    // Nothing opened: undo what the drop-down started, reporting nothing.
    EndDrop(Data);
    return;
  }
  if (Data->FocusTarget) Data->Anchor->SetFocus();
  L->GetEvents()->Subscribe(fc_Changed, this);
  L->GetEvents()->Subscribe(fc_FocusedChildChanged, this);
  L->SetFocus();
  if (TFrameListItem* First = L->GetItem(0)) {
    const int32_t RowH = First->Height;
    // A page is one row less than the visible height, so a row stays in view: rows of 20 in a box
    // of 200 give 180. A box of 30 would give 10, which is raised to two rows, 40.
    int32_t Page = P->ListBox->Height - RowH;
    if (Page < RowH) Page = 2 * RowH;
    P->ListBox->SetVerticalSteps(RowH, Page);
  }
}

// Makes the popup on first use and reuses it afterwards. It returns null when there is no Root or
// the Root has no form services, and DropDown then gives up.
TPopupMenu* TComboHelper::GetPopup(bool Fill) {
  if (!Popup.Popup) {
    TFormServices* Owner = Root ? Root->GetFormServices() : nullptr;
    if (!Owner) return nullptr;
    Popup = MakePopup<TPopupMenu>(0, Owner);
    Popup.Popup->OnClose = BindMethod<&TComboHelper::PopupClosed>(this);
    // Done only at creation; repeating it on each drop would shrink the limit again and again.
    Popup.Popup->MaxHeight = Popup.Popup->MaxHeight / 3 * 2;
  }
  if (Fill) {
    TPopupMenu* P = Popup.Popup;
    TFrameList* L = P->GetList();
    L->Clear();
    L->BeginUpdate();
    ScopeExit Done([L] { L->EndUpdate(); });
    for (const std::u16string& S : Items) {
      // A custom creator gets every entry, "-" included, and may return null for one.
      if (OnCreateItem) {
        TFrameListItem* Row = OnCreateItem(L, L->Count(), S);
        if (Row && ClickRows) Row->GetEvents()->Subscribe(fc_Click, P);
      } else if (S == u"-") {
        P->AddDivider();
      } else {
        P->AddItem(S);
      }
    }
  }
  return Popup.Popup;
}

// Ends the drop, then reports the old text after a cancel or the chosen row's text. With neither a
// cancel nor a selected row nothing is reported.
void TComboHelper::PopupClosed(TPopupForm*) {
  TPopupMenu* P = Popup.Popup;
  if (TFrameList* L = PopupList()) L->GetEvents()->UnsubscribeAll(this);
  // Looked up before EndDrop, which clears Current. By the time the value is reported the helper
  // counts as closed and no longer listens to the target's changes.
  TComboData* R = FindRegistration(Current);
  EndDrop(R);
  if (!R || !P) return;
  if (P->Cancelled) {
    Text = R->OldText;
    Report(R, Text, true, true);
    Closed(true, Text);
  } else if (const int32_t I = P->GetItemIndex(); I >= 0) {
    Text = GetItemText(I);
    Report(R, Text, true, true);
    Closed(false, Text);
  }
}

// Undoes what DropDown set up. Data is null when the registration can no longer be found; then
// only the helper's own state is cleared.
void TComboHelper::EndDrop(TComboData* Data) {
  Current = nullptr;
  FocusBefore = nullptr;
  if (!Data) return;
  if (Data->SetDown) Data->SetDown(Data->Anchor, false);
  Data->Target->GetEvents()->Unsubscribe(fc_KeyEvent, this);
  Data->Target->GetEvents()->Unsubscribe(fc_Changed, this);
}

void TComboHelper::Closed(bool, const std::u16string&) { LastCloseTime = StyledControlsClock(); }

void TComboHelper::TextChanged(TComboData* Data) {
  if (!Data->GetText) return;
  TFrameList* L = PopupList();
  const std::u16string S = TargetText(Data);
  TFrameListItem* F = L ? L->FocusedItem() : nullptr;
  // A focused row that still fits the text is kept: with "Berlin" focused, typing "Be" does not
  // jump to an earlier "Belgrade".
  if (F && StartsWithFolded(GetItemText(F->ItemIndex), S)) return;
  FocusRow(FindPrefix(Items, S, FirstIndex));
}

// Escape must set Cancelled before Close, because PopupClosed reads it; its other key events are
// swallowed too. Alt+Down closes without cancelling, so the selected row counts as chosen.
void TComboHelper::KeyOnTarget(TKeyboardData* Data) {
  if (Data->Key == vk_Escape) {
    if (Data->Kind == kk_Down && Popup.Popup) {
      Popup.Popup->Cancelled = true;
      Popup.Popup->Close();
    }
    Data->Handled = true;
  } else if (Data->Kind == kk_Down && Data->Key == ComboDropKey && (Data->Shift & 0x0F) == ComboDropShift) {
    if (Popup.Popup) Popup.Popup->Close();
    Data->Handled = true;
  }
}

// Characters gather into one prefix: "b" and then "e" 300 ms later look for "be", while an "e"
// after more than a second looks for "e" alone.
void TComboHelper::TypeAhead(TComboData*, char16_t Character) {
  const int64_t Now = StyledControlsClock();
  if (Now - LastKeyTime > ComboTypeAheadMs) TypeBuffer.clear();
  LastKeyTime = Now;
  TypeBuffer.push_back(Character);
  TFrameList* L = PopupList();
  TFrameListItem* F = L ? L->FocusedItem() : nullptr;
  if (F && StartsWithFolded(GetItemText(F->ItemIndex), TypeBuffer)) return;
  // Set only around the focus change, so that HandleEvent can tell a row reached by typing from
  // other changes.
  TypeAheadActive = true;
  ScopeExit Done([this] { TypeAheadActive = false; });
  FocusRow(FindPrefix(Items, TypeBuffer, FirstIndex));
}

// ---------------------------------------------------------------------------------------------
// GetComboHelper

namespace {

// Only these two button classes have a caption to serve as target; for other anchors
// GetComboHelper returns null.
TFrameCaption* AnchorCaption(TFrameControl* Anchor) {
  if (auto* B = dynamic_cast<TFrameSpeedButton*>(Anchor)) return B->GetCaptionControl();
  if (auto* B = dynamic_cast<TFrameButton*>(Anchor)) return B->GetCaptionControl();
  return nullptr;
}

void CaptionText(void*, std::u16string& Text, TFrameControl* Target) {
  auto* C = dynamic_cast<TFrameCaption*>(Target);
  Text = C ? C->Caption : std::u16string();
}

// The helper reports the value itself: the caption's own change must not tell it again.
void SetCaptionText(void*, TFrameControl*, TFrameControl* Target, const std::u16string& Text, bool) {
  if (auto* C = dynamic_cast<TFrameCaption*>(Target)) C->SetCaption(Text, false);
}

void SetAnchorDown(void*, TFrameControl* Anchor, bool Down) {
  if (auto* B = dynamic_cast<TFrameSpeedButton*>(Anchor)) B->SetDown(Down);
  else if (auto* P = dynamic_cast<TFrameButton*>(Anchor)) P->SetDown(Down);
}

}  // namespace

RefPtr<TImage> CreateDropArrowImage(TControlStyles* Styles) {
  if (!Styles || !ImageFromBitmap) return nullptr;
  const int32_t W = Trunc32(7 * Styles->ScaleFactorX), H = Trunc32(4 * Styles->ScaleFactorX);
  if (W < 1 || H < 1 || !IsPaintSizeValid(W, H)) return nullptr;
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(W, H, PixelFormatA8R8G8B8);
  B->FillRect({0, 0, W, H}, 0);
  // Each row loses a pixel at both ends. At scale 1 the 7 by 4 image gets rows 7, 5, 3 and 1 wide;
  // at scale 2 the 14 by 8 image gets seven rows from 14 down to 2, and the last stays clear.
  for (int32_t R = 0; R < H && R < W - R; ++R) B->FillRect({R, R, W - R, R + 1}, Styles->TextColor);
  return ImageFromBitmap(B, std::u16string());
}

TComboHelper* GetComboHelper(TFrameControl* Root, TFrameControl* Anchor, bool WithArrow) {
  if (!Anchor) return nullptr;
  // An existing helper is returned as it is, whatever Root and WithArrow say, so the arrow is not
  // added twice.
  if (auto* H = Anchor->FindTag<TComboHelper>()) return H;
  TFrameCaption* Target = AnchorCaption(Anchor);
  if (!Target) return nullptr;
  if (WithArrow)
    if (RefPtr<TImage> Arrow = CreateDropArrowImage(Anchor->GetControlStyles())) {
      Target->AddInlineImage(std::move(Arrow), -1);
      Target->SetChildPlacement(2);
    }
  if (!Root) Root = Anchor->GetRoot();
  RefPtr<TComboHelper> H = New<TComboHelper>(Root);
  H->Register(Anchor, Target, TComboGetText(&CaptionText, nullptr), TComboSetText(&SetCaptionText, nullptr),
              TComboSetDown(&SetAnchorDown, nullptr), false);
  Anchor->GetTags()->Add(H.Get());
  return H.Detach();  // the anchor's tag list holds it
}

}  // namespace app
