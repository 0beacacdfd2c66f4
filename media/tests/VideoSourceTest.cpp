// The frame arithmetic every frame source shares, and the frame-source factory hooks.
#include <gtest/gtest.h>

#include <utility>

#include "foundation/Foundation.h"
#include "foundation/Lang.h"
#include "foundation/kvStream.h"
#include "media/kvVideoSource.h"
#include "media/tests/FakeFrameSource.h"

namespace app::media_test {

namespace {

RefPtr<TFakeFrameSource> Source(int32_t Count, double Rate) { return New<TFakeFrameSource>(Count, Rate); }

}  // namespace

TEST(VideoSourceTest, FramesAndTimesAtAFrameRate) {
  struct Case {
    int32_t Count;
    double Rate;
    int32_t Index;
    double Start, End;
    bool IsLast;
  };
  const Case Cases[] = {
      {100, 25, 25, 1000, 1040, false},  // frame 25 spans 1000 to 1040 ms
      {100, 25, 99, 3960, 4000, true},   // the last frame of the clip
      {100, 25, 98, 3920, 3960, false},
      {100, 25, 0, 0, 40, false},
      {100, 0, 0, 0, 0, true},  // without a frame rate every frame is the last and has no time
      {100, 0, 50, 0, 0, true},
      {3, 30, 2, 2000.0 / 30, 100, true},
  };
  for (const Case& C : Cases) {
    RefPtr<TFakeFrameSource> S = Source(C.Count, C.Rate);
    TFrameInfo Info;
    EXPECT_TRUE(S->GetFrameInfo(C.Index, Info));
    EXPECT_EQ(Info.Index, C.Index);
    EXPECT_DOUBLE_EQ(Info.StartMs, C.Start) << C.Rate << " fps, frame " << C.Index;
    EXPECT_DOUBLE_EQ(Info.EndMs, C.End) << C.Rate << " fps, frame " << C.Index;
    EXPECT_EQ(Info.IsLast != 0, C.IsLast) << C.Rate << " fps, frame " << C.Index;
    EXPECT_EQ(S->Current, C.Index) << "GetFrameInfo goes to the frame";
  }
}

TEST(VideoSourceTest, TimeMapsToTheFrameHoldingIt) {
  RefPtr<TFakeFrameSource> S = Source(100, 25);
  EXPECT_EQ(S->TimeToFrame(1000), 25);
  EXPECT_EQ(S->TimeToFrame(1039.9), 25);
  EXPECT_EQ(S->TimeToFrame(0), 0);
  EXPECT_EQ(S->TimeToFrame(-10), 0);  // truncated toward zero
  EXPECT_EQ(Source(10, 0)->TimeToFrame(5000), 0);
}

TEST(VideoSourceTest, SeekingDecodesTheFrameAtTheTimeAndSteppingGoesOn) {
  RefPtr<TFakeFrameSource> S = Source(100, 25);
  TFrameInfo Info;
  ASSERT_TRUE(S->SeekTime(1010, Info));
  EXPECT_EQ(Info.Index, 25);
  EXPECT_DOUBLE_EQ(Info.StartMs, 1000);
  EXPECT_EQ(S->CurrentFrame, 26);
  ASSERT_TRUE(S->NextFrame(Info));
  EXPECT_EQ(Info.Index, 26);
  EXPECT_DOUBLE_EQ(Info.StartMs, 1040);
  EXPECT_EQ(S->Current, 26);
}

TEST(VideoSourceTest, TheBaseSourceCannotSeek) {
  class TStepOnly : public TVideoSource {
  public:
    bool NextFrame(TFrameInfo&) override { return true; }
    bool CopyFrameToImage(TYUVImage*) override { return false; }
    bool CopyFrameToBitmap(TBitmap*) override { return false; }
  };
  RefPtr<TStepOnly> S = New<TStepOnly>();
  TFrameInfo Info;
  EXPECT_FALSE(S->SeekTime(100, Info));
  EXPECT_EQ(S->GetPixelFormatName(), u"PF_BGRA8");
  EXPECT_FALSE(S->IsHardwareDecoded());
}

TEST(VideoSourceTest, BlendFactorInsideAFrameOnly) {
  struct Case {
    double Start, End, Time, Factor;
  };
  const Case Cases[] = {
      {1000, 1040, 1010, 0.25}, {1000, 1040, 1040, 1}, {1000, 1040, 1000, 0}, {1000, 1040, 1041, 0},
      {1000, 1040, 990, 0},     {1040, 1000, 1020, 0}, {1000, 1000, 1000, 0},
  };
  RefPtr<TFakeFrameSource> S = Source(100, 25);
  for (const Case& C : Cases)
    EXPECT_DOUBLE_EQ(S->GetBlendFactor(C.Start, C.End, C.Time), C.Factor) << C.Start << " " << C.End << " " << C.Time;
}

TEST(VideoSourceTest, DurationIsZeroWithoutAFrameRate) {
  TVideoParams P;
  P.FrameCount = 100;
  P.FrameRate = 25;
  EXPECT_DOUBLE_EQ(TVideoSource::GetDuration(P), 4000);
  // A clip whose file states no rate: asked on every screen frame, so no failure.
  P.FrameRate = 0;
  EXPECT_DOUBLE_EQ(TVideoSource::GetDuration(P), 0);
  P.FrameRate = -5;
  EXPECT_DOUBLE_EQ(TVideoSource::GetDuration(P), 0);
}

// The factory hooks of the test, each standing for a decoder installed in front of the ones
// before it.
namespace {

constinit TCreateFrameSourceHook PrevFactory = nullptr;
constinit TFrameSourceExtensionHook PrevPredicate = nullptr;
constinit int32_t FactoryCalls = 0;

bool EndsWith(const std::u16string& S, const std::u16string& Tail) {
  return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

bool IsFakeClip(const std::u16string& Name) {
  if (EndsWith(Name, u".fake")) return true;
  return PrevPredicate ? PrevPredicate(Name) : true;
}

RefPtr<TFrameSource> CreateFakeClip(RefPtr<TStream> Stream, const std::u16string& Name, const TVideoExtParams& Ext) {
  ++FactoryCalls;
  if (!Stream) return nullptr;
  if (!EndsWith(Name, u".fake")) return PrevFactory ? PrevFactory(std::move(Stream), Name, Ext) : nullptr;
  RefPtr<TFakeFrameSource> S = New<TFakeFrameSource>(10, 25);
  S->FrameList->Add(Stream.Detach());  // the source keeps its stream
  return S;
}

// Installs the fake decoder for a test and puts the hooks back however the test ends.
class FactoryScope {
public:
  FactoryScope(bool WithPredicate) {
    PrevFactory = std::exchange(CreateFrameSourceHook, &CreateFakeClip);
    SavedPredicate = IsFrameSourceExtensionHook;
    PrevPredicate = IsFrameSourceExtensionHook;
    if (WithPredicate) IsFrameSourceExtensionHook = &IsFakeClip;
    FactoryCalls = 0;
  }
  ~FactoryScope() {
    CreateFrameSourceHook = PrevFactory;
    IsFrameSourceExtensionHook = SavedPredicate;
  }

private:
  TFrameSourceExtensionHook SavedPredicate = nullptr;
};

bool OnlyMp4(const std::u16string& Name) { return EndsWith(Name, u".mp4"); }

}  // namespace

class FrameSourceFactoryTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Initialize_foundation(); }
  void SetUp() override { Live = LiveInstanceCount(); }
  void TearDown() override { EXPECT_EQ(LiveInstanceCount(), Live) << "objects left alive"; }
  int32_t Live = 0;
};

TEST_F(FrameSourceFactoryTest, NoFactoryGivesNothingAndReleasesTheStream) {
  // (start-up installs the FFmpeg source, which other tests of this program start)
  ScopedValue<TCreateFrameSourceHook> NoFactory(CreateFrameSourceHook, nullptr);
  EXPECT_EQ(CreateFrameSource(New<TMemoryStream>(), u"clip.fake", {}), nullptr);
}

TEST_F(FrameSourceFactoryTest, TheFactoryKeepsTheStreamOfTheSourceItMakes) {
  FactoryScope Scope(true);
  RefPtr<TMemoryStream> Stream = New<TMemoryStream>();
  RefPtr<TFrameSource> S = CreateFrameSource(Stream, u"clip.fake", {});
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->FrameList->First(), Stream.Get());
  EXPECT_EQ(Stream->RefCount.load(), 2);
  S.Reset();
  EXPECT_EQ(Stream->RefCount.load(), 1);
}

TEST_F(FrameSourceFactoryTest, ARefusedNameNeverReachesTheFactory) {
  FactoryScope Scope(false);
  // An earlier predicate that knows only MP4, and the fake installed in front of it.
  IsFrameSourceExtensionHook = &OnlyMp4;
  PrevPredicate = &OnlyMp4;
  IsFrameSourceExtensionHook = &IsFakeClip;
  EXPECT_TRUE(IsFrameSourceExtensionHook(u"a.fake"));
  EXPECT_TRUE(IsFrameSourceExtensionHook(u"a.mp4"));
  EXPECT_FALSE(IsFrameSourceExtensionHook(u"a.txt"));
  EXPECT_EQ(CreateFrameSource(New<TMemoryStream>(), u"a.txt", {}), nullptr);
  EXPECT_EQ(FactoryCalls, 0);
  // An accepted name that no factory can open gives nothing either; the stream goes with it.
  EXPECT_EQ(CreateFrameSource(New<TMemoryStream>(), u"a.mp4", {}), nullptr);
  EXPECT_EQ(FactoryCalls, 1);
}

TEST_F(FrameSourceFactoryTest, TheLastPredicateAcceptsWhatNoneBeforeItKnows) {
  FactoryScope Scope(true);
  EXPECT_TRUE(IsFrameSourceExtensionHook(u"a.anything"));
}

}  // namespace app::media_test
