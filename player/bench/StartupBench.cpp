// What every start of the program costs before a show needs anything: a child process (this
// program again) starts every library in the program's order and decodes an 8 x 8 JPEG through
// the image loaders, against djpeg decoding the same file (the bare decoder), in alternating
// runs; CPU time of each child, medians, the 95 % interval of the pairs' ratios and the load.
// "empty_ms" is this program's own process doing nothing (loading it), so that "start_ms" (ours
// less that) is what the starts and the decode cost. BM_LibraryStarts times each library's
// start in a fresh child and reports the medians, the largest first in the label.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "controls/Controls.h"
#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileStream.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "imaging/kvImage.h"
#include "media/Media.h"
#include "player/Player.h"
#include "render3d/Render3D.h"
#include "show/Show.h"
#include "testsupport/BenchStats.h"
#include "testsupport/TestPictures.h"
#include "text/Text.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"

namespace {

using namespace app;

using TClock = std::chrono::steady_clock;

// The libraries in the order the program starts them.
struct TLibraryStart {
  const char* Name;
  void (*Start)();
};
const TLibraryStart Libraries[] = {
    {"foundation", &Initialize_foundation}, {"imaging", &Initialize_imaging}, {"winapp", &Initialize_winapp},
    {"render3d", &Initialize_render3d},     {"imagefiles", &Initialize_imagefiles}, {"show", &Initialize_show},
    {"media", &Initialize_media},           {"controls", &Initialize_controls},     {"text", &Initialize_text},
    {"transitions", &Initialize_transitions}, {"player", &Initialize_player}};

// The child: "--start FILE" starts the libraries and decodes FILE; "--steps" prints each
// library's start in microseconds; "--nothing" ends at once.
int RunChild(int Argc, char** Argv) {
  const std::string Mode = Argv[1];
  if (Mode == "--nothing") return 0;
  for (const TLibraryStart& L : Libraries) {
    const TClock::time_point T0 = TClock::now();
    L.Start();
    if (Mode == "--steps")
      std::printf("%s %.1f\n", L.Name, std::chrono::duration<double, std::micro>(TClock::now() - T0).count());
  }
  if (Mode != "--start" || Argc < 3) return 0;
  const std::u16string File = Utf8ToUnicodeStr(Argv[2]);
  RefPtr<TBitmapStore> Store = CreateBitmapStore(OpenFileForRead(File), File, {});
  return Store && Store->GetBitmap(0, nullptr, nullptr) ? 0 : 1;
}

double ChildSeconds() {
  rusage U{};
  getrusage(RUSAGE_CHILDREN, &U);
  return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) + double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds of one run of Args (its output to Output, or to nothing); negative when it failed.
double RunTimed(const std::vector<std::string>& Args, std::string* Output = nullptr) {
  int Pipe[2] = {-1, -1};
  if (Output && pipe(Pipe) != 0) return -1;
  const double T0 = ChildSeconds();
  const pid_t P = fork();
  if (P == 0) {
    std::vector<char*> A;
    for (const std::string& S : Args) A.push_back(const_cast<char*>(S.c_str()));
    A.push_back(nullptr);
    const int Out = Output ? Pipe[1] : open("/dev/null", O_WRONLY);
    dup2(Out, 1);
    execvp(A[0], A.data());
    _exit(127);
  }
  if (Output) {
    close(Pipe[1]);
    char Buffer[4096];
    ssize_t N;
    while ((N = read(Pipe[0], Buffer, sizeof Buffer)) > 0) Output->append(Buffer, size_t(N));
    close(Pipe[0]);
  }
  int Status = 0;
  if (P < 0 || waitpid(P, &Status, 0) != P || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return -1;
  return ChildSeconds() - T0;
}

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::string TinyJpeg() {
  static const std::string Path = [] {
    const std::filesystem::path P = std::filesystem::temp_directory_path() / "player_startup_bench_8x8.jpg";
    const testsupport::TBytes B = testsupport::SolidJpeg(8, 8, {200, 100, 50});
    std::ofstream(P, std::ios::binary).write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
    return P.string();
  }();
  return Path;
}

void BM_StartAndDecodeVsDjpeg(benchmark::State& State) {
  if (std::system("djpeg -version 2>&1 | grep -q libjpeg-turbo") != 0) {
    State.SkipWithError("djpeg of libjpeg-turbo is not installed");
    return;
  }
  const std::string Self = SelfPath(), File = TinyJpeg();
  std::vector<double> Ours, Peer, Empty, Ratio;
  bool OursFirst = true;
  for (auto _ : State) {
    double O = 0, P = 0;
    auto RunOurs = [&] { O = RunTimed({Self, "--start", File}); };
    auto RunPeer = [&] { P = RunTimed({"djpeg", "-bmp", File}); };
    if (OursFirst) {
      RunOurs();
      RunPeer();
    } else {
      RunPeer();
      RunOurs();
    }
    OursFirst = !OursFirst;
    const double E = RunTimed({Self, "--nothing"});
    if (O < 0 || P < 0 || E < 0) {
      State.SkipWithError("a child failed");
      return;
    }
    Ours.push_back(O);
    Peer.push_back(P);
    Empty.push_back(E);
    if (P > 0) Ratio.push_back(O / P);
  }
  const auto [Low, High] = bench::MedianInterval(Ratio);
  State.counters["ours_ms"] = bench::Median(Ours) * 1e3;
  State.counters["djpeg_ms"] = bench::Median(Peer) * 1e3;
  State.counters["empty_ms"] = bench::Median(Empty) * 1e3;
  State.counters["start_ms"] = (bench::Median(Ours) - bench::Median(Empty)) * 1e3;
  State.counters["ratio"] = bench::Median(Ratio);
  State.counters["ratio_lo"] = Low;
  State.counters["ratio_hi"] = High;
  State.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_StartAndDecodeVsDjpeg)->Iterations(61)->Unit(benchmark::kMillisecond);

void BM_LibraryStarts(benchmark::State& State) {
  const std::string Self = SelfPath();
  std::map<std::string, std::vector<double>> Times;
  for (auto _ : State) {
    std::string Out;
    if (RunTimed({Self, "--steps"}, &Out) < 0) {
      State.SkipWithError("a child failed");
      return;
    }
    char Name[64];
    double Us = 0;
    for (const char* P = Out.c_str(); std::sscanf(P, "%63s %lf", Name, &Us) == 2;) {
      Times[Name].push_back(Us);
      P = std::strchr(P, '\n');
      if (!P) break;
      ++P;
    }
  }
  std::vector<std::pair<double, std::string>> Order;
  for (auto& [Name, V] : Times) {
    const double M = bench::Median(V);
    State.counters[Name + "_us"] = M;
    Order.push_back({M, Name});
  }
  std::sort(Order.rbegin(), Order.rend());
  std::string Label;
  for (const auto& [M, Name] : Order) Label += (Label.empty() ? "" : ", ") + Name;
  State.SetLabel(Label);
  State.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_LibraryStarts)->Iterations(31)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (const char* Mode : {"--start", "--steps", "--nothing"})
    if (argc >= 2 && std::strcmp(argv[1], Mode) == 0) return RunChild(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
