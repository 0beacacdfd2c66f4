// A vectorizer of made-up fonts for the vector-text tests, so that layout, rendering and the
// glyph cache are checked with exact numbers on every platform. Every face draws each
// character as its own glyph (index = character code) at Size pixels per em:
//   a space: advance Size / 2, no outline;
//   'f': advance Size, a parallelogram 0.7 Size high whose top runs from 0 to 0.75 Size and
//     whose foot from -0.26 Size to 0.49 Size (it leans left of its pen position);
//   any other character: advance Size, a box from Size / 10 to Size * 9 / 10 across and from
//     Size * 7 / 10 above the baseline down to it.
// Ascent is Size * 8 / 10 and descent Size * 2 / 10. A face whose name starts with "Bitmap"
// has no outlines. The element's glyphs carry the FontName of its face and style.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "raster/kvRasterizerTypes.h"
#include "foundation/Lang.h"
#include "text/kvTextElementEx.h"
#include "text/kvTextVectorizer.h"

namespace app::testing {

inline int32_t FakeUnit(float Size, int32_t Tenths) { return int32_t(std::lround(Size * float(Tenths) / 10.0f)); }

class TFakeElement : public TTextElementEx {
  using inherited = TTextElementEx;

public:
  std::u16string Text;
  std::vector<int32_t> Pens;  // pen position before each character, and the end

  TFakeElement(const TFontParams& F, const std::u16string& AText) : inherited(F, 0), Text(AText) {
    Length = app::Length(Text);
  }

  int32_t Advance(char16_t C) const { return C == u' ' ? FakeUnit(FontParams.Size, 5) : FakeUnit(FontParams.Size, 10); }

  void GetMetrics(TFontMetrics& M) override {
    M.Ascent = FakeUnit(FontParams.Size, 8);
    M.Descent = FakeUnit(FontParams.Size, 2);
    M.Height = M.Ascent + M.Descent;
  }
  TCaretPos GetCaretPos(int32_t) override { return {}; }
  bool IsClusterContinuation(int32_t) override { return false; }
  int32_t GetUnderlineSize() override { return 1; }
  int32_t GetUnderlinePosition() override { return -1; }
  int32_t MeasureRange(int32_t Start, int32_t Count) override {
    // Pen positions summed once, so that the glyphs of a long text cost no more each than those
    // of a short one.
    if (Pens.empty()) {
      Pens.assign(size_t(Length) + 1, 0);
      for (int32_t I = 0; I < Length; ++I) Pens[size_t(I) + 1] = Pens[size_t(I)] + Advance(Text[size_t(I)]);
    }
    const int32_t First = std::clamp(Start - 1, 0, Length);
    const int32_t End = std::clamp(int64_t(Start) - 1 + std::max(Count, 0), int64_t(First), int64_t(Length));
    return Pens[size_t(End)] - Pens[size_t(First)];
  }
  void GetTextExtent(TTextExtent& E) override {
    E = TTextExtent();
    E.Advance = MeasureRange(1, Length);
    E.RightSpace = E.Advance;
  }
  RefPtr<TTextElement> CopyRange(int32_t Start, int32_t Count) override {
    return New<TFakeElement>(FontParams, SubStr1(Text, Start, Count));
  }
  int32_t GlyphCount() override { return Length; }
  void GetGlyphInfo(int32_t Index, TGlyphInfo& Info) override {
    Info = TGlyphInfo();
    Info.ID.FontName = GlyphFontName(FontParams.Name, FontParams.Style);
    Info.ID.Size = FontParams.Size;
    if (Index < 0 || Index >= Length) return;
    const char16_t C = Text[size_t(Index)];
    Info.ID.Index = C;
    Info.X = MeasureRange(1, Index);
    if (C != u' ') {
      Info.A = FakeUnit(FontParams.Size, 1);
      Info.B = FakeUnit(FontParams.Size, 8);
      Info.C = Advance(C) - Info.A - Info.B;
    } else {
      Info.C = Advance(C);
    }
    Info.Advance = Advance(C);
    TFontMetrics M;
    GetMetrics(M);
    Info.Ascent = M.Ascent;
    Info.Descent = M.Descent;
    Info.Height = M.Height;
  }
};

// GetGlyphPath calls of all fake vectorizers, to see what the glyph cache spares.
inline int32_t FakePathReads = 0;
// CreateTextElement calls of all fake vectorizers: the lines shaped.
inline int32_t FakeElementsMade = 0;

class TFakeVectorizer : public TVectorizer {
  using inherited = TVectorizer;

public:
  RefPtr<TTextElementEx> CreateTextElement(const TFontParams& F, const std::u16string& Text) override {
    ++FakeElementsMade;
    return New<TFakeElement>(F, Text);
  }
  bool GetGlyphPath(const TGlyphID& ID, TPath& Path) override {
    ++FakePathReads;
    Path = TPath();
    const float S = ID.Size;
    if (ID.Index == u' ') return true;
    if (ID.Index == u'f') {
      // A parallelogram whose foot reaches left of the pen.
      PathAddPoint(Path, 0, -S * 0.7f, pk_MoveTo);
      PathAddPoint(Path, S * 0.75f, -S * 0.7f, pk_LineTo);
      PathAddPoint(Path, S * 0.49f, 0, pk_LineTo);
      PathAddPoint(Path, -S * 0.26f, 0, pk_LineTo);
      return true;
    }
    PathAddRect(Path, S / 10, -S * 0.7f, S * 0.8f, S * 0.7f);
    return true;
  }
  void GetOutlineMetrics(TOutlineMetrics& M, const TFontParams& F) override {
    M = TOutlineMetrics();
    M.Ascent = FakeUnit(F.Size, 8);
    M.Descent = FakeUnit(F.Size, 2);
    M.UnderlinePosition = -F.Size / 10;
    M.UnderlineSize = F.Size / 20;
    M.StrikeoutPosition = F.Size * 0.3f;
    M.StrikeoutSize = F.Size / 20;
  }
  bool IsOutlineFont(const TFontParams& F) override { return F.Name.rfind(u"Bitmap", 0) != 0; }
};

// Installs the fake vectorizer for the scope.
class FakeVectorizerScope {
public:
  FakeVectorizerScope() : Previous(std::exchange(CreateVectorizer, &Make)) {}
  ~FakeVectorizerScope() { CreateVectorizer = Previous; }
  FakeVectorizerScope(const FakeVectorizerScope&) = delete;
  FakeVectorizerScope& operator=(const FakeVectorizerScope&) = delete;

private:
  static RefPtr<TVectorizer> Make() { return New<TFakeVectorizer>(); }
  TVectorizerFactory Previous;
};

}  // namespace app::testing
