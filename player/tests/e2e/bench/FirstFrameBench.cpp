// Start of the player program to its first drawn frame, on a show of 20 slides of 12-megapixel
// JPEGs appended to a copy of the program, measured from outside: from just before the process
// is created until its file log ("-filelog") holds the line of the first drawn frame (read
// every 2 ms). The log's own stamp of that line (milliseconds since the program's clock
// started) is reported beside it; the difference is the launch the program cannot see.
// The yardstick, alternating with the starts: decoding the first slide's picture in this
// process at the scale it is shown on this display (the largest JPEG scale that still covers
// the picture's fitted size); the goal is a start within twice that.
// With QOR_PEER_PLAYER naming another build of the program (a Unix path), the same show is
// appended to it too and the two start in turn: "peer_first_frame_ms" and "x_peer" (this
// build's start over the peer's, with its 95 % interval) answer a before-and-after question.
// Run under its own Wine environment: tools/wine-alone.sh build/windows-bench/player/PlayerFirstFrameBench.exe
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "imagefiles/ImageFiles.h"
#include "imagefiles/kvJpegPas.h"
#include "imaging/Imaging.h"
#include "imaging/PictureSizing.h"
#include "imaging/kvImage.h"
#include "player/tests/e2e/E2EHost.h"
#include "player/tests/e2e/E2EShows.h"
#include "testsupport/BenchStats.h"

namespace app::player_e2e {
namespace {

constexpr int32_t SlideCount = 20;
constexpr int32_t PhotoW = 4000, PhotoH = 3000;

// One program with the show appended, and its log.
struct TShowProgram {
  std::u16string Program, LogFile, Folder;
};

struct TBenchShow {
  TWorkDir Dir = MakeWorkDir("bench");
  TShowProgram Ours{Dir.Win + u"\\photos.exe", Dir.Win + u"\\photos.log", Dir.Win};
  TShowProgram Peer{Dir.Win + u"\\peer.exe", Dir.Win + u"\\peer.log", Dir.Win};
  bool HasPeer = false;
  testsupport::TBytes FirstPhoto;
  bool Ready = false;

  TBenchShow() {
    // Photograph-like pictures: a test pattern with grain, so the decoder does real work.
    const TUnixResult R = RunUnix("cd " + ShellQuote(Dir.Unix) +
                                      " && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" +
                                      std::to_string(PhotoW) + "x" + std::to_string(PhotoH) +
                                      ":r=1 -vf noise=alls=24:allf=t+u -frames:v " + std::to_string(SlideCount) +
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
      if (I == 1) FirstPhoto = Photo;
      C.AddFile(Entry, std::move(Photo));
      AddE2ESlide(C, PictureSlide(5000, Entry, false));
    }
    Ready = WriteShowProgram(Ours.Program, C);
    if (const char* Other = std::getenv("QOR_PEER_PLAYER"); Other && *Other) {
      HasPeer = true;
      Ready = Ready && testsupport::WriteTestShow(Peer.Program, E2EEntries(C, {}), {}, WinPathOf(Other));
    }
  }
};

// One start of the program, ended when its first frame was drawn.
TFirstFrameSeen StartOnce(const TShowProgram& Show) {
  std::error_code E;
  std::filesystem::remove(std::filesystem::path(Show.LogFile), E);
  const double T0 = CounterMs();
  TPlayerProcess P(Show.Program, u"-filelog", Show.Folder);
  return WaitForFirstFrame(Show.LogFile, P, T0, 60000);
}

// The first slide's picture decoded at the scale the player shows it on this display.
double DecodeMs(const testsupport::TBytes& Photo, int32_t Level) {
  const double T0 = CounterMs();
  RefPtr<TStream> S = New<TStringStream>(std::string(Photo.begin(), Photo.end()));
  RefPtr<TJpegLoader> L = New<TJpegLoader>();
  L->BestQuality = false;  // as the store decodes
  L->LoadFromStream(S.Get(), 2147483647);
  RefPtr<TDirectBitmap> B = L->Decode(Level);
  benchmark::DoNotOptimize(B.Get());
  return CounterMs() - T0;
}

// The level of the picture fitted into the (full-screen) display.
int32_t DisplayLevel() {
  const double SW = GetSystemMetrics(SM_CXSCREEN), SH = GetSystemMetrics(SM_CYSCREEN);
  const double Fit = std::min(SW / PhotoW, SH / PhotoH);
  return LevelForShownSize({PhotoW, PhotoH}, std::max(1, int32_t(PhotoW * Fit)), std::max(1, int32_t(PhotoH * Fit)));
}

void BM_StartToFirstFrame(benchmark::State& State) {
  static TBenchShow Show;
  if (!Show.Ready) {
    State.SkipWithError("the show could not be made");
    return;
  }
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  const int32_t Level = DisplayLevel();
  DecodeMs(Show.FirstPhoto, Level);  // the decoder's own first use is no part of the yardstick
  std::vector<double> Outside, Logged, Launch, Decode, Ratio, PeerOutside, PeerRatio;
  bool PeerFirst = false;
  for (auto _ : State) {
    TFirstFrameSeen S, P;
    if (Show.HasPeer && PeerFirst) P = StartOnce(Show.Peer);
    S = StartOnce(Show.Ours);
    if (Show.HasPeer && !PeerFirst) P = StartOnce(Show.Peer);
    PeerFirst = !PeerFirst;
    if (S.OutsideMs < 0 || (Show.HasPeer && P.OutsideMs < 0)) {
      State.SkipWithError("no first frame in the log");
      return;
    }
    if (Show.HasPeer) {
      PeerOutside.push_back(P.OutsideMs);
      PeerRatio.push_back(S.OutsideMs / P.OutsideMs);
    }
    const double D = DecodeMs(Show.FirstPhoto, Level);
    State.SetIterationTime(S.OutsideMs / 1000.0);
    Outside.push_back(S.OutsideMs);
    Logged.push_back(S.LogMs);
    Launch.push_back(S.OutsideMs - S.LogMs);
    Decode.push_back(D);
    Ratio.push_back(S.OutsideMs / D);
  }
  const auto [Low, High] = bench::MedianInterval(Outside);
  State.counters["first_frame_ms"] = bench::Median(Outside);
  State.counters["first_frame_lo"] = Low;
  State.counters["first_frame_hi"] = High;
  State.counters["log_ms"] = bench::Median(Logged);
  State.counters["launch_ms"] = bench::Median(Launch);
  State.counters["decode_ms"] = bench::Median(Decode);
  State.counters["x_decode"] = bench::Median(Ratio);
  if (Show.HasPeer) {
    const auto [PeerLow, PeerHigh] = bench::MedianInterval(PeerRatio);
    State.counters["peer_first_frame_ms"] = bench::Median(PeerOutside);
    State.counters["x_peer"] = bench::Median(PeerRatio);
    State.counters["x_peer_lo"] = PeerLow;
    State.counters["x_peer_hi"] = PeerHigh;
  }
  State.counters["load"] = bench::LoadAverage();
  State.SetLabel("decode at 1/" + std::to_string(1 << Level));
}

// QOR_FIRST_FRAME_RUNS: the number of starts (9 unless given; more settle a smaller difference
// on a loaded machine).
int32_t Runs() {
  const char* R = std::getenv("QOR_FIRST_FRAME_RUNS");
  return R && std::atoi(R) > 0 ? std::atoi(R) : 9;
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(Runs())->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace app::player_e2e

BENCHMARK_MAIN();
