// The frame extractor with a fake source that counts its decodes and can be held at any decode:
// playing forward, seeks inside and outside the decoded frames, generations and the recycling
// of stale frames, the end of a clip, blending weights, failing sources, and the end of workers.
#include <gtest/gtest.h>

#include <atomic>

#include <utility>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/Lang.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "media/SpeedVideoSource.h"
#include "media/kvVideoFrameExtractor.h"
#include "media/tests/FakeFrameSource.h"

namespace app::media_test {

class FrameExtractorTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
  }
  void SetUp() override {
    Live = LiveInstanceCount();
    Factory = New<TVideoFrameFactory>();
  }
  void TearDown() override {
    for (TFakeFrameSource* S : Sources) S->Open();
    Sources.clear();
    for (RefPtr<TVideoFrameExtractor>& E : Extractors)
      if (E) E->Reset();
    Extractors.clear();
    Factory.Reset();  // ends every worker still running
    EXPECT_EQ(LiveInstanceCount(), Live) << "objects left alive";
  }

  // A clip of Count frames at Rate, and its extractor starting at StartMs.
  TVideoFrameExtractor* Start(int32_t Count, double Rate, double StartMs = 0, bool Blending = false,
                              int32_t HoldAfter = INT32_MAX) {
    RefPtr<TFakeFrameSource> S = New<TFakeFrameSource>(Count, Rate);
    S->HoldAfter(HoldAfter);
    Sources.push_back(S);
    Src = S;
    RefPtr<TVideoFrameExtractor> E = CreateVideoFrameExtractor(Factory, S, StartMs);
    if (Blending) E->SetFrameBlending(true);
    Extractors.push_back(E);
    return E;
  }

  // Until the worker has decoded all it may (five frames out of its hands, or the clip's end).
  static void WaitFull(TVideoFrameExtractor* E) {
    ASSERT_TRUE(Eventually([&] {
      ScopedEnter Guard(*E);
      return E->EndReached || E->DecodedFrames.size() + E->ReadyFrames.size() == 5;
    }));
  }
  // The frame index painted into a frame's picture.
  static int32_t PictureOf(TVideoFrame* F) {
    auto* B = F && F->GetImage() ? dynamic_cast<TSysBitmap*>(F->GetImage()->GetBitmap()) : nullptr;
    if (!B) return -1;
    const TFColor C = B->Row24(0)[0];
    return C.R | C.G << 8;
  }
  static std::vector<int32_t> ReadySerials(TVideoFrameExtractor* E) {
    ScopedEnter Guard(*E);
    std::vector<int32_t> R;
    for (const RefPtr<TVideoFrame>& F : E->ReadyFrames) R.push_back(F->SerialNo);
    return R;
  }
  static bool Holds(const std::deque<RefPtr<TVideoFrame>>& Q, int32_t Serial) {
    for (const RefPtr<TVideoFrame>& F : Q)
      if (F->SerialNo == Serial) return true;
    return false;
  }

  int32_t Live = 0;
  RefPtr<TVideoFrameFactory> Factory;
  std::vector<RefPtr<TFakeFrameSource>> Sources;
  std::vector<RefPtr<TVideoFrameExtractor>> Extractors;
  TFakeFrameSource* Src = nullptr;  // of the last clip started
};

TEST_F(FrameExtractorTest, PlayingForwardNeverSeeksAndShowsTheFrameOfEachTime) {
  TVideoFrameExtractor* E = Start(100, 25);
  int32_t Changes = 0;
  for (double T = 0; T <= 3000; T += 20) {
    E->UpdateQueue(T);
    WaitFull(E);
    E->UpdateQueue(T);
    ASSERT_TRUE(E->IsFrameReady()) << T;
    TVideoFrame* F = E->GetReadyFrame(0);
    ASSERT_NE(F, nullptr);
    EXPECT_LE(F->Info.StartMs, T);
    EXPECT_GT(F->Info.EndMs, T);
    EXPECT_EQ(PictureOf(F), int32_t(T / 40)) << T;
    EXPECT_EQ(F->Info.Index, F->SerialNo);
    Changes = E->ChangeCount;
  }
  EXPECT_EQ(Src->Seeks.load(), 0);
  EXPECT_EQ(E->Generation, 0);
  // Each frame decoded once, at most five ahead of the last one shown.
  EXPECT_LE(Src->Decodes.load(), 3000 / 40 + 1 + 5);
  // The frame on screen changed 75 times (one per new frame), plus the first.
  EXPECT_EQ(Changes, 3000 / 40 + 1);
}

TEST_F(FrameExtractorTest, ASeekInsideTheReadyFramesKeepsThem) {
  TVideoFrameExtractor* E = Start(100, 25);
  WaitFull(E);
  E->UpdateQueue(0);
  const std::vector<int32_t> Before = ReadySerials(E);
  ASSERT_EQ(Before.size(), 5u);
  E->Seek(100);  // inside frame 2 (80 to 120)
  EXPECT_EQ(E->Generation, 0);
  EXPECT_FALSE(E->SeekPending);
  const std::vector<int32_t> After = ReadySerials(E);
  EXPECT_EQ(After, std::vector<int32_t>(Before.begin() + 2, Before.end()));
  EXPECT_EQ(PictureOf(E->GetReadyFrame(0)), 2);
  // The two frames that ended are decoded anew ahead (frames 5 and 6), none again.
  WaitFull(E);
  E->UpdateQueue(100);
  std::vector<int32_t> Pictures;
  for (int32_t I = 0; I < 5; ++I) Pictures.push_back(PictureOf(E->GetReadyFrame(I)));
  EXPECT_EQ(Pictures, (std::vector<int32_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(Src->Decodes.load(), 7);
  EXPECT_EQ(Src->Seeks.load(), 0);
  EXPECT_TRUE(E->IsFrameReady());
}

// Frames whose picture a test marks lost, as a lost device does to planes on the card.
class TLosableFrame : public TVideoFrame {
public:
  using TVideoFrame::TVideoFrame;
  std::atomic<bool> Lost{false};
  bool IsContentLost() override { return Lost.load(); }
  bool ReadFrame(TVideoSource* Source) override {
    Lost = false;
    return TVideoFrame::ReadFrame(Source);
  }
};

class TLosableFactory : public TVideoFrameFactory {
public:
  RefPtr<TVideoFrame> CreateFrame(TVideoSource* Source) override { return New<TLosableFrame>(Source); }
};

TEST_F(FrameExtractorTest, AReadyFrameThatLostItsPictureIsDecodedAgainBySeek) {
  Factory = New<TLosableFactory>();
  TVideoFrameExtractor* E = Start(100, 25);
  WaitFull(E);
  E->UpdateQueue(100);
  E->Seek(100);
  EXPECT_EQ(E->Generation, 0) << "frames that cover the time and still hold their pictures are kept";
  static_cast<TLosableFrame*>(E->GetReadyFrame(0))->Lost = true;
  E->Seek(100);
  EXPECT_EQ(E->Generation, 1) << "a lost picture is decoded again";
  ASSERT_TRUE(E->WaitFrame());
  TVideoFrame* F = E->GetReadyFrame(0);
  ASSERT_NE(F, nullptr);
  EXPECT_FALSE(F->IsContentLost());
  EXPECT_EQ(PictureOf(F), 2);
  EXPECT_EQ(Src->Seeks.load(), 1);
}

TEST_F(FrameExtractorTest, ASeekBackKeepsTheFramesOnScreenUntilTheNewOnesArrive) {
  for (const bool Blending : {false, true}) {
    SCOPED_TRACE(Blending ? "blending" : "not blending");
    TVideoFrameExtractor* E = Start(100, 25, 1000, Blending);
    WaitFull(E);
    EXPECT_FLOAT_EQ(E->UpdateQueue(1010), Blending ? 0.25f : 0.0f);
    ASSERT_TRUE(E->IsFrameReady());
    ASSERT_EQ(PictureOf(E->GetReadyFrame(0)), 25);
    const std::vector<int32_t> OnScreen = ReadySerials(E);
    // The worker is held at its next decode: the seek's first frame cannot arrive.
    const int32_t Started = Src->StartedCount();
    Src->HoldAfter(Started);
    E->Seek(200);
    EXPECT_EQ(E->Generation, 2);  // the start was the first seek
    ASSERT_TRUE(Src->WaitStarted(Started + 1));
    E->UpdateQueue(200);
    EXPECT_FALSE(E->IsFrameReady());
    const std::vector<int32_t> Kept = ReadySerials(E);
    ASSERT_EQ(Kept.size(), Blending ? 2u : 1u);
    EXPECT_EQ(Kept[0], OnScreen[0]);
    if (Blending) {
      EXPECT_EQ(Kept[1], OnScreen[1]);
    }
    Src->Open();
    ASSERT_TRUE(E->WaitFrame());
    TVideoFrame* F = E->GetReadyFrame(0);
    EXPECT_EQ(PictureOf(F), 5);  // 200 ms lies in frame 5
    EXPECT_TRUE(F->IsSeekFrame);
    EXPECT_EQ(F->Generation, 2);
    EXPECT_EQ(Src->SeekTimesSoFar(), (std::vector<double>{1000, 200}));
  }
}

TEST_F(FrameExtractorTest, AFrameDecodedForAnAbandonedPositionIsRecycledNotShown) {
  TVideoFrameExtractor* E = Start(100, 25);
  WaitFull(E);
  E->UpdateQueue(0);
  // Frame 0 ends: the worker takes a frame (serial 6) for frame 5, and is held decoding it.
  Src->HoldAfter(5);
  E->UpdateQueue(50);
  ASSERT_TRUE(Src->WaitStarted(6));
  E->Seek(2000);
  EXPECT_EQ(E->Generation, 1);
  // Frame 5 finishes; the worker goes on to the seek, where it is held again.
  Src->HoldAfter(6);
  ASSERT_TRUE(Src->WaitStarted(7));
  {
    ScopedEnter Guard(*E);
    ASSERT_TRUE(Holds(E->DecodedFrames, 6));
    EXPECT_EQ(E->DecodedFrames.front()->Generation, 0);
  }
  E->UpdateQueue(2000);
  {
    ScopedEnter Guard(*E);
    EXPECT_TRUE(Holds(E->FreeFrames, 6));
    EXPECT_FALSE(Holds(E->ReadyFrames, 6));
  }
  Src->Open();
  ASSERT_TRUE(E->WaitFrame());
  EXPECT_EQ(PictureOf(E->GetReadyFrame(0)), 50);
}

TEST_F(FrameExtractorTest, AfterTheLastFrameTheClipStaysReadyAndTheWorkerWaits) {
  TVideoFrameExtractor* E = Start(10, 25);  // 400 ms
  for (double T = 0; T <= 600; T += 40) {
    E->UpdateQueue(T);
    WaitFull(E);
  }
  E->UpdateQueue(600);
  EXPECT_TRUE(E->EndReached);
  EXPECT_DOUBLE_EQ(E->WantedTime, 400);  // clamped to the clip
  ASSERT_TRUE(E->IsFrameReady());
  EXPECT_EQ(PictureOf(E->GetReadyFrame(0)), 9);
  EXPECT_TRUE(E->GetReadyFrame(0)->Info.IsLast);
  EXPECT_TRUE(E->WaitFrame());
  EXPECT_EQ(Src->Decodes.load(), 10);
  // Every call wakes the worker; it finds nothing to do and waits again.
  for (int32_t I = 0; I < 5; ++I) {
    E->UpdateQueue(700 + I);
    SleepMs(10);
  }
  EXPECT_EQ(Src->Decodes.load(), 10);
  EXPECT_TRUE(E->IsFrameReady());
}

TEST_F(FrameExtractorTest, BlendingWeighsTheNextFrameByTheTimeIntoTheFrame) {
  TVideoFrameExtractor* E = Start(100, 25, 1000, true);
  WaitFull(E);
  EXPECT_FLOAT_EQ(E->UpdateQueue(1010), 0.25f);  // 10 ms into the 40 ms frame 25
  EXPECT_FLOAT_EQ(E->UpdateQueue(1030), 0.75f);
  const int32_t Changes = E->ChangeCount;
  EXPECT_FLOAT_EQ(E->UpdateQueue(1030), 0.75f);
  EXPECT_EQ(E->ChangeCount, Changes) << "nothing changed";
  E->SetFrameBlending(false);
  EXPECT_FLOAT_EQ(E->BlendFactor, 0.0f);
  EXPECT_EQ(E->ChangeCount, Changes + 1);
}

TEST_F(FrameExtractorTest, ASeekWhileTheOldPositionsLastFrameIsDecodedStillDecodesTheNewOne) {
  TVideoFrameExtractor* E = Start(10, 25, 0, false, 9);
  WaitFull(E);
  E->UpdateQueue(200);  // frames 0 to 3 end: the worker decodes 5 to 8
  WaitFull(E);
  E->UpdateQueue(200);  // frame 4 ends too: the worker is held decoding 9, the last
  ASSERT_TRUE(Src->WaitStarted(10));
  E->Seek(0);
  EXPECT_EQ(E->Generation, 1);
  Src->Open();
  ASSERT_TRUE(E->WaitFrame());
  EXPECT_FALSE(E->EndReached);
  EXPECT_EQ(PictureOf(E->GetReadyFrame(0)), 0);
}

TEST_F(FrameExtractorTest, ASourceThatFailsEndsTheClipOnItsLastGoodFrame) {
  for (const bool Raises : {false, true}) {
    SCOPED_TRACE(Raises ? "raising" : "answering false");
    RefPtr<TFakeFrameSource> S = New<TFakeFrameSource>(100, 25);
    S->FailFrom = 3;
    S->RaiseOnFailure = Raises;
    Sources.push_back(S);
    RefPtr<TVideoFrameExtractor> E = CreateVideoFrameExtractor(Factory, S, 0);
    Extractors.push_back(E);
    E->UpdateQueue(500);
    EXPECT_TRUE(E->WaitFrame());
    EXPECT_TRUE(E->EndReached);
    EXPECT_EQ(PictureOf(E->GetReadyFrame(0)), 2);
    EXPECT_EQ(S->Decodes.load(), 4);
  }
}

TEST_F(FrameExtractorTest, WaitingForAClipThatDecodesNothingEnds) {
  RefPtr<TFakeFrameSource> S = New<TFakeFrameSource>(100, 25);
  S->FailFrom = 0;
  Sources.push_back(S);
  RefPtr<TVideoFrameExtractor> E = CreateVideoFrameExtractor(Factory, S, 0);
  Extractors.push_back(E);
  EXPECT_FALSE(E->WaitFrame());
  EXPECT_TRUE(E->EndReached);
  EXPECT_EQ(E->GetReadyFrame(0), nullptr);
  EXPECT_TRUE(E->IsSettled()) << "nothing more will come";
}

// A speed curve that ends at speed 0 freezes the clip on the frame where it stopped: a time after
// the stop is that frame's, at once, and the worker does not step through the rest of the clip
// looking for a later frame (an endless GIF has a million of them).
TEST_F(FrameExtractorTest, AClipWhoseSpeedCurveStopsShowsTheFrameWhereItStopped) {
  RefPtr<TFakeFrameSource> S = New<TFakeFrameSource>(1000, 25);
  Sources.push_back(S);
  RefPtr<TSpeedVideoSource> Speed = New<TSpeedVideoSource>(S);
  Speed->SetCurve(New<TSpeedHelper>(TByteString::FromString("0,1,300,2,600,0")));  // stops at clip 750 ms
  RefPtr<TVideoFrameExtractor> E = CreateVideoFrameExtractor(Factory, Speed, 1520);
  Extractors.push_back(E);
  ASSERT_TRUE(E->WaitFrame());
  EXPECT_EQ(PictureOf(E->GetReadyFrame(0)), 18) << "750 ms lies in frame 18";
  EXPECT_TRUE(E->EndReached) << "nothing comes after the frame the clip stopped on";
  EXPECT_LE(S->Decodes.load(), 2);
  E->UpdateQueue(30000);
  EXPECT_TRUE(E->IsFrameReady());
  EXPECT_EQ(PictureOf(E->GetReadyFrame(0)), 18);
}

// Where a speed curve runs backwards the clip holds its furthest frame: the frame a seek lands on
// holds the time sought, and the worker does not step forward through every frame up to the
// furthest one (thousands here) looking for it.
TEST_F(FrameExtractorTest, AClipWhoseSpeedCurveTurnsBackShowsTheFurthestFrameItReached) {
  RefPtr<TFakeFrameSource> S = New<TFakeFrameSource>(100000, 25);
  Sources.push_back(S);
  RefPtr<TSpeedVideoSource> Speed = New<TSpeedVideoSource>(S);
  // Speed 1000 falling to -1000 over a second: the clip turns round at 500 ms, at 250 s.
  Speed->SetCurve(New<TSpeedHelper>(TByteString::FromString("0,1000,1000,-1000")));
  RefPtr<TVideoFrameExtractor> E = CreateVideoFrameExtractor(Factory, Speed, 900);
  Extractors.push_back(E);
  ASSERT_TRUE(E->WaitFrame());
  EXPECT_EQ(PictureOf(E->GetReadyFrame(0)), 6250);
  EXPECT_LE(S->Decodes.load(), 2);
}

// A decoder that hangs holds whoever waits for its frame no longer than the wait's bound, and
// the clip is not taken for settled meanwhile.
TEST_F(FrameExtractorTest, WaitingForAHeldDecoderEndsAtTheBound) {
  TVideoFrameExtractor* E = Start(100, 25, 0, false, 0);
  ASSERT_TRUE(Src->WaitStarted(1));
  EXPECT_FALSE(E->WaitFrame(30));
  EXPECT_FALSE(E->IsSettled());
  Src->Open();
  EXPECT_TRUE(E->WaitFrame());
  EXPECT_TRUE(E->IsSettled());
}

TEST_F(FrameExtractorTest, AClipWithoutAFrameRateShowsItsOneFrame) {
  TVideoFrameExtractor* E = Start(1, 0);
  EXPECT_TRUE(E->WaitFrame());
  E->UpdateQueue(5000);
  EXPECT_TRUE(E->IsFrameReady());
  EXPECT_EQ(PictureOf(E->GetReadyFrame(0)), 0);
}

TEST_F(FrameExtractorTest, ReleasingAClipEndsItsWorkerAndTheFactoryFreesIt) {
  const int32_t Threads = ActiveMonitorCount();
  TVideoFrameExtractor* E = Start(100, 25);
  WaitFull(E);
  EXPECT_EQ(Factory->ExtractorCount(), 1);
  RefPtr<TVideoFrameExtractor> Mine = std::move(Extractors.back());
  Extractors.clear();
  Mine->Reset();
  Mine->WaitFor();
  EXPECT_EQ(Mine->State.load(), ams_Done);
  ASSERT_TRUE(Mine->Thread->WaitForTimeout(10000));
  Mine.Reset();
  // The next clip's creation frees the finished one.
  Start(10, 25);
  EXPECT_EQ(Factory->ExtractorCount(), 1);
  EXPECT_EQ(ActiveMonitorCount(), Threads + 1);
}

TEST_F(FrameExtractorTest, FreeingTheFactoryEndsEveryWorker) {
  const int32_t Threads = ActiveMonitorCount();
  Start(100, 25);
  Start(100, 25, 0, false, 2);  // held in its third decode
  ASSERT_TRUE(Src->WaitStarted(3));
  Extractors.clear();  // the clips let go without a reset
  Src->Open();
  Factory.Reset();
  EXPECT_EQ(ActiveMonitorCount(), Threads);
  Sources.clear();
  EXPECT_EQ(LiveInstanceCount(), Live);
}

// The size of a frame's picture.
TBitmapSize PictureSize(TVideoFrame* F) {
  TBitmap* B = F && F->GetImage() ? F->GetImage()->GetBitmap() : nullptr;
  return B ? TBitmapSize{B->Width, B->Height} : TBitmapSize{0, 0};
}

TEST_F(FrameExtractorTest, FramesAreDecodedAtTheLevelAskedForAndFollowAChange) {
  RefPtr<TFakeFrameSource> S = New<TFakeFrameSource>(100, 25, 64, 30);
  Sources.push_back(S);
  RefPtr<TVideoFrameExtractor> E = CreateVideoFrameExtractor(Factory, S, 0, 2);
  Extractors.push_back(E);
  WaitFull(E);
  E->UpdateQueue(0);
  for (int32_t I = 0; I < 5; ++I) {
    TVideoFrame* F = E->GetReadyFrame(I);
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(PictureSize(F).Width, 16);
    EXPECT_EQ(PictureSize(F).Height, 8) << "30 rows halved twice, rounded up";
    EXPECT_EQ(F->Level, 2);
    EXPECT_EQ(F->Scale.X, 0.25f);
  }
  E->SetLevel(2);
  EXPECT_EQ(E->Generation, 0) << "the same level: nothing decoded again";
  // A finer level: the frames of the time are decoded again at it; the frame on screen stays
  // until they come.
  E->UpdateQueue(100);
  E->SetLevel(1);
  EXPECT_EQ(E->Generation, 1);
  ASSERT_NE(E->GetReadyFrame(0), nullptr);
  ASSERT_TRUE(E->WaitFrame());
  TVideoFrame* F = E->GetReadyFrame(0);
  EXPECT_EQ(PictureSize(F).Width, 32);
  EXPECT_EQ(PictureSize(F).Height, 15);
  EXPECT_EQ(PictureOf(F), 2);
  // Asked beyond two pixels a side, frames stop there.
  E->SetLevel(9);
  ASSERT_TRUE(E->WaitFrame());
  EXPECT_EQ(PictureSize(E->GetReadyFrame(0)).Width, 4);
  EXPECT_EQ(PictureSize(E->GetReadyFrame(0)).Height, 2);
}

TEST_F(FrameExtractorTest, NothingIsDecodedBeforeALevelIsKnown) {
  RefPtr<TFakeFrameSource> S = New<TFakeFrameSource>(100, 25, 64, 32);
  S->HoldAfter(0);  // a decode that began would stay where it is
  Sources.push_back(S);
  RefPtr<TVideoFrameExtractor> E = CreateVideoFrameExtractor(Factory, S, 0, TVideoFrameExtractor::UnknownLevel);
  Extractors.push_back(E);
  E->Seek(200);
  EXPECT_FALSE(E->IsSettled());
  E->SetLevel(3);
  ASSERT_TRUE(S->WaitStarted(1));
  S->Open();
  ASSERT_TRUE(E->WaitFrame());
  const std::vector<int32_t> Levels = S->LevelsSoFar();
  ASSERT_FALSE(Levels.empty());
  for (const int32_t L : Levels) EXPECT_EQ(L, 3) << "a decode before the level was known";
  EXPECT_EQ(PictureSize(E->GetReadyFrame(0)).Width, 8);
  EXPECT_EQ(PictureOf(E->GetReadyFrame(0)), 5);
  // Nobody says a level but a frame is waited for: the clip's own size.
  RefPtr<TFakeFrameSource> T = New<TFakeFrameSource>(100, 25, 64, 32);
  Sources.push_back(T);
  RefPtr<TVideoFrameExtractor> U = CreateVideoFrameExtractor(Factory, T, 0, TVideoFrameExtractor::UnknownLevel);
  Extractors.push_back(U);
  ASSERT_TRUE(U->WaitFrame());
  EXPECT_EQ(PictureSize(U->GetReadyFrame(0)).Width, 64);
}

TEST_F(FrameExtractorTest, ANullSourceGivesNoExtractor) {
  EXPECT_EQ(CreateVideoFrameExtractor(Factory, nullptr, 0), nullptr);
  EXPECT_EQ(Factory->ExtractorCount(), 0);
}

}  // namespace app::media_test
