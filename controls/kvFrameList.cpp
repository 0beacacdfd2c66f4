/*
 * Stacks rows vertically in a list control and handles their focus, selection, keys and mouse.
 * Items holds the rows in order, and each row's ItemIndex must match its place there. A move of
 * focus drives selection: FocusedChildChanged calls ApplySelectMode, which reads the SelectMode
 * that the key or click handler set just before. Rows report changes to the list, which lays them
 * out again and passes the change on. BeginUpdate and EndUpdate gather many such changes into one
 * layout, and rows cache their measurements until something in them changes.
 */
#include "controls/kvFrameList.h"

#include <algorithm>
#include <cmath>

#include "controls/kvControlStyles.h"
#include "controls/kvFrameCaption.h"
#include "foundation/kxExceptions.h"
#include "winapp/kvDrawSurface.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kvTextInputClient.h"

namespace app {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;

namespace {

constexpr uint16_t KeySpace = 32;

// Filter for moving through the rows: null, disabled and hidden rows are passed over, and with
// SelectableOnly dividers as well.
bool Usable(TFrameListItem* Item, bool SelectableOnly) {
  return Item && Item->IsEnabled() && Item->IsShown() && (!SelectableOnly || Item->GetSelectable());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFrameList

TFrameList::TFrameList(TDrawFrame* AFrame) : TFrameControl(AFrame) {
  Focusable = true;
  if (TControlStyles* S = GetControlStyles()) {
    const uint32_t C = S->TextFone;
    Background = {uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16), uint8_t(C >> 24)};
  }
}

void TFrameList::Dispose() {
  // Focus is dropped while the rows are still listed, because the focus change walks Items. Once
  // Items is empty, RemoveItem finds no matching entry for a dying row and returns at once.
  SetFocusedChild(nullptr);
  Anchor = nullptr;
  // Rows leave Items as they go; the vector must not be walked while they do.
  Items.clear();
  Theme.Reset();
  inherited::Dispose();
}

TListTheme* TFrameList::GetTheme() {
  if (!Theme) Theme = RefPtr<TListTheme>(GetListTheme(GetControlStyles()));
  return Theme.Get();
}

TFrameListItem* TFrameList::FocusedItem() const { return dynamic_cast<TFrameListItem*>(FocusedChild); }

TFrameListItem* TFrameList::InsertItem(int32_t I, const std::u16string& Caption) {
  if (I < 0 || I > Count()) return nullptr;
  // The row's constructor and its caption each report a change; the update turns them into a
  // single layout.
  BeginUpdate();
  ScopeExit Done([this] { EndUpdate(); });
  auto* Row = New<TFrameListItem>(this, I).Detach();  // the list holds it as a child
  Row->GetCaption(true)->SetCaption(Caption);
  return Row;
}

TFrameListItem* TFrameList::InsertDivider(int32_t I, int32_t AHeight) {
  if (I < 0 || I > Count()) return nullptr;
  BeginUpdate();
  ScopeExit Done([this] { EndUpdate(); });
  return New<TDivItem>(this, I, AHeight).Detach();
}

void TFrameList::MoveItem(TFrameListItem* Item, int32_t I) {
  APP_ASSERT(Item && Item->Parent == this, u"The row is not a child of the list");
  const int32_t Old = Item->ItemIndex;
  APP_ASSERT(Old < 0 || (Old < Count() && Items[size_t(Old)] == Item), u"The row's index disagrees with the list");
  if (Old >= 0) Items.erase(Items.begin() + Old);
  I = std::clamp(I, 0, Count());
  Items.insert(Items.begin() + I, Item);
  Item->List = this;
  const int32_t From = Old >= 0 ? std::min(Old, I) : I;
  for (int32_t K = From; K < Count(); ++K) Items[size_t(K)]->ItemIndex = K;
  Changed(nullptr);
}

void TFrameList::RemoveItem(TFrameListItem* Item) {
  const int32_t I = Item ? Item->ItemIndex : -1;
  // The entry must be this very row, so calling again for a row already removed does nothing.
  if (I < 0 || I >= Count() || Items[size_t(I)] != Item) return;
  if (Anchor == Item) Anchor = nullptr;
  if (FocusedChild == Item) {
    // The new focus is sought before the row is erased, since NextItem and PrevItem start from its
    // index. The next usable row is preferred, then the previous one.
    TFrameListItem* Next = NextItem(Item, true);
    SetFocusedChild(Next ? Next : PrevItem(Item, true));
    if (FocusedChild == Item) SetFocusedChild(nullptr);
  }
  Items.erase(Items.begin() + I);
  for (int32_t K = I; K < Count(); ++K) Items[size_t(K)]->ItemIndex = K;
  Item->ItemIndex = -1;
  Item->List = nullptr;
  Changed(nullptr);
}

// Freeing a row runs its Dispose, which takes it out of Items; the loop relies on that to end.
// Working from the back leaves no later rows to renumber.
void TFrameList::Clear() {
  BeginUpdate();
  ScopeExit Done([this] { EndUpdate(); });
  while (!Items.empty()) Free(Items.back());
}

void TFrameList::BeginUpdate() { ++UpdateCount; }

// Only the outermost call acts. A pending change includes the layout, so it takes precedence; a
// pending layout alone is reported onwards only when the total height came out different. The
// flags are cleared first, so that updates made during the work can set them again.
void TFrameList::EndUpdate() {
  APP_ASSERT(UpdateCount >= 1, u"EndUpdate without BeginUpdate");
  if (--UpdateCount > 0) return;
  if (ChangePending) {
    ChangePending = LayoutPending = false;
    Changed(nullptr);
  } else if (LayoutPending) {
    LayoutPending = false;
    const int32_t Before = TotalHeight;
    Relayout();
    if (TotalHeight != Before) inherited::Changed(nullptr);
  }
}

void TFrameList::SetBackground(TFColorA Color) {
  if (Background == Color) return;
  Background = Color;
  if (Frame) Frame->Invalidate();
}

// A null From, or a row not yet in the list with index -1, starts the search at the first row.
TFrameListItem* TFrameList::NextItem(TFrameListItem* From, bool SelectableOnly) const {
  for (int32_t I = From ? From->ItemIndex + 1 : 0; I >= 0 && I < Count(); ++I)
    if (Usable(Items[size_t(I)], SelectableOnly)) return Items[size_t(I)];
  return nullptr;
}

// A null From starts at the last row, while a From with index -1 finds nothing.
TFrameListItem* TFrameList::PrevItem(TFrameListItem* From, bool SelectableOnly) const {
  for (int32_t I = From ? From->ItemIndex - 1 : Count() - 1; I >= 0 && I < Count(); --I)
    if (Usable(Items[size_t(I)], SelectableOnly)) return Items[size_t(I)];
  return nullptr;
}

void TFrameList::FocusItem(TFrameListItem* Item) { SetFocusedChild(Item); }

int32_t TFrameList::SelectedCount() const {
  int32_t N = 0;
  for (TFrameListItem* R : Items) N += R->Selected ? 1 : 0;
  return N;
}

// Stacks the shown rows at full width. Hidden rows take no space and keep their old bounds:
// heights of 20, hidden and 30 give tops 0 and 20 and a total of 50.
void TFrameList::Relayout() {
  TotalHeight = 0;
  for (TFrameListItem* R : Items) {
    if (!R->IsShown()) continue;
    R->SetPosition(0, TotalHeight);
    R->SetSize(Width, R->GetHeightForWidth(Width));
    TotalHeight += R->Height;
  }
}

// Deliberately does nothing with events; rows report their changes by calling Changed on the list
// directly.
void TFrameList::HandleEvent(TRefObject*, int32_t, TRefObject*) {}

void TFrameList::Paint(TDrawSurfaceEx* Canvas) {
  if (Background.A != 0)
    Canvas->FillRect({0, 0, Width, Height}, MakeColorA(Background.R, Background.G, Background.B, Background.A));
}

void TFrameList::Resized() {
  if (UpdateCount > 0) LayoutPending = true;
  else Relayout();
  inherited::Resized();
}

void TFrameList::FocusChanged() {
  // Rows paint and colour their text by whether the list is focused.
  for (TFrameListItem* R : Items)
    if (R->Selected || R->Focused) R->StateChanged();
  inherited::FocusChanged();
}

// Opens an update that FocusedChildChanged closes, so the two must run as a pair or the list stays
// locked against layout. The row losing focus also stops being focusable.
void TFrameList::FocusedChildChanging() {
  if (FocusedChild) FocusedChild->SetFocusable(false);
  BeginUpdate();
  inherited::FocusedChildChanging();
}

void TFrameList::FocusedChildChanged() {
  ScopeExit Done([this] { EndUpdate(); });
  if (FocusedChild) FocusedChild->SetFocusable(FocusableSetting);
  // Either the focused row or the list itself can take the focus, not both; the list does so only
  // while no row is focused.
  Focusable = FocusableSetting && !FocusedChild;
  ApplySelectMode();
  inherited::FocusedChildChanged();
}

// Derives the selection from the focused row. Single selects that row alone and makes it the
// anchor. With the anchor at 2 and focus at 5, sm_Range selects rows 2 to 5 and clears the others,
// whereas sm_RangeLikeAnchor gives rows 2 to 5 the anchor's state and leaves the others alone. The
// range modes keep the anchor, so extending further spans from the same row.
void TFrameList::ApplySelectMode() {
  const uint8_t Mode = MultiSelect ? SelectMode : sm_Single;
  APP_ASSERT(Mode <= sm_RangeLikeAnchor, u"Unknown selection mode");
  TFrameListItem* F = FocusedItem();
  if (!SelectFollowsFocus || Mode == sm_FocusOnly) return;
  if (Mode == sm_Single) {
    for (TFrameListItem* R : Items) R->SetSelected(R == F);
    Anchor = F;
    return;
  }
  if (!Anchor || !F) return;
  const int32_t Lo = std::min(Anchor->ItemIndex, F->ItemIndex), Hi = std::max(Anchor->ItemIndex, F->ItemIndex);
  const bool AnchorState = Anchor->Selected;
  for (TFrameListItem* R : Items) {
    const bool Inside = R->ItemIndex >= Lo && R->ItemIndex <= Hi;
    if (Mode == sm_Range) R->SetSelected(Inside);
    else if (Inside) R->SetSelected(AnchorState);
  }
}

void TFrameList::Changed(TRefObject* Data) {
  if (UpdateCount > 0) {
    // Data is not kept for later; the change reported by EndUpdate carries null.
    ChangePending = true;
    return;
  }
  Relayout();
  inherited::Changed(Data);
}

bool TFrameList::GetFocusable() { return FocusableSetting && !FocusedChild; }

void TFrameList::SetFocusable(bool Value) {
  FocusableSetting = Value;
  Focusable = Value && !FocusedChild;
  if (FocusedChild) FocusedChild->SetFocusable(Value);
}

void TFrameList::KeyEvent(TKeyboardData* Data) {
  BeginUpdate();
  ScopeExit Done([this] { EndUpdate(); });
  inherited::KeyEvent(Data);
  if (Data->Handled) return;
  if (Data->Kind == kk_Char) {
    // Return is taken from the character event and counts as handled even without a focused row.
    if (Data->Key == vk_Return) {
      if (TFrameListItem* F = FocusedItem()) F->Click();
      Data->Handled = true;
    }
    return;
  }
  if (Data->Kind != kk_Down) return;
  const uint8_t Mods = Data->Shift & (ss_Shift | ss_Ctrl);
  // The mode has to be set before PerformKey, because moving the focus there applies it at once.
  // Without MultiSelect the modifiers are ignored.
  SelectMode = !MultiSelect ? sm_Single
               : Mods == ss_Shift ? sm_Range
               : Mods == (ss_Shift | ss_Ctrl) ? sm_RangeLikeAnchor
               : Mods == ss_Ctrl ? sm_FocusOnly
                                 : sm_Single;
  // Guards run in reverse order, so the mode is back to single before the update ends and the
  // change goes out.
  ScopeExit Reset([this] { SelectMode = sm_Single; });
  PerformKey(Data);
}

void TFrameList::PerformKey(TKeyboardData* Data) {
  TFrameListItem* F = FocusedItem();
  switch (Data->Key) {
    case KeySpace:
      // Ctrl+Space toggles the focused row without moving, and makes it the start of the next
      // range.
      if ((Data->Shift & (ss_Shift | ss_Ctrl | ss_Alt)) == ss_Ctrl && F && F->GetSelectable()) {
        F->SetSelected(!F->Selected);
        Anchor = F;
      }
      return;
    case vk_Home:
      // Without a usable row the search returns null, and the focus is cleared.
      if (Count() > 0) FocusItem(NextItem(nullptr, true));
      break;
    case vk_End:
      if (Count() > 0) FocusItem(PrevItem(nullptr, true));
      break;
    case vk_Up: {
      // Without a focused row, Up starts at the last row and Down at the first. With Wrap, a
      // search that runs off one end begins again at the other.
      TFrameListItem* T = F ? PrevItem(F, true) : PrevItem(nullptr, true);
      if (!T && Wrap) T = PrevItem(nullptr, true);
      if (T) FocusItem(T);
      break;
    }
    case vk_Down: {
      TFrameListItem* T = NextItem(F, true);
      if (!T && Wrap) T = NextItem(nullptr, true);
      if (T) FocusItem(T);
      break;
    }
    // Left and Right move nothing but still count as handled.
    case vk_Left:
    case vk_Right:
      break;
    default:
      return;
  }
  Data->Handled = true;
}

// The list's own area does not count as hit; each row tests its own bounds.
bool TFrameList::ContainsPoint(int32_t, int32_t) { return false; }

int32_t TFrameList::GetPreferredWidth() {
  int32_t W = 0;
  // Hidden rows count here too, so showing one does not widen the list.
  for (TFrameListItem* R : Items) W = std::max(W, R->GetPreferredWidth());
  return W;
}

int32_t TFrameList::GetHeightForWidth(int32_t AWidth) {
  int32_t H = 0;
  for (TFrameListItem* R : Items)
    if (R->IsShown()) H += R->GetHeightForWidth(AWidth);
  return H;
}

void TFrameList::SetAllSelected(bool Value) {
  BeginUpdate();
  ScopeExit Done([this] { EndUpdate(); });
  for (TFrameListItem* R : Items)
    if (R->GetSelectable()) R->SetSelected(Value);
}

void TFrameList::SelectAll() { SetAllSelected(true); }

void TFrameList::ClearSelection() { SetAllSelected(false); }

// ---------------------------------------------------------------------------------------------
// TFrameListItem

namespace {

// Runs before the row's constructor body, as the base class needs the frame. The frame goes in
// front of that of the row now at Index, which keeps frame order equal to row order; when no row
// is there it goes at the end.
TDrawFrame* NewRowFrame(TFrameList* List, int32_t Index) {
  APP_ASSERT(List && List->Frame, u"A list row needs a list");
  TFrameListItem* At = List->GetItem(Index);
  return At && At->Frame ? List->Frame->AddFrameBefore(At->Frame) : List->Frame->InsertFrame(List->Frame->Count());
}

}  // namespace

TFrameListItem::TFrameListItem(TFrameList* AList, int32_t AIndex) : TFrameControl(NewRowFrame(AList, AIndex)) {
  List = AList;
  // With a negative index the row knows its list but is not in Items until MoveItem is called.
  if (AIndex >= 0) AList->MoveItem(this, AIndex);
  Selectable = true;
}

void TFrameListItem::Dispose() {
  // Leaves the list first, while the row can still pass its focus to a neighbour.
  if (List) List->RemoveItem(this);
  inherited::Dispose();
}

TFrameCaption* TFrameListItem::GetCaption(bool Create) {
  for (TFrameControl* C : Children)
    if (auto* Cap = dynamic_cast<TFrameCaption*>(C)) return Cap;
  // A caption is made only on request and only for a row that has a parent.
  if (!Create || !Parent) return nullptr;
  auto* Cap = NewChildControl<TFrameCaption>(this, u"caption");
  DropCaches();
  if (Frame) Frame->Invalidate();
  return Cap;
}

uint8_t TFrameListItem::GetState() const {
  if (!List) return 0;
  // Focus here means being the list's focused child, whether or not the list has the keyboard
  // focus.
  return uint8_t((List->FocusedChild == this ? is_Focused : 0) | (Selected ? is_Selected : 0));
}

void TFrameListItem::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (Code == fc_Changed) {
    // The caches go first, because the list may lay out at once and ask for the row's height.
    DropCaches();
    if (List) List->Changed(nullptr);
    return;
  }
  inherited::HandleEvent(Sender, Code, Data);
}

void TFrameListItem::Paint(TDrawSurfaceEx* Canvas) {
  if (!List || List->NoHighlight) return;
  TListTheme* Theme = List->GetTheme();
  if (!Theme) return;
  TFrameListItem* Prev = List->GetItem(ItemIndex - 1);
  TFrameListItem* Next = List->GetItem(ItemIndex + 1);
  // The neighbours' states go to the theme as well, with 0 standing in beyond either end of the
  // list.
  Theme->DrawItemBackground(List->Focused || List->ShowActive, IsEnabled(), GetState(), Prev ? Prev->GetState() : 0,
                            Next ? Next->GetState() : 0, Canvas, {0, 0, Width, Height});
}

// Picks the row under the pointer and focuses it, with the selection mode taken from the modifier
// keys. Shift together with Ctrl keeps the mode already set. With no row under the pointer the
// focus is cleared.
void TFrameListItem::ClickSelect(TMouseData* MouseData) {
  const uint8_t Saved = List->SelectMode;
  ScopeExit Restore([this, Saved] {
    // A focus change may lead to the row leaving its list, which sets List to null; the local L
    // below serves the same case.
    if (List) List->SelectMode = Saved;
  });
  const uint8_t Mods = MouseData->Shift & (ss_Shift | ss_Ctrl);
  if (Mods == 0) List->SelectMode = sm_Single;
  else if (Mods == ss_Shift) List->SelectMode = sm_Range;
  else if (Mods == ss_Ctrl) List->SelectMode = sm_FocusOnly;
  // Marks the focus changes below as caused by hovering; it is reset once they are done.
  List->HoverChange = List->HotTrack && MouseData->Kind == TMouseKind::Move;
  TFrameListItem* Target = nullptr;
  if (ContainsPoint(MouseData->Pos.X, MouseData->Pos.Y)) {
    Target = this;
  } else {
    // The pointer can be outside this row, for instance while the mouse is captured, so the other
    // rows are tried by screen position.
    for (TFrameListItem* R : List->Items) {
      const TPoint P = R->ScreenToClient(MouseData->ScreenPos.X, MouseData->ScreenPos.Y);
      if (R->IsShown() && R->ContainsPoint(P.X, P.Y)) {
        Target = R;
        break;
      }
    }
  }
  TFrameList* L = List;
  if (Target != L->FocusedChild) {
    L->FocusItem(Target);
  } else if (L->SelectedCount() > 1) {
    // A click on a row of a wider selection keeps only that row.
    L->FocusItem(nullptr);
    // Clearing the focus first makes this a real focus change, so that ApplySelectMode runs again
    // for the row.
    L->FocusItem(Target);
  }
  L->HoverChange = false;
  // Ctrl moved the focus without selecting, so the row's own state is toggled here.
  if (Mods == ss_Ctrl && L->MultiSelect && Target) Target->SetSelected(!Target->Selected);
}

void TFrameListItem::MouseEvent(TMouseData* MouseData) {
  if (MouseData->Kind == TMouseKind::Wheel) {
    // The wheel belongs to the list, whichever row is under the pointer.
    if (List) List->MouseEvent(MouseData);
    return;
  }
  if (!GetSelectable() || !IsEnabled() || !List) return;
  const bool LeftDown = MouseData->Kind == TMouseKind::Down && MouseData->Button == TMouseButton::Left;
  if (MouseData->Kind == TMouseKind::Down) {
    if (LeftDown && !MouseData->Captured) List->SetFocus();
    // Pressing a selected row that is not focused puts off the selection until release, so a wider
    // selection survives while the button is down.
    Pressed = LeftDown && Selected && List->FocusedChild != this;
  }
  const bool HoverMove = MouseData->Kind == TMouseKind::Move && List->HotTrack;
  if ((LeftDown && Parent && !Pressed) || HoverMove) {
    ClickSelect(MouseData);
  } else if (MouseData->Kind == TMouseKind::Up && MouseData->Button == TMouseButton::Left && Pressed) {
    ClickSelect(MouseData);
    Pressed = false;
  }
  inherited::MouseEvent(MouseData);
  // A click needs the release of a left press that was captured; it goes to the row, while a
  // double click goes to the list.
  if (MouseData->Kind == TMouseKind::Up && MouseData->Button == TMouseButton::Left && MouseData->Captured &&
      MouseData->CapturedButton == TMouseButton::Left) {
    Click();
  } else if (MouseData->Kind == TMouseKind::DoubleClick && MouseData->Button == TMouseButton::Left &&
             (!MouseData->Captured || MouseData->CapturedButton == TMouseButton::Left)) {
    if (List) List->Click();
  }
}

void TFrameListItem::MouseLeave() {
  // When hovering moves the focus, leaving the focused row clears it again.
  if (List && List->HotTrack && List->FocusedChild == this) List->FocusItem(nullptr);
  inherited::MouseLeave();
}

void TFrameListItem::Restyle() {
  if (List && List->NoHighlight) return;
  NotifyChildrenFontChanged();
  if (Frame) Frame->Invalidate();
}

void TFrameListItem::StateChanged() {
  Restyle();
  inherited::StateChanged();
}

void TFrameListItem::VisibleChanged() {
  inherited::VisibleChanged();
  if (List) List->Changed(nullptr);
}

void TFrameListItem::Resized() {
  if (TFrameCaption* Cap = GetCaption(false)) {
    const TRect M = GetMargins();
    // The limits keep the rectangle from turning inside out: a row 8 wide with margins of 6 gives
    // a caption of width 0, not -4.
    Cap->SetBoundsRect({M.Left, M.Top, std::max(Width - M.Right, M.Left), std::max(Height - M.Bottom, M.Top)});
  }
  inherited::Resized();
}

void TFrameListItem::FocusChanged() {
  Restyle();
  inherited::FocusChanged();
}

void TFrameListItem::ChildAdded(TFrameControl* Child) {
  DropCaches();
  // Lets HandleEvent hear when a child changes, so that the row is measured again.
  if (Child) Child->GetEvents()->Subscribe(fc_Changed, this);
  inherited::ChildAdded(Child);
}

void TFrameListItem::ChildRemoved(TFrameControl* Child) {
  DropCaches();
  inherited::ChildRemoved(Child);
}

void TFrameListItem::Changed(TRefObject* Data) {
  DropCaches();
  inherited::Changed(Data);
  if (List) List->Changed(nullptr);
}

void TFrameListItem::KeyEvent(TKeyboardData* Data) {
  // A listed row leaves its keys to the list, which handles movement and selection for all rows.
  if (List) List->KeyEvent(Data);
  else inherited::KeyEvent(Data);
}

void TFrameListItem::GetFontParams(TFontParams& FontParams) {
  TListTheme* Theme = List ? List->GetTheme() : nullptr;
  if (!Theme) {
    inherited::GetFontParams(FontParams);
    return;
  }
  inherited::GetFontParams(FontParams);  // name and size from the parent
  // The theme works on a copy, of which only the two colours are taken over; name and size stay
  // the parent's.
  TFontParams Colours = FontParams;
  TFColor FrameColor;
  Theme->GetItemColors(List->Focused && !List->NoHighlight, IsEnabled(), List->NoHighlight ? 0 : GetState(), Colours,
                       FrameColor);
  FontParams.Color = Colours.Color;
  FontParams.BkColor = Colours.BkColor;
}

bool TFrameListItem::ContainsPoint(int32_t X, int32_t Y) { return X >= 0 && X < Width && Y >= 0 && Y < Height; }

int32_t TFrameListItem::GetPreferredWidth() {
  if (WidthCacheValid) return CachedWidth;
  const TRect M = GetMargins();
  TFrameCaption* Cap = GetCaption(false);
  CachedWidth = M.Left + (Cap && Cap->IsShown() ? Cap->GetPreferredWidth() : 0) + M.Right;
  WidthCacheValid = true;
  return CachedWidth;
}

// Remembers the heights for the last two widths asked for. After 200, 180 and 160, the entries for
// 180 and 160 remain. A row without a shown caption returns its present height and caches nothing.
int32_t TFrameListItem::GetHeightForWidth(int32_t AWidth) {
  if (WidthCacheValid)
    for (int32_t I = 0; I < HeightCacheCount; ++I)
      if (HeightCache[I].Width == AWidth) return HeightCache[I].Height;
  TFrameCaption* Cap = GetCaption(false);
  if (!Cap || !Cap->IsShown()) return Height;
  const TRect M = GetMargins();
  const int32_t H = Cap->GetHeightForWidth(std::max(AWidth - M.Left - M.Right, 0)) + M.Top + M.Bottom;
  GetPreferredWidth();  // the height cache counts only while the width cache is valid
  // When full, the older entry is overwritten by the newer one, which frees the second place.
  if (HeightCacheCount == 2) HeightCache[0] = HeightCache[1];
  else ++HeightCacheCount;
  HeightCache[HeightCacheCount - 1] = {AWidth, H};
  return H;
}

// The union of the children's bounds without captions; an empty rectangle when there are no
// others.
TRect TFrameListItem::GetChildrenBounds() {
  TRect R{};
  bool Any = false;
  for (TFrameControl* C : Children) {
    if (dynamic_cast<TFrameCaption*>(C)) continue;
    const TRect B = C->GetBoundsRect();
    R = Any ? TRect{std::min(R.Left, B.Left), std::min(R.Top, B.Top), std::max(R.Right, B.Right),
                    std::max(R.Bottom, B.Bottom)}
            : B;
    Any = true;
  }
  return R;
}

void TFrameListItem::SetSelectable(bool Value) { Selectable = Value; }

// Does not test Selectable; that is left to callers. Each real change reaches the list and may
// cause a layout, so setting many rows belongs inside an update.
void TFrameListItem::SetSelected(bool Value) {
  if (Selected == Value) return;
  Selected = Value;
  NotifyChildrenFontChanged();
  if (Frame) Frame->Invalidate();
  Changed(nullptr);
}

bool TFrameListItem::GetSelectable() { return Selectable; }

TRect TFrameListItem::GetMargins() {
  TListTheme* Theme = List ? List->GetTheme() : nullptr;
  const TRect M = Theme ? Theme->ItemMargins : TRect{6, 3, 6, 3};
  TControlStyles* S = GetControlStyles();
  const double F = S ? S->ScaleFactorX : 1.0;
  // ScaleFactorX applies to all four sides, rounded to whole pixels: at 1.5 the fallback margins 6
  // and 3 become 9 and 5.
  auto Scale = [F](int32_t V) { return int32_t(std::lround(V * F)); };
  return {Scale(M.Left), Scale(M.Top), Scale(M.Right), Scale(M.Bottom)};
}

void TFrameListItem::DropCaches() {
  WidthCacheValid = false;
  HeightCacheCount = 0;
}

// ---------------------------------------------------------------------------------------------
// TDivItem

TDivItem::TDivItem(TFrameList* AList, int32_t AIndex, int32_t AHeight) : TFrameListItem(AList, AIndex) {
  DivHeight = AHeight;
  // Keeps dividers out of keyboard movement, mouse selection and SetAllSelected.
  Selectable = false;
}

// A height of 0 or more is a plain gap of that size. A negative one asks for a drawn divider: the
// margins plus two pixels for its lines, so 3 + 3 + 2 = 8 with unscaled fallback margins.
int32_t TDivItem::GetHeightForWidth(int32_t) {
  if (DivHeight >= 0) return DivHeight;
  if (!List) return 2;
  const TRect M = GetMargins();
  return M.Top + M.Bottom + 2;
}

void TDivItem::Paint(TDrawSurfaceEx* Canvas) {
  if (DivHeight >= 0 || !List) return;
  TControlStyles* S = GetControlStyles();
  if (!S || !S->Store) return;
  const TRect M = GetMargins();
  const bool Dark = S->IsDark();
  // Two shades in adjacent one-pixel lines form the divider, with a different pair for dark
  // styles.
  const uint32_t First = S->Store->GetShade(Dark ? -0.2f : 0.4f), Second = S->Store->GetShade(Dark ? 0.5f : -0.1f);
  Canvas->FillRect({M.Left, M.Top, Width - M.Right, M.Top + 1}, First);
  Canvas->FillRect({M.Left, M.Top + 1, Width - M.Right, M.Top + 2}, Second);
}

}  // namespace app
