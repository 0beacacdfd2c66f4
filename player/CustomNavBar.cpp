/*
 * Makes navigation bars through a replaceable hook, releases what a bar holds, and fetches the
 * pixels of skin pictures. SkinPixels gets a bitmap that covers a window of the picture at some
 * reduced level, and TSkinPixels::FromPicture maps picture coordinates into that bitmap. SkinPart
 * builds on both to cut out one part at its natural size.
 */
#include "player/CustomNavBar.h"

#include <algorithm>
#include <cmath>

#include "foundation/kvRectUtils.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvPixelFormat.h"

namespace app {

// Constant initialisation sets the null before any dynamic initialiser runs, so a hook set during
// start-up is not overwritten. While it is null, CreateNavBar returns null.
constinit TNavBarCreator CreateNavBarHook = nullptr;

RefPtr<TCustomNavBar> CreateNavBar(const std::u16string& Kind) {
  return CreateNavBarHook ? CreateNavBarHook(Kind) : nullptr;
}

// Replaces the whole list with a copy; Indices must not be a view of Buttons itself, which assign
// does not allow.
void TCustomNavBar::SetButtons(std::span<const int32_t> Indices) { Buttons.assign(Indices.begin(), Indices.end()); }

void TCustomNavBar::Dispose() {
  Names.Reset();
  Bitmap.Reset();
  ExitBitmap.Reset();
  Layout.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------

namespace {

TBitmapSize SizeOf(TImage* Picture) { return {Picture->Params.Width, Picture->Params.Height}; }

// V of an extent of From in an extent of To, rounded to the nearest pixel.
int32_t Rescaled(int64_t V, int32_t From, int32_t To) {
  if (From <= 0) return 0;
  // The clamp comes before the cast, because converting a double outside the int32_t range is
  // undefined. 100 of 4000 becomes 25 of 1000.
  return int32_t(std::clamp<double>(std::nearbyint(double(V) * To / From), -2147483647.0, 2147483647.0));
}

}  // namespace

// Scales to the level first, then subtracts the window's origin, which is in level pixels: with a
// picture 8000 wide, a level of 4000 and Window.Left 100, x = 300 gives 50. Edges outside the
// window come out negative or beyond the bitmap, so the caller has to clip.
TRect TSkinPixels::FromPicture(const TRect& R, const TBitmapSize& Picture) const {
  return {Rescaled(R.Left, Picture.Width, LevelSize.Width) - Window.Left,
          Rescaled(R.Top, Picture.Height, LevelSize.Height) - Window.Top,
          Rescaled(R.Right, Picture.Width, LevelSize.Width) - Window.Left,
          Rescaled(R.Bottom, Picture.Height, LevelSize.Height) - Window.Top};
}

TSkinPixels SkinPixels(TImage* Picture, const TShownSize& Shown) {
  TSkinPixels R;
  // An unusable picture gives the default result; callers test Bitmap, which is also null when the
  // cast below fails.
  if (!Picture || !Picture->Store || Picture->Params.Width < 1 || Picture->Params.Height < 1) return R;
  TShownPixels P = ShownPixels(Picture, Shown, PixelFormatA8R8G8B8, &TSysBitmap::Class);
  R.Bitmap = RefPtr<TSysBitmap>(dynamic_cast<TSysBitmap*>(P.Bitmap.Get()));
  R.Window = P.Window;
  R.LevelSize = ReducedSize(SizeOf(Picture), P.Level);
  return R;
}

RefPtr<TSysBitmap> SkinPart(TImage* Picture, const TRect& Part) {
  if (!Picture) return nullptr;
  const TBitmapSize Size = SizeOf(Picture);
  // A part reaching over the picture's edge is cut, so the result can be smaller than Part.
  const TRect Inside = IntersectRects(Part, {0, 0, Size.Width, Size.Height});
  if (IsRectEmpty(Inside)) return nullptr;
  TShownSize Shown = NaturalSize(Size);
  Shown.Visible = Inside;
  TSkinPixels P = SkinPixels(Picture, Shown);
  if (!P.Bitmap || (P.LevelSize.Width == Size.Width && P.LevelSize.Height == Size.Height)) return P.Bitmap;
  // Only a picture wider than a texture comes at a coarser level: the level's pixels under the
  // part, stretched to the part's size, stand in for it.
  const TRect Under = P.FromPicture(Inside, Size);
  // Rounding can push an edge past the bitmap, and can leave a thin part empty: at half size the
  // pixels 0 to 1 become 0 to 0, and the answer is null.
  const TRect Within = IntersectRects(Under, {0, 0, P.Bitmap->Width, P.Bitmap->Height});
  if (IsRectEmpty(Within)) return nullptr;
  // BilinearStretch is given whole bitmaps and no rectangles, so the window is copied out first.
  RefPtr<TSysBitmap> Source = CopyBitmapWindow(P.Bitmap.Get(), Within);
  RefPtr<TSysBitmap> Out = CreateSysBitmap(Inside.Width(), Inside.Height(), PixelFormatA8R8G8B8);
  if (!Source || !BilinearStretch(Out.Get(), Source.Get())) return nullptr;
  return Out;
}

}  // namespace app
