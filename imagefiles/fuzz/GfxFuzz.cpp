// The program's own ".kvgfx" image container from outside: the header fields and the deflated
// BMP inside, read through the loader registry at each level.
#include "imagefiles/fuzz/ImageFuzzSupport.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "imagefiles/tests/PngGifFileMakers.h"

namespace app::fuzz {
namespace {

using imagefiles_test::MakeBmp;
using imagefiles_test::MakeGfx;
using imagefiles_test::Put32;
using imagefiles_test::RawDeflate;
using imagefiles_test::TBmpSpec;
using imagefiles_test::TFields;

TBytes Bmp(int32_t W, int32_t H, uint16_t Bits) {
  TBmpSpec S;
  S.Width = W;
  S.Height = H;
  S.BitCount = Bits;
  // Rows are padded to a multiple of four bytes: 40 pixels at 24 bits fill 120 bytes as they are,
  // 3 pixels would take 12 rather than 9.
  const int32_t Row = (W * Bits / 8 + 3) & ~3;
  // The shift binds before the exclusive or, so the pattern does not simply repeat every 256 bytes
  // as I * 7 alone would.
  for (int32_t I = 0; I < Row * H; ++I) S.Pixels.push_back(uint8_t(I * 7 ^ I >> 5));
  return MakeBmp(S);
}

}  // namespace

void SetUp() { SetUpImageLibraries(); }

std::vector<TSeed> Seeds() {
  // OriginalSize is the BMP's length before deflating: 54 bytes of headers and 2 rows of 12 bytes
  // make 78.
  const TFields Fields = {{"File", "pic.bmp"}, {"Width", "3"}, {"Height", "2"}, {"OriginalSize", "78"}};
  TBmpSpec ZeroAlpha;
  ZeroAlpha.Width = 3;
  ZeroAlpha.Height = 2;
  ZeroAlpha.BitCount = 32;
  // The additions reach only the low byte, so the top byte, the alpha, stays zero in all six
  // pixels.
  for (int32_t I = 0; I < 6; ++I) Put32(ZeroAlpha.Pixels, 0x00102030u + uint32_t(I));
  const TFields Larger = {{"File", "C:\\Media\\large.bmp"}, {"Width", "40"}, {"Height", "30"},
                          {"OriginalSize", "3654"}, {"Comment", "caf\xC3\xA9"}};
  return {
      {"zero-alpha.kvgfx", MakeGfx(Fields, RawDeflate(MakeBmp(ZeroAlpha)))},
      {"24bit.kvgfx", MakeGfx(Larger, RawDeflate(Bmp(40, 30, 24)))},
      {"announcing16k.kvgfx", imagefiles_test::AnnouncingGfx(16384, 16384)},
  };
}

// With the default single level, a 40 x 30 picture is asked for at level 0, then at level 1.
void FuzzOne(const uint8_t* Data, size_t Size) { LoadThroughRegistry(Data, Size, u"picture.kvgfx"); }

}  // namespace app::fuzz
