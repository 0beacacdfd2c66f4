// The button object: a clickable face generated from a button theme (a theme folder of the show,
// or "CustomBtn:" and a style of its own) for the mouse state, its width and a colour shift. Its
// first child text is the caption, and the face is as wide as the caption needs.
#pragma once

#include <cstdint>
#include <string>

#include "show/objects/kvQorImage.h"

namespace app {

class TQorText;
class TButtonProducer;

inline constexpr std::u16string_view DefaultButtonTheme = u"Aqua";

// The face width for a caption of TextAspect (width / height): at least square, at least
// MinWidth percent of the height, and the caption at the height the margin leaves plus OffsetX
// percent of the height. Each term rounded to the nearest integer, ties to even.
int32_t ButtonFaceWidth(int32_t ButtonHeight, float CaptionMargin, float MinWidth, float OffsetX, double TextAspect);

class TQorButton : public TQorImage {
  using inherited = TQorImage;

public:
  bool WidthChanged = false;
  std::u16string Theme;
  int32_t ButtonWidth = 0, ButtonHeight = 0;
  double SetTimeValue = 0;
  RefPtr<TImage> NormalImage, HoverImage, PressedImage;
  uint8_t ButtonState = 0;
  float BtnOpacity = 100;
  float TxtOpacity = 100;
  float OffsetX = 100;
  float MinWidth = 0;
  int32_t Hue = 0, Saturation = 0, Lightness = 0;
  TQorText* Caption = nullptr;  // a child; set by the text itself, read through GetCaption

  TQorButton(TQorObject* AParent, TQorObjectProps* AProps);

  void UpdateLayout(bool Recursive) override;
  void ReadParams(TQorObjectProps* AProps, bool Reload) override;
  void SetTime(double Time, bool Jump, bool Recursive) override;
  void ResetContent() override;
  void PrepareDraw(T3DDrawer* Drawer) override;
  void LoadImage() override;
  float GetDrawOpacity() override;
  bool GeneratedPicture() override { return true; }
  float ShadowSizeFactor() override;

  void SetTheme(const std::u16string& Name);
  void SetButtonState(uint8_t State);
  void SetBtnOpacity(float V);
  void SetTxtOpacity(float V);
  void SetOffsetX(float V);
  void SetMinWidth(float V);
  void SetHue(int32_t V);
  void SetSaturation(int32_t V);
  void SetLightness(int32_t V);
  // The caption's scale is 100 - Margin percent of the face. Only a caption with exactly one key
  // frame is changed: show data may give it none or several, and those keep their own scale.
  void SetCaptionScale(float Margin);
  float GetCaptionMargin();
  void ComputeButtonWidth(double TextAspect);
  // The caption while it is still the first child, else nil.
  TQorText* GetCaption();
  // The host's producer of the current theme, or nil outside a slide.
  TButtonProducer* GetProducer();

protected:
  void Dispose() override;

private:
  void ApplyTheme();
};

}  // namespace app
