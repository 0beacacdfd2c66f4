// The BMP writer; see BmpWriter.h.
#include "player/BmpWriter.h"

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "foundation/kxFileStream.h"
#include "foundation/winFileAPI.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvPixelFormat.h"

namespace app {

namespace {

// The 14-byte file header and the 40-byte info header; the pixels follow at once, so this is also
// their offset in the file.
constexpr int32_t HeaderSize = 54;
constexpr int32_t InfoHeaderSize = 40;

void PutWord(uint8_t* P, uint16_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}

// Lowest byte first, as BMP wants it, whatever the byte order of the machine: 54 becomes 36 00 00
// 00 in hex.
void PutDWord(uint8_t* P, uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = uint8_t(V >> (8 * I));
}

std::array<uint8_t, HeaderSize> MakeHeader(int32_t Width, int32_t Height, int32_t Bits, uint32_t ImageSize) {
  std::array<uint8_t, HeaderSize> H{};
  H[0] = 'B';
  H[1] = 'M';
  PutDWord(&H[2], uint32_t(HeaderSize) + ImageSize);
  PutDWord(&H[10], HeaderSize);
  PutDWord(&H[14], InfoHeaderSize);
  PutDWord(&H[18], uint32_t(Width));
  // A positive height declares the rows bottom-up, which the row loop of WriteBitmapAsBMP must
  // match; changing one alone turns the picture upside down.
  PutDWord(&H[22], uint32_t(Height));
  PutWord(&H[26], 1);
  PutWord(&H[28], uint16_t(Bits));
  PutDWord(&H[34], ImageSize);
  return H;  // compression, resolutions and colour counts stay 0
}

// The bitmap to write: itself for 24 and 32 bits, a 32-bit copy for 16 and 64, else null.
RefPtr<TBitmap> WritableBitmap(TBitmap* Bitmap) {
  // Without a pixel format the depth is unknown, and the caller reads the format of whatever is
  // returned here.
  if (!Bitmap->PixelFormat) return nullptr;
  switch (Bitmap->PixelFormat->BitsPerPixel) {
    case 24:
    case 32:
      return RefPtr<TBitmap>(Bitmap);
    case 16:
    case 64:
      return Bitmap->CloneAs(PixelFormatA8R8G8B8, nullptr, TBitmapProgress());
    default:
      return nullptr;
  }
}

}  // namespace

bool WriteBitmapAsBMP(TBitmap* Bitmap, TStream* Stream) {
  if (!Bitmap || !Stream || Bitmap->Width < 0 || Bitmap->Height < 0) return false;
  // From here on sizes and depth come from Source, not Bitmap, since a converted copy has another
  // pixel size.
  const RefPtr<TBitmap> Source = WritableBitmap(Bitmap);
  if (!Source) return false;
  const int32_t Bytes = Source->PixelFormat->BytesPerPixel;
  const int64_t PixelBytes = int64_t(Source->Width) * Bytes;
  // Rounds up to a multiple of 4: 5 pixels of 24 bits take 15 bytes and a row of 16. Three such
  // rows make an ImageSize of 48 and a file of 102 bytes.
  const int64_t RowSize = (PixelBytes + 3) / 4 * 4;
  const int64_t ImageSize = RowSize * Source->Height;
  // Must come before the casts below: the file size has to fit the header's 32-bit field, and a
  // row the int32_t count handed to WriteData. It is also the last refusal before the first write,
  // so a refused bitmap leaves the stream untouched.
  if (ImageSize + HeaderSize > int64_t(UINT32_MAX) || RowSize > INT32_MAX) return false;  // no BMP holds it

  const auto Header = MakeHeader(Source->Width, Source->Height, Source->PixelFormat->BitsPerPixel,
                                 uint32_t(ImageSize));
  if (Stream->WriteData(Header.data(), HeaderSize) != HeaderSize) return false;
  std::vector<uint8_t> Row(size_t(RowSize), 0);  // the padding stays zero
  // The last row goes first. One buffer serves all rows, as GetPixels fills in Width pixels anew
  // each time; a failure midway leaves the rows already written in the stream.
  for (int32_t Y = Source->Height - 1; Y >= 0; --Y) {
    Source->GetPixels(Row, 0, 0, Y, Source->Width);
    if (Stream->WriteData(Row.data(), int32_t(RowSize)) != int32_t(RowSize)) return false;
  }
  return true;
}

bool WriteBitmapToBMPFile(TBitmap* Bitmap, const std::u16string& Path) {
  try {
    // CreateAlways empties an existing file before the bitmap is looked at, so its old content is
    // lost even when the bitmap is then refused.
    RefPtr<TFileStream> File = New<TFileStream>(Path, GenericWrite, uint8_t(FileShareRead), uint8_t(CreateAlways));
    return WriteBitmapAsBMP(Bitmap, File.Get());
  } catch (const Exception&) {
    return false;  // a file that cannot be made or written prints nothing
  }
}

}  // namespace app
