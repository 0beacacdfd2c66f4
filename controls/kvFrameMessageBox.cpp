/*
 * Builds and runs modal message boxes: wrapped text beside an icon, an optional check box and a
 * row of buttons. BuildFrameMessageBox creates the form and fills the box, with Layout recomputing
 * all positions and the form's client size after each addition. A button click stores its index
 * and closes the form, and ShowFrameMessageBox turns that into the result once the modal loop
 * ends. The box works on plain pointers to its child controls, so ChildRemoved has to forget them
 * when a panel goes.
 */
#include "controls/kvFrameMessageBox.h"

#include <algorithm>
#include <utility>

#include "controls/kvDrawFormServices.h"
#include "controls/kvFrameDialogForm.h"
#include "controls/kvStyledControls.h"
#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"
#include "text/kvTextElement.h"

namespace app {

// Measured before scaling; BuildFrameMessageBox multiplies it by the horizontal scale factor, so
// 420 at 1.5 wraps at 630. NoTextWrap is passed on unscaled.
constinit int32_t MessageBoxTextWidth = 420;

// Characters up to 32 count as blanks, and the blanks after the last word go with it: "one two "
// splits into "one " and "two ". Head and Tail always join to the original text. A single word
// leaves Head empty, which AddTextLine uses to stop splitting.
void SplitLastWord(const std::u16string& Text, std::u16string& Head, std::u16string& Tail) {
  size_t I = Text.size();
  while (I > 0 && Text[I - 1] <= 32) --I;
  while (I > 0 && Text[I - 1] > 32) --I;
  Head = Text.substr(0, I);
  Tail = Text.substr(I);
}

// ---------------------------------------------------------------------------------------------
// TFrameMessageBox

void TFrameMessageBox::CreateContent() {
  ContentPanel = NewChildControl<TFramePanel>(this, std::u16string());
  ContentPanel->SetColor(DialogColor(this));
  ButtonArea = NewChildControl<TFramePanel>(this, std::u16string());
  ButtonArea->SetColor(DefaultFoneColor(this));
  Image = NewChildControl<TFrameImage>(ContentPanel);
  // A resize of the parent comes back to HandleEvent, which lays the box out again.
  if (Parent) Parent->GetEvents()->Subscribe(fc_Resized, this);
}

void TFrameMessageBox::ChildRemoved(TFrameControl* Child) {
  // The image, captions and extras are children of the panel, so their pointers go with it. Layout
  // then does nothing, because it needs both panels.
  if (Child == ContentPanel) {
    ContentPanel = nullptr;
    Image = nullptr;
    Lines.clear();
    Extras.clear();
  } else if (Child == ButtonArea) {
    ButtonArea = nullptr;
    Buttons.clear();
  }
  inherited::ChildRemoved(Child);
}

TFrameButton* TFrameMessageBox::AddButton(const std::u16string& Caption) {
  APP_ASSERT(CreateButtonHook != nullptr && ButtonArea != nullptr, u"No button creator");
  TFrameButton* B = CreateButtonHook(ButtonArea->CreateChildFrame(), nullptr).Detach();
  B->SetWidthMode(5);
  B->SetCaption(RemoveAmpersands(Caption));
  B->GetEvents()->Subscribe(fc_Click, this);
  // The position in Buttons is the index reported as ClickedIndex, so buttons must be added in the
  // order of their captions.
  Buttons.push_back(B);
  Layout();
  return B;
}

TFrameButton* TFrameMessageBox::GetButton(int32_t I) const {
  return I >= 0 && I < Length(Buttons) ? Buttons[static_cast<size_t>(I)] : nullptr;
}

// Cuts words off the end until the caption fits, and carries them to the next caption. If just
// "one two " of "one two three" fits, "three" becomes Rest and gets its own caption in the next
// round. The body runs at least once, so an empty text still adds a blank line.
void TFrameMessageBox::AddTextLine(const std::u16string& Text, int32_t Limit) {
  if (!ContentPanel) return;
  std::u16string Rest = RemoveAmpersands(Text);
  // One line after another (a loop, not a recursion: a long text makes many lines).
  do {
    std::u16string S = std::move(Rest);
    Rest.clear();
    // No character is narrower than a pixel: what lies beyond Limit characters goes to the
    // next line at once, so that a long text is not measured again for each of its words.
    if (Limit != NoTextWrap && Length(S) > Limit) {
      std::u16string Head, Word;
      // The cut may fall inside a word, so the last word moves on whole. With Limit 10, "alpha
      // beta gamma" is cut to "alpha beta", leaving "alpha " here and "beta gamma" for the next
      // line.
      SplitLastWord(S.substr(0, static_cast<size_t>(Limit)), Head, Word);
      if (!Head.empty()) {
        Rest = S.substr(Head.size());
        S.resize(Head.size());
      }
    }
    TFrameCaption* C = NewChildControl<TFrameCaption>(ContentPanel, std::u16string());
    int32_t W = 0;
    for (;;) {
      // The measuring is done on the caption that will be shown, so the width comes from the same
      // control that draws the text.
      C->SetCaption(S);
      W = C->GetPreferredWidth();
      if (W <= Limit) break;
      std::u16string Head, Word;
      SplitLastWord(S, Head, Word);
      if (Head.empty()) break;  // one word wider than the limit stands alone
      S = std::move(Head);
      // Word goes in front because it was cut off before the words already in Rest; appending it
      // would reverse them.
      Rest = Word + Rest;
    }
    C->AutoSize(W);
    Lines.push_back(C);
  } while (!Rest.empty());
  Layout();
}

// Two separators in a row give an empty piece and so a blank line: "a\r\rb" makes three lines. The
// result counts all lines in the box, including those added earlier.
int32_t TFrameMessageBox::AddTextLines(const std::u16string& Text, const std::u16string& Separator, int32_t Limit) {
  size_t Start = 0;
  for (;;) {
    // An empty separator would be found at Start each time and the loop would not end, so it is
    // treated as not found and the text stays in one piece.
    const size_t At = Separator.empty() ? std::u16string::npos : Text.find(Separator, Start);
    AddTextLine(Text.substr(Start, At == std::u16string::npos ? std::u16string::npos : At - Start), Limit);
    if (At == std::u16string::npos) break;
    Start = At + Separator.size();
  }
  return Length(Lines);
}

void TFrameMessageBox::SetIcon(TFrameImage* Control, const TIconImage& Icon) {
  if (!Control) return;
  if (!Icon.Image) {
    Control->SetImage(nullptr, 0);
    Layout();
    return;
  }
  Control->SetImage(Icon.Image, 0);
  const int32_t IW = Icon.Image->Params.Width, IH = Icon.Image->Params.Height;
  // Scales when a wanted size is given and differs from the image; the IW and IH tests keep the
  // divisions below valid. An image of 32 shown at 48 gets a factor of 1.5.
  if (Icon.Width > 0 && Icon.Height > 0 && (Icon.Width != IW || Icon.Height != IH) && IW > 0 && IH > 0) {
    Control->SetPlacement({0, 0}, {0, 0}, {float(Icon.Width) / float(IW), 0}, {0, float(Icon.Height) / float(IH)});
    Control->SetSize(Icon.Width, Icon.Height);
  }
  Layout();
}

TFrameCheckBox* TFrameMessageBox::CheckBox() const {
  for (TFrameControl* C : Extras)
    if (auto* B = dynamic_cast<TFrameCheckBox*>(C)) return B;
  return nullptr;
}

// Works from the inside out: text and icon give the content height, extras add to it, and the
// widest part sets the width. Buttons and form are placed last because they depend on both.
void TFrameMessageBox::Layout() {
  if (!ContentPanel || !ButtonArea || LayingOut) return;
  // Placing controls and sizing the form can resize the parent, whose event calls Layout again;
  // the flag stops that nested call, and ScopeExit clears it on every way out.
  LayingOut = true;
  ScopeExit Done([this] { LayingOut = false; });
  auto S = [this](int32_t V) { return ScaleX(V); };
  // Margins of 10 on both sides and gaps of 8 between buttons: at scale 1, two buttons 80 wide
  // need 20 + 8 + 160 = 188. With no buttons the formula would count a gap of -8, hence the next
  // line.
  int32_t ButtonsWidth = S(10) + S(10) + (Length(Buttons) - 1) * S(8);
  if (Buttons.empty()) ButtonsWidth = S(20);
  for (TFrameButton* B : Buttons) ButtonsWidth += B->Width;
  int32_t TextHeight = 0, TextWidth = 0;
  for (TFrameCaption* L : Lines) {
    TextHeight += L->Height;
    TextWidth = std::max(TextWidth, L->Width);
  }
  int32_t TextLeft = 0, ContentHeight = 0;
  if (!Image || Image->Width <= 0) {
    TextLeft = S(16);
    ContentHeight = TextHeight;
  } else {
    // The taller of icon and text sets the height and the other is centred on it. With an icon of
    // 32 and text of 16 at scale 1, the text starts at 24 + 8 = 32.
    ContentHeight = std::max(Image->Height, TextHeight);
    Image->SetPosition(S(24), S(24) + (ContentHeight - Image->Height) / 2);
    TextLeft = S(24) + Image->Width + S(16);
  }
  int32_t Y = S(24) + (ContentHeight - TextHeight) / 2;
  for (TFrameCaption* L : Lines) {
    L->SetPosition(TextLeft, Y);
    Y += L->Height;
  }
  if (!Extras.empty()) {
    ContentHeight += 1;
    for (TFrameControl* E : Extras) {
      // ContentHeight grows by each extra, so the next one lands directly below it, aligned with
      // the text.
      E->SetPosition(TextLeft, S(24) + S(15) + ContentHeight);
      TextWidth = std::max(TextWidth, E->Width);
      ContentHeight += E->Height;
    }
  }
  int32_t W = std::max({TextLeft + TextWidth + S(16), ButtonsWidth, S(250)});
  if (W % 2 != 0) ++W;
  int32_t H = ContentHeight + S(24) + S(24);
  if (H % 2 != 0) ++H;
  ContentPanel->SetBoundsRect({0, 0, W, H});
  const int32_t BH = Buttons.empty() ? 0 : Buttons[0]->Height;
  // Leaves half a button's height above and below, taken from the first button: 25 gives 25 + 24 =
  // 49, made even as 50.
  int32_t AreaHeight = BH + 2 * (BH / 2);
  if (AreaHeight % 2 != 0) ++AreaHeight;
  ButtonArea->SetBoundsRect({0, H, W, H + AreaHeight});
  // Buttons are placed from the right edge backwards, so the last one added is rightmost. At W 250
  // and scale 1, two buttons 80 wide land at 160 and 72.
  int32_t X = W - S(10);
  for (auto It = Buttons.rbegin(); It != Buttons.rend(); ++It) {
    X -= (*It)->Width;
    (*It)->SetPosition(X, (AreaHeight - (*It)->Height) / 2);
    X -= S(8);
  }
  SetBoundsRect({0, 0, W, H + AreaHeight});
  if (Services) Services->SetClientSize(W, H + AreaHeight);
}

void TFrameMessageBox::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  inherited::HandleEvent(Sender, Code, Data);
  if (Code == fc_Resized && Sender == Parent) {
    Layout();
  } else if (Code == fc_Click) {
    // Clicks from senders that are not in Buttons are ignored.
    const auto It = std::find(Buttons.begin(), Buttons.end(), Sender);
    if (It != Buttons.end()) {
      // Stored before closing, because ShowFrameMessageBox reads it when the modal result is not
      // zero, as with the 1 passed here.
      ClickedIndex = static_cast<int32_t>(It - Buttons.begin());
      if (Services) Services->Close(1);
    }
  }
}

// ---------------------------------------------------------------------------------------------

TFrameMessageBox* CreateFrameMessageBox(RefPtr<TFormServices>& Services) {
  {
    // Message boxes draw through GDI: they must show even when Direct3D cannot.
    ScopedValue<uint8_t> Gdi(DrawFormsUseDirect3D, uint8_t{0});
    // The inner block limits the drawing switch to this allocation; the former value returns at
    // its closing brace.
    Services = AllocFormServices(3, false);
  }
  if (!Services || !Services->Root) return nullptr;
  Services->Root->SetName(u"MessageBox");
  TFrameMessageBox* Box = NewFormComponent<TFrameMessageBox>(Services->Root, false, true, true);
  Box->Layout();
  return Box;
}

void LoadMessageBoxIcon(TIconImage& Icon, TDlgIconType Kind) {
  // Emptied first, so that the early returns leave an icon without an image, which SetIcon takes
  // as none.
  Icon = TIconImage();
  if (Kind == dit_None) return;
  TIconUtils* U = GetIconUtils();
  if (!U) return;
  const std::u16string Name = U->GetDialogIconName(Kind);
  if (Name.empty()) return;
  const int32_t Size = DefaultIconSize(ScreenPixelsPerInch());
  Icon.Image = U->LoadIcon(Name, Size, Size);
  if (Icon.Image) Icon.Width = Icon.Height = Size;
}

TFrameMessageBox* BuildFrameMessageBox(RefPtr<TFormServices>& Services, const std::u16string& Text,
                                       const std::u16string& Title, const std::u16string* CheckText,
                                       std::span<const std::u16string> Captions, bool CheckState,
                                       const TIconImage& Icon, int32_t DefaultIndex, int32_t CancelIndex) {
  TFrameMessageBox* Box = CreateFrameMessageBox(Services);
  if (!Box) return nullptr;
  Services->SetCaption(Title);
  Services->CloseAction = 0;
  if (CheckText && CreateCheckBoxHook) {
    TFrameCheckBox* C = CreateCheckBoxHook(Box->ContentPanel->CreateChildFrame(), nullptr).Detach();
    C->SetCaption(RemoveAmpersands(*CheckText));
    C->SetChecked(CheckState);
    C->AutoSize(PreferredWidthSentinel);
    Box->Extras.push_back(C);
    Box->Layout();
  }
  Box->SetIcon(Box->Image, Icon);
  for (int32_t I = 0; I < static_cast<int32_t>(Captions.size()); ++I) {
    TFrameButton* B = Box->AddButton(Captions[static_cast<size_t>(I)]);
    // When both indices name the same button it becomes the default one and this branch wins; it
    // is then made the cancel button just when it stands alone.
    if (I == DefaultIndex) {
      B->SetDefault(true);
      B->SetFocus();
    } else if (I == CancelIndex) {
      B->SetCancel(true);
    }
  }
  // Without captions there is still one button, at index 0.
  if (Box->Buttons.empty()) {
    TFrameButton* B = Box->AddButton(u"Ok");
    if (DefaultIndex == 0) {
      B->SetDefault(true);
      B->SetFocus();
    }
  }
  // A lone button has to serve for cancelling too, whatever CancelIndex says.
  if (Box->Buttons.size() == 1) Box->Buttons[0]->SetCancel(true);
  int32_t Limit = MessageBoxTextWidth;
  if (Limit != NoTextWrap) {
    TControlStyles* S = Box->GetControlStyles();
    Limit = Round32(Limit * (S ? S->ScaleFactorX : 1.0));
  }
  // Lines end at each CR; a LF stays with the text.
  Box->AddTextLines(Text, u"\r", Limit);
  return Box;
}

int32_t ShowFrameMessageBox(TFormServices* Owner, const std::u16string& Text, const std::u16string& Title,
                            const std::u16string* CheckText, std::span<const std::u16string> Captions,
                            bool& CheckState, const TIconImage& Icon, int32_t DefaultIndex, int32_t CancelIndex) {
  RefPtr<TFormServices> Services;
  TFrameMessageBox* Box =
      BuildFrameMessageBox(Services, Text, Title, CheckText, Captions, CheckState, Icon, DefaultIndex, CancelIndex);
  // CheckState stays untouched when no box could be made.
  if (!Box) return CancelIndex;
  if (Owner && IsFormVisible(Owner))
    Services->PlaceInRect(Owner->GetBounds());
  else
    Services->CenterOnWorkArea();
  Box->ClickedIndex = -1;
  // Holds the box past the closing of the form, since ClickedIndex and the check box are read
  // after the modal loop.
  RefPtr<TFrameMessageBox> Keep(Box);
  const int32_t Modal = ShowFormModal(Services.Get(), Owner);
  // A modal result of 0 gives CancelIndex. A nonzero one without a button click gives the -1 set
  // above, so callers should be ready for it.
  const int32_t Result = Modal != 0 ? Box->ClickedIndex : CancelIndex;
  // The check mark is handed back even when the box was cancelled.
  if (CheckText)
    if (TFrameCheckBox* C = Box->CheckBox()) CheckState = C->IsChecked();
  // The box is released before the services that host it.
  Keep.Reset();
  Services.Reset();
  return Result;
}

int32_t FrameMessageBox(TFormServices* Owner, const std::u16string& Text, const std::u16string& Title,
                        std::span<const std::u16string> Captions, const TIconImage& Icon, int32_t DefaultIndex,
                        int32_t CancelIndex) {
  // With a null CheckText no check box is made and nothing is written back, so this just satisfies
  // the reference parameter.
  bool Unused = false;
  return ShowFrameMessageBox(Owner, Text, Title, nullptr, Captions, Unused, Icon, DefaultIndex, CancelIndex);
}

}  // namespace app
