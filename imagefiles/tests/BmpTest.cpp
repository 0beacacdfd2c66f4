// BMP and icon DIB decoding: a table of variants of one picture, run-length escapes, the
// refusals, alpha repair and masks, and loading through the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/kvStream.h"
#include "imagefiles/SysBitmapLoader.h"
#include "imagefiles/kvBitmapLoader.h"
#include "imagefiles/tests/ImageFilesTestSupport.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvPixelFormat.h"

namespace app::imagefiles_test {
namespace {

constexpr int32_t PicW = 13, PicH = 5;  // odd width: every bit depth needs row padding

// Sixteen distinct colours (0x00RRGGBB).
constexpr uint32_t Palette[16] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080,
                                  0x123456, 0x654321, 0xA0B0C0, 0x0A0B0C, 0xFEDCBA, 0x010203, 0x7F7F00, 0xFFFFFF};

// The reference picture as palette indices, rows top down.
int32_t IndexAt(int32_t X, int32_t Y, int32_t Colours) { return (X * 3 + Y * 5 + (X / 4)) % Colours; }

int32_t Stride(int32_t Bits, int32_t W) { return (Bits * W + 31) / 32 * 4; }

// Stored rows of the reference picture. For 16 bits a word per pixel made from the palette
// colour by Pack; 24 and 32 bits store the colour (32 bits with alpha Alpha).
Bytes StoredRows(int32_t Bits, int32_t Colours, bool TopDown, uint16_t (*Pack)(uint32_t) = nullptr, uint8_t Alpha = 0) {
  const int32_t S = Stride(Bits, PicW);
  Bytes B(size_t(S) * PicH, 0);
  for (int32_t K = 0; K < PicH; ++K) {
    const int32_t Y = TopDown ? K : PicH - 1 - K;
    uint8_t* Row = B.data() + size_t(K) * S;
    for (int32_t X = 0; X < PicW; ++X) {
      const int32_t I = IndexAt(X, Y, Colours);
      const uint32_t C = Palette[I];
      switch (Bits) {
        case 1: Row[X / 8] |= uint8_t(I << (7 - X % 8)); break;
        case 4: Row[X / 2] |= uint8_t(X % 2 ? I : I << 4); break;
        case 8: Row[X] = uint8_t(I); break;
        case 16: {
          const uint16_t W = Pack(C);
          Row[X * 2] = uint8_t(W);
          Row[X * 2 + 1] = uint8_t(W >> 8);
          break;
        }
        case 24:
        case 32:
          Row[X * (Bits / 8)] = uint8_t(C);
          Row[X * (Bits / 8) + 1] = uint8_t(C >> 8);
          Row[X * (Bits / 8) + 2] = uint8_t(C >> 16);
          if (Bits == 32) Row[X * 4 + 3] = Alpha;
          break;
      }
    }
  }
  return B;
}

uint16_t Pack555(uint32_t C) { return uint16_t(((C >> 19) & 31) << 10 | ((C >> 11) & 31) << 5 | ((C >> 3) & 31)); }
uint16_t Pack565(uint32_t C) { return uint16_t(((C >> 19) & 31) << 11 | ((C >> 10) & 63) << 5 | ((C >> 3) & 31)); }

// Pixel (X, Y) of Bmp as 0x00RRGGBB, read through the converter of the bitmap's pixel format:
// the colour its label says, not its raw bytes.
uint32_t ColourOf(TDirectBitmap* Bmp, int32_t X, int32_t Y) {
  uint8_t Out[4] = {};
  PixelConverterLookup(PixelFormatA8R8G8B8, Bmp->PixelFormat)
      ->ConvertBytes(Out, Bmp->RowSpan(Y), 0, X * Bmp->PixelFormat->BytesPerPixel, 1);
  return Out[0] | (uint32_t(Out[1]) << 8) | (uint32_t(Out[2]) << 16);
}

// Each channel of Got within Slack of Want's.
void ExpectColourWithin(uint32_t Got, uint32_t Want, int32_t Slack, const std::string& What) {
  for (int32_t Shift : {0, 8, 16})
    EXPECT_LE(std::abs(int32_t((Got >> Shift) & 0xFF) - int32_t((Want >> Shift) & 0xFF)), Slack)
        << What << ": 0x" << std::hex << Got << " for 0x" << Want;
}

std::vector<uint32_t> Table(int32_t N) { return std::vector<uint32_t>(Palette, Palette + N); }

// The file reduced while read equals the box reduction of the picture decoded whole, at every
// level (level 0: the picture in "R8G8B8" or "A8R8G8B8").
void ExpectLevelsAreReductions(const Bytes& File, bool FixZeroAlpha, const std::string& What) {
  RefPtr<TStream> Str = StreamOf(File);
  RefPtr<TDirectBitmap> Whole = LoadBmpFromStream(Str.Get(), FixZeroAlpha);
  for (int32_t Level = 0; Level <= 3; ++Level) {
    Str->SetPosition(0);
    RefPtr<TSysBitmap> Reduced = LoadBmpLevelFromStream(Str.Get(), FixZeroAlpha, Level);
    ASSERT_EQ(Reduced != nullptr, Whole != nullptr) << What;
    if (!Whole) {
      EXPECT_EQ(Str->GetPosition(), 0) << What;
      continue;
    }
    RefPtr<TSysBitmap> Want = ReduceBitmap(Whole.Get(), Level);
    ASSERT_EQ(Reduced->PixelFormat, Want->PixelFormat) << What;
    ASSERT_EQ(Reduced->Width, Want->Width) << What;
    ASSERT_EQ(Reduced->Height, Want->Height) << What;
    for (int32_t Y = 0; Y < Want->Height; ++Y)
      ASSERT_EQ(0, std::memcmp(Reduced->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes())))
          << What << ", level " << Level << ", row " << Y;
  }
}

struct TVariant {
  const char* Name;
  uint16_t Bits;
  uint32_t Compression;
  int32_t Colours;  // indices used by the picture
  bool TopDown;
  uint16_t (*Pack)(uint32_t);
  std::vector<uint32_t> Masks;
  TPixelFormat** Format;
};

class BmpVariants : public ImageFilesTest, public ::testing::WithParamInterface<TVariant> {};

TEST_P(BmpVariants, DecodesTheReferencePicture) {
  const TVariant& V = GetParam();
  TBmpSpec S;
  S.Width = PicW;
  S.Height = V.TopDown ? -PicH : PicH;
  S.BitCount = V.Bits;
  S.Compression = V.Compression;
  if (V.Bits <= 8) S.Colors = Table(1 << V.Bits > 16 ? 16 : 1 << V.Bits);
  if (V.Bits == 8) S.ColorsUsed = 16;
  S.Masks = V.Masks;
  S.Pixels = StoredRows(V.Bits, V.Colours, V.TopDown, V.Pack, 0x80);
  RefPtr<TStream> Str = StreamOf(MakeBmp(S));
  RefPtr<TDirectBitmap> Bmp = LoadBmpFromStream(Str.Get(), false);
  ASSERT_TRUE(Bmp) << V.Name;
  ExpectLevelsAreReductions(MakeBmp(S), false, V.Name);
  EXPECT_EQ(Bmp->Width, PicW);
  EXPECT_EQ(Bmp->Height, PicH);
  EXPECT_EQ(Bmp->PixelFormat, *V.Format) << V.Name;
  for (int32_t Y = 0; Y < PicH; ++Y)
    for (int32_t X = 0; X < PicW; ++X) {
      const uint32_t C = Palette[IndexAt(X, Y, V.Colours)];
      if (V.Bits == 16) {
        const uint16_t W = Bmp->Rows16(Y)[X];
        ASSERT_EQ(W, V.Pack(C)) << V.Name << " at " << X << "," << Y;
        ExpectColourWithin(ColourOf(Bmp.Get(), X, Y), C, 7, V.Name);
      } else if (V.Bits == 32) {
        ASSERT_EQ(PixelAt(Bmp.Get(), X, Y), C | 0x80000000u) << V.Name << " at " << X << "," << Y;
      } else {
        ASSERT_EQ(PixelAt(Bmp.Get(), X, Y), C) << V.Name << " at " << X << "," << Y;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BmpVariants,
    ::testing::Values(TVariant{"1 bit", 1, 0, 2, false, nullptr, {}, &PixelFormatR8G8B8},
                      TVariant{"1 bit top-down", 1, 0, 2, true, nullptr, {}, &PixelFormatR8G8B8},
                      TVariant{"4 bits", 4, 0, 16, false, nullptr, {}, &PixelFormatR8G8B8},
                      TVariant{"8 bits", 8, 0, 16, false, nullptr, {}, &PixelFormatR8G8B8},
                      TVariant{"8 bits top-down", 8, 0, 16, true, nullptr, {}, &PixelFormatR8G8B8},
                      TVariant{"16 bits plain", 16, 0, 16, false, &Pack555, {}, &PixelFormatX1R5G5B5},
                      TVariant{"16 bits 555 fields", 16, 3, 16, false, &Pack555, {0x7C00, 0x3E0, 0x1F},
                               &PixelFormatX1R5G5B5},
                      TVariant{"16 bits 565 fields", 16, 3, 16, true, &Pack565, {0xF800, 0x7E0, 0x1F},
                               &PixelFormatR5G6B5},
                      TVariant{"24 bits", 24, 0, 16, false, nullptr, {}, &PixelFormatR8G8B8},
                      TVariant{"24 bits top-down", 24, 0, 16, true, nullptr, {}, &PixelFormatR8G8B8},
                      TVariant{"32 bits", 32, 0, 16, false, nullptr, {}, &PixelFormatA8R8G8B8},
                      TVariant{"32 bits fields top-down", 32, 3, 16, true, nullptr, {}, &PixelFormatA8R8G8B8}));

TEST_F(ImageFilesTest, MasksInsideALongerHeaderAreFound) {
  TBmpSpec S;
  S.Width = PicW;
  S.Height = PicH;
  S.BitCount = 16;
  S.Compression = 3;
  S.HeaderSize = 124;
  S.Masks = {0xF800, 0x7E0, 0x1F};
  S.Pixels = StoredRows(16, 16, false, &Pack565);
  RefPtr<TStream> Str = StreamOf(MakeBmp(S));
  RefPtr<TDirectBitmap> Bmp = LoadBmpFromStream(Str.Get(), false);
  ASSERT_TRUE(Bmp);
  EXPECT_EQ(Bmp->PixelFormat, PixelFormatR5G6B5);
  EXPECT_EQ(Bmp->Rows16(1)[2], Pack565(Palette[IndexAt(2, 1, 16)]));
}

TEST_F(ImageFilesTest, ColoursBeyondColorsUsedAreBlack) {
  TBmpSpec S;
  S.Width = 4;
  S.Height = 1;
  S.BitCount = 8;
  S.ColorsUsed = 16;
  S.Colors = Table(16);
  S.Pixels = {15, 16, 200, 255};
  RefPtr<TStream> Str = StreamOf(MakeBmp(S));
  RefPtr<TDirectBitmap> Bmp = LoadBmpFromStream(Str.Get(), false);
  ASSERT_TRUE(Bmp);
  EXPECT_EQ(PixelAt(Bmp.Get(), 0, 0), Palette[15]);
  for (int32_t X = 1; X < 4; ++X) EXPECT_EQ(PixelAt(Bmp.Get(), X, 0), 0u);
}

// Run-length pictures: stored bytes and the expected indices, rows top down.
struct TRleCase {
  const char* Name;
  uint32_t Compression;
  int32_t Width, Height;
  Bytes Data;
  std::vector<int32_t> Expected;  // empty: refused
};

class BmpRle : public ImageFilesTest, public ::testing::WithParamInterface<TRleCase> {};

TEST_P(BmpRle, Decodes) {
  const TRleCase& C = GetParam();
  TBmpSpec S;
  S.Width = C.Width;
  S.Height = C.Height;
  S.BitCount = C.Compression == 1 ? 8 : 4;
  S.Compression = C.Compression;
  S.ColorsUsed = 16;
  S.Colors = Table(16);
  S.Pixels = C.Data;
  RefPtr<TStream> Str = StreamOf(MakeBmp(S));
  Str->SetPosition(0);
  RefPtr<TDirectBitmap> Bmp = LoadBmpFromStream(Str.Get(), false);
  ExpectLevelsAreReductions(MakeBmp(S), false, C.Name);
  // The same picture stored top down.
  S.Height = -C.Height;
  ExpectLevelsAreReductions(MakeBmp(S), false, std::string(C.Name) + ", top down");
  if (C.Expected.empty()) {
    EXPECT_FALSE(Bmp) << C.Name;
    EXPECT_EQ(Str->GetPosition(), 0) << C.Name;
    return;
  }
  ASSERT_TRUE(Bmp) << C.Name;
  EXPECT_EQ(Bmp->PixelFormat, PixelFormatR8G8B8);
  for (int32_t Y = 0; Y < C.Height; ++Y)
    for (int32_t X = 0; X < C.Width; ++X)
      EXPECT_EQ(PixelAt(Bmp.Get(), X, Y), Palette[C.Expected[size_t(Y * C.Width + X)]])
          << C.Name << " at " << X << "," << Y;
}

// Rows are stored bottom-up: the first stored row is the last row of the picture.
INSTANTIATE_TEST_SUITE_P(
    Table, BmpRle,
    ::testing::Values(
        TRleCase{"RLE8 runs and absolute", 1, 4, 2,
                 {2, 5, 0, 3, 6, 7, 8, 0, /*eol*/ 0, 0, 4, 9, 0, 1},
                 {9, 9, 9, 9, 5, 5, 6, 7}},  // the absolute run of 3 ends 1 past the row: index 8 is beyond
        TRleCase{"RLE8 delta and end of picture", 1, 4, 4,
                 {4, 1, 0, 2, 2, 1, 2, 3, 0, 1},
                 {0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 1, 1, 1, 1}},
        TRleCase{"RLE8 end of picture before the last row", 1, 3, 3, {3, 2, 0, 1}, {0, 0, 0, 0, 0, 0, 2, 2, 2}},
        TRleCase{"RLE8 run crossing into the next row", 1, 4, 2, {6, 4, 0, 1}, {4, 4, 0, 0, 4, 4, 4, 4}},
        // What passes the picture's end is cut off; the data goes on after it.
        TRleCase{"RLE8 run past the last pixel", 1, 4, 2, {9, 4, 0, 1}, {4, 4, 4, 4, 4, 4, 4, 4}},
        TRleCase{"RLE8 absolute run past the last pixel", 1, 2, 1, {0, 3, 1, 2, 3, 0, 0, 1}, {1, 2}},
        TRleCase{"RLE8 delta into the last row, run cut at its end", 1, 2, 2,
                 {0, 2, 1, 1, 3, 5, 0, 0, 2, 6, 0, 1},
                 {0, 5, 0, 0}},  // the delta leads to the top row's second pixel: the run of 3 keeps 1
        TRleCase{"RLE8 delta past the last row", 1, 2, 1, {1, 7, 0, 2, 0, 5, 2, 8, 0, 1}, {7, 0}},
        TRleCase{"RLE8 data ends early", 1, 4, 2, {4, 1, 0}, {}},
        TRleCase{"RLE4 runs alternate nibbles", 2, 5, 2,
                 {5, 0x12, 0, 0, 0, 5, 0xAB, 0xC1, 0x20, 0, 0, 1},
                 {10, 11, 12, 1, 2, 1, 2, 1, 2, 1}},
        TRleCase{"RLE4 absolute run with padding", 2, 4, 1, {0, 3, 0x34, 0x50, 1, 0x60, 0, 1}, {3, 4, 5, 6}},
        TRleCase{"RLE4 run past the last pixel", 2, 4, 1, {5, 0x12, 0, 1}, {1, 2, 1, 2}},
        TRleCase{"RLE4 absolute run past the last pixel", 2, 3, 1, {0, 5, 0x34, 0x56, 0x70, 0, 0, 1}, {3, 4, 5}}));

TEST_F(ImageFilesTest, RleNeedsTheMatchingBitCount) {
  TBmpSpec S;
  S.Width = 2;
  S.Height = 1;
  S.BitCount = 4;
  S.Compression = 1;
  S.Colors = Table(16);
  S.Pixels = {2, 1, 0, 1};
  RefPtr<TStream> Str = StreamOf(MakeBmp(S));
  EXPECT_FALSE(LoadBmpFromStream(Str.Get(), false));
}

struct TRefusal {
  const char* Name;
  void (*Spoil)(TBmpSpec& S, Bytes& File);
};

class BmpRefusals : public ImageFilesTest, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(BmpRefusals, GiveNothingAndRestoreThePosition) {
  TBmpSpec S;
  S.Width = 3;
  S.Height = 2;
  S.BitCount = 24;
  S.Pixels = Bytes(24, 0x55);
  Bytes Probe = MakeBmp(S);
  GetParam().Spoil(S, Probe);
  Bytes File = Probe.empty() ? MakeBmp(S) : Probe;
  Bytes Padded = {1, 2, 3};  // the picture starts at position 3 of the stream
  Padded.insert(Padded.end(), File.begin(), File.end());
  RefPtr<TStream> Str = StreamOf(Padded);
  Str->SetPosition(3);
  EXPECT_FALSE(LoadBmpFromStream(Str.Get(), true)) << GetParam().Name;
  EXPECT_EQ(Str->GetPosition(), 3) << GetParam().Name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BmpRefusals,
    ::testing::Values(
        TRefusal{"64 bits", [](TBmpSpec& S, Bytes& F) { S.BitCount = 64; F.clear(); }},
        TRefusal{"bit count 0 with PNG compression", [](TBmpSpec& S, Bytes& F) { S.BitCount = 0; S.Compression = 5; F.clear(); }},
        TRefusal{"bit count 2", [](TBmpSpec& S, Bytes& F) { S.BitCount = 2; F.clear(); }},
        TRefusal{"width 0", [](TBmpSpec& S, Bytes& F) { S.Width = 0; F.clear(); }},
        TRefusal{"negative width", [](TBmpSpec& S, Bytes& F) { S.Width = -3; F.clear(); }},
        TRefusal{"height 0", [](TBmpSpec& S, Bytes& F) { S.Height = 0; F.clear(); }},
        TRefusal{"two planes", [](TBmpSpec& S, Bytes& F) { S.Planes = 2; F.clear(); }},
        TRefusal{"compression 6", [](TBmpSpec& S, Bytes& F) { S.Compression = 6; F.clear(); }},
        // 24-bit rows are plain: other compressions say the data is something else.
        TRefusal{"24 bits RLE8", [](TBmpSpec& S, Bytes& F) { S.Compression = 1; F.clear(); }},
        TRefusal{"24 bits RLE4", [](TBmpSpec& S, Bytes& F) { S.Compression = 2; F.clear(); }},
        TRefusal{"24 bits with bit fields", [](TBmpSpec& S, Bytes& F) { S.Compression = 3; S.Masks = {0xFF0000, 0xFF00, 0xFF}; F.clear(); }},
        TRefusal{"24 bits JPEG", [](TBmpSpec& S, Bytes& F) { S.Compression = 4; F.clear(); }},
        TRefusal{"24 bits PNG", [](TBmpSpec& S, Bytes& F) { S.Compression = 5; F.clear(); }},
        TRefusal{"16 bits RLE8", [](TBmpSpec& S, Bytes& F) { S.BitCount = 16; S.Compression = 1; F.clear(); }},
        TRefusal{"32 bits JPEG", [](TBmpSpec& S, Bytes& F) { S.BitCount = 32; S.Compression = 4; F.clear(); }},
        TRefusal{"8 bits with bit fields",
                 [](TBmpSpec& S, Bytes& F) { S.BitCount = 8; S.Colors = Table(16); S.ColorsUsed = 16; S.Compression = 3; F.clear(); }},
        TRefusal{"16-bit fields of another layout",
                 [](TBmpSpec& S, Bytes& F) { S.BitCount = 16; S.Compression = 3; S.Masks = {0xF00, 0xF0, 0xF}; F.clear(); }},
        TRefusal{"not BM", [](TBmpSpec&, Bytes& F) { F[0] = 'P'; }},
        TRefusal{"file size larger than the data", [](TBmpSpec&, Bytes& F) { Patch32(F, 2, uint32_t(F.size() + 1)); }},
        TRefusal{"information header cut", [](TBmpSpec&, Bytes& F) { F.resize(14 + 39); Patch32(F, 2, 53); }},
        TRefusal{"palette rows past the data",
                 [](TBmpSpec& S, Bytes& F) { S.BitCount = 8; S.ColorsUsed = 16; S.Colors = Table(16); S.Pixels = Bytes(4, 1); F.clear(); }},
        TRefusal{"picture too large",
                 [](TBmpSpec& S, Bytes& F) { S.Width = 1 << 20; S.Height = 1 << 10; F.clear(); }},
        TRefusal{"run-length picture too tall",
                 [](TBmpSpec& S, Bytes& F) {
                   S.Width = 8;
                   S.Height = (1 << 20) + 1;
                   S.BitCount = 8;
                   S.Compression = 1;
                   S.Colors = Table(2);
                   S.ColorsUsed = 2;
                   S.Pixels = {0, 1};
                   F.clear();
                 }}));

TEST_F(ImageFilesTest, TruncatedColourTableRaisesTheReadError) {
  TBmpSpec S;
  S.Width = 1;
  S.Height = 1;
  S.BitCount = 8;
  Bytes F = MakeBmp(S);  // no colour table at all
  Patch32(F, 2, uint32_t(F.size()));
  RefPtr<TStream> Str = StreamOf(F);
  EXPECT_THROW(LoadBmpFromStream(Str.Get(), false), EStreamReadError);
  EXPECT_EQ(Str->GetPosition(), 0);
}

// An icon entry: 40-byte header with the doubled height, table, rows, then the mask.
Bytes IconDib(uint16_t Bits, int32_t W, int32_t H, const std::vector<uint32_t>& Colors, const Bytes& Rows,
              const Bytes& Mask) {
  TBmpSpec S;
  S.Width = W;
  S.Height = H * 2;
  S.BitCount = Bits;
  S.Colors = Colors;
  S.Pixels = Rows;
  S.Pixels.insert(S.Pixels.end(), Mask.begin(), Mask.end());
  Bytes F = MakeBmp(S);
  return Bytes(F.begin() + 14, F.end());
}

// Rows whose pixels are missing refuse the picture at every depth, in files and in icon entries;
// only the padding of the last row may be missing.
class BmpMissingRows : public ImageFilesTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(BmpMissingRows, RefuseThePictureButNotAMissingPadding) {
  const uint16_t Bits = GetParam();
  const int32_t W = 3, H = 2;
  const size_t Present = size_t(Stride(Bits, W) + (Bits * W + 7) / 8);  // the last row without padding
  const std::vector<uint32_t> Colors = Bits <= 8 ? std::vector<uint32_t>(size_t(1) << Bits, 0x123456) : std::vector<uint32_t>{};
  for (const size_t Cut : {size_t(0), size_t(1)}) {
    const std::string What = std::to_string(Bits) + " bits, " + (Cut ? "a pixel byte" : "the padding") + " missing";
    TBmpSpec S;
    S.Width = W;
    S.Height = H;
    S.BitCount = Bits;
    S.Colors = Colors;
    S.Pixels = Bytes(Present - Cut, 0x11);
    RefPtr<TStream> Str = StreamOf(MakeBmp(S));
    EXPECT_EQ(LoadBmpFromStream(Str.Get(), false) != nullptr, Cut == 0) << What;
    if (Cut != 0) {
      EXPECT_EQ(Str->GetPosition(), 0) << What;
    }
    Str = StreamOf(IconDib(Bits, W, H, Colors, Bytes(Present - Cut, 0x11), {}));
    EXPECT_EQ(LoadIconDibFromStream(Str.Get()) != nullptr, Cut == 0) << "icon, " << What;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpMissingRows, ::testing::Values(1, 4, 8, 16, 24, 32));

// A header announcing 16384 x 16384 pixels with a few bytes of data allocates nothing: the rows
// are not there. The icon entry's stored height covers picture and mask.
TEST_F(ImageFilesTest, HugePicturesWithoutTheirRowsAreRefusedBeforeAllocating) {
  for (const uint16_t Bits : {1, 4, 8, 16, 24, 32}) {
    const std::vector<uint32_t> Colors = Bits <= 8 ? Table(1 << (Bits > 4 ? 4 : Bits)) : std::vector<uint32_t>{};
    TBmpSpec S;
    S.Width = 16384;
    S.Height = 16384;
    S.BitCount = Bits;
    S.Colors = Colors;
    S.ColorsUsed = uint32_t(Colors.size());
    S.Pixels = Bytes(64, 0x22);
    RefPtr<TStream> Str = StreamOf(MakeBmp(S));
    EXPECT_FALSE(LoadBmpFromStream(Str.Get(), true)) << Bits << " bits";
    Str = StreamOf(IconDib(Bits, 16384, 16384, Bits <= 8 ? std::vector<uint32_t>(size_t(1) << Bits, 0) : Colors,
                           Bytes(64, 0x22), {}));
    EXPECT_FALSE(LoadIconDibFromStream(Str.Get())) << "icon, " << Bits << " bits";
  }
}

// A run-length picture may end at once: the pixels its data never reaches keep colour-table entry
// 0. Decoded straight into the one bitmap of the picture's size.
TEST_F(ImageFilesTest, RunLengthPictureEndingAtOnceDecodesIntoOneBitmap) {
  TBmpSpec S;
  S.Width = 16384;
  S.Height = 16384;
  S.BitCount = 8;
  S.Compression = 1;
  S.ColorsUsed = 16;
  S.Colors = Table(16);
  S.Pixels = {3, 9, 0, 1};
  RefPtr<TStream> Str = StreamOf(MakeBmp(S));
  RefPtr<TDirectBitmap> Bmp = LoadBmpFromStream(Str.Get(), false);
  ASSERT_TRUE(Bmp);
  EXPECT_EQ(Bmp->Width, 16384);
  EXPECT_EQ(Bmp->Height, 16384);
  EXPECT_EQ(Bmp->PixelFormat, PixelFormatR8G8B8);
  EXPECT_EQ(PixelAt(Bmp.Get(), 2, 16383), Palette[9]);
  EXPECT_EQ(PixelAt(Bmp.Get(), 3, 16383), Palette[0]);
  EXPECT_EQ(PixelAt(Bmp.Get(), 16383, 0), Palette[0]);

  // The same with a colour other than black in entry 0, on a small picture.
  S.Width = 3;
  S.Height = 2;
  S.Colors[0] = 0x102030;
  Str = StreamOf(MakeBmp(S));
  Bmp = LoadBmpFromStream(Str.Get(), false);
  ASSERT_TRUE(Bmp);
  const uint32_t Want[2][3] = {{0x102030, 0x102030, 0x102030}, {Palette[9], Palette[9], Palette[9]}};
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 3; ++X) EXPECT_EQ(PixelAt(Bmp.Get(), X, Y), Want[Y][X]) << X << "," << Y;
}

TEST_F(ImageFilesTest, ZeroAlphaIsRepairedOnlyWhenAsked) {
  TBmpSpec S;
  S.Width = 2;
  S.Height = 1;
  S.BitCount = 32;
  S.Pixels = {10, 20, 30, 0, 40, 50, 60, 0};
  for (bool Fix : {false, true}) {
    RefPtr<TStream> Str = StreamOf(MakeBmp(S));
    RefPtr<TDirectBitmap> Bmp = LoadBmpFromStream(Str.Get(), Fix);
    ASSERT_TRUE(Bmp);
    EXPECT_EQ(PixelAt(Bmp.Get(), 0, 0), (Fix ? 0xFF000000u : 0u) | 0x1E140Au);
    EXPECT_EQ(PixelAt(Bmp.Get(), 1, 0), (Fix ? 0xFF000000u : 0u) | 0x3C3228u);
  }
  S.Pixels[3] = 1;  // one pixel with alpha: nothing is changed
  RefPtr<TStream> Str = StreamOf(MakeBmp(S));
  RefPtr<TDirectBitmap> Bmp = LoadBmpFromStream(Str.Get(), true);
  EXPECT_EQ(PixelAt(Bmp.Get(), 1, 0) >> 24, 0u);
}

TEST_F(ImageFilesTest, IconAlphaComesFromTheMaskUnlessThePictureHasAlpha) {
  // 2 x 2; mask row 0 (bottom row) 10, mask row 1 (top row) 01.
  const Bytes Mask = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
  const Bytes WithAlpha = {1, 2, 3, 200, 4, 5, 6, 100, 7, 8, 9, 50, 10, 11, 12, 25};
  RefPtr<TStream> Str = StreamOf(IconDib(32, 2, 2, {}, WithAlpha, Mask));
  RefPtr<TDirectBitmap> Bmp = LoadIconDibFromStream(Str.Get());
  ASSERT_TRUE(Bmp);
  EXPECT_EQ(Bmp->Height, 2);
  EXPECT_EQ(PixelAt(Bmp.Get(), 0, 1), 0xC8030201u);
  EXPECT_EQ(PixelAt(Bmp.Get(), 1, 0), 0x190C0B0Au);

  Bytes NoAlpha = WithAlpha;
  for (size_t I = 3; I < NoAlpha.size(); I += 4) NoAlpha[I] = 0;
  Str = StreamOf(IconDib(32, 2, 2, {}, NoAlpha, Mask));
  Bmp = LoadIconDibFromStream(Str.Get());
  ASSERT_TRUE(Bmp);
  EXPECT_EQ(PixelAt(Bmp.Get(), 0, 1), 0x00030201u);  // bottom row, mask bit set
  EXPECT_EQ(PixelAt(Bmp.Get(), 1, 1), 0xFF060504u);
  EXPECT_EQ(PixelAt(Bmp.Get(), 0, 0), 0xFF090807u);
  EXPECT_EQ(PixelAt(Bmp.Get(), 1, 0), 0x000C0B0Au);  // top row, mask bit set
}

TEST_F(ImageFilesTest, PaletteAndTrueColourIconsBecomeA8R8G8B8) {
  const Bytes Mask = {0x40, 0, 0, 0};
  RefPtr<TStream> Str = StreamOf(IconDib(4, 2, 1, Table(16), {0x12, 0, 0, 0}, Mask));
  RefPtr<TDirectBitmap> Bmp = LoadIconDibFromStream(Str.Get());
  ASSERT_TRUE(Bmp);
  EXPECT_EQ(Bmp->PixelFormat, PixelFormatA8R8G8B8);
  EXPECT_EQ(PixelAt(Bmp.Get(), 0, 0), 0xFF000000u | Palette[1]);
  EXPECT_EQ(PixelAt(Bmp.Get(), 1, 0), Palette[2]);

  Str = StreamOf(IconDib(24, 2, 1, {}, {1, 2, 3, 4, 5, 6, 0, 0}, Mask));
  Bmp = LoadIconDibFromStream(Str.Get());
  ASSERT_TRUE(Bmp);
  EXPECT_EQ(Bmp->PixelFormat, PixelFormatA8R8G8B8);
  EXPECT_EQ(PixelAt(Bmp.Get(), 0, 0), 0xFF030201u);
  EXPECT_EQ(PixelAt(Bmp.Get(), 1, 0), 0x00060504u);

  // 16 bits: little-endian 5-5-5 words, red in the high bits (full channels widen to 255).
  Str = StreamOf(IconDib(16, 2, 1, {}, {0x00, 0x7C, 0x1F, 0x00}, Mask));
  Bmp = LoadIconDibFromStream(Str.Get());
  ASSERT_TRUE(Bmp);
  EXPECT_EQ(Bmp->PixelFormat, PixelFormatA8R8G8B8);
  EXPECT_EQ(PixelAt(Bmp.Get(), 0, 0), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(Bmp.Get(), 1, 0), 0x000000FFu);

  // A 24-bit entry whose compression is not plain rows is refused.
  Bytes Jpeg = IconDib(24, 2, 1, {}, {1, 2, 3, 4, 5, 6, 0, 0}, Mask);
  Patch32(Jpeg, 16, 4);
  Str = StreamOf(Jpeg);
  EXPECT_FALSE(LoadIconDibFromStream(Str.Get()));
  EXPECT_EQ(Str->GetPosition(), 0);
}

TEST_F(ImageFilesTest, BmpLoadsThroughTheRegistry) {
  TBmpSpec S;
  S.Width = PicW;
  S.Height = PicH;
  S.BitCount = 24;
  S.Pixels = StoredRows(24, 16, false);
  const Bytes F = MakeBmp(S);
  RefPtr<TStream> Str = StreamOf(F);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(Str.Get(), u"picture.BMP", TStoreHook{});
  ASSERT_TRUE(Store);
  EXPECT_TRUE(Is<TBmpBitmapStore>(Store.Get()));
  EXPECT_EQ(Store->Params.Name, u"picture.BMP");
  EXPECT_EQ(Store->Params.Width, PicW);
  EXPECT_EQ(Store->Params.PixelFormat, PixelFormatR8G8B8);
  TBitmap* L0 = Store->GetBitmap(0, nullptr, nullptr);
  ASSERT_NE(L0, nullptr);
  TFColor Px[1];
  L0->GetPixels24(Px, 0, 4, 2, 1);
  const uint32_t C = Palette[IndexAt(4, 2, 16)];
  EXPECT_EQ(Px[0], (TFColor{uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16)}));
  TBitmap* L1 = Store->GetBitmap(1, nullptr, nullptr);
  ASSERT_NE(L1, nullptr);
  EXPECT_EQ(L1->Width, 7);
  EXPECT_EQ(L1->Height, 3);

  // Not a BMP: every loader refuses, the position stays.
  RefPtr<TStream> Junk = StreamOf(Bytes(64, 7));
  EXPECT_FALSE(CreateBitmapStore(Junk.Get(), u"junk.bmp", TStoreHook{}));
  EXPECT_EQ(Junk->GetPosition(), 0);
}

TEST_F(ImageFilesTest, ReducedThirtyTwoBitRowsRepairZeroAlphaOnlyWhenAllOfItIsZero) {
  TBmpSpec S;
  S.Width = PicW;
  S.Height = PicH;
  S.BitCount = 32;
  S.Pixels = StoredRows(32, 16, false, nullptr, 0);
  ExpectLevelsAreReductions(MakeBmp(S), true, "all alpha 0, repaired");
  ExpectLevelsAreReductions(MakeBmp(S), false, "all alpha 0, kept");
  // One pixel of the third stored row with alpha: every row before it turns transparent again.
  S.Pixels[size_t(2 * Stride(32, PicW) + 4 * 5 + 3)] = 0x40;
  ExpectLevelsAreReductions(MakeBmp(S), true, "one alpha byte");
  S.Height = -PicH;
  ExpectLevelsAreReductions(MakeBmp(S), true, "one alpha byte, top down");
}

TEST_F(ImageFilesTest, LargeBmpIsDecodedAtTheLevelAskedFromTheDataItKeeps) {
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 20);
  TBmpSpec S;
  S.Width = PicW;
  S.Height = PicH;
  S.BitCount = 8;
  S.ColorsUsed = 16;
  S.Colors = Table(16);
  S.Pixels = StoredRows(8, 16, false);
  const Bytes File = MakeBmp(S);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(StreamOf(File), u"large.bmp", TStoreHook{});
  ASSERT_TRUE(Store);
  auto* B = dynamic_cast<TBmpBitmapStore*>(Store.Get());
  ASSERT_TRUE(B && B->Data);
  EXPECT_EQ(Store->Params.Width, PicW);
  EXPECT_EQ(Store->Params.PixelFormat, PixelFormatR8G8B8);
  auto* L1 = dynamic_cast<TSysBitmap*>(Store->GetBitmap(1, nullptr, nullptr));
  ASSERT_TRUE(L1);
  EXPECT_EQ(Store->Levels[0].Count, 0);
  RefPtr<TStream> Str = StreamOf(File);
  RefPtr<TSysBitmap> Want = ReduceBitmap(LoadBmpFromStream(Str.Get(), true).Get(), 1);
  for (int32_t Y = 0; Y < Want->Height; ++Y) EXPECT_EQ(0, std::memcmp(L1->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes())));
  // A file refused at its headers is refused at opening, large or not.
  RefPtr<TStream> Junk = StreamOf(Bytes(64, 7));
  EXPECT_FALSE(CreateBitmapStore(Junk, u"junk.bmp", TStoreHook{}));
}

// 16384 x 16384 announced by a few bytes: three pixels of colour 1, then the end.
Bytes HugeRunLengthBmp() {
  TBmpSpec S;
  S.Width = 16384;
  S.Height = 16384;
  S.BitCount = 8;
  S.Compression = 1;
  S.ColorsUsed = 2;
  S.Colors = {0x00405060, 0x00FFFFFF};
  S.Pixels = {3, 1, 0, 1};
  return MakeBmp(S);
}

TEST_F(ImageFilesTest, HugeRunLengthPictureCostsItsReducedSize) {
  RefPtr<TStream> Str = StreamOf(HugeRunLengthBmp());
  RefPtr<TSysBitmap> L = LoadBmpLevelFromStream(Str.Get(), true, 6);
  ASSERT_TRUE(L);
  EXPECT_EQ(L->Width, 256);
  EXPECT_EQ(L->Row24(200)[100], (TFColor{0x60, 0x50, 0x40}));
  // The first stored row is the picture's last: its first block holds the three white pixels.
  const TFColor Corner = L->Row24(255)[0];
  EXPECT_EQ(Corner.R, uint8_t((0x40 * 4093 + 255 * 3 + 2048) / 4096));
}

// A stream that knows only a bound of its size, as an entry inflated while it is read does: its
// data ends long before the size it tells. Keeps the largest read it was asked for.
class TBoundedStream : public TStream {
public:
  TBoundedStream(const Bytes& AData, int64_t ABound) : Data(StreamOf(AData)), Bound(ABound) {}
  int32_t LargestRead = 0;

  int64_t GetPosition() override { return Data->GetPosition(); }
  void SetPosition(int64_t P) override { Data->SetPosition(P); }
  int64_t GetSize() override { return Bound; }
  void SetSize(int64_t) override {}
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override {
    LargestRead = std::max(LargestRead, Count);
    return Data->Read(Buffer, High, Offset, Count);
  }
  int32_t Write(const void*, int32_t, int32_t, int32_t) override { return 0; }

private:
  RefPtr<TStream> Data;
  int64_t Bound;
};

TEST_F(ImageFilesTest, RunLengthDataIsReadAsFarAsItGoesNotAsFarAsTheStreamMayReach) {
  // A ".kvgfx" picture's rows are inflated as they are read, from a stream whose size is the
  // most its headers allow: 512 MB for a run-length picture of 16384 x 16384. What the reader
  // takes room for is what the data holds.
  const Bytes File = HugeRunLengthBmp();
  RefPtr<TBoundedStream> Str = New<TBoundedStream>(File, int64_t(File.size()) + (int64_t(512) << 20));
  RefPtr<TSysBitmap> L = LoadBmpLevelFromStream(Str.Get(), true, 6);
  ASSERT_TRUE(L);
  EXPECT_EQ(L->Width, 256);
  EXPECT_EQ(L->Row24(200)[100], (TFColor{0x60, 0x50, 0x40}));
  EXPECT_LE(Str->LargestRead, 1 << 20) << "room was taken for the bound, not for the data";
}

}  // namespace
}  // namespace app::imagefiles_test
