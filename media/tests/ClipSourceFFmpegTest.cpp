// Clip sources over files ffmpeg encoded for the tests: sound clips as long as their sound, and
// the reverse and speed sources over a real video source.
#include <gtest/gtest.h>

#include <cstdlib>

#include "imagefiles/ImageFiles.h"
#include "media/ReverseVideoSource.h"
#include "media/SoundVideoSource.h"
#include "media/SpeedVideoSource.h"
#include "media/tests/FFTestSupport.h"

namespace app::ff_test {

namespace {

class ClipSourceFFmpegTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    StartFFmpeg();
    Initialize_imagefiles();
  }
};

RefPtr<TSysBitmap> Frame24(TFrameSource* S, int32_t Index) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(S->Params.Width, S->Params.Height, PixelFormatR8G8B8);
  TFrameInfo Info;
  EXPECT_TRUE(S->GetFrameInfo(Index, Info)) << Index;
  EXPECT_TRUE(S->CopyFrameToBitmap(B.Get())) << Index;
  return B;
}

int32_t MaxDifference(TSysBitmap* A, TSysBitmap* B) {
  int32_t D = 0;
  for (int32_t Y = 0; Y < A->Height; ++Y)
    for (int32_t X = 0; X < A->Width * 3; ++X) D = std::max(D, std::abs(A->Row8(Y)[X] - B->Row8(Y)[X]));
  return D;
}

}  // namespace

TEST_F(ClipSourceFFmpegTest, SoundClipsLastAsLongAsTheirSound) {
  for (const char* Name : {"stereo48k.flac", "stereo.mp3", "surround.m4a"}) {
    RefPtr<TFrameSource> S = CreateFrameSource(ClipStream(Name), u"C:\\show\\" + Utf8ToUnicodeStr(Name), {});
    ASSERT_NE(dynamic_cast<TSoundVideoSource*>(S.Get()), nullptr) << Name;
    EXPECT_NEAR(S->Params.FrameCount, 180, 2) << Name << ": 3 s at 60 frames a second";
  }
}

TEST_F(ClipSourceFFmpegTest, ReverseFramesEqualTheFilesOwnFrames) {
  RefPtr<TFrameSource> Forward = CreateFrameSource(ClipStream("show.mp4"), u"show.mp4", {});
  RefPtr<TFrameSource> Inner = CreateFrameSource(ClipStream("show.mp4"), u"show.mp4", {});
  ASSERT_TRUE(Forward && Inner);
  RefPtr<TReverseSource> Back = New<TReverseSource>(Inner);
  EXPECT_EQ(Back->Params.Width, 320);
  for (int32_t I = 49; I >= 25; I -= 3) {
    RefPtr<TSysBitmap> Want = Frame24(Forward.Get(), I);
    RefPtr<TSysBitmap> Got = Frame24(Back.Get(), I);
    EXPECT_LE(MaxDifference(Want.Get(), Got.Get()), 2) << "frame " << I;
  }
}

TEST_F(ClipSourceFFmpegTest, SpeedCurveSeeksTheFileInClipTime) {
  RefPtr<TFrameSource> Inner = CreateFrameSource(ClipStream("show.mp4"), u"show.mp4", {});
  ASSERT_NE(Inner, nullptr);
  RefPtr<TSpeedVideoSource> S = New<TSpeedVideoSource>(Inner);
  S->SetCurve(New<TSpeedHelper>(TByteString::FromString("0,0.5")));
  TFrameInfo Info;
  ASSERT_TRUE(S->SeekTime(1000, Info));
  // Show 1000 ms is clip 500 ms: frame 12 at 25 frames a second, 480 to 520 ms of the clip.
  EXPECT_NEAR(Info.StartMs, 960, 1e-6);
  EXPECT_GT(Info.EndMs, 1000) << "the frame's end, twice as far on the show's time line";
}

}  // namespace app::ff_test
