/*
 * Shows a slide's text by expanding the macros in its lines, encoding lines and parameters into a
 * resource name, and getting a picture by that name. Loading and setters mark the object stale;
 * the next layout measures the text, picks a render scale and requests the picture, either at once
 * or through the host's task queue. A queued result waits under a lock until layout, redraw or
 * drawing on the object's own side installs it, which sets the bounds, size and glyph animation.
 * Drawing then uses one image, or one per glyph when the key frames carry a text transform. The
 * text parameters must be filled before a name is made, because names, measurements and the glyph
 * count are cached from them and from the expanded lines.
 */
#include "show/objects/kvQorText.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "controls/kvColorParamUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvRectUtils.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxLog.h"
#include "imaging/PictureSizing.h"
#include "imaging/kvColorProfile.h"
#include "show/objects/kvQorButton.h"
#include "show/objects/kvQorSlideHost.h"
#include "textobjects/Qor_MacrosToTextParser.h"
#include "textobjects/kvQorTextThread.h"
#include "textobjects/kvTextMacroValues.h"
#include "textobjects/kvTextTransformer.h"
#include "transitions/generators/ButtonGenerator2.h"
#include "transitions/generators/ShadowGenerator2.h"

namespace app {

namespace {

constexpr std::u16string_view AlignNames[] = {u"Left", u"Center", u"Right"};

T3DPoint Plus(const T3DPoint& A, const T3DPoint& B) { return {A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
T3DPoint Times(const T3DPoint& A, float K) { return {A.X * K, A.Y * K, A.Z * K}; }
T3DPoint Minus(const T3DPoint& A, const T3DPoint& B) { return {A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }

float Fraction(double V) { return static_cast<float>(V - std::floor(V)); }

bool SameBytes(const TByteString& A, const TByteString& B) { return A.Length() == B.Length() && A.SameAs(B); }

// Text cut to Max units with an ellipsis, the halves of a surrogate pair kept together.
std::u16string CutShownText(std::u16string Text, int32_t Max) {
  if (Length(Text) <= Max) return Text;
  // One unit is reserved for the ellipsis, so Max must be at least 1. With Max 5, "abcdefg"
  // becomes "abcd…"; with Max 1 only the ellipsis is left.
  size_t Keep = size_t(Max) - 1;
  // A high surrogate at the end of the kept part would lose its partner, so it goes too and the
  // result is one unit shorter than Max.
  if (Keep > 0 && Text[Keep - 1] >= 0xD800 && Text[Keep - 1] <= 0xDBFF) --Keep;
  Text.resize(Keep);
  Text.push_back(u'\u2026');
  return Text;
}

// Floats are compared exactly: the slightest change of scale or offset counts as other parameters
// and leads to another resource name.
bool SameParams(const TTextParams& A, const TTextParams& B) {
  return A.FontName == B.FontName && A.FontStyle == B.FontStyle && A.TextAlign == B.TextAlign &&
         A.LineSpacing == B.LineSpacing && A.TextColor == B.TextColor && A.Scale == B.Scale &&
         A.HeightRatio == B.HeightRatio && A.OffsetX == B.OffsetX && A.OffsetY == B.OffsetY;
}

bool SameLines(TStringList* A, TStringList* B) {
  if (A->Count() != B->Count()) return false;
  for (int32_t I = 0; I < A->Count(); ++I)
    if (A->Get(I) != B->Get(I)) return false;
  return true;
}

// The largest absolute scale the node's key frames set.
double LargestKeyScale(TQorObjectProps* Node) {
  // Stays 0 when no key frame sets an X scale, which later gives a render scale of 0. Absolute
  // values are taken so that a mirrored text counts by its size.
  double M = 0;
  for (int32_t I = 0; I < Node->GetKeyFrameCount(); ++I) {
    const TQorKeyFrame* K = Node->GetKeyFrame(I);
    float X = 0, Y = 0;
    if (!TQorKeyFrame::GetValue(K, kp_ScaleX, X)) continue;
    TQorKeyFrame::GetValue(K, kp_ScaleY, Y);
    M = std::max({M, std::fabs(double(X)), std::fabs(double(Y))});
  }
  return M;
}

// Every text object of a tree.
template <class F>
void ForEachText(TQorObject* Tree, F&& Fn) {
  if (auto* T = dynamic_cast<TQorText*>(Tree)) Fn(T);
  for (TQorObject* C : Tree->Children) ForEachText(C, Fn);
}

}  // namespace

int32_t MaxShownTextLength = DefaultMaxShownTextLength;
int32_t MaxMovingGlyphs = DefaultMaxMovingGlyphs;

// Counts UTF-16 units above the space character, so blanks cost nothing and a surrogate pair
// counts twice. Exactly MaxMovingGlyphs units still pass, and counting stops at the first one
// beyond.
bool FewEnoughToMove(TStringList* Lines) {
  if (!Lines) return true;
  int64_t Glyphs = 0;
  for (int32_t I = 0; I < Lines->Count(); ++I)
    for (const char16_t C : Lines->Get(I))
      if (C > u' ' && ++Glyphs > MaxMovingGlyphs) return false;
  return true;
}

std::u16string ShownTextOf(const TByteString& Value) {
  // The limit can be changed at run time; CutShownText needs at least 1.
  const int32_t Max = std::max(MaxShownTextLength, 1);
  // A character takes at most four bytes, and an escape no fewer characters than bytes: a
  // value longer than this has more characters than are shown, all of them in this part. An
  // escape cut in two would make the part malformed, so the cut is never after a lone "\".
  const int64_t Reach = int64_t(Max) * 4 + 4;
  if (Value.Length() <= Reach) return CutShownText(DecodeValueText(Value), Max);
  int32_t End = static_cast<int32_t>(Reach);
  // An odd run of backslashes at the end means the last one starts an escape: of three, two form a
  // complete pair and the third is dropped. An even run is left whole.
  int32_t Backslashes = 0;
  while (Backslashes < End && Value.ByteAt(End - 1 - Backslashes) == '\\') ++Backslashes;
  if (Backslashes % 2 != 0) --End;
  return CutShownText(DecodeValueText(Value.Slice(0, End)), Max);
}

// The returned pixels are dropped; the call is made so that the store renders the picture and
// thereby fills its glyph items.
void RenderTextGlyphs(TImage* Picture) {
  if (Picture) ShownPixels(Picture, NaturalSize({Picture->Params.Width, Picture->Params.Height}));
}

double LimitTextRenderScale(double Scale, const TFloatPoint& TextSize) {
  // Nothing finite can be halved into the limits from an infinite or undefined scale.
  if (!std::isfinite(Scale)) return 0;
  // Halving continues until both sides and the area fit, so a scale of 3 that is too large becomes
  // 1.5, then 0.75. A scale that already fits is returned unchanged.
  const double W = std::fabs(double(TextSize.X)), H = std::fabs(double(TextSize.Y));
  const double Side = std::min(MaxTextPictureSide, double(MaxLevelSide));
  while (Scale * H > Side || Scale * W > Side || Scale * Scale * W * H > MaxTextPicturePixels)
    Scale *= 0.5;
  return Scale;
}

TQorText::TQorText(TQorObject* AParent, TQorObjectProps* AProps) : TQorImage(AParent, AProps) {
  MacroValues = New<TMacroValueProvider>();
  MacroValues->FindImage = BindMethod<&TQorText::FindMacroImage>(this);
  MacroParser = New<TMTParser>();
  MacroParser->OnGetValue = BindMethod<&TMacroValueProvider::GetValue>(MacroValues.Get());
  Lines = New<TStringList>();
  ExpandedLines = New<TStringList>();
  // ResetContent returns early while Lines is null, so the text's own defaults can be set only
  // after the lists above are made.
  ResetContent();
}

void TQorText::Dispose() {
  // The button keeps a plain pointer to its caption, which would dangle after this object is gone.
  // It is cleared only if it still points here.
  if (auto* Button = dynamic_cast<TQorButton*>(Parent); Button && Button->Caption == this) Button->Caption = nullptr;
  TextTransformer.Reset();
  Lines.Reset();
  ExpandedLines.Reset();
  // The parser is bound to a method of the value provider, so it is released before the provider.
  MacroParser.Reset();
  MacroValues.Reset();
  VectorText.Clear();
  inherited::Dispose();
  // TextTaskDone fills PendingText from the task's thread, so even the disposal takes the lock.
  std::lock_guard<std::mutex> G(PendingLock);
  PendingText.Reset();
}

void TQorText::ResetContent() {
  inherited::ResetContent();
  // The constructor of the base runs this before the lists exist.
  if (!Lines) return;
  TextSize = {0, 0};
  Lines->Clear();
  ExpandedLines->Clear();
  ForgetEncodedText();
  TextToLines(u"Text", Lines.Get());
  SetTextState(0);
  SetAntialiased(false);
  SetFontName(u"Arial");
  SetFontStyle(0);
  SetTextAlign(1);
  SetLineSpacing(0);
  if (IsButtonCaption())
    ApplyCaptionSetup();
  else {
    TextColor = TextColorHover = TextColorClick = TFColor{255, 255, 255};
    DrawTextColor = DrawHoverColor = DrawClickColor = TextColor;
    ShadowEnable = true;
  }
  SetIsComment(false);
}

// Needs the exact type TQorButton, not a class derived from it, and first place among its
// children. The answer is worked out on each call, so it follows changes of the child order.
bool TQorText::IsButtonCaption() {
  return Parent && typeid(*Parent) == typeid(TQorButton) && !Parent->Children.empty() && Parent->Children[0] == this;
}

void TQorText::ApplyCaptionSetup() {
  // The cast is unchecked: call this only after IsButtonCaption has confirmed the parent's type.
  auto* Button = static_cast<TQorButton*>(Parent);
  Button->Caption = this;
  TranspForClick = true;
  ShadowEnable = false;
  if (TButtonProducer* P = Button->GetProducer()) {
    TextColor = TextColorHover = TextColorClick = P->TextColor;
    DrawTextColor = DrawHoverColor = DrawClickColor = P->TextColor;
  }
}

// ---------------------------------------------------------------------------------------------
// Setters

void TQorText::SetFontName(const std::u16string& V) {
  if (FontName == V) return;
  FontName = V;
  Changed = true;
}

void TQorText::SetFontStyle(uint8_t V) {
  if (FontStyle == V) return;
  FontStyle = V;
  Changed = true;
}

void TQorText::SetTextAlign(uint8_t V) {
  if (TextAlign == V) return;
  TextAlign = V;
  Changed = true;
}

void TQorText::SetLineSpacing(int32_t V) {
  if (LineSpacing == V) return;
  LineSpacing = V;
  // Without a picture the next request takes the direct path instead of the queue, so the old
  // spacing is not kept on screen meanwhile. The font setters keep the picture and rely on
  // TextImageCurrent to see the difference.
  Image.Reset();
  Changed = true;
}

void TQorText::SetRasterize(bool V) {
  if (Rasterize == V) return;
  Rasterize = V;
  // The two modes take their pictures under different names, ImageName or the encoded text, so the
  // one held is useless after a switch.
  Image.Reset();
  if (V) {
    TQorSlideHost* Host = GetSlideHost();
    if (Host && Host->ImageTasks) CancelImageTask(Host->ImageTasks.Get(), Props->GUID.ToUnicodeStr());
  }
  Changed = true;
}

void TQorText::SetTextState(uint8_t V) {
  if (TextState == V) return;
  TextState = V;
  // The state changes just the tint chosen by StateDrawColor, so a redraw is enough and the
  // picture stays.
  ContentChanged = true;
}

void TQorText::SetIsComment(bool V) {
  // At most one text of a slide is its comment.
  if (V) ForEachText(GetSlide(), [](TQorText* T) { T->IsComment = false; });
  IsComment = V;
}

bool TQorText::AllColorsEqual() const { return TextColor == TextColorHover && TextColor == TextColorClick; }

// Going from white, white, white to red, white, white marks the text, as the colours were equal
// before. Going on to red, blue, white marks nothing, as they differ before and after. The Draw
// colours are not touched here; ReadParams sets them after the setters.
void TQorText::ChangeColor(TFColor& Field, const TFColor& V) {
  if (Field == V) return;
  const bool EqualBefore = AllColorsEqual();
  Field = V;
  // Only a colour baked into the picture needs a new picture: tinted colours cost nothing.
  if (EqualBefore || AllColorsEqual()) {
    TextChanged = true;
    Changed = true;
  }
}

void TQorText::SetTextColor(const TFColor& V) { ChangeColor(TextColor, V); }
void TQorText::SetHoverColor(const TFColor& V) { ChangeColor(TextColorHover, V); }
void TQorText::SetClickColor(const TFColor& V) { ChangeColor(TextColorClick, V); }

TFColor TQorText::StateDrawColor() const {
  return TextState == 1 ? DrawHoverColor : TextState == 2 ? DrawClickColor : DrawTextColor;
}

// ---------------------------------------------------------------------------------------------
// Reading

void TQorText::ReadParams(TQorObjectProps* AProps, bool Reload) {
  TQorObjectProps* P = AProps;
  const bool Caption = IsButtonCaption();
  // A caption's colours come from its button's theme unless the text sets its own.
  const TFColor Normal = ReadColorAlpha(P->FindKey(u"TextColor"), Caption ? TextColor : TFColor{255, 255, 255});
  // Must be applied before the other two are read from it: Normal is also the default for hover
  // and click, so a text with one colour key gets three equal colours.
  SetTextColor(Normal);
  SetHoverColor(ReadColorAlpha(P->FindKey(u"TextColorHover"), Normal));
  SetClickColor(ReadColorAlpha(P->FindKey(u"TextColorClick"), Normal));
  SetFontName(P->ReadString(u"FontName", u"Arial"));
  SetFontStyle(ReadFontStyles(P->FindKey(u"FontStyle")));
  const std::u16string Align = IniGetString(P->FindKey(u"TextAlign"));
  // A missing or unknown name leaves 1, the index of "Center" in AlignNames.
  TextAlign = 1;
  for (uint8_t I = 0; I < 3; ++I)
    if (Align == AlignNames[I]) TextAlign = I;
  SetLineSpacing(ReadIntegerKey(P, u"LineSpacing", 0));
  SetRasterize(ReadBoolKey(P, u"Rasterize", false));
  RasterizedGUID = P->ReadString(u"RasterizedGUID", u"");
  SetIsComment(ReadBoolKey(P, u"IsComment", false));
  // The plain colours serve as the drawn ones unless a colour profile converts them below, so the
  // stored colours stay unconverted.
  DrawTextColor = TextColor;
  DrawHoverColor = TextColorHover;
  DrawClickColor = TextColorClick;
  TColorProfile* Profile = GetColorProfile();
  if (!ColorManagementOff && Profile) {
    TColorProfile::ConvertColor(Profile, DrawTextColor, TextColor);
    // Colours equal to the normal one reuse its converted value; a conversion is made just for
    // those that differ.
    DrawHoverColor = DrawClickColor = DrawTextColor;
    if (!(TextColorHover == TextColor)) TColorProfile::ConvertColor(Profile, DrawHoverColor, TextColorHover);
    if (!(TextColorClick == TextColor)) TColorProfile::ConvertColor(Profile, DrawClickColor, TextColorClick);
  }
  inherited::ReadParams(AProps, Reload);
  // Set after the base has read its parameters, so whatever it set there does not stand.
  SetAntialiased(false);
  if (Caption) {
    // Clicks on the caption go to its button, which draws no shadow for it.
    TranspForClick = true;
    ShadowEnable = false;
  }
}

void TQorText::Load(TQorObjectProps* AProps, bool Reload) {
  const TByteString T = IniGetBytes(AProps->FindKey(u"Text"));
  // StoredText is the wording last requested. If it differs, the old picture is dropped at once
  // and the next request is made directly; if it is the same, the picture can stay on screen while
  // a new one is queued.
  if (!SameBytes(T, StoredText)) Image.Reset();
  TQorSlideHost* Host = GetSlideHost();
  // A task queued for the previous content must not deliver its picture after the reload.
  if (Host && Host->ImageTasks) CancelImageTask(Host->ImageTasks.Get(), AProps->GUID.ToUnicodeStr());
  TextSize = {0, 0};
  Lines->Clear();
  TextToLines(ShownTextOf(T), Lines.Get());
  if (IsButtonCaption())
    while (Lines->Count() > 1) Lines->Delete(Lines->Count() - 1);
  // A text with nothing but empty lines is replaced by one line holding a space, so the list is
  // not left without a line to measure.
  bool AllEmpty = true;
  for (int32_t I = 0; I < Lines->Count(); ++I) AllEmpty = AllEmpty && Lines->Get(I).empty();
  if (AllEmpty) {
    Lines->Clear();
    Lines->Add(u" ");
  }
  TextChanged = true;
  Changed = true;
  ReadParams(AProps, Reload);
}

// ---------------------------------------------------------------------------------------------
// Text parameters and the picture

void TQorText::FillTextParams() {
  // Scale and offsets return to their defaults here, so MeasureText names the text the same way
  // whatever the last render scale was. RequestTextImage sets them again after measuring.
  TextParams = DefaultTextParams;
  TextParams.FontName = FontName;
  TextParams.FontStyle = FontStyle;
  TextParams.TextAlign = TextAlign;
  TextParams.LineSpacing = LineSpacing;
  // Three equal colours are rendered into the picture; otherwise it is white and tinted.
  TextParams.TextColor = AllColorsEqual() ? FColorToColorA(StateDrawColor(), 255) : 0xFFFFFFFFu;
  MacroValues->SlideIndex = std::max(GetSlide()->GetSlideIndex(), 0);
  TQorSlideHost* Host = GetSlideHost();
  MacroValues->SlidesCount = Host ? Host->SlideCount : 0;
  MacroValues->OpenFile = ShowFileOpener(Host ? Host->FileAccessor : nullptr);
  // Macros can expand differently when the slide index or count changes, so the expansion goes
  // into a fresh list and is compared with the last one. An empty result becomes a space to keep
  // its line.
  RefPtr<TStringList> Expanded = New<TStringList>();
  for (int32_t I = 0; I < Lines->Count(); ++I) {
    std::u16string Line;
    MacroParser->Expand(Line, Lines->Get(I));
    Expanded->Add(Line.empty() ? u" " : Line);
  }
  // The same lines keep what was made of them.
  if (SameLines(Expanded.Get(), ExpandedLines.Get())) return;
  ExpandedLines->Assign(Expanded.Get());
  ForgetEncodedText();
}

// Drops what was derived from the expanded lines; call it whenever they change. FNameSerial is not
// reset, so names made afterwards get serials that differ from the earlier ones.
void TQorText::ForgetEncodedText() {
  FMarkedLines.Reset();
  for (TNamedParams& N : FNames) N = TNamedParams();
  FMeasuredSerial = -1;
  FGlyphsFit.reset();
}

bool TQorText::FindMacroImage(int32_t Number, TMacroImage& Out) {
  std::u16string Name;
  TPoint Pixels{0, 0};
  TQorObject* Slide = GetSlide();
  TQorObject* Found = nullptr;
  // Numbers from 1 up look an image up by number; lower ones go to the other hook. An unset hook
  // counts as not found.
  if (Number < 1)
    Found = FindIndexedImage ? FindIndexedImage(Slide, Name, Pixels) : nullptr;
  else
    Found = FindImageByIndex ? FindImageByIndex(Slide, Number, Name, Pixels) : nullptr;
  if (!Found) return false;
  Out.FileName = Name;
  Out.Width = Pixels.X;
  Out.Height = Pixels.Y;
  // Exact type: an object of a derived class, such as another text, is found but reported as not
  // an image.
  Out.IsImage = typeid(*Found) == typeid(TQorImage);
  return true;
}

// Decides between per-glyph and whole drawing. The count is cached until ForgetEncodedText, so a
// new MaxMovingGlyphs takes effect after the lines next change. The log flag is not reset there,
// which keeps the message to one per object.
bool TQorText::MovesItsGlyphs() {
  if (!Props->HasTextTransform()) return false;
  // Every request of the picture asks: the lines are counted once after each change of them.
  if (!FGlyphsFit) FGlyphsFit = FewEnoughToMove(ExpandedLines.Get());
  const bool Moves = *FGlyphsFit;
  if (!Moves && !FGlyphLimitLogged) {
    FGlyphLimitLogged = true;
    GetGlobalLog()->Add(u"Text " + Name.ToUnicodeStr() + u": more than " + IntToStr(MaxMovingGlyphs) +
                        u" glyphs to move one by one; the text is drawn as one picture");
  }
  return Moves;
}

// Two names are cached because one request needs two: the measuring name with default scale and
// the rendering name with the final scale. FLastName is left on the entry returned, and callers
// read Serial and Transform from it right after the call.
std::u16string TQorText::TextResourceName() {
  const bool Transform = MovesItsGlyphs();
  for (int32_t I = 0; I < 2; ++I) {
    TNamedParams& N = FNames[I];
    if (N.Valid && N.Transform == Transform && SameParams(N.Params, TextParams)) {
      FLastName = I;
      return N.Name;
    }
  }
  if (!FMarkedLines) FMarkedLines = EncodeTextMarkup(ExpandedLines.Get());
  // The entry not used last makes room.
  FLastName = 1 - FLastName;
  TNamedParams& N = FNames[FLastName];
  N.Params = TextParams;
  N.Transform = Transform;
  N.Name.clear();
  EncodeTextResName(N.Name, FMarkedLines.Get(), TextParams, Transform);
  N.Serial = FNameSerial++;
  N.Valid = true;
  return N.Name;
}

TFloatPoint TQorText::MeasureText() {
  FillTextParams();
  const std::u16string Name = TextResourceName();
  const int64_t Serial = FNames[FLastName].Serial;
  // An equal serial means the same cached name, hence the same lines and parameters, so the
  // earlier measurement holds as long as the vector text is loaded.
  if (Serial == FMeasuredSerial && VectorText.VectorText) return FMeasured;
  if (!VectorText.IsLoaded(Name)) VectorText.Load(Name, ShowFileOpener(GetAccessor()));
  TFloatRect R{0, 0, 0, 0};
  if (VectorText.VectorText) VectorText.GetBounds(R, 1);
  // A text that measures to nothing (no usable font) is shown as nothing rather than failing
  // its slide.
  FMeasured = {std::max(0.0f, R.Right - R.Left), std::max(0.0f, R.Bottom - R.Top)};
  FMeasuredSerial = Serial;
  return FMeasured;
}

// Scale and offsets are not compared, so a change in those alone does not make the picture stale.
// Changes of wording or baked colour come in through TextChanged.
bool TQorText::TextImageCurrent() const {
  return FontName == TextParams.FontName && FontStyle == TextParams.FontStyle && TextAlign == TextParams.TextAlign &&
         LineSpacing == TextParams.LineSpacing && !TextChanged;
}

void TQorText::MarkTextChanged() {
  TextChanged = true;
  Changed = true;
}

void TQorText::LoadImage() {
  if (Rasterize) {
    if (!Image) {
      Image = GetObjectPicture(this, ImageName);
      // The picture's pixel size is a fallback for an object with no size yet; a size already set
      // is kept.
      if (Image && Size.X == 0 && Size.Y == 0) SetSize(TFloatPoint{float(Image->Params.Width), float(Image->Params.Height)});
      if (Image) PixelSize = {Image->Params.Width, Image->Params.Height};
      OldImage.Reset();
      ImageChanged = true;
      const int32_t N = std::max(Lines->Count(), 1);
      // Counts the lines in line heights, with spacing added between lines only. Three lines with
      // spacing 50 give 2 * 50 / 200 + 3 = 3.5, so a height of 70 means a line height of 20.
      const double Lines1 = (N - 1) * double(LineSpacing) / 200 + N;
      // Negative spacing can cancel the lines out: two lines at -400 give -2 + 2 = 0, which must
      // not be divided by.
      LineHeight = Lines1 != 0 ? static_cast<float>(Size.Y / Lines1) : 0;
    }
    return;
  }
  if (!Image || !TextImageCurrent()) RequestTextImage();
  // Cleared although a queued picture may still be on its way; otherwise each layout until its
  // arrival would queue the text again.
  TextChanged = false;
}

void TQorText::RequestTextImage() {
  TQorObject* Slide = GetSlide();
  // The text is rendered for the largest size it reaches, which that pass finds.
  if (!Slide->IsSlideExtentPassRunning()) Slide->RunSlideExtentPass();
  // Measuring refills TextParams from scratch, so it has to come before the scale and offsets are
  // set below.
  const TFloatPoint S = MeasureText();
  TextSize = S;
  double Scale = 0;
  if (S.Y > 0) {
    if (IsButtonCaption()) {
      TQorObject* Button = Parent;
      const double M = LargestKeyScale(Button->Props);
      const double ScreenH = Button->Parent ? Button->Parent->ScreenSize.Y : 0;
      // A caption's scale is a percentage of its button's, hence two divisions by 100. Scale 50 in
      // a button reaching 20 on a height of 1080 gives 108 pixels; a text measuring 27 is then
      // rendered at 4.
      Scale = GetScaleY() * M * ScreenH / 10000 / S.Y;
    } else {
      const double M = LargestKeyScale(Props);
      const double ScreenH = Parent ? Parent->ScreenSize.Y : 0;
      // One percentage here: a largest key scale of 25 on a height of 800 gives 200 pixels, so a
      // text measuring 40 is rendered at 5.
      Scale = M * ScreenH / 100 / S.Y;
    }
  }
  Scale = LimitTextRenderScale(Scale, S);
  // What the glyphs paint follows their count and boxes, not the picture's size: lines laid on
  // one another, or glyphs animated one by one, halve the scale further.
  if (VectorText.VectorText) Scale = FitTextRenderScale(*VectorText.VectorText, Scale, float(LineSpacing));
  // Set before GetRenderOffset, which may measure the bounds at this scale.
  RenderScale = static_cast<float>(Scale);
  TextParams.Scale = RenderScale;
  TextParams.HeightRatio = 1;
  const TFloatPoint Offset = GetRenderOffset();
  TextParams.OffsetX = Offset.X;
  TextParams.OffsetY = Offset.Y;
  // The name encodes the parameters, so it is made after the last of them is set.
  const std::u16string Name = TextResourceName();
  StoredText = IniGetBytes(Props->FindKey(u"Text"));
  // The shadow is per glyph exactly when the picture's name is.
  ShadowParams.SetFlag(FNames[FLastName].Transform);
  TQorSlideHost* Host = GetSlideHost();
  TImageTaskQueue* Queue = Host ? Host->ImageTasks.Get() : nullptr;
  const std::u16string Key = Props->GUID.ToUnicodeStr();
  if (Image && Queue) {
    // The old picture stays on screen until the task is done.
    QueueImageTask(Queue, BindMethod<&TQorText::TextTaskDone>(this), Key, Name, std::u16string(), false);
    return;
  }
  // With no old picture to show, or no queue, the picture is fetched and installed within this
  // call, and a task still queued under the same key is cancelled.
  if (Queue) CancelImageTask(Queue, Key);
  ImageChanged = true;
  RefPtr<TImage> Picture = GetObjectPicture(this, Name);
  InstallTextImage(Picture.Get(), Name);
}

void TQorText::TextTaskDone(const std::u16string& Name, TImage* Main, TImage*) {
  // The task's thread: the picture waits aside until the object's own thread installs it.
  {
    std::lock_guard<std::mutex> G(PendingLock);
    PendingText = RefPtr<TImage>(Main);
    PendingTextName = Name;
  }
  // The lock's scope has ended, so whatever this call sets off can take PendingLock itself.
  GetSlide()->NotifySlideChanged();
}

void TQorText::TakePendingText() {
  RefPtr<TImage> Picture;
  std::u16string Name;
  {
    std::lock_guard<std::mutex> G(PendingLock);
    if (!PendingText) return;
    // Picture and name leave together under the lock, because installing decodes the picture's
    // offsets and glyph mode from that name. The installation itself runs after the lock is
    // released.
    Picture = std::move(PendingText);
    Name = std::move(PendingTextName);
  }
  InstallTextImage(Picture.Get(), Name);
  ImageChanged = true;
  Changed = true;
}

float TQorText::ShadowSizeFactor() {
  // Based on the line height, not the picture, so more lines do not enlarge the shadow. A line
  // height of 40 gives 120 and a factor of 0.33; at mip level 1 it is 60 and 0.165.
  const int32_t Reference = Round32(LineHeight * 3);
  return static_cast<float>((MipLevel != 0 ? Reference >> MipLevel : Reference) / 400.0 * 1.1);
}

bool TQorText::NeedsRedraw() {
  TakePendingText();
  return inherited::NeedsRedraw();
}

TFloatPoint TQorText::GetRenderOffset() {
  // Before the first picture is installed there are no bounds, so they come from the vector text,
  // and the layout is redone to have a Basis to work from.
  if (FloatRectWidth(TextBounds) <= 0 && TextBounds.Bottom - TextBounds.Top <= 0 && VectorText.VectorText) {
    VectorText.GetBounds(TextBounds, RenderScale);
    TextLayout();
  }
  const double W = std::nearbyint(FloatRectWidth(TextBounds)), H = std::nearbyint(TextBounds.Bottom - TextBounds.Top);
  const TFloatPoint C = GetCenter();
  // A centre of -100, 0 or 100 puts the anchor at none, half or the full width. With width 101,
  // centre 0, left bound 0 and origin 200, PX is -50.5 and the offset is the fraction of 250.5,
  // 0.5.
  const double PX = -W * (C.X * 0.005 + 0.5) + TextBounds.Left, PY = -H * (C.Y * 0.005 + 0.5) + TextBounds.Top;
  return {Fraction(Basis.Origin.X - PX), Fraction(Basis.Origin.Y - PY)};
}

void TQorText::InstallTextImage(TImage* Picture, const std::u16string& Name) {
  // Only a text store knows its bounds and glyphs; anything else (a provider that failed) is no
  // text picture, and the text keeps what it shows.
  auto* Store = Picture ? dynamic_cast<TTextBitmapStore*>(Picture->Store.Get()) : nullptr;
  if (!Store) return;
  RefPtr<TStringList> Decoded = New<TStringList>();
  TTextParams Params;
  bool PerGlyph = false;
  // Offsets and glyph mode are taken from the name the picture was made for; TextParams may have
  // moved on while a task was running.
  DecodeTextResName(Name, Decoded.Get(), Params, PerGlyph);
  SubPixelOffset = {Params.OffsetX, Params.OffsetY};
  Store->Info.GetBounds(TextBounds, 0);
  LineHeight = static_cast<float>(Store->Info.GetLineHeight());
  Image = RefPtr<TImage>(Picture);
  PixelSize = {Picture->Params.Width, Picture->Params.Height};
  OldImage.Reset();
  TextTransformer.Reset();
  if (PerGlyph) {
    // The glyphs come with the rendering of the picture, which the store makes on first use.
    RenderTextGlyphs(Picture);
    TByteString Description;
    double BaseTime = 0;
    Props->GetTextTransform(Description, BaseTime);
    double First = 0, Span = 0;
    Props->GetKeyFrameSpan(First, Span);
    // Relates the transform's base time to the key frames' span: base time 2 over a span of 4
    // gives 0.5. Without either of them the ratio is 1.
    const double Ratio = BaseTime > 0 && Span > 0 ? BaseTime / Span : 1;
    TextTransformer = CreateTextTransformer(Description.ToUnicodeStr(), Ratio);
    for (int32_t I = 0; I < TxtBmpListCount(Store->GlyphItems); ++I) {
      TTxtBmpItem* G = TxtBmpListItem(Store->GlyphItems, I);
      // An item without a bitmap is still added, with zero size, so transformer and GlyphItems
      // share one index. DrawGlyphs relies on that.
      const TFloatPoint GS = G->Bitmap ? TFloatPoint{float(G->Bitmap->Width), float(G->Bitmap->Height)} : TFloatPoint{};
      TextTransformer->AddGlyph(GS, G->Position, G->Line, G->Word);
    }
    TextTransformer->Schedule();
  }
  SetSize(TFloatPoint{FloatRectWidth(TextBounds), TextBounds.Bottom - TextBounds.Top});
  GlyphOrigin = {TextBounds.Left + 1, TextBounds.Top + 1};
  Props->SetTime(LastShowTime - GetTimePoint(0), false);
  if (!IsButtonCaption()) {
    const TFloatPoint P = GetParentSize();
    // A parent of 400 by 300 (1.33) is narrower in proportion than a text of 600 by 100 (6), which
    // gives mode 2. Zero heights are excluded because both are divisors.
    if (Size.Y != 0 && P.Y != 0) FitMode = P.X / P.Y < Size.X / Size.Y ? 2 : 1;
  }
  TextLayout();
}

// ---------------------------------------------------------------------------------------------
// Layout

void TQorText::UpdateLayout(bool Recursive) {
  if (Rasterize) {
    inherited::UpdateLayout(Recursive);
    return;
  }
  // RequestTextImage starts this pass itself, so a layout made during it must not request a
  // picture again.
  if (GetSlide()->IsSlideExtentPassRunning()) return;
  TakePendingText();
  // Comes before TextLayout, which works from the bounds and size that installing a picture sets.
  LoadImage();
  UpdateShadow();
  TextLayout();
}

void TQorText::TextLayout() {
  const TFloatPoint P = GetParentSize();
  const double Hgt = GetScaleY() / 100.0 * P.Y;
  const double BH = TextBounds.Bottom - TextBounds.Top;
  // A Y scale of 50 in a parent 600 high gives 300; with bounds 100 high the factor is 3. X uses
  // the same height times the ratio of the two scales, so an X scale of 100 gives 6.
  ScaleFactorY = BH > 0 ? Hgt / BH : 0;
  const double SY = GetScaleY();
  ScaleFactorX = BH > 0 ? (std::fabs(SY) < 0.0001 ? GetScaleX() * Hgt / BH * 0.0001 : GetScaleX() * Hgt / BH / SY) : 0;
  T3DPoint A, B, C, O;
  BuildMatrix(A, B, C);
  GetOrigin(O);
  const T3DBasis OldBasis = Basis;
  const TFloatPoint OldPosition = Position;
  BasisValid = Basis.Init(O, A, B, C);
  const TFloatPoint Center = GetCenter();
  Position = {static_cast<float>(-Size.X * (Center.X * 0.005 + 0.5)), static_cast<float>(-Size.Y * (Center.Y * 0.005 + 0.5))};
  Hidden = !((!ChildInvis || IsSideVisible()) && (!Parent || !Parent->Hidden));
  const bool Glyphs = TextTransformer && TextTransformer->InTimeRange(static_cast<float>(GlyphFraction()));
  // Animating holds the state of the last drawn frame, so the frame after the glyphs' time range
  // ends still counts as changed and shows them at rest.
  const bool Same = GetOpacity() == DrawnOpacity && GetBlur() == DrawnBlur && !KeyStateChanged() && !Glyphs &&
                    !Animating && T3DBasisEqual(Basis, OldBasis) && Position.X == OldPosition.X &&
                    Position.Y == OldPosition.Y;
  // A change already noted is kept, even if this layout finds nothing new.
  ContentChanged = ContentChanged || !Same;
}

double TQorText::GlyphFraction() {
  double First = 0, Span = 0;
  Props->GetKeyFrameSpan(First, Span);
  // Also catches an undefined span; -1 stands for a time before the start. Otherwise, with time
  // point 10, first key 2, span 4 and slide time 14, the result is (14 - 12) / 4 = 0.5.
  if (!(Span > 0)) return -1;
  const double Start = GetTimePoint(0) + First;
  return (GetSlide()->GetSlideLastTime() - Start) / Span;
}

void TQorText::SetTime(double Time, bool Jump, bool Recursive) {
  // Kept so that InstallTextImage can set the key frames to the current time when a picture
  // arrives between two calls.
  LastShowTime = Time;
  inherited::SetTime(Time, Jump, Recursive);
}

void TQorText::CommitDrawnState(bool Recursive) {
  Animating = TextTransformer && TextTransformer->InTimeRange(static_cast<float>(GlyphFraction()));
  inherited::CommitDrawnState(Recursive);
}

// ---------------------------------------------------------------------------------------------
// Drawing

float TQorText::GetDrawOpacity() {
  // Both are percentages: a button at 50 and a caption at 80 give 40.
  if (IsButtonCaption()) return Parent->GetOpacity() * GetOpacity() / 100;
  return inherited::GetDrawOpacity();
}

void TQorText::GetDrawParams(TImageDrawParams& Params, T3DDrawer* Drawer) {
  inherited::GetDrawParams(Params, Drawer);
  // The picture store renders every text white (the colour is not part of the picture's name,
  // so texts of one wording share their picture): the state's colour is always the tint.
  Params.TintColor = StateDrawColor();
}

bool TQorText::LocatePoint(const TFloatPoint& ScreenPoint, float& X, float& Y) {
  if (!inherited::LocatePoint(ScreenPoint, X, Y)) return false;
  if (Rasterize || !Image || !Image->Store) return true;
  // Only the glyphs' lines are the text: a click between words reaches what lies below.
  auto* Rects = Image->Store->FindTag<TRectListWrapper>();
  if (!Rects) return true;
  // Position is the top left corner relative to the anchor, so subtracting it gives coordinates
  // from that corner: with Position -100, an X of -30 becomes 70.
  return Rects->List.Contains(Round32(X - Position.X), Round32(Y - Position.Y));
}

void TQorText::DrawContent(T3DDrawer* Drawer) {
  TakePendingText();
  TakePendingShadow();
  if (!Image || GetOpacity() == 0) return;
  // The anchor's place within the picture, including the sub-pixel shift the picture was rendered
  // with.
  const TFloatPoint O{-Position.X + GlyphOrigin.X + SubPixelOffset.X, -Position.Y + GlyphOrigin.Y + SubPixelOffset.Y};
  TImageDrawParams Params;
  GetDrawParams(Params, Drawer);
  if (TextTransformer) {
    DrawOffset = O;
    const double F = GlyphFraction();
    TextTransformer->SetTime(static_cast<float>(F));
    DrawGlyphs(Drawer, Params);
    return;
  }
  // Drawn before the text so that the text covers it.
  if (ShadowEnable && Shadow) {
    Shadow->OffsetScale = static_cast<float>(std::nearbyint(LineHeight * 3));
    Shadow->Params.UseAxes = Shadow3D;
    Shadow->Draw(Drawer, Basis.Origin, O, Basis.A, Basis.B, ShadowDistance, static_cast<float>(ShadowAngle),
                 Params.Opacity * ShadowOpacity / 100,
                 uint32_t(DrawShadowColor.R) << 16 | uint32_t(DrawShadowColor.G) << 8 | DrawShadowColor.B);
  }
  Params.SourceRect = ContentRect;
  Drawer->DrawImage(Image.Get(), Basis.Origin, O, Basis.A, Basis.B, Params);
}

void TQorText::DrawGlyphs(T3DDrawer* Drawer, const TImageDrawParams& Params) {
  auto* Store = dynamic_cast<TTextBitmapStore*>(Image->Store.Get());
  if (!Store) return;
  auto DrawOne = [&](int32_t I, TImage* Picture, const TFloatPoint& Offset, const T3DPoint& Shift, float Scale,
                     const TImageDrawParams& DP) {
    const TGlyphDrawParams* T = TextTransformer->GetGlyphTransformPos(I);
    // Rejects a zero or undefined scale before the divisions below.
    if (!T || !Picture || !(Scale > 0)) return;
    T3DPoint Origin = Basis.PointAt(T->Position.X - DrawOffset.X, T->Position.Y - DrawOffset.Y, T->Position.Z);
    const T3DPoint AX = Times(Basis.DirectionAt(T->AxisX.X, T->AxisX.Y, T->AxisX.Z), Scale);
    const T3DPoint AY = Times(Basis.DirectionAt(T->AxisY.X, T->AxisY.Y, T->AxisY.Z), Scale);
    Origin = Plus(Origin, Shift);
    // The axes are multiplied by Scale and the offset divided by it, so a shadow picture of
    // reduced size covers its full area in the right place: at scale 2, an offset of 30 becomes
    // 15.
    const TFloatPoint Src{(T->Offset.X + Offset.X) / Scale, (T->Offset.Y + Offset.Y) / Scale};
    TImageDrawParams P = DP;
    P.Opacity = DP.Opacity * T->Value;
    if (T->Blur > 0) {
      Drawer->BeginBlurLayer();
      Drawer->DrawImage(Picture, Origin, Src, AX, AY, P);
      Drawer->EndBlurLayer(T->Blur * 100, UsesScreenAspect());
    } else
      Drawer->DrawImage(Picture, Origin, Src, AX, AY, P);
  };
  // The smaller count keeps the index valid in both lists.
  const int32_t N = std::min(TextTransformer->GlyphCount(), TxtBmpListCount(Store->GlyphItems));
  // The shadows have their own loop ahead of the glyphs, so no glyph's shadow falls on a neighbour
  // drawn earlier.
  if (ShadowEnable && Shadow && !Shadow->Parts.empty()) {
    TImageDrawParams DP = DefaultDrawParams;
    DP.Opacity = Params.Opacity * ShadowOpacity / 100;
    DP.Tinted = true;
    DP.TintColor = DrawShadowColor;
    const T3DPoint Base = Basis.Origin;
    // Subtracting the base leaves the bare displacement, which is then scaled for each glyph by
    // the mean size of its animated axes.
    const T3DPoint D = Minus(CalcShadowOffset(Base, Basis.A, Basis.B, static_cast<float>(ShadowAngle), ShadowDistance,
                                              static_cast<float>(std::nearbyint(LineHeight * 3)), Shadow3D),
                             Base);
    for (int32_t J = 0; J < N && J < Length(Shadow->Parts); ++J) {
      TTxtBmpItem* G = TxtBmpListItem(Store->GlyphItems, J);
      const TGlyphDrawParams* T = TextTransformer->GetGlyphTransformPos(J);
      if (!G || !G->Bitmap || !T) continue;
      const TShadow::TPlacement Pl = Shadow->Parts[size_t(J)]->GetPlacement();
      DrawOne(J, Pl.Image, Pl.Offset, Times(D, ShadowMeanScale(T->AxisX, T->AxisY)), Pl.Scale, DP);
    }
  }
  for (int32_t I = 0; I < N; ++I) {
    TTxtBmpItem* G = TxtBmpListItem(Store->GlyphItems, I);
    DrawOne(I, G ? G->Image.Get() : nullptr, TFloatPoint{}, T3DPoint{}, 1, Params);
  }
}

void TQorText::PrepareDraw(T3DDrawer* Drawer) {
  TakePendingText();
  if (!TextTransformer || !Image) {
    inherited::PrepareDraw(Drawer);
    return;
  }
  auto* Store = dynamic_cast<TTextBitmapStore*>(Image->Store.Get());
  if (!Store || !Drawer->IsDeviceReady()) return;
  // Glyphs are drawn from their own images, so those need textures rather than the whole picture,
  // which the base prepares in the other case.
  for (int32_t I = 0; I < TxtBmpListCount(Store->GlyphItems); ++I)
    if (TTxtBmpItem* G = TxtBmpListItem(Store->GlyphItems, I); G && G->Image) PrepareTexture(Drawer, G->Image.Get());
  if (ShadowEnable && Shadow)
    for (TShadow* Part : Shadow->Parts) Part->MarkTextureChanged(Drawer);
}

}  // namespace app
