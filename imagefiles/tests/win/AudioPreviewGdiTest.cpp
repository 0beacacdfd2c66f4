// The extension line of a sound file's picture through the system's own text path: a bold
// "Arial" face of the test's own, installed for this process, shaped and outlined by GDI.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "foundation/SysInfo.h"
#include "imagefiles/SysMusIcoLoader.h"
#include "imagefiles/tests/ImageFilesTestSupport.h"
#include "testsupport/win/TestPrivateFont.h"
#include "text/Text.h"

namespace app::imagefiles_test {

namespace {

using testsupport::TTestFont;
using testsupport::TTestFontGlyph;

// Every character a box as high as the capitals of the face, of its own width.
TTestFontGlyph Box(char16_t C, uint16_t Width) {
  const int16_t W = int16_t(Width - 100);
  return {C, Width, {{{50, 0}, {50, 700}, {W, 700}, {W, 0}}}};
}

class AudioPreviewGdiTest : public ImageFilesTest {
protected:
  static void SetUpTestSuite() {
    ImageFilesTest::SetUpTestSuite();
    Initialize_SysInfo();
    Initialize_text();
    TTestFont F;
    F.Family = u"Arial";
    F.Bold = true;
    F.Glyphs = {Box(u'M', 900), Box(u'P', 700), Box(u'3', 600), Box(u'W', 1000)};
    Face = std::make_unique<testsupport::TPrivateFont>(testsupport::MakeTestFont(F));
  }
  static void TearDownTestSuite() { Face.reset(); }
  static inline std::unique_ptr<testsupport::TPrivateFont> Face;
};

// Columns and rows of the text's grey ink (red, green and blue 98 where fully covered).
TRect InkArea(TBitmap* B) {
  TRect R{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t Y = 0; Y < B->Height; ++Y)
    for (int32_t X = 0; X < B->Width; ++X) {
      uint32_t P = 0;
      B->GetPixels32(std::span<uint32_t>(&P, 1), 0, X, Y, 1);
      if (P != 0xFF626262u) continue;
      R.Left = std::min(R.Left, X);
      R.Top = std::min(R.Top, Y);
      R.Right = std::max(R.Right, X + 1);
      R.Bottom = std::max(R.Bottom, Y + 1);
    }
  return R;
}

}  // namespace

TEST_F(AudioPreviewGdiTest, ExtensionIsWrittenInBoldArialAtTheFoot) {
  ASSERT_TRUE(Face->Installed());
  RefPtr<TImage> Mp3 = LoadAudioPreviewImage(u"C:\\music\\gdi-song.mp3");
  ASSERT_NE(Mp3, nullptr);
  const TRect Ink = InkArea(Mp3->GetBitmap());
  ASSERT_LT(Ink.Left, Ink.Right) << "no text was drawn";
  EXPECT_GE(Ink.Top, 256 - 21 - 50);
  EXPECT_LE(Ink.Bottom, 256 - 21);
  EXPECT_NEAR(Ink.Left + Ink.Right, 256, 4) << "centred";
  // The line is 50 pixels for the face's ascent and descent (1000 units): the boxes, 700 units
  // high, are 35; their run from the first box's left to the last one's right is 2100 - 150 units.
  EXPECT_NEAR(Ink.Bottom - Ink.Top, 35, 2);
  EXPECT_NEAR(Ink.Right - Ink.Left, 1950 * 50 / 1000, 3);
}

}  // namespace app::imagefiles_test
