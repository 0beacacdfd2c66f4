// The output channel and its worker, on a fake device whose rings play on a virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/Foundation.h"
#include "foundation/tests/ExceptionReports.h"
#include "media/kvWaveOut.h"
#include "media/tests/FakeWaveOut.h"
#include "media/tests/MediaTestSupport.h"

namespace app {
namespace {

using media_test::FakeBytesPerMs;
using media_test::FakeRate;
using media_test::Format16;
using media_test::TConstantSource;
using media_test::TFakeRing;
using media_test::TFakeWaveOut;
using media_test::TVirtualClock;
using media_test::WaitUntil;
using media_test::WorkerEnded;

class WaveOutChannelTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_kvWaveOut();
  }
  void SetUp() override {
    Baseline = ActiveMonitorCount();
    Device = New<TFakeWaveOut>();
    Device->GetFormat(Format);
  }
  void TearDown() override {
    for (RefPtr<TWaveOutChannel>& C : Channels)
      if (C) C->Stop(1);
    Channels.clear();
    EXPECT_TRUE(media_test::DrainWorkers(Device.Get(), Clock, Baseline));
    Device->DropRings();
  }

  // The channel, once its worker asked the device for its ring (and had it, unless the device
  // refused it).
  TWaveOutChannel* Open(RefPtr<TAudioSource> Source) {
    Channels.push_back(New<TWaveOutChannel>(Device.Get(), Format, std::move(Source)));
    EXPECT_TRUE(Device->WaitAsked(int32_t(Channels.size())));
    return Channels.back().Get();
  }
  TWaveOutChannel* OpenConstant(int16_t Value = 1000) {
    return Open(New<TConstantSource>(Format16(FakeRate, 2), 60000, 0, Value));
  }
  // Plays the channel and waits until its worker is held at the push after its first
  // published position.
  TFakeRing* PlayAndFreeze(TWaveOutChannel* C) {
    TFakeRing* R = Device->Ring(Device->RingCount() - 1).Get();
    C->WaitReady();
    C->SetPlaying(true);
    EXPECT_TRUE(WaitUntil([&] { return R->PlayCount == 1; }));
    R->Freeze();
    R->Sync();
    return R;
  }

  TVirtualClock Clock;
  int32_t Baseline = 0;
  RefPtr<TFakeWaveOut> Device;
  TAudioFormat Format;
  std::vector<RefPtr<TWaveOutChannel>> Channels;
};

TEST_F(WaveOutChannelTest, PrefillsOnceThenPlaysAndStopsWithAFade) {
  TWaveOutChannel* C = OpenConstant(1000);
  ASSERT_TRUE(C->Running);
  EXPECT_EQ(C->BufferBytes, FakeRate * 4 * 2);  // two seconds
  C->WaitReady();
  RefPtr<TFakeRing> R = Device->Ring(0);
  EXPECT_EQ(R->RingSize, C->BufferBytes);
  // Filled once, then asleep until played.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(R->Pushes(), 1);
  EXPECT_EQ(R->PlayCount, 0);
  EXPECT_EQ(R->Samples().size(), size_t(R->RingSize - 4) / 2);
  EXPECT_EQ(R->Samples().front(), 1000);

  C->SetPlaying(true);
  ASSERT_TRUE(WaitUntil([&] { return R->PlayCount == 1 && R->Pushes() >= 2; }));
  C->Stop(10);
  // The worker ends once the device has played the fade.
  EXPECT_TRUE(WaitUntil([&] {
    Clock.Advance(2);
    return C->State == ams_Done;
  }));
  EXPECT_EQ(R->FadeCalls(), std::vector<int32_t>{10});
  EXPECT_EQ(R->StopCount, 1);
  EXPECT_FALSE(R->IsPlaying());
  // The worker let the ring and the source go (the device's list and this test hold it).
  EXPECT_EQ(R->RefCount.load(), 2);
  EXPECT_FALSE(C->Buffer);
  EXPECT_FALSE(C->Source);
}

TEST_F(WaveOutChannelTest, ASourceThatEndsPlaysSilenceWhileThePositionKeepsGoing) {
  const std::vector<int16_t> Tone(size_t(FakeRate / 10) * 2, 1234);  // 100 ms
  TWaveOutChannel* C = Open(media_test::WavSource(Tone, 2, FakeRate));
  TFakeRing* R = PlayAndFreeze(C);
  for (int I = 1; I <= 3; ++I) {
    Clock.Advance(1000);
    R->Sync();
    EXPECT_EQ(C->GetPositionMs(), 1000 * I);
  }
  const std::vector<int16_t> S = R->Samples();
  ASSERT_GT(S.size(), Tone.size() * 10);
  for (size_t I = 0; I < S.size(); ++I) ASSERT_EQ(S[I], I < Tone.size() ? 1234 : 0) << I;
}

TEST_F(WaveOutChannelTest, PositionIsZeroBeforeTheFirstPlayAndGrowsSmoothlyBetweenUpdates) {
  TWaveOutChannel* C = OpenConstant();
  C->WaitReady();
  Clock.Advance(500);
  EXPECT_EQ(C->GetPositionMs(), 0);
  TFakeRing* R = PlayAndFreeze(C);
  EXPECT_EQ(C->GetPositionMs(), 0);
  // The worker is held: no new position is published, yet the reading follows the clock.
  for (int I = 1; I <= 10; ++I) {
    Clock.Advance(10);
    EXPECT_EQ(C->GetPositionMs(), 10 * I);
  }
  R->Sync();  // the next published position agrees with the extrapolation
  EXPECT_EQ(C->GetPositionMs(), 100);
  EXPECT_TRUE(C->PlayedValid);
}

TEST_F(WaveOutChannelTest, PositionsBeyondTheRangeOf32BitMillisecondsStayExact) {
  TWaveOutChannel* C = OpenConstant();
  RefPtr<TFakeRing> R = Device->Ring(0);
  ASSERT_TRUE(R);
  R->OffsetBytes = int64_t(3000000000) * FakeBytesPerMs;
  PlayAndFreeze(C);
  Clock.Advance(7);
  EXPECT_EQ(C->GetPositionMs(), int64_t(3000000007));
}

// Runs Fn on another thread while this thread holds the channel's monitor; true when Fn
// finished within WaitMs, that is without the monitor.
template <class F>
bool RunsWithoutTheMonitor(TWaveOutChannel* C, F Fn, int32_t WaitMs = 1000) {
  std::atomic<bool> Done{false};
  C->Enter();
  std::thread T([&] {
    Fn();
    Done = true;
  });
  const bool Finished = WaitUntil([&] { return Done.load(); }, WaitMs);
  C->Leave();
  T.join();
  return Finished;
}

TEST_F(WaveOutChannelTest, RepeatedPlayAndUnchangedVolumeTakeNoLock) {
  TWaveOutChannel* C = OpenConstant();
  C->WaitReady();
  C->SetPlaying(true);
  RefPtr<TFakeRing> R = Device->Ring(0);
  ASSERT_TRUE(WaitUntil([&] { return R->PlayCount == 1; }));
  EXPECT_TRUE(RunsWithoutTheMonitor(C, [&] { C->SetPlaying(true); }));
  EXPECT_TRUE(RunsWithoutTheMonitor(C, [&] { C->SetVolume(1.0f); }));
  // A change does need the monitor.
  EXPECT_FALSE(RunsWithoutTheMonitor(C, [&] { C->SetVolume(0.5f); }, 200));
  EXPECT_EQ(C->Volume, 0.5f);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(R->PlayCount, 1);
  EXPECT_TRUE(C->Playing);
}

TEST_F(WaveOutChannelTest, VolumeReachesTheRingAndNeverAsTrueSilence) {
  TWaveOutChannel* C = OpenConstant();
  C->WaitReady();
  C->SetVolume(0.25f);  // set while the channel waits, after its first fill
  RefPtr<TFakeRing> R = Device->Ring(0);
  R->HoldAfter(1);  // the first top-up after the start waits: the start's own steps are seen
  C->SetPlaying(true);
  ASSERT_TRUE(WaitUntil([&] { return R->PlayCount == 1; }));
  EXPECT_EQ(R->RingVolume, 0.25f);  // applied before the ring played
  R->ReleaseAll();
  C->SetVolume(0);
  ASSERT_TRUE(WaitUntil([&] { return R->RingVolume == 0.00001f; }));
  C->SetVolume(0.75f);
  ASSERT_TRUE(WaitUntil([&] { return R->RingVolume == 0.75f; }));
}

TEST_F(WaveOutChannelTest, StoppingAChannelThatNeverPlayedEndsItsWorkerPromptly) {
  TWaveOutChannel* C = OpenConstant();
  C->WaitReady();
  C->Stop(30);
  EXPECT_TRUE(WorkerEnded(C, 500));
  RefPtr<TFakeRing> R = Device->Ring(0);
  EXPECT_TRUE(R->FadeCalls().empty());
  EXPECT_EQ(R->PlayCount, 0);
  EXPECT_EQ(R->RefCount.load(), 2);
}

TEST_F(WaveOutChannelTest, WithoutARingNothingPlaysAndNothingWaits) {
  Device->RefuseRings = true;
  TWaveOutChannel* C = OpenConstant();
  // The worker asked for the ring and ended without one.
  EXPECT_TRUE(WorkerEnded(C));
  EXPECT_FALSE(C->WaitReady());  // returns: no worker will ever fill anything
  C->SetPlaying(true);
  Clock.Advance(1000);
  EXPECT_EQ(C->GetPositionMs(), 0);

  RefPtr<TWaveOutChannel> NoDevice = New<TWaveOutChannel>(nullptr, Format, New<TConstantSource>(Format, 1000, 0, 1));
  EXPECT_FALSE(NoDevice->Running);
  EXPECT_FALSE(NoDevice->WaitReady());
  EXPECT_EQ(NoDevice->GetPositionMs(), 0);
}

// A device can hang in any call for ever. Where it hangs in making the ring or in the first
// write, the channel still opens, a wait for its first fill ends at its limit, and once the
// device answers again the channel plays.
TEST_F(WaveOutChannelTest, ADeviceThatHangsHoldsTheWorkerOnlyAndAWaitForTheFillEndsAtItsLimit) {
  using THang = TFakeWaveOut::THang;
  for (THang Where : {THang::InMakingARing, THang::InTheFirstWrite}) {
    SCOPED_TRACE(Where == THang::InMakingARing ? "in making a ring" : "in the first write");
    Device->HangFromNowOn(Where);
    RefPtr<TWaveOutChannel> C;
    bool Ready = true;
    int64_t Waited = 0;
    EXPECT_TRUE(media_test::ReturnsWhileDeviceHangs(
        [&] {
          C = New<TWaveOutChannel>(Device.Get(), Format, New<TConstantSource>(Format16(FakeRate, 2), 60000, 0, 5));
          const int64_t Start = GetClockMs();
          Ready = C->WaitReady();
          Waited = GetClockMs() - Start;
        },
        Device.Get(), Clock));
    ASSERT_TRUE(C);
    Channels.push_back(C);
    EXPECT_FALSE(Ready);
    EXPECT_GE(Waited, TWaveOutChannel::ReadyWaitMs);
    // The device answers again (ReturnsWhileDeviceHangs ended the hang).
    C->SetPlaying(true);
    ASSERT_TRUE(WaitUntil([&] { return Device->RingCount() == Channels.size() && Device->Ring(Channels.size() - 1)->PlayCount == 1; }));
    EXPECT_TRUE(C->WaitReady());
    EXPECT_EQ(Device->Ring(Channels.size() - 1)->Samples().front(), 5);
  }
}

TEST_F(WaveOutChannelTest, AWorkerEndedByAnErrorReleasesItsRingAndWakesItsWaiters) {
  TReportedExceptions Reports;
  for (int32_t FailingPush : {1, 3}) {
    Device->RingsThrowOnPush = FailingPush;
    TWaveOutChannel* C = OpenConstant();
    RefPtr<TFakeRing> R = Device->Ring(Device->RingCount() - 1);
    C->WaitReady();  // also when the first fill fails
    C->SetPlaying(true);
    EXPECT_TRUE(WorkerEnded(C)) << FailingPush;
    EXPECT_EQ(R->RefCount.load(), 2) << FailingPush;
    EXPECT_FALSE(C->PlayedValid);
  }
  // The thread reported each error (after the worker's end was recorded).
  EXPECT_TRUE(WaitUntil([&] { return Reports.Count() == 2; }));
}

TEST_F(WaveOutChannelTest, TheGlobalDeviceIsReplacedAndReleased) {
  RefPtr<TWaveOut> Old(GetWaveOut());
  SetWaveOut(RefPtr<TWaveOut>(Device));
  EXPECT_EQ(GetWaveOut(), Device.Get());
  EXPECT_EQ(Device->RefCount.load(), 2);
  SetWaveOut(nullptr);
  EXPECT_EQ(GetWaveOut(), nullptr);
  EXPECT_EQ(Device->RefCount.load(), 1);
  SetWaveOut(std::move(Old));
}

TEST_F(WaveOutChannelTest, TheDefaultFormatIs44100HzSixteenBitStereo) {
  struct TPlainDevice : TWaveOut {
    RefPtr<TWaveOutBuf> CreateBuffer(const TAudioFormat&, int32_t) override { return nullptr; }
  };
  TAudioFormat F;
  New<TPlainDevice>()->GetFormat(F);
  EXPECT_EQ(F.SampleRate, 44100);
  EXPECT_EQ(F.BitsPerSample, 16);
  EXPECT_EQ(F.SampleFlags, asf_Signed);
  EXPECT_EQ(F.Channels, 2);
  EXPECT_EQ(F.ChannelMask, 3);
  EXPECT_THROW(New<TFakeRing>(nullptr, F, 100), EAssertionFailed);
}

}  // namespace
}  // namespace app
