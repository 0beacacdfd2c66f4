// Files made by an independent tool (ImageMagick) decode to that tool's own decoding: exactly for
// BMP (16-bit pictures within what widening 5- and 6-bit channels to 8 bits allows), within 1 per
// channel for JPEG (both read JPEG with the fast integer transform). The tool
// exists only on the Linux side; without it these tests are skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "imagefiles/kvBitmapLoader.h"
#include "imagefiles/kvJpegPas.h"
#include "imagefiles/tests/ImageFilesTestSupport.h"
#include "imagefiles/tests/std/ExternalTools.h"

namespace app::imagefiles_test {
namespace {

namespace fs = std::filesystem;

fs::path WorkDir() { return ToolWorkDir("imagefiles_imagemagick"); }

// A picture with smooth areas, edges and noise, as a binary PPM.
fs::path MakeSource(int32_t W, int32_t H) {
  const fs::path P = WorkDir() / ("src_" + std::to_string(W) + "x" + std::to_string(H) + ".ppm");
  std::ofstream F(P, std::ios::binary);
  F << "P6\n" << W << " " << H << "\n255\n";
  uint32_t Seed = 12345;
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      Seed = Seed * 1103515245u + 12345u;
      const uint8_t Noise = uint8_t((Seed >> 16) & 15);
      const uint8_t R = uint8_t(X * 255 / std::max(1, W - 1));
      const uint8_t G = uint8_t(Y * 255 / std::max(1, H - 1));
      const uint8_t B = uint8_t(((X / 8 + Y / 8) & 1) ? 200 + Noise : 40 + Noise);
      F.put(char(R)).put(char(G)).put(char(B));
    }
  return P;
}

// ImageMagick's own decoding of File as 8-bit RGB (or RGBA) samples.
Bytes Reference(const fs::path& File, const std::string& Options, bool Alpha) {
  const fs::path Out = fs::path(File).replace_extension(Alpha ? ".rgba" : ".rgb");
  if (!RunTool("convert " + Options + " '" + File.string() + "' -depth 8 " + (Alpha ? "rgba:'" : "rgb:'") + Out.string() + "'"))
    return {};
  return ReadAll(Out);
}

struct TCase {
  const char* Name;
  int32_t Width, Height;
  std::string Options;           // how ImageMagick writes the file
  int32_t Slack[3] = {0, 0, 0};  // allowed difference of red, green and blue
};

class ImageMagickJpeg : public ImageFilesTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(ImageMagickJpeg, MatchesTheToolsDecoding) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  const TCase& C = GetParam();
  const fs::path Src = MakeSource(C.Width, C.Height);
  const fs::path File = WorkDir() / (std::string("j_") + C.Name + ".jpg");
  ASSERT_TRUE(RunTool("convert '" + Src.string() + "' " + C.Options + " '" + File.string() + "'"));
  const Bytes Ref = Reference(File, "-define jpeg:dct-method=ifast", false);
  ASSERT_EQ(Ref.size(), size_t(C.Width) * C.Height * 3);
  RefPtr<TStream> S = StreamOf(ReadAll(File));
  RefPtr<TJpegLoader> L = New<TJpegLoader>();
  L->LoadFromStream(S.Get(), 2147483647);
  RefPtr<TDirectBitmap> B = L->Decode(0);
  ASSERT_TRUE(B);
  ASSERT_EQ(B->Width, C.Width);
  ASSERT_EQ(B->Height, C.Height);
  int32_t Worst = 0;
  for (int32_t Y = 0; Y < C.Height; ++Y)
    for (int32_t X = 0; X < C.Width; ++X) {
      const TFColor P = B->Rows24(Y)[X];
      const uint8_t* Q = Ref.data() + (size_t(Y) * C.Width + X) * 3;
      Worst = std::max({Worst, std::abs(P.R - Q[0]), std::abs(P.G - Q[1]), std::abs(P.B - Q[2])});
    }
  EXPECT_LE(Worst, 1) << C.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageMagickJpeg,
    ::testing::Values(TCase{"q90_444", 64, 48, "-quality 90 -sampling-factor 1x1"},
                      TCase{"q75_422", 101, 37, "-quality 75 -sampling-factor 2x1"},
                      TCase{"q85_420", 333, 211, "-quality 85 -sampling-factor 2x2"},
                      TCase{"q60_420_odd", 17, 9, "-quality 60 -sampling-factor 2x2"},
                      TCase{"progressive_420", 250, 130, "-quality 80 -interlace Plane -sampling-factor 2x2"},
                      TCase{"progressive_444", 75, 75, "-quality 95 -interlace Plane -sampling-factor 1x1"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class ImageMagickBmp : public ImageFilesTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(ImageMagickBmp, MatchesTheToolsDecodingExactly) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  const TCase& C = GetParam();
  const fs::path Src = MakeSource(C.Width, C.Height);
  const fs::path File = WorkDir() / (std::string("b_") + C.Name + ".bmp");
  const bool Alpha = C.Options.find("-alpha") != std::string::npos;
  ASSERT_TRUE(RunTool("convert '" + Src.string() + "' " + C.Options + "'" + File.string() + "'"));
  const Bytes Ref = Reference(File, "", Alpha);
  const int32_t N = Alpha ? 4 : 3;
  ASSERT_EQ(Ref.size(), size_t(C.Width) * C.Height * N);
  RefPtr<TStream> S = StreamOf(ReadAll(File));
  RefPtr<TDirectBitmap> B = LoadBmpFromStream(S.Get(), false);
  ASSERT_TRUE(B) << C.Name;
  ASSERT_EQ(B->Width, C.Width);
  ASSERT_EQ(B->Height, C.Height);
  // The colours that the bitmap's pixel format says it holds, not its raw bytes.
  RefPtr<TDirectBitmap> Colours = New<TDirectBitmap>(C.Width, C.Height, PixelFormatA8R8G8B8);
  Colours->CopyFrom(B.Get());
  for (int32_t Y = 0; Y < C.Height; ++Y)
    for (int32_t X = 0; X < C.Width; ++X) {
      const uint32_t P = PixelAt(Colours.Get(), X, Y);
      const uint8_t* Q = Ref.data() + (size_t(Y) * C.Width + X) * N;
      ASSERT_LE(std::abs(int32_t((P >> 16) & 0xFF) - Q[0]), C.Slack[0]) << C.Name << " red at " << X << "," << Y;
      ASSERT_LE(std::abs(int32_t((P >> 8) & 0xFF) - Q[1]), C.Slack[1]) << C.Name << " green at " << X << "," << Y;
      ASSERT_LE(std::abs(int32_t(P & 0xFF) - Q[2]), C.Slack[2]) << C.Name << " blue at " << X << "," << Y;
      if (Alpha) {
        ASSERT_EQ(P >> 24, Q[3]) << C.Name << " at " << X << "," << Y;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageMagickBmp,
    ::testing::Values(TCase{"bits24", 37, 23, "BMP3:"},
                      TCase{"bits24_wide", 130, 3, "BMP3:"},
                      TCase{"bits8", 41, 19, "-colors 200 -type Palette -compress None BMP3:"},
                      TCase{"bits4", 33, 17, "-colors 16 -type Palette BMP3:"},
                      TCase{"bits1", 45, 9, "-colors 2 -type Palette BMP3:"},
                      // The tool encodes the row padding as pixels too; a width that needs none keeps
                      // the last row's runs inside the picture.
                      TCase{"rle8", 44, 19, "-colors 200 -type Palette -compress RLE BMP3:"},
                      TCase{"rle8_v5_header", 56, 31, "-colors 100 -type Palette -compress RLE BMP:"},
                      // A width that needs padding: the last row's run passes the picture's end.
                      TCase{"rle8_width257", 257, 21, "-colors 200 -type Palette -compress RLE BMP3:"},
                      TCase{"rle8_width257_v5_header", 257, 9, "-colors 60 -type Palette -compress RLE BMP:"},
                      TCase{"rle8_width3", 3, 7, "-colors 5 -type Palette -compress RLE BMP3:"},
                      // 16-bit words widen 5 bits to 8 by shifting and filling the low bits, the tool
                      // by scaling: at most the 3 (or, for 6 bits, 2) dropped bits apart.
                      TCase{"bits16_565", 61, 27, "-define bmp:subtype=RGB565 BMP:", {7, 3, 7}},
                      TCase{"bits16_555", 61, 27, "-define bmp:subtype=RGB555 BMP:", {7, 7, 7}},
                      TCase{"bits32_alpha_v5_header", 29, 13, "-alpha set -channel A -fx 'i/w' BMP:"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace app::imagefiles_test
