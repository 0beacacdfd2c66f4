/*
 * Shows a button face, a picture asked for by a name built from theme, state, width and colour
 * shifts. The theme supplies the face's size and the caption's colours, and the caption's
 * proportions then decide the width. Setters mostly just raise flags; LoadImage, run at each
 * layout, acts on WidthChanged and fetches another face. PrepareDraw makes the hover, pressed and
 * normal faces ahead, so that a change of state only swaps pictures.
 */
#include "show/objects/kvQorButton.h"

#include <algorithm>
#include <cmath>

#include "foundation/kvFileUtils.h"
#include "foundation/kvIni.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxStringUtils.h"
#include "show/objects/kvQorSlideHost.h"
#include "show/objects/kvQorText.h"
#include "transitions/generators/ButtonGenerator2.h"

namespace app {

namespace {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

bool IsCustomTheme(const std::u16string& Theme) {
  return Theme.size() >= CustomButtonPrefix.size() &&
         LowerCase(Theme.substr(0, CustomButtonPrefix.size())) == LowerCase(CustomButtonPrefix);
}

}  // namespace

// OffsetX, MinWidth and CaptionMargin are percentages of the height. Height 100, margin 20,
// minimum 150, offset 100 and a text three times as wide as high give 100 + 80 * 3 = 340; at a
// text aspect of 0.2 the sum is 116 and the minimum 150 wins. A face is never narrower than it is
// high.
int32_t ButtonFaceWidth(int32_t ButtonHeight, float CaptionMargin, float MinWidth, float OffsetX, double TextAspect) {
  const double H = ButtonHeight;
  const int32_t A = RoundEven(H * CaptionMargin / 100);
  const int32_t MinW = RoundEven(H * MinWidth / 100);
  const int32_t W = RoundEven(H * OffsetX / 100 + (H - A) * TextAspect);
  return std::max({ButtonHeight, MinW, W});
}

TQorButton::TQorButton(TQorObject* AParent, TQorObjectProps* AProps) : TQorImage(AParent, AProps) { ResetContent(); }

void TQorButton::Dispose() {
  NormalImage.Reset();
  HoverImage.Reset();
  PressedImage.Reset();
  Caption = nullptr;
  inherited::Dispose();
}

void TQorButton::ResetContent() {
  inherited::ResetContent();
  SetButtonState(0);
  SetBtnOpacity(100);
  SetTxtOpacity(100);
}

// ---------------------------------------------------------------------------------------------
// Setters

void TQorButton::SetButtonState(uint8_t State) {
  if (ButtonState == State) return;
  ButtonState = State;
  // The width need not differ: the flag gets LoadImage past its early return, which would
  // otherwise keep the old state's face.
  WidthChanged = true;
  ContentChanged = true;
  LoadImage();
}

void TQorButton::SetBtnOpacity(float V) {
  if (BtnOpacity == V) return;
  BtnOpacity = V;
  Changed = true;
}

void TQorButton::SetTxtOpacity(float V) {
  if (TxtOpacity == V) return;
  TxtOpacity = V;
  Changed = true;
}

void TQorButton::SetOffsetX(float V) {
  if (OffsetX == V) return;
  OffsetX = V;
  Changed = true;
}

void TQorButton::SetMinWidth(float V) {
  if (MinWidth == V) return;
  MinWidth = V;
  Changed = true;
}

void TQorButton::SetHue(int32_t V) {
  if (Hue == V) return;
  Hue = V;
  Changed = true;
  // Hue is part of the face's name, so WidthChanged is raised to make LoadImage replace the
  // picture at an equal width.
  WidthChanged = true;
}

void TQorButton::SetSaturation(int32_t V) {
  if (Saturation == V) return;
  Saturation = V;
  Changed = true;
  WidthChanged = true;
}

void TQorButton::SetLightness(int32_t V) {
  if (Lightness == V) return;
  Lightness = V;
  Changed = true;
  WidthChanged = true;
}

TQorText* TQorButton::GetCaption() {
  // The caption is the first child: one that was released or moved on a reload is none.
  if (Caption && (Children.empty() || Children[0] != Caption)) Caption = nullptr;
  return Caption;
}

void TQorButton::SetCaptionScale(float Margin) {
  TQorText* Caption = GetCaption();
  if (!Caption) return;
  TQorObjectProps* Node = Caption->Props;
  // Show data decides how many key frames a caption has: a caption animated by several, or
  // with none, keeps the scale it was given.
  if (Node->GetKeyFrameCount() != 1) return;
  TQorKeyFrame* K = Node->GetKeyFrame(0);
  // A margin of 20 becomes a scale of 80 on both axes; a key frame that already holds it is not
  // written again.
  const float Scale = 100 - Margin;
  float X = 0, Y = 0;
  const bool HasX = TQorKeyFrame::GetValue(K, kp_ScaleX, X);
  const bool HasY = TQorKeyFrame::GetValue(K, kp_ScaleY, Y);
  if (!HasX || X != Scale) K->SetValue(kp_ScaleX, Scale);
  if (!HasY || Y != Scale) K->SetValue(kp_ScaleY, Scale);
}

// The inverse of SetCaptionScale: a ScaleX of 80 in the first key frame gives 20. Without a
// caption or key frames the margin is 0.
float TQorButton::GetCaptionMargin() {
  TQorText* Caption = GetCaption();
  if (!Caption || Caption->Props->GetKeyFrameCount() == 0) return 0;
  float X = 0;
  TQorKeyFrame::GetValue(Caption->Props->GetKeyFrame(0), kp_ScaleX, X);
  return 100 - X;
}

// ---------------------------------------------------------------------------------------------
// Theme

TButtonProducer* TQorButton::GetProducer() {
  TQorSlideHost* Host = GetSlideHost();
  return Host ? Host->GetButtonProducer(Theme) : nullptr;
}

void TQorButton::SetTheme(const std::u16string& Name) {
  // Names differing only in case are the same theme. An empty Theme never counts as equal, so the
  // first name set is applied.
  if (!Theme.empty() && LowerCase(Name) == LowerCase(Theme)) return;
  Theme = Name;
  ApplyTheme();
}

void TQorButton::ApplyTheme() {
  TQorSlideHost* Host = GetSlideHost();
  if (!Host) return;
  if (IsCustomTheme(Theme)) {
    // A custom button carries its whole style in its name: no theme file is read.
    Host->GetButtonProducer(Theme)->Setup(Theme.substr(CustomButtonPrefix.size()), Host->PictureSource());
  } else {
    const std::u16string D(1, PathDelimiterOf(Host->PathToButtons));
    auto Open = [&](const std::u16string& Name) {
      return Host->FileAccessor ? Host->FileAccessor->OpenFile(Host->PathToButtons + Name + D + u"btn.ini") : nullptr;
    };
    RefPtr<TStream> File = Open(Theme);
    if (!File) {
      // The name itself is replaced, so the producer lookup below and the face names use the
      // fall-back theme too.
      Theme = std::u16string(DefaultButtonTheme);
      File = Open(Theme);
    }
    // Without the fall-back theme either, the face keeps what it had.
    if (!File) return;
    Host->GetButtonProducer(Theme)->Assign(File.Get(), Theme);
  }
  TButtonProducer* P = Host->GetButtonProducer(Theme);
  ButtonWidth = P->FaceWidth;
  ButtonHeight = P->FaceHeight;
  // Capped before the cast: a theme value of 7 becomes 2.
  SetFiltering(static_cast<TFilteringMode>(std::min<uint8_t>(P->Filtering, 2)));
  // The theme's own spacing is taken only while there is no face. When the theme of a shown button
  // changes, its offset, caption scale and minimum width stay.
  if (!Image) {
    SetOffsetX(100);
    SetCaptionScale(P->BtnOffset);
    SetMinWidth(P->BtnMinWidth);
  }
  if (TQorText* Caption = GetCaption()) {
    Caption->SetTextColor(P->TextColor);
    Caption->SetHoverColor(P->TextColor);
    Caption->SetClickColor(P->TextColor);
  }
  WidthChanged = true;
  Changed = true;
  Image.Reset();
}

void TQorButton::ReadParams(TQorObjectProps* AProps, bool Reload) {
  TQorObjectProps* P = AProps;
  // Cleared before SetTheme, so that a newly applied theme also sets its spacing.
  Image.Reset();
  Changed = true;
  SetTheme(P->ReadString(u"Theme", std::u16string(DefaultButtonTheme)));
  SetBtnOpacity(ReadSingleKey(P, u"BtnOpacity", 100));
  SetTxtOpacity(ReadSingleKey(P, u"TxtOpacity", 100));
  SetHue(ReadIntegerKey(P, u"Hue", 0));
  SetSaturation(ReadIntegerKey(P, u"Saturation", 0));
  SetLightness(ReadIntegerKey(P, u"Lightness", 0));
  inherited::ReadParams(AProps, Reload);
  // Read after SetTheme, because the fallback is the MinWidth the theme may just have set.
  SetMinWidth(ReadSingleKey(P, u"BtnMinWidth", MinWidth));
  SetOffsetX(ReadSingleKey(P, u"BtnOffsetX", 100));
  SetMipLodBias(0);
}

// ---------------------------------------------------------------------------------------------
// The face

void TQorButton::ComputeButtonWidth(double TextAspect) {
  // Without a caption, or before a theme has given a height, the width stays as it is.
  if (!GetCaption() || ButtonHeight == 0) return;
  ButtonWidth = ButtonFaceWidth(ButtonHeight, GetCaptionMargin(), MinWidth, OffsetX, TextAspect);
  if (Image && Image->Params.Width != ButtonWidth) WidthChanged = true;
}

void TQorButton::LoadImage() {
  if (TQorText* Caption = GetCaption()) {
    // A caption with no picture yet is measured instead. Text of 300 x 100 gives an aspect of 3; a
    // zero height is skipped, as it cannot be divided by.
    const TFloatPoint S = Caption->Image ? Caption->TextSize : Caption->MeasureText();
    if (S.Y > 0) ComputeButtonWidth(S.X / S.Y);
  }
  // A face that could not be had leaves Image null, so the next call tries again even with
  // WidthChanged cleared.
  if (Image && !WidthChanged) return;
  RefPtr<TImage> Prepared = ButtonState == 1 ? HoverImage : ButtonState == 2 ? PressedImage : NormalImage;
  if (Prepared)
    Image = std::move(Prepared);
  else {
    Image = GetObjectPicture(this, FormatButtonResourceName(Theme, ButtonState, ButtonWidth, Hue, Saturation, Lightness));
    ImageChanged = true;
  }
  Changed = true;
  if (Image) {
    // The layout takes its size from the picture actually received, not from ButtonWidth.
    PixelSize = {Image->Params.Width, Image->Params.Height};
    SetSize(TFloatPoint{float(PixelSize.X), float(PixelSize.Y)});
    OuterSize = Size;
    ContentRect = {0, 0, Size.X, Size.Y};
    Margin = {0, 0};
  }
  WidthChanged = false;
}

void TQorButton::PrepareDraw(T3DDrawer* Drawer) {
  // The three faces are made once: hover and press then only swap pictures.
  if (!HoverImage) {
    SetButtonState(1);
    // SetButtonState loads only when the state changes; this call covers a button that was already
    // in state 1.
    LoadImage();
    HoverImage = Image;
    if (HoverImage && Drawer->IsDeviceReady()) PrepareTexture(Drawer, HoverImage.Get());
  }
  if (!PressedImage) {
    SetButtonState(2);
    LoadImage();
    PressedImage = Image;
    if (PressedImage && Drawer->IsDeviceReady()) PrepareTexture(Drawer, PressedImage.Get());
  }
  // The normal state comes last, so the base prepares that face and the button is left in it.
  SetButtonState(0);
  inherited::PrepareDraw(Drawer);
  NormalImage = Image;
}

float TQorButton::ShadowSizeFactor() {
  // Each mip level halves the factor: a face 400 high gives 1.1 at level 0 and 0.55 at level 1.
  return static_cast<float>(std::ldexp(1.0, -MipLevel) * Size.Y / 400 * 1.1);
}

void TQorButton::UpdateLayout(bool Recursive) {
  // Comes first because the scales and the position below are worked out from the face's Size.
  LoadImage();
  const TFloatPoint P = GetParentSize();
  // Both axes use the heights, so equal scales keep the face's proportions. Scale 50, parent
  // height 600 and face height 100 give 3, which makes the face 300 high, half the parent.
  ScaleFactorX = Size.Y != 0 ? GetScaleX() * P.Y / Size.Y * 0.01 : 0;
  ScaleFactorY = Size.Y != 0 ? GetScaleY() * P.Y / Size.Y * 0.01 : 0;
  T3DPoint A, B, C, O;
  BuildMatrix(A, B, C);
  GetOrigin(O);
  const T3DBasis OldBasis = Basis;
  const TFloatPoint OldPosition = Position;
  BasisValid = Basis.Init(O, A, B, C);
  const TFloatPoint Center = GetCenter();
  // Centre 0 puts the origin in the middle, -100 at the left or top edge and 100 at the opposite
  // one: a width of 340 gives -170, 0 and -340.
  Position = {static_cast<float>(-Size.X * (Center.X * 0.005 + 0.5)), static_cast<float>(-Size.Y * (Center.Y * 0.005 + 0.5))};
  if (Image && ScreenSize.X > 0 && ScreenSize.Y > 0)
    MipLevel = LayoutMipLevel(ScreenSize, ContentRect, {Image->Params.Width, Image->Params.Height}, PreparedMipLevel);
  if (Size.Y != 0 && P.Y != 0) FitMode = Size.X / Size.Y > P.X / P.Y ? 2 : 1;
  // The shadow is made at the level just chosen.
  UpdateShadow();
  // Settled before the children are laid out, since a child's own test reads its parent's Hidden.
  Hidden = !((!ChildInvis || IsSideVisible()) && (!Parent || !Parent->Hidden));
  const bool Same = GetOpacity() == DrawnOpacity && GetBlur() == DrawnBlur && !KeyStateChanged() &&
                    T3DBasisEqual(Basis, OldBasis) && Position.X == OldPosition.X && Position.Y == OldPosition.Y;
  // Only ever raised here, so a change noted earlier and not yet drawn is not lost.
  ContentChanged = ContentChanged || !Same;
  if (Recursive)
    for (TQorObject* Ch : Children) Ch->UpdateLayout(true);
}

// The face's opacity is a percentage of the object's: 80 with a BtnOpacity of 50 gives 40.
float TQorButton::GetDrawOpacity() { return GetOpacity() * BtnOpacity / 100; }

void TQorButton::SetTime(double Time, bool Jump, bool Recursive) {
  // Stored before the base runs, so whatever reads it from there finds the new time.
  SetTimeValue = Time;
  inherited::SetTime(Time, Jump, Recursive);
}

}  // namespace app
