// PNG files written by an independent encoder (ImageMagick) in every colour type and bit depth,
// plain and Adam7, with tRNS, gAMA, cHRM and text chunks, decode to ImageMagick's own decoding
// of the same file. The tool exists only on the Linux side; without it these tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "imagefiles/SysPng.h"
#include "imagefiles/tests/PngGifTestSupport.h"
#include "imagefiles/tests/std/ExternalTools.h"
#include "imaging/SysImage.h"

namespace app::imagefiles_test {
namespace {

namespace fs = std::filesystem;

fs::path WorkDir() { return ToolWorkDir("imagefiles_png_magick"); }

constexpr int32_t W = 37, H = 23;

// A picture with gradients, edges and four alpha levels, as a PAM with alpha.
fs::path MakeSource() {
  const fs::path P = WorkDir() / "src.pam";
  std::ofstream F(P, std::ios::binary);
  F << "P7\nWIDTH " << W << "\nHEIGHT " << H << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  const uint8_t Alphas[4] = {0, 255, 128, 64};
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const uint8_t A = X % 5 ? Alphas[(X + Y) % 4] : 255;
      F.put(char(X * 255 / (W - 1))).put(char(Y * 255 / (H - 1))).put(char(((X / 8 + Y / 8) & 1) ? 200 : 40)).put(char(A));
    }
  return P;
}

struct TCase {
  const char* Name;
  std::string Options;  // how ImageMagick writes the file from the source
  uint8_t ColorType;
  uint8_t BitDepth;
  bool Key;  // a tRNS chunk is expected
};

class PngMagick : public ImageFilesTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(PngMagick, MatchesTheToolsDecoding) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  const TCase& C = GetParam();
  const fs::path Src = MakeSource();
  for (bool Adam7 : {false, true}) {
    SCOPED_TRACE(Adam7 ? "Adam7" : "plain");
    const fs::path File = WorkDir() / (std::string(C.Name) + (Adam7 ? "_i" : "") + ".png");
    const std::string Prefix = C.ColorType == 3 ? "PNG8:" : "";
    ASSERT_TRUE(RunTool("convert '" + Src.string() + "' " + C.Options + (Adam7 ? " -interlace PNG" : "") + " " + Prefix +
                        "'" + File.string() + "'"));
    const Bytes Data = ReadAll(File);
    // The file is of the kind the case means.
    TPNGObject Png;
    RefPtr<TStream> S = StreamOf(Data);
    Png.LoadFromStream(S.Get());
    ASSERT_EQ(Png.Header()->ColorType, C.ColorType);
    ASSERT_EQ(Png.Header()->BitDepth, C.BitDepth);
    ASSERT_EQ(Png.Header()->InterlaceMethod, Adam7 ? 1 : 0);
    ASSERT_EQ(Png.Chunks.FindChunk<TChunktRNS>() != nullptr, C.Key);

    // ImageMagick's decoding at 16 bits per sample (little-endian); the decoder keeps the high bytes.
    const fs::path Out = WorkDir() / (std::string(C.Name) + (Adam7 ? "_i" : "") + ".rgba");
    ASSERT_TRUE(RunTool("convert '" + File.string() + "' -depth 16 'rgba:" + Out.string() + "'"));
    const Bytes Ref = ReadAll(Out);
    ASSERT_EQ(Ref.size(), size_t(W) * H * 8);

    RefPtr<TImage> Img = LoadImageFromBytes(std::string(Data.begin(), Data.end()), u"magick.png");
    ASSERT_TRUE(Img);
    auto* B = dynamic_cast<TSysBitmap*>(Img->GetBitmap());
    ASSERT_NE(B, nullptr);
    const bool Alpha = B->PixelFormat->BytesPerPixel == 4;
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        const uint8_t* P = B->Row8(Y) + X * B->PixelFormat->BytesPerPixel;
        const uint8_t* Q = &Ref[(size_t(Y) * W + X) * 8];
        const uint8_t A = Alpha ? P[3] : 255;
        ASSERT_EQ(A, Q[7]) << "alpha at " << X << "," << Y;
        if (A == 0) continue;  // the colour of a transparent pixel is not defined
        ASSERT_EQ(P[2], Q[1]) << "red at " << X << "," << Y;
        ASSERT_EQ(P[1], Q[3]) << "green at " << X << "," << Y;
        ASSERT_EQ(P[0], Q[5]) << "blue at " << X << "," << Y;
      }
  }
}

const TCase Cases[] = {
    {"grey1", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=1", 0, 1, false},
    {"grey2", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=2", 0, 2, false},
    {"grey4", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=4", 0, 4, false},
    {"grey8", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=8", 0, 8, false},
    {"grey16", "-alpha off -colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16", 0, 16, false},
    {"rgb8", "-alpha off -define png:color-type=2 -define png:bit-depth=8", 2, 8, false},
    {"rgb16", "-alpha off -depth 16 -define png:color-type=2 -define png:bit-depth=16", 2, 16, false},
    {"rgb8key", "-alpha off -fill 'rgb(10,20,30)' -draw 'rectangle 3,3 9,9' -transparent 'rgb(10,20,30)' "
                "-define png:color-type=2 -define png:bit-depth=8", 2, 8, true},
    {"palette1", "-alpha off -colors 2 -define png:bit-depth=1", 3, 1, false},
    {"palette2", "-alpha off -colors 4 -define png:bit-depth=2", 3, 2, false},
    {"palette4", "-alpha off -colors 16 -define png:bit-depth=4", 3, 4, false},
    {"palette8", "-alpha off -colors 200 -define png:bit-depth=8", 3, 8, false},
    {"palette8trns", "-colors 40 -define png:bit-depth=8", 3, 8, true},
    {"greyalpha8", "-colorspace Gray -define png:color-type=4 -define png:bit-depth=8", 4, 8, false},
    {"greyalpha16", "-colorspace Gray -depth 16 -define png:color-type=4 -define png:bit-depth=16", 4, 16, false},
    {"rgba8", "-define png:color-type=6 -define png:bit-depth=8", 6, 8, false},
    {"rgba16", "-depth 16 -define png:color-type=6 -define png:bit-depth=16", 6, 16, false},
};

INSTANTIATE_TEST_SUITE_P(All, PngMagick, ::testing::ValuesIn(Cases), [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace app::imagefiles_test
