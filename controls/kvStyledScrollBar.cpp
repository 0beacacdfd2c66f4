/*
 * Runs a scroll bar whose thumb is a child control and whose arrows and track are parts found by
 * rectangle. Values and thumb position feed each other: a value change places the thumb, and a
 * drag turns the thumb's place back into a value, with LayoutLock breaking the circle. A press on
 * a part steps at once, then DoTick repeats the step while TickRequests is above zero. Step ends
 * the press itself when the mouse is no longer on the pressed part.
 */
#include "controls/kvStyledScrollBar.h"

#include <algorithm>

#include "foundation/kxExceptions.h"

namespace app {

using kvDrawFrameUtils::TMouseData;

TScrollStyle::TScrollStyle(TStyleItem* AItem, float AScale, bool Register) : TCustomStyle(AItem, AScale, Register) {
  ButtonSize = Round32(16 * double(Scale));
}

void TScrollStyle::Dispose() {
  for (RefPtr<TImage>& I : ArrowImages) I.Reset();
  inherited::Dispose();
}

TImage* GetArrowImage(TScrollStyle* Style, int32_t Direction, int32_t Variant) {
  // Wraps any direction into 0 to 3, negatives included: -1 becomes 3 and 5 becomes 1.
  Direction = ((Direction % 4) + 4) % 4;
  if (Variant < 0 || Variant > 2 || !Style->Store) return nullptr;
  RefPtr<TImage>& I = Style->ArrowImages[size_t(Direction * 3 + Variant)];
  if (I) return I.Get();
  const int32_t B = Style->ButtonSize;
  // With a ButtonSize of 18 half is 9, which is odd, so D becomes 10 and leaves 4 pixels on each
  // side.
  int32_t D = Round32(B * 0.5);
  // An arrow of the button's parity centres exactly.
  if ((D & 1) != (B & 1)) ++D;
  uint32_t Color;
  if (Variant == 0)
    Color = Style->Store->GetShade(1);
  else if (Variant == 1)
    Color = Style->Store->GetNamedColor(u"selcolor", 0xFF808080u);
  else
    Color = Style->Store->GetShade(0.5f);
  // The angles run from -180 for ad_Left to 90 for ad_Down, with ad_Right at 0. A null icon is not
  // remembered, so the next call asks again.
  I = Style->Store->GetIcon(u"Arrow", D, D, Color, Direction * 90 - 180);
  return I.Get();
}

// ---------------------------------------------------------------------------------------------

TStyledScrollBar::TStyledScrollBar(TDrawFrame* AFrame, uint8_t AKind) : TFrameScrollBar(AFrame, AKind) {
  Style = GetCustomStyle<TScrollStyle>(this, u"scroll");
  {
    // The thumb lets the wheel pass to the bar's owner.
    WheelPassThrough Pass;
    Thumb = NewChildControl<TStyledThumb>(this, Style);
  }
  Thumb->OnDrag = BindMethod<&TStyledScrollBar::DragThumb>(this);
  SetSize(Width, Height);
  PlaceThumb();
}

void TStyledScrollBar::Dispose() {
  FirstArrowView.Reset();
  SecondArrowView.Reset();
  Thumb = nullptr;  // freed with the other children
  inherited::Dispose();
}

void TStyledScrollBar::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  (IsVertical() ? AWidth : AHeight) = Style->ButtonSize;
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
}

// Track parts reach half a button under the arrow and the thumb, so the fill in Paint continues
// beneath their edges. With B 16, Height 200 and the thumb from 60 to 100, the track before spans
// 8 to 68 and the track after 92 to 192.
TRect TStyledScrollBar::GetPartRect(int32_t Part) {
  const int32_t B = Style->ButtonSize, H2 = B / 2;
  const TRect T = Thumb ? Thumb->GetBoundsRect() : TRect{};
  if (IsVertical()) {
    switch (Part) {
      case sb_FirstArrow: return {0, 0, B, B};
      case sb_SecondArrow: return {0, Height - B, B, Height};
      case sb_TrackBefore: return {0, B - H2, B, T.Top + H2};
      case sb_TrackAfter: return {0, T.Bottom - H2, B, Height - B + H2};
      default: return {};
    }
  }
  switch (Part) {
    case sb_FirstArrow: return {0, 0, B, B};
    case sb_SecondArrow: return {Width - B, 0, Width, B};
    case sb_TrackBefore: return {B - H2, 0, T.Left + H2, B};
    case sb_TrackAfter: return {T.Right - H2, 0, Width - B + H2, B};
    default: return {};
  }
}

bool TStyledScrollBar::OnThumb(int32_t X, int32_t Y) {
  if (!Thumb || !Thumb->IsShown()) return false;
  const TPoint P = Thumb->GetPosition();
  return Thumb->ContainsPoint(X - P.X, Y - P.Y);
}

int32_t TStyledScrollBar::HitPart(int32_t X, int32_t Y) {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height || OnThumb(X, Y)) return sb_None;
  // Parts overlap, so order decides: the thumb was ruled out above, and the arrows have lower
  // numbers than the tracks.
  for (int32_t Part = sb_FirstArrow; Part <= sb_TrackAfter; ++Part) {
    const TRect R = GetPartRect(Part);
    if (X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom) return Part;
  }
  return sb_None;
}

int32_t TStyledScrollBar::HitTest(TMouseData* MouseData) {
  if (!AcceptsWheel && MouseData->Kind == TMouseKind::Wheel) return 0;
  return HitPart(MouseData->Pos.X, MouseData->Pos.Y);
}

bool TStyledScrollBar::ContainsPoint(int32_t X, int32_t Y) { return HitPart(X, Y) != sb_None; }

// The thumb's length is its page share of the space between the arrows, at least one button. With
// Height 200, B 16, PageSize 0.25 and Position 0.5, L is 42 and the top is 16 + 63 = 79.
void TStyledScrollBar::PlaceThumb() {
  if (LayoutLock || !Thumb) return;
  const int32_t B = Style->ButtonSize;
  if (IsVertical()) {
    const int32_t L = std::max(Round32((Height - 2 * B) * double(PageSize)), B);
    Thumb->SetSize(Width, L);
    Thumb->SetPosition(0, B + Round32((Height - L - 2 * B) * double(Position)));
  } else {
    APP_ASSERT(Kind == 1 || Kind == 3, u"Unknown scroll bar orientation");
    const int32_t L = std::max(Round32((Width - 2 * B) * double(PageSize)), B);
    Thumb->SetSize(L, Height);
    Thumb->SetPosition(B + Round32((Width - L - 2 * B) * double(Position)), 0);
  }
}

// Reverses PlaceThumb: in a 200 pixel bar with B 16 and a 42 pixel thumb, Y 79 gives 63 / 126 =
// 0.5. X and Y are changed in place, so the thumb moves to the limited position. With no room to
// move the position is 0.
void TStyledScrollBar::DragThumb(TStyledThumb* Sender, int32_t& X, int32_t& Y) {
  const int32_t B = Style->ButtonSize;
  float NewPosition;
  if (IsVertical()) {
    Y = Y < B ? B : std::min(Y, Height - Sender->Height - B);
    X = 0;
    const int32_t Range = Height - Sender->Height - 2 * B;
    NewPosition = Range > 0 ? float(Y - B) / float(Range) : 0.0f;
  } else {
    X = X < B ? B : std::min(X, Width - Sender->Width - B);
    Y = 0;
    const int32_t Range = Width - Sender->Width - 2 * B;
    NewPosition = Range > 0 ? float(X - B) / float(Range) : 0.0f;
  }
  if (LayoutLock) return;
  // SetValues can lead back to PlaceThumb through ValuesChanged; the lock stops that from moving
  // the thumb in mid-drag. ScopeExit releases it even if SetValues throws.
  ++LayoutLock;
  ScopeExit Unlock([this] { --LayoutLock; });
  SetValues(NewPosition, PageSize, true);
}

void TStyledScrollBar::ValuesChanged() {
  inherited::ValuesChanged();
  PlaceThumb();
  Invalidate();
}

void TStyledScrollBar::SetPressedPart(int32_t Part) {
  if (Part == PressedPart) return;
  // A pressed part holds one tick request, so each change drops the old part's request before
  // taking one for the new part.
  if (PressedPart > 0) --TickRequests;
  PressedPart = Part;
  if (Part > 0) {
    if (TickRequests == 0) StartTicks();
    ++TickRequests;
  }
  Invalidate();
  Step();
}

void TStyledScrollBar::Step() {
  Invalidate();
  switch (PressedPart) {
    case sb_FirstArrow: SetValues(Position - SmallStep, PageSize, true); break;
    case sb_SecondArrow: SetValues(Position + SmallStep, PageSize, true); break;
    case sb_TrackBefore: SetValues(Position - LargeStep, PageSize, true); break;
    case sb_TrackAfter: SetValues(Position + LargeStep, PageSize, true); break;
    default: return;
  }
  // SetValues may have run code that ended the press, in which case its tick request is already
  // returned.
  if (PressedPart == sb_None) return;
  const TRect R = GetPartRect(PressedPart);
  const bool Inside = MouseX >= R.Left && MouseX < R.Right && MouseY >= R.Top && MouseY < R.Bottom;
  if (!Inside || OnThumb(MouseX, MouseY)) {
    // The thumb has reached the mouse, or the mouse left the part: the press ends.
    --TickRequests;
    PressedPart = sb_None;
    Invalidate();
  }
}

void TStyledScrollBar::MouseEvent(TMouseData* M) {
  inherited::MouseEvent(M);
  if (!IsEnabled() || M->Kind == TMouseKind::Wheel) return;
  const int32_t Hit = HitPart(M->Pos.X, M->Pos.Y);
  // Events that match no case below keep the current press.
  int32_t Part = PressedPart;
  if (M->Kind == TMouseKind::Move) {
    const bool NewHot = Hit == sb_FirstArrow || Hit == sb_SecondArrow;
    if (NewHot != Hot) {
      Hot = NewHot;
      Invalidate();
    }
    if (M->Captured && M->CapturedButton == TMouseButton::Left) {
      MouseX = M->Pos.X;
      MouseY = M->Pos.Y;
      // Sliding off the part ends the press; returning to the part where the capture began starts
      // it again with an immediate step.
      Part = Hit == CaptureHit ? Hit : sb_None;
    }
  } else if (M->Kind == TMouseKind::Down && M->Button == TMouseButton::Left && !M->Captured) {
    MouseX = M->Pos.X;
    MouseY = M->Pos.Y;
    CaptureHit = Hit;
    Part = Hit;
    // Set before SetPressedPart starts the ticks. A press at 1000 stores 1400, so the first repeat
    // can come at 1451 and the next at 1502.
    NextRepeat = StyledControlsClock() + 400;
  } else if (M->Kind == TMouseKind::Up && M->Button == TMouseButton::Left) {
    Part = sb_None;
    CaptureHit = sb_None;
  }
  SetPressedPart(Part);
}

void TStyledScrollBar::MouseLeave() {
  if (Hot) {
    Hot = false;
    Invalidate();
  }
  inherited::MouseLeave();
}

void TStyledScrollBar::DoTick() {
  if (TickRequests > 0) {
    const int64_t Now = StyledControlsClock();
    if (PressedPart > 0 && Now - NextRepeat > 50) {
      NextRepeat = Now;
      Step();
    }
    // Tested again because Step may have ended the press; otherwise another tick is requested.
    if (TickRequests > 0) StartTicks();
  }
  inherited::DoTick();
}

void TStyledScrollBar::StateChanged() {
  Invalidate();
  inherited::StateChanged();
}

void TStyledScrollBar::Resized() {
  PlaceThumb();
  inherited::Resized();
}

void TStyledScrollBar::PaintArrow(TDrawSurfaceEx* Canvas, int32_t Part, RefPtr<TStageView>& View) {
  const TRect R = GetPartRect(Part);
  const int32_t W = R.Right - R.Left, H = R.Bottom - R.Top;
  const bool Enabled = IsEnabled();
  const bool PressChanged = (PressedPart == Part) != (LastPressedPart == Part);
  if (Enabled != LastEnabled) View.Reset();
  if (!View || View->Width != W || View->Height != H || PressChanged || Hot != LastHot) {
    View.Reset();
    Style->ReplaceView(View, u"disabled", W, H);
  }
  if (View) View->Draw(Canvas, R.Left, R.Top, View->Rect);
  const int32_t Dir = Part == sb_FirstArrow ? (IsVertical() ? ad_Up : ad_Left) : (IsVertical() ? ad_Down : ad_Right);
  const int32_t Variant = !Enabled ? 2 : Hot ? 0 : 2;
  TImage* Icon = GetArrowImage(Style, Dir, Variant);
  if (!Icon) return;
  int32_t X = R.Left + (W - Icon->Params.Width) / 2, Y = R.Top + (H - Icon->Params.Height) / 2;
  if (PressedPart == Part) {
    ++X;
    ++Y;
  }
  const int32_t Shift = Round32(double(Style->Scale));
  // Indexed by the ad_ constants, so the order must match theirs. The arrow moves one scaled pixel
  // the way it points: at scale 2, ad_Up lifts it by 2.
  static constexpr int32_t DX[4] = {-1, 0, 1, 0}, DY[4] = {0, -1, 0, 1};
  X += DX[Dir] * Shift;
  Y += DY[Dir] * Shift;
  Canvas->DrawImage(Icon, {X, Y, X + Icon->Params.Width, Y + Icon->Params.Height}, X, Y);
}

void TStyledScrollBar::Paint(TDrawSurfaceEx* Canvas) {
  const uint32_t Fone = GetControlStyles() ? GetControlStyles()->DefFone : 0;
  // The tracks are filled first so that the arrows cover the overlap.
  for (int32_t Part : {sb_TrackBefore, sb_TrackAfter}) Canvas->FillRect(GetPartRect(Part), Fone);
  PaintArrow(Canvas, sb_FirstArrow, FirstArrowView);
  PaintArrow(Canvas, sb_SecondArrow, SecondArrowView);
  // Updated after both arrows, since each compares against these values; doing it earlier would
  // hide a change from the second arrow.
  LastPressedPart = PressedPart;
  LastHot = Hot;
  LastEnabled = IsEnabled();
}

namespace {

RefPtr<TFrameScrollBar> CreateStyledScrollBar(TDrawFrame* Frame, uint8_t Kind, const std::u16string*) {
  return New<TStyledScrollBar>(Frame, Kind);
}

}  // namespace

void Initialize_kvStyledScrollBar() { CreateScrollBarHook = &CreateStyledScrollBar; }

}  // namespace app
