// Opening a show's project description from a container: a real-sized project (slides of
// animated pictures, as the authoring side writes them), the costliest projects the reader still
// parses (as many lines as it accepts, of the cheapest text per line: one repeated key, distinct
// keys, distinct section heads), and a project of one line more, which it must refuse at once.
//
// Each benchmark reports the peak resident memory of the process while it opened the show
// ("peak_MB": the peak is reset after the file was made, Linux only); run one benchmark per
// process (--benchmark_filter) to read its own peak.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "show/Show.h"
#include "show/kvQorLoader2.h"
#include "testsupport/TestShowWriter.h"

namespace {

using namespace app;

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

double PeakResidentMB() {
  std::ifstream F("/proc/self/status");
  std::string Line;
  while (std::getline(F, Line))
    if (Line.rfind("VmHWM:", 0) == 0) return std::stod(Line.substr(6)) / 1024.0;
  return 0;
}

std::string N(int64_t V) { return std::to_string(V); }

// A project of Slides slides, each with 12 pictures of 3 key frames.
std::string RealProject(int32_t Slides) {
  std::string T = "\xEF\xBB\xBF[Main]\r\nQorVersion=9.1\r\nminorversion=14\r\nopt_repeat=repeat\r\n"
                  "object TheEffect:AnEffect\r\n  time=2000\r\n  object dissolve:dissolve\r\n    checked=1\r\n"
                  "    stdidx=2\r\n  end\r\nend\r\n[Times]\r\nopt_slidescount=" + N(Slides) + "\r\n";
  for (int32_t S = 1; S <= Slides; ++S) T += "opt_synchpos" + N(S) + "=" + N(S * 5000) + "\r\n";
  for (int32_t S = 1; S <= Slides; ++S) {
    T += "[Slide" + N(S) + "]\r\nslideid=Slide " + N(S) + "\r\nPers_EndAction=timer\r\n"
         "object TheEffect:AnEffect\r\n  ref=default\r\nend\r\nobject Container:Root\r\n";
    for (int32_t O = 0; O < 12; ++O) {
      T += "  object Picture " + N(O) + ":Image\r\n    GUID={0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F" + N(O % 10) +
           "}\r\n    ImageName=C:\\Users\\someone\\Pictures\\Holiday 2023\\IMG_" + N(10000 + S * 12 + O) +
           ".JPG\r\n    ImageIndex=" + N(O) + "\r\n    FitMode=PlaceInto\r\n    Antialiased=1\r\n    Shadow=0\r\n";
      for (int32_t K = 0; K < 3; ++K)
        T += "    object KeyPoint" + N(K + 1) + ":KeyPoint\r\n      Time=" + N(K * 2000) + "\r\n      Position=" +
             N(K * 10) + "," + N(-K * 5) + "\r\n      ScaleX=" + N(100 + K) + "\r\n      Opacity=100\r\n    end\r\n";
      T += "  end\r\n";
    }
    T += "end\r\n";
  }
  return T;
}

enum TKind { RepeatedKey, DistinctKeys, DistinctSections };

std::string Line(TKind Kind, int64_t I) {
  switch (Kind) {
    case RepeatedKey: return "a=1\r\n";
    case DistinctKeys: return "k" + N(I) + "=\r\n";
    default: return "[" + N(I) + "]\r\n";
  }
}

// Lines of Kind up to Count lines in all.
std::string Filled(TKind Kind, int64_t Count) {
  std::string T = "\xEF\xBB\xBF[Main]\r\n[Times]\r\nopt_slidescount=1\r\n[x]\r\n";
  for (int64_t I = 4; I < Count; ++I) T += Line(Kind, I);
  return T;
}

std::u16string WriteShow(const std::string& Name, const std::string& Project) {
  static const bool Started = [] {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_imagefiles();
    Initialize_show();
    return true;
  }();
  (void)Started;
  const std::filesystem::path P = std::filesystem::temp_directory_path() / ("project_bench_" + Name);
  const std::u16string F = Utf8ToUnicodeStr(P.string());
  testsupport::WriteBytesFile(F, testsupport::BuildTestShow(
                                     {{SProjectFileName, std::vector<uint8_t>(Project.begin(), Project.end()), 1}}, {}));
  return F;
}

void Open(benchmark::State& State, const std::u16string& F, bool ExpectOpen) {
  ResetPeakResident();
  for (auto _ : State) {
    std::u16string Error;
    RefPtr<TQorShowLocator> L = OpenContainerShow(F, Error);
    if ((L != nullptr) != ExpectOpen) State.SkipWithError(ExpectOpen ? "refused" : "accepted");
  }
  State.counters["peak_MB"] = PeakResidentMB();
}

void BM_OpenRealProject(benchmark::State& State) {
  std::string Text = RealProject(static_cast<int32_t>(State.range(0)));
  State.counters["text_MB"] = double(Text.size()) / (1 << 20);
  State.counters["lines_k"] = double(std::count(Text.begin(), Text.end(), '\n')) / 1000;
  const std::u16string F = WriteShow("real.bin", Text);
  std::string().swap(Text);
  Open(State, F, true);
}
BENCHMARK(BM_OpenRealProject)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_OpenWorstAcceptedProject(benchmark::State& State) {
  std::string Text = Filled(static_cast<TKind>(State.range(0)), MaxProjectLines);
  State.counters["text_MB"] = double(Text.size()) / (1 << 20);
  const std::u16string F = WriteShow("worst.bin", Text);
  std::string().swap(Text);
  Open(State, F, true);
}
BENCHMARK(BM_OpenWorstAcceptedProject)
    ->ArgName("kind")
    ->DenseRange(RepeatedKey, DistinctSections)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_RefuseProjectOfOneLineMore(benchmark::State& State) {
  std::string Text = Filled(RepeatedKey, int64_t(MaxProjectLines) + 1);
  const std::u16string F = WriteShow("bomb.bin", Text);
  std::string().swap(Text);
  Open(State, F, false);
}
BENCHMARK(BM_RefuseProjectOfOneLineMore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
