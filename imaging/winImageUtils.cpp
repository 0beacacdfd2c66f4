// Scaling images into DIBs: the bilinear drawer for opaque results, the alpha resize otherwise.
#include "imaging/winImageUtils.h"

#include "foundation/kxExceptions.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBilinearDrawer.h"
#include "imaging/SysBitmapResize.h"

namespace app {

// Fits an image into a box and renders it as a new DIB of that size. The smaller of the two scale
// factors decides, so 400 x 300 in 200 x 200 has factors 0.5 and 0.67 and becomes 200 x 150. The
// DIB's size is settled before any pixels are requested, because ShownPixels is given that size.
// Those pixels are then scaled to the exact size by the bilinear drawer for 24-bit results or by
// the alpha resize for 32-bit ones.
TBitmapSize FitImageSize(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight) {
  if (Width < 1 || Height < 1) return {MaxWidth, MaxHeight};  // no aspect ratio to keep
  const double SX = double(MaxWidth) / Width, SY = double(MaxHeight) / Height;
  if (SY > SX) return {MaxWidth, std::min(Round32(Height * SX), MaxHeight)};
  return {std::min(Round32(Width * SY), MaxWidth), MaxHeight};
}

RefPtr<TFastDIB> CreateScaledDIB(TImage* Image, int32_t MaxWidth, int32_t MaxHeight, const TFColor& Background,
                                 bool NoEnlarge, bool Opaque) {
  APP_ASSERT(MaxWidth >= 1 && MaxHeight >= 1);
  if (Image == nullptr || !Image->Store || Image->Params.Width < 1 || Image->Params.Height < 1) return nullptr;
  // The DIB shows the picture fitted into the box: the level covering that size is scaled to it.
  const int32_t PW = Image->Params.Width, PH = Image->Params.Height;
  TBitmapSize Size = FitImageSize(PW, PH, MaxWidth, MaxHeight);
  if (NoEnlarge && PW < Size.Width && PH < Size.Height) Size = {PW, PH};
  // A very thin image can round to nothing: 1000 x 1 in 100 x 100 gives a height of 0.1, rounded
  // to 0.
  Size.Width = std::max(Size.Width, 1);
  Size.Height = std::max(Size.Height, 1);
  const bool HasAlpha = Image->Params.PixelFormat != nullptr && Image->Params.PixelFormat->HasAlpha;
  TPixelFormat* Format = HasAlpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
  const TShownPixels Shown =
      ShownPixels(Image, TShownSize{double(Size.Width), double(Size.Height)}, Format, &TSysBitmap::Class);
  // Bitmap is a bare pointer into Shown, which has to stay alive until the drawing is done.
  auto* Bitmap = dynamic_cast<TSysBitmap*>(Shown.Bitmap.Get());
  if (Bitmap == nullptr || Bitmap->Width < 1 || Bitmap->Height < 1) return nullptr;
  RefPtr<TFastDIB> DIB = New<TFastDIB>();
  const uint32_t Back = uint32_t(Background.R) << 16 | uint32_t(Background.G) << 8 | Background.B;
  if (!HasAlpha || Opaque) {
    DIB->SetSize(Size.Width, Size.Height, 24);
    RefPtr<TDibBitmap> View = DIB->CreateBitmap(false);
    // The background must be laid down before the image is drawn, or transparent parts would have
    // nothing to show through to.
    if (HasAlpha) View->FillRect({0, 0, Size.Width, Size.Height}, 0xFF000000u | Back);
    RefPtr<TBilinearDrawer> Drawer = New<TBilinearDrawer>(8, 8);
    if (Drawer->SetSource(Bitmap, false)) {
      // The axis vectors are measured against the bitmap received, which may differ in size from
      // the image: 2 pixels across 4 give a step of 2.
      Drawer->SetPlacement({0, 0, Size.Width, Size.Height}, {0, 0},
                           {static_cast<float>(double(Size.Width) / Bitmap->Width), 0},
                           {0, static_cast<float>(double(Size.Height) / Bitmap->Height)});
      Drawer->Draw(View.Get());
    }
  } else {
    DIB->SetSize(Size.Width, Size.Height, 32);
    RefPtr<TDibBitmap> View = DIB->CreateBitmap(false);
    // Back carries alpha 0 here, so fully transparent pixels keep the background's colour without
    // becoming visible.
    ResizeBitmapRect(View.Get(), Bitmap, {0, 0, Size.Width, Size.Height}, {0, 0, Bitmap->Width, Bitmap->Height},
                     Back);
  }
  return DIB;
}

}  // namespace app
