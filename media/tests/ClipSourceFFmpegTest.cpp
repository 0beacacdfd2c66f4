// Clip sources over files ffmpeg encoded for the tests: sound clips as long as their sound, and
// the reverse and speed sources over a real video source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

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

// Frame Index at the source's level, as a 24-bit bitmap and as Y, U and V planes.
RefPtr<TSysBitmap> Frame24(TFrameSource* S, int32_t Index) {
  RefPtr<TSysBitmap> B = CreateSysBitmapOfSize(S->LevelSize(), PixelFormatR8G8B8);
  TFrameInfo Info;
  EXPECT_TRUE(S->GetFrameInfo(Index, Info)) << Index;
  EXPECT_TRUE(S->CopyFrameToBitmap(B.Get())) << Index;
  return B;
}

RefPtr<TSimpleYUV> FramePlanes(TFrameSource* S, int32_t Index) {
  const TBitmapSize L = S->LevelSize();
  RefPtr<TSimpleYUV> P = New<TSimpleYUV>(L.Width, L.Height);
  TFrameInfo Info;
  EXPECT_TRUE(S->GetFrameInfo(Index, Info)) << Index;
  EXPECT_TRUE(S->CopyFrameToImage(P.Get())) << Index;
  return P;
}

RefPtr<TFrameSource> Open(const char* Name) {
  RefPtr<TFrameSource> S = CreateFrameSource(ClipStream(Name), Utf8ToUnicodeStr(Name), {});
  EXPECT_NE(S, nullptr) << Name;
  return S;
}

// Plane I of a level against the same plane of the whole frame (Scale of it per texel): where
// the whole frame is one value over the texel's block and two around it, the level has that
// value. The texels so compared.
int32_t CompareWhereFlat(TSysBitmap* Level, TSysBitmap* Whole, int32_t Scale) {
  int32_t Compared = 0;
  for (int32_t Y = 0; Y < Level->Height; ++Y)
    for (int32_t X = 0; X < Level->Width; ++X) {
      int32_t Low = 255, High = 0;
      for (int32_t YY = std::max(0, (Y - 2) * Scale); YY < std::min(Whole->Height, (Y + 3) * Scale); ++YY)
        for (int32_t XX = std::max(0, (X - 2) * Scale); XX < std::min(Whole->Width, (X + 3) * Scale); ++XX) {
          Low = std::min<int32_t>(Low, Whole->Row8(YY)[XX]);
          High = std::max<int32_t>(High, Whole->Row8(YY)[XX]);
        }
      if (High - Low > 2) continue;
      ++Compared;
      EXPECT_NEAR(Level->Row8(Y)[X], Low, 3) << "at " << X << "," << Y;
    }
  return Compared;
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

// At a level the frame FFmpeg decodes is scaled into planes of the level's size as it is copied:
// the chroma planes half of that (rounded down, as for any picture), the picture where it is
// flat the same as the whole frame's.
TEST_F(ClipSourceFFmpegTest, AtALevelFramesAreCopiedIntoPlanesOfTheLevelsSize) {
  struct TCase {
    const char* Name;
    int32_t Level, Width, Height;
    bool Bars;  // wide areas of one colour, most of the level to compare
  };
  for (const TCase C : {TCase{"bars.mkv", 1, 224, 128, true}, TCase{"bars.mkv", 2, 112, 64, true},
                        TCase{"bars.mkv", 3, 56, 32, true}, TCase{"show.mp4", 4, 20, 15, false},
                        TCase{"ffv1-10bit.mkv", 3, 40, 30, false}}) {
    SCOPED_TRACE(std::string(C.Name) + " at level " + std::to_string(C.Level));
    RefPtr<TFrameSource> Whole = Open(C.Name), S = Open(C.Name);
    ASSERT_TRUE(Whole && S);
    ASSERT_EQ(S->SetLevel(C.Level), C.Level);
    EXPECT_EQ(S->LevelSize().Width, C.Width);
    EXPECT_EQ(S->LevelSize().Height, C.Height);
    EXPECT_FLOAT_EQ(S->LevelScale().X, float(C.Width) / float(S->Params.Width));
    EXPECT_FLOAT_EQ(S->LevelScale().Y, float(C.Height) / float(S->Params.Height));
    RefPtr<TSimpleYUV> Full = FramePlanes(Whole.Get(), 1), Reduced = FramePlanes(S.Get(), 1);
    EXPECT_EQ(Reduced->Planes[1]->Width, C.Width / 2);
    EXPECT_EQ(Reduced->Planes[1]->Height, C.Height / 2);
    const int32_t Scale = 1 << C.Level;
    int32_t Compared = 0;
    for (int32_t I = 0; I < 3; ++I) Compared += CompareWhereFlat(Reduced->Planes[I].Get(), Full->Planes[I].Get(), Scale);
    if (C.Bars) EXPECT_GT(Compared, C.Width * C.Height / 4) << "too little of the picture is flat to compare";
    // And as a bitmap, at the level's size.
    EXPECT_EQ(Frame24(S.Get(), 2)->Width, C.Width);
  }
}

// A frame of an interlaced clip is scaled field by field: its top field black, its bottom field
// white, each row of a level is of one field, not the grey of two.
TEST_F(ClipSourceFFmpegTest, AnInterlacedClipKeepsItsFieldsApartAtALevel) {
  for (const int32_t Level : {1, 2, 3}) {
    SCOPED_TRACE("level " + std::to_string(Level));
    RefPtr<TFrameSource> S = Open("fields.mkv");
    ASSERT_TRUE(S);
    ASSERT_TRUE(S->Params.Interlaced);
    ASSERT_EQ(S->SetLevel(Level), Level);
    RefPtr<TSimpleYUV> P = FramePlanes(S.Get(), 1);
    TSysBitmap* Y = P->Planes[0].Get();
    ASSERT_EQ(Y->Height, 64 >> Level);
    for (int32_t Row = 0; Row < Y->Height; ++Row)
      for (int32_t X = 0; X < Y->Width; X += 3)
        EXPECT_NEAR(Y->Row8(Row)[X], Row % 2 ? 235 : 16, 8) << "row " << Row << ", column " << X;
    RefPtr<TSysBitmap> B = Frame24(S.Get(), 1);
    EXPECT_LT(B->Row8(0)[0], 20);
    EXPECT_GT(B->Row8(1)[0], 235);
  }
}

// The reverse source keeps its window of frames at the level of the file's source; a change of
// level gives the window up.
TEST_F(ClipSourceFFmpegTest, ReverseAndSpeedSourcesServeTheFilesFramesAtTheLevel) {
  RefPtr<TFrameSource> Forward = Open("show.mp4"), Inner = Open("show.mp4");
  ASSERT_TRUE(Forward && Inner);
  RefPtr<TReverseSource> Back = New<TReverseSource>(Inner);
  ASSERT_EQ(Forward->SetLevel(2), 2);
  ASSERT_EQ(Back->SetLevel(2), 2);
  EXPECT_EQ(Inner->Level, 2);
  EXPECT_EQ(Back->LevelScale().X, Inner->LevelScale().X);
  for (int32_t I = 49; I >= 37; I -= 3) {
    RefPtr<TSysBitmap> Want = Frame24(Forward.Get(), I);
    RefPtr<TSysBitmap> Got = Frame24(Back.Get(), I);
    ASSERT_EQ(Got->Width, 80);
    EXPECT_LE(MaxDifference(Want.Get(), Got.Get()), 2) << "frame " << I;
  }
  const int64_t LevelFrame = 80 * 60 + 2 * 40 * 30;
  EXPECT_LE(int64_t(Back->Monitor->Cache.capacity()), ReverseWindowFrames * LevelFrame);
  Back->SetLevel(3);
  EXPECT_EQ(Back->Monitor->Cache.capacity(), 0u);
  EXPECT_EQ(Frame24(Back.Get(), 40)->Width, 40);

  RefPtr<TFrameSource> SpeedInner = Open("show.mp4");
  RefPtr<TSpeedVideoSource> Speed = New<TSpeedVideoSource>(SpeedInner);
  EXPECT_EQ(Speed->SetLevel(1), 1);
  EXPECT_EQ(SpeedInner->Level, 1);
  EXPECT_EQ(Speed->LevelSize().Width, 160);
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
