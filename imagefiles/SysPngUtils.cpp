// PNG image to bitmap conversion.
#include "imagefiles/SysPngUtils.h"

#include <cstring>

#include "imaging/kvPixelFormat.h"

namespace app {

// The header must be the first chunk in the list: an empty list, or any other chunk in that place,
// gives null. Want32 only matters once palette, grey-with-alpha and transparent images have been
// sent to 32 bits.
TPixelFormat* PngPixelFormat(const TPNGObject* Png, bool Want32) {
  if (Png->Chunks.Count() == 0) return nullptr;
  const auto* H = dynamic_cast<const TChunkIHDR*>(Png->Chunks.Get(0));
  if (H == nullptr) return nullptr;
  if (H->ColorType == 3 || H->ColorType == 4) return PixelFormatA8R8G8B8;
  // A colour key (transparency 1) is kept as alpha, so such images need 32 bits as well.
  if (Png->Transparency() != 0) return PixelFormatA8R8G8B8;
  return Want32 ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
}

namespace {

void PutPixel(uint8_t* Row, int32_t X, bool Is32, uint8_t B, uint8_t G, uint8_t R, uint8_t A) {
  uint8_t* P = Row + int64_t(X) * (Is32 ? 4 : 3);
  P[0] = B;
  P[1] = G;
  P[2] = R;
  if (Is32) P[3] = A;
}

// Checks nothing itself: ConvertPngToBitmap has already matched size and format, so each bitmap
// row has room for the image's width.
void Convert(TPNGObject* Png, TSysBitmap* Bitmap) {
  const TPngRowConverter Rows(Png, Bitmap->PixelFormat->BitsPerPixel == 32);
  for (int32_t Y = 0; Y < Png->Height(); ++Y) Rows.Convert(Png->GetRow(Y), Png->GetAlphaRow(Y), Bitmap->Row8(Y));
}

}  // namespace

// Plte and Trns point at chunks found in Png's own list, so the converter must not be used after
// the image or those chunks are gone.
TPngRowConverter::TPngRowConverter(TPNGObject* Png, bool AIs32) : Is32(AIs32) {
  TChunkIHDR* H = Png->Header();
  Width = Png->Width();
  ColorType = H->ColorType;
  BitDepth = H->BitDepth;
  Transparency = Png->Transparency();
  Plte = Png->Chunks.FindChunk<TChunkPLTE>();
  Trns = Png->Chunks.FindChunk<TChunktRNS>();
  if (ColorType == 3) {
    APP_ASSERT(BitDepth <= 8, u"Unsupported PNG Image format ");
    if (Plte == nullptr) throw EPngError();
  }
  // With several fully transparent entries the last one is remembered; the others take the
  // ordinary palette path in Convert.
  if (ColorType == 3 && Trns != nullptr)
    for (int32_t I = 0; I < Plte->Count() && I < 256; ++I)
      if (Trns->Values[size_t(I)] == 0) TransparentIndex = I;
}

void TPngRowConverter::Convert(const uint8_t* Src, const uint8_t* Alpha, uint8_t* Dst) const {
  const int32_t W = Width, BD = BitDepth;
  switch (ColorType) {
    case 0:
      for (int32_t X = 0; X < W; ++X) {
        uint8_t V;
        if (BD < 8) {
          const int32_t Levels = (1 << BD) - 1;
          const int32_t Bit = X * BD;
          // Samples are packed from the high bits down. At 2 bits, pixel 5 starts at bit 10: byte
          // 1, shifted right by 8 - 2 - 2 = 4, masked with 3.
          const int32_t S = (Src[Bit >> 3] >> (8 - BD - (Bit & 7))) & Levels;
          // Stretches the sample to the full byte range: at 2 bits, 0 to 3 become 0, 85, 170 and
          // 255.
          V = uint8_t(S * 255 / Levels);
        } else {
          V = Src[X];
        }
        PutPixel(Dst, X, Is32, V, V, V, Alpha ? Alpha[X] : 255);
      }
      break;
    case 4:
      for (int32_t X = 0; X < W; ++X) PutPixel(Dst, X, Is32, Src[X], Src[X], Src[X], Alpha[X]);
      break;
    case 2:
    case 6:
      // The decoder's row is already blue, green, red: a 24-bit bitmap takes it as it is.
      if (!Is32) {
        std::memcpy(Dst, Src, size_t(W) * 3);
        break;
      }
      for (int32_t X = 0; X < W; ++X)
        PutPixel(Dst, X, Is32, Src[X * 3], Src[X * 3 + 1], Src[X * 3 + 2], Alpha ? Alpha[X] : 255);
      break;
    case 3:
      for (int32_t X = 0; X < W; ++X) {
        const int32_t Bit = X * BD;
        const int32_t Index = BD == 8 ? Src[X] : (Src[Bit >> 3] >> (8 - BD - (Bit & 7))) & ((1 << BD) - 1);
        // The remembered index is written as all zeros, dropping its palette colour as well as its
        // alpha.
        if (Index == TransparentIndex) {
          PutPixel(Dst, X, Is32, 0, 0, 0, 0);
          continue;
        }
        // The entries went through the gamma table when the palette was read: once is enough.
        const uint32_t E = Plte->GetEntry(Index);
        const uint8_t A = Transparency != 0 ? Trns->Values[size_t(Index)] : 255;
        // The entry's low byte is blue: 0x102030 gives blue 0x30, green 0x20, red 0x10.
        PutPixel(Dst, X, Is32, uint8_t(E), uint8_t(E >> 8), uint8_t(E >> 16), A);
      }
      break;
    default:
      APP_ASSERT(false, u"Unsupported PNG Image format ");
  }
}

bool ConvertPngToBitmap(TPNGObject* Png, TSysBitmap* Bitmap) {
  try {
    if (Bitmap == nullptr || Bitmap->Width != Png->Width() || Bitmap->Height != Png->Height()) return false;
    const bool Want32 = Bitmap->PixelFormat != nullptr && Bitmap->PixelFormat->BitsPerPixel == 32;
    TPixelFormat* F = PngPixelFormat(Png, Want32);
    // Formats are compared by pointer. A 24-bit bitmap offered for a palette image fails here,
    // since PngPixelFormat answers with the 32-bit format.
    if (F == nullptr || Bitmap->PixelFormat != F) return false;
    if (Png->Header()->ImageData.empty()) return false;
    Convert(Png, Bitmap);
    return true;
  } catch (...) {
    // Exceptions end here, including the converter's for a missing palette; rows converted before
    // one was raised stay in the bitmap.
    return false;
  }
}

}  // namespace app
