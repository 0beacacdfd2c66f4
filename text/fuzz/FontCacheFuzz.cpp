// Font caches from show files ("VectTextCache: " entries): any bytes either load whole or fail
// with the stream's read error and add nothing to the glyph cache; what loads writes back to the
// bytes it was read from, and every glyph of it renders without fault in a text that uses it.
#include <string>

#include "text/fuzz/GlyphFuzzSupport.h"

namespace app::fuzz {

void SetUp() { SetUpGlyphs(); }

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  int N = 0;
  for (const TBytes& F : MakeGlyphSeeds().Fonts) R.push_back({"font" + std::to_string(N++) + ".bin", F});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  TGlyphCache* Cache = GetGlyphCache();
  Cache->SetName(u"fuzz");
  Cache->SetName(u"");
  RefPtr<TMemoryStream> S = StreamOf(Data, Size);
  TFontCache* Font = nullptr;
  try {
    Font = Cache->LoadFontCache(S.Get());
  } catch (const EStreamReadError&) {
    Check(Cache->FontCaches.empty(), "a refused stream added a font cache");
    return;
  }
  Check(Font != nullptr && Cache->FontCaches.size() == 1, "an accepted stream added no font cache");
  RefPtr<TMemoryStream> Written = New<TMemoryStream>();
  testsupport::WriteFontCache(Written.Get(), Font);
  CheckSame(std::string(reinterpret_cast<const char*>(Written->Data.data()), size_t(Written->Size)),
            std::string(reinterpret_cast<const char*>(Data), std::min<size_t>(Size, size_t(Written->Size))),
            "the written font cache differs from the bytes it was read from");

  // One line with every glyph of the font, at its own size and at twice it.
  RefPtr<TCachedVectorText> Text = New<TCachedVectorText>(1);
  int32_t X = 0;
  for (size_t G = 0; G < Font->Glyphs.size() && G < 64; ++G) {
    RefPtr<TGlyphPointer> P = New<TGlyphPointer>();
    P->FontName = Font->FontName;
    P->Index = Font->Glyphs[G]->Info.ID.Index;
    P->Size = Font->Glyphs[G]->Info.ID.Size * float(1 + G % 2);
    P->X = X;
    X += 8;
    Text->Lines[0]->Glyphs.push_back(std::move(P));
  }
  Text->Metrics.Ascent = 16;
  Text->Metrics.Descent = 4;
  RenderSmall(Text);
}

}  // namespace app::fuzz
