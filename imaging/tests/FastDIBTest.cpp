// DIB sections without GDI: row pitch, the row table, run-length decoding, DIB bitmaps and the
// factory, and the alpha blend of a row.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ImagingTestMain.h"
#include "foundation/kxExceptions.h"
#include "imaging/FastDIB.h"
#include "imaging/SysPixelFormat.h"

namespace app::imaging_test {

// Exercises DIB sections in plain memory, from row arithmetic up to whole bitmaps. Sizing a DIB
// sets its header, pitch and row table, and the later tests build on that: the run-length decoders
// write through those rows, and the DIB bitmaps expose the same memory as scan lines. The decoder
// tests fill the pixels with a marker byte after sizing and before decoding, so a stray write
// shows up. The rest covers the choice of pixel format, the bitmap factory and the alpha blend of
// one row.
class FastDIBTest : public ImagingTest {};

struct PitchCase {
  int32_t BitCount, Width, Pitch, Gap;
};
class DibPitches : public ::testing::TestWithParam<PitchCase> {};

TEST_P(DibPitches, RowsAreDwordAligned) {
  // Starting at -1, a value that no case expects, shows that the call sets both results, even for
  // width 0.
  int32_t Pitch = -1, Gap = -1;
  ASSERT_TRUE(DibPitch(GetParam().Width, GetParam().BitCount, Pitch, Gap));
  EXPECT_EQ(Pitch, GetParam().Pitch);
  EXPECT_EQ(Gap, GetParam().Gap);
}

// Gap is the number of padding bytes after the last byte that holds pixels. For 33 pixels of 1
// bit, 5 bytes are used, the pitch is 8 and the gap 3.
INSTANTIATE_TEST_SUITE_P(Cases, DibPitches,
                         ::testing::Values(PitchCase{24, 5, 16, 1}, PitchCase{24, 4, 12, 0}, PitchCase{1, 1, 4, 3},
                                           PitchCase{1, 33, 8, 3}, PitchCase{4, 3, 4, 2}, PitchCase{4, 8, 4, 0},
                                           PitchCase{8, 5, 8, 3}, PitchCase{8, 8, 8, 0}, PitchCase{16, 3, 8, 2},
                                           PitchCase{15, 2, 4, 0}, PitchCase{32, 3, 12, 0}, PitchCase{24, 0, 0, 0}));

TEST_F(FastDIBTest, UnsupportedSizesAreRefused) {
  int32_t P, G;
  EXPECT_FALSE(DibPitch(5, 12, P, G));
  EXPECT_FALSE(DibPitch(-1, 24, P, G));
  // The row would need almost 8 GB, more than a 32-bit pitch can hold, so the size must be refused
  // rather than wrapped.
  EXPECT_FALSE(DibPitch(INT32_MAX, 32, P, G));
  RefPtr<TFastDIB> D = New<TFastDIB>();
  EXPECT_THROW(D->SetSize(4, 4, 12), EAssertionFailed);
  // The depth is valid here, but 400000 bytes times 100000 rows is 40 billion bytes, so this fails
  // as an allocation and not as an assertion.
  EXPECT_THROW(D->SetSize(100000, 100000, 32), std::bad_alloc);
}

TEST_F(FastDIBTest, SizeDescribesTheRows) {
  RefPtr<TFastDIB> D = New<TFastDIB>();
  // A negative height is kept in the header, while the row count and byte size use its absolute
  // value: 3 rows of 16 bytes make 48.
  D->SetSize(5, -3, 24);
  EXPECT_EQ(D->AbsHeight, 3);
  EXPECT_EQ(D->Pitch, 16);
  EXPECT_EQ(D->Gap, 1);
  EXPECT_EQ(D->Size, 48);
  EXPECT_EQ(+D->Info.bmiHeader.biSize, 40u);
  EXPECT_EQ(+D->Info.bmiHeader.biHeight, -3);
  EXPECT_EQ(+D->Info.bmiHeader.biSizeImage, 48u);
  EXPECT_EQ(+D->Info.bmiHeader.biCompression, DibRGB);
  ASSERT_EQ(D->Rows.size(), 3u);
  EXPECT_EQ(D->Rows[2], D->Bits + 32);
  // Setting the same size again must keep the pixel buffer, so pointers into it stay valid.
  uint8_t* Before = D->Bits;
  D->SetSize(5, -3, 24);
  EXPECT_EQ(D->Bits, Before);
}

TEST_F(FastDIBTest, BitFieldMasks) {
  RefPtr<TFastDIB> D = New<TFastDIB>();
  D->SetSizeEx(nullptr, 2, 2, 16, 5, 6, 5);
  EXPECT_EQ(+D->Info.bmiHeader.biCompression, DibBitFields);
  // The masks take the first three colour entries, which are four-byte records and so are compared
  // as whole words.
  EXPECT_EQ(std::bit_cast<uint32_t>(D->Colors[0]), 0xF800u);
  EXPECT_EQ(std::bit_cast<uint32_t>(D->Colors[1]), 0x07E0u);
  EXPECT_EQ(std::bit_cast<uint32_t>(D->Colors[2]), 0x001Fu);
  // A shift is the number of bits below the channel, so red has 6 + 5 = 11. The widen count is
  // what is missing to 8 bits: 3 for red and 2 for green.
  EXPECT_EQ(D->RedShift, 11);
  EXPECT_EQ(D->GreenShift, 5);
  EXPECT_EQ(D->RedWiden, 3);
  EXPECT_EQ(D->GreenWiden, 2);
  D->SetSizeEx(nullptr, 2, 2, 32, 8, 8, 8);
  EXPECT_EQ(std::bit_cast<uint32_t>(D->Colors[0]), 0xFF0000u);
  EXPECT_EQ(D->RedWiden, 0);
  D->SetSize(2, 2, 32);  // no masks: BI_RGB with 8-8-8 shifts
  EXPECT_EQ(+D->Info.bmiHeader.biCompression, DibRGB);
  EXPECT_EQ(D->RedShift, 16);
}

TEST_F(FastDIBTest, IndirectHeaders) {
  TDibInfo Info;
  Info.bmiHeader.biWidth = 7;
  Info.bmiHeader.biHeight = 3;
  Info.bmiHeader.biBitCount = 8;
  // The source may describe compressed data, but the DIB made from it holds plain pixels, so its
  // own header must say DibRGB. The colour table is carried over.
  Info.bmiHeader.biCompression = DibRLE8;
  Info.bmiColors[200] = TDibColor{1, 2, 3, 0};
  RefPtr<TFastDIB> D = New<TFastDIB>();
  D->SetSizeIndirect(Info);
  EXPECT_EQ(+D->Info.bmiHeader.biCompression, DibRGB);
  EXPECT_EQ(D->Colors[200].rgbRed, 3);
  EXPECT_EQ(D->Pitch, 8);
  TDibInfo F;
  F.bmiHeader.biWidth = 2;
  F.bmiHeader.biHeight = 2;
  F.bmiHeader.biBitCount = 16;
  F.bmiHeader.biCompression = DibBitFields;
  // The channel widths are worked out from the masks: 0x7C00, 0x03E0 and 0x001F have five set bits
  // each.
  F.bmiColors[0] = std::bit_cast<TDibColor>(0x7C00u);
  F.bmiColors[1] = std::bit_cast<TDibColor>(0x03E0u);
  F.bmiColors[2] = std::bit_cast<TDibColor>(0x001Fu);
  D->SetSizeIndirect(F);
  EXPECT_EQ(D->RedBits, 5);
  EXPECT_EQ(D->GreenBits, 5);
  EXPECT_EQ(D->BlueBits, 5);
  EXPECT_EQ(+D->Info.bmiHeader.biCompression, DibBitFields);
}

// Run-length streams and the pixels they give, rows in memory order; 0xCC marks bytes no run
// may touch (the alignment gap and pixels never written).
struct RleCase {
  const char* Name;
  // True selects the 4-bit decoder, false the 8-bit one.
  bool Four;
  int32_t Width, Height;
  std::vector<uint8_t> Data;
  std::vector<std::vector<uint8_t>> Rows;  // pixel values (one per pixel, nibbles for RLE4)
};

// A row that no run reaches, still holding the marker in every byte.
std::vector<uint8_t> Untouched(int32_t N) { return std::vector<uint8_t>(size_t(N), 0xCC); }

// The fixture brings its own test base, so only the parameter interface is added here.
class RleStreams : public FastDIBTest, public ::testing::WithParamInterface<RleCase> {};

TEST_P(RleStreams, DecodeToTheExpectedPixels) {
  const RleCase& C = GetParam();
  RefPtr<TFastDIB> D = New<TFastDIB>();
  D->SetSize(C.Width, C.Height, C.Four ? 4 : 8);
  // Must come after SetSize, which provides the buffer, and before decoding. The marker covers the
  // alignment gap as well as the pixels.
  std::memset(D->Bits, 0xCC, size_t(D->Size));
  // An exact-size copy, so that a read past the end shows under the address sanitizer.
  std::vector<uint8_t> Data(C.Data);
  // In "rle8", 03 04 writes three pixels of 4, and 00 03 copies three literal bytes and skips a
  // pad byte. With 13 pixels written, 00 02 05 01 moves five right and one row on, so the next run
  // starts at column 18. In "rle4" a run alternates the two nibbles of its byte: 03 04 gives 0, 4,
  // 0.
  if (C.Four) D->DecodeRLE4(Data);
  else D->DecodeRLE8(Data);
  for (int32_t Y = 0; Y < C.Height; ++Y) {
    const std::vector<uint8_t>& Want = C.Rows[size_t(Y)];
    for (int32_t X = 0; X < C.Width; ++X) {
      // Two 4-bit pixels share a byte, the even column in the high nibble.
      const uint8_t Got = C.Four ? uint8_t((X & 1) ? D->Rows[size_t(Y)][X / 2] & 15 : D->Rows[size_t(Y)][X / 2] >> 4)
                                 : D->Rows[size_t(Y)][X];
      const uint8_t Exp = C.Four ? uint8_t(Want[size_t(X)] & 15) : Want[size_t(X)];
      EXPECT_EQ(Got, Exp) << C.Name << " row " << Y << " column " << X;
    }
    // An odd width rounds up: 3 pixels of 4 bits use 2 bytes, and the other 2 bytes of the 4-byte
    // row must keep the marker.
    const int32_t Used = C.Four ? (C.Width + 1) / 2 : C.Width;
    for (int32_t B = Used; B < D->Pitch; ++B) EXPECT_EQ(D->Rows[size_t(Y)][B], 0xCC) << C.Name << " gap " << Y;
  }
}

// Pads the listed pixels to the full width with Fill. Streams of 4 bits pass 0xC, one nibble of
// the marker.
std::vector<uint8_t> Row(std::initializer_list<uint8_t> Head, int32_t Width, uint8_t Fill) {
  std::vector<uint8_t> R(Head);
  R.resize(size_t(Width), Fill);
  return R;
}

// The first two streams are the examples of the BMP run-length formats: encoded runs, an
// absolute run with its pad byte, a delta, end of line and end of bitmap.
INSTANTIATE_TEST_SUITE_P(
    Cases, RleStreams,
    ::testing::Values(
        RleCase{"rle8", false, 20, 4,
                {0x03, 0x04, 0x05, 0x06, 0x00, 0x03, 0x45, 0x56, 0x67, 0x00, 0x02, 0x78, 0x00, 0x02, 0x05, 0x01,
                 0x02, 0x78, 0x00, 0x00, 0x09, 0x1E, 0x00, 0x01},
                {Row({4, 4, 4, 6, 6, 6, 6, 6, 0x45, 0x56, 0x67, 0x78, 0x78}, 20, 0xCC),
                 Row({0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
                      0xCC, 0xCC, 0xCC, 0x78, 0x78},
                     20, 0xCC),
                 Row({0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E}, 20, 0xCC), Untouched(20)}},
        RleCase{"rle4", true, 28, 3,
                {0x03, 0x04, 0x05, 0x06, 0x00, 0x06, 0x45, 0x56, 0x67, 0x00, 0x04, 0x78, 0x00, 0x02, 0x05, 0x01,
                 0x04, 0x78, 0x00, 0x00, 0x09, 0x1E, 0x00, 0x01},
                {Row({0, 4, 0, 0, 6, 0, 6, 0, 4, 5, 5, 6, 6, 7, 7, 8, 7, 8}, 28, 0xC),
                 Row({0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC,
                      0xC, 0xC, 0xC, 0xC, 7, 8, 7, 8},
                     28, 0xC),
                 Row({1, 0xE, 1, 0xE, 1, 0xE, 1, 0xE, 1}, 28, 0xC)}},
        // Runs longer than the row stop at its end; the next row is not reached.
        RleCase{"rle8 overflow", false, 5, 2,
                {0x0A, 0x11, 0x00, 0x00, 0x00, 0x07, 1, 2, 3, 4, 5, 6, 7, 0x00, 0x00, 0x01},
                {Row({0x11, 0x11, 0x11, 0x11, 0x11}, 5, 0), Row({1, 2, 3, 4, 5}, 5, 0)}},
        RleCase{"rle4 overflow", true, 3, 2,
                {0x07, 0xAB, 0x00, 0x00, 0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x01},
                {Row({0xA, 0xB, 0xA}, 3, 0), Row({1, 2, 3}, 3, 0)}},
        // A delta beyond the right edge and below the bottom ends the writing.
        RleCase{"rle8 delta out", false, 4, 2,
                {0x01, 0x09, 0x00, 0x02, 0xFF, 0x00, 0x02, 0x07, 0x00, 0x02, 0x00, 0x05, 0x01, 0x08},
                {Row({9}, 4, 0xCC), Untouched(4)}},
        // Data ending inside an absolute run, a run or a delta.
        RleCase{"rle8 cut absolute", false, 6, 1, {0x00, 0x05, 1, 2}, {Row({1, 2}, 6, 0xCC)}},
        RleCase{"rle8 cut run", false, 6, 1, {0x02, 0x03, 0x04}, {Row({3, 3}, 6, 0xCC)}},
        RleCase{"rle8 cut delta", false, 6, 1, {0x01, 0x03, 0x00, 0x02, 0x01}, {Row({3}, 6, 0xCC)}},
        RleCase{"rle4 cut absolute", true, 6, 1, {0x00, 0x06, 0x12}, {Row({1, 2}, 6, 0xC)}},
        // End of line past the last row, then more data.
        RleCase{"rle8 rows exhausted", false, 2, 1, {0x02, 0x05, 0x00, 0x00, 0x02, 0x06}, {Row({5, 5}, 2, 0)}}));

// A decoder called on a DIB of another depth must return without writing, since its pixel
// positions would not fit the rows.
TEST_F(FastDIBTest, RunLengthNeedsTheMatchingDepth) {
  RefPtr<TFastDIB> D = New<TFastDIB>();
  D->SetSize(4, 1, 24);
  std::memset(D->Bits, 0xCC, size_t(D->Size));
  const std::vector<uint8_t> Data{0x04, 0x01, 0x00, 0x01};
  D->DecodeRLE8(Data);
  D->DecodeRLE4(Data);
  for (int32_t I = 0; I < D->Size; ++I) EXPECT_EQ(D->Bits[I], 0xCC);
}

TEST_F(FastDIBTest, DibBitmapRowsRunUpwardInMemory) {
  RefPtr<TDibBitmap> B = CreateDibBitmap(10, 10, 32);
  EXPECT_EQ(B->PixelFormat, PixelFormatA8R8G8B8);
  EXPECT_EQ(B->ScanLines[0], B->DIB->Bits + 9 * 40);
  EXPECT_EQ(B->ScanLines[9], B->DIB->Bits);
  EXPECT_EQ(B->RowStride, -40);
  // The bitmap holds the one reference to its DIB, so nothing is left over from the creation.
  EXPECT_EQ(B->DIB->RefCount.load(), 1);
  // A further bitmap made from the DIB shares it instead of copying the pixels.
  EXPECT_EQ(B->DIB->CreateBitmap(false)->DIB, B->DIB);
}

TEST_F(FastDIBTest, PixelFormatsForBitCounts) {
  EXPECT_EQ(PixelFormatForBitCount(8), PixelFormatY8);
  EXPECT_EQ(PixelFormatForBitCount(15), PixelFormatX1R5G5B5);
  EXPECT_EQ(PixelFormatForBitCount(16), PixelFormatR5G6B5);
  EXPECT_EQ(PixelFormatForBitCount(24), PixelFormatR8G8B8);
  EXPECT_EQ(PixelFormatForBitCount(32), PixelFormatA8R8G8B8);
  try {
    PixelFormatForBitCount(12);
    // Reached only if nothing was thrown; it records the failure and leaves the test.
    FAIL();
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(std::string(E.what()).find("FastDIB"), std::string::npos) << E.what();
  }
  RefPtr<TFastDIB> D = New<TFastDIB>();
  D->SetSize(2, 2, 24);
  // The label must agree with the depth of the DIB: a 32-bit format over 24-bit rows would misread
  // every pixel.
  EXPECT_THROW(New<TDibBitmap>(D.Get(), false, PixelFormatA8R8G8B8), EAssertionFailed);
}

// A 16-bit DIB is labelled by what GDI reads from it: 5-6-5 words with its masks, 5-5-5 without;
// red in the high bits either way, as a fill through the label's converter writes it.
TEST_F(FastDIBTest, SixteenBitDibsAreLabelledByTheirLayout) {
  RefPtr<TDibBitmap> B = CreateDibBitmap(2, 2, 16);
  EXPECT_EQ(B->PixelFormat, PixelFormatR5G6B5);
  EXPECT_EQ(B->DIB->GreenBits, 6);
  B->FillRect(TRect{0, 0, 2, 2}, 0xFFFF0000u);
  // Full red is 31 in five bits: shifted by 11 it is 0xF800, and by 10, in the 5-5-5 case below,
  // 0x7C00.
  EXPECT_EQ(B->Row16(1)[1], 0xF800);
  RefPtr<TFastDIB> D = New<TFastDIB>();
  D->SetSize(2, 2, 16);
  RefPtr<TDibBitmap> Plain = D->CreateBitmap(false);
  EXPECT_EQ(Plain->PixelFormat, PixelFormatX1R5G5B5);
  Plain->FillRect(TRect{0, 0, 2, 2}, 0xFFFF0000u);
  EXPECT_EQ(Plain->Row16(0)[0], 0x7C00);
  RefPtr<TBitmap> Made = BitmapFactory(3, 2, PixelFormatR5G6B5, &TDibBitmap::Class, nullptr, TBitmapProgress{});
  // Stops the test before the cast below could be applied to another class.
  ASSERT_TRUE(IsExactly<TDibBitmap>(Made));
  EXPECT_EQ(static_cast<TDibBitmap*>(Made.Get())->DIB->GreenBits, 6);
}

TEST_F(FastDIBTest, FactoryAnswersOnlyForDibBitmaps) {
  RefPtr<TSysBitmap> Plain = CreateSysBitmap(3, 2, PixelFormatR8G8B8);
  EXPECT_TRUE(IsExactly<TSysDirectWrapper>(Plain));
  // The last pixel of the last row shows that the factory copies the source across, whatever the
  // row order of the two bitmaps.
  Plain->Row24(1)[2] = TFColor{1, 2, 3};
  RefPtr<TBitmap> B = BitmapFactory(3, 2, PixelFormatR8G8B8, &TDibBitmap::Class, Plain.Get(), TBitmapProgress{});
  ASSERT_TRUE(IsExactly<TDibBitmap>(B));
  auto* Dib = static_cast<TDibBitmap*>(B.Get());
  EXPECT_EQ(Dib->Row24(1)[2], (TFColor{1, 2, 3}));
  EXPECT_EQ(Dib->DIB->BitCount, 24);
  // "X1R5G5B5" has 16 bits, whose DIB format is "R5G6B5": not a DIB request.
  RefPtr<TBitmap> Other = BitmapFactory(3, 2, PixelFormatX1R5G5B5, &TDibBitmap::Class, nullptr, TBitmapProgress{});
  EXPECT_FALSE(IsExactly<TDibBitmap>(Other));
  // Four channels of 16 bits make 64 bits per pixel, and this format does not get a DIB bitmap
  // either.
  RefPtr<TBitmap> Wide =
      BitmapFactory(3, 2, PixelFormatA16R16G16B16, &TDibBitmap::Class, nullptr, TBitmapProgress{});
  EXPECT_FALSE(IsExactly<TDibBitmap>(Wide));
}

TEST_F(FastDIBTest, AlphaBlendOfARow) {
  uint8_t Dest[12] = {10, 20, 30, 10, 20, 30, 200, 0, 100, 200, 0, 100};
  // Alpha is the fourth byte of each source pixel. Alpha 0 keeps the destination, and 255 copies
  // the source exactly, which the formula below would not do: 10 - ((255 * 9) >> 8) is 2, not 1.
  const uint8_t Src[16] = {99, 99, 99, 0, 1, 2, 3, 255, 100, 255, 0, 128, 100, 255, 0, 64};
  BlendAlphaRow24(Dest, Src, 4);
  const uint8_t Want[12] = {10, 20, 30,  1, 2, 3,
                            // p - ((a * (p - s)) shr 8), the shift taken on the signed product
                            uint8_t(200 - ((128 * 100) >> 8)), uint8_t(0 - ((128 * -255) >> 8)), uint8_t(100 - ((128 * 100) >> 8)),
                            uint8_t(200 - ((64 * 100) >> 8)), uint8_t(0 - ((64 * -255) >> 8)), uint8_t(100 - ((64 * 100) >> 8))};
  for (int32_t I = 0; I < 12; ++I) EXPECT_EQ(Dest[I], Want[I]) << I;
  EXPECT_EQ(Dest[6], 150);
  // -32640 >> 8 rounds down to -128, so the result is 128; a division truncating toward zero would
  // give 127.
  EXPECT_EQ(Dest[7], 128);
}

}  // namespace app::imaging_test
