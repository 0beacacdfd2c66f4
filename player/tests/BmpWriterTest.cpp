// The BMP file of a printed slide, byte by byte: headers, bottom-up rows with their padding,
// the pixel sizes written as stored, converted, or refused, and the print files.
#include "player/BmpWriter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileStream.h"
#include "foundation/winFileAPI.h"
#include "imaging/SysImage.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "player/kvQorDialogUtils.h"
#include "player/tests/PlayerTestSupport.h"

namespace app::player_test {
namespace {

// Writes small bitmaps to memory or to disk and reads the resulting BMP bytes back at fixed
// offsets. Written supplies the bytes of an in-memory file and FileBytes those of a file on disk,
// while DWordAt and WordAt assemble the little-endian fields from them. Pixel data starts at byte
// 54 in each successful case, after a 14-byte file header and a 40-byte info header.
uint32_t DWordAt(const std::vector<uint8_t>& B, size_t At) {
  return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 | uint32_t(B[At + 2]) << 16 | uint32_t(B[At + 3]) << 24;
}
uint16_t WordAt(const std::vector<uint8_t>& B, size_t At) { return uint16_t(B[At] | B[At + 1] << 8); }

std::vector<uint8_t> Written(TBitmap* Bitmap, bool* Ok = nullptr) {
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  const bool Result = WriteBitmapAsBMP(Bitmap, M.Get());
  if (Ok) *Ok = Result;
  // Size says how many bytes were written; the length of Data is not relied on.
  return {M->Data.begin(), M->Data.begin() + M->Size};
}

// Read through the framework's own file stream, which takes the player's backslash paths.
std::vector<uint8_t> FileBytes(const std::u16string& Path) {
  RefPtr<TFileStream> F = New<TFileStream>(Path, GenericRead, uint8_t(FileShareRead), uint8_t(OpenExisting));
  std::vector<uint8_t> Bytes(size_t(F->GetSize()));
  // Cut to what was really read, so a short read shows up in the caller's size check.
  Bytes.resize(size_t(F->ReadData(Bytes.data(), int32_t(Bytes.size()))));
  return Bytes;
}

class BmpWriterTest : public PlayerTest {};

TEST_F(BmpWriterTest, A24BitRowOfThreePixelsGetsThreeBytesOfPadding) {
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(3, 2, PixelFormatR8G8B8);
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t I = 0; I < 9; ++I) B->Rows8(Y)[I] = uint8_t(Y * 16 + I + 1);
  // Each byte gets its own value, 1 to 9 in row 0 and 17 to 25 in row 1, so swapped rows or
  // channels would show.
  bool Ok = false;
  const std::vector<uint8_t> F = Written(B.Get(), &Ok);
  ASSERT_TRUE(Ok);
  // Three pixels take 9 bytes, rounded up to the next multiple of 4, which is 12; two rows make
  // 24, and the file 78.
  ASSERT_EQ(F.size(), 54u + 12u * 2u);
  EXPECT_EQ(F[0], 'B');
  EXPECT_EQ(F[1], 'M');
  EXPECT_EQ(DWordAt(F, 2), 54u + 12u * 2u);
  EXPECT_EQ(DWordAt(F, 6), 0u);
  EXPECT_EQ(DWordAt(F, 10), 54u);
  EXPECT_EQ(DWordAt(F, 14), 40u);
  EXPECT_EQ(DWordAt(F, 18), 3u);
  EXPECT_EQ(DWordAt(F, 22), 2u);  // positive: bottom-up
  EXPECT_EQ(WordAt(F, 26), 1u);
  EXPECT_EQ(WordAt(F, 28), 24u);
  EXPECT_EQ(DWordAt(F, 30), 0u);
  // The image size counts the padding: 24 and not 18.
  EXPECT_EQ(DWordAt(F, 34), 24u);
  for (size_t At = 38; At < 54; At += 4) EXPECT_EQ(DWordAt(F, At), 0u) << At;
  // The last row comes first, each as stored and then three zero bytes.
  const std::vector<uint8_t> Rows(F.begin() + 54, F.end());
  const std::vector<uint8_t> Expected = {17, 18, 19, 20, 21, 22, 23, 24, 25, 0, 0, 0,
                                         1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0};
  EXPECT_EQ(Rows, Expected);
}

TEST_F(BmpWriterTest, A32BitBitmapIsWrittenAsStored) {
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(1, 2, PixelFormatA8R8G8B8);
  // The alpha bytes 0x80 and 0x40 are neither full nor zero, so a writer that dropped or filled
  // alpha would be caught.
  B->Rows32(0)[0] = 0x80112233u;
  B->Rows32(1)[0] = 0x40445566u;
  const std::vector<uint8_t> F = Written(B.Get());
  ASSERT_EQ(F.size(), 54u + 8u);
  EXPECT_EQ(WordAt(F, 28), 32u);
  // Row 1 comes first, and with 4-byte pixels no padding lies between the rows.
  EXPECT_EQ(DWordAt(F, 54), 0x40445566u);
  EXPECT_EQ(DWordAt(F, 58), 0x80112233u);
}

// 16-bit BI_RGB is read as 5-5-5 and no reader knows 64 bits: both come out as 32-bit pixels
// of the same colour.
struct ConvertCase {
  const char* Name;
  // The address of the global format pointer, read only when a test runs, so the static table does
  // not depend on when the formats are set up.
  TPixelFormat** Format;
  uint64_t Pixel;
  uint32_t Expected;  // the 32-bit pixel, 0xAARRGGBB
};

// Takes one ConvertCase per test, so each format and colour passes or fails under its own name.
class BmpConversionTest : public PlayerTest, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(BmpConversionTest, WritesThirtyTwoBitPixelsOfTheSameColour) {
  const ConvertCase& C = GetParam();
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(3, 1, *C.Format);
  for (int32_t X = 0; X < 3; ++X) {
    const std::span<uint8_t> Row = B->RowSpan(0);
    const int32_t Bytes = (*C.Format)->BytesPerPixel;
    // Lowest byte first: 0xF800 is stored as 00 F8. The same loop serves the 2-byte and the 8-byte
    // formats.
    for (int32_t I = 0; I < Bytes; ++I) Row[size_t(X * Bytes + I)] = uint8_t(C.Pixel >> (8 * I));
  }
  bool Ok = false;
  const std::vector<uint8_t> F = Written(B.Get(), &Ok);
  ASSERT_TRUE(Ok);
  // Sized by the converted pixels, 3 * 4 = 12 bytes, and not by the 6 or 24 bytes of the source
  // row.
  ASSERT_EQ(F.size(), 54u + 12u);
  EXPECT_EQ(WordAt(F, 28), 32u);
  EXPECT_EQ(DWordAt(F, 2), 54u + 12u);
  EXPECT_EQ(DWordAt(F, 34), 12u);
  // Alpha is masked out; only the colour has to survive the conversion.
  for (size_t X = 0; X < 3; ++X) EXPECT_EQ(DWordAt(F, 54 + 4 * X) & 0x00FFFFFFu, C.Expected & 0x00FFFFFFu) << X;
}

// Full channels must reach 255: the five red bits of 0xF800 become FF and not F8. In the 64-bit
// values the top 16 bits are alpha, followed by red, green and blue.
const ConvertCase ConvertCases[] = {
    {"R5G6B5Red", &PixelFormatR5G6B5, 0xF800, 0xFFFF0000u},
    {"R5G6B5Green", &PixelFormatR5G6B5, 0x07E0, 0xFF00FF00u},
    {"R5G6B5Blue", &PixelFormatR5G6B5, 0x001F, 0xFF0000FFu},
    {"A16R16G16B16Red", &PixelFormatA16R16G16B16, 0xFFFFFFFF00000000ull, 0xFFFF0000u},
    {"A16R16G16B16Blue", &PixelFormatA16R16G16B16, 0xFFFF00000000FFFFull, 0xFF0000FFu},
};

INSTANTIATE_TEST_SUITE_P(Table, BmpConversionTest, ::testing::ValuesIn(ConvertCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(BmpWriterTest, OtherPixelSizesAndNullsAreRefusedWritingNothing) {
  RefPtr<TDirectBitmap> Grey = New<TDirectBitmap>(4, 4, PixelFormatY8);
  // Starts true, so the first refusal must be what clears it.
  bool Ok = true;
  EXPECT_TRUE(Written(Grey.Get(), &Ok).empty());
  EXPECT_FALSE(Ok);
  EXPECT_TRUE(Written(nullptr, &Ok).empty());
  EXPECT_FALSE(Ok);
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(1, 1, PixelFormatA8R8G8B8);
  // Here the bitmap is fine and the missing stream alone causes the refusal.
  EXPECT_FALSE(WriteBitmapAsBMP(B.Get(), nullptr));
}

TEST_F(BmpWriterTest, ARefusedBitmapLeavesAnEmptyFile) {
  const std::u16string Folder = TempFolder("bmp-refused");
  const std::u16string Path = Folder + u"/grey.bmp";
  RefPtr<TDirectBitmap> Grey = New<TDirectBitmap>(4, 4, PixelFormatY8);
  EXPECT_FALSE(WriteBitmapToBMPFile(Grey.Get(), Path));
  // The file is created even though its bitmap is refused, so its existence proves nothing;
  // callers must go by the result.
  ASSERT_TRUE(std::filesystem::exists(UnicodeToUtf8(Path)));
  EXPECT_EQ(std::filesystem::file_size(UnicodeToUtf8(Path)), 0u);
}

TEST_F(BmpWriterTest, TwoPrintsWriteTwoFilesIntoOneFolder) {
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(2, 2, PixelFormatA8R8G8B8);
  B->FillRect({0, 0, 2, 2}, 0xFF204060u);
  RefPtr<TImage> Image = SysImageFromBitmap(B, u"capture");
  // Both calls get the same image, so the names cannot differ because of the content.
  const std::u16string First = WritePrintFile(Image.Get());
  const std::u16string Second = WritePrintFile(Image.Get());
  ASSERT_FALSE(First.empty());
  ASSERT_FALSE(Second.empty());
  EXPECT_NE(First, Second);
  EXPECT_EQ(First.substr(0, GetPrintFolder().size()), GetPrintFolder());
  EXPECT_EQ(Second.substr(0, GetPrintFolder().size()), GetPrintFolder());
  // 38 is 32 hexadecimal digits, 4 hyphens and 2 braces; 4 is the extension. The folder's text
  // must therefore already end with its separator.
  EXPECT_EQ(First.size(), GetPrintFolder().size() + 38 + 4);  // "{GUID}.bmp"
  const std::vector<uint8_t> Bytes = FileBytes(First);
  ASSERT_EQ(Bytes.size(), 54u + 16u);
  // All four pixels have one colour, so row order plays no part, and alpha is left out of the
  // comparison.
  EXPECT_EQ(DWordAt(Bytes, 54) & 0x00FFFFFFu, 0x204060u);
  // An empty path is the sign of failure, here for a null image.
  EXPECT_TRUE(WritePrintFile(nullptr).empty());
}

}  // namespace
}  // namespace app::player_test
