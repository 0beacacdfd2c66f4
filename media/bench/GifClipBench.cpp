// Animated GIFs played as clips: the memory a clip holds and the work of its frames. The file is
// 300 one-pixel images on a 1024 x 1024 screen (7.5 KB), each kept on screen ("keep" disposal):
// one pass shows every frame in turn, the seeks jump across the animation back and forth. Each
// run reports its time, the peak resident memory it added (PeakMiB) and what the source still
// holds at the end of the run (HeldMiB).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imagefiles/tests/PngGifFileMakers.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "media/GifVideoSource.h"
#include "testsupport/BenchMemory.h"

namespace {

using namespace app;
using namespace app::imagefiles_test;

constexpr int32_t Screen = 1024, Images = 300;

Bytes TinyFramesOnALargeScreen() {
  TGifSpec S;
  S.Width = S.Height = Screen;
  S.GlobalTable = Greys(16);
  S.Loop = 0;
  for (int32_t I = 0; I < Images; ++I) {
    TGifFrame F;
    F.Left = (I * 37) % Screen;
    F.Top = (I * 11) % Screen;
    F.Delay = 4;
    F.Disposal = 1;
    F.Indices = {uint8_t(1 + I % 15)};
    S.Frames.push_back(F);
  }
  return MakeGif(S);
}

RefPtr<TGifVideoSource> OpenClip(const Bytes& File) {
  RefPtr<TGifVideoSource> S =
      New<TGifVideoSource>(New<TStringStream>(std::string(File.begin(), File.end())), u"clip.gif");
  return S->Scan() ? S : nullptr;
}

// Shows the clip's frames in Order (indices into the clip's frames) once per iteration.
template <class F>
void Play(benchmark::State& State, F&& Order) {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  const Bytes File = TinyFramesOnALargeScreen();
  double Peak = 0, Held = 0;
  bool Shown = true;
  for (auto _ : State) {
    State.PauseTiming();
    bench::ResetPeakResident();
    const double Before = bench::ResidentMiB();
    State.ResumeTiming();
    RefPtr<TGifVideoSource> Clip = OpenClip(File);
    RefPtr<TSysBitmap> Out = CreateSysBitmap(Screen, Screen, PixelFormatA8R8G8B8);
    Order([&](int32_t Frame) {
      Clip->GoToFrame(Frame);
      Shown = Clip->CopyFrameToBitmap(Out) && Shown;
    });
    State.PauseTiming();
    Peak = std::max(Peak, bench::PeakResidentMiB() - Before);
    Held = std::max(Held, bench::ResidentMiB() - Before);
    Clip.Reset();
    Out.Reset();
    State.ResumeTiming();
  }
  State.counters["PeakMiB"] = Peak;
  State.counters["HeldMiB"] = Held;
  State.counters["FileKiB"] = double(File.size()) / 1024.0;
  if (!Shown) State.SetLabel("a frame was not shown");
}

void OnePass(benchmark::State& State) {
  Play(State, [](auto Show) {
    for (int32_t F = 0; F < Images; ++F) Show(F);
  });
}
BENCHMARK(OnePass)->Unit(benchmark::kMillisecond)->Iterations(3);

// From the end back to the start in steps of 7, then forwards in steps of 13.
void SeeksBackAndForth(benchmark::State& State) {
  Play(State, [](auto Show) {
    for (int32_t F = Images - 1; F >= 0; F -= 7) Show(F);
    for (int32_t F = 0; F < Images; F += 13) Show(F);
  });
}
BENCHMARK(SeeksBackAndForth)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
