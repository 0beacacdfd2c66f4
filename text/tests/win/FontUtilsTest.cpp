// GDI fonts from font records, run extents with overhangs, and the font service on GDI: the
// default font, metrics, underline metrics and the rendering of text into images. The fonts are
// the system's (fonts-dejavu-core, seen by Wine through fontconfig).
#include "text/win/winFontUtils.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/kxExceptions.h"
#include "imaging/FastDIB.h"
#include "imaging/Imaging.h"
#include "imaging/kvImage.h"
#include "text/Text.h"

namespace app {
namespace fontutils_test {

// One row of the table below: what goes into MakeLogFont and the LOGFONTW fields it must give.
// Height is negative because GDI then reads it as the em height instead of the height of the whole
// cell.
struct TLogFontCase {
  int32_t Dpi;
  float Size;
  uint8_t Style;
  LONG Height;
  LONG Weight;
  BYTE Italic, Underline, StrikeOut;
};

TEST(FontUtils, MakeLogFontTable) {
  // The expected height is -(Size * Dpi / 72), rounded: 10 points at 120 dpi are 16.67 pixels, so
  // -17. A weight of 0 leaves the choice to GDI; the bold row alone asks for 700.
  const TLogFontCase Cases[] = {
      {96, 12, 0, -16, 0, 0, 0, 0},
      {96, 8.25f, 0, -11, 0, 0, 0, 0},
      {96, 9, fs_Bold, -12, 700, 0, 0, 0},
      {120, 10, fs_Italic | fs_Underline, -17, 0, 1, 1, 0},
      {72, 7.5f, fs_StrikeOut, -8, 0, 0, 0, 1},  // 7.5 rounds to the nearest
  };
  for (const TLogFontCase& C : Cases) {
    // L starts uninitialised, so the fields checked below have to be written by MakeLogFont
    // itself.
    LOGFONTW L;
    EXPECT_TRUE(MakeLogFont(L, C.Dpi, u"Tahoma", C.Size, C.Style));
    EXPECT_EQ(L.lfHeight, C.Height) << C.Size;
    EXPECT_EQ(L.lfWeight, C.Weight);
    EXPECT_EQ(L.lfItalic, C.Italic);
    EXPECT_EQ(L.lfUnderline, C.Underline);
    EXPECT_EQ(L.lfStrikeOut, C.StrikeOut);
    EXPECT_EQ(L.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(L.lfQuality, PROOF_QUALITY);
    EXPECT_STREQ(L.lfFaceName, L"Tahoma");
  }
}

TEST(FontUtils, FaceNamesThatDoNotFitBecomeArial) {
  LOGFONTW L;
  // lfFaceName holds 32 characters including the terminator, so 31 is the longest name that fits.
  // One more makes MakeLogFont return false, yet it still writes Arial as the face.
  EXPECT_TRUE(MakeLogFont(L, 96, std::u16string(31, u'x'), 10, 0));
  EXPECT_EQ(std::wstring(L.lfFaceName), std::wstring(31, L'x'));
  EXPECT_FALSE(MakeLogFont(L, 96, std::u16string(32, u'x'), 10, 0));
  EXPECT_STREQ(L.lfFaceName, L"Arial");
}

TEST(FontUtils, MakeFontRefusesFaceNamesThatDoNotFit) {
  try {
    MakeFont(std::u16string(32, u'y'), 96, 10, 0);
    FAIL() << "no error";
  } catch (const EAssertionFailed& E) {
    // rfind from position 0 can match at the front alone, so this is a prefix test; the message
    // may go on after the face name.
    EXPECT_EQ(E.GetMessage().rfind(u"Invalid font params: " + std::u16string(32, u'y'), 0), 0u);
  }
  HFONT F = MakeFont(u"DejaVu Sans", 96, 10, 0);
  EXPECT_NE(F, nullptr);
  // The font handle belongs to the caller, who has to free it.
  DeleteObject(F);
}

TEST(FontUtils, ScreenDpiIsPositive) {
  int32_t X = 0, Y = 0;
  GetScreenDpi(X, Y);
  EXPECT_GT(X, 0);
  EXPECT_GT(Y, 0);
}

class FontService : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_imaging();
    Initialize_text();
  }
  // Null when the installed service is of another class, which StartUpInstallsTheGdiService
  // checks.
  TWinFontUtils* Fonts() { return dynamic_cast<TWinFontUtils*>(FontUtils); }
  static TFontParams Font(const char16_t* Name, float Size, uint8_t Style, bool Transparent) {
    return MakeFontParams(Name, Size, Style, MakeFColor(0, 0, 0), MakeFColor(255, 255, 255), Transparent);
  }
};

TEST_F(FontService, StartUpInstallsTheGdiService) { ASSERT_NE(Fonts(), nullptr); }

TEST_F(FontService, AnItalicFOverhangsToTheLeft) {
  const TFontParams Italic = Font(u"DejaVu Serif", 36, fs_Italic, true);
  ScreenDC DC;
  SelectedFont Selected(DC.Get(), CreateFontFromParams(Italic));
  // GDI silently stands another face in for a missing one, and the overhangs expected below are
  // those of this face, so the test stops here on a substitute.
  wchar_t Face[64] = {};
  GetTextFaceW(DC.Get(), 64, Face);
  ASSERT_STREQ(Face, L"DejaVu Serif") << "the test needs the font of fonts-dejavu-core";
  SIZE Plain{};
  GetTextExtentPoint32W(DC.Get(), L"fa", 2, &Plain);
  int32_t Left = 0, Right = 0;
  const int32_t W = GetTextExtentEx(DC.Get(), u"fa", 1, 2, Left, Right);
  EXPECT_LT(Left, 0);
  EXPECT_GT(W, Plain.cx);
  // An overhang is negative where ink sticks out past the advance, so subtracting it widens the
  // run: an advance of 60 with Left -5 and Right -3 gives 68.
  EXPECT_EQ(W, Plain.cx - Left - Right);
  // The service measures the same on the screen DC.
  int32_t SLeft = 0, SRight = 0;
  EXPECT_EQ(Fonts()->MeasureText(Italic, u"fa", 1, 2, SLeft, SRight), W);
  EXPECT_EQ(SLeft, Left);
  EXPECT_EQ(Fonts()->TextWidth(Italic, u"fa", 1, 2), W);
  TRunMeasure M;
  MeasureTextRun(M, DC.Get(), u"fa", 1, 2);
  EXPECT_EQ(M.Width, W);
  // The overhangs come off W a second time, so InnerWidth is larger than Width here: 68 becomes 76
  // with the numbers above.
  EXPECT_EQ(M.InnerWidth, W - Left - Right);
  EXPECT_GT(M.Ascent, 0);
  EXPECT_EQ(M.Height, M.Ascent + M.Descent);
}

TEST_F(FontService, ExtentsOfClippedRanges) {
  ScreenDC DC;
  SelectedFont Selected(DC.Get(), CreateFontFromParams(Font(u"DejaVu Sans", 12, 0, true)));
  // Non-zero at the start, so the checks show that a range measuring nothing still resets both
  // overhangs.
  int32_t L = 5, R = 5;
  EXPECT_EQ(GetTextExtentEx(DC.Get(), u"abc", 0, 3, L, R), 0);  // a start before the text measures nothing
  EXPECT_EQ(L, 0);
  EXPECT_EQ(R, 0);
  EXPECT_EQ(GetTextExtentEx(DC.Get(), u"abc", 4, 1, L, R), 0);
  EXPECT_EQ(GetTextExtentEx(DC.Get(), u"abc", 2, 0, L, R), 0);
  // Positions count from 1: from 2 on, "abc" has two characters left, so a count of 99 is cut to
  // 2.
  EXPECT_EQ(GetTextExtentEx(DC.Get(), u"abc", 2, 99, L, R), GetTextExtentEx(DC.Get(), u"abc", 2, 2, L, R));
}

TEST_F(FontService, MetricsAndUnderline) {
  TFontMetrics M;
  Fonts()->GetFontMetrics(M, Font(u"DejaVu Sans", 12, 0, true));
  EXPECT_GT(M.Ascent, 0);
  EXPECT_GT(M.Descent, 0);
  EXPECT_EQ(M.Height, M.Ascent + M.Descent);
  int32_t Position = 0, Size = 0;
  Fonts()->GetUnderlineMetrics(Font(u"DejaVu Sans", 24, 0, true), Position, Size);
  EXPECT_LT(Position, 0);  // below the baseline
  EXPECT_GT(Size, 0);
}

TEST_F(FontService, TheDefaultFontIsTheMessageFont) {
  TFontParams F;
  Fonts()->GetDefaultFont(F);
  NONCLIENTMETRICSW NCM{};
  // The structure's size has to be set before the call, which fails without it.
  NCM.cbSize = sizeof(NCM);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, NCM.cbSize, &NCM, 0));
  EXPECT_EQ(F.Name, FromWide(NCM.lfMessageFont.lfFaceName));
  int32_t DpiX = 0, DpiY = 0;
  GetScreenDpi(DpiX, DpiY);
  // The reverse of the height in MakeLogFont: -12 at 96 dpi gives 12 * 72 / 96 = 9 points.
  EXPECT_FLOAT_EQ(F.Size, float(-NCM.lfMessageFont.lfHeight) * 72.0f / float(DpiY));
  EXPECT_TRUE(F.Transparent);
  EXPECT_EQ(F.Color, ColorRefToFColor(GetSysColor(COLOR_BTNTEXT)));
  EXPECT_EQ(F.BkColor, ColorRefToFColor(GetSysColor(COLOR_BTNFACE)));
}

// Alpha of every pixel, and whether all inked pixels came back black.
struct InkSummary {
  int32_t Full = 0, Partial = 0;
  // Starts true, so a bitmap without any ink also reports black; a test needs Full as well to know
  // that something was drawn.
  bool AllBlack = true;
};

InkSummary SummariseInk(TBitmap* B) {
  InkSummary S;
  std::vector<uint32_t> Row(size_t(B->Width));
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    B->GetPixels32(Row, 0, 0, Y, B->Width);
    for (uint32_t P : Row) {
      const uint32_t A = P >> 24;
      if (A == 255) ++S.Full;
      if (A > 0 && A < 255) ++S.Partial;
      // The colour under alpha 0 is invisible and is not judged.
      if (A > 0 && (P & 0xFFFFFF) != 0) S.AllBlack = false;
    }
  }
  return S;
}

TEST_F(FontService, TransparentBlackTextKeepsOnlyItsInk) {
  const TFontParams F = Font(u"DejaVu Sans", 24, 0, true);
  TPoint Offset{9, 9};
  RefPtr<TImage> Image = Fonts()->RenderText(F, u"xHgx", 2, 2, Offset);
  ASSERT_TRUE(Image);
  TBitmap* B = Image->GetBitmap();
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->PixelFormat, PixelFormatA8R8G8B8);
  TRunMeasure M;
  // "Hg" measured alone must match the range taken out of "xHgx", so the neighbours add nothing to
  // the size.
  MeasureTextRunParams(M, F, u"Hg", 1, 2);
  EXPECT_EQ(B->Height, M.Height);
  // The left overhang is negative or zero for ink leaning out, which adds columns: InnerWidth 40
  // and LeftOverhang -2 give 43.
  EXPECT_EQ(B->Width, M.InnerWidth + 1 - M.LeftOverhang);
  EXPECT_EQ(Offset, (TPoint{M.LeftOverhang, 0}));
  const InkSummary S = SummariseInk(B);
  EXPECT_GT(S.Full, 20);
  EXPECT_TRUE(S.AllBlack);
  EXPECT_GT(S.Partial, 0);  // anti-aliased edges keep a fractional alpha
}

TEST_F(FontService, OpaqueTextIsRenderedIn24Bits) {
  TPoint Offset;
  RefPtr<TImage> Image = Fonts()->RenderText(Font(u"DejaVu Sans", 12, fs_Underline, false), u"Hi", 1, 2, Offset);
  ASSERT_TRUE(Image);
  EXPECT_EQ(Image->GetBitmap()->PixelFormat, PixelFormatR8G8B8);
}

TEST_F(FontService, NothingToRender) {
  const TFontParams F = Font(u"DejaVu Sans", 12, 0, true);
  TPoint Offset{3, 4};
  EXPECT_FALSE(Fonts()->RenderText(F, u"abc", 2, 0, Offset));
  EXPECT_EQ(Offset, (TPoint{0, 0}));
  EXPECT_FALSE(Fonts()->RenderText(F, u"abc", 4, 2, Offset));
  EXPECT_FALSE(Fonts()->RenderText(F, u"", 1, 1, Offset));
  // Unlike GetTextExtentEx, which measures nothing for a start before the text.
  EXPECT_TRUE(Fonts()->RenderText(F, u"abc", -5, 1, Offset));  // a start before the text counts as 1
}

TEST_F(FontService, ManyLivingRenderingsMoveToPlainMemory) {
  const TFontParams F = Font(u"DejaVu Sans", 12, 0, true);
  TPoint Offset;
  RefPtr<TImage> First = Fonts()->RenderText(F, u"A", 1, 1, Offset);
  ASSERT_TRUE(First);
  EXPECT_TRUE(Is<TDibBitmap>(First->GetBitmap()));
  // Held has to outlive the second rendering. The loop tops up from whatever is alive already to
  // MaxLivingTextDibs; letting go of these earlier would lower the count, and Later could keep its
  // DIB section.
  std::vector<RefPtr<TDibBitmap>> Held;
  while (TCountDib::Alive.load() < MaxLivingTextDibs) Held.push_back(CreateCountDib(1, 1, 32));
  const int32_t Alive = TCountDib::Alive.load();
  RefPtr<TImage> Later = Fonts()->RenderText(F, u"A", 1, 1, Offset);
  ASSERT_TRUE(Later);
  EXPECT_FALSE(Is<TDibBitmap>(Later->GetBitmap()));
  EXPECT_EQ(TCountDib::Alive.load(), Alive);  // its DIB section is gone
  EXPECT_EQ(SummariseInk(Later->GetBitmap()).Full, SummariseInk(First->GetBitmap()).Full);
}

}  // namespace fontutils_test
}  // namespace app
