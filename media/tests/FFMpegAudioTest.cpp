// FFmpeg's audio in the source model, on files Debian's ffmpeg encoded for the tests (FLAC, AAC,
// AC3, MP2 and MP3; stereo, 5.1 and mono): the decoder's blocks and its seeks, the source's
// format and length against ffmpeg's own decoding, and the sample converter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "media/ffmpeg/FFMpegAudioSource.h"
#include "media/ffmpeg/_MyUtils.h"
#include "media/tests/FFTestSupport.h"
#include "media/tests/MediaTestSupport.h"

namespace app::ff_test {
namespace {

using media_test::Format16;
using media_test::StreamOf;
using media_test::Wav16;

class FFMpegAudioTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartFFmpeg(); }

  static RefPtr<TFFMpegAudio> OpenAudio(const char* Name, bool KeepSourceRate) {
    RefPtr<TFFMpegAudio> A = New<TFFMpegAudio>();
    RefPtr<TStream> S = ClipStream(Name);
    EXPECT_TRUE(S && A->Open(S, Utf8ToUnicodeStr(Name), KeepSourceRate)) << Name;
    return A;
  }

  // Every byte of a source.
  static std::vector<uint8_t> ReadAll(TAudioSource* S) {
    std::vector<uint8_t> All;
    std::vector<uint8_t> Buf(65536);
    for (int32_t Idle = 0; Idle < 3;) {
      const int32_t N = S->Read(Buf.data(), int32_t(Buf.size()));
      if (N <= 0) {
        ++Idle;
        continue;
      }
      Idle = 0;
      All.insert(All.end(), Buf.begin(), Buf.begin() + N);
    }
    return All;
  }

  static int64_t ReferenceBytes(const char* Name) {
    return int64_t(std::filesystem::file_size(std::string(APP_TEST_CLIPS) + "/" + Name + ".s16"));
  }
};

TEST_F(FFMpegAudioTest, SampleFormatsAndChannelLayoutsMapBothWays) {
  const struct {
    int32_t Bits;
    uint8_t Flags;
    int32_t FF;
  } Cases[] = {{8, 0, AV_SAMPLE_FMT_U8},   {16, 1, AV_SAMPLE_FMT_S16},  {32, 1, AV_SAMPLE_FMT_S32},
               {32, 3, AV_SAMPLE_FMT_FLT}, {64, 3, AV_SAMPLE_FMT_DBL},  {64, 1, AV_SAMPLE_FMT_S64},
               {8, 4, AV_SAMPLE_FMT_U8P},  {16, 5, AV_SAMPLE_FMT_S16P}, {32, 5, AV_SAMPLE_FMT_S32P},
               {32, 7, AV_SAMPLE_FMT_FLTP}, {64, 7, AV_SAMPLE_FMT_DBLP}, {64, 5, AV_SAMPLE_FMT_S64P}};
  for (const auto& C : Cases) {
    TAudioFormat F;
    F.SetSampleFormat({C.Bits, C.Flags});
    EXPECT_EQ(FFSampleFormatOf(F), C.FF) << C.Bits << "/" << int(C.Flags);
    EXPECT_EQ(AudioSampleTypeOf(C.FF), (TSampleFormat{C.Bits, C.Flags})) << C.FF;
  }
  TAudioFormat Odd;
  Odd.SetSampleFormat({24, asf_Signed});
  EXPECT_EQ(FFSampleFormatOf(Odd), -1);
  Odd.SetSampleFormat({16, 0});  // unsigned 16 bits has no FFmpeg form
  EXPECT_EQ(FFSampleFormatOf(Odd), -1);
  EXPECT_EQ(AudioSampleTypeOf(AV_SAMPLE_FMT_NONE), (TSampleFormat{0, 0}));

  EXPECT_EQ(FFChannelLayoutOf(3), uint64_t(AV_CH_LAYOUT_STEREO));
  EXPECT_EQ(FFChannelLayoutOf(4), uint64_t(AV_CH_FRONT_CENTER));
  EXPECT_EQ(FFChannelLayoutOf(0x3F), uint64_t(AV_CH_LAYOUT_5POINT1_BACK));
  EXPECT_EQ(FFChannelLayoutOf(1 << 18), uint64_t(AV_CH_STEREO_LEFT));
  EXPECT_EQ(FFChannelLayoutOf(1 << 24), uint64_t(AV_CH_LOW_FREQUENCY_2));
  EXPECT_EQ(ChannelMaskOf(AV_CH_FRONT_CENTER), MonoLayout);
  EXPECT_EQ(ChannelMaskOf(AV_CH_LAYOUT_STEREO), StereoLayout);
  EXPECT_EQ(ChannelMaskOf(AV_CH_LAYOUT_STEREO_DOWNMIX), (TChannelLayout{2, (1 << 18) | (1 << 19)}));
  EXPECT_EQ(ChannelMaskOf(AV_CH_TOP_BACK_RIGHT | (uint64_t(1) << 40)), (TChannelLayout{1, 1 << 17}));
}

TEST_F(FFMpegAudioTest, SixteenBitStereoAt44100PassesWithoutAResampler) {
  RefPtr<TFFMpegAudio> A = OpenAudio("stereo44k.flac", false);
  EXPECT_EQ(A->Info.CodecName, u"FLAC");
  EXPECT_EQ(A->Info.Channels, 2);
  EXPECT_EQ(A->Info.SampleRate, 44100);
  ASSERT_TRUE(A->DecodeNextBlock());
  EXPECT_EQ(A->Resampler, nullptr);
  EXPECT_TRUE(A->Block.Valid);
  EXPECT_EQ(A->Block.BytesPerSecond, 44100 * 4);
  EXPECT_EQ(A->Block.Time, 0);
  EXPECT_GT(A->Block.Size, 0);
  EXPECT_EQ(A->Block.BlockDuration, std::llround(A->Block.Size * 1e6 / 4 / 44100));
  // The 48 kHz file needs one.
  RefPtr<TFFMpegAudio> B = OpenAudio("stereo48k.flac", false);
  ASSERT_TRUE(B->DecodeNextBlock());
  EXPECT_NE(B->Resampler, nullptr);
  EXPECT_EQ(B->Block.SampleRate, 44100);
}

// A file may announce any rate; one far beyond what any sound is recorded at is no sound for
// FFmpeg's decoder to play (kept as the output rate, its block sizes overflowed).
TEST_F(FFMpegAudioTest, AFileAnnouncingARateBeyondAnySoundIsRefused) {
  const std::vector<int16_t> Samples(2000, 1000);
  struct Case {
    int32_t Rate;
    bool Opens;
  };
  for (const Case C : {Case{384000, true}, Case{768000, true}, Case{768001, false}, Case{1493220224, false}}) {
    RefPtr<TFFMpegAudio> A = New<TFFMpegAudio>();
    RefPtr<TStream> File = StreamOf(Wav16(Samples, 2, C.Rate));
    EXPECT_EQ(A->Open(File.Get(), u"rate.wav", true), C.Opens) << C.Rate;
    EXPECT_EQ(A->Block.SampleRate, C.Opens ? C.Rate : 44100) << C.Rate;
  }
}

TEST_F(FFMpegAudioTest, FiveOneArrivesAsStereoAndMonoStaysMono) {
  for (const char* Name : {"surround.m4a", "surround.ac3"}) {
    RefPtr<TFFMpegAudio> A = OpenAudio(Name, true);
    EXPECT_EQ(A->Info.Channels, 6) << Name;
    RefPtr<TAudioSource> S = New<TFFMpegAudioSource>(A, ClipStream(Name), 0);
    EXPECT_EQ(S->Format.Channels, 2) << Name;
    EXPECT_EQ(S->Format.ChannelMask, 3) << Name;
    EXPECT_EQ(S->Format.SampleRate, 48000) << Name;
    EXPECT_EQ(S->Format.BitsPerSample, 16) << Name;
    EXPECT_EQ(S->Format.SampleFlags, asf_Signed) << Name;
  }
  RefPtr<TFFMpegAudio> M = OpenAudio("mono.mp2", true);
  RefPtr<TAudioSource> S = New<TFFMpegAudioSource>(M, ClipStream("mono.mp2"), 0);
  EXPECT_EQ(S->Format.Channels, 1);
  EXPECT_EQ(S->Format.ChannelMask, 4);
  EXPECT_EQ(S->Format.SampleRate, 44100);
}

TEST_F(FFMpegAudioTest, EachFilesLengthMatchesFfmpegsOwnDecodingWithinABlock) {
  for (const char* Name : {"stereo48k.flac", "stereo44k.flac", "surround.m4a", "surround.ac3", "mono.mp2", "stereo.mp3"}) {
    RefPtr<TStream> Stream = ClipStream(Name);
    RefPtr<TAudioSource> S = FFMpegAudioSourceHook(Stream.Get(), u"x", 0);
    ASSERT_TRUE(Is<TFFMpegAudioSource>(S.Get())) << Name;
    const std::vector<uint8_t> All = ReadAll(S);
    const int64_t Want = ReferenceBytes(Name);
    // The largest block of these files: 4608 frames of FLAC.
    EXPECT_NEAR(double(All.size()), double(Want), 4608.0 * S->BlockAlign) << Name;
    EXPECT_NEAR(S->Duration, 3000, 80) << Name;
    EXPECT_EQ(S->Position, int64_t(All.size()));
  }
}

TEST_F(FFMpegAudioTest, ASeekToZeroBeforeDecodingSucceedsAndMp2AndAc3DecodeABlockFirst) {
  for (const char* Name : {"stereo44k.flac", "mono.mp2", "surround.ac3", "surround.m4a"}) {
    RefPtr<TFFMpegAudio> A = OpenAudio(Name, true);
    EXPECT_TRUE(A->Seek(0)) << Name;
    EXPECT_TRUE(A->Block.Valid) << Name;
    EXPECT_GE(A->BlockCount, 1) << Name;
  }
  // A seek into the file lands on the first block at or after the time.
  RefPtr<TFFMpegAudio> A = OpenAudio("stereo44k.flac", true);
  ASSERT_TRUE(A->Seek(1500000));
  EXPECT_GE(A->Block.Time, 1500000);
  EXPECT_LT(A->Block.Time, 1500000 + A->Block.BlockDuration + 1);
}

TEST_F(FFMpegAudioTest, ASourceStartedLaterBeginsWithTheBlockItsSeekReached) {
  RefPtr<TFFMpegAudio> A = OpenAudio("stereo44k.flac", true);
  RefPtr<TFFMpegAudioSource> S = New<TFFMpegAudioSource>(A, ClipStream("stereo44k.flac"), 1500);
  const int64_t Reached = A->Block.Time;
  ASSERT_GE(Reached, 1500000);
  uint8_t Buf[16];
  ASSERT_EQ(S->Read(Buf, 16), 16);
  EXPECT_EQ(A->Block.Time, Reached);  // handed out, not skipped for the next one
  // What follows covers the rest of the file within a block.
  const std::vector<uint8_t> Rest = ReadAll(S);
  EXPECT_NEAR(double(Rest.size() + 16), 1.5 * 44100 * 4, 4608.0 * 4);
}

TEST_F(FFMpegAudioTest, AStartAtOrPastTheDurationGivesNoSource) {
  const auto Saved = CreateAudioSourceHook;
  ScopeExit Restore([&] { CreateAudioSourceHook = Saved; });
  CreateAudioSourceHook = nullptr;  // nothing to fall back to
  for (const double Start : {3000.0, 5000.0}) {
    RefPtr<TStream> Stream = ClipStream("stereo44k.flac");
    EXPECT_EQ(FFMpegAudioSourceHook(Stream.Get(), u"stereo44k.flac", Start), nullptr) << Start;
    EXPECT_EQ(Stream->GetPosition(), 0);
  }
  RefPtr<TStream> Stream = ClipStream("stereo44k.flac");
  EXPECT_NE(FFMpegAudioSourceHook(Stream.Get(), u"stereo44k.flac", 2900), nullptr);
  // Not audio at all.
  RefPtr<TStream> Junk = StreamOf(testsupport::TBytes(1000, 0x5A));
  EXPECT_EQ(FFMpegAudioSourceHook(Junk.Get(), u"junk.wav", 0), nullptr);
}

TEST_F(FFMpegAudioTest, The48kTo44kConverterWorksInBlocksOf1120And1029Frames) {
  RefPtr<TStream> Stream = ClipStream("stereo48k.flac");
  RefPtr<TAudioSource> S = FFMpegAudioSourceHook(Stream.Get(), u"stereo48k.flac", 0);
  ASSERT_NE(S, nullptr);
  RefPtr<TAudioSource> C = ConvertAudioSource(S, Format16(44100, 2));
  auto* Conv = dynamic_cast<TFFMpegAudioConverter*>(C.Get());
  ASSERT_NE(Conv, nullptr);
  EXPECT_EQ(Conv->RateIn, 160);
  EXPECT_EQ(Conv->RateOut, 147);
  EXPECT_EQ(Conv->InBytes, 1120 * 4);
  EXPECT_EQ(Conv->OutBytes, 1029 * 4);
  const std::vector<uint8_t> All = ReadAll(C);
  EXPECT_NEAR(double(All.size()) / 4, 3 * 44100, 1029);
}

// A WAV of a frame count no block divides: after the last, short read only the frames read are
// converted, so the end holds no stale audio and the length follows the rate ratio.
TEST_F(FFMpegAudioTest, TheConverterConvertsOnlyTheFramesOfAShortRead) {
  const int32_t Frames = 1120 * 10 + 100;
  std::vector<int16_t> Samples(size_t(Frames) * 2);
  for (size_t I = 0; I < Samples.size(); ++I) Samples[I] = int16_t(I % 2 ? 8000 : -8000);
  RefPtr<TAudioSource> Wav = CreateAudioSource(StreamOf(Wav16(Samples, 2, 48000)), u"", 0);
  ASSERT_NE(Wav, nullptr);
  RefPtr<TAudioSource> C = FFMpegAudioConverterHook(Wav.Get(), Format16(44100, 2));
  ASSERT_NE(C, nullptr);
  const std::vector<uint8_t> All = ReadAll(C);
  const double Expected = Frames * 147.0 / 160.0;
  EXPECT_LE(double(All.size()) / 4, Expected + 1);
  EXPECT_GT(double(All.size()) / 4, Expected - 64);  // the resampler's delay at most
}

// A converter whose resampler FFmpeg refuses fails in its making and leaves nothing of FFmpeg's
// behind (the sanitizer build's leak check at the program's end sees what it allocated).
TEST_F(FFMpegAudioTest, AConverterThatCannotBeMadeLeavesNothingBehind) {
  std::vector<int16_t> Samples(2000);
  RefPtr<TAudioSource> Wav = CreateAudioSource(StreamOf(Wav16(Samples, 2, 48000)), u"", 0);
  ASSERT_NE(Wav, nullptr);
  TAudioFormat NoSpeakers = Format16(44100, 2);
  NoSpeakers.ChannelMask = 0;
  const int32_t Live = LiveInstanceCount();
  EXPECT_THROW(New<TFFMpegAudioConverter>(Wav, NoSpeakers), EAssertionFailed);
  EXPECT_EQ(LiveInstanceCount(), Live);
}

TEST_F(FFMpegAudioTest, TheConverterRefusesPlanarAndUnnamedFormats) {
  std::vector<int16_t> Samples(2000);
  RefPtr<TAudioSource> Wav = CreateAudioSource(StreamOf(Wav16(Samples, 2, 48000)), u"", 0);
  ASSERT_NE(Wav, nullptr);
  TAudioFormat Planar = Format16(44100, 2);
  Planar.SampleFlags |= asf_Planar;
  EXPECT_EQ(FFMpegAudioConverterHook(Wav.Get(), Planar), nullptr);
  TAudioFormat Odd = Format16(44100, 2);
  Odd.BitsPerSample = 24;
  EXPECT_EQ(FFMpegAudioConverterHook(Wav.Get(), Odd), nullptr);
  TAudioFormat NoSpeakers = Format16(44100, 2);
  NoSpeakers.ChannelMask = 0;
  EXPECT_EQ(FFMpegAudioConverterHook(Wav.Get(), NoSpeakers), nullptr);
  EXPECT_EQ(FFMpegAudioConverterHook(nullptr, Format16(44100, 2)), nullptr);
  // A float target is FFmpeg's.
  TAudioFormat Float = Format16(44100, 2);
  Float.SetSampleFormat({32, asf_Signed | asf_Float});
  EXPECT_NE(FFMpegAudioConverterHook(Wav.Get(), Float), nullptr);
}

}  // namespace
}  // namespace app::ff_test
