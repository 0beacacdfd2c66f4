// Opening a show's project description from a container: a real-sized project (slides of
// animated pictures, as the authoring side writes them), the costliest projects the reader still
// parses (as many lines as it accepts, each as long as the size bound allows them all: one
// repeated key, distinct keys, or as many distinct section heads as it accepts followed by
// distinct keys), and a project of one line more, which it must refuse at once.
//
// Each benchmark reports the peak resident memory of the process while it opened the show
// ("peak_MB": the peak is reset after the file was made, Linux only); run one benchmark per
// process (--benchmark_filter) to read its own peak. The real project also reports what an open
// show keeps per slide ("kept_KB_per_slide": the bytes allocated while the show is open, less
// those allocated before, over the slide count; glibc's count), and the time to its first
// slide: the show opened, its source read (every slide's times and name) and slide 0 produced.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "foundation/kvUTF8.h"
#include "show/bench/ShowBenchSupport.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorTimings2.h"
#include "testsupport/TestShowWriter.h"

namespace {

using namespace app;
using namespace app::show_bench;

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

// Line I of a text of Kind, padded to Width bytes with its break.
std::string Line(TKind Kind, int64_t I, size_t Width) {
  std::string L;
  bool Head = false;
  switch (Kind) {
    case RepeatedKey: L = "a="; break;
    case DistinctKeys: L = "k" + N(I) + "="; break;
    default:
      Head = I < MaxProjectBlockHeads;
      L = Head ? "[" + N(I) : "k" + N(I) + "=";
  }
  if (L.size() + 3 < Width) L.append(Width - 3 - L.size(), 'x');
  return L + (Head ? "]\r\n" : "\r\n");
}

// Lines of Kind up to Count lines in all, as long as the size bound lets them be.
std::string Filled(TKind Kind, int64_t Count) {
  const size_t Width = static_cast<size_t>((MaxProjectSize - 64) / Count);
  std::string T = "\xEF\xBB\xBF[Main]\r\n[Times]\r\nopt_slidescount=1\r\n[x]\r\n";
  for (int64_t I = 4; I < Count; ++I) T += Line(Kind, I, Width);
  return T;
}

std::u16string WriteShow(const std::string& Name, const std::string& Project) {
  StartShowLibraries();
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
  const int32_t Slides = static_cast<int32_t>(State.range(0));
  std::string Text = RealProject(Slides);
  State.counters["text_MB"] = double(Text.size()) / (1 << 20);
  State.counters["lines_k"] = double(std::count(Text.begin(), Text.end(), '\n')) / 1000;
  const std::u16string F = WriteShow("real.bin", Text);
  std::string().swap(Text);
  Open(State, F, true);
  const double Before = AllocatedMB();
  std::u16string Error;
  RefPtr<TQorShowLocator> Kept = OpenContainerShow(F, Error);
  State.counters["kept_KB_per_slide"] = (AllocatedMB() - Before) * 1024 / Slides;
}
BENCHMARK(BM_OpenRealProject)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_RealProjectToFirstSlide(benchmark::State& State) {
  std::string Text = RealProject(static_cast<int32_t>(State.range(0)));
  const std::u16string F = WriteShow("real.bin", Text);
  std::string().swap(Text);
  ResetPeakResident();
  for (auto _ : State) {
    show_bench::TFirstSlide Show(F, 0);
    if (Show.Error) State.SkipWithError(Show.Error);
  }
  State.counters["peak_MB"] = PeakResidentMB();
}
BENCHMARK(BM_RealProjectToFirstSlide)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
