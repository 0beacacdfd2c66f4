// Clips through a speed curve and backwards: the curve's mapping both ways, the speed source's
// times, and the reverse source's window cache (decodes counted, failed frames never shown
// stale).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "media/ReverseVideoSource.h"
#include "media/SpeedVideoSource.h"
#include "media/VideoSpeedHelper.h"

namespace app::media_test {

namespace {

// Paints each frame's index into the whole Y plane (U and V neutral); counts its decodes and
// fails the frames it is told to.
class TIndexFrameSource : public TFrameSource {
  using inherited = TFrameSource;

public:
  int32_t Decodes = 0;
  int32_t Current = -1;
  std::set<int32_t> Failing;

  TIndexFrameSource(int32_t Count, double Rate, int32_t W = 8, int32_t H = 6) {
    Params.Width = W;
    Params.Height = H;
    Params.FrameRate = Rate;
    Params.FrameCount = Count;
  }

  bool GoToFrame(int32_t Index) override {
    ++Decodes;
    Current = Index;
    return !Failing.contains(Index);
  }
  bool CopyFrameToImage(TYUVImage* Image) override {
    if (Failing.contains(Current)) return false;
    for (int32_t P = 0; P < 3; ++P) {
      RefPtr<TBitmap> B = Image->LockPlane(P);
      auto* S = dynamic_cast<TSysBitmap*>(B.Get());
      if (!S) return false;
      const uint8_t V = P == 0 ? uint8_t(Current) : 128;
      for (int32_t Y = 0; Y < S->Height; ++Y)
        for (int32_t X = 0; X < S->Width; ++X) S->Row8(Y)[X] = V;
      Image->UnlockPlane(P, std::move(B));
    }
    return true;
  }
  bool CopyFrameToBitmap(TBitmap*) override { return false; }
};

class SpeedReverseSourceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
  }
};

// The luma the reverse source shows for the frame it went to.
int32_t ShownLuma(TReverseSource* S) { return S->Current->Planes[0]->Row8(0)[0]; }

}  // namespace

TEST_F(SpeedReverseSourceTest, CurveMapsShowTimeToClipTimeAndBack) {
  struct Case {
    const char* Speeds;
    double Show, Clip;
  };
  const Case Cases[] = {
      {"0,1,1000,2", 1000, 1500},  // speed rising from 1 to 2 over the first second
      {"0,1,1000,2", 500, 625},
      {"0,1,1000,2", 3000, 5500},  // past the last point the speed stays 2
      {"0,0.5", 2000, 1000},       // one point: half speed throughout
      {"500,2", 1000, 2000},       // one point not at 0: its speed from the start
      {"0,1,1000", 1234, 1234},    // an odd count of values is the identity
      {"", 777, 777},
      {"0,2,1000,2,2000,1", 1500, 2875},
  };
  for (const Case& C : Cases) {
    RefPtr<TSpeedHelper> H = New<TSpeedHelper>(TByteString::FromString(C.Speeds));
    EXPECT_NEAR(H->ShowToClip(C.Show), C.Clip, 1e-9) << C.Speeds << " at show " << C.Show;
    EXPECT_NEAR(H->ClipToShow(C.Clip), C.Show, 1e-9) << C.Speeds << " at clip " << C.Clip;
  }
}

TEST_F(SpeedReverseSourceTest, CurveComesFromTheClipNode) {
  RefPtr<TIniObject> Node = New<TIniObject>();
  Node->WriteString(u"Speeds", u"0,1,1000,2");
  EXPECT_NEAR(New<TSpeedHelper>(Node.Get())->ShowToClip(1000), 1500, 1e-9);
  EXPECT_EQ(New<TSpeedHelper>(static_cast<TIniList*>(nullptr))->ShowToClip(1000), 1000);
}

TEST_F(SpeedReverseSourceTest, CurvesNoMotionReachesStayFinite) {
  // Times running backwards and speeds falling below zero: no division by zero, no NaN. A clip
  // time the curve never gets to is reached never (+infinity), whatever show time is asked for.
  for (const char* Speeds : {"1000,1,0,3", "0,1,1000,-3", "0,0,1000,0", "5,1,5,2", "0,-1,10,1", "0,1,10,1e999,20,1"}) {
    RefPtr<TSpeedHelper> H = New<TSpeedHelper>(TByteString::FromString(Speeds));
    for (double T : {-100.0, 0.0, 3.0, 500.0, 5000.0}) {
      EXPECT_TRUE(std::isfinite(H->ShowToClip(T))) << Speeds << " at " << T;
      const double Show = H->ClipToShow(T);
      EXPECT_TRUE(std::isfinite(Show) || Show == HUGE_VAL) << Speeds << " at " << T;
      EXPECT_FALSE(std::isnan(H->ShowToClip(Show))) << Speeds << " at " << T;
    }
  }
}

TEST_F(SpeedReverseSourceTest, ACurveThatStopsHoldsTheClipWhereItStopped) {
  // Speed 1, rising to 2 at 300 ms, falling to 0 at 600 ms: the clip stops at 450 + 300 = 750 ms.
  RefPtr<TSpeedHelper> H = New<TSpeedHelper>(TByteString::FromString("0,1,300,2,600,0"));
  EXPECT_NEAR(H->ShowToClip(600), 750, 1e-9);
  EXPECT_NEAR(H->ShowToClip(1e6), 750, 1e-9);
  EXPECT_LT(H->ClipToShow(740), 600);
  EXPECT_NEAR(H->ShowToClip(H->ClipToShow(740)), 740, 1e-6);
  // The frame holding 750 ms (720 to 760) is the one shown at every later time: it never ends.
  EXPECT_EQ(H->ClipToShow(760), HUGE_VAL);
  EXPECT_NEAR(H->ShowToClip(HUGE_VAL), 750, 1e-9);
  RefPtr<TSpeedHelper> Frozen = New<TSpeedHelper>(TByteString::FromString("0,0"));
  EXPECT_EQ(Frozen->ClipToShow(0), 0);
  EXPECT_EQ(Frozen->ClipToShow(40), HUGE_VAL);
}

TEST_F(SpeedReverseSourceTest, ACurveThatTurnsBackHoldsTheFurthestClipTimeItReached) {
  // Speed 1 falling to -3 over a second: the clip gets to 125 ms at 250 ms, and stays there.
  RefPtr<TSpeedHelper> H = New<TSpeedHelper>(TByteString::FromString("0,1,1000,-3"));
  for (const double T : {250.0, 600.0, 1000.0, 5000.0}) EXPECT_NEAR(H->ShowToClip(T), 125, 1e-9) << T;
  const double At100 = H->ClipToShow(100);
  EXPECT_LT(At100, 250) << "the clip is at 100 ms on its way forward";
  EXPECT_NEAR(H->ShowToClip(At100), 100, 1e-6);
  EXPECT_NEAR(H->ClipToShow(125), 250, 1e-6);
  EXPECT_EQ(H->ClipToShow(126), HUGE_VAL);
  // Forward to 25 ms at 50 ms, back to -50 at 200 and forward again from 0 at 300 at speed 1:
  // the clip holds 25 ms from 50 to 325 ms.
  RefPtr<TSpeedHelper> Dip = New<TSpeedHelper>(TByteString::FromString("0,1,100,-1,300,1"));
  EXPECT_NEAR(Dip->ShowToClip(200), 25, 1e-9);
  EXPECT_NEAR(Dip->ShowToClip(325), 25, 1e-9);
  EXPECT_NEAR(Dip->ShowToClip(400), 100, 1e-9);
  EXPECT_NEAR(Dip->ClipToShow(30), 330, 1e-9);
  EXPECT_NEAR(Dip->ClipToShow(25), 50, 1e-6);
}

TEST_F(SpeedReverseSourceTest, APointNotLaterThanTheOneBeforeIsLeftOut) {
  RefPtr<TSpeedHelper> H = New<TSpeedHelper>(TByteString::FromString("1000,1,0,3,1000,5,2000,2"));
  ASSERT_EQ(H->Points.size(), 2u);
  EXPECT_EQ(H->Points[1].Time, 2000);
  EXPECT_NEAR(H->ShowToClip(1000), 1000, 1e-9);
  EXPECT_NEAR(H->ShowToClip(2000), 2500, 1e-9);
  EXPECT_NEAR(H->ClipToShow(2500), 2000, 1e-9);
}

TEST_F(SpeedReverseSourceTest, SpeedsAreHeldToTenMillion) {
  EXPECT_EQ(New<TSpeedHelper>(TByteString::FromString("0,1e302"))->ShowToClip(2), 2e7);
  EXPECT_EQ(New<TSpeedHelper>(TByteString::FromString("0,-1e999"))->Points.at(0).Speed, -1e7);
  // Still at 1000 ms, then speeding up to 1e302 over 20 s: the frames after the start of the
  // clip start after 1000 ms, not all at 1000 ms (where none of them would hold any time).
  RefPtr<TSpeedHelper> H = New<TSpeedHelper>(TByteString::FromString("1000,0,21000,1e302"));
  EXPECT_GT(H->ClipToShow(40), 1000);
  EXPECT_GT(H->ClipToShow(80), H->ClipToShow(40));
}

TEST_F(SpeedReverseSourceTest, SpeedSourceSeeksInClipTimeAndReportsShowTime) {
  RefPtr<TIndexFrameSource> Inner = New<TIndexFrameSource>(1000, 25);
  RefPtr<TSpeedVideoSource> S = New<TSpeedVideoSource>(Inner);
  TFrameInfo Info;
  EXPECT_FALSE(S->SeekTime(1000, Info)) << "no curve yet";
  S->SetCurve(New<TSpeedHelper>(TByteString::FromString("0,1,1000,2")));
  ASSERT_TRUE(S->SeekTime(1000, Info));
  EXPECT_EQ(Info.Index, 37);  // clip time 1500 at 25 frames per second
  EXPECT_EQ(Inner->Current, 37);
  EXPECT_NEAR(Info.StartMs, S->GetCurve()->ClipToShow(1480), 1e-9);
  EXPECT_LT(Info.StartMs, 1000);
  EXPECT_GE(Info.EndMs, 1000);
  ASSERT_TRUE(S->NextFrame(Info));
  EXPECT_EQ(Info.Index, 38);
  EXPECT_NEAR(Info.StartMs, S->GetCurve()->ClipToShow(1520), 1e-9);
  // The blend weight is taken in clip time: halfway through the clip frame is not halfway in show time.
  const double Start = S->GetCurve()->ClipToShow(1480), End = S->GetCurve()->ClipToShow(1520);
  EXPECT_NEAR(S->GetBlendFactor(Start, End, S->GetCurve()->ClipToShow(1500)), 0.5, 1e-9);
  EXPECT_EQ(S->GetBlendFactor(End, Start, Start), 0);
}

TEST_F(SpeedReverseSourceTest, SteppingBackwardsDecodesOneWindow) {
  RefPtr<TIndexFrameSource> Inner = New<TIndexFrameSource>(200, 25);
  RefPtr<TReverseSource> S = New<TReverseSource>(Inner);
  EXPECT_EQ(S->Params.FrameCount, 200);
  for (int32_t I = 100; I >= 81; --I) {
    ASSERT_TRUE(S->GoToFrame(I));
    EXPECT_EQ(ShownLuma(S.Get()), I);
  }
  EXPECT_EQ(Inner->Decodes, 20) << "frames 81 to 100, each once";
  ASSERT_TRUE(S->GoToFrame(80));
  EXPECT_EQ(ShownLuma(S.Get()), 80);
  EXPECT_EQ(Inner->Decodes, 40) << "the next window, 61 to 80";
}

TEST_F(SpeedReverseSourceTest, FramesBeforeTheClipAreBlack) {
  RefPtr<TIndexFrameSource> Inner = New<TIndexFrameSource>(200, 25);
  RefPtr<TReverseSource> S = New<TReverseSource>(Inner);
  ASSERT_TRUE(S->GoToFrame(5));
  EXPECT_EQ(ShownLuma(S.Get()), 5);
  EXPECT_EQ(Inner->Decodes, 6) << "negative indexes are not asked for";
  ASSERT_TRUE(S->GoToFrame(-3));
  EXPECT_EQ(ShownLuma(S.Get()), 16);
  EXPECT_EQ(S->Current->Planes[1]->Row8(0)[0], 128);
}

TEST_F(SpeedReverseSourceTest, AFrameThatFailsInANewWindowLeavesNoStaleSlot) {
  RefPtr<TIndexFrameSource> Inner = New<TIndexFrameSource>(200, 25);
  RefPtr<TReverseSource> S = New<TReverseSource>(Inner);
  ASSERT_TRUE(S->GoToFrame(100));  // window 81 .. 100: frame 81 in the first slot
  Inner->Failing = {41};           // the first slot of window 41 .. 60 fails
  ASSERT_TRUE(S->GoToFrame(60));
  EXPECT_EQ(ShownLuma(S.Get()), 60);
  Inner->Failing.clear();
  ASSERT_TRUE(S->GoToFrame(81));
  EXPECT_EQ(ShownLuma(S.Get()), 81) << "the old slot of frame 81 must not point into the new window";
  Inner->Failing = {41};
  ASSERT_TRUE(S->GoToFrame(41));
  EXPECT_EQ(ShownLuma(S.Get()), 16) << "a frame that cannot be decoded is black";
}

TEST_F(SpeedReverseSourceTest, ReverseFramesConvertToBitmaps) {
  RefPtr<TIndexFrameSource> Inner = New<TIndexFrameSource>(200, 25);
  RefPtr<TReverseSource> S = New<TReverseSource>(Inner);
  RefPtr<TSysBitmap> B24 = CreateSysBitmap(8, 6, PixelFormatR8G8B8);
  RefPtr<TSysBitmap> B32 = CreateSysBitmap(8, 6, PixelFormatA8R8G8B8);
  EXPECT_FALSE(S->CopyFrameToBitmap(B24.Get())) << "no frame gone to yet";
  ASSERT_TRUE(S->GoToFrame(125));
  ASSERT_TRUE(S->CopyFrameToBitmap(B24.Get()));
  ASSERT_TRUE(S->CopyFrameToBitmap(B32.Get()));
  // Luma 125 in the limited range is grey (125 - 16) x 255 / 219 = 127.
  for (int32_t C = 0; C < 3; ++C) {
    EXPECT_NEAR(B24->Row8(5)[7 * 3 + C], 127, 2);
    EXPECT_NEAR(B32->Row8(5)[7 * 4 + C], 127, 2);
  }
  EXPECT_EQ(B32->Row8(5)[7 * 4 + 3], 255);
}

}  // namespace app::media_test
