// Rendering vector text as a full-screen text object does: three lines of 200 characters in
// all, vectorized once at 72 points and rendered (a) fitted into a 1920 x 1080 frame and (b) 1080
// pixels high, as one image and as per-glyph bitmaps. Building the vector text (shaping and
// outline reads through GDI) is measured apart, live and through the glyph cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/SysInfo.h"
#include "imaging/Imaging.h"
#include "text/Text.h"
#include "text/kvGlyphCache.h"
#include "text/kvTextProducer2.h"

namespace {

using namespace app;

void StartUp() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_foundation();
  Initialize_imaging();
  Initialize_SysInfo();
  Initialize_text();
}

const std::vector<std::u16string>& Lines() {
  static const std::vector<std::u16string> L = {
      u"The quick brown fox jumps over the lazy dog, again and again, on",
      u"every slide of the show: 0123456789 (x2), AVAVA WAWA, fi fl, the.",
      u"end of a long caption that fills three lines of two hundred characters."};
  return L;
}

TFontParams BenchFont() { return MakeFontParams(u"Liberation Sans", 72, 0, TFColor(), MakeFColor(255, 255, 255), true); }

// The scale of each case: 0 fits the frame, 1 makes the rendering 1080 high.
double ScaleFor(TVectorText* T, int64_t Case) {
  const TFloatPoint Unit = T->GetBitmapSize(1, 0);
  return Case == 0 ? std::min(1920.0 / Unit.X, 1080.0 / Unit.Y) : 1080.0 / Unit.Y;
}

void Count(benchmark::State& S, TVectorText* T, double Scale) {
  const TFloatPoint Size = T->GetBitmapSize(Scale, 0);
  S.counters["width"] = Size.X;
  S.counters["height"] = Size.Y;
  S.counters["MPix/s"] =
      benchmark::Counter(double(Size.X) * Size.Y * double(S.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void RenderOneImage(benchmark::State& S) {
  StartUp();
  RefPtr<TSimpleVectorText> T = CreateSimpleVectorText(BenchFont(), Lines());
  const double Scale = ScaleFor(T.Get(), S.range(0));
  RefPtr<TTextProducer> P = New<TTextProducer>();
  P->SetVectorText(T);
  for (auto _ : S) {
    RefPtr<TImage> Image = P->RenderEx(0xFF000000u, 0x00FFFFFFu, Scale, false, false, {0, 0}, u"bench");
    benchmark::DoNotOptimize(Image.Get());
  }
  Count(S, T.Get(), Scale);
}
BENCHMARK(RenderOneImage)->Arg(0)->Arg(1)->ArgName("fit0_h1080_1")->Unit(benchmark::kMillisecond);

void RenderPerGlyph(benchmark::State& S) {
  StartUp();
  RefPtr<TSimpleVectorText> T = CreateSimpleVectorText(BenchFont(), Lines());
  const double Scale = ScaleFor(T.Get(), S.range(0));
  RefPtr<TTextProducer> P = New<TTextProducer>();
  P->SetVectorText(T);
  int64_t Items = 0;
  for (auto _ : S) {
    TTxtBmpList List;
    P->RenderGlyphBitmaps(0xFFFFFFFFu, 0x00FFFFFFu, Scale, false, false, {0, 0}, List);
    Items = TxtBmpListCount(List);
    TxtBmpListClear(List);
  }
  S.counters["glyphs"] = double(Items);
  Count(S, T.Get(), Scale);
}
BENCHMARK(RenderPerGlyph)->Arg(0)->Arg(1)->ArgName("fit0_h1080_1")->Unit(benchmark::kMillisecond);

// Shaping the lines and reading every outline: live, and through the glyph cache once it holds
// the font (what every text after the first of a show costs).
void BuildVectorText(benchmark::State& S) {
  StartUp();
  for (auto _ : S) {
    if (S.range(0) == 0) {
      RefPtr<TSimpleVectorText> T = CreateSimpleVectorText(BenchFont(), Lines());
      for (int32_t L = 0; L < T->LineCount; ++L)
        for (int32_t G = 0; G < T->LineGlyphCount(L); ++G) benchmark::DoNotOptimize(T->GetGlyph(L, G));
    } else {
      TFontParams F = BenchFont();
      RefPtr<TCachedVectorText> T = CreateCachedVectorText(F, Lines());
      for (int32_t L = 0; L < T->LineCount; ++L)
        for (int32_t G = 0; G < T->LineGlyphCount(L); ++G) benchmark::DoNotOptimize(T->GetGlyph(L, G));
    }
  }
}
BENCHMARK(BuildVectorText)->Arg(0)->Arg(1)->ArgName("live0_cached1")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
