/*
 * Stacks lines of properties on a panel, lays them out in shared columns and moves values between
 * editor controls and text. Adding a property to a listed line, or a line to the list, ends in
 * Relayout, which places the lines from a given index down, compares their height with the list's,
 * and shows, hides or updates the scroll bar. Scrolling moves the panel as a whole, so its negated
 * y position is the scroll offset and no line is laid out again. Lines look up their column format
 * by index through the list, so a changed format takes effect at the next layout.
 */
#include "controls/kvFrameOptionsList.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/kvStyledControls.h"
#include "foundation/kxExceptions.h"
#include "text/kvTextElement.h"

namespace app {

using kvDrawFrameUtils::TMouseData;

// Read when a caption is set, so changing it leaves captions already set as they are.
constinit bool StripPropAmpersands = true;

namespace {

// Accepts an optional minus and digits and nothing else: no plus sign, spaces or empty text, and a
// lone "-" fails too. V is left untouched on failure.
bool ParseDecimal(const std::u16string& S, int32_t& V) {
  if (S.empty() || S.size() > 10) return false;
  int64_t R = 0;
  size_t I = 0;
  const bool Neg = S[0] == u'-';
  if (Neg) I = 1;
  if (I >= S.size()) return false;
  for (; I < S.size(); ++I) {
    if (S[I] < u'0' || S[I] > u'9') return false;
    R = R * 10 + (S[I] - u'0');
  }
  V = static_cast<int32_t>(Neg ? -R : R);
  return true;
}

std::u16string Decimal(int32_t V) {
  const std::string S = std::to_string(V);
  return std::u16string(S.begin(), S.end());
}

// Case-insensitive equality for the value names (ASCII letters fold).
bool SameName(const std::u16string& A, const std::u16string& B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    char16_t X = A[I], Y = B[I];
    if (X >= u'a' && X <= u'z') X = char16_t(X - 32);
    if (Y >= u'a' && Y <= u'z') Y = char16_t(Y - 32);
    if (X != Y) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TOptionsProp

TOptionsProp::TOptionsProp(TDrawFrame* AFrame) : TFrameControl(AFrame) {
  Margins = {ScaleX(3), ScaleY(4), ScaleX(3), ScaleY(4)};
}

// The old control is only unsubscribed; it is neither freed nor taken out of the property here.
// The subscription is what lets HandleEvent see a radio button being checked.
void TOptionsProp::SetControls(TFrameControl* AControl, TFrameCaption* ACaption) {
  if (Control && Control != AControl) Control->GetEvents()->Unsubscribe(fc_Changed, this);
  Control = AControl;
  CaptionControl = ACaption;
  if (Control) Control->GetEvents()->Subscribe(fc_Changed, this);
  Arrange();
}

// A value that parses as an index into ValueNames comes back as that name: with names Low, Mid,
// High the value "2" reads as "High". A value that is no number, or is out of range, is returned
// as it stands.
std::u16string TOptionsProp::GetValueText() {
  std::u16string V;
  AccessValue(V, std::u16string(), false);
  int32_t I = 0;
  if (!ValueNames.empty() && ParseDecimal(V, I) && I >= 0 && I < Length(ValueNames))
    return ValueNames[static_cast<size_t>(I)];
  return V;
}

// The reverse of GetValueText: a known name is written as its index, so "high" in Low, Mid, High
// writes "2". With duplicate names the first one wins, and text that matches no name is written
// unchanged.
void TOptionsProp::SetValueText(const std::u16string& Text) {
  std::u16string Old;
  for (int32_t I = 0; I < Length(ValueNames); ++I)
    if (SameName(ValueNames[static_cast<size_t>(I)], Text)) {
      AccessValue(Old, Decimal(I), true);
      return;
    }
  AccessValue(Old, Text, true);
}

void TOptionsProp::Arrange() {
  if (!Control) return;
  if (!ExtraControl) {
    Control->SetBoundsRect({0, 0, Width, Height});
    return;
  }
  // With an extra control, Control keeps its preferred width and the extra one takes the rest. At
  // margins of 3 and a preferred width of 100 the extra control starts at x 106.
  const int32_t W = Control->GetPreferredWidth();
  Control->SetBoundsRect({0, 0, W, Height});
  const int32_t X = W + Margins.Left + Margins.Right;
  // Centred one pixel low: in a height of 20, a 14 pixel control spans 4 to 18. Taking the larger
  // of X and Width gives a zero width, not a negative one, when no room is left.
  ExtraControl->SetBoundsRect({X, (Height - ExtraControl->Height) / 2 + 1, std::max(X, Width),
                               (Height - ExtraControl->Height) / 2 + 1 + ExtraControl->Height});
}

// The base property stores no value and reads as empty; a derived class supplies the access.
void TOptionsProp::AccessValue(std::u16string& Value, const std::u16string&, bool) { Value.clear(); }

// Returns the caption as shown, so ampersands removed by SetDataText are missing from it.
void TOptionsProp::GetDataText(std::u16string& Text) { Text = CaptionControl ? CaptionControl->Caption : std::u16string(); }

void TOptionsProp::SetDataText(const std::u16string& Text) {
  if (CaptionControl) {
    const bool Strip = StripPropAmpersands && Text.find(u'&') != std::u16string::npos;
    CaptionControl->SetCaption(Strip ? RemoveAmpersands(Text) : Text);
  }
  Arrange();
}

// An unknown name is ignored, and the result of SetValueIndex is not passed on.
void TOptionsProp::SetValueByName(const std::u16string& Name, bool Flag) {
  const int32_t I = Params.IndexOf(Name);
  if (I >= 0) SetValueIndex(Params.Items[static_cast<size_t>(I)].Value, Flag);
}

bool TOptionsProp::SetValueIndex(int32_t, bool) { return false; }

bool TOptionsProp::HasValue() { return false; }

void TOptionsProp::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (Code == fc_Changed && Sender == Control && Line && Line->List) {
    // Radio buttons sit in separate properties, so exclusion is done here, across the lines of the
    // list, for properties with the same Group. If unchecking one raises fc_Changed in turn, its
    // handler finds Checked false and goes no further.
    if (auto* R = dynamic_cast<TFrameRadioButton*>(Control); R && R->Checked) {
      for (TOptionsLine* L : Line->List->Lines)
        for (TOptionsProp* P : L->Props) {
          if (P == this || P->Group != Group) continue;
          if (auto* Other = dynamic_cast<TFrameRadioButton*>(P->Control)) Other->SetChecked(false);
        }
    }
  }
  inherited::HandleEvent(Sender, Code, Data);
}

void TOptionsProp::Resized() {
  Arrange();
  inherited::Resized();
}

bool TOptionsProp::ContainsPoint(int32_t, int32_t) { return false; }

int32_t TOptionsProp::GetPreferredWidth() { return Control ? Control->GetPreferredWidth() : Width; }

// Without a control the current height is the answer, which lets a spacer keep the height
// CreateSpacerProp gave it.
int32_t TOptionsProp::GetHeightForWidth(int32_t AWidth) { return Control ? Control->GetHeightForWidth(AWidth) : Height; }

TOptionsProp* CreateSpacerProp(TDrawFrame* Frame) {
  TOptionsProp* P = New<TOptionsProp>(Frame).Detach();
  P->SetSize(0, OptionsSpacerHeight);
  return P;
}

// ---------------------------------------------------------------------------------------------
// TOptionsPropProxy

void TOptionsPropProxy::AccessValue(std::u16string& Value, const std::u16string& NewValue, bool Write) {
  // Cleared first, so the value reads as empty when the control or the procedure is missing.
  Value.clear();
  if (Control && ValueProc) ValueProc(Value, Control, NewValue, Write);
}

bool TOptionsPropProxy::HasValue() { return ValueProc != nullptr; }

// ---------------------------------------------------------------------------------------------
// TOptionsLine

TOptionsLine::TOptionsLine(TDrawFrame* AFrame) : TFramePanel(AFrame, std::u16string()) { AcceptsWheel = false; }

TOptionsProp* TOptionsLine::AddProp(TOptionsPropCreator Creator, const std::u16string* DataText,
                                    const std::u16string* ValueText) {
  return InsertProp(PropCount(), Creator, DataText, ValueText);
}

TOptionsProp* TOptionsLine::InsertProp(int32_t I, TOptionsPropCreator Creator, const std::u16string* DataText,
                                       const std::u16string* ValueText) {
  if (I < 0 || I > PropCount() || !Creator) return nullptr;
  TOptionsProp* P = nullptr;
  {
    // The inner controls leave the wheel to the list.
    WheelPassThrough Pass;
    P = Creator(CreateChildFrame());
  }
  if (!P) return nullptr;
  // Set before the texts, because a change event raised while the value is written reaches the
  // list through Line.
  P->Line = this;
  if (DataText) P->SetDataText(*DataText);
  if (ValueText) P->SetValueText(*ValueText);
  P->Group = Group;
  Props.insert(Props.begin() + I, P);
  // A line without a list gets its layout here; one in a list is laid out again by Relayout below.
  LayoutProps();
  // The line's new height moves the lines below it and may bring in the scroll bar.
  if (List) List->Relayout(LineIndex);
  return P;
}

// Drops the pointer so that Props holds no control that has left the line. The remaining
// properties are not laid out again here.
void TOptionsLine::ChildRemoved(TFrameControl* Child) {
  std::erase(Props, Child);
  inherited::ChildRemoved(Child);
}

bool TOptionsLine::ContainsPoint(int32_t, int32_t) { return false; }

void TOptionsLine::Dispose() {
  // List is cleared before the call, so the line no longer points to the list while it is being
  // taken out.
  if (List) std::exchange(List, nullptr)->LineGone(this);
  inherited::Dispose();
}

int32_t TOptionsLine::ColumnX(int32_t I) {
  const int32_t W = List ? List->Width - List->Margins.Left - List->Margins.Right - List->ShownBarWidth() : Width;
  if (I <= 0) return 0;
  TOptionsLineFormat* F = List ? List->GetLineFormat(FormatIndex) : nullptr;
  // Boundary I is column I - 1's x: property 0 starts at the line's start, the last ends at its end.
  if (!F || I - 1 >= F->Count()) return W;
  int32_t X = std::min(F->Columns[static_cast<size_t>(I - 1)], W);
  // Later boundaries pull this one left: with columns {80, 50}, boundary 1 lies at 50.
  if (F->MonotoneColumns)
    for (int32_t J = I; J < F->Count(); ++J) X = std::min(X, F->Columns[static_cast<size_t>(J)]);
  return std::max(X, 0);
}

// Works in two passes, since the line's height is known only after each property has been sized to
// its column; the second pass then centres them vertically.
void TOptionsLine::LayoutProps() {
  int32_t LineHeight = 0;
  for (int32_t I = 0; I < PropCount(); ++I) {
    TOptionsProp* P = Props[static_cast<size_t>(I)];
    const int32_t Span = ColumnX(I + 1) - ColumnX(I);
    const int32_t H = P->AutoSize(std::max(Span - P->Margins.Left - P->Margins.Right, 0));
    LineHeight = std::max(LineHeight, P->Margins.Top + H + P->Margins.Bottom);
  }
  int32_t LineWidth = 0;
  if (List) {
    LineWidth = List->Width - List->ShownBarWidth();
  } else {
    for (TOptionsProp* P : Props) LineWidth = std::max(LineWidth, P->GetBoundsRect().Right);
  }
  SetSize(LineWidth, LineHeight);
  // The panel sits at the list's left margin and LayoutLines puts the line at minus that margin,
  // so the line starts at the list's edge. The margin is added back here for the properties.
  const int32_t Offset = List ? List->Margins.Left : 0;
  for (int32_t I = 0; I < PropCount(); ++I) {
    TOptionsProp* P = Props[static_cast<size_t>(I)];
    const int32_t Left = ColumnX(I);
    const int32_t Span = ColumnX(I + 1) - Left;
    const int32_t H = P->Height;
    const int32_t X = Offset + Left + P->Margins.Left;
    const int32_t Y = (LineHeight - (P->Margins.Top + H + P->Margins.Bottom)) / 2 + P->Margins.Top;
    P->SetBoundsRect({X, Y, X + std::max(Span - P->Margins.Left - P->Margins.Right, 0), Y + H});
  }
}

// ---------------------------------------------------------------------------------------------
// TFrameOptionsList

TFrameOptionsList::TFrameOptionsList(TFrameControl* ARoot, bool AFillClient, bool ACreateContent, bool ATakeFocus)
    : TFormComponent(ARoot, AFillClient, ACreateContent, ATakeFocus) {}

void TFrameOptionsList::Dispose() {
  inherited::Dispose();
  Formats.clear();
}

// LineColor is read here for the panel and in InsertLine for each new line, so set it beforehand;
// a later change does not recolour them.
void TFrameOptionsList::CreateContent() {
  Panel = NewChildControl<TFramePanel>(this, std::u16string());
  Panel->SetColor(LineColor);
  Panel->HitMode = ph_Hit;
  Panel->GetEvents()->Subscribe(fc_MouseEvent, this);
  Panel->GetEvents()->Subscribe(fc_FocusedChildChanged, this);
  Panel->GetEvents()->Subscribe(fc_Disposing, this);
  GetEvents()->Subscribe(fc_MouseEvent, this);
  TOptionsLineFormat* F = GetLineFormat(0);
  F->AddColumn(ScaleX(12));
  F->MonotoneColumns = true;
}

// Once the panel exists, new children go on it and scroll with it. The scroll bar takes its frame
// from the inherited method instead, which keeps it off the moving panel.
TDrawFrame* TFrameOptionsList::CreateChildFrame() {
  return Panel ? Panel->CreateChildFrame() : inherited::CreateChildFrame();
}

TFrameScrollBar* TFrameOptionsList::CreateScrollBar(TDrawFrame* AFrame) {
  APP_ASSERT(CreateScrollBarHook != nullptr, u"No scroll bar creator");
  TFrameScrollBar* B = CreateScrollBarHook(AFrame, 2, nullptr).Detach();
  // The list handles the wheel itself in HandleEvent.
  B->AcceptsWheel = false;
  return B;
}

// Makes formats on demand: asking for index 5 grows the vector to six entries and fills only that
// one. The returned pointer survives later growth, because the vector holds references to the
// formats and not the formats themselves.
TOptionsLineFormat* TFrameOptionsList::GetLineFormat(int32_t I) {
  if (I < 0) return nullptr;
  if (I >= Length(Formats)) Formats.resize(static_cast<size_t>(I) + 1);
  RefPtr<TOptionsLineFormat>& F = Formats[static_cast<size_t>(I)];
  if (!F) F = New<TOptionsLineFormat>();
  return F.Get();
}

TOptionsLine* TFrameOptionsList::AddLine(int32_t FormatIndex) {
  return InsertLine(CreateChildFrame(), -1, FormatIndex);
}

TOptionsLine* TFrameOptionsList::LastLine() { return Lines.empty() ? AddLine(0) : Lines.back(); }

TOptionsLine* TFrameOptionsList::InsertLine(TDrawFrame* AFrame, int32_t I, int32_t FormatIndex) {
  // A last line without properties has no height, so it is given a spacer and becomes a visible
  // gap. This happens wherever the new line goes, even in the middle.
  if (!Lines.empty() && Lines.back()->PropCount() == 0) {
    Lines.back()->AddProp(&CreateSpacerProp, nullptr, nullptr);
  }
  if (I < 0 || I > Length(Lines)) I = Length(Lines);
  TOptionsLine* L = New<TOptionsLine>(AFrame).Detach();  // a child of the panel
  L->List = this;
  L->SetColor(LineColor);
  L->FormatIndex = FormatIndex;
  // Properties take their Group from the line, so raising GroupCounter before adding lines starts
  // a new radio group.
  L->Group = GroupCounter;
  Lines.insert(Lines.begin() + I, L);
  for (int32_t J = I; J < Length(Lines); ++J) Lines[static_cast<size_t>(J)]->LineIndex = J;
  Relayout(I);
  return L;
}

void TFrameOptionsList::DeleteLine(int32_t I) {
  if (!Panel || I < 0 || I >= Length(Lines)) return;
  TOptionsLine* L = Lines[static_cast<size_t>(I)];
  // The line is taken out and its List cleared before it is freed, so its Dispose does not call
  // back into the list.
  LineGone(L);
  L->List = nullptr;
  Free(L);  // a child control leaves its parent as it goes
  // After the last line goes, this index equals the line count: no line is placed, but the panel
  // height and the scroll bar are still brought up to date.
  Relayout(std::min(I, Length(Lines)));
}

// Neither frees the line nor lays out the rest; it only removes the entry and renumbers. A line no
// longer in Lines is ignored.
void TFrameOptionsList::LineGone(TOptionsLine* Line) {
  const auto It = std::find(Lines.begin(), Lines.end(), Line);
  if (It == Lines.end()) return;
  Lines.erase(It);
  for (int32_t J = 0; J < Length(Lines); ++J) Lines[static_cast<size_t>(J)]->LineIndex = J;
}

bool TFrameOptionsList::ScrollBarShown() const { return ScrollBar && ScrollBar->IsShown(); }

int32_t TFrameOptionsList::ShownBarWidth() const { return ScrollBarShown() ? ScrollBar->Width : 0; }

int32_t TFrameOptionsList::ScrollOffset() const { return Panel ? -Panel->GetPosition().Y : 0; }

int32_t TFrameOptionsList::ScrollRange() const { return Panel ? std::max(Panel->Height - Height, 0) : 0; }

// Starts below the line before From and relies on that line's position and height being current.
// Hidden lines take no space. The result is the content height with margins, which can be less
// than the panel's, since the panel is kept at least as high as the list.
int32_t TFrameOptionsList::LayoutLines(int32_t From) {
  From = std::clamp(From, 0, Length(Lines));
  int32_t Y = Margins.Top;
  if (From > 0) {
    const TOptionsLine* Before = Lines[static_cast<size_t>(From - 1)];
    Y = Before->GetPosition().Y + (Before->IsShown() ? Before->Height : 0);
  }
  for (int32_t I = From; I < Length(Lines); ++I) {
    TOptionsLine* L = Lines[static_cast<size_t>(I)];
    L->LayoutProps();
    L->SetPosition(-Margins.Left, Y);
    if (L->IsShown()) Y += L->Height;
  }
  if (!Panel) return Y + Margins.Bottom;
  if (!ScrollBarShown()) Panel->SetPosition(Margins.Left, 0);
  Panel->SetSize(Width - ShownBarWidth() - Margins.Left - Margins.Right, std::max(Y + Margins.Bottom, Height));
  return Y + Margins.Bottom;
}

// The lines are measured with the bar as it is now. If the need for it has changed, ShowScrollBar
// lays them out again at the new width, but the returned height is still that of the first pass.
int32_t TFrameOptionsList::Relayout(int32_t From) {
  const int32_t Content = LayoutLines(From);
  const bool Needed = Height < Content;
  if (Needed != ScrollBarShown())
    ShowScrollBar(Needed);
  else if (ScrollBarShown())
    UpdateScrollBar();
  return Content;
}

void TFrameOptionsList::ShowScrollBar(bool Show) {
  if (Show == ScrollBarShown()) return;
  if (Show) {
    if (!ScrollBar) {
      ScrollBar = CreateScrollBar(inherited::CreateChildFrame());
      ScrollBar->GetEvents()->Subscribe(fc_Changed, this);
    }
    ScrollBar->SetVisible(true);
    // Its thickness counts in the lines' width from now on.
    ScrollBar->SetSize(ScrollBar->Width, Height);
  } else {
    ScrollBar->SetVisible(false);
    if (Panel) Panel->SetPosition(Margins.Left, 0);
  }
  // The bar changes the width of the lines, so they are laid out from the top. LayoutLines, unlike
  // Relayout, does not decide on the bar again, which avoids a loop.
  LayoutLines(0);
  UpdateScrollBar();
}

void TFrameOptionsList::UpdateScrollBar() {
  if (!ScrollBar) return;
  ScrollBar->SetSize(ScrollBar->Width, Height);
  ScrollBar->SetPosition(Width - ScrollBar->Width, 0);
  // Past this check the range is at least 1, so the divisions by R below are sound.
  if (!ScrollBarShown() || !Panel || Panel->Height <= Height) return;
  const int32_t Range = ScrollRange();
  const int32_t Offset = std::clamp(ScrollOffset(), 0, Range);
  // Content that has shrunk can leave the panel scrolled too far; this pulls it back.
  if (Offset != ScrollOffset()) Panel->SetPosition(Margins.Left, -Offset);
  const float R = static_cast<float>(Range);
  // With a panel of 600 in a list of 200, the range is 400, so an offset of 100 gives position
  // 0.25 and a visible share of one third.
  ScrollBar->SetValues(Offset / R, static_cast<float>(Height) / static_cast<float>(Panel->Height), false);
  ScrollBar->SetSmallStep(static_cast<float>(ScaleY(32)) / R);
  ScrollBar->SetLargeStep(static_cast<float>(Height) / R);
}

// Leaves the scroll bar alone, since the bar's own change event comes through here; the wheel
// branch calls UpdateScrollBar afterwards.
void TFrameOptionsList::SetOffset(int32_t Offset) {
  if (!Panel) return;
  Panel->SetPosition(Margins.Left, -std::clamp(Offset, 0, ScrollRange()));
}

// R is in panel coordinates, and an empty one is ignored. The panel moves just far enough: in a
// list of 200 with the panel at y -50, a bottom edge of 260 moves it to -60. The top edge is
// tested first, then the bottom.
void TFrameOptionsList::ScrollIntoView(const TRect& R) {
  if (!Panel || R.Left >= R.Right || R.Top >= R.Bottom) return;
  const int32_t PY = Panel->GetPosition().Y;
  if (PY + R.Top < 0)
    Panel->SetPosition(Panel->GetPosition().X, -R.Top);
  else if (PY + R.Bottom > Height)
    Panel->SetPosition(Panel->GetPosition().X, Height - R.Bottom);
  else
    return;
  UpdateScrollBar();
}

void TFrameOptionsList::ScrollLineIntoView(TOptionsLine* Line) {
  if (Line && ScrollBarShown()) ScrollIntoView(Line->GetBoundsRect());
}

void TFrameOptionsList::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (Code == fc_Disposing && Panel && Sender == Panel) {
    // The lines are children of the panel, so their pointers are dropped along with it.
    Panel = nullptr;
    Lines.clear();
  } else if (Code == fc_Changed && ScrollBar && Sender == ScrollBar && ScrollBarShown()) {
    SetOffset(Round32(ScrollRange() * double(ScrollBar->Position)));
  } else if (Code == fc_MouseEvent && (Sender == Panel || Sender == this)) {
    auto* M = dynamic_cast<TMouseData*>(Data);
    if (M && M->Kind == TMouseKind::Down && M->Button == TMouseButton::Left && FocusOnClick && Panel) {
      Panel->SetFocusedChild(nullptr);
      Panel->SetFocus();
    } else if (M && M->Kind == TMouseKind::Wheel && ScrollBarShown()) {
      TControlStyles* S = GetControlStyles();
      // A pixel amount takes precedence over whole steps. Both are negated, so a positive wheel
      // movement reduces the offset: one step at 96 DPI moves it by -32.
      const int32_t Delta = M->Wheel.ScrollY != 0
                                ? -Round32(M->Wheel.ScrollY * (S ? S->ScaleFactorY : 1.0))
                                : -(M->Wheel.StepsY * ScaleY(32));
      SetOffset(ScrollOffset() + Delta);
      UpdateScrollBar();
      // The lines have moved under a mouse that may not have.
      RefreshHover();
    }
  } else if (Code == fc_FocusedChildChanged && Panel && Sender == Panel) {
    // The cast gives null when the focus goes to no line, and ScrollLineIntoView ignores null.
    ScrollLineIntoView(dynamic_cast<TOptionsLine*>(Panel->FocusedChild));
  }
  inherited::HandleEvent(Sender, Code, Data);
}

void TFrameOptionsList::Resized() {
  if (ScrollBar) UpdateScrollBar();
  // A new width affects the columns of every line, so layout starts at the top.
  Relayout(0);
  inherited::Resized();
}

void TFrameOptionsList::FocusChanged() {
  // The focused line may have been scrolled out of view while the focus was elsewhere.
  if (Focused && Panel) ScrollLineIntoView(dynamic_cast<TOptionsLine*>(Panel->FocusedChild));
  inherited::FocusChanged();
}

}  // namespace app
