// What the two glyph-stream fuzz targets share: the seeds (cached texts and font caches written
// by the player's and the test writer's own code, from texts built over the made-up fonts of the
// tests), and the rendering of what a reader accepted, kept small so that every input runs fast.
#pragma once

#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"
#include "testsupport/TestFontWriter.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "text/Text.h"
#include "text/kvGlyphCache.h"
#include "text/tests/FakeVectorizer.h"

namespace app::fuzz {

inline RefPtr<TMemoryStream> StreamOf(const uint8_t* Data, size_t Size) {
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (Size > 0) S->WriteData(Data, static_cast<int32_t>(Size));
  S->SetPosition(0);
  return S;
}

inline TBytes BytesOf(TMemoryStream* S) {
  return TBytes(S->Data.begin(), S->Data.begin() + static_cast<ptrdiff_t>(S->Size));
}

inline void SetUpGlyphs() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_text();
  SetMemoryCeilings(TextAllocationCeilingMb, TextResidentCeilingMb);
}

// Cached texts and the font caches of their glyphs, built over the made-up fonts.
struct TGlyphSeeds {
  std::vector<TBytes> Texts;
  std::vector<TBytes> Fonts;
};

inline TGlyphSeeds MakeGlyphSeeds() {
  TGlyphSeeds R;
  testing::FakeVectorizerScope Fakes;
  GetGlyphCache()->SetName(u"fuzz seeds");
  const std::vector<std::vector<std::u16string>> Texts = {
      {u"ab cd", u"", u"fab"}, {u"Text"}, {u"x"}, {u" "}, {}};
  for (const auto& Lines : Texts) {
    TFontParams F = MakeFontParams(u"Fake", 20, fs_Bold, TFColor(), MakeFColor(255, 255, 255), true);
    RefPtr<TCachedVectorText> T = CreateCachedVectorText(F, Lines);
    RefPtr<TMemoryStream> S = New<TMemoryStream>();
    T->SaveToStream(S.Get());
    R.Texts.push_back(BytesOf(S.Get()));
  }
  for (const RefPtr<TFontCache>& C : GetGlyphCache()->FontCaches) {
    RefPtr<TMemoryStream> S = New<TMemoryStream>();
    testsupport::WriteFontCache(S.Get(), C.Get());
    R.Fonts.push_back(BytesOf(S.Get()));
  }
  GetGlyphCache()->SetName(u"");
  return R;
}

// Renders the text as one image and per glyph when the rendering is small enough to be quick.
inline void RenderSmall(RefPtr<TVectorText> Text) {
  constexpr float MaxSide = 256;
  double Scale = 1;
  TFloatPoint Size = Text->GetBitmapSize(Scale, 0);
  if (!(Size.X <= MaxSide && Size.Y <= MaxSide)) {
    Scale = 1.0 / 1024;
    Size = Text->GetBitmapSize(Scale, 0);
    if (!(Size.X <= MaxSide && Size.Y <= MaxSide)) return;
  }
  RefPtr<TTextProducer> P = New<TTextProducer>();
  P->SetVectorText(Text);
  P->Alignment = 1;
  RefPtr<TImage> Image = P->RenderEx(0xFF000000u, 0xFFFFFFFFu, Scale, true, true, {0, 0}, u"");
  // A size of one is also what a layout that comes to nothing (damaged metrics) reports, and
  // that one is refused; every real rendering has its border of one pixel on each side.
  Check(Image != nullptr || Size.X < 2 || Size.Y < 2, "a small rendering was refused");
  TTxtBmpList List;
  P->RenderGlyphBitmaps(0xFF000000u, 0x00000000u, Scale, false, false, {0, 0}, List);
  TxtBmpListClear(List);
}

}  // namespace app::fuzz
