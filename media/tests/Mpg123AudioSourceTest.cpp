// MP3 through libmpg123, on a file Debian's ffmpeg encoded with LAME: the exact length after the
// scan against ffmpeg's own decoding, seeks by milliseconds, which names the MP3 reader takes,
// a damaged file, and the reader callbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "foundation/Lang.h"
#include "media/ffmpeg/FFMpegAudioSource.h"
#include "media/kvMpeg123AudioSource.h"
#include "media/tests/FFTestSupport.h"
#include "media/tests/MediaTestSupport.h"

namespace app::ff_test {
namespace {

using media_test::StreamOf;

std::vector<uint8_t> ClipBytes(const char* Name) {
  std::ifstream F(std::string(APP_TEST_CLIPS) + "/" + Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

class Mpg123AudioSourceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartFFmpeg(); }

  static RefPtr<TMP3Decoder> OpenMp3(const char* Name) {
    RefPtr<TMP3Decoder> D = New<TMP3Decoder>();
    EXPECT_TRUE(D->Open(ClipStream(Name), Utf8ToUnicodeStr(Name))) << Name;
    return D;
  }
};

TEST_F(Mpg123AudioSourceTest, TheScanGivesTheExactLength) {
  RefPtr<TMP3Decoder> D = OpenMp3("stereo.mp3");
  EXPECT_EQ(D->Rate, 44100);
  EXPECT_EQ(D->Channels, 2);
  EXPECT_EQ(D->Bitrate, 128);
  EXPECT_GT(D->OutBlockSize, 0);
  // Both decoders drop the encoder's padding that the LAME header declares.
  const std::vector<uint8_t> Ref = ClipBytes("stereo.mp3.s16");
  EXPECT_EQ(D->SamplesCount, int64_t(Ref.size() / 4));
  EXPECT_EQ(D->Duration, double(Round64(double(D->SamplesCount) * 1000 / 44100)));
  int64_t Bytes = 0;
  while (D->Read() && !D->EndOfStream) Bytes += D->Done;
  Bytes += D->Done;
  EXPECT_EQ(Bytes, D->SamplesCount * 4);
  EXPECT_EQ(D->SamplePos, D->SamplesCount);
}

TEST_F(Mpg123AudioSourceTest, SeeksByMillisecondsLandOnTheSampleFrame) {
  RefPtr<TMP3Decoder> D = OpenMp3("stereo.mp3");
  const std::vector<uint8_t> Ref = ClipBytes("stereo.mp3.s16");
  for (const double Ms : {1000.0, 2500.0, 10.0}) {
    ASSERT_TRUE(D->SeekMs(Ms));
    const int64_t Frame = Round64(44100 * Ms / 1000);
    EXPECT_EQ(D->SamplePos, Frame);
    ASSERT_TRUE(D->Read());
    // The samples there are ffmpeg's samples there (the two decoders round apart by a step).
    const auto* Got = reinterpret_cast<const int16_t*>(D->Buffer.data());
    const auto* Want = reinterpret_cast<const int16_t*>(Ref.data()) + Frame * 2;
    int32_t Worst = 0;
    for (int32_t I = 0; I < 512; ++I) Worst = std::max(Worst, std::abs(Got[I] - Want[I]));
    EXPECT_LE(Worst, 4) << Ms;
  }
}

TEST_F(Mpg123AudioSourceTest, DotMp3InAnyCaseIsTheMp3ReadersAndAnMp3UnderAnotherNameIsFFmpegs) {
  RefPtr<TAudioSource> Upper = CreateAudioSource(ClipStream("stereo.mp3"), u"C:\\Music\\SONG.MP3", 0);
  auto* M = dynamic_cast<TMpg123AudioSource*>(Upper.Get());
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->Format.SampleRate, 44100);
  EXPECT_EQ(M->Format.Channels, 2);
  EXPECT_EQ(M->Format.BitsPerSample, 16);
  EXPECT_EQ(M->Duration, M->Decoder->Duration);
  RefPtr<TAudioSource> Other = CreateAudioSource(ClipStream("stereo-mp3.bin"), u"C:\\Music\\song.bin", 0);
  EXPECT_TRUE(Is<TFFMpegAudioSource>(Other.Get()));
  // A later start seeks there; the position counts from the start of the sound.
  RefPtr<TAudioSource> Later = CreateAudioSource(ClipStream("stereo.mp3"), u"song.mp3", 1000);
  auto* L = dynamic_cast<TMpg123AudioSource*>(Later.Get());
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Decoder->SamplePos, 44100);
  EXPECT_EQ(L->Position, 44100 * 4);
}

TEST_F(Mpg123AudioSourceTest, ADamagedFileWithoutLengthIsRefusedAndGoesOn) {
  TLogCapture Log;
  RefPtr<TMP3Decoder> D = New<TMP3Decoder>();
  EXPECT_FALSE(D->Open(ClipStream("damaged.mp3"), u"damaged.mp3"));
  EXPECT_TRUE(Log.Has(u"Cannot detect SamplesCount for MP3. mpg123_length() returns 0"));
  // Refused here, the stream goes on from where it stood to the hooks installed before: FFmpeg
  // makes what it can of the frames.
  RefPtr<TStream> S = ClipStream("damaged.mp3");
  RefPtr<TAudioSource> Next = Mpg123AudioSourceHook(S.Get(), u"damaged.mp3", 0);
  EXPECT_FALSE(Is<TMpg123AudioSource>(Next.Get()));
}

TEST_F(Mpg123AudioSourceTest, TheReadersSeekReportsTheSizeAndStaysInTheStream) {
  RefPtr<TMP3Source> Source = New<TMP3Source>(StreamOf(testsupport::TBytes(1000, 1)));
  struct {
    off_t Offset;
    int Whence;
    off_t Result;
  } Cases[] = {{0, SEEK_END, 1000}, {100, SEEK_SET, 100}, {50, SEEK_CUR, 150}, {-500, SEEK_CUR, 0},
               {5000, SEEK_SET, 1000}, {-10, SEEK_END, 990}, {123, 7, 0}};
  for (const auto& C : Cases) EXPECT_EQ(MP3SeekCallback(Source.Get(), C.Offset, C.Whence), C.Result) << C.Whence;
  EXPECT_EQ(Source->Pos, 990);  // an unknown origin did not move it
  uint8_t Buf[64];
  EXPECT_EQ(MP3ReadCallback(Source.Get(), Buf, 64), 10);
  EXPECT_EQ(Source->Pos, 1000);
  EXPECT_EQ(MP3ReadCallback(Source.Get(), Buf, 64), 0);
}

}  // namespace
}  // namespace app::ff_test
