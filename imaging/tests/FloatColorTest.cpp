// Y'CbCr studio-range converters, the sRGB transfer curve and the power-law gamma.
#include <gtest/gtest.h>

#include <cstring>

#include "ImagingTestMain.h"
#include "foundation/kxExceptions.h"
#include "imaging/kvFloatColorUtils.h"

namespace app::imaging_test {

using kvFloatColorUtils::GetGammaConverter;
using kvFloatColorUtils::GetYUVConverter;
using kvFloatColorUtils::TFloatPixel;

// Checks the colour converters on single values and on short pixel rows. The row calls change the
// bytes in place and take the highest valid index of the array, the first pixel and the pixel
// count, so the tests also watch bytes outside the run. Y'CbCr results are compared as rounded
// bytes, the transfer curves mostly within a small tolerance. Converters come from indexed
// getters, and bad parameters must fail an assertion.
class FloatColorTest : public ImagingTest {};

struct YUVCase {
  uint8_t Index;
  uint8_t R, G, B;
  uint8_t Y, Cb, Cr;
};
class YUVTable : public FloatColorTest, public ::testing::WithParamInterface<YUVCase> {};

// Studio range: Y 16..235, Cb and Cr 16..240 around 128.
TEST_P(YUVTable, EncodesFullRangeRGBToStudioBytes) {
  const YUVCase& C = GetParam();
  // Pixels are stored blue, green, red, alpha; encoding puts Y, Cb and Cr into the first three
  // bytes. Pixel 0 has the same colour, so a wrong start position would show.
  uint8_t Px[8] = {C.B, C.G, C.R, 77, C.B, C.G, C.R, 78};
  GetYUVConverter(C.Index)->EncodeRow32(Px, 7, 1, 1);
  EXPECT_EQ(Px[4], C.Y);
  EXPECT_EQ(Px[5], C.Cb);
  EXPECT_EQ(Px[6], C.Cr);
  EXPECT_EQ(Px[7], 78);  // alpha untouched
  EXPECT_EQ(Px[0], C.B);  // pixel 0 outside the run
}

// The index selects the luma weights. Full red with index 0 gives Y = 16 + 219 * 0.299 = 81.5,
// stored as 81, while indexes 1 and 2 give 63 and 74.
INSTANTIATE_TEST_SUITE_P(Cases, YUVTable,
                         ::testing::Values(YUVCase{0, 255, 255, 255, 235, 128, 128}, YUVCase{0, 0, 0, 0, 16, 128, 128},
                                           YUVCase{0, 255, 0, 0, 81, 90, 240}, YUVCase{0, 0, 0, 255, 41, 240, 110},
                                           YUVCase{1, 255, 255, 255, 235, 128, 128}, YUVCase{1, 0, 0, 0, 16, 128, 128},
                                           YUVCase{1, 255, 0, 0, 63, 102, 240}, YUVCase{1, 0, 0, 255, 32, 240, 118},
                                           YUVCase{2, 255, 255, 255, 235, 128, 128}, YUVCase{2, 255, 0, 0, 74, 97, 240}));

struct DecodeCase {
  uint8_t Y, Cb, Cr;
  uint8_t R, G, B;
};
class YUVDecode : public FloatColorTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(YUVDecode, StudioBytesToClampedRGB) {
  const DecodeCase& C = GetParam();
  uint8_t Px[3] = {C.Y, C.Cb, C.Cr};
  GetYUVConverter(0)->DecodeRow24(Px, 2, 0, 1);
  EXPECT_EQ(Px[0], C.B);
  EXPECT_EQ(Px[1], C.G);
  EXPECT_EQ(Px[2], C.R);
}

// In the BT.601 case red is 65 / 219 + 1.402 * 112 / 224 = 0.998, which becomes 254, so a round
// trip through bytes can lose a step.
INSTANTIATE_TEST_SUITE_P(Cases, YUVDecode,
                         ::testing::Values(DecodeCase{16, 128, 128, 0, 0, 0}, DecodeCase{235, 128, 128, 255, 255, 255},
                                           DecodeCase{0, 128, 128, 0, 0, 0},      // below black: clamped
                                           DecodeCase{81, 90, 240, 254, 0, 0},    // BT.601 red back (studio rounding)
                                           DecodeCase{235, 128, 240, 255, 164, 255}));  // red above 1 clamped

TEST_F(FloatColorTest, YUVFieldsFollowTheCoefficients) {
  auto* C = GetYUVConverter(0);
  EXPECT_EQ(C->Kb, 0.114f);
  EXPECT_EQ(C->Kr, 0.299f);
  EXPECT_EQ(C->Kg, 1.0f - 0.299f - 0.114f);
  EXPECT_EQ(C->CbScale, 2.0f * (1.0f - 0.114f));
  EXPECT_EQ(C->InvCrScale, 1.0f / (2.0f * (1.0f - 0.299f)));
  // The comparison is exact, so the product and quotient must be formed in double and rounded to
  // float once.
  EXPECT_EQ(C->GFromCr, float(double(0.299f) * double(C->CrScale) / double(C->Kg)));
}

TEST_F(FloatColorTest, RowsStopAtTheArrayEnd) {
  uint8_t Px[7] = {235, 128, 128, 235, 128, 128, 99};
  // High 4: only the first pixel fits.
  GetYUVConverter(0)->DecodeRow24(Px, 4, 0, 2);
  EXPECT_EQ(Px[0], 255);
  EXPECT_EQ(Px[3], 235);
  EXPECT_EQ(Px[6], 99);
}

TEST_F(FloatColorTest, BadIndexFailsTheAssertion) {
  try {
    GetYUVConverter(3);
    FAIL();
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(std::string(E.what()).find("kvFloatColorUtils"), std::string::npos) << E.what();
  }
  // Weights of 0.5 and 0.5 leave nothing for green, and the green factors divide by that weight.
  EXPECT_THROW(New<kvFloatColorUtils::TYUVPixelConverter>(0.5f, 0.5f), EAssertionFailed);
  EXPECT_THROW(New<kvFloatColorUtils::TGammaConverter>(0.0f), EAssertionFailed);
}

TEST_F(FloatColorTest, SRGBCurve) {
  auto* G = GetGammaConverter(1);
  // Indexes 1 and 7 share one converter object.
  EXPECT_EQ(G, GetGammaConverter(7));
  TFloatPixel In{{0.0031308f, 0.5f, -0.5f}}, Out;
  G->Encode(Out, In);
  EXPECT_NEAR(Out.V[0], 0.04045f, 1e-6);
  EXPECT_NEAR(Out.V[1], 0.735357f, 1e-5);
  // Encoding mirrors the curve for negative values.
  EXPECT_EQ(Out.V[2], -Out.V[1]);
  TFloatPixel Back;
  G->Decode(Back, TFloatPixel{{0.04045f, 0.735357f, -0.1f}});
  EXPECT_NEAR(Back.V[0], 0.0031308f, 1e-7);
  EXPECT_NEAR(Back.V[1], 0.5f, 1e-5);
  // Decoding sends negative values through the linear part instead, so -0.1 is just divided by
  // 12.92.
  EXPECT_NEAR(Back.V[2], -0.1f / 12.92f, 1e-7);
}

TEST_F(FloatColorTest, PowerGamma) {
  auto* G = GetGammaConverter(0);
  TFloatPixel Out;
  G->Encode(Out, TFloatPixel{{0.5f, 0.0f, 1.0f}});
  EXPECT_NEAR(Out.V[0], 0.729740f, 1e-5);
  EXPECT_EQ(Out.V[1], 0.0f);
  EXPECT_EQ(Out.V[2], 1.0f);
  // Full-range rows: 128 / 255 decoded with gamma 2.2.
  uint8_t Px[4] = {128, 0, 255, 9};
  G->DecodeRow32(Px, 3, 0, 1);
  // (128 / 255) to the power 2.2 is 0.2195, and times 255 that rounds to 56. The ends 0 and 255
  // stay fixed, and alpha is not converted.
  EXPECT_EQ(Px[0], 56);
  EXPECT_EQ(Px[1], 0);
  EXPECT_EQ(Px[2], 255);
  EXPECT_EQ(Px[3], 9);
}

}  // namespace app::imaging_test
