// What a show may ask for, at and beyond what the player accepts: very many slides, one slide
// of very many boxes, one box of very many key frames, and text objects of very long texts. Each
// show is written by the repo's own writers into a container file; one run opens it, reads its
// source, produces slide 0, lays it out and draws it on the recording back end (the text shows
// also step through a few more frames, each a layout update). A show past a bound must be
// refused quickly ("opened" 0).
//
// Each benchmark reports the peak resident memory of the process while it ran ("peak_MB": the
// peak is reset after the file was written, Linux only), and what the open show held once its
// frames were drawn ("held_MB": bytes allocated then, less those allocated before it opened;
// glibc's count) and of that its project description ("project_MB"); run one benchmark per
// process (--benchmark_filter) to read its own peak.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/kvUTF8.h"
#include "show/bench/ShowBenchSupport.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorTimings2.h"
#include "show/kvQorUtils.h"
#include "testsupport/ShowComposer.h"
#include "text/tests/FakeVectorizer.h"

namespace {

using namespace app;
using namespace app::show_bench;
using testsupport::TProjectBuilder;
using testsupport::TShowComposer;

std::u16string N(int64_t V) { return Utf8ToUnicodeStr(std::to_string(V)); }

std::u16string WriteShow(const std::string& Name, TShowComposer& Show, double& FileKB) {
  const std::filesystem::path P = std::filesystem::temp_directory_path() / ("show_bounds_bench_" + Name + ".exe");
  const std::u16string F = Utf8ToUnicodeStr(P.string());
  const testsupport::TBytes Bytes = Show.Build(testsupport::ToBytes("MZ bench program "));
  FileKB = double(Bytes.size()) / 1024;
  testsupport::WriteBytesFile(F, Bytes);
  return F;
}

// What the open show held after its last frame, beyond what was allocated before it opened, and
// what its project description held.
double HeldMB = 0;
double ProjectMB = 0;

// Opens the show, produces slide 0, draws it, then lays it out and draws it again at each of
// Frames later times. False when the show is refused.
bool OpenAndDraw(const std::u16string& File, T3DDrawer* Drawer, int32_t Frames) {
  const double Before = AllocatedMB();
  std::u16string Error;
  RefPtr<TQorShowLocator> Locator = OpenContainerShow(File, Error);
  if (!Locator || !Locator->Project) return false;
  ProjectMB = AllocatedMB() - Before;
  RefPtr<TQorSource> Source;
  try {
    Source = Locator->GetSource();
  } catch (const Exception&) {
    return false;
  }
  RefPtr<TTiming> Timing = New<TTiming>(500);
  RefPtr<TSlideProducer> Producer = MakeProducer(Source.Get(), Timing.Get());
  RefPtr<TDrawContainer> First = Producer->Produce(0);
  if (!First->Slide) return false;
  for (int32_t F = 0; F <= Frames; ++F) {
    First->SetTime(500 + F * 40, true);
    First->Slide->PrepareDraw(Drawer);
    benchmark::DoNotOptimize(Drawer->DrawItemDirect(First->Slide.Get()));
  }
  HeldMB = AllocatedMB() - Before;
  return true;
}

// Runs one show per iteration on a fresh recording device.
void Run(benchmark::State& State, const std::u16string& File, double FileKB, int32_t Frames) {
  TRecordingDrawer D;
  const int64_t DrawsBefore = D.Scope.Log()->DrawCount;
  ResetPeakResident();
  bool Opened = false;
  for (auto _ : State) Opened = OpenAndDraw(File, D.Drawer.Get(), Frames);
  State.counters["peak_MB"] = PeakResidentMB();
  State.counters["opened"] = Opened ? 1 : 0;
  State.counters["held_MB"] = Opened ? HeldMB : 0;
  State.counters["project_MB"] = Opened ? ProjectMB : 0;
  State.counters["file_KB"] = FileKB;
  State.counters["draws"] = double(D.Scope.Log()->DrawCount - DrawsBefore) / double(State.iterations());
}

const testsupport::TRgb Grey{128, 128, 128};

// Slides slides of a coloured background and a transition each, a second apiece.
void BM_ManySlides(benchmark::State& State) {
  StartShowLibraries();
  const int32_t Slides = static_cast<int32_t>(State.range(0));
  TShowComposer Show(1920, 1080);
  for (int32_t S = 0; S < Slides; ++S) {
    TProjectBuilder& B = Show.AddSlide(1000);
    testsupport::PutColorBackground(B, Grey);
    testsupport::PutTransition(B, u"dissolve", 300);
  }
  double KB = 0;
  const std::u16string File = WriteShow("slides", Show, KB);
  Run(State, File, KB, 0);
}
BENCHMARK(BM_ManySlides)->Arg(MaxSlideCount)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One slide of Boxes boxes.
void BM_SlideOfManyBoxes(benchmark::State& State) {
  StartShowLibraries();
  const int32_t Boxes = static_cast<int32_t>(State.range(0));
  TShowComposer Show(1920, 1080);
  Show.AddSlide(5000);
  TProjectBuilder& B = Show.OpenRoot();
  for (int32_t I = 0; I < Boxes; ++I)
    testsupport::PutBox(B, u"b" + N(I), 16, 9, Grey, {double(I % 200) - 100, double(I / 200 % 200) - 100, 5});
  double KB = 0;
  const std::u16string File = WriteShow("boxes", Show, KB);
  Run(State, File, KB, 0);
}
BENCHMARK(BM_SlideOfManyBoxes)->Arg(MaxSlideObjects)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One slide of Boxes boxes of Keys key frames each, every key frame at a time of its own: the
// slide's estimate of its objects' largest size visits every key time.
void AnimatedBoxes(benchmark::State& State, int32_t Boxes, int32_t Keys, const std::string& Name) {
  StartShowLibraries();
  TShowComposer Show(1920, 1080);
  Show.AddSlide(5000);
  TProjectBuilder& B = Show.OpenRoot();
  for (int32_t I = 0; I < Boxes; ++I) {
    B.Object(u"b" + N(I), u"Box").Key(u"GUID", u"{b" + N(I) + u"}").Key(u"Size", u"16,9").Key(u"Color1", u"128,128,128");
    for (int32_t K = 0; K < Keys; ++K)
      B.Object(u"K", u"KeyPoint").Key(u"Time", int64_t(K) * Boxes + I).Key(u"Position", N(K % 100) + u",0").EndObject();
    B.EndObject();
  }
  double KB = 0;
  const std::u16string File = WriteShow(Name, Show, KB);
  Run(State, File, KB, 0);
}

void BM_BoxOfManyKeyFrames(benchmark::State& State) {
  AnimatedBoxes(State, 1, static_cast<int32_t>(State.range(0)), "keys");
}
BENCHMARK(BM_BoxOfManyKeyFrames)->Arg(MaxObjectKeyFrames)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ManyAnimatedBoxes(benchmark::State& State) {
  AnimatedBoxes(State, static_cast<int32_t>(State.range(0)), static_cast<int32_t>(State.range(1)), "animated");
}
BENCHMARK(BM_ManyAnimatedBoxes)
    ->Args({370, 370})
    ->Args({14, MaxObjectKeyFrames})
    ->ArgNames({"boxes", "keys"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// A text object of Lines lines of Chars characters, over the made-up fonts of the text tests
// (the layout and its caching are what is measured, not a system's font engine); slide 0 and
// ten more frames.
void LongText(benchmark::State& State, int32_t Lines, int32_t Chars, const std::string& Name) {
  StartShowLibraries();
  testing::FakeVectorizerScope Fake;
  std::u16string Line;
  for (int32_t I = 0; I < Chars; ++I) Line.push_back(I % 7 == 6 ? u' ' : char16_t(u'a' + I % 26));
  std::u16string Text;
  for (int32_t L = 0; L < Lines; ++L) Text += (L > 0 ? u"\\n" : u"") + Line;
  TShowComposer Show(1920, 1080);
  Show.AddSlide(5000);
  testsupport::PutText(Show.OpenRoot(), u"t", Text, {255, 255, 255}, {});
  double KB = 0;
  const std::u16string File = WriteShow(Name, Show, KB);
  Run(State, File, KB, 10);
}

void BM_TextOfOneLongLine(benchmark::State& State) {
  LongText(State, 1, static_cast<int32_t>(State.range(0)), "longline");
}
BENCHMARK(BM_TextOfOneLongLine)->Arg(10000000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_TextOfManyLines(benchmark::State& State) {
  LongText(State, static_cast<int32_t>(State.range(0)), 1000, "manylines");
}
BENCHMARK(BM_TextOfManyLines)->Arg(20000)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
