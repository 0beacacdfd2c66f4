// Throughput of the software painter: filling glyph-sized paths (an outline of curves, as vector
// text and icons bring) and full-screen paths (a rounded box, a disc, a frame stroke), each
// reported as megapixels per second of the painted bitmap; and the cost of icon paths of very
// many segments (a style sheet beside the program may hold one), filled and stroked: a zigzag
// whose every segment crosses every scan line, and a jagged line whose segments start on every
// scan line.
#include <benchmark/benchmark.h>

#include <string>

#include "raster/kvRasterizerTypes.h"
#include "raster/kvRasterizerUtils.h"
#include "raster/kvSvgUtils.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvPixelFormat.h"

namespace {

using namespace app;

void StartUp() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_foundation();
  Initialize_imaging();
}

void SetMegapixels(benchmark::State& S, int64_t PixelsPerIteration) {
  S.counters["MPix/s"] = benchmark::Counter(double(PixelsPerIteration) * double(S.iterations()) / 1e6,
                                            benchmark::Counter::kIsRate);
}

// A glyph-like outline in a 24 x 24 cell: an "O" of cubic arcs with its counter, and a stem.
TPath GlyphPath() {
  TPath P;
  ParseSvgPath(u"M12,2 C17.5,2 21,6.5 21,12 C21,17.5 17.5,22 12,22 C6.5,22 3,17.5 3,12 C3,6.5 6.5,2 12,2 Z "
               u"M12,5 C8.5,5 6,8 6,12 C6,16 8.5,19 12,19 C15.5,19 18,16 18,12 C18,8 15.5,5 12,5 Z "
               u"M10.5,0 L13.5,0 L13.5,24 L10.5,24 Z",
               P, 0);
  return P;
}

RefPtr<TDirectBitmap> Target(int32_t W, int32_t H) { return New<TDirectBitmap>(W, H, PixelFormatA8R8G8B8); }

void Fill(benchmark::State& S, const TPath& Path, int32_t W, int32_t H, float Stroke) {
  StartUp();
  RefPtr<TRasterHelper> R = New<TRasterHelper>();
  RefPtr<TDirectBitmap> B = Target(W, H);
  R->Color = 0xFF336699u;
  for (auto _ : S) {
    R->BeginPaintOn(B.Get());
    benchmark::DoNotOptimize(Stroke > 0 ? R->StrokePath(Path, Stroke, true) : R->DrawPath(Path, false));
    R->EndPaint();
  }
  SetMegapixels(S, int64_t(W) * H);
}

void BM_FillGlyph24(benchmark::State& S) { Fill(S, GlyphPath(), 24, 24, 0); }
BENCHMARK(BM_FillGlyph24)->Unit(benchmark::kMicrosecond);

// The same outline scaled to a 96-pixel cell (large vector text).
void BM_FillGlyph96(benchmark::State& S) {
  TPath P = GlyphPath();
  for (int32_t I = 0; I < P.Count; ++I) {
    P.Points[size_t(I)].X *= 4;
    P.Points[size_t(I)].Y *= 4;
  }
  Fill(S, P, 96, 96, 0);
}
BENCHMARK(BM_FillGlyph96)->Unit(benchmark::kMicrosecond);

void BM_FillRoundedBoxFullScreen(benchmark::State& S) {
  TPath P;
  PathAddRoundRect(P, 0.5f, 0.5f, 1919, 1079, 12);
  Fill(S, P, 1920, 1080, 0);
}
BENCHMARK(BM_FillRoundedBoxFullScreen)->Unit(benchmark::kMillisecond);

void BM_FillDiscFullScreen(benchmark::State& S) {
  TPath P;
  PathAddRoundRect(P, 420, 0, 1080, 1080, 540);
  Fill(S, P, 1920, 1080, 0);
}
BENCHMARK(BM_FillDiscFullScreen)->Unit(benchmark::kMillisecond);

void BM_StrokeFrameFullScreen(benchmark::State& S) {
  TPath P;
  PathAddRoundRect(P, 2, 2, 1916, 1076, 12);
  Fill(S, P, 1920, 1080, 3);
}
BENCHMARK(BM_StrokeFrameFullScreen)->Unit(benchmark::kMillisecond);

// An icon path of Segments line segments in a 24 x 24 design box: a zigzag between the top and
// the bottom edge, so that every segment crosses every scan line.
TPath ZigzagIconPath(int32_t Segments) {
  std::string T = "M0,0";
  T.reserve(size_t(Segments) * 16);
  for (int32_t I = 1; I <= Segments; ++I)
    T += " L" + std::to_string(24.0 * I / Segments) + (I % 2 ? ",24" : ",0");
  T += " Z";
  TPath P;
  ParseSvgPath(std::u16string(T.begin(), T.end()), P, 0);
  return P;
}

// An icon path of Segments line segments in a 24 x 24 design box, each to a height of its own
// (a fixed pseudo-random sequence): edges start on every scan line, among many others.
TPath JaggedIconPath(int32_t Segments) {
  std::string T = "M0,12";
  T.reserve(size_t(Segments) * 20);
  uint32_t R = 12345;
  for (int32_t I = 1; I <= Segments; ++I) {
    R = R * 1103515245u + 12345u;
    T += " L" + std::to_string(24.0 * I / Segments) + "," + std::to_string(24.0 * ((R >> 8) % 10000) / 10000);
  }
  T += " L24,24 L0,24 Z";
  TPath P;
  ParseSvgPath(std::u16string(T.begin(), T.end()), P, 0);
  return P;
}

void BM_FillJaggedIconPath(benchmark::State& S) { Fill(S, JaggedIconPath(static_cast<int32_t>(S.range(0))), 64, 64, 0); }
BENCHMARK(BM_FillJaggedIconPath)->Arg(120000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StrokeJaggedIconPath(benchmark::State& S) { Fill(S, JaggedIconPath(static_cast<int32_t>(S.range(0))), 64, 64, 1); }
BENCHMARK(BM_StrokeJaggedIconPath)->Arg(120000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillIconPathOfManySegments(benchmark::State& S) {
  Fill(S, ZigzagIconPath(static_cast<int32_t>(S.range(0))), 64, 64, 0);
}
BENCHMARK(BM_FillIconPathOfManySegments)->Arg(120000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StrokeIconPathOfManySegments(benchmark::State& S) {
  Fill(S, ZigzagIconPath(static_cast<int32_t>(S.range(0))), 64, 64, 1);
}
BENCHMARK(BM_StrokeIconPathOfManySegments)->Arg(120000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
