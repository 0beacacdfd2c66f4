// What a seek costs the user-interface thread in the soundtrack: the engine's call that moves
// the clock (SetTime) while eight slide sounds play, over the real audio player on the fake
// output device. The scheduler and the loader run on their own threads; every iteration moves
// the show back and forth between two times inside all eight sounds and lets the sounds of the
// new time load and start before the next one. The counters give the longest call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "media/kvMusic.h"
#include "media/tests/MediaTestSupport.h"
#include "player/kvQorMusicPlayer2.h"
#include "player/tests/PlayerTestShows.h"
#include "player/tests/SoundtrackTestSupport.h"
#include "show/tests/ShowTestSupport.h"
#include "testsupport/ProjectBuilder.h"
#include "testsupport/TestWavWriter.h"

namespace {

using namespace app;

constexpr int32_t Sounds = 8;

// Eight slides of 10 s, each with a voice comment of 80 s played to its end: at 75 s all eight
// sound at once.
RefPtr<TQorSource> EightSoundShow() {
  RefPtr<show_test::TMemoryFileSource> Files = New<show_test::TMemoryFileSource>();
  const std::vector<int16_t> Tone = testsupport::Tone16(media_test::FakeRate * 80, 2, media_test::FakeRate, 440, 3000);
  const media_test::TBytes Wav = media_test::Wav16(Tone, 2, media_test::FakeRate);
  testsupport::TProjectBuilder B;
  B.Section(u"Main").Key(u"opt_repeat", u"stop").Key(u"opt_fullyplaysound", 1);
  B.Object(u"TheEffect", u"AnEffect").Key(u"time", 0).EndObject();
  player_test::AddCommentedSlides(B, std::vector<int32_t>(Sounds, 80000), u"c");
  for (int32_t I = 1; I <= Sounds; ++I) Files->Files[u"c" + IntToStr(I) + u".wav"] = std::string(Wav.begin(), Wav.end());
  return New<TQorSource>(New<TFileAccessor>(Files), show_test::ReadProject(B));
}

void BM_SoundtrackSeek(benchmark::State& State) {
  player_test::StartLibraries();
  media_test::TVirtualClock Clock;
  player_test::TFakeSoundScope Sound;
  double Longest = 0, Total = 0;
  int64_t Seeks = 0;
  int32_t Playing = 0;
  {
    RefPtr<TQorMusicPlayer> Player = New<TQorMusicPlayer>(EightSoundShow());
    Player->Start();
    double T = 75000;
    for (auto _ : State) {
      const auto Start = std::chrono::steady_clock::now();
      Player->SetTime(T, -1);
      const double Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
      State.PauseTiming();
      Longest = std::max(Longest, Ms);
      Total += Ms;
      ++Seeks;
      // The sounds of the new time load, then play for a while.
      for (int32_t I = 0; I < 3000 && !Player->Ready.load(); ++I) SleepMs(1);
      Player->SetPlaying(true);
      for (int32_t I = 0; I < 200; ++I) {
        Clock.Advance(1);
        SleepMs(1);
      }
      Playing = std::max(Playing, static_cast<TAudioPlayer*>(Player->AudioPlayer.Get())->GetChannelCount());
      T = T == 75000 ? 75500 : 75000;
      State.ResumeTiming();
    }
    Player->Stop();
  }
  Sound.Drain(&Clock);
  State.counters["longest_ms"] = Longest;
  State.counters["mean_ms"] = Seeks ? Total / double(Seeks) : 0;
  State.counters["channels"] = Playing;
}

BENCHMARK(BM_SoundtrackSeek)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
