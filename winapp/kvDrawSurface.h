// The abstract surface drawn controls paint on, the draw state that places an image on it
// (origin, axes, opacity), the integer bounds of a placed image, tiling, and an antialiased
// rectangle fill made only of integer fills whose alpha is scaled by coverage.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"

namespace app {

class TImage;
class TTextElement;

// Kind values of TDrawState.
inline constexpr uint8_t dk_Translate = 0;
inline constexpr uint8_t dk_Scale = 1;
inline constexpr uint8_t dk_Affine = 2;

struct TDrawState {
  TFloatPoint Origin{0, 0};  // where the image's top-left lands
  TFloatPoint AxisX{1, 0};   // the images of the unit vectors
  TFloatPoint AxisY{0, 1};
  uint8_t Kind = dk_Translate;
  RefPtr<TRefObject> Cache;  // a drawer's prepared copy of the image, owned by the state
  float Opacity = 1.0f;
  uint8_t EdgeFlag = 0;
};

void InitDrawState(TDrawState& State);
void ResetDrawStateAxes(TDrawState& State);
// Stores the axes and classifies Kind (differences below 0.000001 count as none).
void SetDrawStateAxes(TDrawState& State, const TFloatPoint& AxisX, const TFloatPoint& AxisY);
void DrawStateTranslate(TDrawState& State, float DX, float DY);
void ClearDrawStateObject(TDrawState& State);
// Integer bounds of the W x H box placed by State (floor on the low sides, ceiling on the high).
TRect TransformRectBounds(const TDrawState& State, int32_t W, int32_t H);

// One axis of the antialiased fill: pixels First to Last - 1, the coverage of the first and the
// last pixel in 1/256, and the colours of the first, inner and last pixels.
struct TCoverSpan {
  int32_t First = 0;
  int32_t Last = 0;
  int32_t StartCover = 0;
  int32_t EndCover = 0;
  uint32_t StartColor = 0;
  uint32_t FullColor = 0;
  uint32_t EndColor = 0;
};

// Color (A8R8G8B8) with its alpha scaled by Weight / 256; a weight of 256 or more keeps it.
uint32_t ScaleColorAlpha(uint32_t Color, int32_t Weight);
// The span of [A, B); false when it covers no pixel.
bool InitCoverSpan(TCoverSpan& Span, float A, float B);
// The span's colours; false when a one-pixel span is left with no coverage.
bool SetCoverSpanColors(TCoverSpan& Span, uint32_t Color);

class TDrawSurface : public TRefObject {
  using inherited = TRefObject;

public:
  virtual bool IsRectVisible(const TRect& /*Rect*/) { return true; }
  virtual void FillRect(const TRect& Rect, uint32_t Color) = 0;
  // Repeats Image over Rect on a grid anchored at Anchor.
  virtual void TileImage(const TRect& Rect, TImage* Image, TPoint Anchor);
  virtual void FillFloatRect(const TFloatRect& Rect, uint32_t Color);
  virtual void DrawTextElement(TTextElement* TextElement, TPoint Pos, const TRect& ClipRect) = 0;
  // Places the image's top-left at (X, Y).
  virtual void DrawImage(TImage* Image, const TRect& ClipRect, int32_t X, int32_t Y) = 0;
  // Places the image through State, which the drawer may give a cached copy of the image.
  virtual void DrawImageEx(TImage* Image, const TRect& ClipRect, TDrawState& State) = 0;

protected:
  // Rows Y0 to Y1 - 1 of the span, every colour scaled by Weight.
  void FillCoverRows(const TCoverSpan& XSpan, int32_t Y0, int32_t Y1, int32_t Weight);
};

class TDrawSurfaceEx : public TDrawSurface {
  using inherited = TDrawSurface;

public:
  TPoint Origin;   // added to every coordinate a caller passes
  TRect ClipRect;  // in drawer coordinates
};

}  // namespace app
