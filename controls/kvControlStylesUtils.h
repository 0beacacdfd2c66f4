// The images of the styled controls' visual states. A TBoxGenerator (one per style state at a
// positive scale) makes TStageViews of the sizes controls ask for; a view is shared by every
// control that shows that state at that size, renders its box image once, and answers hit tests
// from the image's alpha so that round controls ignore their transparent corners.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"

namespace app {

class TDirectBitmap;
class TDrawSurface;
class TImage;
class TRasterHelper;
class TStageGenerator;

// The alpha of Picture's pixel (X, Y) of its own size, the only pixel of it made: 0 outside the
// picture, 255 for a picture without alpha. Hit tests of shaped pictures ask it.
int32_t ImageAlphaAt(TImage* Picture, int32_t X, int32_t Y);

class TStageView : public TRefObject {
  using inherited = TRefObject;

public:
  TStageGenerator* Generator = nullptr;  // not counted; cleared when the generator goes first
  TStageView* NextInBucket = nullptr;    // the generator's chain; not counted
  int32_t Width = 0;
  int32_t Height = 0;
  TRect Rect;                // in the owning control's coordinates
  RefPtr<TImage> Image;      // made on first use
  bool Rectangular = false;  // hit tests need not look at the image

  // The state image of this size, rendered on the first call; null when the state draws nothing.
  TImage* GetImage();
  // Inside Rect, and (unless Rectangular) over a pixel of the image with alpha above 127.
  bool HitTest(int32_t X, int32_t Y);
  // Draws SourceRect of the image with the image's top-left at (X - Rect.Left, Y - Rect.Top);
  // false when there is no image.
  bool Draw(TDrawSurface* Canvas, int32_t X, int32_t Y, const TRect& SourceRect);

protected:
  void Dispose() override;

private:
  bool ImageMade = false;
};

class TStageGenerator : public TRefObject {
  using inherited = TRefObject;

public:
  float Scale = 0;
  std::array<TStageView*, 64> Views{};  // bucket heads; the chains hold no references

  explicit TStageGenerator(float AScale) : Scale(AScale) {}

  // A view of Width x Height with one new reference for the caller; views of equal size are
  // shared while anyone holds them.
  RefPtr<TStageView> GetView(int32_t Width, int32_t Height);

  virtual RefPtr<TStageView> CreateView(int32_t Width, int32_t Height);
  // The image of a view of that size; null when there is nothing to draw.
  virtual RefPtr<TImage> RenderImage(int32_t Width, int32_t Height) = 0;

  // Takes a disposed view out of its chain.
  void UnlinkView(TStageView* View);

protected:
  void Dispose() override;

private:
  static size_t BucketOf(int32_t Width, int32_t Height);
};

// A filled rectangle, with rounded corners when Round > 0, and a frame when FrameWidth > 0.
class TBoxGenerator : public TStageGenerator {
  using inherited = TStageGenerator;

public:
  uint32_t Fill = 0;        // A8R8G8B8
  uint32_t FrameColor = 0;  // A8R8G8B8
  float FrameWidth = 0;     // unscaled pixels
  float Round = 0;          // unscaled corner radius

  TBoxGenerator(float AScale, uint32_t AFill, uint32_t AFrameColor, float AFrameWidth, float ARound);

  RefPtr<TStageView> CreateView(int32_t Width, int32_t Height) override;
  RefPtr<TImage> RenderImage(int32_t Width, int32_t Height) override;

protected:
  void Dispose() override;

private:
  RefPtr<TDirectBitmap> RenderCrisp(int32_t Width, int32_t Height);
  RefPtr<TDirectBitmap> RenderSmooth(int32_t Width, int32_t Height);
};

// A new memory bitmap: premultiplied "A8r8g8b8" with alpha, else "R8G8B8".
RefPtr<TDirectBitmap> CreateStageBitmap(int32_t Width, int32_t Height, bool WithAlpha);
// Composites an unpremultiplied A8R8G8B8 colour over the rectangle of an "R8G8B8" or
// "A8r8g8b8" bitmap.
void BlendStageRect(TDirectBitmap* Bitmap, const TRect& Rect, uint32_t Color);
// Four bands along the inside of Rect: top and bottom VWidth high, left and right HWidth wide.
void FillFrameRect(TDirectBitmap* Bitmap, const TRect& Rect, int32_t HWidth, int32_t VWidth, uint32_t Color);
// The painter the box generators share, made on first use.
TRasterHelper* GetBoxRasterHelper();

void Initialize_kvControlStylesUtils();
void Finalize_kvControlStylesUtils();

}  // namespace app
