// Decoded pictures into planes and bitmaps: the row copies of the common 4:2:0 layouts (10-bit
// samples to 8 and 16 bits, NV12 and P010 chroma split), the RGBA plane, copies limited to what
// picture and target share, the swscale path for every other layout, and the small helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/kvBitmap.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/tests/FFTestSupport.h"

namespace app::ff_test {
namespace {

class FFMpegUtilsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartFFmpeg(); }

  // A picture of W x H whose planes hold Bytes-wide samples, planes of the given widths (in
  // samples) and heights.
  static TTestPicture Picture(int32_t W, int32_t H, int32_t Bytes, std::initializer_list<std::pair<int32_t, int32_t>> Planes) {
    TTestPicture T;
    T.Planes.reserve(Planes.size());
    int32_t I = 0;
    for (const auto& [PW, PH] : Planes) {
      T.Planes.emplace_back(size_t(PW) * PH * Bytes, 0);
      T.Picture.Data[I] = T.Planes.back().data();
      T.Picture.LineSize[I] = PW * Bytes;
      ++I;
    }
    T.Picture.Width = W;
    T.Picture.Height = H;
    return T;
  }
  static void Put16(TTestPicture& T, int32_t Plane, int32_t Index, uint16_t V) {
    std::memcpy(T.Planes[size_t(Plane)].data() + size_t(Index) * 2, &V, 2);
  }

  RefPtr<TFFVideoFormatConvertor> Convertor;
};

TEST_F(FFMpegUtilsTest, TenBitPlanesLoseTheirLowBitsIn8BitPlanesAndAreScaledBy64In16BitPlanes) {
  TTestPicture P = Picture(4, 2, 2, {{4, 2}, {2, 1}, {2, 1}});
  const uint16_t Y[8] = {0, 1, 4, 1023, 512, 3, 1020, 7};
  for (int32_t I = 0; I < 8; ++I) Put16(P, 0, I, Y[I]);
  Put16(P, 1, 0, 1023), Put16(P, 1, 1, 4), Put16(P, 2, 0, 8), Put16(P, 2, 1, 515);
  RefPtr<TMemoryYUVImage> Low = New<TMemoryYUVImage>(4, 2, false, false);
  ASSERT_TRUE(FFFrameToTexture(Low, P.Picture, AV_PIX_FMT_YUV420P10LE, Convertor));
  RefPtr<TMemoryYUVImage> High = New<TMemoryYUVImage>(4, 2, false, true);
  ASSERT_TRUE(FFFrameToTexture(High, P.Picture, AV_PIX_FMT_YUV420P10LE, Convertor));
  for (int32_t I = 0; I < 8; ++I) {
    EXPECT_EQ(Low->Y8(YUVPlaneY, I % 4, I / 4), Y[I] >> 2) << I;
    EXPECT_EQ(High->Y16(YUVPlaneY, I % 4, I / 4), uint16_t(Y[I] << 6)) << I;
  }
  EXPECT_EQ(High->Y16(YUVPlaneY, 3, 0), 65472);
  EXPECT_EQ(Low->Y8(YUVPlaneU, 0, 0), 255);
  EXPECT_EQ(Low->Y8(YUVPlaneU, 1, 0), 1);
  EXPECT_EQ(Low->Y8(YUVPlaneV, 1, 0), 128);
  EXPECT_EQ(High->Y16(YUVPlaneV, 1, 0), 515 << 6);
  EXPECT_EQ(Low->Locked, 3);
  EXPECT_EQ(Low->Unlocked, 3);
  EXPECT_EQ(Convertor, nullptr);  // copied by rows, without swscale
}

TEST_F(FFMpegUtilsTest, InterleavedChromaIsSplitIntoUAndV) {
  // NV12: 8-bit samples; P010: 16-bit samples whose ten bits are the high ones.
  TTestPicture NV = Picture(4, 2, 1, {{4, 2}, {4, 1}});
  const uint8_t UV[4] = {10, 20, 30, 40};
  std::memcpy(NV.Planes[1].data(), UV, 4);
  NV.Planes[0][5] = 77;
  RefPtr<TMemoryYUVImage> I8 = New<TMemoryYUVImage>(4, 2, false, false);
  ASSERT_TRUE(FFFrameToTexture(I8, NV.Picture, AV_PIX_FMT_NV12, Convertor));
  EXPECT_EQ(I8->Y8(YUVPlaneY, 1, 1), 77);
  EXPECT_EQ(I8->Y8(YUVPlaneU, 0, 0), 10);
  EXPECT_EQ(I8->Y8(YUVPlaneV, 0, 0), 20);
  EXPECT_EQ(I8->Y8(YUVPlaneU, 1, 0), 30);
  EXPECT_EQ(I8->Y8(YUVPlaneV, 1, 0), 40);

  TTestPicture P010 = Picture(4, 2, 2, {{4, 2}, {4, 1}});
  Put16(P010, 0, 0, 1023 << 6);
  Put16(P010, 1, 0, 600 << 6), Put16(P010, 1, 1, 300 << 6), Put16(P010, 1, 2, 5 << 6), Put16(P010, 1, 3, 9 << 6);
  RefPtr<TMemoryYUVImage> Low = New<TMemoryYUVImage>(4, 2, false, false);
  RefPtr<TMemoryYUVImage> High = New<TMemoryYUVImage>(4, 2, false, true);
  ASSERT_TRUE(FFFrameToTexture(Low, P010.Picture, AV_PIX_FMT_P010LE, Convertor));
  ASSERT_TRUE(FFFrameToTexture(High, P010.Picture, AV_PIX_FMT_P010LE, Convertor));
  EXPECT_EQ(Low->Y8(YUVPlaneY, 0, 0), 255);
  EXPECT_EQ(High->Y16(YUVPlaneY, 0, 0), 65472);
  EXPECT_EQ(Low->Y8(YUVPlaneU, 0, 0), (600 << 6) >> 8);
  EXPECT_EQ(High->Y16(YUVPlaneV, 0, 0), 300 << 6);
  EXPECT_EQ(High->Y16(YUVPlaneU, 1, 0), 5 << 6);
  EXPECT_EQ(High->Y16(YUVPlaneV, 1, 0), 9 << 6);
}

TEST_F(FFMpegUtilsTest, CopiesCoverOnlyWhatPictureAndTargetShare) {
  // An odd-sized picture: its chroma planes have the rounded-up size, all of it copied.
  TTestPicture Odd = Picture(5, 3, 1, {{5, 3}, {3, 2}, {3, 2}});
  for (size_t I = 0; I < 6; ++I) Odd.Planes[1][I] = uint8_t(100 + I);
  RefPtr<TMemoryYUVImage> Image = New<TMemoryYUVImage>(5, 3, false, false);
  ASSERT_TRUE(FFFrameToTexture(Image, Odd.Picture, AV_PIX_FMT_YUV420P, Convertor));
  EXPECT_EQ(Image->Y8(YUVPlaneU, 2, 1), 105);
  // A picture smaller than the image (the stream changed its size): the rest stays as it was.
  TTestPicture Small = Picture(2, 2, 1, {{2, 2}, {1, 1}, {1, 1}});
  std::fill(Small.Planes[0].begin(), Small.Planes[0].end(), 9);
  ASSERT_TRUE(FFFrameToTexture(Image, Small.Picture, AV_PIX_FMT_YUV420P, Convertor));
  EXPECT_EQ(Image->Y8(YUVPlaneY, 1, 1), 9);
  EXPECT_EQ(Image->Y8(YUVPlaneY, 2, 1), 0);
  // A larger one: only the image's part is read.
  TTestPicture Large = Picture(8, 6, 1, {{8, 6}, {4, 3}, {4, 3}});
  std::fill(Large.Planes[0].begin(), Large.Planes[0].end(), 50);
  ASSERT_TRUE(FFFrameToTexture(Image, Large.Picture, AV_PIX_FMT_YUV420P, Convertor));
  EXPECT_EQ(Image->Y8(YUVPlaneY, 4, 2), 50);
}

TEST_F(FFMpegUtilsTest, PlanesThatCannotAllBeLockedAreGivenBackAndNothingIsWritten) {
  TTestPicture P = Picture(4, 2, 1, {{4, 2}, {2, 1}, {2, 1}});
  RefPtr<TMemoryYUVImage> Image = New<TMemoryYUVImage>(4, 2, false, false);
  Image->RefusedPlane = YUVPlaneV;
  EXPECT_FALSE(FFFrameToTexture(Image, P.Picture, AV_PIX_FMT_YUV420P, Convertor));
  EXPECT_EQ(Image->Locked, 2);
  EXPECT_EQ(Image->Unlocked, 2);
  // Without a picture or a format nothing is filled, and the planes go back all the same.
  Image->RefusedPlane = -1;
  EXPECT_FALSE(FFFrameToTexture(Image, TFFPicture{}, AV_PIX_FMT_YUV420P, Convertor));
  EXPECT_FALSE(FFFrameToTexture(Image, P.Picture, -1, Convertor));
  EXPECT_EQ(Image->Locked, Image->Unlocked);
}

TEST_F(FFMpegUtilsTest, RGBAPicturesIntoTheRGBAPlane) {
  struct Case {
    int32_t Format;
    uint8_t Out[4];
  };
  const Case Cases[] = {
      {AV_PIX_FMT_ARGB, {40, 30, 20, 10}},  // A R G B bytes turned around
      {AV_PIX_FMT_RGBA, {30, 20, 10, 40}},  // red and blue exchanged
      {AV_PIX_FMT_BGRA, {10, 20, 30, 40}},  // as it is
      {AV_PIX_FMT_ABGR, {20, 30, 40, 10}},  // through swscale
  };
  for (const Case& C : Cases) {
    TTestPicture P = Picture(2, 1, 4, {{2, 1}});
    const uint8_t In[8] = {10, 20, 30, 40, 1, 2, 3, 4};
    std::memcpy(P.Planes[0].data(), In, 8);
    RefPtr<TMemoryYUVImage> Image = New<TMemoryYUVImage>(2, 1, true, false);
    ASSERT_TRUE(FFFrameToRGBATexture(Image, P.Picture, C.Format, Convertor)) << C.Format;
    EXPECT_EQ(std::memcmp(Image->Planes[YUVPlaneRGBA]->Row8(0), C.Out, 4), 0) << C.Format;
    EXPECT_EQ(Image->Locked, 1);
    EXPECT_EQ(Image->Unlocked, 1);
  }
  // An image made for Y, U and V offers no RGBA plane.
  TTestPicture P = Picture(2, 1, 4, {{2, 1}});
  RefPtr<TMemoryYUVImage> Planar = New<TMemoryYUVImage>(2, 1, false, false);
  EXPECT_FALSE(FFFrameToRGBATexture(Planar, P.Picture, AV_PIX_FMT_ARGB, Convertor));
  EXPECT_EQ(Planar->Locked, Planar->Unlocked);
}

TEST_F(FFMpegUtilsTest, OtherLayoutsGoThroughSwscaleToThePlanesDepth) {
  // 4:4:4 planar: the luma plane survives unchanged, each chroma sample is an average of four.
  TTestPicture P = Picture(4, 2, 1, {{4, 2}, {4, 2}, {4, 2}});
  for (size_t I = 0; I < 8; ++I) P.Planes[0][I] = uint8_t(16 + 20 * I);
  std::fill(P.Planes[1].begin(), P.Planes[1].end(), 90);
  std::fill(P.Planes[2].begin(), P.Planes[2].end(), 200);
  RefPtr<TMemoryYUVImage> Low = New<TMemoryYUVImage>(4, 2, false, false);
  ASSERT_TRUE(FFFrameToTexture(Low, P.Picture, AV_PIX_FMT_YUV444P, Convertor));
  ASSERT_NE(Convertor, nullptr);
  EXPECT_EQ(Convertor->TargetFormat, AV_PIX_FMT_YUV420P);
  for (int32_t I = 0; I < 8; ++I) EXPECT_EQ(Low->Y8(YUVPlaneY, I % 4, I / 4), 16 + 20 * I) << I;
  EXPECT_NEAR(Low->Y8(YUVPlaneU, 1, 0), 90, 1);
  EXPECT_NEAR(Low->Y8(YUVPlaneV, 0, 0), 200, 1);
  RefPtr<TMemoryYUVImage> High = New<TMemoryYUVImage>(4, 2, false, true);
  ASSERT_TRUE(FFFrameToTexture(High, P.Picture, AV_PIX_FMT_YUV444P, Convertor));
  EXPECT_EQ(Convertor->TargetFormat, AV_PIX_FMT_YUV420P10LE);
  EXPECT_NEAR(High->Y16(YUVPlaneY, 3, 1) >> 6, (16 + 20 * 7) * 1023 / 255, 2);
}

TEST_F(FFMpegUtilsTest, BitmapsFromYUVThroughTheProgramsConverterAndFromRGBThroughSwscale) {
  // Limited-range white and black, grey chroma, into 24 and 32 bits (alpha 255).
  for (const uint8_t Luma : {uint8_t(235), uint8_t(16)}) {
    TTestPicture P = Picture(4, 2, 1, {{4, 2}, {2, 1}, {2, 1}});
    std::fill(P.Planes[0].begin(), P.Planes[0].end(), Luma);
    std::fill(P.Planes[1].begin(), P.Planes[1].end(), 128);
    std::fill(P.Planes[2].begin(), P.Planes[2].end(), 128);
    const uint8_t Want = Luma == 235 ? 255 : 0;
    RefPtr<TSysBitmap> B24 = CreateSysBitmap(4, 2, PixelFormatR8G8B8);
    RefPtr<TSysBitmap> B32 = CreateSysBitmap(4, 2, PixelFormatA8R8G8B8);
    ASSERT_TRUE(FFFrameToBitmap24(B24, P.Picture, AV_PIX_FMT_YUV420P, Convertor));
    ASSERT_TRUE(FFFrameToBitmap32(B32, P.Picture, AV_PIX_FMT_YUV420P, Convertor));
    for (int32_t X = 0; X < 3; ++X) EXPECT_NEAR(B24->Row8(1)[9 + X], Want, 1) << int(Luma);
    EXPECT_NEAR(B32->Row8(1)[12], Want, 1);
    EXPECT_EQ(B32->Row8(1)[15], 255);
  }
  // Packed RGB: straight into a bitmap of evenly spaced rows, or through the convertor's own
  // picture into one without.
  TTestPicture P = Picture(2, 2, 3, {{2, 2}});
  const uint8_t RGB[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3};
  std::memcpy(P.Planes[0].data(), RGB, 12);
  std::vector<uint8_t> Memory(2 * 8, 0xAA);  // rows of 6 bytes, 8 apart
  RefPtr<TSysBitmap> Sys = New<TSysBitmap>(TBitmapSize{2, 2}, PixelFormatR8G8B8, TScanLines{&Memory[0], &Memory[8]}, 8);
  RefPtr<TDirectBitmap> Direct = New<TDirectBitmap>(2, 2, PixelFormatR8G8B8);
  ASSERT_TRUE(FFFrameToBitmap24(Sys, P.Picture, AV_PIX_FMT_RGB24, Convertor));
  ASSERT_TRUE(FFFrameToBitmap24(Direct, P.Picture, AV_PIX_FMT_RGB24, Convertor));
  const uint8_t BGR[12] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 3, 2, 1};
  for (int32_t Y = 0; Y < 2; ++Y) {
    EXPECT_EQ(std::memcmp(Sys->Row8(Y), BGR + 6 * Y, 6), 0) << Y;
    EXPECT_EQ(std::memcmp(Direct->Rows8(Y), BGR + 6 * Y, 6), 0) << Y;
  }
  EXPECT_EQ(Memory[6], 0xAA);  // the gap between the rows is left alone
  // Wrong depth, no picture, no format: refused.
  EXPECT_FALSE(FFFrameToBitmap32(Sys, P.Picture, AV_PIX_FMT_RGB24, Convertor));
  EXPECT_FALSE(FFFrameToBitmap24(Sys, TFFPicture{}, AV_PIX_FMT_RGB24, Convertor));
  EXPECT_FALSE(FFFrameToBitmap24(Sys, P.Picture, -1, Convertor));
}

TEST_F(FFMpegUtilsTest, TheConvertorKeepsItsContextAndBufferUntilFormatOrSizeChange) {
  RefPtr<TFFVideoFormatConvertor> C = New<TFFVideoFormatConvertor>(AV_PIX_FMT_BGRA, SWS_BICUBIC);
  EXPECT_FALSE(C->AllocateFor(0, 4));
  ASSERT_TRUE(C->AllocateFor(4, 2));
  uint8_t* Buffer = C->OwnBuffer;
  TTestPicture P = Picture(4, 2, 3, {{4, 2}});
  ASSERT_TRUE(C->Convert(P.Picture, AV_PIX_FMT_RGB24));
  SwsContext* Context = C->Context;
  ASSERT_TRUE(C->AllocateFor(4, 2));
  ASSERT_TRUE(C->Convert(P.Picture, AV_PIX_FMT_RGB24));
  EXPECT_EQ(C->OwnBuffer, Buffer);
  EXPECT_EQ(C->Context, Context);
  EXPECT_EQ(C->ContextFormat, AV_PIX_FMT_RGB24);
  // The size never changes in a conversion: a picture of another size is refused.
  TTestPicture Other = Picture(2, 2, 3, {{2, 2}});
  EXPECT_FALSE(C->Convert(Other.Picture, AV_PIX_FMT_RGB24));
  EXPECT_FALSE(C->Convert(P.Picture, -1));
  C->SetTarget(AV_PIX_FMT_BGR24, SWS_BICUBIC);
  EXPECT_EQ(C->Width, 0);
  EXPECT_EQ(C->ContextFormat, -1);
}

TEST_F(FFMpegUtilsTest, AspectClasses) {
  const std::pair<double, int32_t> Cases[] = {{1.7777, 1}, {16.0 / 9.0, 1}, {1.5, 0}, {4.0 / 3.0, 2},
                                              {1.3336, 2}, {1.3345, 0},      {0, 0},    {-1, 0}};
  for (const auto& [Ratio, Class] : Cases) EXPECT_EQ(ClassifyAspect(Ratio), Class) << Ratio;
}

TEST_F(FFMpegUtilsTest, FormatArgs) {
  struct Case {
    const char* Format;
    std::initializer_list<int64_t> Args;
    int32_t Size;
    const char* Out;
  };
  const Case Cases[] = {
      {"video_size=%dx%d:pix_fmt=%d", {1920, 1080, 0}, 512, "video_size=1920x1080:pix_fmt=0"},
      {"%i/%u 100%%", {-3, -7}, 512, "-3/7 100%"},
      {"%x%d", {5}, 512, "x5"},
      {"a=%d b=%d c", {1}, 512, "a=1 b="},  // no argument left for the second
      {"%d%d", {123456, 7}, 5, "1234"},    // cut to the buffer
      {"%u", {INT64_MIN}, 64, "9223372036854775808"},
  };
  for (const Case& C : Cases) {
    char Buf[512];
    std::memset(Buf, 'Z', sizeof(Buf));
    FFFormatArgs(Buf, C.Size, C.Format, C.Args);
    EXPECT_STREQ(Buf, C.Out) << C.Format;
  }
}

TEST_F(FFMpegUtilsTest, PixelFormatsWithAlphaAndRGBAVideo) {
  struct Case {
    AVPixelFormat F;
    bool Alpha, RGBA;
  };
  const Case Cases[] = {{AV_PIX_FMT_ARGB, true, true},          {AV_PIX_FMT_BGRA, true, true},
                        {AV_PIX_FMT_YUVA420P, true, false},     {AV_PIX_FMT_YUVA444P16LE, true, false},
                        {AV_PIX_FMT_YUVA444P12LE, false, true}, {AV_PIX_FMT_GBRAP16BE, true, true},
                        {AV_PIX_FMT_RGBA64LE, true, true},      {AV_PIX_FMT_NV12, false, false},
                        {AV_PIX_FMT_YUV420P, false, false},     {AV_PIX_FMT_NONE, false, false}};
  for (const Case& C : Cases) {
    EXPECT_EQ(FFPixelFormatHasAlpha(C.F), C.Alpha) << C.F;
    EXPECT_EQ(FFPixelFormatIsRGBAVideo(C.F), C.RGBA) << C.F;
  }
}

TEST_F(FFMpegUtilsTest, GreyTableIsLimitedRange565) {
  const uint16_t* G = FFGreyTable();
  EXPECT_EQ(G[0], (4 << 5) + 2 + (2 << 11));        // 16
  EXPECT_EQ(G[255], (58 << 5) + 29 + (29 << 11));   // 235
  EXPECT_EQ(G[128], (31 << 5) + 15 + (15 << 11));   // 125
}

TEST_F(FFMpegUtilsTest, PackedPlanesTakeGreysOfTheLuma) {
  RefPtr<TSysBitmap> Packed = CreateSysBitmap(8, 1, PixelFormatY16);
  TFFPlaneSet S;
  S.Plane[0] = RefPtr<TBitmap>(Packed.Get());
  S.PlaneCount = 1;
  S.PackedTarget = true;
  S.Width = 4;
  S.Height = 1;
  TTestPicture P = Picture(4, 1, 1, {{4, 1}, {2, 1}, {2, 1}});
  P.Planes[0] = {0, 255, 128, 7};
  P.Picture.Data[0] = P.Planes[0].data();
  ASSERT_TRUE(AVFrame2Tex(S, P.Picture, AV_PIX_FMT_YUV420P, Convertor));
  for (int32_t X = 0; X < 4; ++X) EXPECT_EQ(Packed->Row16(0)[X], FFGreyTable()[P.Planes[0][size_t(X)]]) << X;
}

}  // namespace
}  // namespace app::ff_test
