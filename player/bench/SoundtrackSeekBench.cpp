// What a seek costs the user-interface thread in the soundtrack: the engine's call that moves
// the clock (SetTime) while the show's synchronised music plays on eight channels (a play list
// of eight sounds at once), over the real audio player on the fake output device. The scheduler and the loader run on their own threads; every iteration moves
// the show back and forth between two times inside all eight sounds and lets the sounds of the
// new time load and start before the next one. The counters give the longest call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "media/kvMusic.h"
#include "media/tests/MediaTestSupport.h"
#include "player/kvQorMusicPlayer2.h"
#include "player/tests/PlayerTestShows.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorSource2.h"
#include "testsupport/ProjectBuilder.h"
#include "testsupport/TestWavWriter.h"

namespace {

using namespace app;

constexpr int32_t Sounds = 8;

// The show's files, held in memory.
class TMemoryFiles : public TFileSource {
public:
  std::map<std::u16string, std::string> Files;
  RefPtr<TStream> OpenFile(const std::u16string& Name) override {
    const auto It = Files.find(Name);
    if (It == Files.end()) return nullptr;
    RefPtr<TMemoryStream> M = New<TMemoryStream>();
    M->WriteData(It->second.data(), static_cast<int32_t>(It->second.size()));
    M->SetPosition(0);
    return M;
  }
};

RefPtr<TIniFile> ProjectOf(const std::string& Text) {
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  M->WriteData(Text.data(), static_cast<int32_t>(Text.size()));
  M->SetPosition(0);
  RefPtr<TIniFile> F = New<TIniFile>();
  IniLoadFromStream(F.Get(), M.Get());
  return F;
}

// One slide of 100 s with music synchronised to the show; the play list is made eight sounds of
// 80 s that all start at 0 (BM_SoundtrackSeek puts them in).
RefPtr<TQorSource> MusicShow(TMemoryFiles* Files) {
  const std::vector<int16_t> Tone = testsupport::Tone16(media_test::FakeRate * 80, 2, media_test::FakeRate, 440, 3000);
  const media_test::TBytes Wav = media_test::Wav16(Tone, 2, media_test::FakeRate);
  Files->Files[u"song.wav"] = std::string(Wav.begin(), Wav.end());
  testsupport::TProjectBuilder B;
  B.Section(u"Main").Key(u"opt_repeat", u"stop").Key(u"opt_syncmode", 1);
  B.Object(u"TheEffect", u"AnEffect").Key(u"time", 0).EndObject();
  B.Object(u"Music", u"Music").Object(u"T", u"TMusicTrack").Object(u"I", u"TMusicItem");
  B.Key(u"FileName", u"song.wav").Key(u"Duration", 80000).EndObject().EndObject().EndObject();
  B.Section(u"Times").Key(u"opt_slidescount", 1).Key(u"opt_synchpos1", 100000);
  B.Section(u"Slide1").Object(u"TheEffect", u"AnEffect").Key(u"ref", u"quick").EndObject();
  return New<TQorSource>(New<TFileAccessor>(RefPtr<TFileSource>(Files)), ProjectOf(B.Text()));
}

void BM_SoundtrackSeek(benchmark::State& State) {
  player_test::StartLibraries();
  media_test::TVirtualClock Clock;
  player_test::TFakeSoundScope Sound;
  double Longest = 0, Total = 0;
  int64_t Seeks = 0;
  int32_t Playing = 0;
  {
    RefPtr<TMemoryFiles> Files = New<TMemoryFiles>();
    RefPtr<TQorMusicPlayer> Player = New<TQorMusicPlayer>(MusicShow(Files.Get()));
    TPlayList* List = Player->MusicSource->MainList.Get();
    List->Clear();
    for (int32_t I = 0; I < Sounds; ++I) List->AddEntry({u"song.wav", 0, 0, 80000});
    Player->Start();
    double T = 30000;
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
      T = T == 30000 ? 30500 : 30000;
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
BENCHMARK_MAIN();
