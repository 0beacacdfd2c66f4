// The FFmpeg stream access and video decoder on clips Debian's ffmpeg encoded for the tests,
// each opened through a program stream named by its extension only: every frame with rising
// times and the decoder drained at the end, precise seeking, rotation, cover art, interlaced
// field rates, a picture against ffmpeg's own RGB, tags, and damaged input. Also the custom
// input's callbacks on their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "foundation/kxExceptions.h"
#include "foundation/kxLog.h"
#include "foundation/kvLog.h"
#include "media/ffmpeg/_MyUtils.h"
#include "media/tests/FFTestSupport.h"

namespace app::ff_test {
namespace {

class FFMpegVideoTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartFFmpeg(); }

  // A decoder over the clip, opened by the extension only.
  static RefPtr<TFFMpegVideo> OpenClip(const char* Name, const char16_t* Hint) {
    RefPtr<TFFMpegVideo> V = New<TFFMpegVideo>();
    RefPtr<TStream> S = ClipStream(Name);
    EXPECT_TRUE(S && V->Open(S, Hint)) << Name;
    return V;
  }

  // Decodes to the end: the frame times in order.
  static std::vector<int64_t> DecodeAll(TFFMpegVideo* V, int32_t Limit = 1000) {
    std::vector<int64_t> Times;
    while (int32_t(Times.size()) < Limit && V->DecodeNextFrame(INT64_MIN)) {
      EXPECT_NE(V->Output, nullptr);
      EXPECT_TRUE(V->Frame.Valid);
      Times.push_back(V->Frame.Time);
    }
    return Times;
  }
};

TEST_F(FFMpegVideoTest, EveryFrameDecodesWithRisingTimesAndTheDecoderIsDrainedAtTheEnd) {
  struct Case {
    const char* Clip;
    const char16_t* Hint;
    int32_t Frames, Width, Height, PixelFormat;
    int64_t FrameUs;
  };
  const Case Cases[] = {
      {"mpeg4.mp4", u".mp4", 50, 320, 240, AV_PIX_FMT_YUV420P, 40000},
      {"interlaced.ts", u".ts", 25, 720, 576, AV_PIX_FMT_YUV420P, 20000},
      {"ffv1-10bit.mkv", u".mkv", 20, 320, 240, AV_PIX_FMT_YUV420P10LE, 40000},
      {"rotation-minus90.mp4", u".mp4", 10, 320, 240, AV_PIX_FMT_YUV420P, 40000},
      {"cover-art.mp4", u".mp4", 10, 320, 240, AV_PIX_FMT_YUV420P, 40000},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Clip);
    RefPtr<TFFMpegVideo> V = OpenClip(C.Clip, C.Hint);
    EXPECT_EQ(V->Info.Width, C.Width);
    EXPECT_EQ(V->Info.Height, C.Height);
    EXPECT_EQ(V->Info.PixelFormat, C.PixelFormat);
    const std::vector<int64_t> Times = DecodeAll(V);
    // B-frames come out of the MPEG-4 decoder only when it is drained: all of them arrive.
    EXPECT_EQ(int32_t(Times.size()), C.Frames);
    ASSERT_FALSE(Times.empty());
    EXPECT_EQ(Times.front(), 0);
    for (size_t I = 1; I < Times.size(); ++I) EXPECT_EQ(Times[I] - Times[I - 1], C.FrameUs) << I;
    EXPECT_TRUE(V->EndOfStream);
    EXPECT_TRUE(V->IsEndOfStream());
    EXPECT_FALSE(V->DecodeNextFrame(INT64_MIN));
    EXPECT_EQ(V->Output, nullptr);
    EXPECT_EQ(V->Frame.Width, C.Width);
    EXPECT_EQ(V->Frame.PixelFormat, C.PixelFormat);
  }
}

TEST_F(FFMpegVideoTest, EachDecodedFrameCopiesIntoBitmapsAndPlanes) {
  for (const char* Clip : {"mpeg4.mp4", "ffv1-10bit.mkv", "interlaced.ts"}) {
    SCOPED_TRACE(Clip);
    RefPtr<TFFMpegVideo> V = OpenClip(Clip, u"");
    const int32_t W = V->Info.Width, H = V->Info.Height;
    RefPtr<TSysBitmap> B24 = CreateSysBitmap(W, H, PixelFormatR8G8B8);
    RefPtr<TSysBitmap> B32 = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
    RefPtr<TMemoryYUVImage> Planes = New<TMemoryYUVImage>(W, H, false, V->Info.BitDepth > 8);
    EXPECT_FALSE(V->CopyFrameToBitmap(B24));  // nothing decoded yet
    for (int32_t I = 0; I < 3; ++I) {
      ASSERT_TRUE(V->DecodeNextFrame(INT64_MIN));
      EXPECT_TRUE(V->CopyFrameToBitmap(B24));
      EXPECT_TRUE(V->CopyFrameToBitmap(B32));
      RefPtr<TFFVideoFormatConvertor> C;
      EXPECT_TRUE(FFFrameToTexture(Planes, TFFPicture::Of(V->Output), V->Frame.PixelFormat, C));
    }
    // The luma plane holds the decoder's samples (10-bit ones scaled to 16 bits).
    const AVFrame* F = V->Output;
    if (V->Info.BitDepth > 8) {
      uint16_t Sample = 0;
      std::memcpy(&Sample, F->data[0] + F->linesize[0] * 7 + 2 * 11, 2);
      EXPECT_EQ(Planes->Y16(YUVPlaneY, 11, 7), uint16_t(Sample << 6));
    } else {
      EXPECT_EQ(Planes->Y8(YUVPlaneY, 11, 7), F->data[0][F->linesize[0] * 7 + 11]);
    }
    // Only a bitmap of the picture's size takes it.
    RefPtr<TSysBitmap> Wrong = CreateSysBitmap(W - 2, H, PixelFormatR8G8B8);
    EXPECT_FALSE(V->CopyFrameToBitmap(Wrong));
    EXPECT_FALSE(V->CopyFrameToBitmap(nullptr));
  }
}

TEST_F(FFMpegVideoTest, AColourBarFrameMatchesFfmpegsOwnRGBWithin3) {
  std::ifstream In(std::string(APP_TEST_CLIPS) + "/bars.bgr", std::ios::binary);
  const std::vector<uint8_t> Want((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  RefPtr<TFFMpegVideo> V = OpenClip("bars.mkv", u".mkv");
  const int32_t W = V->Info.Width, H = V->Info.Height;
  ASSERT_EQ(Want.size(), size_t(W) * H * 3);
  ASSERT_TRUE(V->DecodeNextFrame(INT64_MIN));
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, PixelFormatR8G8B8);
  ASSERT_TRUE(V->CopyFrameToBitmap(B));
  int32_t Worst = 0;
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W * 3; ++X)
      Worst = std::max(Worst, std::abs(int32_t(B->Row8(Y)[X]) - int32_t(Want[size_t(Y) * W * 3 + X])));
  EXPECT_LE(Worst, 3);
}

TEST_F(FFMpegVideoTest, SeekPreciseLandsOnTheFirstFrameAtOrAfterTheTarget) {
  RefPtr<TFFMpegVideo> V = OpenClip("mpeg4.mp4", u".mp4");
  EXPECT_EQ(V->FrameCount, 50);
  EXPECT_EQ(V->Duration, 2000000);
  // A frame's own time, on either side of a key frame (every 12th).
  for (const int64_t Target : {1480000, 960000, 40000, 1920000}) {
    ASSERT_TRUE(V->SeekPrecise(Target)) << Target;
    EXPECT_EQ(V->Frame.Time, Target);
    ASSERT_TRUE(V->DecodeNextFrame(INT64_MIN));
    EXPECT_EQ(V->Frame.Time, Target + 40000);
  }
  // Between two frames without a frame count: the later one.
  V->FrameCount = 0;
  ASSERT_TRUE(V->SeekPrecise(1490000));
  EXPECT_EQ(V->Frame.Time, 1520000);
  ASSERT_TRUE(V->SeekPrecise(1480000));
  EXPECT_EQ(V->Frame.Time, 1480000);
  // Time 0: the first frame.
  ASSERT_TRUE(V->SeekPrecise(0));
  EXPECT_EQ(V->Frame.Time, 0);
  // Past the end: nothing to land on.
  EXPECT_FALSE(V->SeekPrecise(5000000));
  // A seek clears the end of the stream.
  ASSERT_TRUE(V->Seek(0));
  EXPECT_FALSE(V->EndOfStream);
  EXPECT_EQ(int32_t(DecodeAll(V).size()), 50);
}

TEST_F(FFMpegVideoTest, RotationFollowsTheDisplayMatrixClockwise) {
  // FFmpeg reports -90 degrees (counter-clockwise): the picture turns 90 clockwise.
  EXPECT_EQ(OpenClip("rotation-minus90.mp4", u".mp4")->Info.Rotation, 90);
  EXPECT_EQ(OpenClip("rotation-plus90.mp4", u".mp4")->Info.Rotation, 270);
  EXPECT_EQ(OpenClip("plain.mp4", u".mp4")->Info.Rotation, 0);
}

TEST_F(FFMpegVideoTest, CoverArtLeavesOneVideoStream) {
  RefPtr<TFFMpegVideo> V = OpenClip("cover-art.mp4", u".mp4");
  EXPECT_EQ(V->StreamCount, 2);
  EXPECT_EQ(V->VideoStreamCount, 1);
  EXPECT_EQ(V->FirstVideoStream, 0);
  EXPECT_EQ(V->Info.CodecName, u"MPEG4");
  EXPECT_EQ(V->FrameCount, 10);
}

TEST_F(FFMpegVideoTest, AnInterlacedFiftyFrameStreamReports25AfterItsFirstFrame) {
  RefPtr<TFFMpegVideo> V = OpenClip("interlaced.ts", u".ts");
  EXPECT_EQ(V->Info.CodecName, u"MPEG2");
  EXPECT_EQ(V->Info.FrameRate.num, 50);
  EXPECT_EQ(V->Info.FrameRate.den, 1);
  const int32_t Count = V->FrameCount;
  ASSERT_TRUE(V->DecodeNextFrame(INT64_MIN));
  EXPECT_TRUE(V->Frame.Interlaced);
  EXPECT_TRUE(V->Frame.TopFieldFirst);
  EXPECT_EQ(V->Info.FrameRate.num, 25);
  EXPECT_EQ(V->FrameCount, Count / 2);
  ASSERT_TRUE(V->DecodeNextFrame(INT64_MIN));
  EXPECT_EQ(V->Info.FrameRate.num, 25);
}

TEST_F(FFMpegVideoTest, StreamAndFileInformation) {
  RefPtr<TFFMpegVideo> V = OpenClip("ffv1-10bit.mkv", u".mkv");
  EXPECT_EQ(V->Info.BitDepth, 10);
  EXPECT_EQ(V->Info.CodecName, u"FFV1");
  EXPECT_EQ(V->Info.DisplayAspect, 320.0f / 240.0f);
  EXPECT_FALSE(V->Info.HasAlpha);
  const TFileStreamInfo F = V->GetFileInfo();
  EXPECT_EQ(F.Title, u"Clip \u00FC");
  EXPECT_EQ(F.Year, 2021);
  EXPECT_EQ(F.Track, 0);  // "x7" is no number
  EXPECT_EQ(F.Genre, u"Test");
  EXPECT_EQ(F.Duration, 800000);
  // Another stream index: logged and the defaults.
  TLogCapture Log;
  EXPECT_EQ(V->GetVideoStreamInfo(5).Width, -1);
  EXPECT_TRUE(Log.Has(u"ffmpeg: stream index #5 is invalid."));
  // Closed: the counts go back to -1.
  V->Close();
  EXPECT_EQ(V->StreamCount, -1);
  EXPECT_EQ(V->FirstVideoStream, -1);
  EXPECT_FALSE(V->DecodeNextFrame(INT64_MIN));
  EXPECT_EQ(V->GetFileInfo().StartTime, AV_NOPTS_VALUE);
}

// A damaged stream can leave any number in FFmpeg's colour fields: one FFmpeg does not name is
// read as "unspecified", never loaded as a value of its enumeration.
TEST_F(FFMpegVideoTest, ColourFieldsOutsideFFmpegsNamesReadAsUnspecified) {
  RefPtr<TFFMpegVideo> V = OpenClip("numbered.mkv", u".mkv");
  ASSERT_GE(V->FirstVideoStream, 0);
  AVCodecParameters* P = V->Stream->FormatContext->streams[V->FirstVideoStream]->codecpar;
  const int32_t Unknown = 200, Negative = -7;
  std::memcpy(&P->color_primaries, &Unknown, sizeof(Unknown));
  std::memcpy(&P->color_trc, &Unknown, sizeof(Unknown));
  std::memcpy(&P->color_space, &Negative, sizeof(Negative));
  const TVideoStreamInfo I = V->GetVideoStreamInfo(-1);
  EXPECT_EQ(I.ColorPrimaries, AVCOL_PRI_UNSPECIFIED);
  EXPECT_EQ(I.ColorTransfer, AVCOL_TRC_UNSPECIFIED);
  EXPECT_EQ(I.ColorSpace, AVCOL_SPC_UNSPECIFIED);
  P->color_primaries = AVCOL_PRI_BT2020;
  EXPECT_EQ(V->GetVideoStreamInfo(-1).ColorPrimaries, AVCOL_PRI_BT2020) << "a named value stays";
}

TEST_F(FFMpegVideoTest, DemandingClipsAndHardwareCodecs) {
  RefPtr<TFFMpegVideo> V = New<TFFMpegVideo>();
  struct Case {
    AVCodecID Codec;
    int32_t W, H, Num, Den;
    bool Demanding, Hardware;
  };
  const Case Cases[] = {{AV_CODEC_ID_H264, 1920, 1080, 30, 1, true, true},
                        {AV_CODEC_ID_H264, 1280, 720, 30, 1, false, true},
                        {AV_CODEC_ID_HEVC, 1920, 1080, 0, 0, true, true},  // no rate counts as 30
                        {AV_CODEC_ID_VP9, 1920, 1080, 25, 1, true, true},
                        {AV_CODEC_ID_VP9, 1280, 720, 25, 1, false, true},
                        {AV_CODEC_ID_AV1, 3840, 2160, 60, 1, false, true},
                        {AV_CODEC_ID_MPEG4, 3840, 2160, 60, 1, false, false}};
  for (const Case& C : Cases) {
    V->Info.CodecID = C.Codec;
    V->Info.Width = C.W;
    V->Info.Height = C.H;
    V->Info.FrameRate = {C.Num, C.Den};
    EXPECT_EQ(V->IsDemanding(), C.Demanding) << C.Codec << " " << C.W;
    EXPECT_EQ(V->SupportsHWDecoding(), C.Hardware) << C.Codec;
  }
  EXPECT_EQ(FFCodecDisplayName(AV_CODEC_ID_H264), u"H.264");
  EXPECT_EQ(FFCodecDisplayName(AV_CODEC_ID_MPEG2VIDEO), u"MPEG2");
  EXPECT_EQ(FFCodecDisplayName(AV_CODEC_ID_HEVC), u"HEVC");
  EXPECT_EQ(FFCodecDisplayName(AV_CODEC_ID_NONE), u"");
}

TEST_F(FFMpegVideoTest, HardwareDecodingAskedForFallsBackToSoftwareWhenThereIsNoDevice) {
  RefPtr<TFFMpegVideo> V = OpenClip("mpeg4.mp4", u".mp4");
  V->UseHWRequest = true;
  if (FFHardwareAvailable()) GTEST_SKIP() << "a decoding device exists here";
  EXPECT_TRUE(V->DecodeNextFrame(INT64_MIN));
  EXPECT_TRUE(V->UseHWDecoding);
  EXPECT_FALSE(V->FrameOnGPU);
  EXPECT_TRUE(FFHardwareInfo().ends_with(u"=Failed"));
}

TEST_F(FFMpegVideoTest, DamagedInputFailsCleanly) {
  // Bytes that are no media file: the open fails and the object stays usable.
  RefPtr<TMemoryStream> Junk = New<TMemoryStream>();
  std::vector<uint8_t> Bytes(5000);
  for (size_t I = 0; I < Bytes.size(); ++I) Bytes[I] = uint8_t(I * 37 + (I >> 3));
  Junk->WriteData(Bytes.data(), int32_t(Bytes.size()));
  Junk->SetPosition(0);
  RefPtr<TFFMpegVideo> V = New<TFFMpegVideo>();
  EXPECT_FALSE(V->Open(Junk, u".mp4"));
  EXPECT_EQ(V->StreamCount, -1);
  EXPECT_FALSE(V->DecodeNextFrame(INT64_MIN));
  EXPECT_FALSE(V->Seek(0));
  // A clip cut short and one with a stretch overwritten: whatever decodes, decodes; the end comes.
  RefPtr<TStream> Clip = ClipStream("interlaced.ts");
  std::vector<uint8_t> Whole(size_t(Clip->GetSize()));
  Clip->ReadData(Whole.data(), int32_t(Whole.size()));
  for (int32_t Variant = 0; Variant < 2; ++Variant) {
    std::vector<uint8_t> Cut = Whole;
    if (Variant == 0)
      Cut.resize(Cut.size() / 2);
    else
      std::fill(Cut.begin() + Cut.size() / 3, Cut.begin() + Cut.size() / 2, uint8_t(0x47));
    RefPtr<TMemoryStream> S = New<TMemoryStream>();
    S->WriteData(Cut.data(), int32_t(Cut.size()));
    S->SetPosition(0);
    ASSERT_TRUE(V->Open(S, u".ts")) << Variant;
    const size_t Frames = DecodeAll(V).size();
    EXPECT_GT(Frames, 5u) << Variant;
    EXPECT_LE(Frames, 25u) << Variant;
  }
}

TEST_F(FFMpegVideoTest, AFilterDescriptionFFmpegRefusesGivesWayToTheFixedOne) {
  ASSERT_TRUE(LoadFFMpegLibraries(LibrarySet(avFilter)));
  // A graph FFmpeg accepts: frames come out of it.
  RefPtr<TFFMpegVideo> V = OpenClip("mpeg4.mp4", u".mp4");
  V->FilterDescription = u"null";
  ASSERT_TRUE(V->DecodeNextFrame(INT64_MIN));
  ASSERT_NE(V->FilterGraph, nullptr);
  EXPECT_EQ(V->Output, V->Filtered);
  EXPECT_EQ(V->Frame.Width, 320);
  RefPtr<TSysBitmap> B = CreateSysBitmap(320, 240, PixelFormatR8G8B8);
  EXPECT_TRUE(V->CopyFrameToBitmap(B));
  // One it refuses: the fixed colour filter instead (where the filter library has it).
  TLogCapture Log;
  RefPtr<TFFMpegVideo> W = OpenClip("mpeg4.mp4", u".mp4");
  W->FilterDescription = u"no_such_filter=1";
  ASSERT_TRUE(W->DecodeNextFrame(INT64_MIN));
  EXPECT_TRUE(Log.Has(u"ffmpeg: Error while parsing filter graph"));
  if (W->FilterGraph) {
    EXPECT_EQ(W->Output, W->Filtered);
  } else {
    EXPECT_EQ(W->Output, W->Decoded);  // no graph at all: frames pass unfiltered
  }
  EXPECT_EQ(int32_t(DecodeAll(W).size()), 49);
}

// ---------------------------------------------------------------------------------------------
// The custom input's callbacks

TEST(FFCallbackTest, SeekTakesTheForceFlagAndRefusesUnknownOrigins) {
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  std::vector<uint8_t> Data(100, 1);
  S->WriteData(Data.data(), 100);
  struct Case {
    int64_t Offset;
    int Whence;
    int64_t Result, Position;
  };
  const Case Cases[] = {
      {10, SEEK_SET, 10, 10},
      {20, SEEK_SET | AVSEEK_FORCE, 20, 20},
      {5, SEEK_CUR, 25, 25},
      {-5, SEEK_CUR | AVSEEK_FORCE, 20, 20},
      {-10, SEEK_END, 90, 90},
      {0, AVSEEK_SIZE, 100, 90},
      {0, AVSEEK_SIZE | AVSEEK_FORCE, 100, 90},
      {0, 7, AVERROR(EINVAL), 90},
      {-1, SEEK_SET, AVERROR(EINVAL), 90},
      {INT64_MAX, SEEK_END, AVERROR(EINVAL), 90},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(FFSeekCallback(S.Get(), C.Offset, C.Whence), C.Result) << C.Offset << " " << C.Whence;
    EXPECT_EQ(S->GetPosition(), C.Position) << C.Offset << " " << C.Whence;
  }
  EXPECT_EQ(FFSeekCallback(nullptr, 0, SEEK_SET), AVERROR(EINVAL));
}

// A stream whose reads and seeks fail with the program's exceptions.
class TFailingStream : public TMemoryStream {
public:
  int32_t Read(void*, int32_t, int32_t, int32_t) override { throw EStreamReadError(); }
  void SetPosition(int64_t) override { throw EStreamError(u"Invalid Operation"); }
};

TEST(FFCallbackTest, ReadsGiveBytesThenTheEndAndNoExceptionLeavesACallback) {
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  const uint8_t Data[5] = {1, 2, 3, 4, 5};
  S->WriteData(Data, 5);
  S->SetPosition(0);
  uint8_t Buf[8] = {};
  EXPECT_EQ(FFReadCallback(S.Get(), Buf, 8), 5);
  EXPECT_EQ(Buf[4], 5);
  EXPECT_EQ(FFReadCallback(S.Get(), Buf, 8), AVERROR_EOF);
  RefPtr<TFailingStream> F = New<TFailingStream>();
  EXPECT_EQ(FFReadCallback(F.Get(), Buf, 8), AVERROR(EIO));
  EXPECT_EQ(FFSeekCallback(F.Get(), 3, SEEK_SET), AVERROR(EIO));
}

}  // namespace
}  // namespace app::ff_test
