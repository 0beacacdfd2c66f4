// BMP files and the DIBs inside icons, from outside: every input is read as a BMP file reduced
// while its rows are read (at any announced size, at the level a slide would show it at),
// through the loader registry with its mip levels, and, within the size bound, whole and as an
// icon DIB. Refusals are the readers' own errors.
#include "imagefiles/fuzz/ImageFuzzSupport.h"
#include "imagefiles/kvBitmapLoader.h"
#include "imagefiles/tests/ImageFileMakers.h"

namespace app::fuzz {
namespace {

using imagefiles_test::MakeBmp;
using imagefiles_test::TBmpSpec;

TBmpSpec Spec(int32_t W, int32_t H, uint16_t Bits, uint32_t Compression, TBytes Pixels) {
  TBmpSpec S;
  S.Width = W;
  S.Height = H;
  S.BitCount = Bits;
  S.Compression = Compression;
  if (Bits <= 8) {
    S.ColorsUsed = 1u << Bits;
    for (uint32_t I = 0; I < S.ColorsUsed; ++I) S.Colors.push_back(I * 0x010203u);
  }
  S.Pixels = std::move(Pixels);
  return S;
}

TBytes Pattern(size_t N, uint32_t Step) {
  TBytes B(N);
  for (size_t I = 0; I < N; ++I) B[I] = static_cast<uint8_t>(I * Step);
  return B;
}

int32_t Int32At(const uint8_t* Data, size_t Size, size_t At) {
  if (Size < At + 4) return 0;
  return static_cast<int32_t>(Data[At] | Data[At + 1] << 8 | Data[At + 2] << 16 | uint32_t(Data[At + 3]) << 24);
}

// The size the header announces, read as a BMP file and as an icon DIB (twice the height).
bool AnnouncesTooMuch(const uint8_t* Data, size_t Size) {
  return TooLargeToDecode(Int32At(Data, Size, 18), Int32At(Data, Size, 22)) ||
         TooLargeToDecode(Int32At(Data, Size, 4), Int32At(Data, Size, 8) / 2);
}

}  // namespace

void SetUp() { SetUpImageLibraries(); }

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  R.push_back({"1bit.bmp", MakeBmp(Spec(8, 4, 1, 0, Pattern(16, 37)))});
  R.push_back({"4bit.bmp", MakeBmp(Spec(8, 4, 4, 0, Pattern(16, 11)))});
  R.push_back({"8bit.bmp", MakeBmp(Spec(8, 6, 8, 0, Pattern(48, 1)))});
  R.push_back({"rle8.bmp", MakeBmp(Spec(8, 6, 8, 1, {3, 1, 0, 4, 1, 2, 3, 4, 0, 0, 0, 2, 1, 1, 5, 7, 0, 0, 0, 1}))});
  R.push_back({"rle4.bmp", MakeBmp(Spec(8, 6, 4, 2, {4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 2, 1, 6, 0x77, 0, 1}))});
  R.push_back({"24bit-top-down.bmp", MakeBmp(Spec(4, -5, 24, 0, Pattern(60, 7)))});
  TBmpSpec B565 = Spec(4, 4, 16, 3, Pattern(32, 11));
  B565.Masks = {0xF800, 0x7E0, 0x1F};
  R.push_back({"16bit-565.bmp", MakeBmp(B565)});
  R.push_back({"16bit-555.bmp", MakeBmp(Spec(4, 4, 16, 0, Pattern(32, 13)))});
  R.push_back({"32bit.bmp", MakeBmp(Spec(4, 3, 32, 0, Pattern(48, 5)))});
  // A run-length picture announcing 16384 x 16384 whose data ends at once.
  R.push_back({"rle8-huge.bmp", MakeBmp(Spec(16384, 16384, 8, 1, {3, 1, 0, 0, 0, 2, 5, 9, 2, 2, 0, 1}))});
  TBmpSpec V5 = Spec(3, 2, 32, 3, Pattern(24, 9));
  V5.HeaderSize = 124;
  V5.Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
  R.push_back({"32bit-v5-alpha.bmp", MakeBmp(V5)});
  // Icon DIBs: no file header, twice the height (colour rows, then the 1-bit mask rows).
  const TBytes Icon4 = MakeBmp(Spec(8, 16, 4, 0, Pattern(8 * 4 + 8 * 4, 0x5A)));
  R.push_back({"icon-4bit.dib", TBytes(Icon4.begin() + 14, Icon4.end())});
  TBytes Pixels32 = Pattern(8 * 8 * 4, 3);
  TBytes Mask(8 * 4, 0);
  Pixels32.insert(Pixels32.end(), Mask.begin(), Mask.end());
  const TBytes Icon32 = MakeBmp(Spec(8, 16, 32, 0, Pixels32));
  R.push_back({"icon-32bit.dib", TBytes(Icon32.begin() + 14, Icon32.end())});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  // Reduced while read, at the level a slide would show the picture at: any announced size.
  for (const bool FixZeroAlpha : {false, true}) {
    try {
      RefPtr<TStream> S = StreamOfInput(Data, Size);
      LoadBmpLevelFromStream(S.Get(), FixZeroAlpha, FuzzLevel(Int32At(Data, Size, 18), Int32At(Data, Size, 22)));
    } catch (const Exception&) {
    }
  }
  LoadThroughRegistry(Data, Size, u"picture.bmp", 2);
  if (AnnouncesTooMuch(Data, Size)) return;
  for (const bool FixZeroAlpha : {false, true}) {
    try {
      RefPtr<TStream> S = StreamOfInput(Data, Size);
      LoadBmpFromStream(S.Get(), FixZeroAlpha);
    } catch (const Exception&) {
    }
  }
  try {
    RefPtr<TStream> S = StreamOfInput(Data, Size);
    LoadIconDibFromStream(S.Get());
  } catch (const Exception&) {
  }
}

}  // namespace app::fuzz
