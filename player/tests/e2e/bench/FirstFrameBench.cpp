// Start of the player program to its first drawn frame, on a show of 20 slides of 12-megapixel
// JPEGs appended to a copy of the program: the time comes from the program's own file log
// ("-filelog"), whose lines are stamped with the milliseconds since the program started.
// Run under its own Wine environment: tools/wine-alone.sh build/windows-bench/player/PlayerFirstFrameBench.exe
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/kvUTF8.h"
#include "player/tests/e2e/E2EHost.h"
#include "player/tests/e2e/E2EShows.h"

namespace app::player_e2e {
namespace {

constexpr int32_t SlideCount = 20;

struct TBenchShow {
  TWorkDir Dir = MakeWorkDir("bench");
  std::u16string Program = Dir.Win + u"\\photos.exe";
  std::u16string LogFile = Dir.Win + u"\\photos.log";
  bool Ready = false;

  TBenchShow() {
    // Photograph-like pictures: a test pattern with grain, so the decoder does real work.
    const TUnixResult R = RunUnix("cd " + ShellQuote(Dir.Unix) +
                                      " && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=4000x3000:r=1"
                                      " -vf noise=alls=24:allf=t+u -frames:v " + std::to_string(SlideCount) +
                                      " -q:v 3 photo%02d.jpg",
                                  600000);
    if (R.ExitCode != 0) return;
    testsupport::TShowComposer C = E2EComposer();
    for (int32_t I = 1; I <= SlideCount; ++I) {
      char Name[32];
      std::snprintf(Name, sizeof Name, "photo%02d.jpg", I);
      const std::u16string Entry = u"C:\\photos\\" + Utf8ToUnicodeStr(Name);
      testsupport::TBytes Photo = testsupport::ReadBytesFile(Dir.Win + u"\\" + Utf8ToUnicodeStr(Name));
      if (Photo.empty()) return;
      C.AddFile(Entry, std::move(Photo));
      AddE2ESlide(C, PictureSlide(5000, Entry, false));
    }
    Ready = WriteShowProgram(Program, C);
  }
};

// The stamp of the first line holding Text, or -1.
int32_t StampOf(const std::u16string& LogFile, const std::string& Text) {
  std::ifstream F{std::filesystem::path(LogFile)};
  std::string Line;
  while (std::getline(F, Line)) {
    if (Line.find(Text) == std::string::npos) continue;
    const size_t Open = Line.find('['), Close = Line.find(']');
    if (Open == std::string::npos || Close == std::string::npos || Close < Open) return -1;
    return std::atoi(Line.substr(Open + 1, Close - Open - 1).c_str());
  }
  return -1;
}

void BM_StartToFirstFrame(benchmark::State& State) {
  static TBenchShow Show;
  if (!Show.Ready) {
    State.SkipWithError("the show could not be made");
    return;
  }
  double Total = 0;
  for (auto _ : State) {
    std::error_code E;
    std::filesystem::remove(std::filesystem::path(Show.LogFile), E);
    TPlayerProcess P(Show.Program, u"-filelog", Show.Dir.Win);
    int32_t Ms = -1;
    const ULONGLONG End = GetTickCount64() + 60000;
    while (Ms < 0 && P.Running() && GetTickCount64() < End) {
      Sleep(20);
      Ms = StampOf(Show.LogFile, FirstFrameLine);
    }
    if (Ms < 0) {
      State.SkipWithError("no first frame in the log");
      return;
    }
    State.SetIterationTime(Ms / 1000.0);
    Total += Ms;
  }
  State.counters["first_frame_ms"] = Total / double(State.iterations());
}

BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace app::player_e2e

BENCHMARK_MAIN();
