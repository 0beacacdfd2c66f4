// The drop shadow of a full-screen text image: a 1920 x 1080 "A8R8G8B8" image whose alpha holds
// lines of glyph-like blocks, shadowed at the objects' default size 16 (reduced to the mask's
// bound of 700000 pixels first, as every shadow is).
#include <benchmark/benchmark.h>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "transitions/generators/ShadowGenerator2.h"

namespace {

using namespace app;

RefPtr<TImage> TextImage(void*, const std::u16string& Name) {
  static RefPtr<TImage> Image = [] {
    RefPtr<TSysBitmap> B = CreateSysBitmap(1920, 1080, PixelFormatA8R8G8B8);
    for (int32_t Line = 0; Line < 12; ++Line)
      for (int32_t Glyph = 0; Glyph < 60; ++Glyph)
        B->FillRect({40 + Glyph * 30, 40 + Line * 85, 62 + Glyph * 30, 100 + Line * 85}, 0xFFFFFFFFu);
    return ImageFromBitmap(B, u"text");
  }();
  return Name == u"text" ? Image : nullptr;
}

void BM_FullScreenTextShadow(benchmark::State& State) {
  Initialize_foundation();
  Initialize_imaging();
  TShadowParams P;
  P.SetSourceRect({0, 0, 1920, 1080});
  P.SetMargins({20, 20});
  P.SetSize(float(State.range(0)));
  P.SourceName = u"text";
  const TNamedImageSource Images(&TextImage, nullptr);
  for (auto _ : State) {
    RefPtr<TImage> Shadow = New<TShadowGenerator>(TResampleProgress{})->MakeShadow(P, Images);
    benchmark::DoNotOptimize(Shadow.Get());
  }
}
BENCHMARK(BM_FullScreenTextShadow)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
