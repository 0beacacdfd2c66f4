// Colouring the drop shadow's mask.
#include "imaging/kxShadowProducer2.h"

#include "foundation/kxExceptions.h"

namespace app {

// Turns a 32-bit bitmap into a coloured shadow image. Produce has DropShadow render an 8-bit mask,
// then gives each mask byte a pixel with the fixed RGB of Colour and an alpha scaled by the mask.
TShadowProducer::TShadowProducer(const TResampleProgress& AOnProgress)
    : DropShadow(New<TDropShadow>(AOnProgress)), OnProgress(AOnProgress) {}

RefPtr<TImage> TShadowProducer::Produce(TSysBitmap* Bitmap, const std::u16string& Name) {
  APP_ASSERT(Bitmap != nullptr);
  APP_ASSERT(Bitmap->PixelFormat->BytesPerPixel == 4);
  DropShadow->SetSize(Size);
  DropShadow->Render(Bitmap);
  TSysBitmap* Shadow = DropShadow->Result.Get();
  APP_ASSERT(Shadow != nullptr && Shadow->PixelFormat->BytesPerPixel == 1);
  RefPtr<TSysBitmap> Out = CreateSysBitmap(Shadow->Width, Shadow->Height, PixelFormatA8R8G8B8);
  const uint32_t Rgb = Colour & 0x00FFFFFFu, A = Colour >> 24;
  bool Abort = false;
  for (int32_t Y = 0; Y < Shadow->Height && !Abort; ++Y) {
    const uint8_t* In = Shadow->Row8(Y);
    uint32_t* Px = Out->Row32(Y);
    for (int32_t X = 0; X < Shadow->Width; ++X) {
      const uint32_t V = In[X];
      // The division truncates: with Colour 0x80102030 and V 128, alpha is 128 * 128 / 255 = 64,
      // giving 0x40102030.
      Px[X] = V == 0 ? Rgb : V == 255 ? Colour : Rgb | ((A * V) / 255) << 24;
    }
    // Abort ends the loop after this row, and the image is still returned.
    if (OnProgress) OnProgress(this, Abort);
  }
  return ImageFromBitmap(Out, Name);
}

void TShadowProducer::Dispose() {
  DropShadow.Reset();
  inherited::Dispose();
}

}  // namespace app
