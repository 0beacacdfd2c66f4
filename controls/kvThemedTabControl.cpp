/*
 * Lays out, paints and operates a tab control: its pages, a row of tab buttons, two scroll arrows
 * and a common page. Relayout is the centre; it picks the strip or the justified arrangement,
 * which sets the tabs' bounds, clipping and OutOfView, then their edge shapes and the arrows. A
 * press on a tab and Ctrl+Tab end in SelectPage, an arrow click in ScrollStep, and both can move
 * ScrollOffset and lay the row out again. The theme draws the header and tab pictures, which are
 * cached; a change drops the picture and the control's next Paint asks for a new one.
 */
#include "controls/kvThemedTabControl.h"

#include <algorithm>
#include <cmath>

#include "controls/kvFrameCaption.h"
#include "controls/kvStdFrameControls.h"
#include "foundation/kvRectUtils.h"
#include "winapp/kvInputTypes.h"

namespace app {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;

// Null until a theme class is put here. The control's constructor asserts that a theme was found,
// so this must be set before the first tab control is made.
constinit const TControlThemeClass* TabControlThemeClass = nullptr;

namespace {
constexpr uint16_t VK_Tab = 9;
}  // namespace

namespace {

// The neighbour's tab that scrolling into view leaves showing.
constexpr int32_t NeighbourGlimpse = 12;
// The smallest size fitting to the content shrinks the control to.
constexpr int32_t MinFitSize = 50;

RefPtr<TFrameTabControl> CreateThemedTabControl(TDrawFrame* Frame) { return New<TThemedTabControl>(Frame); }

// The union of Page's child controls' rectangles.
TRect ChildrenBounds(TFrameControl* Page) {
  TRect R = ZeroRect;
  bool Any = false;
  for (TFrameControl* C : Page->Children) {
    const TRect B = C->GetBoundsRect();
    // The first rectangle is taken whole instead of being joined to ZeroRect, so the union starts
    // at the children, not at the origin. A page without children gives ZeroRect, which
    // FitToContent leaves out.
    if (!Any) {
      R = B;
      Any = true;
    } else {
      UnionRect(R, B);
    }
  }
  return R;
}

// A page hears of its children's moves and size changes, which change its content.
void WatchContent(TFrameControl* Child, TEventHandler* Page) {
  Child->GetEvents()->Subscribe(fc_Resized, Page);
  Child->GetEvents()->Subscribe(fc_Moved, Page);
}

}  // namespace

void Initialize_kvThemedTabControl() { CreateTabControlHook = &CreateThemedTabControl; }

bool TFrameTabControlTheme::TouchesEdge(const TRect& Header, const TRect& Tab) {
  return Header.Left == Tab.Left || Header.Right == Tab.Right;
}

// ---------------------------------------------------------------------------------------------
// TPushControl

TPushControl::TPushControl(TDrawFrame* AFrame, TThemedTabControl* AOwner, TFrameTabControlTheme* ATheme)
    : TFrameControl(AFrame), Theme(ATheme), Owner(AOwner) {}

void TPushControl::Dispose() {
  Image.Reset();
  inherited::Dispose();
}

TImage* TPushControl::GetImage() {
  // Made on demand and kept until DropImage. CreateImage also reports where the picture starts
  // relative to the control, since a selected tab's picture can reach past its rectangle; after a
  // null result the next call tries again.
  if (!Image) {
    TPoint Offset;
    Image = CreateImage(Offset);
    ImageX = Offset.X;
    ImageY = Offset.Y;
  }
  return Image.Get();
}

TRect TPushControl::GetImageBounds() {
  TImage* I = GetImage();
  if (!I) return {0, 0, Width, Height};
  return {ImageX, ImageY, ImageX + I->Params.Width, ImageY + I->Params.Height};
}

void TPushControl::SetPressed(bool Value) {
  if (Pressed == Value) return;
  Pressed = Value;
  DropImage();
}

void TPushControl::DropImage() {
  Image.Reset();
  Invalidate();
}

void TPushControl::SetShown(bool Value) {
  if (Shown == Value) return;
  Shown = Value;
  if (Frame) Frame->SetVisible(Value);
  DropImage();
}

void TPushControl::UnionUpdateRect(TRect& R) {
  inherited::UnionUpdateRect(R);
  if (Shown) UnionRect(R, GetImageBounds());
}

void TPushControl::Paint(TDrawSurfaceEx* Canvas) {
  if (!Shown) return;
  if (TImage* I = GetImage()) Canvas->DrawImage(I, GetImageBounds(), ImageX, ImageY);
}

void TPushControl::MouseEvent(TMouseData* MouseData) {
  inherited::MouseEvent(MouseData);
  // The device may end a capture with an up where no move went before (the button released
  // outside the window): the up's own position decides whether it clicks.
  if (MouseData->Kind == TMouseKind::Move || MouseData->Kind == TMouseKind::Up) {
    const bool Inside = ContainsPoint(MouseData->Pos.X, MouseData->Pos.Y);
    if (Inside != Hover) {
      Hover = Inside;
      DropImage();
    }
  }
  switch (MouseData->Kind) {
    case TMouseKind::Down:
    // Windows can report the second press of a quick pair as a double click, so it has to press
    // too, or fast clicking on an arrow would lose clicks.
    case TMouseKind::DoubleClick:
      if (MouseData->Button == TMouseButton::Left) SetPressed(true);
      break;
    case TMouseKind::Up:
      if (MouseData->Button == TMouseButton::Left && Pressed) {
        // Released before Click, so the click's handler finds the button up; a release with Hover
        // false ends the press without a click.
        SetPressed(false);
        if (Hover) Click();
      }
      break;
    default: break;
  }
}

void TPushControl::MouseLeave() {
  inherited::MouseLeave();
  if (!Hover) return;
  Hover = false;
  DropImage();
}

void TPushControl::Resized() {
  inherited::Resized();
  DropImage();
}

bool TPushControl::ContainsPoint(int32_t X, int32_t Y) { return Shown && inherited::ContainsPoint(X, Y); }

// ---------------------------------------------------------------------------------------------
// TThemedTabButton

TThemedTabButton::TThemedTabButton(TDrawFrame* AFrame, TThemedTabControl* AOwner, TThemedPage* APage)
    : TPushControl(AFrame, AOwner, AOwner->Theme.Get()), Page(APage) {
  Shown = true;
  Caption = NewControlCaption(this);
}

void TThemedTabButton::SetEdgeShape(uint8_t Value) {
  if (EdgeShape == Value) return;
  EdgeShape = Value;
  DropImage();
}

void TThemedTabButton::SetClipFlags(uint8_t Value) {
  if (ClipFlags == Value) return;
  ClipFlags = Value;
  DropImage();
}

int32_t TThemedTabButton::PreferredTabWidth() {
  if (Owner->TabWidth > 0) return Owner->TabWidth;
  return Theme->GetTabWidth(Caption ? Caption->GetPreferredWidth() : 0);
}

void TThemedTabButton::PlaceCaption() {
  if (!Caption) return;
  const TRect Inset = Theme->GetTextInset({Width, Height});
  // A selected tab may be drawn shifted, and the text has to move with it; SetSelected calls this
  // method again for that reason.
  const TPoint Lift = Theme->GetStateOffset(Page && Page->Selected ? tsf_Selected : 0);
  const int32_t X = Inset.Left + Lift.X, Y = Inset.Top + Lift.Y;
  Caption->SetPosition(X, Y);
  // A tab narrower than its text insets has no room for text: the caption is hidden by an empty
  // clip and is not measured at a negative width.
  if (Inset.Width() < 0) {
    Caption->Frame->SetClip(ZeroRect, true);
    return;
  }
  // The clip set below is in the caption's own coordinates: a caption at 8, 4 in a 60 by 20 tab
  // gets {-8, -4, 52, 16}.
  Caption->AutoSize(Inset.Width());
  // The caption shows only within its tab.
  Caption->Frame->SetClip({-X, -Y, Width - X, Height - Y}, true);
}

RefPtr<TImage> TThemedTabButton::CreateImage(TPoint& Offset) {
  if (Owner->Width <= 0 || Owner->Height <= 0 || Width <= 0 || Height <= 0) return nullptr;
  const uint8_t Flags = (Page && Page->Selected ? tsf_Selected : 0) | (Hover ? tsf_Hover : 0);
  return Theme->DrawTab(Theme->GetStateName(Flags, Owner->TabPosition), EdgeShape, ClipFlags, {Width, Height}, Offset);
}

void TThemedTabButton::SetPressed(bool Value) {
  inherited::SetPressed(Value);
  // A tab selects its page on the press, without waiting for the release as Click does.
  if (Value && Page && !Page->OutOfView && !Page->Selected) Owner->SelectPage(Page);
}

void TThemedTabButton::DropImage() {
  inherited::DropImage();
  // The control paints the tabs, a selected one beyond the button's rectangle.
  Owner->Invalidate();
}

void TThemedTabButton::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  AHeight = Owner->TabHeight();
  // In a strip the tab's own wish decides; in a justified row it is AssignedWidth, so
  // JustifiedLayout has to store that before it sets the bounds. ArrowsMode covers a justified row
  // that fell back to the strip.
  AWidth = Owner->TabLayout == tl_Strip || Owner->ArrowsMode ? PreferredTabWidth() : AssignedWidth;
}

void TThemedTabButton::Resized() {
  inherited::Resized();
  PlaceCaption();
}

bool TThemedTabButton::ContainsPoint(int32_t X, int32_t Y) {
  return !(Page && Page->OutOfView) && inherited::ContainsPoint(X, Y);
}

// ---------------------------------------------------------------------------------------------
// TThemedTabArrow

TThemedTabArrow::TThemedTabArrow(TDrawFrame* AFrame, TThemedTabControl* AOwner, TFrameTabControlTheme* ATheme,
                                 uint8_t ADirection)
    : TPushControl(AFrame, AOwner, ATheme), Direction(ADirection) {
  if (Frame) Frame->SetVisible(false);
}

RefPtr<TImage> TThemedTabArrow::CreateImage(TPoint& Offset) {
  Offset = {0, 0};
  if (Width <= 0 || Height <= 0) return nullptr;
  const uint8_t Flags = (Pressed ? tsf_Selected : 0) | (Hover ? tsf_Hover : 0);
  return Theme->DrawArrow(Theme->GetStateName(Flags, Owner->TabPosition), Direction, {Width, Height});
}

void TThemedTabArrow::MouseEvent(TMouseData* MouseData) {
  inherited::MouseEvent(MouseData);
  if ((MouseData->Kind == TMouseKind::Down || MouseData->Kind == TMouseKind::DoubleClick) && MouseData->Button == TMouseButton::Left) {
    Held = true;
    PressTime = StyledControlsClock();
    StartTicks();
  } else if (MouseData->Kind == TMouseKind::Up && MouseData->Button == TMouseButton::Left) {
    Held = false;
  }
}

void TThemedTabArrow::MouseLeave() {
  // Leaving the arrow ends the repeating even while the mouse button is still down.
  Held = false;
  inherited::MouseLeave();
}

void TThemedTabArrow::DoTick() {
  inherited::DoTick();
  if (!Held) return;
  StartTicks();
  const int64_t Now = StyledControlsClock();
  // With a delay of 250, a press at 1000 clicks at the first tick at or after 1250; PressTime then
  // moves to that tick, so the next click is due a full delay later. StartTicks is asked for anew
  // on each held tick, so no further tick is requested once Held is false.
  if (Now - PressTime >= Theme->GetRepeatDelay()) {
    PressTime = Now;
    Click();
  }
}

void TThemedTabArrow::Click() {
  Owner->ScrollStep(Direction);
  inherited::Click();
}

// ---------------------------------------------------------------------------------------------
// TThemedPage

TThemedPage::TThemedPage(TDrawFrame* AFrame, TThemedTabControl* AOwner, TDrawFrame* ButtonFrame)
    : TFramePage(AFrame), Owner(AOwner) {
  TabButton = New<TThemedTabButton>(ButtonFrame, AOwner, this).Detach();  // the owner's child
  TabButton->Caption->GetEvents()->Subscribe(fc_Changed, this);
}

void TThemedPage::Dispose() {
  // A page freed on its own takes its tab with it; freed with the control, the control frees both.
  TThemedTabButton* B = std::exchange(TabButton, nullptr);
  if (B) {
    // The back pointer is cleared first, since the button can outlive the page while the control
    // is being freed; the button's methods test Page for null.
    B->Page = nullptr;
    if (!ParentFreeing) Release(B);
  }
  inherited::Dispose();
}

void TThemedPage::SetSelected(bool Value) {
  if (Selected == Value) return;
  Selected = Value;
  // A page is enabled just while it is selected. Its frame is shown and hidden by SelectPage, not
  // here.
  SetEnabled(Value);
  if (TabButton) {
    TabButton->PlaceCaption();
    TabButton->DropImage();
  }
}

TFrameControl* TThemedPage::GetTabButton() { return TabButton; }

TFrameCaption* TThemedPage::GetTabCaption() { return TabButton ? TabButton->Caption : nullptr; }

bool TThemedPage::IsTabVisible() { return TabVisible != 0; }

void TThemedPage::SetTabVisible(bool Visible) {
  if ((TabVisible != 0) == Visible) return;
  TabVisible = Visible ? 1 : 0;
  Owner->Relayout();
  Owner->Invalidate();
}

void TThemedPage::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  inherited::HandleEvent(Sender, Code, Data);
  if (TabButton && Sender == TabButton->Caption) {
    // A layout places and measures captions; an fc_Changed raised meanwhile is ignored, so a
    // layout cannot start another inside itself through this path.
    if (Code == fc_Changed && !Owner->InLayout) {
      Owner->Relayout();
      Owner->Invalidate();
    }
    return;
  }
  if ((Code == fc_Resized || Code == fc_Moved) && !OutOfView) Owner->ContentChanged(this, ContentBounds);
}

void TThemedPage::ConstrainSize(int32_t& AWidth, int32_t& AHeight) { Owner->ConstrainPageSize(AWidth, AHeight); }

void TThemedPage::Resized() {
  inherited::Resized();
  if (Frame) Frame->SetVisible(Selected);
  if (TabButton) TabButton->DropImage();
}

void TThemedPage::ChildAdded(TFrameControl* Child) {
  inherited::ChildAdded(Child);
  if (!Child) return;
  WatchContent(Child, this);
  // A child arrives with its size already set.
  if (!OutOfView) Owner->ContentChanged(this, ContentBounds);
}

// ---------------------------------------------------------------------------------------------
// TCommonThemedPage

TCommonThemedPage::TCommonThemedPage(TDrawFrame* AFrame, TThemedTabControl* AOwner)
    : TFramePage(AFrame), Owner(AOwner) {}

void TCommonThemedPage::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  inherited::HandleEvent(Sender, Code, Data);
  if (Code == fc_Resized || Code == fc_Moved) Owner->ContentChanged(this, ContentBounds);
}

void TCommonThemedPage::ConstrainSize(int32_t& AWidth, int32_t& AHeight) { Owner->ConstrainPageSize(AWidth, AHeight); }

void TCommonThemedPage::Resized() {
  inherited::Resized();
  if (!Frame) return;
  if (Width > 0 && Height > 0)
    Frame->SetClip({0, 0, Width, Height}, true);
  else
    Frame->SetClip(ZeroRect, true);
}

void TCommonThemedPage::ChildAdded(TFrameControl* Child) {
  inherited::ChildAdded(Child);
  if (!Child) return;
  WatchContent(Child, this);
  Owner->ContentChanged(this, ContentBounds);
}

// ---------------------------------------------------------------------------------------------
// TThemedTabControl

TThemedTabControl::TThemedTabControl(TDrawFrame* AFrame) : TFrameTabControl(AFrame) {
  TControlStyles* Styles = GetControlStyles();
  APP_ASSERT(Styles != nullptr, u"No control styles");
  // The theme comes before the arrows and the first Relayout, since both use it without a null
  // check. dynamic_cast gives null for a theme of another kind, which the assertion below tests
  // for.
  Theme = dynamic_cast<TFrameTabControlTheme*>(GetControlTheme(Styles, u"tabctrl", TabControlThemeClass));
  APP_ASSERT(Theme != nullptr, u"No tab control theme");
  TabAlign = Theme->GetDefaultAlign(this);
  CommonPage = New<TCommonThemedPage>(Frame->InsertFrame(0), this).Detach();
  Arrows[0] = NewChildControl<TThemedTabArrow>(this, this, Theme.Get(), ad_TowardEnd);
  Arrows[1] = NewChildControl<TThemedTabArrow>(this, this, Theme.Get(), ad_TowardStart);
  TabLayout = tl_Strip;
  Relayout();
}

void TThemedTabControl::Dispose() {
  // Set before the base class takes the children down: a removal that comes back through
  // ChildRemoved must not lay out a control that is being taken apart.
  Closing = true;
  Pages.clear();
  ActivePage = nullptr;
  HeaderImage.Reset();
  inherited::Dispose();
  Arrows[0] = Arrows[1] = nullptr;
  CommonPage = nullptr;
}

void TThemedTabControl::ChildRemoved(TFrameControl* Child) {
  if (auto* P = dynamic_cast<TThemedPage*>(Child)) {
    // The control keeps plain pointers to its children, so a child that goes has to be forgotten
    // here. No other page is selected in place of a removed active one; ActivePage stays null
    // until the next SelectPage.
    std::erase(Pages, P);
    if (ActivePage == P) ActivePage = nullptr;
  }
  if (Child == CommonPage) CommonPage = nullptr;
  for (TThemedTabArrow*& A : Arrows)
    if (Child == A) A = nullptr;
  inherited::ChildRemoved(Child);
  if (!Closing && !ParentFreeing) {
    Relayout();
    Invalidate();
  }
}

TFramePage* TThemedTabControl::GetPage(int32_t Index) {
  return Index >= 0 && Index < GetPageCount() ? Pages[size_t(Index)] : nullptr;
}

TFramePage* TThemedTabControl::GetActivePage() { return ActivePage; }

TFramePage* TThemedTabControl::GetCommonPage() { return CommonPage; }

void TThemedTabControl::SetTabPosition(uint8_t Position) {
  if (TabPosition == Position) return;
  TabPosition = Position;
  DropImages();
  Relayout();
  PlacePages();
}

void TThemedTabControl::PlacePages() {
  const TRect R = PageRect();
  if (CommonPage) CommonPage->SetBoundsRect(R);
  for (TThemedPage* P : Pages) P->SetBoundsRect(R);
}

void TThemedTabControl::SetTabAlign(uint8_t Align) {
  if (TabAlign == Align) return;
  TabAlign = Align;
  Relayout();
  Invalidate();
}

void TThemedTabControl::SetActivePage(TFrameControl* Page) {
  if (auto* P = dynamic_cast<TThemedPage*>(Page); P && P->Owner == this) SelectPage(P);
}

void TThemedTabControl::SetTabLayout(uint8_t Layout) {
  if (TabLayout == Layout) return;
  TabLayout = Layout;
  Relayout();
  Invalidate();
}

void TThemedTabControl::SetTabWidth(int32_t Width) {
  if (TabWidth == Width) return;
  TabWidth = Width;
  Relayout();
  Invalidate();
}

void TThemedTabControl::SetAutoSize(uint8_t Flags) {
  if (AutoSizeFlags == Flags) return;
  AutoSizeFlags = Flags;
  FitToContent();
}

TFramePage* TThemedTabControl::AddPage() {
  TDrawFrame* PageFrame = Frame->AddFrameAfter(CommonPage ? CommonPage->Frame : nullptr);
  TDrawFrame* ButtonFrame = Frame->AddFrameBefore(Arrows[0] ? Arrows[0]->Frame : nullptr);
  auto* Page = New<TThemedPage>(PageFrame, this, ButtonFrame).Detach();  // the control's child
  Page->SetBoundsRect(PageRect());
  // A new page starts hidden and disabled, like an unselected one. Adding it does not select it,
  // not even when it is the first.
  Page->Frame->SetVisible(false);
  Page->SetEnabled(false);
  Pages.push_back(Page);
  // The 30 pixel width is provisional and just gives the tab a size; the guard keeps caption
  // events from starting a layout until Relayout below sets the real width.
  InLayout = true;
  Page->TabButton->SetBoundsRect({0, 0, 30, TabHeight()});
  InLayout = false;
  Invalidate();
  Relayout();
  return Page;
}

int32_t TThemedTabControl::TabHeight() { return Theme->GetTabHeight(Frame); }

TRect TThemedTabControl::PageRect() { return Theme->GetPageRect({Width, Height}, TabPosition); }

TRect TThemedTabControl::HeaderRect(bool WithArrows) {
  TRect R = Theme->GetHeaderRect(Frame, {Width, Height}, WithArrows, TabPosition);
  // A control too narrow for the theme's header could give a right edge left of the left one;
  // clamping makes the row empty instead.
  R.Right = std::max(R.Right, R.Left);
  return R;
}

void TThemedTabControl::DropImages() {
  HeaderImage.Reset();
  for (TThemedPage* P : Pages)
    if (P->TabButton) P->TabButton->DropImage();
  Invalidate();
}

void TThemedTabControl::Relayout() {
  if (Closing) return;
  InLayout = true;
  try {
    if (TabLayout == tl_Justified)
      JustifiedLayout();
    else
      StripLayout();
  } catch (...) {
    // Left true, InLayout would make pages ignore caption changes from then on, so it is reset
    // before the exception goes on.
    InLayout = false;
    throw;
  }
  InLayout = false;
}

void TThemedTabControl::ShowArrows(bool Show, const TRect& Header) {
  for (int32_t I = 0; I < 2; ++I) {
    TThemedTabArrow* A = Arrows[I];
    if (!A) continue;
    if (Show) {
      TRect R = Theme->GetArrowRect(Frame, {Width, Height}, I, TabPosition);
      R.Bottom = std::max(R.Bottom, Header.Bottom);
      A->SetBoundsRect(R);
    }
    A->SetShown(Show);
  }
}

void TThemedTabControl::StripLayout() {
  // The row is measured in unscrolled positions: Pos counts from the first visible tab, and the
  // part from ScrollOffset up to Limit is what shows. ArrowsMode is set before the bounds because
  // the tabs' ConstrainSize reads it.
  ArrowsMode = true;
  TRect Header = HeaderRect(false);
  int32_t Available = Header.Width();
  const int32_t TabH = TabHeight();
  const int32_t Y = TabPosition == tp_Bottom ? Header.Top : Header.Bottom - TabH;
  int32_t Sum = 0;
  for (TThemedPage* P : Pages)
    if (P->TabVisible && P->TabButton) Sum += P->TabButton->PreferredTabWidth();
  uint8_t Align = TabAlign;
  // Tested against the header without arrows, so the narrower header is used just when the tabs
  // exceed the full one. A centred row that overflows starts at the left instead.
  const bool TooWide = Available < Sum;
  if (TooWide) {
    if (Align == ta_Center) Align = ta_Left;
    Header = HeaderRect(true);
    Available = Header.Width();
  } else if (Align != ta_Center) {
    ScrollOffset = 0;
  }
  RowWidth = Available;
  int32_t StartX = Header.Left;
  if (Align == ta_Center) {
    StartX = Header.Left + (Available - Sum) / 2;
    ScrollOffset = 0;
  }
  int32_t Limit = ScrollOffset + Available;
  // No empty room after the last tab while tabs are scrolled out at the left.
  if (ScrollOffset > 0 && Sum < Limit) {
    // With ScrollOffset 100, Available 200 and Sum 250, Limit is 300 and 50 pixels would stay
    // empty, so ScrollOffset drops to 50 and Limit to 250.
    ScrollOffset = std::max(0, ScrollOffset - (Limit - Sum));
    Limit = ScrollOffset + Available;
  }
  int32_t LeftMargin = 0, RightMargin = 0;
  Theme->GetRowMargins(LeftMargin, RightMargin);
  bool AnyCut = false;
  int32_t Pos = 0;
  for (TThemedPage* P : Pages) {
    TThemedTabButton* B = P->TabButton;
    if (!B) continue;
    if (!P->TabVisible) {
      B->Frame->SetClipEnabled(false);
      B->Frame->SetVisible(false);
      B->SetClipFlags(0);
      P->OutOfView = false;  // no tab to scroll; the page itself may still be shown
      continue;
    }
    const int32_t W = B->PreferredTabWidth();
    // For ScrollOffset 50, Limit 250 and LeftMargin 4, a tab from 0 to 60 is cut at the left, one
    // from 0 to 50 is out of view, one from 240 to 300 is cut at the right and one starting at 250
    // is out of view.
    P->OutOfView = Pos >= Limit || Pos + W < ScrollOffset + LeftMargin;
    uint8_t Clip = 0;
    if (!P->OutOfView) Clip = (Pos < ScrollOffset ? cf_CutLeft : 0) | (Pos + W > Limit ? cf_CutRight : 0);
    B->SetClipFlags(Clip);
    B->SetBoundsRect({StartX + Pos - ScrollOffset + LeftMargin, Y, StartX + Pos - ScrollOffset + LeftMargin + W, Y + TabH});
    B->Frame->SetVisible(!P->OutOfView);
    // A cut tab answers the mouse only where it shows.
    if (Clip != 0)
      B->Frame->SetClip(MoveRect(Header, {-B->GetPosition().X, -B->GetPosition().Y}), true);
    else
      B->Frame->SetClipEnabled(false);
    AnyCut = AnyCut || P->OutOfView || Clip != 0;
    Pos += W;
  }
  AssignEdgeShapes(Header);
  ShowArrows(TooWide || AnyCut, Header);
}

void TThemedTabControl::JustifiedLayout() {
  if (Pages.empty()) return;
  int32_t N = 0, Sum = 0;
  for (TThemedPage* P : Pages)
    if (P->TabVisible && P->TabButton) {
      ++N;
      Sum += P->TabButton->PreferredTabWidth();
    }
  TRect Header = HeaderRect(false);
  int32_t LeftMargin = 0, RightMargin = 0;
  Theme->GetRowMargins(LeftMargin, RightMargin);
  Header.Left += LeftMargin;
  Header.Right = std::max(Header.Left, Header.Right - RightMargin);
  // Tabs that fit at their preferred widths are not squeezed; the row falls back to the strip.
  // That also takes care of a row with no visible tab, which would make N a zero divisor below.
  if (N == 0 || Header.Width() >= Sum) {
    StripLayout();
    return;
  }
  ShowArrows(false, Header);
  ArrowsMode = false;
  ScrollOffset = 0;
  const int32_t TabH = TabHeight();
  const int32_t Y = TabPosition == tp_Bottom ? Header.Top : Header.Bottom - TabH;
  const double Step = double(Header.Width()) / N;
  int32_t D = 0, Start = Header.Left;
  for (TThemedPage* P : Pages) {
    TThemedTabButton* B = P->TabButton;
    if (!B) continue;
    B->SetClipFlags(0);
    B->Frame->SetClipEnabled(false);
    P->OutOfView = false;
    B->Frame->SetVisible(P->TabVisible != 0);
    if (!P->TabVisible) continue;
    const int32_t Ideal = Round32(Header.Left + D * Step);
    // Tabs get whole pixels, corrected by how far Start has drifted from Ideal. For a row from 0
    // to 107 and five tabs, Step is 21.4 and the widths are 21, 21, 22, 21 and 22: the third
    // starts at 42 instead of 43 and gains the pixel.
    int32_t W = Round32(Step) - (Start - Ideal);
    if (D == N - 1) W = Header.Right - Start;  // the last tab ends at the row's end
    W = std::max(W, 0);
    B->AssignedWidth = W;
    B->SetBoundsRect({Start, Y, Start + W, Y + TabH});
    Start += W;
    ++D;
  }
  AssignEdgeShapes(Header);
}

void TThemedTabControl::AssignEdgeShapes(const TRect& Header) {
  std::vector<TThemedTabButton*> Shown;
  for (TThemedPage* P : Pages)
    if (P->TabVisible && !P->OutOfView && P->TabButton) Shown.push_back(P->TabButton);
  if (Shown.empty()) return;
  if (Shown.size() == 1) {
    Shown[0]->SetEdgeShape(Theme->GetSingleTabShape(TabAlign));
    return;
  }
  for (size_t I = 1; I + 1 < Shown.size(); ++I) Shown[I]->SetEdgeShape(es_Middle);
  Shown.front()->SetEdgeShape(Theme->TouchesEdge(Header, Shown.front()->GetBoundsRect()) ? es_FirstAtEdge : es_First);
  Shown.back()->SetEdgeShape(Theme->TouchesEdge(Header, Shown.back()->GetBoundsRect()) ? es_LastAtEdge : es_Last);
}

int32_t TThemedTabControl::PositionInRow(TThemedPage* Page) {
  int32_t Pos = 0;
  for (TThemedPage* P : Pages) {
    if (P == Page) break;
    if (P->TabVisible && P->TabButton) Pos += P->TabButton->PreferredTabWidth();
  }
  return Pos;
}

void TThemedTabControl::ScrollIntoView(TThemedPage* Page) {
  // Changes nothing but ScrollOffset; the caller has to call Relayout afterwards. A justified row
  // does not scroll, so ArrowsMode false ends it here.
  if (!Page || !Page->TabButton || !Page->TabVisible || !ArrowsMode) return;
  if (Page->TabButton->ClipFlags == 0 && !Page->OutOfView) return;
  TThemedPage* First = nullptr;
  TThemedPage* Last = nullptr;
  for (TThemedPage* P : Pages)
    if (P->TabVisible) {
      if (!First) First = P;
      Last = P;
    }
  const int32_t Pos = PositionInRow(Page);
  const int32_t W = Page->TabButton->PreferredTabWidth();
  if (Pos >= ScrollOffset) {
    if (Pos + W <= ScrollOffset + RowWidth) return;
    // With RowWidth 200 and ScrollOffset 0, a 60 wide tab at 180 that is not the last gives 180 +
    // 60 - 200 + 12 = 52, leaving 12 pixels of the next tab in view. Going the other way, a tab at
    // 60 gives 48, and the clamp below catches a tab closer than 12 to the start.
    ScrollOffset = Pos + W - RowWidth + (Page == Last ? 0 : NeighbourGlimpse);
  } else {
    ScrollOffset = Page == First ? Pos : Pos - NeighbourGlimpse;
  }
  ScrollOffset = std::max(ScrollOffset, 0);
}

void TThemedTabControl::ScrollStep(uint8_t Direction) {
  std::vector<TThemedPage*> Row;
  for (TThemedPage* P : Pages)
    if (P->TabVisible && P->TabButton) Row.push_back(P);
  // With the row reversed for one direction, the same walk from the back serves both: it begins at
  // the end the arrow scrolls to.
  if (Direction == ad_TowardStart) std::reverse(Row.begin(), Row.end());
  // Walking toward the edge scrolled to: the outermost tab still in view, then those beyond it.
  const uint8_t CutBit = Direction == ad_TowardStart ? cf_CutLeft : cf_CutRight;
  TThemedPage* Target = nullptr;
  for (auto It = Row.rbegin(); It != Row.rend(); ++It) {
    if ((*It)->OutOfView) continue;
    if ((*It)->TabButton->ClipFlags & CutBit) {
      Target = *It;
    } else if (It != Row.rbegin()) {
      // This is the tab visited just before, which is out of view: with A to D in the row, C whole
      // and D out, a step toward the end brings in D. When the outermost tab is itself in view and
      // whole, Target stays null and nothing moves.
      Target = *(It - 1);
    }
    break;
  }
  if (!Target) return;
  ScrollIntoView(Target);
  Relayout();
  Invalidate();
}

TThemedPage* TThemedTabControl::StepPage(bool Forward) {
  const int32_t N = GetPageCount();
  if (N == 0) return nullptr;
  int32_t From = -1;
  for (int32_t I = 0; I < N; ++I)
    if (Pages[size_t(I)] == ActivePage) From = I;
  // Without an active page, as after its removal, both directions begin at the first page with a
  // visible tab.
  if (From < 0) {
    for (TThemedPage* P : Pages)
      if (P->TabVisible) return P;
    return nullptr;
  }
  for (int32_t Step = 1; Step < N; ++Step) {
    // Adding N keeps the index from going negative: with N 4 and From 0, one step back gives (-1 +
    // 4) % 4 = 3. Pages whose tab is hidden are passed over.
    TThemedPage* P = Pages[size_t(((From + (Forward ? Step : -Step)) % N + N) % N)];
    if (P->TabVisible) return P;
  }
  return ActivePage;
}

bool TThemedTabControl::IsPageSwitchKey(TKeyboardData* Data, bool& Forward) {
  // The key-down: Windows sends no character for Ctrl+Tab, and the character 9 that comes with
  // Ctrl is Ctrl+I.
  if (Data->Handled || Data->Kind != kk_Down || Data->Key != VK_Tab) return false;
  const uint32_t Mods = GetModifierKeys(Data->Shift);
  // Compared for equality, so Ctrl together with a further reported modifier is not taken as a
  // page switch.
  if (Mods == ss_Ctrl) {
    Forward = true;
    return true;
  }
  if (Mods == (ss_Ctrl | ss_Shift)) {
    Forward = false;
    return true;
  }
  return false;
}

void TThemedTabControl::UnhandledKey(TKeyboardData* Data) {
  inherited::UnhandledKey(Data);
  bool Forward = true;
  if (!IsPageSwitchKey(Data, Forward)) return;
  Data->Handled = true;
  if (TThemedPage* P = StepPage(Forward)) SelectPage(P);
}

void TThemedTabControl::SelectPage(TThemedPage* Page) {
  if (!Page || Page == ActivePage || Page->Owner != this) return;
  TThemedPage* Old = ActivePage;
  // Read before SetSelected disables the old page, which could take the focus away.
  const bool HadFocus = Old && FocusedChild == Old;
  if (Old) Old->SetSelected(false);
  const bool Hidden = Page->OutOfView || (Page->TabButton && Page->TabButton->ClipFlags != 0);
  if (Hidden) ScrollIntoView(Page);
  Page->SetSelected(true);
  ActivePage = Page;
  // ScrollIntoView moved just the offset; the row is laid out here, once the new page is both
  // selected and active, and before Changed tells others.
  if (Hidden) Relayout();
  Changed(nullptr);
  if (Old && Old->Frame) Old->Frame->SetVisible(false);
  if (Page->Frame) Page->Frame->SetVisible(true);
  Invalidate();
  Page->SetBoundsRect(PageRect());
  // The focus moves last, when the new page is enabled, visible and sized.
  if (HadFocus) SetFocusedChild(Page);
}

void TThemedTabControl::ConstrainPageSize(int32_t& AWidth, int32_t& AHeight) {
  const TRect R = PageRect();
  AWidth = R.Width();
  AHeight = R.Height();
}

void TThemedTabControl::ContentChanged(TFramePage* Page, TRect& ContentBounds) {
  // ContentBounds is the page's own field, passed by reference, so the new value is stored before
  // FitToContent goes over the bounds of all the pages.
  ContentBounds = ChildrenBounds(Page);
  FitToContent();
}

void TThemedTabControl::FitToContent() {
  if (AutoSizeFlags == 0 || Closing) return;
  TRect Content = ZeroRect;
  bool Any = false;
  auto Add = [&](const TRect& R) {
    if (IsEmptyRect(R)) return;
    if (!Any) {
      Content = R;
      Any = true;
    } else {
      UnionRect(Content, R);
    }
  };
  for (TThemedPage* P : Pages) Add(P->ContentBounds);
  if (CommonPage) Add(CommonPage->ContentBounds);
  if (!Any) return;
  const TRect Page = PageRect();
  int32_t W = Width, H = Height;
  // The space around the page area is kept: with Width 300, a page 290 wide and content ending at
  // 400, W becomes 410. Content.Right counts from the page's left edge, so a gap before the first
  // child stays.
  if (AutoSizeFlags & as_Width) W = std::max(MinFitSize, Width + Content.Right - Page.Width());
  if (AutoSizeFlags & as_Height) H = std::max(MinFitSize, Height + Content.Bottom - Page.Height());
  SetSize(W, H);
}

void TThemedTabControl::UnionUpdateRect(TRect& R) {
  inherited::UnionUpdateRect(R);
  UnionRect(R, {0, 0, Width, Height});
}

void TThemedTabControl::PaintTab(TDrawSurfaceEx* Canvas, TThemedTabButton* Button, const TRect& Clip) {
  // GetImage also sets ImageX and ImageY, so it has to run before they are read.
  TImage* I = Button->GetImage();
  if (!I) return;
  const TPoint At = Button->GetPosition();
  const int32_t X = At.X + Button->ImageX, Y = At.Y + Button->ImageY;
  const TRect R = IntersectRects({X, Y, X + I->Params.Width, Y + I->Params.Height}, Clip);
  if (!IsEmptyRect(R)) Canvas->DrawImage(I, R, X, Y);
}

void TThemedTabControl::Paint(TDrawSurfaceEx* Canvas) {
  if (Width <= 0 || Height <= 0) return;
  // Tabs stay within the row's ends, but a selected tab reaches below the header, where its
  // foot covers the page frame's top lines.
  TRect Row = HeaderRect(ArrowsMode && Arrows[0] && Arrows[0]->Shown);
  Row.Top = 0;
  Row.Bottom = Height;
  // The header picture is made with the height of the row without arrows, so showing or hiding
  // them does not call for a new one.
  if (!HeaderImage)
    HeaderImage = Theme->DrawHeader(Theme->GetStateName(0, TabPosition), HeaderRect(false).Height(), {Width, Height},
                                    HeaderImagePos);
  if (HeaderImage)
    Canvas->DrawImage(HeaderImage.Get(),
                      {HeaderImagePos.X, HeaderImagePos.Y, HeaderImagePos.X + HeaderImage->Params.Width,
                       HeaderImagePos.Y + HeaderImage->Params.Height},
                      HeaderImagePos.X, HeaderImagePos.Y);
  // The selected tab last, over its neighbours.
  TThemedTabButton* SelectedTab = nullptr;
  for (TThemedPage* P : Pages) {
    if (!P->TabVisible || P->OutOfView || !P->TabButton) continue;
    if (P->Selected)
      SelectedTab = P->TabButton;
    else
      PaintTab(Canvas, P->TabButton, Row);
  }
  if (SelectedTab) PaintTab(Canvas, SelectedTab, Row);
}

void TThemedTabControl::Resized() {
  Relayout();
  DropImages();
  PlacePages();
  inherited::Resized();
  if (Frame) Frame->SetClip({0, 0, Width, Height}, true);
}

}  // namespace app
