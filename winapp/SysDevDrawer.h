// The software drawer: a device drawer on a 24-bit back buffer ("R8G8B8" or "B8G8R8") that fills
// colours, places images at an offset, scaled along the axes and faded by an opacity, with
// integer blends in place on the buffer's rows. Making the back buffer and showing it are left
// to a subclass (the GDI drawer makes it a DIB section and copies it to the window).
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"
#include "winapp/kvDevDrawer.h"

namespace app {

// The prepared copy a draw state keeps for this drawer: the part of Image that can be seen when
// it is drawn Shown large, in those pixels.
class TSysImageTag : public TRefObject {
  using inherited = TRefObject;

public:
  // The image the copy was made from. Held, so that a freed image's address cannot come back
  // as another image and be taken for this one.
  RefPtr<TImage> Image;
  TBitmapSize Shown;  // the size the whole image is drawn at
  TRect Seen;         // the part of those pixels the copy was made for
  RefPtr<TSysBitmap> Bitmap;
  TPoint Origin;      // where Bitmap lies in the Shown pixels

protected:
  void Dispose() override;
};

// The 32-bit format with alpha whose colour bytes lie as in Format: "A8R8G8B8" for "R8G8B8",
// "A8B8G8R8" for "B8G8R8"; any other format fails the assertion "Usupported Pixel Format".
TPixelFormat* AlphaFormatOf(TPixelFormat* Format);

// Blends the D-sized part of Source at SourcePoint (32 bits, alpha in the fourth byte) onto D of
// Dest (24 bits): weight = alpha, or alpha * Op div 256 below full opacity (Op < 256); each
// byte d becomes d + weight * (s - d) div 256, a weight of 256 or more copies. Both rectangles
// must lie inside their bitmaps (assertion).
void BlendAlphaRect(TSysBitmap* Dest, TSysBitmap* Source, const TRect& D, TPoint SourcePoint, int32_t Op);
// The same for a 24-bit Source at the constant weight Op.
void BlendOpacityRect(TSysBitmap* Dest, TSysBitmap* Source, const TRect& D, TPoint SourcePoint, int32_t Op);

class TSysDevDrawer : public TDevDrawer {
  using inherited = TDevDrawer;

public:
  RefPtr<TSysBitmap> BackBuffer;  // null while the target is empty

  void SetTarget(void* AWindow, const TRect& Rect) override;
  // Color is A8R8G8B8; alpha 0 draws nothing, alpha 255 replaces, others blend.
  void FillRect(const TRect& Rect, uint32_t Color) override;
  // Draws at the state's rounded origin, scaled by the diagonal of its axes when Kind is not 0;
  // only the part inside ClipRect is made of the image.
  void DrawImage(TImage* Image, const TRect& ClipRect, TDrawState& State) override;
  // A new "R8G8B8" or "B8G8R8" bitmap of the target's size.
  virtual RefPtr<TSysBitmap> CreateBitmap(int32_t Width, int32_t Height) = 0;

protected:
  void Dispose() override;

private:
  // The source of a drawing of Image at W x H, of which the part Seen (in those pixels) can be
  // seen: the state's cached copy of that part, made through the sizing function (scaled from
  // the level covering the size) and remade when the image, the size or the part changed.
  TSysImageTag* PreparedSource(TImage* Image, TDrawState& State, int32_t W, int32_t H, const TRect& Seen,
                               TPixelFormat* Format);
};

}  // namespace app
