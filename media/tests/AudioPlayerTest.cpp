// The audio player, its channels and the show clock, on a fake device whose rings play on a
// virtual clock.
#include <gtest/gtest.h>

#include <map>

#include "foundation/Foundation.h"
#include "foundation/tests/ExceptionReports.h"
#include "media/kvMusic.h"
#include "media/tests/FakeWaveOut.h"
#include "media/tests/MediaTestSupport.h"
#include "testsupport/TestWavWriter.h"

namespace app {
namespace {

using media_test::FakeBytesPerMs;
using media_test::FakeRate;
using media_test::StreamOf;
using media_test::TFakeRing;
using media_test::TFakeWaveOut;
using media_test::TVirtualClock;
using media_test::WaitUntil;
using media_test::Wav16;

// Stereo frames at FakeRate whose left sample is the frame's index times 2 (16-bit wrap).
std::vector<int16_t> Ramp(int32_t Ms) { return testsupport::Ramp16(FakeRate / 1000 * Ms, 2); }
int16_t RampAt(int64_t Ms) { return static_cast<int16_t>(static_cast<uint16_t>(Ms * FakeRate / 1000 * 2)); }

class AudioPlayerTest : public ::testing::Test {
protected:
  media_test::TBuiltInAudioChain Chain;
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_kvMusic();
  }
  void SetUp() override {
    Baseline = ActiveMonitorCount();
    Device = New<TFakeWaveOut>();
    OldDevice = RefPtr<TWaveOut>(GetWaveOut());
    SetWaveOut(RefPtr<TWaveOut>(Device));
    Files[u"ramp.wav"] = Wav16(Ramp(1000), 2, FakeRate);
    Files[u"short.wav"] = Wav16(std::vector<int16_t>(size_t(FakeRate / 10) * 2, 500), 2, FakeRate);
    Files[u"noise.bin"] = media_test::TBytes(1000, 7);
    Player = NewPlayer();
  }
  void TearDown() override {
    Player.Reset();
    EXPECT_TRUE(media_test::DrainWorkers(Device.Get(), Clock, Baseline));
    Device->DropRings();
    SetWaveOut(std::move(OldDevice));
  }

  RefPtr<TAudioPlayer> NewPlayer() {
    RefPtr<TAudioPlayer> P = New<TAudioPlayer>(0);
    P->SetStreamOpener(StreamOpenerOf(BindMethod<&AudioPlayerTest::OpenFile>(this)));
    return P;
  }
  RefPtr<TStream> OpenFile(TMusicPlayer*, const std::u16string& Name) {
    ++Opened;
    const auto It = Files.find(Name);
    return It == Files.end() ? nullptr : RefPtr<TStream>(StreamOf(It->second));
  }
  RefPtr<TAudioChannel> Open(const std::u16string& Name, int64_t StartMs = 0) {
    RefPtr<TChannel> C = Player->OpenChannel(Name, StartMs);
    return RefPtr<TAudioChannel>(dynamic_cast<TAudioChannel*>(C.Get()));
  }
  RefPtr<TFakeRing> LastRing() { return Device->Ring(Device->RingCount() - 1); }

  TVirtualClock Clock;
  int32_t Baseline = 0;
  RefPtr<TFakeWaveOut> Device;
  RefPtr<TWaveOut> OldDevice;
  std::map<std::u16string, media_test::TBytes> Files;
  int32_t Opened = 0;
  RefPtr<TAudioPlayer> Player;
};

TEST_F(AudioPlayerTest, AChannelPrefillsPlaysStopsWithAFadeAndResumesPausedWhereItStopped) {
  RefPtr<TAudioChannel> C = Open(u"ramp.wav");
  ASSERT_TRUE(C);
  RefPtr<TFakeRing> First = LastRing();
  // Created paused with its ring filled.
  EXPECT_EQ(First->Pushes(), 1);
  EXPECT_FALSE(C->IsPlaying());
  EXPECT_EQ(C->GetDuration(), 1000);
  EXPECT_EQ(C->GetPosition(), 0);

  EXPECT_TRUE(C->Play());
  EXPECT_FALSE(C->Play());  // already playing
  ASSERT_TRUE(WaitUntil([&] { return First->PlayCount == 1; }));
  First->Freeze();
  First->Sync();
  Clock.Advance(250);
  EXPECT_EQ(C->GetPosition(), 250);

  EXPECT_TRUE(C->Stop(10));
  EXPECT_FALSE(C->Stop(10));  // not playing any more
  First->ReleaseAll();
  EXPECT_FALSE(C->IsPlaying());
  EXPECT_EQ(C->GetPosition(), 250);
  // The new output's worker makes its ring.
  ASSERT_TRUE(WaitUntil([&] { return Device->RingCount() == 2u; }));
  RefPtr<TFakeRing> Second = LastRing();
  ASSERT_TRUE(WaitUntil([&] {
    Clock.Advance(5);
    return First->RefCount == 2;  // the device's list and this test
  }));
  EXPECT_EQ(First->FadeCalls(), std::vector<int32_t>{10});

  // Played again, the new output starts where the first one stopped.
  EXPECT_TRUE(C->Play());
  const std::vector<int16_t> S = Second->Samples();
  ASSERT_FALSE(S.empty());
  EXPECT_EQ(S[0], RampAt(250));
  EXPECT_EQ(S[2], RampAt(250) + 2);
  ASSERT_TRUE(WaitUntil([&] { return Second->PlayCount == 1; }));
}

TEST_F(AudioPlayerTest, StopAtTheEndOfAFileLeavesNoOutputAndAPlayThatFails) {
  RefPtr<TAudioChannel> C = Open(u"short.wav");
  EXPECT_EQ(C->GetDuration(), 100);
  ASSERT_TRUE(C->Play());
  RefPtr<TFakeRing> R = LastRing();
  ASSERT_TRUE(WaitUntil([&] { return R->PlayCount == 1; }));
  R->Freeze();
  R->Sync();
  Clock.Advance(300);  // 200 ms of silence past the end
  EXPECT_TRUE(C->Stop(10));
  R->ReleaseAll();
  EXPECT_FALSE(C->GetOutput());
  EXPECT_EQ(C->StartMs, 300);
  EXPECT_EQ(C->GetPosition(), 300);
  EXPECT_EQ(Device->RingCount(), 1u);
  EXPECT_FALSE(C->Play());
  EXPECT_FALSE(C->IsPlaying());
}

TEST_F(AudioPlayerTest, AFileNoDecoderTakesGivesAChannelThatStaysSilent) {
  for (const char16_t* Name : {u"noise.bin", u"missing.wav"}) {
    RefPtr<TAudioChannel> C = Open(Name, 1500);
    ASSERT_TRUE(C) << "only a missing device gives no channel";
    EXPECT_FALSE(C->GetOutput());
    EXPECT_FALSE(C->Play());
    EXPECT_EQ(C->GetPosition(), 1500);
  }
  EXPECT_EQ(Device->RingCount(), 0u);
}

// The soundtrack opens and plays channels on its threads, which the engine's thread waits for
// when the show stops: a device that hangs for ever (in making a ring, or in its first write)
// holds neither. The channel plays once the device answers again.
TEST_F(AudioPlayerTest, ADeviceThatHangsHoldsNeitherTheOpeningNorThePlayOfAChannel) {
  using THang = TFakeWaveOut::THang;
  for (THang Where : {THang::InMakingARing, THang::InTheFirstWrite}) {
    SCOPED_TRACE(Where == THang::InMakingARing ? "in making a ring" : "in the first write");
    const size_t Rings = Device->RingCount();
    Device->HangFromNowOn(Where);
    RefPtr<TAudioChannel> C;
    bool Played = false;
    EXPECT_TRUE(media_test::ReturnsWhileDeviceHangs(
        [&] {
          C = Open(u"ramp.wav");
          Played = C && C->Play();
        },
        Device.Get(), Clock));
    EXPECT_TRUE(Played);
    EXPECT_TRUE(C->IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return Device->RingCount() == Rings + 1 && LastRing()->PlayCount == 1; }));
    EXPECT_EQ(LastRing()->Samples()[2], RampAt(0) + 2);
  }
}

TEST_F(AudioPlayerTest, SetPositionMovesTheOutputAndKeepsItPlayingOrPaused) {
  RefPtr<TAudioChannel> C = Open(u"ramp.wav");
  EXPECT_TRUE(C->SetPosition(400));  // paused: opened, still paused
  EXPECT_FALSE(C->IsPlaying());
  C->GetOutput()->WaitReady();
  EXPECT_EQ(LastRing()->Samples()[0], RampAt(400));
  EXPECT_EQ(C->GetPosition(), 400);
  ASSERT_TRUE(C->Play());
  EXPECT_TRUE(C->SetPosition(600));  // playing: the new output plays
  EXPECT_TRUE(C->IsPlaying());
  C->GetOutput()->WaitReady();
  EXPECT_EQ(LastRing()->Samples()[0], RampAt(600));
}

TEST_F(AudioPlayerTest, ThePlayerVolumeReachesEveryLiveChannel) {
  RefPtr<TAudioChannel> A = Open(u"ramp.wav");
  RefPtr<TAudioChannel> B = Open(u"ramp.wav");
  RefPtr<TAudioChannel> Gone = Open(u"ramp.wav");
  EXPECT_EQ(Player->GetChannelCount(), 3);
  Gone.Reset();
  EXPECT_EQ(Player->GetChannelCount(), 2);
  A->SetVolume(0.5f);
  Player->SetVolume(0.5f);
  EXPECT_FLOAT_EQ(A->GetOutput()->Volume, 0.25f);
  EXPECT_FLOAT_EQ(B->GetOutput()->Volume, 0.5f);
  // The workers hand it to the rings.
  ASSERT_TRUE(A->Play());
  ASSERT_TRUE(B->Play());
  RefPtr<TFakeRing> RA = Device->Ring(0), RB = Device->Ring(1);
  EXPECT_TRUE(WaitUntil([&] { return RA->RingVolume == 0.25f && RB->RingVolume == 0.5f; }));
  // A new output takes the volume at once.
  EXPECT_TRUE(B->SetPosition(100));
  EXPECT_FLOAT_EQ(B->GetOutput()->Volume, 0.5f);
}

TEST_F(AudioPlayerTest, CompositeDescriptionsPlayAsAMixThatKeepsThePlayerAlive) {
  RefPtr<TCompositeParams> P = New<TCompositeParams>();
  P->Duration = 1000;
  P->AddItem(u"ramp.wav", 0)->Duration = 1000;
  const std::u16string Text = P->SaveToText();
  ASSERT_TRUE(IsCompositeFile(Text));

  const int32_t Refs = Player->RefCount;
  RefPtr<TAudioSource> Mix = Player->CreateSource(Text, 0);
  ASSERT_TRUE(Is<TCompositeAudioSource>(Mix));
  EXPECT_EQ(Player->RefCount, Refs + 1);
  std::vector<int16_t> Out(400);
  EXPECT_EQ(Mix->Read(Out.data(), 800), 800);
  EXPECT_EQ(Opened, 1);  // the item opened through the player
  EXPECT_EQ(Out[0], RampAt(0));
  EXPECT_EQ(Out[2], RampAt(0) + 2);
  Mix.Reset();
  EXPECT_EQ(Player->RefCount, Refs);

  // Starting at or after its end, a description is tried as a file (which fails here).
  Opened = 0;
  EXPECT_FALSE(Player->CreateSource(Text, 1000));
  EXPECT_EQ(Opened, 1);
  // A channel over a description plays it.
  RefPtr<TAudioChannel> C = Open(Text, 500);
  ASSERT_TRUE(C->GetOutput());
  EXPECT_EQ(C->GetDuration(), 1000);
  // The mix enters the item with a short fade-in; 100 ms on it is the file from 600 ms.
  const std::vector<int16_t> S = LastRing()->Samples();
  ASSERT_GT(S.size(), 9600u);
  EXPECT_EQ(S[0], 0);
  EXPECT_EQ(S[9600], RampAt(600));
}

int32_t FileHookCalls = 0;
RefPtr<TStream> CountingFileHook(const std::u16string&) {
  ++FileHookCalls;
  return nullptr;
}

TEST_F(AudioPlayerTest, StreamsOpenThroughTheCallbackElseThroughTheFileHook) {
  EXPECT_TRUE(Player->OpenStream(u"ramp.wav"));
  EXPECT_EQ(Opened, 1);
  FileHookCalls = 0;
  const ScopedValue<kvStream::TReadFileHook> Hook(kvStream::ReadFile, &CountingFileHook);
  Player->SetStreamOpener(nullptr);
  EXPECT_FALSE(Player->OpenStream(u"ramp.wav"));
  EXPECT_EQ(FileHookCalls, 1);
  EXPECT_EQ(Opened, 1);
}

TEST_F(AudioPlayerTest, TheFactoryMakesPlayersOnTheGlobalDevice) {
  RefPtr<TMusicPlayer> P = CreateMusicPlayer();
  ASSERT_TRUE(Is<TAudioPlayer>(P));
  EXPECT_TRUE(P->IsAvailable());
  EXPECT_EQ(static_cast<TAudioPlayer*>(P.Get())->Format.SampleRate, FakeRate);
  EXPECT_EQ(New<TAudioPlayer>(22050)->Format.SampleRate, 22050);
  EXPECT_EQ(P->Volume, 1.0f);

  SetWaveOut(nullptr);
  RefPtr<TMusicPlayer> Silent = CreateMusicPlayer();
  EXPECT_FALSE(Silent->IsAvailable());
  EXPECT_FALSE(Silent->OpenChannel(u"ramp.wav", 0));
  SetWaveOut(RefPtr<TWaveOut>(Device));
}

// ---------------------------------------------------------------------------------------------
// The clock

class AudioClockTest : public AudioPlayerTest {
protected:
  // The clock started and its ring held after a first published position.
  TFakeRing* StartAudioClock() {
    EXPECT_EQ(Player->GetTime(), 0);
    EXPECT_TRUE(WaitUntil([&] { return Device->RingCount() == 1; }));
    RefPtr<TFakeRing> R = Device->Ring(0);
    EXPECT_TRUE(WaitUntil([&] { return R->PlayCount == 1; }));
    R->Freeze();
    R->Sync();
    return R.Get();
  }
  // Calibrated against the device with no drift.
  TFakeRing* Calibrate() {
    TFakeRing* R = StartAudioClock();
    Clock.Advance(2001);
    EXPECT_EQ(Player->GetTime(), 2001);
    EXPECT_EQ(Player->ClockState, acs_Calibrated);
    EXPECT_EQ(Player->DeviceOffset, 0);
    return R;
  }
  void ShiftDevice(TFakeRing* R, int32_t Ms) {
    R->OffsetBytes = int64_t(Ms) * FakeBytesPerMs;
    R->Sync();
  }
};

TEST_F(AudioClockTest, AReading1500MsAfterTheFirstIsAbout1500WithOrWithoutADevice) {
  for (bool WithDevice : {true, false}) {
    if (!WithDevice) SetWaveOut(nullptr);
    RefPtr<TAudioPlayer> P = NewPlayer();
    EXPECT_EQ(P->IsAvailable(), WithDevice);
    Clock.Advance(777);  // the clock counts from its first reading
    EXPECT_EQ(P->GetTime(), 0) << WithDevice;
    Clock.Advance(1500);
    EXPECT_NEAR(P->GetTime(), 1500, 1) << WithDevice;
    EXPECT_EQ(P->ClockState, WithDevice ? acs_Started : acs_NoDevice);
  }
  SetWaveOut(RefPtr<TWaveOut>(Device));
}

TEST_F(AudioClockTest, ADeviceAheadPullsTheClockOneMsPerReadingUntilTheGapIsUnder10) {
  TFakeRing* R = Calibrate();
  ShiftDevice(R, 30);
  double Previous = Player->LastTime;
  for (int K = 0; K < 40; ++K) {
    Clock.Advance(1);
    const double T = Player->GetTime();
    const double Elapsed = 2001 + K + 1;
    // Each reading shows the nudges of the readings before it.
    EXPECT_EQ(T - Elapsed, std::min(K, 21)) << K;
    EXPECT_GE(T, Previous);
    Previous = T;
  }
}

TEST_F(AudioClockTest, ADeviceBehindHoldsTheClockButReadingsNeverDecrease) {
  TFakeRing* R = Calibrate();
  ShiftDevice(R, -30);
  double Previous = Player->LastTime;
  for (int K = 0; K < 40; ++K) {
    if (K % 2) Clock.Advance(1);  // half the readings come without any time passing
    const double T = Player->GetTime();
    EXPECT_GE(T, Previous) << K;
    Previous = T;
  }
  EXPECT_EQ(Player->ClockOffset, -21);
  EXPECT_LT(Previous, 2001 + 20);
}

TEST_F(AudioClockTest, APauseOfTheReadingsRecalibratesInsteadOfNudging) {
  TFakeRing* R = Calibrate();
  ShiftDevice(R, 30);
  Clock.Advance(1500);
  EXPECT_EQ(Player->GetTime(), 3501);
  EXPECT_EQ(Player->DeviceOffset, 30);
  for (int K = 1; K <= 10; ++K) {
    Clock.Advance(1);
    EXPECT_EQ(Player->GetTime(), 3501 + K);
  }
  EXPECT_EQ(Player->ClockOffset, 0);
}

TEST_F(AudioClockTest, TheClockKeepsGoingPastTheRangeOfThe32BitMillisecondCounter) {
  TFakeRing* R = Calibrate();
  double Expected = 2001;
  // Steps below 2^31 ms, each read, until well past 2^32 ms of clock.
  for (int K = 0; K < 6; ++K) {
    Clock.Advance(1000000000);
    R->Sync();
    Expected += 1e9;
    EXPECT_EQ(Player->GetTime(), Expected) << K;
  }
  Clock.Advance(5);
  EXPECT_EQ(Player->GetTime(), Expected + 5);
}

TEST_F(AudioClockTest, ADeviceThatGivesTheClockNoRingLeavesThePlainMillisecondClock) {
  Device->RefuseRings = true;
  EXPECT_EQ(Player->GetTime(), 0);
  // The clock channel's worker asks for the ring, and ends without one: it may have ended
  // before the first reading looked, which then already dropped the channel.
  if (Player->ClockChannel) ASSERT_TRUE(media_test::WorkerEnded(Player->ClockChannel.Get()));
  EXPECT_EQ(Player->GetTime(), 0);
  EXPECT_EQ(Player->ClockState, acs_NoDevice);
  EXPECT_FALSE(Player->ClockChannel);
  Clock.Advance(1500);
  EXPECT_EQ(Player->GetTime(), 1500);
  Clock.Advance(3000);
  EXPECT_EQ(Player->GetTime(), 4500);
}

// The engine reads the clock on its user-interface thread: a device that hangs for ever (in
// making the clock's ring, or in its first write) never holds a reading. The clock runs on the
// millisecond clock meanwhile, and follows the device once it answers again.
TEST_F(AudioClockTest, ADeviceThatHangsNeverHoldsAReadingOfTheClock) {
  using THang = TFakeWaveOut::THang;
  for (THang Where : {THang::InMakingARing, THang::InTheFirstWrite}) {
    SCOPED_TRACE(Where == THang::InMakingARing ? "in making a ring" : "in the first write");
    RefPtr<TAudioPlayer> P = NewPlayer();
    Device->HangFromNowOn(Where);
    double First = -1, Later = -1;
    EXPECT_TRUE(media_test::ReturnsWhileDeviceHangs(
        [&] {
          First = P->GetTime();
          Clock.Advance(1500);
          Later = P->GetTime();
        },
        Device.Get(), Clock));
    EXPECT_EQ(First, 0);
    EXPECT_GE(Later, 1500);
    // The device answers again: the clock's ring plays.
    ASSERT_TRUE(WaitUntil([&] { return Device->RingCount() > 0 && LastRing()->PlayCount == 1; }));
  }
}

TEST_F(AudioClockTest, AClockChannelWhoseWorkerEndedNoLongerHoldsTheClock) {
  TReportedExceptions Reports;
  TFakeRing* R = Calibrate();
  R->ThrowOnPush = R->Pushes() + 1;
  R->ReleaseAll();
  ASSERT_TRUE(media_test::WorkerEnded(Player->ClockChannel.Get()));
  // The thread reports the error after the worker's end is recorded.
  EXPECT_TRUE(WaitUntil([&] { return Reports.Count() == 1; }));
  double Previous = Player->GetTime();
  for (int K = 0; K < 10; ++K) {
    Clock.Advance(100);
    const double T = Player->GetTime();
    EXPECT_EQ(T - Previous, 100) << K;
    Previous = T;
  }
}

}  // namespace
}  // namespace app
