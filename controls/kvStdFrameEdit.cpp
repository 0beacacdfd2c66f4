/*
 * Runs a one-line text edit: it keeps the text, draws it with its selection and caret, and turns
 * keys, mouse, menu commands and input-client calls into edits. Text changes funnel through
 * TFrameEditText::InsertText, which lets TStdUndo record the old selection, replaces that range in
 * TTextStore, collapses the selection and then updates the caret and fires the change. Caret and
 * Anchor are the state these classes share: an edit of some other range first selects it. Caret
 * may lie on either side of Anchor, so many lengths here are signed. Initialize_kvStdFrameEdit
 * builds the menu template that ShowContextMenu copies.
 */
#include "controls/kvStdFrameEdit.h"

#include <algorithm>
#include <utility>

#include "controls/kvStyledControls.h"
#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"
#include "text/kvTextElement.h"
#include "winapp/kvClipbrd.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kvMenuServices.h"

namespace app {

using kvDrawFrameUtils::TKeyboardData;
using kvDrawFrameUtils::TMouseData;

// Template for the popup menu; this pointer holds a counted reference from
// Initialize_kvStdFrameEdit until Finalize_kvStdFrameEdit frees it. While it is null,
// ShowContextMenu returns false.
constinit TMenuDesc* EditContextMenu = nullptr;

namespace {

constinit bool Initialized = false;

constexpr uint16_t VK_Back = 8;
constexpr uint16_t VK_Insert = 0x2D;
constexpr uint16_t VK_Delete = 0x2E;
constexpr uint16_t VK_Apps = 0x5D;
// Masking drops other bits of the shift state, so that exact tests such as Mods == ss_Ctrl hold.
constexpr uint8_t ModifierMask = ss_Cmd | ss_Shift | ss_Alt | ss_Ctrl;
constexpr int32_t TextCursor = 3;

int64_t Now() { return StyledControlsClock(); }

// The letter keys arrive as their upper-case virtual-key codes.
constexpr uint16_t KeyOf(char C) { return static_cast<uint16_t>(C); }

}  // namespace

// Units from 128 up count as word characters, so accented letters do not split a word. In ASCII
// anything but a digit or letter delimits, the underscore included.
bool IsWordDelimiter(char16_t C) {
  if (C >= 128) return false;
  return !((C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'));
}

// Skips delimiters to the left, then the word before them. In "ab, cd" from 4 it passes the space
// and comma to 2, then "ab" to 0.
int32_t PrevWordStart(const std::u16string& Text, int32_t Caret) {
  int32_t I = std::clamp(Caret, 0, Length(Text));
  while (I > 0 && IsWordDelimiter(Text[static_cast<size_t>(I - 1)])) --I;
  while (I > 0 && !IsWordDelimiter(Text[static_cast<size_t>(I - 1)])) --I;
  return I;
}

// Skips delimiters, a word, and the delimiters after it, so it stops at the start of a following
// word. In "ab, cd" from 0 it gives 4; from 2, already among delimiters, it jumps to 4, passes
// "cd" and gives 6.
int32_t NextWordStart(const std::u16string& Text, int32_t Caret) {
  const int32_t N = Length(Text);
  int32_t I = std::clamp(Caret, 0, N);
  while (I < N && IsWordDelimiter(Text[static_cast<size_t>(I)])) ++I;
  while (I < N && !IsWordDelimiter(Text[static_cast<size_t>(I)])) ++I;
  while (I < N && IsWordDelimiter(Text[static_cast<size_t>(I)])) ++I;
  return I;
}

// ---------------------------------------------------------------------------------------------
// TTextStore

TTextStore::TTextStore(TFrameHandler* AOwner, const TFontParams& AFont) : Owner(AOwner), Font(AFont) {
  APP_ASSERT(Owner && Owner->Frame, u"TTextStore needs a frame");
  ReadMetrics();
}

void TTextStore::Dispose() {
  Element.Reset();
  inherited::Dispose();
}

// Resets the metrics first, so that without a frame they hold defaults and not those of the
// previous font.
void TTextStore::ReadMetrics() {
  Metrics = TFontMetrics();
  if (Owner && Owner->Frame) Owner->Frame->GetFontMetrics(Metrics, Font);
}

// One mask character per unit of Text keeps positions in the drawn string equal to positions in
// the real one, which the caret and selection rely on.
std::u16string TTextStore::DisplayText() const {
  if (PasswordChar == 0) return Text;
  return std::u16string(Text.size(), PasswordChar);
}

// Builds the laid-out text on first need and caches it. Changes to the text, the font face or the
// password character must reset Element, or stale text would be drawn and measured. Empty text
// gives null, which callers have to handle.
TTextElement* TTextStore::GetElement() {
  if (!Element && !Text.empty() && Owner && Owner->Frame) {
    const std::u16string S = DisplayText();
    Element = Owner->Frame->CreateTextElement(S, 1, Length(S), Font, 0);
  }
  return Element.Get();
}

// Horizontal offset of a caret position from the start of the text, before scrolling and
// alignment. Positions below 0 give 0 and those past the end give the end; empty text gives 0.
int32_t TTextStore::CaretOffset(int32_t Position) {
  if (Position <= 0) return 0;
  TTextElement* E = GetElement();
  if (!E) return 0;
  return E->GetCaretPos(std::min(Position, E->Length)).After;
}

int32_t TTextStore::TextWidth() { return CaretOffset(Length(Text)); }

void TTextStore::Draw(TDrawSurfaceEx* Surface, TPoint Origin, const TRect& Clip) {
  if (TTextElement* E = GetElement()) Surface->DrawTextElement(E, Origin, Clip);
}

// Writes the colours into the cached element too, so a colour change needs no new layout. Paint
// depends on this, as it switches colours several times in one pass.
void TTextStore::SetColors(const TFontParams& ColorPart) {
  Font.Color = ColorPart.Color;
  Font.BkColor = ColorPart.BkColor;
  Font.Transparent = ColorPart.Transparent;
  if (Element) {
    Element->FontParams.Color = ColorPart.Color;
    Element->FontParams.BkColor = ColorPart.BkColor;
    Element->FontParams.Transparent = ColorPart.Transparent;
  }
}

// With the same face only the colours are taken over and the layout is kept. Otherwise the element
// is dropped, and Font must be set before ReadMetrics, which measures with it.
void TTextStore::SetFont(const TFontParams& AFont) {
  if (SameFontFace(Font, AFont)) {
    SetColors(AFont);
    return;
  }
  Element.Reset();
  Font = AFont;
  ReadMetrics();
}

void TTextStore::SetPasswordChar(char16_t Ch) {
  if (Ch == PasswordChar) return;
  PasswordChar = Ch;
  Element.Reset();
}

// A negative Len means the range that ends at Pos. In "hello", Pos 5, Len -2 and "y" give Start 3
// and Count 2, so the text becomes "hely" and the result is 4, the position after the new text.
int32_t TTextStore::ReplaceRange(int32_t Pos, int32_t Len, const std::u16string& NewText) {
  Element.Reset();
  const int32_t N = Length(Text);
  const int32_t Start = std::clamp(Len < 0 ? Pos + Len : Pos, 0, N);
  const int32_t Count = std::clamp(Len < 0 ? -Len : Len, 0, N - Start);
  Text.replace(static_cast<size_t>(Start), static_cast<size_t>(Count), NewText);
  return Start + Length(NewText);
}

// ---------------------------------------------------------------------------------------------
// TStdUndo

TStdUndo::TStdUndo(TFrameEditText* AOwner) : TEditTextUndo(AOwner) {
  APP_ASSERT(Owner != nullptr, u"TStdUndo needs an owner");
  // Append grows the list by doubling, so it must not start out empty.
  Items.resize(4);
}

// Undone records are the last RedoCount of the Count in use. Lowering Count forgets them; their
// slots stay in Items and Append clears them on reuse.
void TStdUndo::DropRedo() {
  if (RedoCount <= 0) return;
  Count -= RedoCount;
  RedoCount = 0;
}

TStdUndo::TUndoRecord& TStdUndo::Append() {
  if (Count >= Length(Items)) {
    Items.resize(Items.size() * 2);
    APP_ASSERT(Count < Length(Items), u"Undo capacity");
  }
  TUndoRecord& R = Items[static_cast<size_t>(Count++)];
  R = TUndoRecord();
  return R;
}

// Must run before the store changes, because it reads the text about to be replaced from the
// owner's selection. During Apply, Busy is set and the edit goes through unrecorded. A record
// says: at |Pos|, Len units are to be replaced by Text to go back.
bool TStdUndo::BeforeChange(const std::u16string& NewText) {
  if (!Owner || Busy > 0) return true;
  DropRedo();
  const int32_t Start = std::min(Owner->Anchor, Owner->Caret);
  const int32_t Sel = Owner->Anchor - Owner->Caret;
  TUndoRecord* T = Top();
  // Joins typing that continues where the last record's text ends. Typing "a" at 3 records Pos 3,
  // Len 1; "b" then starts at 4 = 3 + 1, so Len becomes 2 and one undo removes both.
  if (MergeMode == um_Recorded && Sel == 0 && T && Start == std::abs(T->Pos) + T->Len) {
    T->Len += Length(NewText);
    return true;
  }
  // Joins repeated backspaces. In "abc" the first one records "c" with Pos -2; the next has its
  // caret at 2, so "b" is put in front, giving "bc", and Pos becomes -1.
  if (MergeMode == um_Backspace && NewText.empty() && T && T->Len == 0 && T->Pos == -Owner->Caret) {
    T->Text = Owner->GetSelectionText() + T->Text;
    T->Pos += 1;
    MergeMode = um_Recorded;
    return true;
  }
  TUndoRecord& R = Append();
  R.Text = Owner->GetSelectionText();
  // The sign keeps the direction of the selection: negative when the caret was to the right of the
  // anchor. Apply uses it to restore the selection the same way round.
  R.Pos = Sel < 0 ? -Start : Start;
  R.Len = Length(NewText);
  MergeMode = um_Recorded;
  return true;
}

// Called before the owner takes the new values, so that they can be compared with the old ones. A
// selection of just the unit before a collapsed caret is the pattern DeleteRange(Caret, -1) makes,
// and it prepares the backspace merge; other changes end merging. A changed selection drops the
// redo records, just as an edit does.
void TStdUndo::SelectionChanging(int32_t NewCaret, int32_t NewAnchor) {
  if (!Owner || Busy > 0) return;
  DropRedo();
  MergeMode = (NewCaret == NewAnchor + 1 && NewCaret == Owner->Caret && NewCaret == Owner->Anchor) ? um_Backspace
                                                                                                    : um_None;
}

bool TStdUndo::CanApply(bool Redo) {
  if (Busy > 0) return false;
  return Redo ? RedoCount > 0 : Count - RedoCount - 1 >= 0;
}

// Undo and redo share one path, since applying a record turns it into its own inverse. With Count
// 3 and RedoCount 0, undo applies record 2 and sets RedoCount to 1; redo first lowers it to 0 and
// so finds record 2 again.
bool TStdUndo::Apply(bool Redo) {
  if (Busy > 0 || !Owner) return false;
  if (Redo) {
    if (RedoCount < 1) return false;
    --RedoCount;
  }
  const int32_t I = Count - RedoCount - 1;
  if (I < 0) return false;
  // While Busy is set, BeforeChange and SelectionChanging ignore the edits made here. Without
  // that, the replay would record itself and drop the redo records.
  ++Busy;
  ScopeExit Release([this] { --Busy; });
  TUndoRecord& R = Items[static_cast<size_t>(I)];
  const int32_t P = R.Pos;
  const int32_t Start = std::abs(P);
  const std::u16string Text = R.Text;
  std::u16string Removed;
  Owner->ReplaceRange(Start, R.Len, Text, Removed);
  const int32_t D = Length(Text);
  if (P < 0)
    Owner->SetSelectionNotify(Start + D, Start);
  else
    Owner->SetSelectionNotify(Start, Start + D);
  // The record now takes the change back the other way.
  TUndoRecord& After = Items[static_cast<size_t>(I)];
  // Undoing typed "ab" at 3 replaces two units by nothing, so the record changes from an empty
  // Text with Len 2 to Text "ab" with Len 0, which is what redo needs.
  After.Text = std::move(Removed);
  After.Len = D;
  if (!Redo) ++RedoCount;
  MergeMode = um_None;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TEditInputClient

void TEditInputClient::SetSelection(const TTextRange& Range) {
  if (Owner) Owner->SetSelection(Range.Caret, Range.Anchor);
  inherited::SetSelection(Range);
}

// Goes through the owner, so that the change is recorded for undo and notified like typing. Owner
// is null once the edit has been disposed; the call then reports failure.
bool TEditInputClient::ReplaceText(const std::u16string& Text, int32_t Start, int32_t ALength) {
  if (!Owner) return false;
  std::u16string Removed;
  Owner->ReplaceRange(Start, ALength, Text, Removed);
  return true;
}

std::u16string TEditInputClient::GetText(const TTextRange& Range) {
  // Positions count from 0, like the selection and ReplaceText.
  return Owner ? TextOfRange(Owner->GetText(), Range) : std::u16string();
}

int32_t TEditInputClient::GetTextLength() { return Owner ? Owner->TextLength() : 0; }

// ---------------------------------------------------------------------------------------------
// TFrameEditText

TFrameEditText::TFrameEditText(TDrawFrame* AFrame) : TFrameControl(AFrame) {
  TFontParams F;
  GetFontParams(F);
  Store = New<TTextStore>(this, F);
  Baseline = Store->Metrics.Ascent;
  // The alpha byte is cleared, so Paint does not fill the background, yet the colour is still
  // there for working out the inverse caret.
  if (TControlStyles* S = GetControlStyles()) Background = S->TextFone & 0x00FFFFFFu;
  Focusable = true;
  InputClient = New<TEditInputClient>(this);
}

RefPtr<TFrameEditText> CreateEditText(TDrawFrame* Frame, const std::u16string& Name) {
  RefPtr<TFrameEditText> E = New<TFrameEditText>(Frame);
  if (!Name.empty()) E->SetName(Name);
  return E;
}

// Dropping the blink users keeps a later tick from starting another one. The input client may
// outlive the edit through other references, so it is taken out of the form services and its Owner
// is cleared before it is released.
void TFrameEditText::Dispose() {
  while (BlinkUsers > 0) StopBlink();
  Store.Reset();
  Undo.Reset();
  if (InputClient) {
    if (TFormServices* S = GetFormServices(); S && S->GetTextInputClient() == InputClient.Get())
      S->SetTextInputClient(nullptr);
    InputClient->Owner = nullptr;
    InputClient.Reset();
  }
  inherited::Dispose();
}

int32_t TFrameEditText::TextLength() const { return Store ? Length(Store->Text) : 0; }

// Replaces the whole text by an ordinary edit, so unless undo is disabled it can be undone. It
// fires the change and leaves the caret at the end of the new text.
void TFrameEditText::SetText(const std::u16string& Text) {
  ScrollX = 0;
  std::u16string Removed;
  ReplaceRange(0, TextLength(), Text, Removed);
  UpdateCaret();
}

void TFrameEditText::SetPasswordChar(char16_t Ch) {
  // Control characters below 32 turn masking off, as 0 does.
  if (Ch < 32) Ch = 0;
  if (Ch == PasswordChar) return;
  PasswordChar = Ch;
  if (Store) Store->SetPasswordChar(Ch);
  UpdateCaret();
}

void TFrameEditText::SelectAll() { SetSelectionNotify(TextLength(), 0); }

// Clamps both ends to the text and reports whether anything moved. It neither repaints nor
// notifies; callers follow it with UpdateCaret and, where wanted, Changed.
bool TFrameEditText::SetSelection(int32_t ACaret, int32_t AAnchor) {
  const int32_t N = TextLength();
  ACaret = std::clamp(ACaret, 0, N);
  AAnchor = std::clamp(AAnchor, 0, N);
  if (ACaret == Caret && AAnchor == Anchor) return false;
  // Has to come before the two assignments: the undo list compares the new selection with the one
  // still stored here.
  if (!UndoDisabled && Undo) Undo->SelectionChanging(ACaret, AAnchor);
  Caret = ACaret;
  Anchor = AAnchor;
  PassSelectionToClient();
  return true;
}

void TFrameEditText::PassSelectionToClient() {
  // The qualified call bypasses TEditInputClient::SetSelection, which would call back into this
  // control.
  if (InputClient) InputClient->TTextInputClient::SetSelection({Anchor, Caret});
}

// The caret goes to Start and the anchor to Start + ALength, so a negative length puts the anchor
// on the left. Changed fires only if the selection moved and NotifySelection is set.
void TFrameEditText::SelectRange(int32_t Start, int32_t ALength) {
  const bool Moved = SetSelection(Start, Start + ALength);
  UpdateCaret();
  if (Moved && NotifySelection) Changed(nullptr);
}

// Looser than SelectRange about notifying: a move is enough, and with NotifySelection even an
// unmoved selection fires Changed.
void TFrameEditText::SetSelectionNotify(int32_t ACaret, int32_t AAnchor) {
  const bool Moved = SetSelection(ACaret, AAnchor);
  UpdateCaret();
  if (Moved || NotifySelection) Changed(nullptr);
}

// With Shift the anchor stays put: for Anchor 2 and Target 5 the call is SelectRange(5, -3),
// giving caret 5 and anchor 2. Without Shift both ends go to Target.
void TFrameEditText::MoveCaret(uint8_t Shift, int32_t Target) {
  if (Shift & ss_Shift) {
    Target = std::clamp(Target, 0, TextLength());
    SelectRange(Target, Anchor - Target);
  } else {
    SelectRange(Target, 0);
  }
}

// Replaces the selection by Text; an empty Text deletes it. ReadOnly is not tested here: the
// handlers for typing, deleting and pasting test it before they call, while SetText works on a
// read-only edit as well.
void TFrameEditText::InsertText(const std::u16string& Text) {
  if (!Store) return;
  if (!UndoDisabled) {
    if (!Undo) Undo = New<TStdUndo>(this);
    if (!Undo->BeforeChange(Text)) return;
  }
  const int32_t P = Store->ReplaceRange(Caret, Anchor - Caret, Text);
  // Set directly and not through SetSelection, which would tell the undo list of a move and so
  // stop successive keystrokes from merging into one record.
  Caret = P;
  Anchor = P;
  PassSelectionToClient();
  UpdateCaret();
  Changed(nullptr);
}

// Removed receives what the clamped range held, which may be shorter than Count asks. Apply stores
// it as the text for the opposite step.
void TFrameEditText::ReplaceRange(int32_t Pos, int32_t Count, const std::u16string& Text, std::u16string& Removed) {
  SetSelection(Pos, Pos + Count);
  Removed = GetSelectionText();
  InsertText(Text);
}

std::u16string TFrameEditText::GetSelectionText() const {
  const std::u16string T = GetText();
  return TextOfRange(T, {Anchor, Caret});
}

// For callers outside the undo machinery, such as the clipboard: a masked edit gives an empty
// string. GetSelectionText returns the real text, which undo needs.
std::u16string TFrameEditText::GetSelectedText() const {
  return PasswordChar != 0 ? std::u16string() : GetSelectionText();
}

// Alignment counts only while the text is not scrolled. One unit is kept for the caret: a clip 100
// wide and text 59 wide leave 40 free, so right alignment starts at 40 and centring at 20.
int32_t TFrameEditText::TextOriginX() {
  if (Alignment == ea_Left || ScrollX != 0 || !Store) return 0;
  const TRect Clip = TextClipRect();
  const int32_t Free = std::max(Clip.Right - Clip.Left - Store->TextWidth() - 1, 0);
  return Alignment == ea_Right ? Free : Free / 2;
}

// Reaches past the control by the margins or, where these are smaller, by the caret's share on
// that side, so a caret at either end of the text is not cut off. With no margins and a scale of
// 2, it spans -1 to Width + 1.
TRect TFrameEditText::TextClipRect() {
  TControlStyles* S = GetControlStyles();
  const int32_t W = Round32(S ? S->ScaleFactorX : 1.0);
  const int32_t Half = W / 2;
  return {-std::max(Half, Margins.Left), -Margins.Top, Width + std::max(W - Half, Margins.Right),
          Height + Margins.Bottom};
}

// Text and caret may be drawn outside the bounds, so the area to repaint has to include the clip
// rectangle.
void TFrameEditText::UnionUpdateRect(TRect& R) { UnionRect(R, TextClipRect()); }

// Finds the caret position nearest to X; a tie goes to the left one. With offsets 0, 10, 20 a
// point at 14 lies 4 from 10 and 6 from 20, giving 1, and 17 gives 2. The result can be -1 or one
// past the end, so callers must pass it on to code that clamps, as MoveCaret does.
int32_t TFrameEditText::PosFromPoint(int32_t X, int32_t) {
  if (!Store) return 0;
  const int32_t T = ScrollX + X - TextOriginX();
  const int32_t N = TextLength();
  for (int32_t I = 0; I <= N; ++I) {
    const int32_t R = Store->CaretOffset(I) - T;
    if (R >= 0) {
      const int32_t L = T - Store->CaretOffset(std::max(I - 1, 0));
      return R < L ? I : I - 1;
    }
  }
  return N + 1;
}

// To be called after a change of text, selection, font, size or focus: it scrolls the caret into
// view, restarts the blink and tells the input method where the caret is.
void TFrameEditText::UpdateCaret() {
  if (!Store) return;
  if (Focused) {
    const int32_t X = std::max(Store->CaretOffset(Caret), 0);
    // One unit is left for the caret at the right edge. A control without usable width gets a huge
    // view, so ordinary text does not scroll.
    const int32_t View = Width - 1 > 0 ? Width - 1 : 134217727;
    const int32_t Over = Store->TextWidth() - View;
    if (Over <= 0) {
      ScrollX = 0;
    } else {
      // Over is the largest useful scroll, and a shortened text may have left ScrollX beyond it.
      // The loops below move in steps, so the view jumps rather than creeps: with View 100, text
      // 250, caret at 130 and a step of 20, ScrollX goes from 0 to 40 and the caret shows at 90.
      ScrollX = std::min(ScrollX, Over);
      const int32_t Step = std::min(EditScrollStep, View);
      while (std::min(Over, X) < ScrollX) ScrollX = std::max(ScrollX - Step, 0);
      while (std::min(X - View, Over) > ScrollX) ScrollX = std::min(ScrollX + Step, Over);
    }
    CaretViewX = X - ScrollX;
    // Restarting the phase keeps the caret visible right after a key or a move.
    BlinkStart = Now();
    CaretVisible = true;
  } else {
    CaretVisible = false;
  }
  TFormServices* S = GetFormServices();
  // After focus is lost, Active is still set from before, so one last call goes out to switch
  // input off; later updates without focus send nothing.
  if (S && (Focused || ImeParams.Active)) {
    ImeParams.Active = Focused;
    if (Focused) {
      ImeParams.Point = ClientToScreen(CaretViewX, 0);
      GetFontParams(ImeParams.Font);
    }
    S->SetInputParams(ImeParams);
  }
  Invalidate();
}

// Draws the text in layers from the same origin: all of it in normal colours, the selection again
// clipped to its rectangle, then the caret. Glyphs cut by an edge therefore line up. The normal
// colours are put back after each layer, since the store keeps whatever was set last.
void TFrameEditText::Paint(TDrawSurfaceEx* Canvas) {
  if (!Frame || !Store) return;
  if ((Background >> 24) != 0) Canvas->FillRect({0, 0, Width, Height}, Background);
  TFontMetrics M;
  Frame->GetFontMetrics(M, Store->Font);
  const int32_t LineHeight = M.Height != 0 ? M.Height : Height;
  const TPoint Origin{TextOriginX() - ScrollX, 0};
  const TRect Clip = TextClipRect();
  TFontParams F;
  GetFontParams(F);
  Store->SetColors(F);
  Store->Draw(Canvas, Origin, Clip);
  TControlStyles* CS = GetControlStyles();
  if (Focused && !SelectionEmpty()) {
    const int32_t X1 = Store->CaretOffset(Caret), X2 = Store->CaretOffset(Anchor);
    TRect R{Origin.X + std::min(X1, X2), 0, Origin.X + std::max(X1, X2), LineHeight};
    if (IntersectRect(R, Clip)) {
      TFontParams Sel = F;
      if (CS) {
        Sel.Color = CS->SelFont.Color;
        Sel.BkColor = CS->SelFont.BkColor;
      }
      Sel.Transparent = false;
      Store->SetColors(Sel);
      Store->Draw(Canvas, Origin, R);
      Store->SetColors(F);
    }
  }
  if (Focused && CaretVisible) {
    const int32_t W = ScaleX(1);
    const int32_t X = TextOriginX() + CaretViewX - W / 2;
    TRect R{X, 0, X + W, LineHeight};
    if (IntersectRect(R, Clip)) {
      // The caret is an opaque bar in the inverted background colour, and the text under it is
      // redrawn in the background colour to stay readable. A background of 00FFFFFF gives
      // FF000000.
      const uint32_t Inverse = 0xFF000000u | (~Background & 0x00FFFFFFu);
      Canvas->FillRect(R, Inverse);
      TFontParams Inv = F;
      Inv.Color = ColorAToFColor(Background);
      Inv.BkColor = ColorAToFColor(Inverse);
      Inv.Transparent = false;
      Store->SetColors(Inv);
      Store->Draw(Canvas, Origin, R);
      Store->SetColors(F);
    }
  }
}

int32_t TFrameEditText::HitTest(TMouseData* MouseData) {
  // An unfocused editor lets the wheel reach the control around it.
  if (MouseData->Kind == TMouseKind::Wheel && !Focused) return 0;
  const TPoint P = MouseData->Pos;
  return P.X >= 0 && P.X < Width && P.Y >= 0 && P.Y < Height ? 1 : 0;
}

void TFrameEditText::MouseEvent(TMouseData* M) {
  RefPtr<TFrameEditText> Keep(this);
  inherited::MouseEvent(M);
  if (!IsEnabled()) return;
  M->Cursor = TextCursor;
  switch (M->Kind) {
    case TMouseKind::Down:
      if (Focused) {
        if (M->Button == TMouseButton::Left) MoveCaret(M->Shift, PosFromPoint(M->Pos.X, M->Pos.Y));
      } else if (M->Button == TMouseButton::Left && (M->Shift & (ss_Shift | ss_Ctrl)) == 0) {
        MoveCaret(0, PosFromPoint(M->Pos.X, M->Pos.Y));
        // Gaining focus selects the whole text. While this flag is set, pointer moves do not drag
        // the selection, so a slight movement during the focusing click leaves it intact.
        FocusClick = !M->Captured;
        SetFocus();
      } else {
        SetFocus();
      }
      break;
    case TMouseKind::Up:
      if (M->Captured && M->Button == M->CapturedButton) {
        FocusClick = false;
        if (M->Button == TMouseButton::Right) ShowContextMenu(M->ScreenPos);
      }
      break;
    case TMouseKind::Move:
      if (M->Captured && M->CapturedButton == TMouseButton::Left && !FocusClick)
        MoveCaret(ss_Shift, PosFromPoint(M->Pos.X, M->Pos.Y));
      break;
    case TMouseKind::DoubleClick:
      if (M->Button == TMouseButton::Left) {
        // The word under the pointer: a press on the left half of a word's first letter puts
        // the caret before the word, whose start is then the caret itself.
        const std::u16string T = GetText();
        const bool OnWord = Caret < Length(T) && !IsWordDelimiter(T[static_cast<size_t>(Caret)]);
        MoveCaret(0, PrevWordStart(T, OnWord ? Caret + 1 : Caret));
        // Caret is read after the previous line has moved it to the word's start. NextWordStart
        // also passes trailing delimiters, so a double click on "ab" in "ab, cd" selects "ab, ".
        MoveCaret(ss_Shift, NextWordStart(T, Caret));
      }
      break;
    default:
      break;
  }
}

void TFrameEditText::ConstrainSize(int32_t& AWidth, int32_t& AHeight) {
  inherited::ConstrainSize(AWidth, AHeight);
  AWidth = std::max(AWidth, 4);
}

void TFrameEditText::Resized() {
  UpdateCaret();
  inherited::Resized();
}

void TFrameEditText::FocusChanged() {
  inherited::FocusChanged();
  if (TFormServices* S = GetFormServices()) {
    // On losing focus the client is withdrawn only if it is still the registered one; another
    // control may have put its own there already.
    if (Focused)
      S->SetTextInputClient(InputClient.Get());
    else if (S->GetTextInputClient() == InputClient.Get())
      S->SetTextInputClient(nullptr);
  }
  // Acts only on a real change of focus, so a repeated call neither selects everything again nor
  // upsets the count of blink users.
  if (Focused != LastFocused) {
    if (Focused) {
      StartBlink();
      SelectAll();
    } else {
      StopBlink();
    }
    LastFocused = Focused;
  }
  UpdateCaret();
}

void TFrameEditText::StartBlink() {
  // The first user starts the ticks. Inside DoTick this is skipped, as DoTick itself starts the
  // next tick at its end while users remain.
  if (BlinkUsers == 0 && TickDepth == 0) StartTicks();
  ++BlinkUsers;
}

// Does not stop a pending tick: DoTick finds no users, returns and starts no further one.
void TFrameEditText::StopBlink() {
  if (BlinkUsers > 0) --BlinkUsers;
}

void TFrameEditText::DoTick() {
  if (BlinkUsers == 0) return;
  ++TickDepth;
  // The caret shows for the first part of each 1000 ms counted from BlinkStart. With a half period
  // of 500, it is visible at 1200 ms (200 < 500) and hidden at 1700 ms. A setting of 0 or less
  // keeps it on.
  const bool Visible = EditBlinkHalfPeriodMs <= 0 || ((Now() - BlinkStart) % 1000) < EditBlinkHalfPeriodMs;
  if (Visible != CaretVisible) {
    CaretVisible = Visible;
    Invalidate();
  }
  --TickDepth;
  if (BlinkUsers > 0) StartTicks();
}

void TFrameEditText::ParentFontChanged(bool& Propagate) {
  inherited::ParentFontChanged(Propagate);
  if (!Store) return;
  TFontParams F;
  GetFontParams(F);
  // The store has to take the font first, since Baseline and the caret offsets used next are
  // measured with it.
  Store->SetFont(F);
  Baseline = Store->Metrics.Ascent;
  UpdateCaret();
}

int32_t TFrameEditText::GetPreferredWidth() { return Frame && Store ? Store->TextWidth() : Width; }

int32_t TFrameEditText::GetHeightForWidth(int32_t) { return Frame && Store ? Store->Metrics.Height : 0; }

// --- keys ---

void TFrameEditText::KeyEvent(TKeyboardData* Data) {
  // Handlers called from here may release the last outside reference to the control; this one
  // keeps it alive until the method returns.
  RefPtr<TFrameEditText> Keep(this);
  inherited::KeyEvent(Data);
  if (Data->Handled) return;
  const uint8_t Mods = Data->Shift & ModifierMask;
  switch (Data->Kind) {
    case kk_Up:
      // Alt+Backspace undoes in CharTyped, when character 8 arrives; here its key release is
      // merely marked as used.
      if (Data->Key == VK_Back && Mods == ss_Alt) Data->Handled = true;
      break;
    case kk_Down:
      KeyDown(Data, Mods);
      break;
    case kk_Char:
      CharTyped(Data, Mods);
      break;
    default:
      break;
  }
}

void TFrameEditText::DeleteRange(int32_t Pos, int32_t Count) {
  std::u16string Removed;
  ReplaceRange(Pos, Count, std::u16string(), Removed);
}

void TFrameEditText::ToClipboard() {
  if (Clipbrd && !SelectionEmpty()) Clipbrd->SetAsText(GetSelectedText());
}

std::u16string TFrameEditText::ClipboardText() {
  std::u16string S;
  if (Clipbrd) Clipbrd->GetText(S);
  return S;
}

bool TFrameEditText::DeleteKey(TKeyboardData* Data, uint8_t Mods) {
  const bool Back = Data->Key == VK_Back;
  const bool Ctrl = (Mods & ss_Ctrl) != 0;
  if (Ctrl && (Mods & ss_Shift)) return true;
  if (Ctrl) {
    if (SelectionEmpty()) {
      // The difference is signed and DeleteRange accepts that: in "ab cd" with the caret at 5,
      // Ctrl+Backspace finds 3 and deletes -2 units from 5, which removes "cd".
      const int32_t To = Back ? PrevWordStart(GetText(), Caret) : NextWordStart(GetText(), Caret);
      DeleteRange(Caret, To - Caret);
    } else if (!Back) {
      InsertText(std::u16string());
    }
    return true;
  }
  if (SelectionEmpty()) {
    if (Back || (Mods & ss_Shift))
      DeleteRange(Caret, -1);
    else
      DeleteRange(Caret, 1);
  } else {
    ToClipboard();
    InsertText(std::u16string());
  }
  return true;
}

// Tries the menu key, deletion, shortcuts and caret moves in that order, and hands what is left to
// the input client. Alt combinations are left unhandled here.
void TFrameEditText::KeyDown(TKeyboardData* Data, uint8_t Mods) {
  if (Mods & ss_Alt) return;
  const uint16_t K = Data->Key;
  if (K == VK_Apps) {
    if (Focused) {
      const TPoint P = ClientToScreen(Width / 2, Height / 2);
      Data->Handled = ShowContextMenu(P);
    }
    return;
  }
  if ((K == VK_Back || K == VK_Delete) && !ReadOnly) {
    Data->Handled = DeleteKey(Data, Mods);
    return;
  }
  if (Mods == ss_Ctrl && K == KeyOf('A')) {
    SelectAll();
    Data->Handled = true;
  } else if ((Mods == ss_Ctrl || Mods == (ss_Ctrl | ss_Shift)) && K == KeyOf('Z')) {
    Data->Handled = ExecuteUndo((Mods & ss_Shift) != 0);
  } else if (Mods == ss_Ctrl && K == KeyOf('Y')) {
    Data->Handled = ExecuteUndo(true);
  } else if (Clipbrd && Mods == ss_Ctrl && (K == KeyOf('C') || K == VK_Insert)) {
    ToClipboard();
    Data->Handled = true;
  } else if (Clipbrd && !ReadOnly &&
             ((Mods == ss_Ctrl && K == KeyOf('V')) || (Mods == ss_Shift && K == VK_Insert))) {
    InsertText(ClipboardText());
    Data->Handled = true;
  }
  if (Data->Handled) return;
  const std::u16string T = GetText();
  // A negative target means no caret move. Left at position 0 also yields -1, so that key goes on
  // to the input client, whereas Right at the end is clamped and counts as handled.
  int32_t Target = -1;
  switch (KeyToCaretMove(K, Mods)) {
    case TCaretMove::Left: Target = Caret - 1; break;
    case TCaretMove::Right: Target = Caret + 1; break;
    case TCaretMove::LineStart:
    case TCaretMove::TextStart: Target = 0; break;
    case TCaretMove::LineEnd:
    case TCaretMove::TextEnd: Target = TextLength(); break;
    case TCaretMove::WordLeft: Target = PrevWordStart(T, Caret); break;
    case TCaretMove::WordRight: Target = NextWordStart(T, Caret); break;
    // A one-line edit has no lines or pages to move by.
    case TCaretMove::Up:
    case TCaretMove::Down:
    case TCaretMove::PageUp:
    case TCaretMove::PageDown:
    case TCaretMove::None: break;
  }
  if (Target >= 0) {
    MoveCaret(Mods, Target);
    Data->Handled = true;
    return;
  }
  Data->Handled = TTextInputClient::KeyDown(InputClient.Get(), K, Mods);
}

void TFrameEditText::CharTyped(TKeyboardData* Data, uint8_t Mods) {
  const char16_t C = static_cast<char16_t>(Data->Key);
  // Alt with a character is used up without inserting anything; character 8, from Alt+Backspace,
  // undoes.
  if (Mods == ss_Alt) {
    if (C == 8) ExecuteUndo(false);
    Data->Handled = true;
    return;
  }
  if (Mods == ss_Ctrl) {
    if (C == 8) {
      if (SelectionEmpty() && !ReadOnly) DeleteRange(Caret, -1);
      Data->Handled = true;
    }
    return;
  }
  // Characters below 32 are not inserted; keys such as Backspace have already done their work in
  // KeyDown.
  if (!ReadOnly && C >= 32) {
    InsertText(std::u16string(1, C));
    Data->Handled = true;
  }
}

// --- undo and the context menu ---

bool TFrameEditText::ExecuteUndo(bool Redo) {
  // True means an undo list exists, not that a step was applied, so Ctrl+Z counts as handled even
  // with nothing left to undo. The list is made by the first recorded edit.
  if (UndoDisabled || !Undo) return false;
  Undo->Apply(Redo);
  return true;
}

// Decides which menu items are enabled and is asked again by Execute. It does not look at
// ReadOnly; Execute tests that for cut, paste and delete. Select All is off when all text is
// selected, which includes empty text.
bool TFrameEditText::CanExecute(int32_t Command) {
  switch (Command) {
    case 0: return true;
    case ec_Undo: return Undo && Undo->CanApply(false);
    case ec_Redo: return Undo && Undo->CanApply(true);
    case ec_Cut:
    case ec_Copy:
    case ec_Delete: return !SelectionEmpty();
    case ec_Paste: return !ClipboardText().empty();
    case ec_SelectAll: return !(std::min(Anchor, Caret) == 0 && std::max(Anchor, Caret) == TextLength());
    default: return false;
  }
}

void TFrameEditText::Execute(int32_t Command) {
  if (!CanExecute(Command)) return;
  switch (Command) {
    case ec_Undo: ExecuteUndo(false); break;
    case ec_Redo: ExecuteUndo(true); break;
    case ec_Cut:
      if (ReadOnly) break;
      ToClipboard();
      InsertText(std::u16string());
      break;
    case ec_Copy: ToClipboard(); break;
    case ec_Paste:
      if (!ReadOnly) InsertText(ClipboardText());
      break;
    case ec_Delete:
      if (!ReadOnly) InsertText(std::u16string());
      break;
    case ec_SelectAll: SelectAll(); break;
    default: break;
  }
}

bool TFrameEditText::ShowContextMenu(TPoint ScreenPoint) {
  TFormServices* S = GetFormServices();
  if (!S || !EditContextMenu) return false;
  // Works on a copy, so that the items disabled for this control's state do not stay disabled in
  // the shared template.
  RefPtr<TMenuDesc> Menu = New<TMenuDesc>(EditContextMenu->Name);
  Menu->Assign(EditContextMenu);
  for (int32_t I = 0; I < Menu->Count; ++I) {
    TMenuItemDesc& Item = Menu->Items[static_cast<size_t>(I)];
    if (Item.Caption != u"-" && !CanExecute(Item.CommandId)) Item.Disabled = true;
  }
  // Subscribed before the menu is shown, so that the choice comes back to HandleEvent under
  // EditMenuTag.
  Menu->SubscribeCommands(this, true, EditMenuTag);
  return ShowPopupMenu(S, std::move(Menu), ScreenPoint.X, ScreenPoint.Y);
}

void TFrameEditText::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (Code == EditMenuTag) {
    if (auto* M = dynamic_cast<TMenuDesc*>(Sender)) {
      RefPtr<TFrameEditText> Keep(this);
      Execute(M->GetSelectedId());
    }
  }
  inherited::HandleEvent(Sender, Code, Data);
}

// ---------------------------------------------------------------------------------------------

void Initialize_kvStdFrameEdit() {
  if (Initialized) return;
  Initialized = true;
  RefPtr<TMenuDesc> M = New<TMenuDesc>(u"EditContextMenu");
  M->AddCommand(u"Undo", ec_Undo, true);
  M->AddCommand(u"Redo", ec_Redo, true);
  M->AddSeparator();
  M->AddCommand(u"Cut", ec_Cut, true);
  M->AddCommand(u"Copy", ec_Copy, true);
  M->AddCommand(u"Paste", ec_Paste, true);
  M->AddCommand(u"Delete", ec_Delete, true);
  M->AddSeparator();
  M->AddCommand(u"Select All", ec_SelectAll, true);
  // Detach hands the reference to the plain global pointer, which is why the finalizer has to free
  // it.
  EditContextMenu = M.Detach();
  RegisterModuleFinalizer(&Finalize_kvStdFrameEdit);
}

void Finalize_kvStdFrameEdit() {
  if (!Initialized) return;
  // Clearing the flag lets a later Initialize_kvStdFrameEdit build the menu again, and makes a
  // second call here do nothing.
  Initialized = false;
  Free(EditContextMenu);
  EditContextMenu = nullptr;
}

}  // namespace app
