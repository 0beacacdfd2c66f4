// The soundtrack's plan of a long show: the music source of a show of as many slides as the
// player accepts, each with its transition and a voice comment, read with the show music and
// the comments' run-on (a sound may play over later slides). Its slide records, slide sounds
// and clip lists are made for every slide when the soundtrack starts, so their cost must grow
// with the slide count and no faster.
//
// Reports the peak resident memory of the process while the source was made ("peak_MB", Linux;
// the peak is reset after the project was read) and the slides' count.
#include <benchmark/benchmark.h>

#include "foundation/BaseUtils.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "player/kvQorMusicSource2.h"
#include "player/tests/PlayerTestShows.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorSource2.h"
#include "show/kvQorUtils.h"
#include "testsupport/BenchMemory.h"
#include "testsupport/ProjectBuilder.h"

namespace {

using namespace app;

// Slides slides of 10 s, each with its transition and a voice comment of 4 s.
void AddCommentedSlides(testsupport::TProjectBuilder& B, int32_t Slides) {
  B.Section(u"Times").Key(u"opt_slidescount", Slides);
  for (int32_t I = 1; I <= Slides; ++I) B.Key(u"opt_synchpos" + IntToStr(I), int64_t(10000) * I);
  for (int32_t I = 1; I <= Slides; ++I) {
    B.Section(u"Slide" + IntToStr(I));
    B.Object(u"TheEffect", u"AnEffect").Key(u"ref", u"quick").EndObject();
    B.Object(u"Music", u"Music").Object(u"C", u"TSoundComment");
    B.Key(u"FileName", u"voice" + IntToStr(I) + u".wav").Key(u"Duration", 4000);
    B.EndObject().EndObject();
  }
}

RefPtr<TQorSource> SourceOf(const std::string& Text) {
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  M->WriteData(Text.data(), static_cast<int32_t>(Text.size()));
  M->SetPosition(0);
  RefPtr<TIniFile> Project = New<TIniFile>();
  if (!IniLoadFromStream(Project.Get(), M.Get())) return nullptr;
  return New<TQorSource>(CreateDiskFileAccessor(), Project);
}

void BM_MusicSourceOfManySlides(benchmark::State& State) {
  player_test::StartLibraries();
  const int32_t Slides = static_cast<int32_t>(State.range(0));
  testsupport::TProjectBuilder B;
  B.Section(u"Main").Key(u"opt_repeat", u"stop").Key(u"opt_fullyplaysound", 1);
  B.Object(u"TheEffect", u"AnEffect").Key(u"time", 300).EndObject();
  B.Object(u"Music", u"Music").Object(u"T", u"TMusicTrack").Object(u"I", u"TMusicItem");
  B.Key(u"FileName", u"song.mp3").Key(u"Duration", 7000).EndObject().EndObject().EndObject();
  AddCommentedSlides(B, Slides);
  RefPtr<TQorSource> Source = SourceOf(B.Text());
  if (!Source) {
    State.SkipWithError("project unreadable");
    return;
  }
  bench::ResetPeakResident();
  for (auto _ : State) {
    RefPtr<TQorMusicSource> Music = New<TQorMusicSource>(Source.Get());
    if (Music->SlideCount() != Slides) State.SkipWithError("slides missing");
  }
  State.counters["peak_MB"] = bench::PeakResidentMiB();
  State.counters["slides"] = Slides;
}
BENCHMARK(BM_MusicSourceOfManySlides)->Arg(1000)->Arg(MaxSlideCount)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
