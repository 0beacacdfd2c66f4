// Throughput of the hot pixel paths on a 4000 x 3000 picture: bilinear scaling, filtered
// resize, premultiplication and unpremultiplication, the affine bilinear drawer (and the
// Y'CbCr to B, G, R conversion of a 1080p video frame); each reports megapixels per second of
// destination (or processed) pixels, after one untimed run (the destination's first touch is
// no part of the scaler's cost). The *VsMemcpy benchmarks measure an operation and a memcpy
// of the bytes it writes side by side in one run (the ratio of their CPU-time medians is the
// figure to compare).
#include <benchmark/benchmark.h>

#include <cstring>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/Resample.h"
#include "imaging/SysBilinearDrawer.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBitmapAlphaUtils.h"
#include "imaging/SysBitmapResize.h"
#include "imaging/SysPixelSimd.h"
#include "imaging/kvFloatColorUtils.h"
#include "testsupport/BenchPeers.h"

namespace {

using namespace app;

constexpr int32_t PicW = 4000, PicH = 3000;

void StartUp() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_foundation();
  Initialize_imaging();
}

RefPtr<TSysBitmap> Picture(TPixelFormat* F, int32_t W = PicW, int32_t H = PicH) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, F);
  uint32_t Seed = 12345;
  for (int32_t Y = 0; Y < H; ++Y) {
    uint8_t* P = B->Row8(Y);
    for (int32_t I = 0; I < B->RowBytes(); ++I) {
      Seed = Seed * 1103515245u + 12345u;
      P[I] = uint8_t(Seed >> 24);
    }
  }
  return B;
}

void SetMegapixels(benchmark::State& S, int64_t PixelsPerIteration) {
  S.counters["MPix/s"] = benchmark::Counter(double(PixelsPerIteration) * double(S.iterations()) / 1e6,
                                            benchmark::Counter::kIsRate);
}

// Source 4000 x 3000 scaled to the size given in the arguments (destination pixels count).
void BM_BilinearStretch32(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Src = Picture(PixelFormatA8R8G8B8);
  const int32_t DW = int32_t(S.range(0)), DH = int32_t(S.range(1));
  RefPtr<TSysBitmap> Dst = CreateSysBitmap(DW, DH, PixelFormatA8R8G8B8);
  BilinearStretch(Dst.Get(), Src.Get());
  for (auto _ : S) benchmark::DoNotOptimize(BilinearStretch(Dst.Get(), Src.Get()));
  SetMegapixels(S, int64_t(DW) * DH);
}
BENCHMARK(BM_BilinearStretch32)->Args({1920, 1080})->Args({5000, 3750})->Unit(benchmark::kMillisecond);

void BM_BilinearStretch24(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Src = Picture(PixelFormatR8G8B8);
  RefPtr<TSysBitmap> Dst = CreateSysBitmap(1920, 1080, PixelFormatR8G8B8);
  BilinearStretch(Dst.Get(), Src.Get());
  for (auto _ : S) benchmark::DoNotOptimize(BilinearStretch(Dst.Get(), Src.Get()));
  SetMegapixels(S, int64_t(1920) * 1080);
}
BENCHMARK(BM_BilinearStretch24)->Unit(benchmark::kMillisecond);

void BM_ResizeBitmapRect(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Src = Picture(PixelFormatA8R8G8B8);
  RefPtr<TSysBitmap> Dst = CreateSysBitmap(1920, 1080, PixelFormatA8R8G8B8);
  for (auto _ : S) ResizeBitmapRect(Dst.Get(), Src.Get(), {0, 0, 1920, 1080}, {0, 0, PicW, PicH}, 0);
  SetMegapixels(S, int64_t(1920) * 1080);
}
BENCHMARK(BM_ResizeBitmapRect)->Unit(benchmark::kMillisecond);

// The shadow blur: B-spline down by 4 and back up, on the full picture (source pixels count).
void BM_ResampleBSpline(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Src = Picture(PixelFormatA8);
  RefPtr<TSysBitmap> Small = CreateSysBitmap(PicW / 4 + 1, PicH / 4 + 1, PixelFormatA8);
  RefPtr<TSysBitmap> Back = CreateSysBitmap(PicW, PicH, PixelFormatA8);
  for (auto _ : S) {
    ResampleBitmap8(Src.Get(), Small.Get(), &BSplineFilter, 2.0f, 0.25f, nullptr, {}, {});
    ResampleBitmap8(Small.Get(), Back.Get(), &BSplineFilter, 2.0f, 4.0f, nullptr, {}, {});
  }
  SetMegapixels(S, int64_t(PicW) * PicH);
}
BENCHMARK(BM_ResampleBSpline)->Unit(benchmark::kMillisecond);

void BM_Premultiply(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Src = Picture(PixelFormatA8R8G8B8);
  RefPtr<TSysBitmap> Work = CreateSysBitmap(PicW, PicH, PixelFormatA8R8G8B8);
  for (auto _ : S) {
    S.PauseTiming();
    for (int32_t Y = 0; Y < PicH; ++Y) std::memcpy(Work->Row8(Y), Src->Row8(Y), size_t(PicW) * 4);
    S.ResumeTiming();
    for (int32_t Y = 0; Y < PicH; ++Y) PremultiplyRow255(Work->Row8(Y), PicW);
  }
  SetMegapixels(S, int64_t(PicW) * PicH);
}
BENCHMARK(BM_Premultiply)->Unit(benchmark::kMillisecond);

void BM_UnpremultiplyAlpha(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Src = Picture(PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < PicH; ++Y) PremultiplyRow255(Src->Row8(Y), PicW);
  RefPtr<TSysBitmap> Work = CreateSysBitmap(PicW, PicH, PixelFormatA8R8G8B8);
  for (auto _ : S) {
    S.PauseTiming();
    for (int32_t Y = 0; Y < PicH; ++Y) std::memcpy(Work->Row8(Y), Src->Row8(Y), size_t(PicW) * 4);
    S.ResumeTiming();
    UnpremultiplyAlpha(Work.Get(), 0);
  }
  SetMegapixels(S, int64_t(PicW) * PicH);
}
BENCHMARK(BM_UnpremultiplyAlpha)->Unit(benchmark::kMillisecond);

// The affine bilinear drawer: the picture turned slightly and shrunk onto a 1920 x 1080 target.
void BM_BilinearDrawer(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Src = Picture(S.range(0) == 24 ? PixelFormatR8G8B8 : PixelFormatA8R8G8B8);
  RefPtr<TSysBitmap> Tgt = CreateSysBitmap(1920, 1080, PixelFormatR8G8B8);
  RefPtr<TBilinearDrawer> D = New<TBilinearDrawer>(8, 8);
  D->SetSource(Src.Get(), false);
  const float C = 0.47f, Sn = 0.05f;
  D->SetPlacement({0, 0, 1920, 1080}, {10, -60}, {C, Sn}, {-Sn, C});
  for (auto _ : S) D->Draw(Tgt.Get());
  SetMegapixels(S, int64_t(1920) * 1080);
}
BENCHMARK(BM_BilinearDrawer)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

// The copy every pixel loop is held against: as many bytes as the operation writes (the whole
// 4000 x 3000 32-bit picture for the in-place ones).
void CopyPicture(TSysBitmap* Dest, TSysBitmap* Source) {
  for (int32_t Y = 0; Y < Source->Height; ++Y)
    std::memcpy(Dest->Row8(Y), Source->Row8(Y), size_t(Source->RowBytes()));
}

void BM_BilinearVsMemcpy(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Src = Picture(PixelFormatA8R8G8B8);
  RefPtr<TSysBitmap> Dst = CreateSysBitmap(1920, 1080, PixelFormatA8R8G8B8);
  // The scaler writes 1920 x 1080 pixels: the copy writes as many.
  RefPtr<TSysBitmap> Written = Picture(PixelFormatA8R8G8B8, 1920, 1080);
  RefPtr<TSysBitmap> Copy = CreateSysBitmap(1920, 1080, PixelFormatA8R8G8B8);
  bench::MeasureAgainstPeer(
      S, [&] { benchmark::DoNotOptimize(BilinearStretch(Dst.Get(), Src.Get())); },
      [&] { CopyPicture(Copy.Get(), Written.Get()); });
}
BENCHMARK(BM_BilinearVsMemcpy)->Iterations(41)->Unit(benchmark::kMillisecond);

void BM_PremultiplyVsMemcpy(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Src = Picture(PixelFormatA8R8G8B8);
  RefPtr<TSysBitmap> Work = CreateSysBitmap(PicW, PicH, PixelFormatA8R8G8B8);
  RefPtr<TSysBitmap> Copy = CreateSysBitmap(PicW, PicH, PixelFormatA8R8G8B8);
  bench::MeasureAgainstPeer(
      S, [&] { for (int32_t Y = 0; Y < PicH; ++Y) PremultiplyRow255(Work->Row8(Y), PicW); },
      [&] { CopyPicture(Copy.Get(), Src.Get()); }, [&] { CopyPicture(Work.Get(), Src.Get()); });
}
BENCHMARK(BM_PremultiplyVsMemcpy)->Iterations(41)->Unit(benchmark::kMillisecond);

void BM_UnpremultiplyVsMemcpy(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Src = Picture(PixelFormatA8R8G8B8);
  for (int32_t Y = 0; Y < PicH; ++Y) PremultiplyRow255(Src->Row8(Y), PicW);
  RefPtr<TSysBitmap> Work = CreateSysBitmap(PicW, PicH, PixelFormatA8R8G8B8);
  RefPtr<TSysBitmap> Copy = CreateSysBitmap(PicW, PicH, PixelFormatA8R8G8B8);
  bench::MeasureAgainstPeer(
      S, [&] { UnpremultiplyAlpha(Work.Get(), 0); }, [&] { CopyPicture(Copy.Get(), Src.Get()); },
      [&] { CopyPicture(Work.Get(), Src.Get()); });
}
BENCHMARK(BM_UnpremultiplyVsMemcpy)->Iterations(41)->Unit(benchmark::kMillisecond);

// The converter every 24-bit picture goes through on its way to a 32-bit bitmap.
void BM_Convert24To32VsMemcpy(benchmark::State& S) {
  StartUp();
  RefPtr<TSysBitmap> Src = Picture(PixelFormatR8G8B8);
  RefPtr<TSysBitmap> Argb = Picture(PixelFormatA8R8G8B8);
  RefPtr<TSysBitmap> Work = CreateSysBitmap(PicW, PicH, PixelFormatA8R8G8B8);
  RefPtr<TSysBitmap> Copy = CreateSysBitmap(PicW, PicH, PixelFormatA8R8G8B8);
  bench::MeasureAgainstPeer(
      S, [&] { Work->CopyRect({0, 0, PicW, PicH}, Src.Get(), {0, 0}, 0); },
      [&] { CopyPicture(Copy.Get(), Argb.Get()); });
}
BENCHMARK(BM_Convert24To32VsMemcpy)->Iterations(41)->Unit(benchmark::kMillisecond);

// One 1080p video frame of interleaved studio-range Y, Cb, Cr bytes into B, G, R, as every
// decoded frame bound for a 32-bit bitmap is (time per iteration is per frame). Argument 0: the
// converter's row routine (what the decoder calls), 1: the scalar twin, 2: the SSE2 path.
void BM_DecodeYUVFrame1080p(benchmark::State& S) {
  StartUp();
  constexpr int32_t W = 1920, H = 1080;
  RefPtr<TSysBitmap> Src = Picture(PixelFormatA8R8G8B8, W, H);
  RefPtr<TSysBitmap> Work = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
  kvFloatColorUtils::TYUVPixelConverter* C = kvFloatColorUtils::GetYUVConverter(0);
  const TYUVDecodeFactors K{C->CbScale, C->CrScale, C->GFromCr, C->GFromCb};
  const int64_t Path = S.range(0);
  for (auto _ : S) {
    S.PauseTiming();
    for (int32_t Y = 0; Y < H; ++Y) std::memcpy(Work->Row8(Y), Src->Row8(Y), size_t(W) * 4);
    S.ResumeTiming();
    for (int32_t Y = 0; Y < H; ++Y) {
      if (Path == 0)
        C->DecodeRow32(Work->Row8(Y), W * 4 - 1, 0, W);
      else if (Path == 1)
        DecodeYUVRow32Scalar(Work->Row8(Y), W, K);
      else
        DecodeYUVRow32Sse2(Work->Row8(Y), W, K);
    }
  }
  SetMegapixels(S, int64_t(W) * H);
}
BENCHMARK(BM_DecodeYUVFrame1080p)->ArgName("path")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
