// PNG decoding: a matrix of files from the test's own PNG writer (every colour type and bit
// depth, Adam7, split image data, extra chunks), transparency and gamma rules, the refusals
// with their messages, the ICC profile reader and the store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/kvUTF8.h"
#include "imagefiles/SysPng.h"
#include "imagefiles/SysPngLoader.h"
#include "imagefiles/SysPngUtils.h"
#include "imagefiles/tests/PngGifTestSupport.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvImage.h"
#include "testsupport/TestPictures.h"

namespace app::imagefiles_test {
namespace {

// What the picture must show, from the samples and the decoding rules: 0xAARRGGBB per pixel
// (alpha 255 where the bitmap has none).
uint32_t Expected(const TPngSpec& S, int32_t X, int32_t Y, const uint8_t* Gamma) {
  // The samples in S are at the file's own depth, so the tRNS comparisons below use them unscaled,
  // and scaling to 8 bits comes afterwards. Scaling first would let two different 16-bit samples
  // with the same high byte match one key.
  const int32_t C = Channels(S.ColorType);
  const auto& Row = S.Samples[size_t(Y)];
  // Brings a sample to 8 bits: 16-bit ones keep their high byte, so 0x1234 gives 0x12, and depths
  // below 8 are stretched to the full range, so 1 at 2 bits gives 1 * 255 / 3 = 85.
  auto Hi = [&](uint32_t V) { return uint32_t(S.BitDepth == 16 ? V >> 8 : S.BitDepth == 8 ? V : V * 255 / ((1u << S.BitDepth) - 1)); };
  auto Argb = [](uint32_t A, uint32_t R, uint32_t G, uint32_t B) { return A << 24 | R << 16 | G << 8 | B; };
  const uint32_t* V = &Row[size_t(X) * C];
  switch (S.ColorType) {
    case 0: {
      uint32_t A = 255;
      // The key is a big-endian 16-bit number at whatever depth: the bytes {0, 3} match a 4-bit
      // grey sample of 3. A match changes the alpha alone; the grey value stays in the pixel.
      if (!S.Trns.empty() && V[0] == (uint32_t(S.Trns[0]) << 8 | S.Trns[1])) A = 0;
      // Grey bypasses the Gamma table, here and in type 4, while types 2, 3 and 6 look their
      // colours up in it.
      const uint32_t G = Hi(V[0]);
      return Argb(A, G, G, G);
    }
    case 2: {
      uint32_t A = 255;
      if (!S.Trns.empty()) {
        bool Same = true;
        // The three channels must all match their own two key bytes; a pixel that differs in one
        // of them stays opaque.
        for (int K = 0; K < 3; ++K) Same = Same && V[K] == (uint32_t(S.Trns[K * 2]) << 8 | S.Trns[K * 2 + 1]);
        if (Same) A = 0;
      }
      return Argb(A, Gamma[Hi(V[0])], Gamma[Hi(V[1])], Gamma[Hi(V[2])]);
    }
    case 3: {
      const uint32_t I = V[0];
      // The last index with alpha 0 wins, as the loop does not stop at the first. With indices 5
      // and 9 both at 0 this ends as 9. Entries of tRNS beyond the palette are not looked at.
      int32_t TransparentIndex = -1;
      for (size_t K = 0; K < S.Trns.size() && K < S.Palette.size() / 3; ++K)
        if (S.Trns[K] == 0) TransparentIndex = int32_t(K);
      // The chosen index gives a pixel of 0, colour included. Another index with alpha 0, such as
      // 5 beside 9, falls through to the line below and keeps its palette colour under alpha 0.
      if (int32_t(I) == TransparentIndex) return 0;
      // tRNS may be shorter than the palette; indices past its end are opaque.
      const uint32_t A = I < S.Trns.size() ? S.Trns[I] : 255;
      return Argb(A, Gamma[S.Palette[I * 3]], Gamma[S.Palette[I * 3 + 1]], Gamma[S.Palette[I * 3 + 2]]);
    }
    case 4: return Argb(Hi(V[1]), Hi(V[0]), Hi(V[0]), Hi(V[0]));
    // Gamma is for the three colours; the alpha sample is scaled but not corrected.
    case 6: return Argb(Hi(V[3]), Gamma[Hi(V[0])], Gamma[Hi(V[1])], Gamma[Hi(V[2])]);
  }
  return 0;
}

// Builds the lookup table for a gAMA value in units of 1/100000. Zero or less means no correction
// and gives the identity. With 100000 the exponent is 1 / 2.2, and entry 100 becomes (100 /
// 255)^(1 / 2.2) * 255 = 166.6, rounded to 167.
std::array<uint8_t, 256> GammaFor(int64_t Value) {
  std::array<uint8_t, 256> G{};
  for (int32_t I = 0; I < 256; ++I)
    G[size_t(I)] = Value <= 0 ? uint8_t(I) : uint8_t(std::lround(std::pow(I / 255.0, 1.0 / (Value / 100000.0 * 2.2)) * 255));
  return G;
}

// Reads a pixel back in the 0xAARRGGBB form of Expected. The bytes in memory run blue, green, red
// and, at 4 bytes per pixel, alpha; a 3-byte pixel counts as opaque. B must be a TSysBitmap, as
// the result of the cast is used directly.
uint32_t BitmapPixel(TBitmap* B, int32_t X, int32_t Y) {
  auto* S = dynamic_cast<TSysBitmap*>(B);
  const int32_t Bpp = B->PixelFormat->BytesPerPixel;
  const uint8_t* P = S->Row8(Y) + int64_t(X) * Bpp;
  return (Bpp == 4 ? uint32_t(P[3]) << 24 : 0xFF000000u) | uint32_t(P[2]) << 16 | uint32_t(P[1]) << 8 | P[0];
}

// Goes through the general image loader rather than the PNG classes, so it also covers the choice
// of decoder. The result is empty when the file is refused.
RefPtr<TImage> Load(const Bytes& File, const std::u16string& Name = u"test.png") {
  return LoadImageFromBytes(std::string(File.begin(), File.end()), Name);
}

// Compares the loaded file with what S describes. S and File are separate arguments so that a test
// can hand in a spec that differs from the file on purpose, as the gamma test does for grey. A
// failed ASSERT leaves this function but not the test that called it.
void CheckPicture(const TPngSpec& S, const Bytes& File) {
  RefPtr<TImage> Img = Load(File);
  ASSERT_TRUE(Img);
  TBitmap* B = Img->GetBitmap();
  ASSERT_NE(B, nullptr);
  ASSERT_EQ(B->Width, S.Width);
  ASSERT_EQ(B->Height, S.Height);
  // Palette pictures get 32 bits even without tRNS, because type 3 is already in the range; grey
  // and RGB need a tRNS chunk for that.
  const bool Needs32 = S.ColorType >= 3 || !S.Trns.empty();
  EXPECT_EQ(B->PixelFormat, Needs32 ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8);
  const auto G = GammaFor(S.Gamma);
  for (int32_t Y = 0; Y < S.Height; ++Y)
    for (int32_t X = 0; X < S.Width; ++X)
      ASSERT_EQ(BitmapPixel(B, X, Y), Expected(S, X, Y, G.data())) << "pixel " << X << "," << Y;
}

struct TMatrixCase {
  uint8_t ColorType;
  uint8_t BitDepth;
  bool Interlace;
};

// Joins the common fixture with the parameter, so that the two TEST_P bodies below run once for
// each entry of MatrixCases.
class PngMatrix : public ImageFilesTest, public ::testing::WithParamInterface<TMatrixCase> {};

TEST_P(PngMatrix, DecodesEveryPixel) {
  const TMatrixCase& M = GetParam();
  TPngSpec S;
  // At 1 bit, 13 pixels take one byte and 5 bits of a second. The third Adam7 pass, which takes
  // rows 4, 12 and so on, has a single row in a height of 11.
  S.Width = 13;  // odd sizes: partial bytes, short Adam7 passes
  S.Height = 11;
  S.ColorType = M.ColorType;
  S.BitDepth = M.BitDepth;
  S.Interlace = M.Interlace;
  // The argument is 2, 4, 16 and 16 for depths 1, 2, 4 and 8: at 8 bits the palette stays far
  // smaller than the 256 values an index could have.
  if (M.ColorType == 3) S.Palette = Greys(1 << std::min<int>(M.BitDepth, 4));
  if (M.ColorType == 3 && M.BitDepth == 8) S.Palette = Greys(16);
  FillPattern(S, M.ColorType * 100 + M.BitDepth);
  CheckPicture(S, MakePng(S));
  // The same with the data split over three IDAT chunks and an empty one, plus zTXt and iCCP.
  S.IdatPieces = 3;
  // The samples are not filled again, so both calls of CheckPicture expect the same pixels and
  // only the layout of the file differs.
  S.EmptyIdat = true;
  S.ZtxtKeyword = "Comment";
  S.ZtxtText = "made by the test";
  // The bytes are no real profile. Expected takes no notice of them, so the check also says that a
  // profile leaves the pixels as they are.
  S.IccProfile = Bytes(300, 7);
  CheckPicture(S, MakePng(S));
}

// A level decoded while the rows are read is the box reduction of the whole picture.
TEST_P(PngMatrix, ReducedLevelsAreTheReductionOfTheWholePicture) {
  const TMatrixCase& M = GetParam();
  TPngSpec S;
  // Neither side is a multiple of 8: 37 = 4 * 8 + 5 and 29 = 3 * 8 + 5, so level 3 has incomplete
  // boxes at its right and bottom edges, as have the levels before it.
  S.Width = 37;
  S.Height = 29;
  S.ColorType = M.ColorType;
  S.BitDepth = M.BitDepth;
  S.Interlace = M.Interlace;
  if (M.ColorType == 3) S.Palette = Greys(1 << std::min<int>(M.BitDepth, 4));
  FillPattern(S, M.ColorType * 10 + M.BitDepth);
  const Bytes File = MakePng(S);
  RefPtr<TStream> St = StreamOf(File);
  RefPtr<TSysBitmap> Whole = DecodePngLevel(St.Get(), u"a.png", 0);
  ASSERT_TRUE(Whole);
  for (int32_t Level = 1; Level <= 3; ++Level) {
    SCOPED_TRACE(Level);
    // The decode before this one has moved the stream, so each level has to start again from the
    // signature.
    St->SetPosition(0);
    RefPtr<TSysBitmap> Reduced = DecodePngLevel(St.Get(), u"a.png", Level);
    ASSERT_TRUE(Reduced);
    // Each level is compared with a reduction of the full picture, not of the level before, so
    // rounding does not add up from level to level.
    RefPtr<TSysBitmap> Want = ReduceBitmap(Whole.Get(), Level);
    ASSERT_EQ(Reduced->PixelFormat, Want->PixelFormat);
    ASSERT_EQ(Reduced->Width, Want->Width);
    ASSERT_EQ(Reduced->Height, Want->Height);
    for (int32_t Y = 0; Y < Want->Height; ++Y)
      ASSERT_EQ(0, std::memcmp(Reduced->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes()))) << "row " << Y;
  }
}

// The depths listed are the ones PNG allows for each colour type. They make 5 + 2 + 4 + 2 + 2 = 15
// pairs, and with and without Adam7 that is 30 cases.
std::vector<TMatrixCase> MatrixCases() {
  std::vector<TMatrixCase> R;
  const std::pair<uint8_t, std::vector<uint8_t>> Kinds[] = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (const auto& [Type, Depths] : Kinds)
    for (uint8_t D : Depths)
      for (bool I : {false, true}) R.push_back({Type, D, I});
  return R;
}

// The names must be unique and made of letters and digits for GoogleTest to accept them; type 6 at
// 8 bits, interlaced, becomes Type6Depth8Adam7.
INSTANTIATE_TEST_SUITE_P(All, PngMatrix, ::testing::ValuesIn(MatrixCases()), [](const auto& Info) {
  return "Type" + std::to_string(Info.param.ColorType) + "Depth" + std::to_string(Info.param.BitDepth) +
         (Info.param.Interlace ? "Adam7" : "Plain");
});

class PngTest : public ImageFilesTest {};

TEST_F(PngTest, TransparencyRules) {
  struct TCase {
    const char* Name;
    uint8_t ColorType;
    uint8_t BitDepth;
    Bytes Trns;
    // The value expected from TPNGObject::Transparency: 1 in the cases with a single key and 2
    // where the alpha goes pixel by pixel.
    int32_t Transparency;
  };
  // Two palette entries at 0 are enough to turn 1 into 2, whereas {255, 128} stays at 1 although
  // index 1 is half transparent. CheckPicture still demands alpha 128 for that index, so the mode
  // reported does not mean that the partial value is lost.
  const TCase Cases[] = {
      {"palette, index 9 alone at 0 (single key)", 3, 4, Bytes{255, 255, 255, 255, 255, 255, 255, 255, 255, 0}, 1},
      {"palette, indices 5 and 9 at 0 (per pixel)", 3, 4, Bytes{255, 255, 255, 255, 255, 0, 255, 255, 255, 0}, 2},
      {"palette, one partial value (single key keeps it)", 3, 4, Bytes{255, 128}, 1},
      {"RGB with a colour key", 2, 8, Bytes{0, 10, 0, 20, 0, 30}, 1},
      {"RGB 16 with a colour key", 2, 16, Bytes{1, 2, 3, 4, 5, 6}, 1},
      {"grey with a colour key", 0, 4, Bytes{0, 3}, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPngSpec S;
    S.Width = 16;
    S.Height = 3;
    S.ColorType = C.ColorType;
    S.BitDepth = C.BitDepth;
    if (C.ColorType == 3) S.Palette = Greys(16);
    S.Trns = C.Trns;
    FillPattern(S, 7);
    // Make sure keyed colours occur.
    const int32_t Ch = Channels(C.ColorType);
    // Row 1 is overwritten after FillPattern and before MakePng, so that the file and the
    // expectation hold the same keyed pixels. For a palette, X = 0, 6 and 12 get index 5 and X =
    // 3, 9 and 15 get index 9.
    for (int32_t X = 0; X < S.Width; X += 3) {
      if (C.ColorType == 3) S.Samples[1][size_t(X)] = X % 2 ? 9 : 5;
      if (C.ColorType == 0) S.Samples[1][size_t(X)] = 3;
      if (C.ColorType == 2)
        for (int K = 0; K < 3; ++K) S.Samples[1][size_t(X) * Ch + K] = uint32_t(C.Trns[K * 2]) << 8 | C.Trns[K * 2 + 1];
    }
    const Bytes File = MakePng(S);
    // The mode can be read from the PNG object but not from the finished bitmap, hence a load of
    // its own here; CheckPicture then loads the same bytes through the general loader.
    TPNGObject Png;
    RefPtr<TStream> St = StreamOf(File);
    Png.LoadFromStream(St.Get());
    EXPECT_EQ(Png.Transparency(), C.Transparency);
    CheckPicture(S, File);
  }
}

TEST_F(PngTest, PaletteIndexNineSingleKeyIsClearedFully) {
  TPngSpec S;
  S.Width = 4;
  S.Height = 1;
  S.ColorType = 3;
  S.BitDepth = 8;
  S.Palette = Greys(16);
  S.Trns = {255, 255, 255, 255, 255, 255, 255, 255, 255, 0};
  S.Samples = {{9, 1, 9, 2}};
  RefPtr<TImage> Img = Load(MakePng(S));
  TBitmap* B = Img->GetBitmap();
  EXPECT_EQ(BitmapPixel(B, 0, 0), 0u);
  // Index 1 lies between two keyed pixels and must keep its palette colour 10 11 12 (hex) with
  // alpha 255, which shows that clearing one pixel does not spill into the next.
  EXPECT_EQ(BitmapPixel(B, 1, 0), 0xFF101112u);
  EXPECT_EQ(BitmapPixel(B, 2, 0), 0u);
}

TEST_F(PngTest, TwoBitGreyRamp) {
  TPngSpec S;
  S.Width = 4;
  S.Height = 1;
  S.ColorType = 0;
  S.BitDepth = 2;
  S.Samples = {{0, 1, 2, 3}};
  RefPtr<TImage> Img = Load(MakePng(S));
  TBitmap* B = Img->GetBitmap();
  // The four values are spread evenly over 0 to 255: 0, 85, 170 and 255, which is a step of 0x55.
  // Shifting the samples left by 6 would end at 0xC0 instead.
  const uint32_t Want[] = {0xFF000000u, 0xFF555555u, 0xFFAAAAAAu, 0xFFFFFFFFu};
  for (int32_t X = 0; X < 4; ++X) EXPECT_EQ(BitmapPixel(B, X, 0), Want[X]);
}

TEST_F(PngTest, GammaAppliesOnceToRgbAndPaletteAndNotToGrey) {
  for (uint8_t Type : {uint8_t(0), uint8_t(2), uint8_t(3), uint8_t(6)}) {
    SCOPED_TRACE(int(Type));
    TPngSpec S;
    S.Width = 16;
    S.Height = 16;
    S.ColorType = Type;
    S.BitDepth = 8;
    S.Gamma = 100000;
    if (Type == 3) {
      // Three different ramps, so that a channel swap or a table applied twice shows up: entry 100
      // is 100, 155, 50 before gamma.
      for (int32_t I = 0; I < 256; ++I) S.Palette.insert(S.Palette.end(), {uint8_t(I), uint8_t(255 - I), uint8_t(I / 2)});
    }
    FillPattern(S, 3);
    if (Type == 0) S.Gamma = -1;  // the expectation of grey: no gamma at all
    Bytes File;
    {
      // The file has its gAMA chunk for every type, including grey, where S by now says -1. The
      // decoder thus sees a gamma that the expectation for grey leaves out.
      TPngSpec W = S;
      W.Gamma = 100000;
      File = MakePng(W);
    }
    CheckPicture(S, File);
  }
}

TEST_F(PngTest, GammaTables) {
  struct TCase {
    // The content of the gAMA chunk, a big-endian number: 0x0186A0 is 100000. The last case is one
    // byte short and is expected to be read as the number its three bytes make.
    Bytes Data;
    // With value 1 the exponent is about 45454, so that even 254 / 255 falls to 0 and 255 alone
    // survives.
    uint8_t At100, At254, At255;
  } Cases[] = {
      {{0, 0, 0xB1, 0x8F}, 100, 254, 255},  // 45455: practically the identity
      {{0, 1, 0x86, 0xA0}, 167, 255, 255},  // 100000: exponent 1 / 2.2
      {{0, 0, 1}, 0, 0, 255},               // 3 bytes: value 1
  };
  for (const TCase& C : Cases) {
    Bytes Png = {137, 80, 78, 71, 13, 10, 26, 10};
    Bytes H;
    PutBE32(H, 1);
    PutBE32(H, 1);
    H.insert(H.end(), {8, 2, 0, 0, 0});
    AddChunk(Png, "IHDR", H);
    AddChunk(Png, "gAMA", C.Data);
    // One row of one RGB pixel: the filter byte 0, then the samples 1, 2, 3.
    AddChunk(Png, "IDAT", ZlibCompress({0, 1, 2, 3}));
    AddChunk(Png, "IEND", {});
    TPNGObject P;
    RefPtr<TStream> St = StreamOf(Png);
    P.LoadFromStream(St.Get());
    EXPECT_EQ(P.GammaTable[100], C.At100);
    EXPECT_EQ(P.GammaTable[254], C.At254);
    EXPECT_EQ(P.GammaTable[255], C.At255);
  }
}

// ---------------------------------------------------------------------------------------------

Bytes Valid(int32_t W = 5, int32_t H = 4) {
  TPngSpec S;
  S.Width = W;
  S.Height = H;
  FillPattern(S);
  return MakePng(S);
}

// zlib data whose header asks for a preset dictionary (flag 0x20, check bits valid, a dictionary
// id), then a stored block. No PNG carries one, and zlib answers such a request again and again
// without taking input: each reader must stop there.
Bytes PresetDictionaryData() { return {0x78, 0x20, 0x12, 0x34, 0x56, 0x78, 0x01, 0x01, 0x00, 0xFE, 0xFF, 'x'}; }

// Writes the header fields as given, without a check, so that a test can state values a PNG must
// not have. The default image data is 64 zero bytes whatever the size, which serves headers that
// are refused before the data matters; cases about the data pass their own Idat.
Bytes WithHeader(uint32_t W, uint32_t H, uint8_t Depth, uint8_t Type, uint8_t Compression, uint8_t Interlace,
                 const Bytes& Idat = ZlibCompress(Bytes(64, 0))) {
  Bytes Png = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes D;
  PutBE32(D, W);
  PutBE32(D, H);
  D.insert(D.end(), {Depth, Type, Compression, 0, Interlace});
  AddChunk(Png, "IHDR", D);
  AddChunk(Png, "IDAT", Idat);
  AddChunk(Png, "IEND", {});
  return Png;
}

// Raises the message of the exception thrown while loading, or "" when none.
std::string LoadError(const Bytes& File, std::string* ClassName = nullptr) {
  TPNGObject P;
  RefPtr<TStream> St = StreamOf(File);
  // Exceptions of the program's own Exception class are turned into text; others pass through and
  // fail the test. ClassName is written only when something was caught, so a caller's string stays
  // as it was after a successful load.
  try {
    P.LoadFromStream(St.Get());
  } catch (const Exception& E) {
    if (ClassName) *ClassName = UnicodeToUtf8(E.ClassName());
    return E.what();
  }
  return "";
}

TEST_F(PngTest, RefusalsCarryTheirMessages) {
  const Bytes Good = Valid();
  Bytes BadSig = Good;
  BadSig[1] = 'X';
  Bytes NotFirst = {137, 80, 78, 71, 13, 10, 26, 10};
  AddChunk(NotFirst, "tEXt", {'a', 0, 'b'});
  // The 8 bytes skipped are the signature, which NotFirst already has; the complete chunks of the
  // good file follow the tEXt chunk.
  NotFirst.insert(NotFirst.end(), Good.begin() + 8, Good.end());
  // 33 is the end of IHDR: 8 bytes of signature, then 4 of length, 4 of type, 13 of data and 4 of
  // CRC. The other tests cut at 33 for the same reason.
  Bytes Critical(Good.begin(), Good.begin() + 33);
  // The upper-case first letter marks a chunk as critical in PNG, so a reader that does not know
  // it may not skip it.
  AddChunk(Critical, "ABCD", {1, 2, 3});
  Critical.insert(Critical.end(), Good.begin() + 33, Good.end());
  Bytes ShortIhdr = {137, 80, 78, 71, 13, 10, 26, 10};
  AddChunk(ShortIhdr, "IHDR", Bytes(12, 1));
  Bytes BadPalette = WithHeader(2, 2, 8, 3, 0, 0);
  {
    Bytes P(BadPalette.begin(), BadPalette.begin() + 33);
    // 4 is not a multiple of 3, the size of a palette entry. The chunk goes between IHDR and IDAT,
    // where a palette belongs.
    AddChunk(P, "PLTE", {1, 2, 3, 4});
    P.insert(P.end(), BadPalette.begin() + 33, BadPalette.end());
    BadPalette = P;
  }
  Bytes NoIdat(Good.begin(), Good.begin() + 33);
  AddChunk(NoIdat, "IEND", {});
  // 0x78 0x9C is a valid zlib header, so decompression starts and fails at the first block: the
  // low bits of 0xFF give the block type 3, which deflate reserves.
  Bytes Corrupt = WithHeader(4, 4, 8, 2, 0, 0, Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  // The image data continues in a chunk that is not IDAT.
  TPngSpec Split;
  Split.Width = 40;
  Split.Height = 40;
  FillPattern(Split);
  Split.IdatPieces = 2;
  Bytes Interrupted = MakePng(Split);
  {
    // Rename the second IDAT.
    size_t Second = 0;
    for (size_t I = 8, Seen = 0; I + 4 < Interrupted.size(); ++I)
      if (std::memcmp(&Interrupted[I], "IDAT", 4) == 0 && ++Seen == 2) {
        Second = I;
        break;
      }
    // Only the type is replaced; length, data and CRC stay. The lower-case t makes the chunk
    // ancillary, so the load does not stop at it as an unknown critical chunk but at the missing
    // rest of the image data.
    std::memcpy(&Interrupted[Second], "tEXt", 4);
  }
  // 20 of the 52 bytes of a 4 x 4 RGB image.
  const Bytes Short = WithHeader(4, 4, 8, 2, 0, 0, ZlibCompress(Bytes(20, 0)));
  const Bytes Dictionary = WithHeader(4, 4, 8, 2, 0, 0, PresetDictionaryData());

  const std::string P = "\"Portable Network Graphics\"";
  struct TCase {
    const char* Name;
    Bytes File;
    std::string Class;
    // Compared character for character, spelling and line breaks included, so a change of wording
    // in the messages has to be made here as well.
    std::string Message;
  } Cases[] = {
      {"bad signature", BadSig, "EPNGInvalidFileHeader",
       "The file being readed is not a valid " + P +
           " image because it contains an invalid header. This file may be corruped, try obtaining it again."},
      {"IHDR not first", NotFirst, "EPNGIHDRNotFirst",
       "This " + P + " image is not supported or it might be invalid.\r\n(IHDR chunk is not the first)"},
      {"unknown critical chunk", Critical, "EPNGUnknownCriticalChunk",
       "This " + P + " image contains an unknown critical part which could not be decoded."},
      {"IHDR of 12 bytes", ShortIhdr, "EPngInvalidIHDR",
       "The " + P + " image could not be loaded because one of its main piece of data (ihdr) might be corrupted"},
      {"width 65536", WithHeader(65536, 1, 8, 2, 0, 0), "EPNGSizeExceeds",
       "This " + P + " image is not supported because either it's width or height exceeds the maximum size, which is "
                     "65535 pixels length."},
      {"compression 1", WithHeader(1, 1, 8, 2, 1, 0), "EPNGUnknownCompression",
       "This " + P + " image is encoded with an unknown compression scheme which could not be decoded."},
      {"interlace 2", WithHeader(1, 1, 8, 2, 0, 2), "EPNGUnknownInterlace",
       "This " + P + " image uses an unknown interlace scheme which could not be decoded."},
      {"palette of 4 bytes", BadPalette, "EPNGInvalidPalette", "The " + P + " image contains an invalid palette."},
      {"no IDAT", NoIdat, "EPNGNoImageData", "This " + P + " image contains no data."},
      {"data continues in tEXt", Interrupted, "EPNGMissingMultipleIDAT",
       "This " + P + " image is invalid because it has missing image parts."},
      {"compressed data ends early", Short, "EPNGMissingMultipleIDAT",
       "This " + P + " image is invalid because it has missing image parts."},
      {"compressed data asks for a preset dictionary", Dictionary, "EPNGMissingMultipleIDAT",
       "This " + P + " image is invalid because it has missing image parts."},
      {"damaged compressed data", Corrupt, "EPNGZLIBError",
       "Could not decompress the image because it contains invalid compressed data.\r\n Description: data error"},
      {"no IEND", Bytes(Good.begin(), Good.end() - 12), "EPngUnexpectedEnd",
       "This " + P + " image is invalid because the decoder found an unexpected end of the file."},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Class;
    EXPECT_EQ(LoadError(C.File, &Class), C.Message);
    EXPECT_EQ(Class, C.Class);
    // The loader refuses it and leaves the stream where it was.
    RefPtr<TStream> St = StreamOf(C.File);
    St->SetPosition(0);
    // The loader reports the refusal by an empty result, not by the exception that LoadError saw,
    // and the position at 0 allows another decoder to try the same stream.
    EXPECT_FALSE(LoadPngStore(St.Get(), u"x.png", {}));
    EXPECT_EQ(St->GetPosition(), 0);
  }
}

TEST_F(PngTest, SizeLimits) {
  // 65535 x 1 loads.
  TPngSpec S;
  S.Width = 65535;
  S.Height = 1;
  S.ColorType = 0;
  S.BitDepth = 1;
  FillPattern(S);
  EXPECT_EQ(LoadError(MakePng(S)), "");
  // 65535 x 65535 is refused before its 12 GB are allocated.
  std::string Class;
  // Both sides are within 65535, so it is the number of pixels, 4294836225, that gets this one
  // refused.
  const std::string M = LoadError(WithHeader(65535, 65535, 8, 6, 0, 0), &Class);
  EXPECT_EQ(Class, "EPNGSizeExceeds");
  // 268435456 is 16384 * 16384. The 16000 x 16000 picture below has 256000000 pixels and passes
  // this limit, which is why it ends in a different exception.
  EXPECT_NE(M.find("268435456 pixels"), std::string::npos);
  // Within the limit, but far more than the file could hold: refused before allocation.
  EXPECT_THROW(
      {
        TPNGObject P;
        RefPtr<TStream> St = StreamOf(WithHeader(16000, 16000, 8, 6, 0, 0));
        P.LoadFromStream(St.Get());
      },
      EStreamReadError);
}

TEST_F(PngTest, TruncatedImageDataFailsWithTheStreamError) {
  TPngSpec S;
  S.Width = 64;
  S.Height = 64;
  FillPattern(S);
  const Bytes File = MakePng(S);
  // Cut inside the IDAT data.
  size_t Idat = 0;
  for (size_t I = 8; I + 4 < File.size(); ++I)
    if (std::memcmp(&File[I], "IDAT", 4) == 0) Idat = I;
  // Idat is the position of the type, so the data starts 4 bytes on and 300 bytes of it remain.
  // The length field still announces the full size, and the reader runs into the end of the
  // stream.
  const Bytes Cut(File.begin(), File.begin() + Idat + 4 + 300);
  TPNGObject P;
  RefPtr<TStream> St = StreamOf(Cut);
  EXPECT_THROW(P.LoadFromStream(St.Get()), EStreamReadError);
  EXPECT_FALSE(Load(Cut));
}

TEST_F(PngTest, ChunksKeptSkippedAndCrcIgnored) {
  TPngSpec S;
  FillPattern(S);
  S.ZtxtKeyword = "Title";
  S.ZtxtText = "Hello";
  const Bytes Good = MakePng(S);
  Bytes File(Good.begin(), Good.begin() + 33);
  // This chunk is expected to be dropped: it does not appear among the names below, while the
  // unknown but ancillary prIv is kept with its raw bytes.
  AddChunk(File, "cHRM", Bytes(32, 1));
  AddChunk(File, "prIv", {9, 8, 7});
  AddChunk(File, "tIME", {0x07, 0xEA, 12, 16, 5, 6, 7}, true);  // wrong CRC
  File.insert(File.end(), Good.begin() + 33, Good.end());
  // A wrong CRC on the image data too.
  for (size_t I = File.size() - 12; I > 8; --I)
    if (std::memcmp(&File[I], "IDAT", 4) == 0) {
      // The chunk's length is the big-endian number in the 4 bytes before its type. The data
      // starts at I + 4, so I + 4 + L is the first byte of the CRC.
      const uint32_t L = uint32_t(File[I - 4]) << 24 | File[I - 3] << 16 | File[I - 2] << 8 | File[I - 1];
      File[I + 4 + L] ^= 0xFF;
      break;
    }
  TPNGObject P;
  RefPtr<TStream> St = StreamOf(File);
  P.LoadFromStream(St.Get());
  EXPECT_EQ(St->GetPosition(), int64_t(File.size()));
  std::vector<std::string> Names;
  for (const auto& C : P.Chunks.Items) Names.push_back(C->Name);
  EXPECT_EQ(Names, (std::vector<std::string>{"IHDR", "prIv", "tIME", "zTXt", "IDAT", "IEND"}));
  auto* T = P.Chunks.FindChunk<TChunktIME>();
  ASSERT_NE(T, nullptr);
  // The year is the big-endian pair 0x07EA = 2026, and the seconds are the last of the seven
  // bytes.
  EXPECT_EQ(T->Year, 2026);
  EXPECT_EQ(T->Second, 7);
  auto* Z = P.Chunks.FindChunk<TChunkzTXt>();
  ASSERT_NE(Z, nullptr);
  EXPECT_EQ(Z->Keyword, "Title");
  EXPECT_EQ(Z->Text, "Hello");
  // Index 1 is prIv, directly after IHDR, because the dropped cHRM takes no place in the list. An
  // index past the end gives null.
  EXPECT_EQ(P.Chunks.Get(1)->Data, (Bytes{9, 8, 7}));
  EXPECT_EQ(P.Chunks.Get(99), nullptr);
  CheckPicture(S, File);
}

TEST_F(PngTest, IccProfileReader) {
  TPngSpec S;
  FillPattern(S);
  Bytes Profile(600);
  for (size_t I = 0; I < Profile.size(); ++I) Profile[I] = uint8_t(I * 13);
  S.IccProfile = Profile;
  Bytes WithProfile = MakePng(S);
  // A 79-character profile name.
  Bytes LongName(WithProfile.begin(), WithProfile.begin() + 33);
  {
    // 79 characters is the longest name PNG allows. Of the two zeros after it, the first ends the
    // name and the second is the compression method.
    Bytes D(79, 'n');
    D.insert(D.end(), {0, 0});
    const Bytes Z = ZlibCompress(Profile);
    D.insert(D.end(), Z.begin(), Z.end());
    AddChunk(LongName, "iCCP", D);
    const Bytes Plain = Valid();
    LongName.insert(LongName.end(), Plain.begin() + 33, Plain.end());
  }
  Bytes Method1 = LongName;
  // 33 is where the iCCP chunk starts, 8 skips its length and type, and 80 skips the name and its
  // terminator, which leads to the method byte. Only 0 is defined for it.
  Method1[33 + 8 + 80] = 1;
  Bytes DictionaryProfile(WithProfile.begin(), WithProfile.begin() + 33);
  {
    Bytes D = {'p', 0, 0};
    const Bytes Z = PresetDictionaryData();
    D.insert(D.end(), Z.begin(), Z.end());
    AddChunk(DictionaryProfile, "iCCP", D);
    const Bytes Plain = Valid();
    DictionaryProfile.insert(DictionaryProfile.end(), Plain.begin() + 33, Plain.end());
  }
  const Bytes NotPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct TCase {
    const char* Name;
    Bytes File;
    Bytes Want;
  } Cases[] = {{"profile", WithProfile, Profile},
               {"79-character name", LongName, Profile},
               {"no iCCP", Valid(), {}},
               {"compression method 1", Method1, {}},
               {"profile data asks for a preset dictionary", DictionaryProfile, {}},
               {"not a PNG", NotPng, {}}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    RefPtr<TStream> St = StreamOf(C.File);
    // A profile that is absent or cannot be read gives an empty result in each of these cases and
    // no exception, so a caller needs no handler for them.
    EXPECT_EQ(ReadPngIccProfile(St.Get()), C.Want);
  }
}

// The text and profile chunks inflate whole or not at all, and say why they did not.
TEST_F(PngTest, InflateBufferTakesTheWholeStreamOrNothing) {
  // More than 65536 bytes, so that the output has to grow at least once before the end of the
  // stream is reached.
  const Bytes Text(70000, 'q');
  const Bytes Packed = ZlibCompress(Text);
  Bytes Corrupt = Packed;
  Corrupt[2] = 0x07;  // a final block of the reserved type 3
  const struct {
    const char* Name;
    Bytes Data;
    bool Ok;
    std::u16string Error;
  } Cases[] = {
      {"whole", Packed, true, u""},
      {"cut short", Bytes(Packed.begin(), Packed.end() - 8), false, u"buffer error"},
      {"a preset dictionary", PresetDictionaryData(), false, u"need dictionary"},
      {"damaged", Corrupt, false, u"invalid block type"},
      {"nothing", {}, false, u"buffer error"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Both outputs start with leftovers, to show that InflateBuffer replaces them: a failure must
    // leave Out empty rather than partly filled, and a success must clear the old error text.
    std::vector<uint8_t> Out = {1, 2, 3};
    std::u16string Error = u"stale";
    EXPECT_EQ(InflateBuffer(C.Data.data(), int32_t(C.Data.size()), Out, Error), C.Ok);
    EXPECT_EQ(Error, C.Error);
    EXPECT_EQ(Out, C.Ok ? Text : Bytes{});
  }
}

// Whatever the size, the chunk comes out whole: at the first block's size, one byte past it,
// and over several growths.
TEST_F(PngTest, InflateBufferGrowsWithTheOutput) {
  for (const size_t N : {size_t(0), size_t(1), size_t(65536), size_t(65537), size_t(300001)}) {
    SCOPED_TRACE(N);
    Bytes Text(N);
    // The term I / 251 keeps the pattern from repeating every 256 bytes. At a distance of 65536 it
    // has grown by 261 or 262, so a block that is lost, doubled or put in the wrong place changes
    // the bytes.
    for (size_t I = 0; I < N; ++I) Text[I] = uint8_t(I * 7 + I / 251);
    const Bytes Packed = ZlibCompress(Text);
    std::vector<uint8_t> Out;
    std::u16string Error;
    EXPECT_TRUE(InflateBuffer(Packed.data(), int32_t(Packed.size()), Out, Error));
    EXPECT_EQ(Error, u"");
    EXPECT_EQ(Out, Text);
  }
}

TEST_F(PngTest, StoreConvertsOnceAndRestoresRefusedStreams) {
  TPngSpec S;
  S.ColorType = 6;
  FillPattern(S);
  const Bytes File = MakePng(S);
  RefPtr<TStream> St = StreamOf(File);
  RefPtr<TBitmapStore> Store = LoadPngStore(St.Get(), u"a.png", {});
  ASSERT_TRUE(Store);
  auto* P = dynamic_cast<TPngBitmapStore*>(Store.Get());
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(St->GetPosition(), int64_t(File.size()));
  EXPECT_EQ(Store->Params.PixelFormat, PixelFormatA8R8G8B8);
  // Decoded at opening: the store keeps nothing of the file.
  EXPECT_FALSE(P->Data);
  // The same pointer twice means that the second request is answered with the bitmap already made,
  // without another conversion.
  TBitmap* B1 = Store->GetBitmap(0, nullptr, nullptr);
  TBitmap* B2 = Store->GetBitmap(0, nullptr, nullptr);
  EXPECT_EQ(B1, B2);
  // A BMP under a ".png" name is refused, the position unchanged.
  TBmpSpec Bmp;
  Bmp.Pixels = Bytes(4, 0);
  RefPtr<TStream> Other = StreamOf(MakeBmp(Bmp));
  // The content decides, not the name: the signature does not match, and the stream is back at 0
  // for the decoder that does handle it.
  EXPECT_FALSE(LoadPngStore(Other.Get(), u"b.png", {}));
  EXPECT_EQ(Other->GetPosition(), 0);
  EXPECT_FALSE(Load(MakeBmp(Bmp), u"b.png"));
  // PNG data under a ".bmp" name loads.
  EXPECT_TRUE(Load(File, u"c.bmp"));
}

TEST_F(PngTest, LargePicturesAreDecodedAtTheFirstLevelAskedWithoutAFullSizeBitmap) {
  // 90 * 70 = 6300 pixels are more than the 100 set here, so the store puts off decoding and keeps
  // the file's data, which the check of P->Data confirms.
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 100);
  TPngSpec S;
  S.Width = 90;
  S.Height = 70;
  S.ColorType = 6;
  FillPattern(S, 5);
  const Bytes File = MakePng(S);
  RefPtr<TStream> Whole = StreamOf(File);
  RefPtr<TSysBitmap> Want = ReduceBitmap(DecodePngLevel(Whole.Get(), u"a.png", 0).Get(), 2);
  RefPtr<TStream> St = StreamOf(File);
  RefPtr<TBitmapStore> Store = LoadPngStore(St, u"a.png", {});
  ASSERT_TRUE(Store);
  auto* P = dynamic_cast<TPngBitmapStore*>(Store.Get());
  ASSERT_TRUE(P && P->Data);
  EXPECT_EQ(Store->Params.Width, 90);
  EXPECT_EQ(Store->Params.PixelFormat, PixelFormatA8R8G8B8);
  // Level 2 is asked for first, with no level decoded before it. The sizes round up: 90 / 4 = 22.5
  // gives 23, and 70 / 4 = 17.5 gives 18.
  auto* L2 = dynamic_cast<TSysBitmap*>(Store->GetBitmap(2, nullptr, nullptr));
  ASSERT_TRUE(L2);
  EXPECT_EQ(L2->Width, 23);
  EXPECT_EQ(L2->Height, 18);
  for (int32_t Y = 0; Y < L2->Height; ++Y) ASSERT_EQ(0, std::memcmp(L2->Row8(Y), Want->Row8(Y), size_t(L2->RowBytes())));
  // Levels 0 and 1 are still empty, so level 2 was not made by way of them.
  EXPECT_TRUE(Store->Levels[0].Count == 0 && Store->Levels[1].Count == 0);
  // Level 0, asked for later, is decoded at full size then.
  EXPECT_EQ(Store->GetBitmap(0, nullptr, nullptr)->Width, 90);
}

TEST_F(PngTest, DamageFoundAfterOpeningShowsAnEmptyLevel) {
  // With 64 * 64 = 4096 pixels over the limit, opening reads no image data; otherwise the damage
  // would be found there and the store refused.
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 100);
  TPngSpec S;
  S.Width = 64;
  S.Height = 64;
  FillPattern(S);
  Bytes File = MakePng(S);
  // Corrupt the compressed data in the middle: the header still reads.
  for (size_t I = 8; I + 4 < File.size(); ++I)
    if (std::memcmp(&File[I], "IDAT", 4) == 0) {
      // The data starts at I + 4, so its first 36 bytes stay intact and the zlib header is still
      // good; the damage shows up only in the course of decompression.
      for (size_t K = I + 40; K < I + 80; ++K) File[K] = 0xFF;
      break;
    }
  RefPtr<TBitmapStore> Store = LoadPngStore(StreamOf(File), u"a.png", {});
  ASSERT_TRUE(Store);
  // The caller gets a bitmap of the proper size, 64 / 2 = 32 wide, and not null or an exception,
  // so drawing code can go on.
  TBitmap* L1 = Store->GetBitmap(1, nullptr, nullptr);
  ASSERT_NE(L1, nullptr);
  EXPECT_EQ(L1->Width, 32);
}

TEST_F(PngTest, InterlacedPicturesAreDecodedAtTheLevelAskedWithoutBeingHeldWhole) {
  // No picture may be held whole beyond 1000 pixels: the passes of an interlaced one are reduced
  // as they come, every level equal to the reduction of the same picture stored plain, at any
  // colour type and depth.
  const ScopedValue<int64_t> Eager(EagerDecodeArea, 100), Whole(MaxWholePictureArea, 1000);
  struct TKind {
    uint8_t ColorType, BitDepth;
    bool Trns;
  };
  for (const TKind K : {TKind{2, 8, false}, TKind{6, 8, false}, TKind{6, 16, false}, TKind{0, 1, false},
                        TKind{0, 8, true}, TKind{4, 8, false}, TKind{3, 4, true}, TKind{2, 16, true}}) {
    SCOPED_TRACE(std::to_string(K.ColorType) + "/" + std::to_string(K.BitDepth) + (K.Trns ? " with tRNS" : ""));
    TPngSpec S;
    // 41 * 37 = 1517 pixels exceed both limits set above, and the odd sides give incomplete boxes
    // at every reduced level.
    S.Width = 41;
    S.Height = 37;
    S.ColorType = K.ColorType;
    S.BitDepth = K.BitDepth;
    if (K.ColorType == 3) S.Palette = Bytes{10, 20, 30, 200, 100, 50, 0, 0, 0, 255, 255, 255, 7, 8, 9};
    // For the palette this makes index 0 the single key and index 1 half transparent; the grey key
    // is the sample 3, the RGB key the samples 1, 2, 3. Keys are compared before reduction, so a
    // wrong order would show in the levels.
    if (K.Trns) S.Trns = K.ColorType == 3 ? Bytes{0, 128, 255} : K.ColorType == 0 ? Bytes{0, 3} : Bytes{0, 1, 0, 2, 0, 3};
    FillPattern(S, 3);
    S.Interlace = false;
    RefPtr<TStream> PlainFile = StreamOf(MakePng(S));
    RefPtr<TSysBitmap> Plain = DecodePngLevel(PlainFile.Get(), u"plain.png", 0);
    ASSERT_TRUE(Plain);
    S.Interlace = true;
    const Bytes File = MakePng(S);
    for (int32_t Level = 0; Level <= 3; ++Level) {
      SCOPED_TRACE(Level);
      // A new store for each level: one that had served level 1 before level 2 would spoil the
      // check below that the larger levels were left undecoded.
      RefPtr<TBitmapStore> Store = LoadPngStore(StreamOf(File), u"tall.png", {});
      ASSERT_TRUE(Store);
      auto* Got = dynamic_cast<TSysBitmap*>(Store->GetBitmap(Level, nullptr, nullptr));
      RefPtr<TSysBitmap> Want = Level == 0 ? Plain : ReduceBitmap(Plain.Get(), Level);
      ASSERT_TRUE(Got && Want);
      ASSERT_EQ(Got->Width, Want->Width);
      ASSERT_EQ(Got->Height, Want->Height);
      ASSERT_EQ(Got->PixelFormat, Want->PixelFormat);
      for (int32_t Y = 0; Y < Want->Height; ++Y)
        ASSERT_EQ(0, std::memcmp(Got->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes()))) << "row " << Y;
      for (int32_t L = 0; L < Level; ++L) EXPECT_EQ(Store->Levels[size_t(L)].Count, 0) << "level " << L;
      // Made band after band, each band's rows of every pass inflated again from where the pass
      // enters it: the same level, whatever the bands' height.
      for (const int32_t BandRows : {1, 3}) {
        SCOPED_TRACE("bands of " + std::to_string(BandRows));
        RefPtr<TStream> Again = StreamOf(File);
        TLevelDecodeCost Cost;
        Cost.BandRows = BandRows;
        RefPtr<TSysBitmap> Banded = DecodePngLevel(Again.Get(), u"tall.png", Level, &Cost);
        ASSERT_TRUE(Banded);
        // The number of bands is the level's height divided by BandRows, rounded up: level 1 has
        // 19 rows, hence 19 bands of 1 or 7 bands of 3. Level 0 needs no reduction and is made in
        // one go whatever BandRows says.
        EXPECT_EQ(Cost.Bands, Level == 0 ? 1 : (Want->Height + BandRows - 1) / BandRows);
        for (int32_t Y = 0; Y < Want->Height; ++Y)
          ASSERT_EQ(0, std::memcmp(Banded->Row8(Y), Want->Row8(Y), size_t(Want->RowBytes()))) << "row " << Y;
        // What follows the image data is read as before.
        EXPECT_EQ(Again->GetPosition(), int64_t(File.size()));
      }
    }
  }
}

// What an interlaced picture's level holds beside the level itself (the sums of its reduction
// and what the decoder keeps to go over the data again) is a small part of what one pass over
// the data would hold (the sums of the whole level, five times the level), at the levels a
// picture shown large asks for, whatever its colour type and depth: at most twice level 1, three
// times level 2 (a quarter as large, the decoder's part the same).
TEST_F(PngTest, InterlacedLevelHoldsLittleBesideTheLevel) {
  struct TKind {
    uint8_t ColorType, BitDepth;
  };
  for (const TKind K : {TKind{6, 8}, TKind{2, 16}, TKind{0, 1}}) {
    SCOPED_TRACE(std::to_string(K.ColorType) + "/" + std::to_string(K.BitDepth));
    const int32_t W = 2048, H = 2048;
    // Bits rounded up to whole bytes: 8192 for RGBA at 8 bits, 12288 for RGB at 16 and 256 for
    // grey at 1.
    const int32_t RowBytes = (W * Channels(K.ColorType) * K.BitDepth + 7) / 8;
    const Bytes File = testsupport::StreamedPng(W, H, K.ColorType, K.BitDepth, [&](int32_t Y, uint8_t* Row) {
      // The last term adds 101 in a chequerboard of 64 bytes by 64 rows, on top of a slope in both
      // directions.
      for (int32_t I = 0; I < RowBytes; ++I) Row[I] = uint8_t(I * 7 + Y * 3 + ((I / 64 + Y / 64) & 1) * 101);
    }, 1, true);
    for (const int32_t Level : {1, 2}) {
      SCOPED_TRACE(Level);
      TLevelDecodeCost Cost;
      RefPtr<TSysBitmap> Got = DecodePngLevel(StreamOf(File).Get(), u"interlaced.png", Level, &Cost);
      ASSERT_TRUE(Got);
      // For RGBA at 8 bits, level 1 is 1024 * 1024 * 4 = 4194304 bytes, so its peak may reach
      // 8388608; level 2 has 1048576 and may reach 3145728.
      const int64_t LevelBytes = int64_t(Got->Width) * Got->Height * Got->PixelFormat->BytesPerPixel;
      // BandRows is left at its default, so the decoder picks the height itself. A single band
      // would mean that the sums of the whole level were held at once, the very thing the limit
      // below rules out.
      EXPECT_GT(Cost.Bands, 1);
      EXPECT_LE(Cost.PeakBytes, LevelBytes * (Level == 1 ? 2 : 3));
    }
  }
}

}  // namespace
}  // namespace app::imagefiles_test
