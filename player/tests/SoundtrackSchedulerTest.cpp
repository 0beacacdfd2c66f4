// The channel loader and the soundtrack scheduler, stepped pass by pass on the test's thread:
// over a recording music player whose clock the test sets (exact times), and over the real
// audio player on a fake output device whose rings play on a virtual clock (exact samples).
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <optional>
#include <map>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"
#include "media/kvMusic.h"
#include "media/tests/FakeWaveOut.h"
#include "media/tests/MediaTestSupport.h"
#include "player/kvQorMusicLoader2.h"
#include "player/kvQorMusicPlayer2.h"
#include "player/tests/PlayerTestSupport.h"
#include "player/tests/SoundtrackTestSupport.h"
#include "show/tests/ShowTestSupport.h"
#include "testsupport/TestWavWriter.h"

namespace app {
namespace {

using testsupport::TProjectBuilder;

// ---------------------------------------------------------------------------------------------
// A music player that records what the soundtrack asks of it.

class TFakeMusicPlayer;

class TFakeChannel : public TChannel {
public:
  TFakeMusicPlayer* Owner = nullptr;
  std::u16string FileName;
  int64_t StartMs = 0;
  int64_t Duration = 0;
  bool Sounding = false;
  std::vector<std::string> Calls;  // "play@t", "stop:fade@t" with the player's clock
  std::atomic<int32_t> AheadSteps{0};  // steps of work ahead done

  TMusicPlayer* GetPlayer() override;
  std::u16string GetFileName() override { return FileName; }
  float GetVolume() override { return 1; }
  void SetVolume(float) override {}
  int64_t GetDuration() override { return Duration; }
  int32_t GetPosition() override { return 0; }
  bool SetPosition(int64_t) override { return true; }
  bool Play() override;
  bool Stop(int32_t FadeMs) override;
  bool IsPlaying() override { return Sounding; }
  bool PrepareAhead() override {
    ++AheadSteps;
    return true;
  }
};

class TFakeMusicPlayer : public TMusicPlayer {
public:
  std::atomic<double> Clock{100000};
  std::map<std::u16string, int64_t> Lengths;  // plain files; descriptions know their length
  std::vector<RefPtr<TFakeChannel>> Opened;   // on the loader's thread, read after its pass

  std::atomic<bool> RaiseOnOpen{false};  // a decoder that fails in a way nobody expects

  bool IsAvailable() override { return true; }
  double GetTime() override { return Clock; }
  RefPtr<TChannel> OpenChannel(const std::u16string& FileName, int64_t StartMs) override {
    if (RaiseOnOpen) throw std::runtime_error("decoder failed");
    int64_t Length = 0;
    if (IsCompositeFile(FileName)) {
      RefPtr<TCompositeParams> P = New<TCompositeParams>();
      if (P->LoadFromText(FileName)) Length = P->Duration;
    } else if (const auto It = Lengths.find(FileName); It != Lengths.end()) {
      Length = It->second;
    } else {
      return nullptr;
    }
    RefPtr<TFakeChannel> C = New<TFakeChannel>();
    C->Owner = this;
    C->FileName = FileName;
    C->StartMs = StartMs;
    C->Duration = Length;
    Opened.push_back(C);
    return C;
  }
};

TMusicPlayer* TFakeChannel::GetPlayer() { return Owner; }
bool TFakeChannel::Play() {
  Sounding = true;
  Calls.push_back("play@" + std::to_string(int64_t(Owner->Clock.load())));
  return true;
}
bool TFakeChannel::Stop(int32_t FadeMs) {
  Sounding = false;
  Calls.push_back("stop:" + std::to_string(FadeMs) + "@" + std::to_string(int64_t(Owner->Clock.load())));
  return true;
}

std::atomic<int32_t> Failures{0};
void CountFailure(const std::exception*) { ++Failures; }

constinit TMusicPlayer* NextPlayer = nullptr;
RefPtr<TMusicPlayer> MakeNextPlayer() { return RefPtr<TMusicPlayer>(NextPlayer); }

// ---------------------------------------------------------------------------------------------

// Slides of 10000 ms; Comments gives each slide's voice comment length (0: none), Music the
// length of the show-wide song (0: no music object).
TProjectBuilder Show(const std::vector<int32_t>& Comments, int32_t Music, const std::u16string& MainLine = u"") {
  TProjectBuilder B;
  B.Section(u"Main").Key(u"opt_repeat", u"stop");
  if (!MainLine.empty()) B.Line(MainLine);
  B.Object(u"TheEffect", u"AnEffect").Key(u"time", 0).EndObject();
  if (Music > 0) {
    B.Object(u"Music", u"Music").Object(u"T", u"TMusicTrack").Object(u"I", u"TMusicItem");
    B.Key(u"FileName", u"song.wav").Key(u"Duration", Music).EndObject().EndObject().EndObject();
  }
  player_test::AddCommentedSlides(B, Comments, u"c");
  return B;
}

class SoundtrackTest : public player_test::PlayerTest {
protected:
  void SetUp() override {
    Fake = New<TFakeMusicPlayer>();
    Fake->Lengths[u"song.wav"] = 7000;
    Hook.emplace(CreateMusicPlayerHook, &MakeNextPlayer);
    NextPlayer = Fake.Get();
  }
  void TearDown() override {
    if (Player) Player->Stop();
    Player.Reset();
    NextPlayer = nullptr;
    Hook.reset();
  }

  void Open(const TProjectBuilder& B) { Player = New<TQorMusicPlayer>(player_test::SourceOf(B)); }
  // The scheduler's pass, the loader's, and the scheduler's again (which takes the answers).
  void Cycle() {
    Player->Pass();
    Player->Loader->Pass();
    Player->Pass();
  }
  // The engine's call, and the scheduler's pass that takes it.
  void SetTime(double Time, double EndTime) {
    Player->SetTime(Time, EndTime);
    Player->Pass();
  }
  void Run() {
    Player->SetPlaying(true);
    Cycle();
  }
  void Pause() {
    Player->SetPlaying(false);
    Cycle();
  }
  // Show time T while running: the device clock is moved so that it is T.
  void RunTo(double T) {
    Fake->Clock = Fake->Clock + (T - Player->GetTime());
    Cycle();
  }
  TFakeChannel* OpenedWith(const std::string& Description) {
    for (auto& C : Fake->Opened)
      if (player_test::Describe(C->FileName) == Description) return C.Get();
    return nullptr;
  }

  RefPtr<TFakeMusicPlayer> Fake;
  std::optional<ScopedValue<TCreateMusicPlayerHook>> Hook;
  RefPtr<TQorMusicPlayer> Player;
};

TEST_F(SoundtrackTest, PlayPauseResumeAndSeekMoveTheClock) {
  Open(Show({0, 0}, 0));
  Cycle();
  EXPECT_TRUE(Player->IsReady());
  EXPECT_EQ(Player->GetTime(), 0);
  Run();
  Fake->Clock = Fake->Clock + 1500;
  EXPECT_EQ(Player->GetTime(), 1500);
  Pause();
  Fake->Clock = Fake->Clock + 3000;
  EXPECT_EQ(Player->GetTime(), 1500);  // frozen
  Run();
  Fake->Clock = Fake->Clock + 500;
  EXPECT_EQ(Player->GetTime(), 2000);  // continues from the frozen time
  SetTime(12000, -1);
  EXPECT_FALSE(Player->RequestedPlaying);
  EXPECT_EQ(Player->GetTime(), 12000);  // a new time pauses
  Fake->Clock = Fake->Clock + 500;
  EXPECT_EQ(Player->GetTime(), 12000);
  Run();
  Fake->Clock = Fake->Clock + 250;
  EXPECT_EQ(Player->GetTime(), 12250);
}

TEST_F(SoundtrackTest, TheClockNeverPassesTheEndTime) {
  Open(Show({0, 0}, 0));
  Run();
  SetTime(-1, 3000);  // the end only: the clock keeps running
  EXPECT_EQ(Player->LastEndTime, 3000);
  EXPECT_TRUE(Player->ClockRunning);
  RunTo(2000);
  Fake->Clock = Fake->Clock + 5000;
  EXPECT_EQ(Player->GetTime(), 3000);
  SetTime(-1, 9000);
  EXPECT_EQ(Player->GetTime(), 7000);
}

TEST_F(SoundtrackTest, SetPlayingWithTheRequestedStatePostsNothing) {
  Open(Show({0}, 0));
  Player->SetPlaying(false);
  EXPECT_EQ(Player->Events->Queue->Count, 0);
  Player->SetPlaying(true);
  Player->SetPlaying(true);
  EXPECT_EQ(Player->Events->Queue->Count, 1);
}

// A comment is opened ahead, starts at its slide's time, and stops 10 ms before its end.
TEST_F(SoundtrackTest, ACommentStartsOnTimeAndStopsTenMillisecondsBeforeItsEnd) {
  Open(Show({3000, 4000}, 0));
  Cycle();
  TFakeChannel* C1 = OpenedWith("len=3000: c1.wav@0+0/3000");
  ASSERT_NE(C1, nullptr);
  EXPECT_EQ(C1->StartMs, 0);
  EXPECT_EQ(OpenedWith("len=4000: c2.wav@0+0/4000"), nullptr);  // beyond the window
  Run();
  EXPECT_EQ(C1->Calls, (std::vector<std::string>{"play@100000"}));
  RunTo(2989);
  EXPECT_EQ(C1->Calls.size(), 1u);
  RunTo(2990);
  EXPECT_EQ(C1->Calls, (std::vector<std::string>{"play@100000", "stop:10@102990"}));
  RunTo(5001);  // the window reaches slide 2
  TFakeChannel* C2 = OpenedWith("len=4000: c2.wav@0+0/4000");
  ASSERT_NE(C2, nullptr);
  RunTo(9999);
  EXPECT_TRUE(C2->Calls.empty());
  RunTo(10000);
  EXPECT_EQ(C2->Calls, (std::vector<std::string>{"play@110000"}));
}

TEST_F(SoundtrackTest, ASeekJoinsACommentAtItsPositionAndSkipsOneWithNothingLeft) {
  Open(Show({3000, 4000}, 0));
  Cycle();
  const size_t Before = Fake->Opened.size();
  SetTime(14000, -1);  // slide 2's comment has just ended
  Cycle();
  EXPECT_EQ(Fake->Opened.size(), Before);
  SetTime(12000, -1);
  Cycle();
  ASSERT_EQ(Fake->Opened.size(), Before + 1);
  TFakeChannel* C2 = Fake->Opened.back().Get();
  EXPECT_EQ(C2->StartMs, 2000);
  Run();
  EXPECT_EQ(C2->Calls, (std::vector<std::string>{"play@100000"}));
  RunTo(13990);
  EXPECT_EQ(C2->Calls.back(), "stop:10@101990");
}

TEST_F(SoundtrackTest, ANewTimeStopsThePlayingComment) {
  Open(Show({3000, 4000}, 0));
  Cycle();
  Run();
  TFakeChannel* C1 = OpenedWith("len=3000: c1.wav@0+0/3000");
  ASSERT_NE(C1, nullptr);
  SetTime(500, -1);
  EXPECT_EQ(C1->Calls, (std::vector<std::string>{"play@100000", "stop:10@100000"}));
}

// In synchronised mode the music follows show time: a pause stops it, running again resumes
// it where it stopped.
TEST_F(SoundtrackTest, SynchronisedMusicStopsOnPauseAndResumes) {
  Open(Show({0, 0}, 7000, u"opt_syncmode=1"));
  Cycle();
  // The constructor's sequence gave way to the one scheduled for the window; its channel was
  // answered without being opened.
  ASSERT_EQ(Fake->Opened.size(), 1u);
  TFakeChannel* Song = Fake->Opened[0].Get();
  Run();
  RunTo(2000);
  Pause();
  Fake->Clock = Fake->Clock + 1000;
  Cycle();
  Run();
  EXPECT_EQ(Song->Calls, (std::vector<std::string>{"play@100000", "stop:10@102000", "play@103000"}));
  RunTo(7000);  // the list ends
  EXPECT_EQ(Song->Calls.back(), "stop:10@108000");
  EXPECT_EQ(Player->CurrentSequence, nullptr);
}

TEST_F(SoundtrackTest, FreeRunningMusicPlaysOnAcrossASeek) {
  Open(Show({0, 0}, 7000));
  Cycle();
  Run();
  ASSERT_EQ(Fake->Opened.size(), 1u);
  TFakeChannel* Song = Fake->Opened[0].Get();
  SetTime(15000, -1);
  Fake->Clock = Fake->Clock + 1000;
  Cycle();
  EXPECT_EQ(Song->Calls, (std::vector<std::string>{"play@100000"}));
  Fake->Clock = Fake->Clock + 6000;  // the song ends by the audio clock
  Cycle();
  EXPECT_EQ(Song->Calls.back(), "stop:10@107000");
}

// Free-running music follows the audio clock: a pause of the show leaves it playing, whoever
// paused (the user, or a slide that waits for a click).
TEST_F(SoundtrackTest, FreeRunningMusicPlaysOnThroughAPause) {
  Open(Show({0, 0}, 7000));
  Cycle();
  Run();
  ASSERT_EQ(Fake->Opened.size(), 1u);
  TFakeChannel* Song = Fake->Opened[0].Get();
  RunTo(1000);
  Pause();
  Fake->Clock = Fake->Clock + 3000;
  Cycle();
  EXPECT_EQ(Song->Calls, (std::vector<std::string>{"play@100000"}));
  Run();
  EXPECT_EQ(Song->Calls, (std::vector<std::string>{"play@100000"}));
  Fake->Clock = Fake->Clock + 2999;  // the song ends 7000 ms after it started
  Cycle();
  EXPECT_EQ(Song->Calls.size(), 1u);
  Fake->Clock = Fake->Clock + 1;
  Cycle();
  EXPECT_EQ(Song->Calls.back(), "stop:10@107000");
}

// On its own threads: the engine's calls from another thread, the ready flag read while the
// threads run, and a stop that ends both threads.
TEST_F(SoundtrackTest, RunsOnItsOwnThreadsAndStops) {
  Open(Show({3000, 4000}, 7000));
  ASSERT_TRUE(Player->Start());
  Player->SetPlaying(false);
  Player->SetTime(12000, 20000);
  EXPECT_TRUE(media_test::WaitUntil([&] { return Player->IsReady(); }));
  EXPECT_EQ(Player->GetTime(), 12000);
  EXPECT_EQ(Player->LastEndTime, 20000);
  Player->SetPlaying(true);
  // The clock runs once the scheduler thread took the request.
  EXPECT_TRUE(media_test::WaitUntil([&] {
    Fake->Clock = Fake->Clock + 1;
    return Player->GetTime() > 12000;
  }));
  Player->Stop();
  EXPECT_FALSE(Player->Running);
  EXPECT_FALSE(Player->Loader->Running);
  EXPECT_EQ(Player->AudioPlayer, nullptr);
  EXPECT_FALSE(Fake->GetStreamOpener());
  Player->SetTime(500, -1);  // a stopped scheduler answers at once
}

// The scheduler thread fails (a pass raises): the engine's requests neither wait nor get lost,
// the music that played stops, the failure is reported, and the clock goes on without music.
TEST_F(SoundtrackTest, AFailedSchedulerEndsTheMusicAndTheShowGoesOnWithoutIt) {
  ScopedValue<TExceptionReportHook> Report(ExceptionReportHook, &CountFailure);
  Failures = 0;
  Open(Show({3000, 4000}, 0));
  ASSERT_TRUE(Player->Start());
  Player->SetTime(0, 20000);
  ASSERT_TRUE(media_test::WaitUntil([&] { return Player->IsReady(); }));
  Player->SetPlaying(true);
  ASSERT_TRUE(media_test::WaitUntil([&] { return !Fake->Opened.empty() && Fake->Opened.back()->Sounding; }));
  TFakeChannel* Comment = Fake->Opened.back().Get();
  Player->Events->Post(99, nullptr);  // a pass that raises
  ASSERT_TRUE(Player->WaitForTimeout(5000));
  EXPECT_TRUE(Player->Failed.load());
  EXPECT_EQ(Failures.load(), 1);
  ASSERT_TRUE(media_test::WaitUntil([&] { return !Comment->Sounding; })) << "the comment still sounds";
  Player->SetTime(12000, -1);  // returns at once
  EXPECT_EQ(Player->GetTime(), 12000);
  EXPECT_TRUE(Player->IsReady());
  Player->SetPlaying(true);
  Fake->Clock = Fake->Clock + 250;
  EXPECT_EQ(Player->GetTime(), 12250);
  Player->SetPlaying(false);
  Fake->Clock = Fake->Clock + 250;
  EXPECT_EQ(Player->GetTime(), 12250);
}

// The channel loader fails: no channel would ever be answered, so the scheduler ends the music
// rather than leave the show waiting for it.
TEST_F(SoundtrackTest, AFailedLoaderEndsTheMusicAndTheShowGoesOnWithoutIt) {
  ScopedValue<TExceptionReportHook> Report(ExceptionReportHook, &CountFailure);
  Failures = 0;
  Fake->RaiseOnOpen = true;
  Open(Show({3000, 4000}, 0));
  ASSERT_TRUE(Player->Start());
  Player->SetTime(0, 20000);
  ASSERT_TRUE(media_test::WaitUntil([&] { return Player->Failed.load(); }));
  EXPECT_TRUE(Player->Loader->Failed.load());
  EXPECT_EQ(Failures.load(), 1);
  EXPECT_TRUE(Player->IsReady());
  Player->SetPlaying(true);
  Fake->Clock = Fake->Clock + 100;
  EXPECT_EQ(Player->GetTime(), 100);
}

// A new time is applied to the clock at once, and the sounds for it are scheduled by the next
// pass: until then the player is not ready, whatever an older pass found.
TEST_F(SoundtrackTest, ANewTimeIsReadyOnlyOnceScheduled) {
  Open(Show({3000, 4000}, 0));
  Cycle();
  EXPECT_TRUE(Player->IsReady());
  Player->SetTime(12000, -1);
  EXPECT_EQ(Player->GetTime(), 12000);
  EXPECT_FALSE(Player->IsReady());
  Player->Ready = true;  // what a pass that began before the request would leave
  EXPECT_FALSE(Player->IsReady());
  Player->Pass();
  EXPECT_FALSE(Player->IsReady()) << "slide 2's sound is not loaded yet";
  Player->Loader->Pass();
  Player->Pass();
  EXPECT_TRUE(Player->IsReady());
}

// A very short song that repeats would need a channel every millisecond: it is silence, and it
// opens nothing. A short one that can be heard keeps at most a few channels at once.
TEST_F(SoundtrackTest, AVeryShortRepeatedSongFloodsNothing) {
  for (const int32_t Length : {1, 40}) {
    TProjectBuilder B;
    B.Section(u"Main").Key(u"opt_repeat", u"stop");
    B.Object(u"TheEffect", u"AnEffect").Key(u"time", 0).EndObject();
    B.Object(u"Music", u"Music").Object(u"T", u"TMusicTrack").Object(u"I", u"TMusicItem");
    B.Key(u"FileName", u"song.wav").Key(u"Duration", Length).EndObject().EndObject();
    B.Object(u"O", u"TMusicOptions").Key(u"IsRepeat", 1).EndObject().EndObject();
    player_test::AddCommentedSlides(B, {0, 0}, u"c");
    Fake->Opened.clear();
    Open(B);
    Cycle();
    Run();
    ASSERT_NE(Player->CurrentSequence, nullptr);
    EXPECT_LE(Player->CurrentSequence->Channels.size(), TQorMusicPlayer::MaxChannels) << Length;
    EXPECT_LE(Fake->Opened.size(), TQorMusicPlayer::MaxChannels) << Length;
    EXPECT_TRUE(Player->IsReady()) << Length;
    if (Length == 1) {
      EXPECT_TRUE(Fake->Opened.empty());
    }
    RunTo(1000);
    EXPECT_LE(Player->CurrentSequence->Channels.size(), TQorMusicPlayer::MaxChannels) << Length;
    Player->Stop();
  }
}

// The channel loader does the work of its open channels' sounds ahead of their outputs (a mix's
// items opened, a reversed span decoded), a step of each a pass.
TEST_F(SoundtrackTest, TheLoaderDoesTheOpenChannelsWorkAheadAStepAPass) {
  Open(Show({0}, 7000));
  Cycle();
  ASSERT_EQ(Fake->Opened.size(), 1u);
  TFakeChannel* C = Fake->Opened[0].Get();
  const int32_t Before = C->AheadSteps;
  EXPECT_GE(Before, 1) << "the pass that opened it";
  Player->Loader->Pass();
  Player->Loader->Pass();
  EXPECT_EQ(C->AheadSteps, Before + 2);
  Player->Stop();
  EXPECT_TRUE(Player->Loader->OpenChannels.empty()) << "the stop lets the channels go";
}

TEST_F(SoundtrackTest, ItemIdsWrapToZero) {
  Open(Show({0}, 0));
  Player->NextId = 2147483647;
  EXPECT_EQ(Player->AllocItemId(), 2147483647);
  EXPECT_EQ(Player->AllocItemId(), 0);
}

TEST_F(SoundtrackTest, UnknownEventIdsAreAProgrammingError) {
  Open(Show({0}, 0));
  Player->Events->Post(99, nullptr);
  EXPECT_THROW(Player->Pass(), EAssertionFailed);
}

// Without an output device the clock is the millisecond clock and nothing is opened.
TEST_F(SoundtrackTest, WithoutAPlayerTheShowStillRunsSilently) {
  NextPlayer = nullptr;
  Open(Show({3000}, 0));
  EXPECT_EQ(Player->AudioPlayer, nullptr);
  Cycle();
  EXPECT_TRUE(Player->IsReady());
  Run();
  EXPECT_TRUE(Fake->Opened.empty());
}

// ---------------------------------------------------------------------------------------------
// The loader on its own

class ChannelLoaderTest : public player_test::PlayerTest {
protected:
  void SetUp() override {
    Fake = New<TFakeMusicPlayer>();
    Files = New<show_test::TMemoryFileSource>();
    Files->Files[u"show.wav"] = "from the show";
    Files->Files[u"loadfromdisk:" + DiskFile()] = "show entry";
    Replies = New<TThreadEventList>();
    Loader = New<TMusicLoader>(New<TFileAccessor>(Files), Fake, Replies);
  }
  void TearDown() override { Loader.Reset(); }

  static std::u16string DiskFile() {
    static const std::u16string Path = [] {
      const std::u16string P = TempFolder("loader") + u"/disk.wav";
      std::ofstream(std::filesystem::path(P), std::ios::binary) << "on disk";
      return P;
    }();
    return Path;
  }
  std::string Read(const std::u16string& Name) {
    RefPtr<TStream> S = Fake->OpenStream(Name);
    if (!S) return "none";
    std::string Text(static_cast<size_t>(S->GetSize()), '\0');
    S->ReadData(Text.data(), static_cast<int32_t>(Text.size()));
    return Text;
  }
  // The channels answered on Replies, in order.
  std::vector<RefPtr<TQorChannel>> Answers() {
    std::vector<RefPtr<TQorChannel>> R;
    Replies->OnEvent = BindMethod<&ChannelLoaderTest::Answer>(this);
    FAnswers = &R;
    Replies->ProcessEvents();
    Replies->OnEvent = {};
    return R;
  }
  void Answer(TThreadEventList*, int32_t Id, TRefObject* Data, bool& Handled) {
    EXPECT_EQ(Id, mpe_ChannelLoaded);
    FAnswers->push_back(dynamic_cast<TChannelContainer*>(Data)->Channel);
    Handled = true;
  }

  RefPtr<TFakeMusicPlayer> Fake;
  RefPtr<show_test::TMemoryFileSource> Files;
  RefPtr<TThreadEventList> Replies;
  RefPtr<TMusicLoader> Loader;
  std::vector<RefPtr<TQorChannel>>* FAnswers = nullptr;
};

TEST_F(ChannelLoaderTest, ASoundShorterThanItsSlotEndsTheChannel) {
  Fake->Lengths[u"a.wav"] = 3000;
  RefPtr<TChannelOperator> Queue = New<TChannelOperator>();
  RefPtr<TQorChannel> C = New<TQorChannel>(Queue.Get());
  C->OwnerId = 4;
  C->FileName = u"a.wav";
  C->FilePos = 1000;
  C->StartTime = 5000;
  C->EndTime = 20000;
  Loader->Events->Post(mle_Open, New<TChannelContainer>(C));
  Loader->Pass();
  const auto A = Answers();
  ASSERT_EQ(A.size(), 1u);
  EXPECT_EQ(A[0], C);
  EXPECT_EQ(C->EndTime.load(), 7000);
  ASSERT_EQ(Fake->Opened.size(), 1u);
  EXPECT_EQ(Fake->Opened[0]->StartMs, 1000);
}

TEST_F(ChannelLoaderTest, AnAbandonedChannelIsAnsweredButNeverOpened) {
  Fake->Lengths[u"a.wav"] = 3000;
  RefPtr<TQorChannel> C = New<TQorChannel>(nullptr);
  C->OwnerId = -1;
  C->FileName = u"a.wav";
  C->EndTime = 9000;
  Loader->Events->Post(mle_Open, New<TChannelContainer>(C));
  Loader->Pass();
  EXPECT_EQ(Answers().size(), 1u);
  EXPECT_TRUE(Fake->Opened.empty());
  EXPECT_EQ(C->AudioChannel, nullptr);
  EXPECT_EQ(C->EndTime.load(), 9000);
}

TEST_F(ChannelLoaderTest, ASoundThatCannotBeOpenedIsStillAnswered) {
  RefPtr<TQorChannel> C = New<TQorChannel>(nullptr);
  C->OwnerId = 1;
  C->FileName = u"missing.wav";
  Loader->Events->Post(mle_Open, New<TChannelContainer>(C));
  Loader->Pass();
  EXPECT_EQ(Answers().size(), 1u);
  EXPECT_EQ(C->AudioChannel, nullptr);
}

TEST_F(ChannelLoaderTest, OnlyTheExactPrefixOpensADiskFile) {
  EXPECT_EQ(Read(u"show.wav"), "from the show");
  EXPECT_EQ(Read(u"LoadFromDisk:" + DiskFile()), "on disk");
  EXPECT_EQ(Read(u"loadfromdisk:" + DiskFile()), "show entry");
  EXPECT_EQ(Read(u"LOADFROMDISK:" + DiskFile()), "none");
}

// A file source whose opens wait until the test lets them go.
class TGateFileSource : public TFileSource {
public:
  std::mutex M;
  std::condition_variable Changed;
  bool Entered = false, Open = false;
  RefPtr<TStream> OpenFile(const std::u16string&) override {
    std::unique_lock L(M);
    Entered = true;
    Changed.notify_all();
    Changed.wait_for(L, std::chrono::seconds(5), [&] { return Open; });
    return New<TMemoryStream>();
  }
};

// Closing the opener at the soundtrack's end waits for an open in progress (an output worker's
// mix may be opening an item), and nothing opens through it afterwards.
TEST_F(ChannelLoaderTest, AClosedOpenerWaitsForAnOpenInProgressAndOpensNothingAfter) {
  RefPtr<TGateFileSource> Gate = New<TGateFileSource>();
  RefPtr<TShowStreamOpener> Opener = New<TShowStreamOpener>(New<TFileAccessor>(Gate));
  RefPtr<TStream> Got;
  std::thread Worker([&] { Got = Opener->Open(u"item.wav"); });
  {
    std::unique_lock L(Gate->M);
    ASSERT_TRUE(Gate->Changed.wait_for(L, std::chrono::seconds(5), [&] { return Gate->Entered; }));
  }
  std::atomic<bool> Closed{false};
  std::thread Closer([&] {
    Opener->Close();
    Closed = true;
  });
  SleepMs(20);
  EXPECT_FALSE(Closed.load()) << "closed while a file was opening";
  {
    std::lock_guard L(Gate->M);
    Gate->Open = true;
    Gate->Changed.notify_all();
  }
  Worker.join();
  Closer.join();
  EXPECT_NE(Got, nullptr);
  EXPECT_EQ(Opener->Open(u"item.wav"), nullptr);
}

TEST_F(ChannelLoaderTest, ReleasingTheLastReferenceDestroysTheAudioChannelOnTheLoader) {
  Fake->Lengths[u"a.wav"] = 3000;
  RefPtr<TQorChannel> C = New<TQorChannel>(nullptr);
  C->OwnerId = 1;
  C->FileName = u"a.wav";
  Loader->Events->Post(mle_Open, New<TChannelContainer>(C));
  Loader->Pass();
  Answers();
  RefPtr<TFakeChannel> Audio = Fake->Opened.at(0);
  EXPECT_EQ(AddRef(Audio.Get()) - 1, 3);  // the test's, the player's list and the channel's
  Release(Audio.Get());
  Loader->Events->Post(mle_Release, New<TChannelContainer>(std::move(C)));
  Loader->Pass();
  EXPECT_EQ(AddRef(Audio.Get()) - 1, 2);
  Release(Audio.Get());
}

TEST_F(ChannelLoaderTest, StoppingAQueuedChannelOnlyTakesItOutOfTheQueue) {
  Fake->Lengths[u"a.wav"] = 3000;
  RefPtr<TChannelOperator> Queue = New<TChannelOperator>();
  RefPtr<TQorChannel> C = New<TQorChannel>(Queue.Get());
  C->OwnerId = 1;
  C->FileName = u"a.wav";
  Loader->Events->Post(mle_Open, New<TChannelContainer>(C));
  Loader->Pass();
  Answers();
  C->Loaded = true;
  C->Start();
  EXPECT_EQ(Queue->Items.size(), 1u);
  C->Stop();
  EXPECT_TRUE(Queue->Items.empty());
  EXPECT_FALSE(C->Stopped);
  EXPECT_TRUE(Fake->Opened[0]->Calls.empty());
  C->Start();
  Queue->StartAll();
  C->Stop();
  EXPECT_TRUE(C->Stopped);
  EXPECT_EQ(Fake->Opened[0]->Calls, (std::vector<std::string>{"play@100000", "stop:10@100000"}));
}


// ---------------------------------------------------------------------------------------------
// The real audio player on a fake output device: the samples a seek plays, and the clock.

class SoundtrackAudioTest : public player_test::PlayerTest {
protected:
  media_test::TBuiltInAudioChain Chain;
  void SetUp() override {
    Initialize_kvMusic();
    Baseline = ActiveMonitorCount();
    Device = New<media_test::TFakeWaveOut>();
    OldDevice = RefPtr<TWaveOut>(GetWaveOut());
    SetWaveOut(RefPtr<TWaveOut>(Device));
    Hook.emplace(CreateMusicPlayerHook, CreateMusicPlayerHook);
    Files = New<show_test::TMemoryFileSource>();
    const std::vector<int16_t> Ramp = testsupport::Ramp16(media_test::FakeRate / 1000 * 4000, 2);
    const media_test::TBytes Wav = media_test::Wav16(Ramp, 2, media_test::FakeRate);
    Files->Files[u"c2.wav"] = std::string(Wav.begin(), Wav.end());
  }
  void TearDown() override {
    if (Player) Player->Stop();
    Player.Reset();
    EXPECT_TRUE(media_test::DrainWorkers(Device.Get(), Clock, Baseline));
    Device->DropRings();
    SetWaveOut(std::move(OldDevice));
    Hook.reset();
  }

  media_test::TVirtualClock Clock;
  int32_t Baseline = 0;
  RefPtr<media_test::TFakeWaveOut> Device;
  RefPtr<TWaveOut> OldDevice;
  std::optional<ScopedValue<TCreateMusicPlayerHook>> Hook;
  RefPtr<show_test::TMemoryFileSource> Files;
  RefPtr<TQorMusicPlayer> Player;

  // Opens the two-slide show and moves it to Time with its slide sound loaded, paused.
  void OpenAt(double Time) {
    RefPtr<TQorSource> S = New<TQorSource>(New<TFileAccessor>(Files), show_test::ReadProject(Show({0, 4000}, 0)));
    Player = New<TQorMusicPlayer>(S);
    ASSERT_NE(Player->AudioPlayer, nullptr);
    Player->SetTime(Time, -1);
    EXPECT_FALSE(Player->IsReady());
    Player->Pass();
    Player->Loader->Pass();
    Player->Pass();
    ASSERT_TRUE(Player->IsReady());
  }
  // Opens the show at Time and plays it: the first ring, once it plays (null when it does not).
  RefPtr<media_test::TFakeRing> PlayFrom(double Time) {
    OpenAt(Time);
    Player->SetPlaying(true);
    Player->Pass();
    // The clock's output, started by the pass, makes its ring on its worker: once it is filled,
    // every ring made so far is in the device's list.
    auto* Audio = static_cast<TAudioPlayer*>(Player->AudioPlayer.Get());
    if (!media_test::WaitUntil([&] { return Audio->ClockChannel && Audio->ClockChannel->WaitReady(0); })) return nullptr;
    RefPtr<media_test::TFakeRing> First = Device->Ring(0);
    return First && media_test::WaitUntil([&] { return First->IsPlaying(); }) ? First : nullptr;
  }
  // The left sample of the ramp at Frame (twice the frame number, wrapped).
  static int16_t LeftAt(int32_t Frame) { return int16_t(uint16_t(Frame * 2)); }
  // The first frame of Samples that is the ramp's frame From on, after a fade-in of 10 ms.
  static void ExpectRampFrom(const std::vector<int16_t>& Samples, int32_t From, int32_t Frames) {
    ASSERT_GE(Samples.size(), size_t(2 * Frames));
    for (int32_t I = 480; I < Frames; ++I) {
      ASSERT_EQ(Samples[size_t(2 * I)], LeftAt(From + I)) << I;
      ASSERT_EQ(Samples[size_t(2 * I + 1)], int16_t(LeftAt(From + I) + 1)) << I;
    }
  }
};

// At its end the soundtrack makes no new output (a channel stopped while playing would make one
// ready to play on), and once its stop returns every output worker it started has ended.
TEST_F(SoundtrackAudioTest, TheTeardownOpensNoOutputAndWaitsForEveryWorker) {
  RefPtr<media_test::TFakeRing> First = PlayFrom(12000);
  ASSERT_TRUE(First);
  const size_t Rings = Device->RingCount();
  for (size_t I = 0; I < Rings; ++I) Device->Ring(I)->ReleaseAll();
  std::atomic<bool> Stopped{false};
  std::thread Time([&] {
    while (!Stopped) {  // the fades are played on the virtual clock
      Clock.Advance(5);
      SleepMs(1);
    }
  });
  Player->Stop();
  // Every worker let go of its ring before it ended (the objects themselves go a moment later,
  // with the worker's own last reference).
  for (size_t I = 0; I < Device->RingCount(); ++I)
    EXPECT_FALSE(Device->Ring(I)->OnRead) << "ring " << I << " still read by its worker";
  EXPECT_TRUE(media_test::WaitUntil([&] { return ActiveMonitorCount() == Baseline; }));
  Stopped = true;
  Time.join();
  EXPECT_EQ(Device->RingCount(), Rings) << "an output was made while the soundtrack ended";
}

TEST_F(SoundtrackAudioTest, ASeekPlaysTheSlideSoundFromItsPositionOnTheShowClock) {
  OpenAt(12000);
  const size_t Rings = Device->RingCount();
  ASSERT_GT(Rings, 0u);
  Player->SetPlaying(true);
  Player->Pass();
  Clock.Advance(100);
  EXPECT_EQ(Player->GetTime(), 12100);
  RefPtr<media_test::TFakeRing> Ring = Device->Ring(Rings - 1);
  ASSERT_TRUE(media_test::WaitUntil([&] { return Ring->Samples().size() >= 9600; }));
  // Frame 96000 is 2000 ms into the file. The output fades a sound joined in its middle in
  // over its first 10 ms, then plays it as is.
  const std::vector<int16_t> Got = Ring->Samples();
  EXPECT_EQ(Got[0], 0);
  ExpectRampFrom(Got, 96000, 4800);
}

// A pause fades the slide sound out and freezes the clock; running again plays the sound on
// from where it stopped.
TEST_F(SoundtrackAudioTest, PauseAndResumeContinueTheSlideSound) {
  RefPtr<media_test::TFakeRing> First = PlayFrom(12000);
  ASSERT_TRUE(First);
  Clock.Advance(500);
  const size_t Rings = Device->RingCount();
  Player->SetPlaying(false);
  Player->Pass();
  EXPECT_EQ(Player->GetTime(), 12500);
  // The stopped channel has its next output ready at the position where it stopped (whose
  // worker makes its ring).
  ASSERT_TRUE(media_test::WaitUntil([&] { return Device->RingCount() == Rings + 1; }));
  RefPtr<media_test::TFakeRing> Resumed = Device->Ring(Rings);
  // The output's worker fades the ring out.
  EXPECT_TRUE(media_test::WaitUntil([&] { return !First->FadeCalls().empty(); }));
  EXPECT_EQ(First->FadeCalls(), (std::vector<int32_t>{TQorChannel::StopFadeMs}));
  Clock.Advance(3000);
  EXPECT_EQ(Player->GetTime(), 12500);
  EXPECT_FALSE(Resumed->IsPlaying());
  Player->SetPlaying(true);
  Player->Pass();
  EXPECT_TRUE(media_test::WaitUntil([&] { return Resumed->IsPlaying(); }));
  ASSERT_TRUE(media_test::WaitUntil([&] { return Resumed->Samples().size() >= 9600; }));
  // 2500 ms into the file: the 500 ms that played after the seek's 2000.
  ExpectRampFrom(Resumed->Samples(), 48 * 2500, 4800);
  Clock.Advance(200);
  EXPECT_EQ(Player->GetTime(), 12700);
}

}  // namespace
}  // namespace app
