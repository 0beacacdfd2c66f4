// Throughput of the software drawer on a 1920 x 1080 back buffer: the alpha and opacity blends,
// and an image drawn scaled (resampled every time, and from the copy a draw state keeps);
// each reports megapixels per second of back-buffer pixels written.
#include <benchmark/benchmark.h>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/kvPixelFormat.h"
#include "winapp/SysDevDrawer.h"

namespace {

using namespace app;

constexpr int32_t ScreenW = 1920, ScreenH = 1080;

void StartUp() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_foundation();
  Initialize_imaging();
}

void FillNoise(TSysBitmap* B) {
  uint32_t Seed = 12345;
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    uint8_t* P = B->Row8(Y);
    for (int32_t I = 0; I < B->RowBytes(); ++I) {
      Seed = Seed * 1103515245u + 12345u;
      P[I] = uint8_t(Seed >> 24);
    }
  }
}

RefPtr<TSysBitmap> Noise(int32_t W, int32_t H, TPixelFormat* F) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, F);
  FillNoise(B.Get());
  return B;
}

class TBenchDrawer : public TSysDevDrawer {
public:
  RefPtr<TSysBitmap> CreateBitmap(int32_t W, int32_t H) override { return Noise(W, H, PixelFormatR8G8B8); }
};

void SetMegapixels(benchmark::State& S, int64_t PixelsPerIteration) {
  S.counters["MPix/s"] = benchmark::Counter(double(PixelsPerIteration) * double(S.iterations()) / 1e6,
                                            benchmark::Counter::kIsRate);
}

// Argument: the opacity in 1/256 (256 = full, where the source alpha alone weighs).
void BM_BlendAlphaRect(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Dest = Noise(ScreenW, ScreenH, PixelFormatR8G8B8);
  RefPtr<TSysBitmap> Source = Noise(ScreenW, ScreenH, PixelFormatA8R8G8B8);
  const int32_t Op = int32_t(S.range(0));
  for (auto _ : S) {
    BlendAlphaRect(Dest.Get(), Source.Get(), {0, 0, ScreenW, ScreenH}, {0, 0}, Op);
    benchmark::ClobberMemory();
  }
  SetMegapixels(S, int64_t(ScreenW) * ScreenH);
}
BENCHMARK(BM_BlendAlphaRect)->Arg(256)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_BlendOpacityRect(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Dest = Noise(ScreenW, ScreenH, PixelFormatR8G8B8);
  RefPtr<TSysBitmap> Source = Noise(ScreenW, ScreenH, PixelFormatR8G8B8);
  for (auto _ : S) {
    BlendOpacityRect(Dest.Get(), Source.Get(), {0, 0, ScreenW, ScreenH}, {0, 0}, 128);
    benchmark::ClobberMemory();
  }
  SetMegapixels(S, int64_t(ScreenW) * ScreenH);
}
BENCHMARK(BM_BlendOpacityRect)->Unit(benchmark::kMillisecond);

// A 960 x 540 image with alpha drawn at twice its size over the whole back buffer. Argument 1:
// the draw state keeps its scaled copy between draws; 0: a new state every draw, so every draw
// resamples.
void BM_DrawScaledImage(benchmark::State& S) {
  StartUp();
  RefPtr<TBenchDrawer> Drawer = New<TBenchDrawer>();
  Drawer->SetTarget(nullptr, {0, 0, ScreenW, ScreenH});
  RefPtr<TSysBitmap> Picture = Noise(ScreenW / 2, ScreenH / 2, PixelFormatA8R8G8B8);
  RefPtr<TImage> Image = ImageFromBitmap(Picture, u"");
  const bool Keep = S.range(0) != 0;
  TDrawState State;
  SetDrawStateAxes(State, {2, 0}, {0, 2});
  for (auto _ : S) {
    if (!Keep) ClearDrawStateObject(State);
    Drawer->Invalidate({0, 0, ScreenW, ScreenH});
    Drawer->DrawImage(Image.Get(), {0, 0, ScreenW, ScreenH}, State);
    TRect Dirty;
    Drawer->EndPaint(Dirty);
    benchmark::ClobberMemory();
  }
  SetMegapixels(S, int64_t(ScreenW) * ScreenH);
}
BENCHMARK(BM_DrawScaledImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
