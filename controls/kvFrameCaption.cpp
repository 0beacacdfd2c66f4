/*
 * Lays out and paints one line of text together with its inline child controls. Changes of text or
 * font go through Relayout, which rebuilds the text elements and then calls Layout; changes of
 * alignment, spacing, size or children go to Layout directly. Layout chooses DrawMode and stores
 * the elements and their position, and Paint, UnionUpdateRect and ContainsPoint work from that
 * stored result without fitting the text again. A new property that affects the line must
 * therefore end in Layout as well.
 */
#include "controls/kvFrameCaption.h"

#include <algorithm>

#include "controls/kvCommFrameControls.h"
#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"
#include "text/kvTextElement.h"

namespace app {

using kvDrawFrameUtils::TMouseData;

// Scans the ranges in order and takes the first that holds C. The ranges don't overlap, so their
// order has no effect on the result. A unit in no range, a surrogate half for instance, gives 0.
uint8_t CaptionCharClass(char16_t C) {
  struct TRange {
    char16_t First, Last;
    uint8_t Class;
  };
  static constexpr TRange Ranges[] = {
      {32, 32, cc_Space},          {44, 44, cc_Separator},     {46, 47, cc_Separator},
      {48, 57, cc_Digit},          {65, 90, cc_Letter},        {97, 122, cc_Letter},
      {192, 246, cc_Letter},       {249, 680, cc_Letter},      {768, 895, cc_Combining},
      {1025, 1103, cc_Letter},     {1105, 1116, cc_Letter},    {1425, 1524, cc_Hebrew},
      {1569, 1610, cc_Arabic},     {1611, 1618, cc_Combining}, {1632, 1641, cc_ArabicDigit},
      {1646, 1747, cc_Arabic},     {1776, 1785, cc_ArabicDigit}, {8234, 8234, 17},
      {8235, 8235, 15},            {8236, 8236, 18},           {8237, 8237, 16},
      {8238, 8238, 14},            {8239, 8239, cc_Separator},
  };
  for (const TRange& R : Ranges)
    if (C >= R.First && C <= R.Last) return R.Class;
  return 0;
}

// Digits, spaces, separators and unclassed units are passed over, so "12 " followed by a Hebrew
// letter is right-to-left. A text with no deciding letter, or an empty one, counts as
// left-to-right.
bool IsRightToLeftText(const std::u16string& Text) {
  for (char16_t C : Text) {
    const uint8_t K = CaptionCharClass(C);
    if (K == cc_Letter) return false;
    if (K == cc_Hebrew || K == cc_Arabic) return true;
  }
  return false;
}

namespace {

// One character fewer, never ending inside a cluster.
int32_t StepDownByCluster(TTextElement* Element, int32_t Count, bool /*Grow*/) {
  // Steps at least one down, then on while the unit just after the cut continues a cluster. With
  // Count 5 and unit 5 continuing the cluster begun at unit 4, the cut after 4 is rejected and 3
  // is returned. Can reach 0, where nothing of the text is left.
  --Count;
  while (Count > 0 && Element->IsClusterContinuation(Count + 1)) --Count;
  return Count;
}

bool BoxHolds(const TRect& R, TPoint P) { return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom; }

struct TInlineMetrics {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
};

// Sums the widths of the shown children and finds the height they need. Children with a negative
// baseline count by their height alone; the others share a baseline, so their parts above and
// below it are maximised separately. Baselines 12 and 10 in heights 16 and 18 give Ascent 12,
// Descent 8 and Height 20, more than either child has.
TInlineMetrics MeasureInlineChildren(const TFrameControl* Caption) {
  TInlineMetrics M;
  bool AnyBaseline = false;
  for (const TFrameControl* C : Caption->Children) {
    if (!C->IsShown()) continue;
    M.Width += C->Width;
    if (C->Baseline < 0) {
      M.Height = std::max(M.Height, C->Height);
    } else {
      AnyBaseline = true;
      M.Ascent = std::max(M.Ascent, C->Baseline);
      M.Descent = std::max(M.Descent, C->Height - C->Baseline);
    }
  }
  if (AnyBaseline) M.Height = std::max(M.Height, M.Ascent + M.Descent);
  return M;
}

}  // namespace

TFrameCaption::TFrameCaption(TDrawFrame* AFrame, const std::u16string& AName) : TFrameControl(AFrame) {
  AllowEllipsis = true;
  MouseTransparent = true;
  if (Parent) Parent->GetFontParams(Font);
  InheritMask = fp_Name | fp_Size | fp_Style | fp_Colors;
  SetName(AName);
}

void TFrameCaption::Dispose() {
  // Set before anything is released: HandleEvent, ChildAdded and ChildRemoved test it and then
  // skip Layout, which would use the elements dropped here.
  Disposing = true;
  TextElement.Reset();
  TruncatedElement.Reset();
  EllipsisElement.Reset();
  inherited::Dispose();
}

void TFrameCaption::SetCaption(const std::u16string& Text, bool Notify) {
  // The filter runs before the comparison, because Caption holds filtered text. An equal result
  // costs no relayout and notifies nobody.
  std::u16string T = TextFilter ? TextFilter(Text) : Text;
  if (T == Caption) return;
  Caption = std::move(T);
  // Must be set before Relayout, since Layout takes the start side and the order of text and
  // children from it.
  RightToLeft = IsRightToLeftText(Caption);
  Relayout(Notify, false);
}

void TFrameCaption::SetFont(const TFontParams& AFont, uint8_t AInheritMask) {
  InheritMask = AInheritMask;
  TFontParams New = AFont;
  // The inherited fields keep what the parent gave.
  CopyFontParams(New, Font, InheritMask);
  const bool Changed = !SameFontFace(New, Font) || !SameFontColors(New, Font);
  Font = New;
  if (Changed) Relayout(true, true);
  NotifyChildrenFontChanged();
}

void TFrameCaption::SetAlignment(uint8_t Value) {
  if (Value == Alignment) return;
  Alignment = Value;
  Layout();
}

void TFrameCaption::SetChildPlacement(uint8_t Value) {
  if (Value == ChildPlacement) return;
  ChildPlacement = Value;
  Layout();
}

void TFrameCaption::SetSpacing(int32_t Value) {
  if (Value == Spacing) return;
  Spacing = Value;
  Layout();
}

void TFrameCaption::SetAllowEllipsis(bool Value) {
  if (Value == AllowEllipsis) return;
  AllowEllipsis = Value;
  Layout();
}

TFrameControl* TFrameCaption::AddInlineImage(RefPtr<TImage> Picture, int32_t ABaseline) {
  TFrameImage* I = NewChildControl<TFrameImage>(this);
  I->SetImage(std::move(Picture), 0);
  I->Baseline = ABaseline;
  // Its size came after it joined: the line must make room for it.
  Layout();
  Changed(nullptr);
  return I;
}

void TFrameCaption::Relayout(bool Notify, bool FontChanged) {
  Invalidate();
  TextElement.Reset();
  // Layout rebuilds the shortened text only when its length changes, so a leftover of equal length
  // would go on showing the old words. The ellipsis depends on the font alone and outlives a
  // change of text.
  TruncatedElement.Reset();
  if (FontChanged) EllipsisElement.Reset();
  if (Frame && !Caption.empty()) TextElement = Frame->CreateTextElement(Caption, 1, Length(Caption), Font, 0);
  Layout();
  if (FontChanged) NotifyChildrenFontChanged();
  // Comes last, so that listeners find the new layout in place.
  if (Notify) Changed(nullptr);
}

// Left edge for a piece of width W between A and B. With A 20, B 100 and W 30, centred gives 45,
// right 70 and left 20. A W wider than the space makes the centred and right results fall left of
// A.
int32_t TFrameCaption::AlignX(int32_t A, int32_t B, int32_t W) const {
  uint8_t Mode = Alignment;
  if (Mode == ca_Start) Mode = RightToLeft ? ca_Right : ca_Left;
  switch (Mode) {
    case ca_Center:
      return A + (B - A - W) / 2;
    case ca_Right:
      return B - W;
    case ca_Left:
      return A;
    default:
      APP_ASSERT(false, u"Unknown caption alignment");
      return A;
  }
}

void TFrameCaption::Layout() {
  if (!Frame) return;
  Invalidate();
  const TInlineMetrics M = MeasureInlineChildren(this);
  // Room taken by the inline children, with the gap to the text; without visible width there is no
  // gap either.
  const int32_t P = M.Width > 0 ? M.Width + Spacing : 0;
  int32_t A = M.Ascent, D = M.Descent;
  TFontMetrics TM;
  if (TextElement) {
    TextElement->GetMetrics(TM);
    A = std::max(A, TM.Ascent);
    D = std::max(D, TM.Descent);
  } else {
    // Without text the font's own metrics stand in, so an empty caption still gets a TextY and a
    // Baseline.
    Frame->GetFontMetrics(TM, Font);
  }
  const int32_t C = std::max(A + D, M.Height);
  TextY = (Height - TM.Height) / 2;
  Baseline = TextY + TM.Ascent;

  // What the children leave for the text. Width 100 with 16 of children and Spacing 4 leaves 80;
  // below 1 the text isn't drawn.
  const int32_t E = Width - P;
  int32_t T = 0;
  if (!TextElement || E < 1) {
    DrawMode = cd_None;
  } else if (AllowEllipsis && TextElement->GetWidth() > E) {
    DrawMode = cd_Ellipsis;
    if (!EllipsisElement) EllipsisElement = Frame->CreateTextElement(u"\u2026", 1, 1, Font, 0);
    const int32_t EW = EllipsisElement ? EllipsisElement->GetWidth() : 0;
    if (EW < E) {
      // The ellipsis width is set aside first: with 80 free and an ellipsis of 10, the text has 70
      // to fit into. StepDownByCluster keeps the cut off the middle of a cluster. If N is 0, the
      // ellipsis stands alone.
      const int32_t N = TextElement->GetFitCount(1, E - EW, &StepDownByCluster);
      const int32_t Had = TruncatedElement ? TruncatedElement->Length : 0;
      // While a resize leaves the same number of units fitting, the existing element is kept. That
      // is sound because Relayout drops it when text or font change.
      if (N != Had) TruncatedElement = N > 0 ? TextElement->CopyRange(1, N) : nullptr;
      T = EW + (TruncatedElement ? TruncatedElement->GetWidth() : 0);
    } else {
      TruncatedElement.Reset();
      // Not even the ellipsis fits with text beside it, so it is drawn alone and Paint's clip cuts
      // what sticks out.
      T = EW;
    }
  } else {
    DrawMode = cd_Whole;
    T = TextElement->GetWidth();
    TruncatedElement.Reset();
  }

  int32_t ChildX = 0;
  if (ChildPlacement == 1) {
    TextX = AlignX(P, Width, T);
    ChildX = 0;
  } else if (ChildPlacement == 2) {
    TextX = AlignX(0, Width - P, T);
    ChildX = Width - M.Width;
  } else {
    // Text and children are aligned as one group, children on the start side. With Width 100, text
    // 40, children 16 and Spacing 4, centring puts the group at 20: left-to-right has children at
    // 20 and text at 40, right-to-left has text at 20 and children at 64.
    const int32_t G = AlignX(0, Width, T + P);
    if (RightToLeft) {
      TextX = G;
      ChildX = G + T + Spacing;
    } else {
      ChildX = G;
      TextX = G + P;
    }
  }
  for (TFrameControl* Ch : Children) {
    if (!Ch->IsShown()) continue;
    const int32_t Y = Ch->Baseline < 0 ? (Height - M.Height) / 2 + (M.Height - Ch->Height) / 2
                                       : Baseline + (Height - C) / 2 - Ch->Baseline;
    Ch->SetPosition(ChildX, Y);
    ChildX += Ch->Width;
  }
  Invalidate();
}

// Overwrites just the fields in InheritMask; the rest of Font stays the caption's own. Without a
// parent nothing changes.
bool TFrameCaption::TakeParentFont() {
  TFontParams P;
  if (Parent) {
    Parent->GetFontParams(P);
  } else {
    return false;
  }
  TFontParams New = Font;
  CopyFontParams(New, P, InheritMask);
  const bool Changed = !SameFontFace(New, Font) || !SameFontColors(New, Font);
  Font = New;
  return Changed;
}

void TFrameCaption::UpdateStyle() {
  if (InheritMask != 0) {
    TakeParentFont();
    Relayout(true, true);
  }
  inherited::UpdateStyle();
}

void TFrameCaption::ParentFontChanged(bool& Propagate) {
  if (InheritMask == 0) {
    // With no inherited field the parent's font stops here: the children take theirs from this
    // caption, whose font is unchanged.
    Propagate = false;
    return;
  }
  TakeParentFont();
  // Relayout tells the children itself.
  Relayout(true, true);
  Propagate = false;
}

void TFrameCaption::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  auto* C = dynamic_cast<TFrameControl*>(Sender);
  // ChildAdded subscribes to this event. A child that changes size moves its siblings and the
  // text, and may alter how much text fits.
  if (Code == fc_Resized && C && C->Parent == this && !Disposing) {
    Layout();
    Changed(nullptr);
    return;
  }
  inherited::HandleEvent(Sender, Code, Data);
}

void TFrameCaption::UnionUpdateRect(TRect& R) {
  switch (DrawMode) {
    case cd_None:
      return;
    case cd_Whole: {
      TRect Box;
      TextElement->GetLineBox(Box, {TextX, TextY});
      UnionRect(R, Box);
      return;
    }
    case cd_Ellipsis:
      // The shortened text consists of two elements, so the whole caption area is taken instead of
      // a line box.
      UnionRect(R, {0, 0, Width, Height});
      return;
    default:
      APP_ASSERT(false, u"Unknown caption draw mode");
  }
}

void TFrameCaption::Paint(TDrawSurfaceEx* Canvas) {
  const TRect Clip{0, 0, Width, Height};
  switch (DrawMode) {
    case cd_None:
      return;
    case cd_Whole:
      Canvas->DrawTextElement(TextElement.Get(), {TextX, TextY}, Clip);
      return;
    case cd_Ellipsis: {
      int32_t X = TextX;
      TTextElement* Order[2] = {TruncatedElement.Get(), EllipsisElement.Get()};
      // In right-to-left text the end of the line is on the left, so the ellipsis goes first. With
      // TextX 10 and an ellipsis of 10, the text then starts at 20. ContainsPoint walks the same
      // order and must stay in step.
      if (RightToLeft) std::swap(Order[0], Order[1]);
      for (TTextElement* E : Order) {
        if (!E) continue;
        Canvas->DrawTextElement(E, {X, TextY}, Clip);
        X += E->GetWidth();
      }
      return;
    }
    default:
      APP_ASSERT(false, u"Unknown caption draw mode");
  }
}

void TFrameCaption::MouseEvent(TMouseData* MouseData) {
  // The click fires on the press, not on the release, and before the inherited handling.
  if (MouseData->Kind == TMouseKind::Down && MouseData->Button == TMouseButton::Left && !MouseData->Captured) Click();
  inherited::MouseEvent(MouseData);
}

void TFrameCaption::Resizing() { inherited::Resizing(); }

void TFrameCaption::Resized() {
  Layout();
  if (Frame) Frame->SetClipRect({0, 0, Width, Height});
  inherited::Resized();
}

void TFrameCaption::ChildAdded(TFrameControl* Child) {
  if (!Disposing) {
    Child->GetEvents()->Subscribe(fc_Resized, this);
    Layout();
    Changed(nullptr);
  }
  inherited::ChildAdded(Child);
}

void TFrameCaption::ChildRemoved(TFrameControl* Child) {
  if (!Disposing) {
    // Events is read directly here, as a child without an event list has no subscription to end.
    if (Child->Events) Child->Events->Unsubscribe(fc_Resized, this);
    Layout();
    Changed(nullptr);
  }
  inherited::ChildRemoved(Child);
}

void TFrameCaption::GetFontParams(TFontParams& FontParams) { FontParams = Font; }

// Hits the text itself, not the blank area around it; a caption that draws no text contains no
// point.
bool TFrameCaption::ContainsPoint(int32_t X, int32_t Y) {
  if (MouseTransparent) return false;
  const TPoint P{X, Y};
  TRect Box;
  switch (DrawMode) {
    case cd_Whole:
      TextElement->GetBox(Box, {TextX, TextY});
      return BoxHolds(Box, P);
    case cd_Ellipsis: {
      int32_t At = TextX;
      TTextElement* Order[2] = {TruncatedElement.Get(), EllipsisElement.Get()};
      if (RightToLeft) std::swap(Order[0], Order[1]);
      for (TTextElement* E : Order) {
        if (!E) continue;
        E->GetBox(Box, {At, TextY});
        if (BoxHolds(Box, P)) return true;
        At += E->GetWidth();
      }
      return false;
    }
    default:
      return false;
  }
}

// Measures the full text even while a shortened one is shown, so a container can learn the width
// at which the ellipsis goes away: children 16, Spacing 4 and text 120 give 140.
int32_t TFrameCaption::GetPreferredWidth() {
  const TInlineMetrics M = MeasureInlineChildren(this);
  int32_t W = M.Width;
  if (W > 0 && Spacing > 0) W += Spacing;
  if (TextElement) W += TextElement->GetWidth();
  return W;
}

// The width is ignored because the line doesn't wrap. The font's height is the minimum, so an
// empty caption keeps the height of a line.
int32_t TFrameCaption::GetHeightForWidth(int32_t) {
  if (!Frame) return 0;
  TFontMetrics FM;
  Frame->GetFontMetrics(FM, Font);
  const TInlineMetrics M = MeasureInlineChildren(this);
  return std::max({FM.Height, M.Height, M.Ascent + M.Descent});
}

}  // namespace app
