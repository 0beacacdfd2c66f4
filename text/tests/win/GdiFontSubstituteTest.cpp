// The font replacer over GDI and the GDI functions looked up at run time, with Debian's fonts
// seen by Wine through fontconfig (Lohit Devanagari: Latin and Devanagari, no Hebrew).
#include "text/win/winFontSubstitute.h"

#include <gtest/gtest.h>

#include "foundation/SysInfo.h"
#include "imaging/Imaging.h"
#include "text/Text.h"
#include "text/win/winFontUtils.h"
#include "text/win/winGdiTextFuncs.h"

namespace app {
namespace gdifontsubstitute_test {

TFontParams Font(const std::u16string& Face, float Size = 12) {
  return MakeFontParams(Face, Size, 0, TFColor(), MakeFColor(255, 255, 255), true);
}

class GdiFontSubstitute : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_imaging();
    Initialize_SysInfo();
    Initialize_text();
    Initialize_winGdiTextFuncs();
  }
};

TEST_F(GdiFontSubstitute, FallbackFacesTheSystemLacksAreLeftOut) {
  // GDI stands some installed face in for a missing one; a fallback must be the face itself.
  RefPtr<TFontReplacer> R = MakeGdiFontReplacer({u"Nirmala UI", u"Lohit Devanagari", u"Segoe UI Symbol", u"dejavu sans"});
  ASSERT_EQ(R->Fallbacks->Count, 2);
  EXPECT_EQ(static_cast<TFontItem*>(R->Fallbacks->Get(0))->FontParams.Name, u"Lohit Devanagari");
  EXPECT_EQ(static_cast<TFontItem*>(R->Fallbacks->Get(1))->FontParams.Name, u"dejavu sans");  // names without case
  // The requested face is drawn by its stand-in, so it has an item all the same.
  EXPECT_NE(R->GetFontItem(Font(u"Nirmala UI"), false), nullptr);
}

TEST_F(GdiFontSubstitute, CoverageComesFromTheFaceItself) {
  RefPtr<TFontReplacer> R = MakeGdiFontReplacer({});
  TFontItem* Item = R->GetFontItem(Font(u"Lohit Devanagari"), false);
  ASSERT_NE(Item, nullptr);
  const std::u16string Text = u"a\u0928\u05D0";
  EXPECT_EQ(Item->CountCovered(0, Text, 1, 2), 2);
  EXPECT_EQ(Item->CountCovered(0, Text, 3, 1), 0);
}

TEST_F(GdiFontSubstitute, GdiUnicodeRangesOfAFont) {
  RefPtr<TFontUnicodeChars> Chars = New<TFontUnicodeChars>();
  ASSERT_TRUE(LoadCoverageGDI(Font(u"Lohit Devanagari"), Chars.Get()));
  EXPECT_TRUE(Chars->HasChar(u'a'));
  EXPECT_TRUE(Chars->HasChar(0x0928));
  EXPECT_FALSE(Chars->HasChar(0x05D0));
  EXPECT_FALSE(Chars->HasChar(0x4E00));
}

TEST_F(GdiFontSubstitute, GlyphABCWidthsOnlyInsideTheArray) {
  ScreenDC DC;
  SelectedFont Selected(DC.Get(), CreateFontFromParams(Font(u"DejaVu Sans")));
  WORD G[2] = {};
  GetGlyphIndicesW(DC.Get(), L"Hi", 2, G, 0);
  const std::vector<uint16_t> Glyphs = {G[0], G[1]};
  std::vector<ABC> Widths;
  ASSERT_TRUE(GetGlyphABCWidths(DC.Get(), Glyphs, 1, 1, Widths));
  ASSERT_EQ(Widths.size(), 1u);
  ABC Direct{};
  GetCharABCWidthsW(DC.Get(), L'i', L'i', &Direct);
  EXPECT_EQ(Widths[0].abcA + int(Widths[0].abcB) + Widths[0].abcC, Direct.abcA + int(Direct.abcB) + Direct.abcC);
  EXPECT_FALSE(GetGlyphABCWidths(DC.Get(), Glyphs, 1, 2, Widths));
  EXPECT_FALSE(GetGlyphABCWidths(DC.Get(), Glyphs, -1, 1, Widths));
  EXPECT_FALSE(GetGlyphABCWidths(DC.Get(), Glyphs, 0, -1, Widths));
  EXPECT_TRUE(GetGlyphABCWidths(DC.Get(), Glyphs, 2, 0, Widths));
}

TEST_F(GdiFontSubstitute, TheSystemReplacerFallsBackOnTheSystemsFaces) {
  // Only the installed faces of the system's list become fallbacks (under Wine, none of them).
  RefPtr<TFontReplacer> R = MakeSystemFontReplacer();
  for (int32_t I = 0; I < R->Fallbacks->Count; ++I) {
    const std::u16string& Name = static_cast<TFontItem*>(R->Fallbacks->Get(I))->FontParams.Name;
    const auto Faces = FallbackFaceList(GetWindowsVersionClass(), 9);
    EXPECT_NE(std::find(Faces.begin(), Faces.end(), Name), Faces.end());
  }
}

}  // namespace gdifontsubstitute_test
}  // namespace app
