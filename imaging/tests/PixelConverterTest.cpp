// Every registered converter pair and representative generic pairs, on runs of 1 and 5 pixels,
// against bytes worked out by hand from the layout and conversion rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ImagingTestMain.h"
#include "imaging/SysPixelFormat.h"

namespace app::imaging_test {

struct ConvCase {
  const char* Dest;
  const char* Source;
  const char* ClassName;  // the converter class expected for the pair
  std::vector<uint8_t> In1, In2;    // two source pixels
  std::vector<uint8_t> Out1, Out2;  // their destination pixels
};

void PrintTo(const ConvCase& C, std::ostream* Os) { *Os << C.Source << " -> " << C.Dest; }

class PixelConverterTable : public ImagingTest, public ::testing::WithParamInterface<ConvCase> {};

std::vector<uint8_t> RunOf(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B, int Count) {
  std::vector<uint8_t> R;
  for (int I = 0; I < Count; ++I) R.insert(R.end(), (I % 2 == 0 ? A : B).begin(), (I % 2 == 0 ? A : B).end());
  return R;
}

TEST_P(PixelConverterTable, ConvertsRunsOfOneAndFivePixels) {
  const ConvCase& C = GetParam();
  TCommonPixelFormat* D = PixelFormatByBytes(C.Dest);
  TCommonPixelFormat* S = PixelFormatByBytes(C.Source);
  TConvertOperator* Conv = GetPixelConverter(D, S);
  ASSERT_NE(Conv, nullptr);
  EXPECT_EQ(Conv->ClassName(), std::u16string(C.ClassName, C.ClassName + std::char_traits<char>::length(C.ClassName)));
  for (int Count : {1, 5}) {
    // The source is exactly as long as the run, so a read past its last pixel is caught.
    const std::vector<uint8_t> In = RunOf(C.In1, C.In2, Count);
    const std::vector<uint8_t> Want = RunOf(C.Out1, C.Out2, Count);
    std::vector<uint8_t> Out(Want.size() + 4, 0xEE);
    Conv->ConvertBytes(Out, In, 0, 0, Count);
    EXPECT_EQ(std::vector<uint8_t>(Out.begin(), Out.begin() + std::ptrdiff_t(Want.size())), Want) << Count;
    EXPECT_EQ(std::vector<uint8_t>(Out.end() - 4, Out.end()), std::vector<uint8_t>(4, 0xEE)) << "overrun " << Count;
  }
}

// Registered pairs first (all of them), then generic ones.
INSTANTIATE_TEST_SUITE_P(
    Pairs, PixelConverterTable,
    ::testing::Values(
        // alpha and luma bytes copied into 3-byte colours
        ConvCase{"B8G8R8", "A8", "TAYtoRGBConvertor", {0x80}, {0x05}, {0x80, 0x80, 0x80}, {0x05, 0x05, 0x05}},
        ConvCase{"R8G8B8", "A8", "TAYtoRGBConvertor", {0x80}, {0x05}, {0x80, 0x80, 0x80}, {0x05, 0x05, 0x05}},
        ConvCase{"B8G8R8", "Y8", "TAYtoRGBConvertor", {0xFF}, {0x00}, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}},
        ConvCase{"R8G8B8", "Y8", "TAYtoRGBConvertor", {0x80}, {0x05}, {0x80, 0x80, 0x80}, {0x05, 0x05, 0x05}},
        // ... and into 2-byte colours: a grey in the destination's bit layout, two bytes a pixel
        // 0x80: 5-bit 16, 6-bit 32 -> 16 | 32 << 5 | 16 << 11 = 0x8410; 0x05: only 6-bit green 1 -> 0x0020
        ConvCase{"B5G6R5", "A8", "TAYtoRGB16Convertor", {0x80}, {0x05}, {0x10, 0x84}, {0x20, 0x00}},
        ConvCase{"B5G6R5", "Y8", "TAYtoRGB16Convertor", {0xFF}, {0x80}, {0xFF, 0xFF}, {0x10, 0x84}},
        // filler in bit 0: 16 << 1 | 16 << 6 | 16 << 11 = 0x8420; 31 in every part = 0xFFFE
        ConvCase{"B5G5R5X1", "A8", "TAYtoRGB16Convertor", {0x80}, {0xFF}, {0x20, 0x84}, {0xFE, 0xFF}},
        ConvCase{"B5G5R5X1", "Y8", "TAYtoRGB16Convertor", {0x80}, {0x07}, {0x20, 0x84}, {0x00, 0x00}},
        // 3 to 4 bytes: a fourth byte 255
        ConvCase{"A8B8G8R8", "B8G8R8", "TRGBToRGBA", {1, 2, 3}, {9, 8, 7}, {1, 2, 3, 255}, {9, 8, 7, 255}},
        ConvCase{"A8R8G8B8", "R8G8B8", "TRGBToRGBA", {1, 2, 3}, {9, 8, 7}, {1, 2, 3, 255}, {9, 8, 7, 255}},
        ConvCase{"A8r8g8b8", "R8G8B8", "TRGBToRGBA", {1, 2, 3}, {9, 8, 7}, {1, 2, 3, 255}, {9, 8, 7, 255}},
        ConvCase{"A8b8g8r8", "B8G8R8", "TRGBToRGBA", {1, 2, 3}, {9, 8, 7}, {1, 2, 3, 255}, {9, 8, 7, 255}},
        // 4 to 3 bytes: the fourth dropped
        ConvCase{"B8G8R8", "A8B8G8R8", "TRGBAToRGB", {1, 2, 3, 4}, {9, 8, 7, 6}, {1, 2, 3}, {9, 8, 7}},
        ConvCase{"R8G8B8", "A8R8G8B8", "TRGBAToRGB", {1, 2, 3, 4}, {9, 8, 7, 6}, {1, 2, 3}, {9, 8, 7}},
        // 5-6-5 widening, low bits zero: 0xFFFF -> 248, 252, 248; R1 G1 B1 (0x0821) -> 8, 4, 8
        ConvCase{"R8G8B8", "R5G6B5", "TR5G6B5ToBGR8", {0xFF, 0xFF}, {0x21, 0x08}, {248, 252, 248}, {8, 4, 8}},
        // 0x7FFF -> 248 each; R1 G1 B1 (0x0421) -> 8 each
        ConvCase{"R8G8B8", "X1R5G5B5", "TX1R5G5B5ToBGR8", {0xFF, 0x7F}, {0x21, 0x04}, {248, 248, 248}, {8, 8, 8}},
        // premultiply: 255 * 128 shr 8 = 127; alpha 0 gives 0; alpha 255 unchanged
        ConvCase{"A8r8g8b8", "A8R8G8B8", "TBGRAToPremulBGRA", {255, 255, 255, 128}, {16, 32, 48, 0},
                 {127, 127, 127, 128}, {0, 0, 0, 0}},
        ConvCase{"A8b8g8r8", "A8B8G8R8", "TBGRAToPremulBGRA", {200, 100, 50, 255}, {255, 255, 255, 128},
                 {200, 100, 50, 255}, {127, 127, 127, 128}},
        // and back: f = 65280 div 128 = 510; 127 * 510 shr 8 = 253; 255 wraps to 252; 64 -> 127
        ConvCase{"A8R8G8B8", "A8r8g8b8", "TPremulBGRAToBGRA", {127, 127, 127, 128}, {255, 0, 64, 128},
                 {253, 253, 253, 128}, {252, 0, 127, 128}},
        ConvCase{"A8B8G8R8", "A8b8g8r8", "TPremulBGRAToBGRA", {127, 127, 127, 128}, {16, 32, 48, 0},
                 {253, 253, 253, 128}, {16, 32, 48, 0}},
        // generic byte converters: moves, filler 0, missing alpha 255, luma to alpha
        ConvCase{"X8B8G8R8", "A8R8G8B8", "TByteConvertor", {1, 2, 3, 4}, {9, 8, 7, 6}, {3, 2, 1, 0}, {7, 8, 9, 0}},
        ConvCase{"A8B8G8R8", "R8G8B8", "TByteConvertor", {1, 2, 3}, {9, 8, 7}, {3, 2, 1, 255}, {7, 8, 9, 255}},
        ConvCase{"A8R8G8B8", "Y8", "TByteConvertor", {0x80}, {0x01}, {0, 0, 0, 0x80}, {0, 0, 0, 0x01}},
        // generic bit converters: cut to the high bits
        // B 0xFF, G 0x80, R 0x08 -> R5 1 | G6 32 << 5 | B5 31 << 11 = 0xFC01
        ConvCase{"B5G6R5", "A8R8G8B8", "TBitConvertor", {0xFF, 0x80, 0x08, 0x11}, {0, 0, 0, 0},
                 {0x01, 0xFC}, {0x00, 0x00}},
        // widening fills the new low bits with ones: 31 -> 255, 1 -> 15, 0 -> 0; no alpha -> 255
        ConvCase{"A8R8G8B8", "B5G6R5", "TBitConvertor", {0x1F, 0x08}, {0x00, 0x00}, {0x0F, 0x00, 0xFF, 0xFF},
                 {0x00, 0x00, 0x00, 0xFF}},
        // 16-bit parts are values, not bytes: Y16 0x1234 -> Y8 0x12
        ConvCase{"Y8", "Y16", "TBitConvertor", {0x34, 0x12}, {0xFF, 0x00}, {0x12}, {0x00}},
        ConvCase{"A8R8G8B8", "A16R16G16B16", "TBitConvertor", {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x00, 0xFF},
                 {0, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0x03, 0x05, 0xFF}, {0, 0, 0, 0}},
        ConvCase{"A16R16G16B16", "A8R8G8B8", "TBitConvertor", {1, 2, 3, 4}, {0, 0xFF, 0, 0},
                 {0xFF, 0x01, 0xFF, 0x02, 0xFF, 0x03, 0xFF, 0x04}, {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}},
        // a 12-bit format occupies 2 bytes a pixel: B 1, G 8, R 15 -> 0x1F, 0x8F, 0xFF
        ConvCase{"R8G8B8", "R4G4B4", "TBitConvertor", {0x81, 0x0F}, {0x00, 0x00}, {0x1F, 0x8F, 0xFF}, {0, 0, 0}},
        // identical formats: plain copy
        ConvCase{"B5G6R5", "B5G6R5", "TDirectConvertor", {0x34, 0x12}, {0xFF, 0x00}, {0x34, 0x12}, {0xFF, 0x00}}));

TEST_F(ImagingTest, ConverterEntryPointsCountDestinationElements) {
  TConvertOperator* Conv = GetPixelConverter(PixelFormatA8R8G8B8, PixelFormatR8G8B8);
  const std::vector<uint8_t> In = {1, 2, 3, 4, 5, 6};
  std::vector<uint32_t> Out(4, 0);
  Conv->Convert32(Out, In, 1, 3, 1);  // element 1, from source byte 3
  EXPECT_EQ(Out, (std::vector<uint32_t>{0, 0xFF060504u, 0, 0}));
  std::vector<uint16_t> Words(4, 0);
  GetPixelConverter(PixelFormatB5G6R5, PixelFormatY8)->ConvertWords(Words, std::vector<uint8_t>{0xFF}, 2, 0, 1);
  EXPECT_EQ(Words, (std::vector<uint16_t>{0, 0, 0xFFFF, 0}));
}

TEST_F(ImagingTest, ConverterRefusesRunsOutsideItsArrays) {
  TConvertOperator* Conv = GetPixelConverter(PixelFormatA8R8G8B8, PixelFormatR8G8B8);
  std::vector<uint8_t> In(6), Out(8);
  EXPECT_THROW(Conv->ConvertBytes(Out, In, 4, 0, 2), EAssertionFailed);  // 2 pixels need 8 bytes from 4
  EXPECT_THROW(Conv->ConvertBytes(Out, In, 0, 1, 2), EAssertionFailed);  // 6 source bytes from 1
  EXPECT_THROW(Conv->ConvertBytes(Out, In, -1, 0, 1), EAssertionFailed);
  EXPECT_NO_THROW(Conv->ConvertBytes(Out, In, 0, 0, 2));
}

TEST_F(ImagingTest, ConverterLookupIsPerPairAndNullForNull) {
  EXPECT_EQ(GetPixelConverter(PixelFormatX8B8G8R8, PixelFormatA8R8G8B8),
            GetPixelConverter(PixelFormatX8B8G8R8, PixelFormatA8R8G8B8));
  EXPECT_EQ(GetPixelConverter(nullptr, PixelFormatA8R8G8B8), nullptr);
  EXPECT_EQ(GetPixelConverter(PixelFormatA8R8G8B8, nullptr), nullptr);
  EXPECT_EQ(PixelConverterLookup(PixelFormatA8R8G8B8, PixelFormatR8G8B8),
            GetPixelConverter(PixelFormatA8R8G8B8, PixelFormatR8G8B8));
}

TEST_F(ImagingTest, RegisteringAKeyedOrNullConverterFails) {
  EXPECT_THROW(RegisterPixelConverter(PixelFormatR8G8B8, PixelFormatA8, nullptr), EAssertionFailed);
  EXPECT_THROW(RegisterPixelConverter(nullptr, PixelFormatA8, New<TRGBToRGBA>()), EAssertionFailed);
}

}  // namespace app::imaging_test
