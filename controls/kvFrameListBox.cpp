/*
 * Places a TFrameList inside the content of a scroll box and keeps the sizes of list, content and
 * viewport in agreement. The list reports to the box through four subscribed events, which
 * HandleEvent turns into resizing, wheel scrolling, paging keys or bringing the focused row into
 * view. Paging moves the focus, and the scrolling then follows from the focus event. List is
 * created in AfterConstruction and cleared in Dispose, so methods that can run outside that span
 * test it for null.
 */
#include "controls/kvFrameListBox.h"

#include <algorithm>
#include <cmath>

#include "controls/kvCommFrameControls.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kvTextInputClient.h"

namespace app {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;

TFrameListBox::TFrameListBox(TDrawFrame* AFrame) : TFrameScrollBox(AFrame) {
  if (TControlStyles* S = GetControlStyles()) Viewport->SetColor(S->TextFone);
}

// CreateList is virtual, and a virtual call made in the constructor would not reach a subclass's
// override, so the list is made here.
void TFrameListBox::AfterConstruction() {
  inherited::AfterConstruction();
  List = CreateList(Content->CreateChildFrame());
  List->SetName(u"list");
  List->SetBackground({});
  for (int32_t Code : {fc_Changed, fc_MouseEvent, fc_UnhandledKey, fc_FocusedChildChanged})
    List->GetEvents()->Subscribe(Code, this);
  UpdateListSize();
}

void TFrameListBox::Dispose() {
  // Cleared before the base tears down the children, so that a late event or resize finds null and
  // does not touch a dying list.
  List = nullptr;
  inherited::Dispose();
}

TFrameList* TFrameListBox::CreateList(TDrawFrame* Frame) { return New<TFrameList>(Frame).Detach(); }

// Sizes the content from the list, then corrects it against the viewport. With a viewport 200 wide
// and a list that prefers 300, FitWidth gives a content of 200; without it the content stays 300
// and can be scrolled sideways.
void TFrameListBox::UpdateListSize() {
  if (!List || !Content || !Viewport) return;
  int32_t W = List->GetPreferredWidth();
  int32_t H = List->GetHeightForWidth(W);
  Content->SetSize(W, H);
  if (Content->Width < Viewport->Width) {
    // W is left alone, so the list keeps its narrower width unless ListFillsContent is set.
    Content->SetSize(Viewport->Width, Content->Height);
    Content->SetPosition(0, Content->GetPosition().Y);
  } else if (FitWidth && Content->Width > Viewport->Width) {
    // The height is asked for again because it belongs to the old, wider width.
    Content->SetSize(Viewport->Width, List->GetHeightForWidth(Viewport->Width));
    Content->SetPosition(0, Content->GetPosition().Y);
    W = Content->Width;
    H = Content->Height;
  }
  if (Content->Height <= Viewport->Height) Content->SetPosition(Content->GetPosition().X, 0);
  if (ListFillsContent) List->SetSize(Content->Width, Content->Height);
  else List->SetSize(W, H);
  // Done after the list has its size: the list stays W wide while the content shrinks to the
  // viewport, which leaves nothing to scroll sideways.
  if (ClipWidth && Viewport->Width < W) Content->SetSize(Viewport->Width, Content->Height);
  // The Count() test also prevents a division by zero. A content 300 high with 12 rows gives a
  // line step of 25.
  if ((Options & lbo_AdjustSteps) && List->Count() > 0)
    SetVerticalSteps(Content->Height / List->Count(), Viewport->Height);
}

void TFrameListBox::ScrollIntoView(TFrameListItem* Item) {
  if (!Item || !Content || !Viewport) return;
  // The row's position is relative to the list, so the list's own offset is added to get content
  // coordinates.
  const int32_t Top = Item->GetPosition().Y + (List ? List->GetPosition().Y : 0);
  const int32_t Bottom = Top + Item->Height;
  const int32_t Offset = VertOffset();
  // Scrolls by the least amount needed. At offset 100 in a viewport 200 high, a row from 290 to
  // 310 ends below 300, so the new offset is 310 - 200 = 110.
  if (Top < Offset) ScrollTo(HorzOffset(), Top);
  else if (Bottom >= Offset + Viewport->Height) ScrollTo(HorzOffset(), Bottom - Viewport->Height);
}

void TFrameListBox::Wheel(TMouseData* MouseData) {
  if (!List || Content->Height <= Viewport->Height) return;
  int32_t Amount = 0;
  // A fine scroll distance takes precedence over whole steps and is scaled and rounded: 3 at a
  // factor of 1.5 is 4.5, which lround makes 5.
  if (MouseData->Wheel.ScrollY != 0) {
    TControlStyles* S = GetControlStyles();
    Amount = int32_t(std::lround(MouseData->Wheel.ScrollY * (S ? S->ScaleFactorY : 1.0)));
  } else {
    const int32_t Step = (Options & lbo_FixedWheelStep) || !List->GetTheme()
                             ? VertSteps.Line
                             : List->GetTheme()->DefaultItemHeight(List->Frame);
    Amount = MouseData->Wheel.StepsY * Step;
  }
  // Away from the user shows what is above: the content moves down.
  ScrollTo(HorzOffset(), VertOffset() - Amount);
}

// Moves the focus to the last selectable row in view, or a page further if it is there already.
// With rows 20 high, a viewport of 100 and offset 0, Page Down from row 0 reaches row 4 (bottom
// 100); the next press searches from 80 to 180 and reaches row 8.
void TFrameListBox::PageKey(bool Down) {
  TFrameListItem* F = List->FocusedItem();
  if (!F) {
    List->FocusItem(List->NextItem(nullptr, true));
    return;
  }
  // The focused row must be in view first: if it lay outside the band, Farthest would stop at once
  // and return it.
  ScrollIntoView(F);
  const int32_t ListY = List->GetPosition().Y;
  auto TopOf = [ListY](TFrameListItem* R) { return R->GetPosition().Y + ListY; };
  auto BottomOf = [&](TFrameListItem* R) { return TopOf(R) + R->Height; };
  // The farthest selectable row from F within the band [Lo, Hi], walking away from F.
  auto Farthest = [&](int32_t Lo, int32_t Hi) {
    TFrameListItem* Best = F;
    for (TFrameListItem* R = F; R; R = Down ? List->NextItem(R, true) : List->PrevItem(R, true)) {
      const int32_t Edge = Down ? BottomOf(R) : TopOf(R);
      if (Edge < Lo || Edge > Hi) break;
      Best = R;
    }
    return Best;
  };
  const int32_t Offset = VertOffset(), Page = Viewport->Height;
  TFrameListItem* Target = Farthest(Offset, Offset + Page);
  if (Target == F) {
    // Already at the edge of the view: one page further.
    Target = Down ? Farthest(TopOf(F), TopOf(F) + Page) : Farthest(BottomOf(F) - Page, BottomOf(F));
  }
  List->FocusItem(Target);
}

void TFrameListBox::ListKey(TKeyboardData* Data) {
  if (Data->Kind != kk_Down || !List) return;
  const uint8_t Mods = Data->Shift & (ss_Shift | ss_Ctrl | ss_Alt);
  // Shift and Alt do not block paging, but Ctrl does. Handled is set just for the keys used here,
  // so the others remain unhandled.
  if ((Data->Key == vk_Prior || Data->Key == vk_Next) && !(Mods & ss_Ctrl)) {
    PageKey(Data->Key == vk_Next);
    Data->Handled = true;
  } else if (Data->Key == 'A' && Mods == ss_Ctrl && List->MultiSelect) {
    List->SelectAll();
    Data->Handled = true;
  }
}

void TFrameListBox::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  // Events from other senders belong to the scroll box; those of the list end here and are not
  // passed to the base.
  if (!List || Sender != List) {
    inherited::HandleEvent(Sender, Code, Data);
    return;
  }
  switch (Code) {
    case fc_Changed:
      UpdateListSize();
      break;
    case fc_MouseEvent:
      if (auto* M = dynamic_cast<TMouseData*>(Data); M && M->Kind == TMouseKind::Wheel) Wheel(M);
      break;
    case fc_UnhandledKey:
      if (auto* K = dynamic_cast<TKeyboardData*>(Data)) ListKey(K);
      break;
    case fc_FocusedChildChanged:
      ScrollIntoView(List->FocusedItem());
      break;
    default:
      break;
  }
}

void TFrameListBox::MouseEvent(TMouseData* MouseData) {
  inherited::MouseEvent(MouseData);
  if (FocusOnPress && List && MouseData->Kind == TMouseKind::Down && !MouseData->Captured && List->GetFocusable())
    List->SetFocus();
}

void TFrameListBox::Resized() {
  inherited::Resized();
  UpdateListSize();
}

bool TFrameListBox::ContainsPoint(int32_t X, int32_t Y) {
  // Without FocusOnPress the box claims no point itself. The right and bottom edges are outside:
  // at Width 100, X runs from 0 to 99.
  return FocusOnPress && X >= 0 && X < Width && Y >= 0 && Y < Height;
}

int32_t TFrameListBox::GetPreferredWidth() {
  // Adds what the box needs around its viewport: a list of 180 in a box of 220 with a viewport of
  // 200 gives 180 + 20 = 200.
  return (List ? List->GetPreferredWidth() : 0) + Width - (Viewport ? Viewport->Width : 0);
}

}  // namespace app
