// Two plain controls the dialogs are built from: TFramePanel, a rectangle filled with a colour
// or a tiled image, with an optional one-line caption, that holds other controls; and
// TFrameImage, a picture at its own size or through an affine placement, dimmed while disabled
// and hit-tested by the picture's alpha.
#pragma once

#include <cstdint>
#include <string>

#include "controls/kvFrameControls.h"
#include "foundation/SysObj.h"
#include "imaging/kvImage.h"
#include "foundation/kvByteString.h"
#include "foundation/kvFloatTypes.h"
#include "imaging/kvFColor.h"
#include "winapp/kvDrawSurface.h"

namespace app {

class TImage;
class TTextElement;

// HitMode values of TFramePanel.
inline constexpr uint8_t ph_Transparent = 0;
inline constexpr uint8_t ph_Hit = 1;
inline constexpr uint8_t ph_ClickOnPress = 2;

class TFramePanel : public TFrameControl {
  using inherited = TFrameControl;

public:
  RefPtr<TImage> BackImage;  // tiled over the panel; Color is not used while it is set
  uint32_t Color = 0;        // A8R8G8B8; alpha 0: no fill
  TByteString Caption;
  TFontParams OwnFont;
  bool OwnFontSet = false;
  RefPtr<TTextElement> CaptionElement;
  int32_t CaptionX = 0;
  int32_t CaptionY = 0;
  bool ClipChildren = false;
  uint8_t CaptionAlign = 0;  // 0 centred, 1 left, 2 right
  uint8_t HitMode = ph_Hit;

  TFramePanel(TDrawFrame* AFrame, const std::u16string& AName);

  // The panel keeps the reference it is handed; null removes the image.
  void SetBackImage(RefPtr<TImage> Image);
  void SetColor(uint32_t AColor);
  void SetClipChildren(bool Value);
  void SetCaption(const std::u16string& Text);
  void SetOwnFont(const TFontParams& Font);

  void UnionUpdateRect(TRect& R) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void StateChanged() override;
  void Resized() override;
  void GetFontParams(TFontParams& FontParams) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;

protected:
  void Dispose() override;

private:
  void RebuildCaption();
};

// DisabledLook value that keeps the picture unchanged while disabled.
inline constexpr uint8_t dl_Unchanged = 1;

class TFrameImage : public TFrameControl {
  using inherited = TFrameControl;

public:
  RefPtr<TImage> Picture;  // the control keeps the reference it is handed
  RefPtr<TImage> DimmedPicture;
  T2DBasis Basis;
  bool BasisValid = false;
  TFloatPoint Offset{0, 0};
  bool Translated = false;
  TDrawState DrawState;
  uint32_t BackColor = 0;
  int32_t HitAlpha = 256;  // <= 0: the whole rectangle; >= 256: never hit
  uint8_t DisabledLook = 0;

  explicit TFrameImage(TDrawFrame* AFrame);

  // SizeMode 0: the placement is reset and the control takes the picture's size (0 x 0 without
  // one); 1: only the placement is reset; 2: neither.
  void SetImage(RefPtr<TImage> APicture, uint8_t SizeMode);
  void SetPlacement(const TFloatPoint& Origin, const TFloatPoint& AOffset, const TFloatPoint& AxisX,
                    const TFloatPoint& AxisY);
  void SetOpacity(float Opacity);
  void SetBackColor(uint32_t AColor);

  void UnionUpdateRect(TRect& R) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void StateChanged() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;

protected:
  void Dispose() override;

private:
  void ResetPlacement();
  void UpdateOrigin();
  bool PlacementUsable() const;
  TRect PictureBounds() const;
  TImage* ShownPicture();
  // The alpha of the picture's pixel (X, Y) (ImageAlphaAt).
  int32_t PictureAlphaAt(int32_t X, int32_t Y);
};

// A copy of Image with every alpha halved, as a disabled picture shows; null without an image.
RefPtr<TImage> MakeDimmedImage(TImage* Image);

}  // namespace app
