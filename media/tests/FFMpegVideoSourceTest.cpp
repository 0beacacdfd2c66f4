// The frame source of video files on clips Debian's ffmpeg encoded for the tests: the factory
// and its extensions, the clip's description, frames reached by seeking or by decoding on
// (past the end to the last), decoder threads, hardware slots, and the filter descriptions
// built from "videofilters.ini".
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kxFileStream.h"
#include "foundation/kxFileUtils.h"
#include "imaging/SysImage.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "media/ffmpeg/_MyUtils.h"
#include "media/tests/FFTestSupport.h"
#include "media/tests/VideoFrameTestSupport.h"

namespace app::ff_test {
namespace {

class FFMpegVideoSourceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartFFmpeg(); }

  static RefPtr<TVideoSource2> Source(const char* Name, const TVideoExtParams& P = {}) {
    RefPtr<TVideoSource2> S = New<TVideoSource2>(ClipStream(Name), Utf8ToUnicodeStr(Name), P);
    EXPECT_NE(S->Decoder, nullptr) << Name;
    return S;
  }
};

TEST_F(FFMpegVideoSourceTest, TheFactoryGivesTheFFmpegSourceForVideoFiles) {
  RefPtr<TFrameSource> S = CreateFrameSource(ClipStream("show.mp4"), u"C:\\Show\\clip.mp4", {});
  auto* V = dynamic_cast<TVideoSource2*>(S.Get());
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->Params.Width, 320);
  EXPECT_EQ(V->Params.Height, 240);
  EXPECT_EQ(V->Params.FrameRate, 25);
  EXPECT_EQ(V->Params.RateNum, 25);
  EXPECT_EQ(V->Params.RateDen, 1);
  EXPECT_EQ(V->Params.FrameCount, 50);
  EXPECT_EQ(V->Params.AspectCode, 1);  // 4:3
  EXPECT_EQ(V->Params.CodecName, u"H264");
  EXPECT_EQ(V->Params.TenBit, 0);
  EXPECT_TRUE(V->HasPicture);
  EXPECT_EQ(V->DecodedFrame, 0);
  EXPECT_EQ(V->GetPixelFormatName(), u"YUV420P");
  EXPECT_DOUBLE_EQ(V->FrameDurationUs, 40000);

  RefPtr<TVideoSource2> M = Source("show.mkv");
  EXPECT_EQ(M->Params.CodecName, u"MPEG4");
  RefPtr<TVideoSource2> Ten = Source("ffv1-10bit.mkv");
  EXPECT_EQ(Ten->Params.TenBit, 1);
  EXPECT_EQ(Ten->Params.CodecName, u"OTHER");
  EXPECT_EQ(Ten->GetPixelFormatName(), u"YUV420P10LE");
}

// FFmpeg would allocate a frame of the size the header announces before it reads any data: a
// clip whose frames have more pixels than a whole picture may is not decoded at all, neither
// while its streams are learnt nor after; it gives no source, and the stream is where it was.
TEST_F(FFMpegVideoSourceTest, AClipOfFramesLargerThanAWholePictureIsNotDecoded) {
  for (const char* Name : {"show.mp4", "interlaced.ts", "bars.mkv"}) {
    SCOPED_TRACE(Name);
    RefPtr<TVideoSource2> Probe = Source(Name);
    const int64_t Pixels = int64_t(Probe->Params.Width) * Probe->Params.Height;
    {
      const ScopedValue<int64_t> Whole(MaxWholePictureArea, Pixels - 1);
      RefPtr<TStream> Stream = ClipStream(Name);
      EXPECT_EQ(CreateFrameSource(Stream, Utf8ToUnicodeStr(Name), {}), nullptr);
      EXPECT_EQ(Stream->GetPosition(), 0);
      RefPtr<TVideoSource2> S = New<TVideoSource2>(ClipStream(Name), Utf8ToUnicodeStr(Name), TVideoExtParams{});
      EXPECT_EQ(S->Decoder, nullptr);
    }
    // A decoder may size its frames to whole macroblocks: a little over the picture's area does.
    const ScopedValue<int64_t> Whole(MaxWholePictureArea, Pixels + Pixels / 8);
    EXPECT_NE(CreateFrameSource(ClipStream(Name), Utf8ToUnicodeStr(Name), {}), nullptr) << "frames within the area";
  }
}

TEST(VideoMatrix, TheTagDecidesAndUntaggedVideoBelow720LinesIsBT601) {
  struct Case {
    int32_t Space, Height;
    uint8_t Matrix;
  } Cases[] = {
      {AVCOL_SPC_BT709, 480, vm_BT709},       {AVCOL_SPC_SMPTE170M, 480, vm_BT601},
      {AVCOL_SPC_SMPTE170M, 1080, vm_BT601},  {AVCOL_SPC_BT470BG, 576, vm_BT601},
      {AVCOL_SPC_BT2020_NCL, 2160, vm_BT2020}, {AVCOL_SPC_BT2020_CL, 480, vm_BT2020},
      {AVCOL_SPC_UNSPECIFIED, 576, vm_BT601}, {AVCOL_SPC_UNSPECIFIED, 719, vm_BT601},
      {AVCOL_SPC_UNSPECIFIED, 720, vm_BT709}, {AVCOL_SPC_UNSPECIFIED, 1080, vm_BT709},
      {AVCOL_SPC_RGB, 480, vm_BT709},
  };
  for (const Case& C : Cases) EXPECT_EQ(VideoMatrixOf(C.Space, C.Height), C.Matrix) << C.Space << " " << C.Height;
}

// Clips of 0x30B040 that ffmpeg converted with the matrix a player must use: the matrix the
// source reports turns their planes back into that colour (BT.709 would make the green 20
// levels dark: 0x279C3D for the BT.601 ones).
TEST_F(FFMpegVideoSourceTest, EachClipIsDrawnWithTheMatrixItWasMadeWith) {
  struct Case {
    const char* Clip;
    uint8_t Matrix;
  } Cases[] = {{"green-sd-smpte170m.mkv", vm_BT601}, {"green-sd-bt470bg.mkv", vm_BT601},
               {"green-sd-untagged.mkv", vm_BT601},  {"green-sd-bt709.mkv", vm_BT709},
               {"green-hd-untagged.mkv", vm_BT709}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Clip);
    RefPtr<TVideoSource2> S = Source(C.Clip);
    EXPECT_EQ(S->Params.ColorMatrix, C.Matrix);
    const int32_t W = S->Params.Width, H = S->Params.Height;
    RefPtr<TMemoryYUVImage> Image = New<TMemoryYUVImage>(W, H, false, false);
    ASSERT_TRUE(S->CopyFrameToImage(Image));
    const uint8_t Y = Image->Planes[YUVPlaneY]->Row8(H / 2)[W / 2];
    const uint8_t U = Image->Planes[YUVPlaneU]->Row8(H / 4)[W / 4];
    const uint8_t V = Image->Planes[YUVPlaneV]->Row8(H / 4)[W / 4];
    const std::array<double, 3> RGB = media_test::ExpectedRGB(Y, U, V, S->Params.ColorMatrix);
    // ffmpeg's own BT.709 conversion rounds red to 45; the wrong matrix is 19 or 20 levels off.
    EXPECT_NEAR(RGB[0], 0x30, 3);
    EXPECT_NEAR(RGB[1], 0xB0, 3);
    EXPECT_NEAR(RGB[2], 0x40, 3);
  }
}

TEST_F(FFMpegVideoSourceTest, ExtensionsAndFilesThatAreNoVideo) {
  for (const char16_t* Name : {u"a.mp4", u"B.MKV", u"c.m2ts", u"d.webm", u"e.ts", u"f.rmvb"})
    EXPECT_TRUE(FFMpegFrameSourceExtension(Name)) << UnicodeToUtf8(Name);
  // Outside the list: the earlier predicate decides, and with none there the answer is yes.
  const auto Saved = IsFrameSourceExtensionHook;
  EXPECT_TRUE(FFMpegFrameSourceExtension(u"g.xyz"));
  EXPECT_EQ(IsFrameSourceExtensionHook, Saved);
  // A sound file opens no video source; the stream is left where it stood.
  RefPtr<TStream> S = ClipStream("stereo44k.flac");
  S->SetPosition(0);
  EXPECT_EQ(FFMpegFrameSourceHook(S, u"x.mp4", {}), nullptr);
  EXPECT_EQ(S->GetPosition(), 0);
  EXPECT_EQ(FFMpegFrameSourceHook(nullptr, u"x.mp4", {}), nullptr);
}

TEST_F(FFMpegVideoSourceTest, FramesAreReachedBySeekingOrDecodingOnAndPastTheEndLandsOnTheLast) {
  RefPtr<TVideoSource2> S = Source("show.mp4");
  ASSERT_TRUE(S->GoToFrame(30));  // a seek
  EXPECT_EQ(S->DecodedFrame, 30);
  EXPECT_EQ(S->Decoder->Frame.Time, 30 * 40000);
  ASSERT_TRUE(S->GoToFrame(32));  // on from there
  EXPECT_EQ(S->DecodedFrame, 32);
  EXPECT_EQ(S->Decoder->Frame.Time, 32 * 40000);
  ASSERT_TRUE(S->GoToFrame(5));  // back
  EXPECT_EQ(S->Decoder->Frame.Time, 5 * 40000);

  EXPECT_EQ(S->LastFrame, 0);
  ASSERT_TRUE(S->GoToFrame(1000));
  EXPECT_EQ(S->LastFrame, 49);
  EXPECT_EQ(S->DecodedFrame, 49);
  EXPECT_EQ(S->Decoder->Frame.Time, 49 * 40000);
  // Remembered: a later request beyond it is the last frame without a search.
  ASSERT_TRUE(S->GoToFrame(60));
  EXPECT_EQ(S->DecodedFrame, 49);
  ASSERT_TRUE(S->GoToFrame(-3));
  EXPECT_EQ(S->DecodedFrame, 0);

  RefPtr<TMemoryYUVImage> Image = New<TMemoryYUVImage>(320, 240, false, false);
  EXPECT_TRUE(S->CopyFrameToImage(Image));
  RefPtr<TSysBitmap> B = CreateSysBitmap(320, 240, PixelFormatR8G8B8);
  EXPECT_TRUE(S->CopyFrameToBitmap(B));
}

TEST_F(FFMpegVideoSourceTest, SeekTimeAndNextFrame) {
  RefPtr<TVideoSource2> S = Source("show.mp4");
  TFrameInfo Info;
  ASSERT_TRUE(S->SeekTime(1000, Info));
  EXPECT_EQ(Info.Index, -1);
  EXPECT_GE(Info.StartMs, 960);
  EXPECT_LE(Info.StartMs, 1000);
  EXPECT_DOUBLE_EQ(Info.EndMs, Info.StartMs + 33.333333333333336);
  const double First = Info.StartMs;
  ASSERT_TRUE(S->NextFrame(Info));
  EXPECT_DOUBLE_EQ(Info.StartMs, First + 40);
}

TEST_F(FFMpegVideoSourceTest, DecoderThreads) {
  const struct {
    int32_t Codec;
    bool Multi;
    int32_t Cores, Threads;
  } Cases[] = {{AV_CODEC_ID_H264, true, 8, 6},  {AV_CODEC_ID_H264, true, 16, 16}, {AV_CODEC_ID_HEVC, true, 4, 4},
               {AV_CODEC_ID_AV1, true, 2, 2},   {AV_CODEC_ID_VP9, false, 16, 1},  {AV_CODEC_ID_MPEG4, true, 16, 1},
               {AV_CODEC_ID_H264, true, 1, 1}};
  for (const auto& C : Cases) EXPECT_EQ(TVideoSource2::ThreadCountFor(C.Codec, C.Multi, C.Cores), C.Threads) << C.Codec << "/" << C.Cores;
  // The decoder clamps what it is given to 8.
  RefPtr<TFFMpegVideo> V = New<TFFMpegVideo>();
  RefPtr<TStream> Clip = ClipStream("show.mp4");
  ASSERT_TRUE(V->Open(Clip, u".mp4"));
  V->ThreadCount = 16;
  ASSERT_TRUE(V->DecodeNextFrame(INT64_MIN));
  EXPECT_EQ(V->CodecContext->thread_count, 8);
}

TEST_F(FFMpegVideoSourceTest, HardwareSlots) {
  const int32_t Before = TVideoSource2::HardwareSlotsInUse();
  TVideoExtParams Hardware;
  Hardware.UseHardware = 1;
  {
    // A demanding clip keeps its slot.
    RefPtr<TVideoSource2> D = Source("demanding.mp4", Hardware);
    EXPECT_TRUE(D->IsHardwareDecoded());
    EXPECT_EQ(TVideoSource2::HardwareSlotsInUse(), Before + 1);
  }
  EXPECT_EQ(TVideoSource2::HardwareSlotsInUse(), Before);
  // 720p at 30 frames a second is below the threshold: the slot goes back after opening.
  RefPtr<TVideoSource2> Light = Source("hd720.mp4", Hardware);
  EXPECT_FALSE(Light->IsHardwareDecoded());
  EXPECT_EQ(TVideoSource2::HardwareSlotsInUse(), Before);
  // Denoise never asks for one.
  TVideoExtParams Denoised = Hardware;
  Denoised.Denoise = 1;
  RefPtr<TVideoSource2> N = Source("demanding.mp4", Denoised);
  EXPECT_FALSE(N->IsHardwareDecoded());
  EXPECT_EQ(TVideoSource2::HardwareSlotsInUse(), Before);
  // Ten at most.
  std::vector<RefPtr<TVideoSource2>> Many;
  for (int32_t I = Before; I < TVideoSource2::MaxHardwareSlots + 1; ++I) Many.push_back(Source("demanding.mp4", Hardware));
  EXPECT_EQ(TVideoSource2::HardwareSlotsInUse(), TVideoSource2::MaxHardwareSlots);
  EXPECT_FALSE(Many.back()->IsHardwareDecoded());
  EXPECT_TRUE(Many.back()->HasPicture);
  Many.clear();
  EXPECT_EQ(TVideoSource2::HardwareSlotsInUse(), Before);
}

TEST_F(FFMpegVideoSourceTest, APathInAFilterDescriptionIsEscaped) {
  EXPECT_EQ(TVideoSource2::EscapeFilterPath(u"C:\\Videos\\clip.trf"), u"C\\\\:\\\\\\\\Videos\\\\\\\\clip.trf");
  EXPECT_EQ(TVideoSource2::EscapeFilterPath(u"plain"), u"plain");
  EXPECT_EQ(TVideoSource2::EscapeFilterPath(u""), u"");
}

// The presets file in the program's folder, for the test's lifetime.
class TPresetsFile {
public:
  explicit TPresetsFile(const char* Text) : Path(IncludeTrailingBackslash(ProgramFolder) + u"videofilters.ini") {
    RefPtr<TStream> S = CreateFileForWrite(Path, true);
    S->WriteData(Text, int32_t(std::char_traits<char>::length(Text)));
  }
  ~TPresetsFile() { DeleteFileForced(Path); }

private:
  std::u16string Path;
};

TEST_F(FFMpegVideoSourceTest, FilterDescriptionsComeFromThePresets) {
  TPresetsFile Presets(
      "[Main]\r\nDenoiseMedium=hqdn3d\r\nDenoiseStrong=hqdn3d=8\r\nStabilizationMedium=vidstabtransform=smoothing=10\r\n"
      "StabilizationStrong=vidstabtransform=smoothing=30\r\nStabilizationTripod=vidstabtransform=tripod=1\r\n");
  struct {
    uint8_t Denoise, Stabilize;
    int32_t DenoiseMode, StabilizationMode;
    const char16_t* Filter;
    const char16_t* Want;
  } Cases[] = {{1, 0, 0, 0, u"", u"hqdn3d"},
               {1, 0, 1, 0, u"", u"hqdn3d=8"},
               {0, 0, 0, 0, u"", u""},
               {1, 0, 0, 0, u"negate", u"negate"},  // the show's own description as it stands
               {0, 1, 0, 0, u"", u""},              // no transform file: no stabilization
               {1, 1, 0, 0, u"", u"hqdn3d"}};
  for (const auto& C : Cases) {
    TVideoExtParams P;
    P.Denoise = C.Denoise;
    P.Stabilize = C.Stabilize;
    P.DenoiseMode = C.DenoiseMode;
    P.StabilizationMode = C.StabilizationMode;
    P.Filter = C.Filter;
    RefPtr<TVideoSource2> S = Source("show.mkv", P);
    EXPECT_EQ(S->Decoder->FilterDescription, C.Want) << UnicodeToUtf8(C.Want);
    EXPECT_TRUE(S->HasPicture);  // without the filter library the clip plays unfiltered
  }
  // With a transform file for the video's name: stabilization reads a copy of it.
  const std::u16string Transform = TVideoSource2::TransformFileName(u"D:\\Clips\\show.mkv");
  EXPECT_EQ(TVideoSource2::TransformFileName(u"show.mkv"), Transform);
  EXPECT_TRUE(Transform.ends_with(u".trf"));
  {
    RefPtr<TStream> T = CreateFileForWrite(Transform, true);
    T->WriteData("transforms", 10);
  }
  ScopeExit Remove([&] { DeleteFileForced(Transform); });
  TVideoExtParams P;
  P.Stabilize = 1;
  P.StabilizationMode = 2;
  P.Zoom = 5;
  P.Denoise = 1;
  RefPtr<TVideoSource2> S = Source("show.mkv", P);
  const std::u16string D = S->Decoder->FilterDescription;
  const std::u16string Head = u"vidstabtransform=tripod=1:zoom=5:input=";
  ASSERT_TRUE(D.starts_with(Head)) << UnicodeToUtf8(D);
  ASSERT_TRUE(D.ends_with(u", hqdn3d")) << UnicodeToUtf8(D);
  EXPECT_TRUE(D.find(TVideoSource2::EscapeFilterPath(ExtractFileName(Transform))) != std::u16string::npos);
  EXPECT_EQ(D.find(TVideoSource2::EscapeFilterPath(Transform)), std::u16string::npos) << "a copy, not the file itself";
}

}  // namespace
}  // namespace app::ff_test
