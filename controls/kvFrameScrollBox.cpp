/*
 * Shows a content panel through a clipped viewport and keeps its position and two scroll bars in
 * step. Layout is the centre: it decides which bars exist, places them, sizes the viewport and
 * then updates both axes, in that order because later steps read sizes set by earlier ones. Bar
 * events move the content through FollowBar, and the content's own events lead HandleEvent back to
 * Layout, which rewrites the bars. LayoutDepth is above zero while Layout runs, so HandleEvent
 * ignores events caused by its moves.
 */
#include "controls/kvFrameScrollBox.h"

#include <algorithm>
#include <cmath>

#include "controls/kvCommFrameControls.h"
#include "controls/kvStdFrameControls.h"

namespace app {

namespace {

TFramePanel* NewPlainPanel(TDrawFrame* Frame, const std::u16string& Name) {
  RefPtr<TFramePanel> P = New<TFramePanel>(Frame, Name);
  P->HitMode = ph_Transparent;
  P->SetColor(0);
  return P.Detach();  // the parent holds it
}

}  // namespace

TFrameScrollBox::TFrameScrollBox(TDrawFrame* AFrame) : TFrameControl(AFrame) {
  BarFactory = CreateScrollBarHook;
  // The box's own frame carries the viewport and the bars; only the content takes children.
  Viewport = NewPlainPanel(TFrameControl::CreateChildFrame(), u"Viewport");
  Viewport->SetClipChildren(true);
  Content = NewPlainPanel(Viewport->CreateChildFrame(), u"Content");
  Content->GetEvents()->Subscribe(fc_Resized, this);
  Content->GetEvents()->Subscribe(fc_Moved, this);
}

// Once the pointers are null, Layout, ScrollTo and HandleEvent take their early exits, so a late
// event reaches no child.
void TFrameScrollBox::Dispose() {
  // The children go with the box; the pointers must not outlive them.
  HorzBar = VertBar = nullptr;
  Viewport = Content = nullptr;
  inherited::Dispose();
}

void TFrameScrollBox::SetAutoScroll(bool Flag) {
  if (AutoScroll == Flag) return;
  AutoScroll = Flag;
  Layout();
}

void TFrameScrollBox::SetScrollBars(uint8_t Bars) {
  Bars &= sb_HorzBar | sb_VertBar;
  if (AutoScroll || Bars == ScrollBars) return;
  ScrollBars = Bars;
  Layout();
  Changed(nullptr);
}

void TFrameScrollBox::SetVerticalSteps(int32_t Line, int32_t Page) {
  if (VertSteps.Line == Line && VertSteps.Page == Page) return;
  VertSteps = {Line, Page};
  if (!VertBar || !Content || !Viewport) return;
  // Steps are kept in pixels, but the bar takes fractions of the scrollable range: with a range of
  // 500, a line of 8 becomes 0.016. Without a range they are only stored, and UpdateAxis converts
  // them later.
  const int32_t Range = Content->Height - Viewport->Height;
  if (Range > 0) {
    VertBar->SetSmallStep(float(Line) / float(Range));
    VertBar->SetLargeStep(float(Page) / float(Range));
  }
}

int32_t TFrameScrollBox::VertOffset() const { return Content ? -Content->GetPosition().Y : 0; }

int32_t TFrameScrollBox::HorzOffset() const { return Content ? -Content->GetPosition().X : 0; }

void TFrameScrollBox::ScrollTo(int32_t X, int32_t Y) {
  if (!Content || !Viewport) return;
  // The content sits at the negated offset. Content 500 wide in a viewport of 200 allows 0 to 300,
  // so a request for 400 puts it at -300.
  X = std::clamp(X, 0, std::max(Content->Width - Viewport->Width, 0));
  Y = std::clamp(Y, 0, std::max(Content->Height - Viewport->Height, 0));
  if (X != HorzOffset() || Y != VertOffset()) Content->SetPosition(-X, -Y);
}

TFrameScrollBar* TFrameScrollBox::EnsureBar(bool Vertical) {
  // A reference to the member itself, so the assignment below stores the new bar in VertBar or
  // HorzBar. The result is null when there is no factory or it makes nothing.
  TFrameScrollBar*& Bar = Vertical ? VertBar : HorzBar;
  if (Bar || !BarFactory) return Bar;
  RefPtr<TFrameScrollBar> Made =
      BarFactory(TFrameControl::CreateChildFrame(), Vertical ? sbk_BoxVertical : sbk_BoxHorizontal, nullptr);
  if (!Made) return nullptr;
  Bar = Made.Detach();  // the box holds it as a child
  Bar->GetEvents()->Subscribe(fc_Changed, this);
  // The bar's own size constraint gives it its thickness.
  if (Vertical) Bar->SetSize(0, Height);
  else Bar->SetSize(Width, 0);
  return Bar;
}

void TFrameScrollBox::DropBar(TFrameScrollBar*& Bar) {
  if (!Bar) return;
  TFrameScrollBar* Old = Bar;
  // The member is cleared before the release, so code reached during it finds no bar.
  Bar = nullptr;
  Free(Old);
}

void TFrameScrollBox::Layout() {
  if (!Viewport || !Content) return;
  ++LayoutDepth;
  ScopeExit Done([this] { --LayoutDepth; });
  if (AutoScroll) {
    int32_t W = Width, H = Height;
    ScrollBars = 0;
    // A horizontal bar can bring in a vertical one and a vertical bar a horizontal one.
    for (;;) {
      // Bars are made here already because their thickness shrinks the room left. With a 100 x 100
      // box, bars 10 thick and content 95 x 120, the height fails first and the vertical bar cuts
      // W to 90; the second pass then finds 90 < 95 and adds the horizontal bar. The loop ends
      // once the vertical bar is set or the height fits.
      if (W < Content->Width && !(ScrollBars & sb_HorzBar)) {
        ScrollBars |= sb_HorzBar;
        if (TFrameScrollBar* B = EnsureBar(false)) H -= B->Height;
      }
      if (H >= Content->Height || (ScrollBars & sb_VertBar)) break;
      ScrollBars |= sb_VertBar;
      if (TFrameScrollBar* B = EnsureBar(true)) W -= B->Width;
    }
  }
  if (ScrollBars & sb_HorzBar) EnsureBar(false);
  else DropBar(HorzBar);
  if (ScrollBars & sb_VertBar) EnsureBar(true);
  else DropBar(VertBar);
  PlaceBars();
  const int32_t BarW = VertBar ? VertBar->Width : 0, BarH = HorzBar ? HorzBar->Height : 0;
  Viewport->SetBoundsRect({0, 0, std::max(Width - BarW, 0), std::max(Height - BarH, 0)});
  UpdateAxis(true);
  UpdateAxis(false);
}

void TFrameScrollBox::PlaceBars() {
  if (VertBar) {
    VertBar->SetSize(VertBar->Width, std::max(Height - (HorzBar ? HorzBar->Height : 0), MinScrollBoxBarLength));
    VertBar->SetPosition(Width - VertBar->Width, 0);
  }
  if (HorzBar) {
    HorzBar->SetSize(std::max(Width - (VertBar ? VertBar->Width : 0), MinScrollBoxBarLength), HorzBar->Height);
    HorzBar->SetPosition(0, Height - HorzBar->Height);
  }
}

void TFrameScrollBox::UpdateAxis(bool Vertical) {
  const int32_t ContentLen = Vertical ? Content->Height : Content->Width;
  const int32_t ViewLen = Vertical ? Viewport->Height : Viewport->Width;
  const int32_t Overflow = std::max(ContentLen - ViewLen, 0);
  const int32_t Offset = Vertical ? VertOffset() : HorzOffset();
  // Pulls the content back when it shrank or the view grew. At offset 250 in a view of 200,
  // content cut to 400 leaves an overflow of 200, so the offset becomes 200 and the bar gets
  // position 1 and visible part 0.5.
  const int32_t Clamped = std::clamp(Offset, 0, Overflow);
  if (Clamped != Offset) {
    const TPoint P = Content->GetPosition();
    if (Vertical) Content->SetPosition(P.X, -Clamped);
    else Content->SetPosition(-Clamped, P.Y);
  }
  TFrameScrollBar* Bar = Vertical ? VertBar : HorzBar;
  if (!Bar) return;
  const bool Enabled = Overflow >= 1 && ContentLen >= 1;
  Bar->SetEnabled(Enabled);
  if (Enabled) Bar->SetValues(float(Clamped) / float(Overflow), float(ViewLen) / float(ContentLen), true);
  if (Overflow > 0) {
    const TScrollSteps& Steps = Vertical ? VertSteps : HorzSteps;
    Bar->SetSmallStep(float(Steps.Line) / float(Overflow));
    Bar->SetLargeStep(float(Steps.Page) / float(Overflow));
  }
}

void TFrameScrollBox::FollowBar(bool Vertical) {
  TFrameScrollBar* Bar = Vertical ? VertBar : HorzBar;
  const int32_t Range = Vertical ? Content->Height - Viewport->Height : Content->Width - Viewport->Width;
  // Position is a fraction of the range: 0.5 of 300 gives offset 150. The lower bound of 0 covers
  // content smaller than the viewport, where Range is negative.
  const int32_t Offset = std::max(int32_t(std::lround(double(Range) * Bar->Position)), 0);
  const TPoint P = Content->GetPosition();
  if (Vertical && P.Y != -Offset) Content->SetPosition(P.X, -Offset);
  if (!Vertical && P.X != -Offset) Content->SetPosition(-Offset, P.Y);
}

void TFrameScrollBox::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (!Content || !Viewport) {
    inherited::HandleEvent(Sender, Code, Data);
    return;
  }
  // The Sender test matters because an unused bar is null and would equal a null Sender.
  if (Code == fc_Changed && Sender && (Sender == VertBar || Sender == HorzBar)) {
    // Layout hands the bars their values; only the user's moves scroll.
    if (LayoutDepth == 0) FollowBar(Sender == VertBar);
    return;
  }
  if (Sender == Content && (Code == fc_Resized || Code == fc_Moved)) {
    if (LayoutDepth > 0) return;  // Layout moves the content itself
    Layout();
    Changed(nullptr);
    return;
  }
  inherited::HandleEvent(Sender, Code, Data);
}

void TFrameScrollBox::Resized() {
  Layout();
  if (Frame) Frame->SetClip({0, 0, Width, Height}, true);
  inherited::Resized();
}

// Children added from outside land in the scrolling content. The viewport and bars call the base
// version by name to stay on the box's own frame.
TDrawFrame* TFrameScrollBox::CreateChildFrame() {
  return Content ? Content->CreateChildFrame() : TFrameControl::CreateChildFrame();
}

bool TFrameScrollBox::ContainsPoint(int32_t, int32_t) { return false; }

}  // namespace app
