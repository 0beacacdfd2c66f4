// Cached texts from show files ("VectTxt2: " entries): any bytes either load whole or fail with
// the stream's read error and leave no text; what loads announces the font of every glyph, saves
// back to the same bytes it was read from, and renders against the cached fonts without fault.
#include <string>

#include "text/fuzz/GlyphFuzzSupport.h"

namespace app::fuzz {
namespace {

struct Announcements {
  size_t Count = 0;
  void Add(const std::u16string&) { ++Count; }
};

}  // namespace

void SetUp() {
  SetUpGlyphs();
  // The glyphs the seeds refer to stay in the cache, so that accepted texts render with ink.
  const TGlyphSeeds Seeds = MakeGlyphSeeds();
  for (const TBytes& F : Seeds.Fonts) {
    RefPtr<TMemoryStream> S = StreamOf(F.data(), F.size());
    GetGlyphCache()->LoadFontCache(S.Get());
  }
}

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R;
  int N = 0;
  for (const TBytes& T : MakeGlyphSeeds().Texts) R.push_back({"text" + std::to_string(N++) + ".bin", T});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TMemoryStream> S = StreamOf(Data, Size);
  RefPtr<TCachedVectorText> Text;
  Announcements Heard;
  try {
    TCachedVectorText::LoadFromStream(Text, S.Get(), BindMethod<&Announcements::Add>(&Heard));
  } catch (const EStreamReadError&) {
    Check(Text == nullptr, "a refused stream left a text");
    Check(Heard.Count == 0, "a refused stream announced fonts");
    return;
  }
  Check(Text != nullptr, "an accepted stream gave no text");
  size_t Pointers = 0;
  for (int32_t L = 0; L < Text->LineCount; ++L) Pointers += static_cast<size_t>(Text->LineGlyphCount(L));
  Check(Heard.Count == Pointers, "not every glyph's font was announced once");
  RefPtr<TMemoryStream> Saved = New<TMemoryStream>();
  Text->SaveToStream(Saved.Get());
  CheckSame(std::string(reinterpret_cast<const char*>(Saved->Data.data()), size_t(Saved->Size)),
            std::string(reinterpret_cast<const char*>(Data), std::min<size_t>(Size, size_t(Saved->Size))),
            "the saved text differs from the bytes it was read from");
  RenderSmall(Text);
}

}  // namespace app::fuzz
