/*
 * Backs the styled controls with styles kept per sheet section and scale, and with a small control
 * drawn from state images. A style may register itself in its item's list, where later lookups
 * find it by scale. In the thumb, mouse events change Flags, Flags and the enabled state name a
 * state, and a different state marks the view stale. The view itself is rebuilt when the update
 * rectangle or painting next asks for it.
 */
#include "controls/kvStyledControls.h"

#include "foundation/Clock.h"
#include "foundation/kvLists.h"

namespace app {

using kvDrawFrameUtils::TMouseData;

// Constant initialisation makes the hooks null before any dynamic initialiser runs, so one filled
// during start-up is not overwritten later.
constinit TCreateButtonHook CreateButtonHook = nullptr;
constinit TCreateCheckBoxHook CreateCheckBoxHook = nullptr;
constinit TCreateRadioButtonHook CreateRadioButtonHook = nullptr;
constinit TCreateSpeedButtonHook CreateSpeedButtonHook = nullptr;
constinit TCreateScrollBarHook CreateScrollBarHook = nullptr;
constinit TStyledClock StyledControlsClock = &GetClockMs;

// ---------------------------------------------------------------------------------------------
// TCustomStyle

TCustomStyle::TCustomStyle(TStyleItem* AItem, float AScale, bool Register)
    : Item(AItem), Store(AItem ? AItem->Store : nullptr), Scale(AScale) {
  if (Register && Item) {
    if (!Item->Styles) Item->Styles = New<TList>();
    // The list needs a counted reference of its own: GetCustomStyle lets go of the one from New at
    // once and returns a bare pointer.
    AddRef(this);
    Item->Styles->Add(this);
  }
}

TCustomStyle* FindCustomStyleIf(TStyleItem* Item, float Scale, bool (*IsWanted)(TCustomStyle* Style)) {
  if (!Item || !Item->Styles) return nullptr;
  // Exact float comparison works because GetCustomStyle searches with the same converted value it
  // hands to a new style.
  for (int32_t I = 0; I < Item->Styles->Count; ++I)
    if (auto* S = dynamic_cast<TCustomStyle*>(Item->Styles->Get(I)); S && S->Scale == Scale && IsWanted(S)) return S;
  return nullptr;
}

TStyleState* TCustomStyle::GetState(const std::u16string& Name) { return Item ? Item->GetState(Name, Scale) : nullptr; }

RefPtr<TStageView> TCustomStyle::GetView(const std::u16string& Name, int32_t Width, int32_t Height) {
  TStyleState* S = GetState(Name);
  return S ? S->GetView(Width, Height) : nullptr;
}

bool TCustomStyle::ReplaceView(RefPtr<TStageView>& View, const std::u16string& Name, int32_t Width, int32_t Height) {
  return ReplaceStateView(GetState(Name), View, Width, Height);
}

// ---------------------------------------------------------------------------------------------
// TStyledThumb

TStyledThumb::TStyledThumb(TDrawFrame* AFrame, TCustomStyle* AStyle) : TFrameControl(AFrame), Style(AStyle) {
  Cursor = 0;
  ClickMode = cm_Never;
}

void TStyledThumb::Dispose() {
  Overlay.Reset();
  HitView.Reset();
  View.Reset();
  State = nullptr;
  inherited::Dispose();
}

void TStyledThumb::SetOverlay(RefPtr<TImage> Image) {
  if (!Image && !Overlay) return;
  Overlay = std::move(Image);
  Invalidate();
}

const char16_t* TStyledThumb::StateName() const {
  if (!IsEnabled()) return u"disabled";
  // Both bits must be tested before either alone. A press whose mouse has slid off the thumb keeps
  // tf_Down without tf_Hot and shows "press".
  if ((Flags & (tf_Hot | tf_Down)) == (tf_Hot | tf_Down)) return u"down";
  if (Flags & tf_Down) return u"press";
  if (Flags & tf_Hot) return u"hot";
  return u"def";
}

void TStyledThumb::ChooseState() {
  TStyleState* S = Style ? Style->GetState(StateName()) : nullptr;
  if (S == State) return;
  State = S;
  Dirty = true;
  Invalidate();
}

void TStyledThumb::Resized() {
  Dirty = true;
  // The hit view is replaced at once because mouse tests need it before any painting; the visible
  // view waits for CurrentView.
  if (Style) Style->ReplaceView(HitView, u"hittest", Width, Height);
  if (!State) ChooseState();
  inherited::Resized();
}

void TStyledThumb::StateChanged() {
  ChooseState();
  inherited::StateChanged();
}

bool TStyledThumb::ContainsPoint(int32_t X, int32_t Y) { return HitView && HitView->HitTest(X, Y); }

TStageView* TStyledThumb::CurrentView() {
  if (Dirty) {
    ReplaceStateView(State, View, Width, Height);
    Dirty = false;
  }
  return View.Get();
}

void TStyledThumb::UnionUpdateRect(TRect& R) {
  if (TStageView* V = CurrentView()) UnionRect(R, V->Rect);
  if (Overlay) UnionRect(R, {0, 0, Width, Height});
}

void TStyledThumb::Paint(TDrawSurfaceEx* Canvas) {
  if (TStageView* V = CurrentView()) V->Draw(Canvas, 0, 0, V->Rect);
  if (Overlay) Canvas->DrawImage(Overlay.Get(), {0, 0, Width, Height}, 0, 0);
}

void TStyledThumb::MouseEvent(TMouseData* MouseData) {
  Track(MouseData);
  MouseData->Cursor = IsEnabled() ? Cursor : 0;
  inherited::MouseEvent(MouseData);
}

void TStyledThumb::MouseLeave() {
  Track(nullptr);
  inherited::MouseLeave();
}

void TStyledThumb::Track(TMouseData* M) {
  const uint8_t Old = Flags;
  if (!M) {
    Flags &= uint8_t(~(tf_Hot | tf_Down));
  } else {
    Flags = uint8_t((Flags & ~tf_Hot) | (HitView && HitView->HitTest(M->Pos.X, M->Pos.Y) ? tf_Hot : 0));
    if (Flags & (tf_Hot | tf_Down)) {
      if (M->Kind == TMouseKind::Down && !M->Captured && M->Button == TMouseButton::Left) {
        Flags |= tf_Down;
        // The grab offset keeps the same point under the mouse: pressed at screen X 500 with the
        // thumb at 40, GrabX is 460, so a move to 510 proposes 50.
        const TPoint P = GetPosition();
        GrabX = M->ScreenPos.X - P.X;
        GrabY = M->ScreenPos.Y - P.Y;
        if (ClickMode == cm_OnPress) Click();
      } else if ((M->Kind == TMouseKind::Move || M->Kind == TMouseKind::Up) && (Flags & tf_Down)) {
        // Losing the capture or the left button ends the press, on a move as well as on a release;
        // a cm_OnRelease click also needs the mouse still over the thumb.
        if (!M->Captured || !(M->Shift & ss_Left)) {
          Flags &= uint8_t(~tf_Down);
          if (ClickMode == cm_OnRelease && (Flags & tf_Hot)) Click();
        } else if (IsEnabled() && OnDrag) {
          int32_t X = M->ScreenPos.X - GrabX, Y = M->ScreenPos.Y - GrabY;
          OnDrag(this, X, Y);
          SetPosition(X, Y);
        }
      }
    }
  }
  if (Flags != Old) ChooseState();
}

}  // namespace app
