// Text images through GDI: a "Text: " name in a TrueType face made by the tests and installed
// for this process only is vectorized from the face (no show entries) and rendered whole and
// glyph by glyph.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/win/WinApi.h"
#include "imaging/Imaging.h"
#include "testsupport/BitmapProbes.h"
#include "testsupport/TestFontWriter.h"
#include "testsupport/win/TestPrivateFont.h"
#include "text/Text.h"
#include "textobjects/kvTextImage.h"

namespace app::testing {
namespace {

using testsupport::InkedPixels;
using testsupport::TPrivateFont;
using testsupport::TTestFont;

constexpr const char16_t* Face = u"Qor Text Image Test";

// Boxes 400 units wide and 500 high in cells of 600; a space of 300.
TTestFont BoxFont() {
  TTestFont F;
  F.Family = Face;
  for (const char16_t C : std::u16string(u"abcdXY"))
    F.Glyphs.push_back({C, 600, {{{100, 0}, {100, 500}, {500, 500}, {500, 0}}}});
  F.Glyphs.push_back({u' ', 300, {}});
  return F;
}

class TextImageWin : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_text();
  }
  void SetUp() override { GetGlyphCache()->SetName(u"text image win test"); }
};

std::u16string TextName(const std::u16string& Line, bool PerGlyph) {
  RefPtr<TStringList> L = New<TStringList>();
  L->Add(Line);
  TTextParams P;
  P.FontName = Face;
  std::u16string Name;
  EncodeTextResName(Name, EncodeTextMarkup(L.Get()).Get(), P, PerGlyph);
  return Name;
}

TEST_F(TextImageWin, FromTheInstalledFace) {
  TPrivateFont Font(testsupport::MakeTestFont(BoxFont()));
  ASSERT_TRUE(Font.Installed());
  // 72 points are 96 pixels per em: a box is 38.4 pixels wide in a cell of 57.6.
  RefPtr<TTextBitmapStore> Whole = CreateTextBitmapStore(TextName(u"abXY", false), TShowFileOpener());
  TBitmap* Level0 = Whole->GetBitmap(0, nullptr, nullptr);
  ASSERT_NE(Level0, nullptr);
  EXPECT_EQ(Level0->Width, Whole->Info.Size.Width);
  EXPECT_GE(Level0->Width, 4 * 57 - 20);
  EXPECT_LE(Level0->Width, 4 * 58 + 4);
  // Four boxes of about 38 x 48 pixels, in opaque white.
  const int32_t Ink = InkedPixels(Level0);
  EXPECT_GT(Ink, 4 * 36 * 46);
  EXPECT_LT(Ink, 4 * 41 * 51);

  RefPtr<TTextBitmapStore> Glyphs = CreateTextBitmapStore(TextName(u"ab cd", true), TShowFileOpener());
  Level0 = Glyphs->GetBitmap(0, nullptr, nullptr);
  ASSERT_NE(Level0, nullptr);
  EXPECT_EQ(Level0->Width, 8);
  EXPECT_EQ(Level0->Height, 8);
  ASSERT_EQ(Glyphs->GlyphBitmaps.size(), 4u);
  for (const RefPtr<TBitmap>& B : Glyphs->GlyphBitmaps) {
    ASSERT_NE(B, nullptr);
    EXPECT_GT(InkedPixels(B.Get()), 36 * 46);
  }
  EXPECT_EQ(TxtBmpListItem(Glyphs->GlyphItems, 1)->Word, 0);
  EXPECT_EQ(TxtBmpListItem(Glyphs->GlyphItems, 2)->Word, 1);
}

}  // namespace
}  // namespace app::testing
