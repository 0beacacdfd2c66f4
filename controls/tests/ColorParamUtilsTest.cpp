// The colour and value helpers: HSL conversions and the rectangle shift against the worked
// values (including the rounding quirks that make pure red come back as 255, 1, 1), and the
// readers of typed INI values and resource names.
#include "controls/kvColorParamUtils.h"
#include "controls/kvCommaListValue.h"

#include <gtest/gtest.h>

#include <array>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kxLoadCallBack.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"

namespace app {
namespace {

using TTriple = std::array<int32_t, 3>;

// The foundation is set up before imaging, once for the whole suite, so each test finds the pixel
// formats and the INI classes ready.
class ColorParamUtilsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
  }
};

// RGBToHSL overwrites its three arguments in place. C is taken by value, so it serves as the
// working copy and the caller's table entry stays as it was for the failure message.
TTriple ToHSL(TTriple C) {
  RGBToHSL(C[0], C[1], C[2]);
  return C;
}
TTriple ToRGB(TTriple C) {
  HSLToRGB(C[0], C[1], C[2]);
  return C;
}

TEST_F(ColorParamUtilsTest, HSLConversions) {
  // All three HSL parts run from 0 to 255, the hue too: a third of the turn is 85 (green) and two
  // thirds 170 (blue). Yellow lies at a sixth, 255 / 6 = 42.5, stored as 42. Pure red has
  // lightness 255 / 2 = 127.5, stored as 128. Greys have no hue of their own and report 0 for hue
  // and saturation.
  const struct {
    TTriple RGB, HSL;
  } ToHsl[] = {
      {{255, 0, 0}, {0, 255, 128}},     {{0, 0, 255}, {170, 255, 128}},   {{128, 128, 128}, {0, 0, 128}},
      {{255, 255, 255}, {0, 0, 255}},   {{0, 255, 0}, {85, 255, 128}},    {{0, 0, 0}, {0, 0, 0}},
      {{255, 255, 0}, {42, 255, 128}},  // 42.5 rounds to even
      {{255, 0, 255}, {212, 255, 128}},  // 212.5 rounds to even
  };
  for (const auto& C : ToHsl) EXPECT_EQ(ToHSL(C.RGB), C.HSL) << C.RGB[0] << "," << C.RGB[1] << "," << C.RGB[2];
  const struct {
    TTriple HSL, RGB;
  } ToRgb[] = {
      {{0, 0, 77}, {77, 77, 77}},
      {{0, 255, 128}, {255, 1, 1}},  // pure red does not come back exactly
      {{170, 255, 128}, {1, 1, 255}},
      {{0, 0, 255}, {255, 255, 255}},
  };
  for (const auto& C : ToRgb) EXPECT_EQ(ToRGB(C.HSL), C.RGB) << C.HSL[0] << "," << C.HSL[1] << "," << C.HSL[2];
  // The first two arguments are the low and high channel levels as fractions, while the result is
  // scaled to 0..255. A hue outside the range is brought back by one turn of 255: 300 - 255 = 45
  // and -40 + 255 = 215. 45 still lies on the high plateau and 215 on the low one.
  EXPECT_EQ(HueToChannel(0, 1, 85), 255);
  EXPECT_EQ(HueToChannel(0, 1, 300), 255);  // wraps to 45
  EXPECT_EQ(HueToChannel(0, 1, -40), 0);    // wraps to 215
}

// Pixel is written only for the 32-bit format, because Row32 addresses four-byte pixels. For
// another format the bitmap is returned as CreateSysBitmap made it.
RefPtr<TSysBitmap> Filled(TPixelFormat* Format, int32_t W, int32_t H, uint32_t Pixel) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, Format);
  if (Format == PixelFormatA8R8G8B8)
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) B->Row32(Y)[X] = Pixel;
  return B;
}

TEST_F(ColorParamUtilsTest, ShiftHSLRect) {
  // Hue is given in degrees and lightness in percent, unlike the 0..255 scale of the conversions.
  // A shift by 360 still sends the pixel through both conversions, so red gains the 1, 1 of the
  // rounding, while three zeros must leave each pixel bit for bit. The alpha byte is kept in each
  // case.
  const struct {
    int32_t Hue, Sat, Light;
    uint32_t Before, After;
  } Cases[] = {
      {360, 0, 0, 0x80FF0000, 0x80FF0101},    // a full turn: same hue, conversion rounding only
      {0, 0, 100, 0x40123456, 0x40FFFFFF},    // full lightness: white, alpha kept
      {180, 0, 0, 0xFFFF0000, 0xFF01FCFF},    // half a turn: red to (nearly) cyan
      {0, 0, 0, 0xFF123456, 0xFF123456},      // nothing asked: nothing changes
  };
  for (const auto& C : Cases) {
    RefPtr<TSysBitmap> B = Filled(PixelFormatA8R8G8B8, 3, 2, C.Before);
    // The right and bottom edges are exclusive. On the 3 x 2 bitmap this rectangle covers columns
    // 1 and 2 of row 0: its right edge 10 is cut to 3, and row 1 is outside.
    ShiftHSLRect(B, TRect{1, 0, 10, 1}, nullptr, C.Hue, C.Sat, C.Light);
    EXPECT_EQ(B->Row32(0)[0], C.Before) << "left of the rectangle";
    EXPECT_EQ(B->Row32(0)[1], C.After) << C.Hue << " " << C.Light;
    EXPECT_EQ(B->Row32(0)[2], C.After) << "clipped to the bitmap";
    EXPECT_EQ(B->Row32(1)[1], C.Before) << "below the rectangle";
  }
  RefPtr<TSysBitmap> Rgb = CreateSysBitmap(2, 1, PixelFormatR8G8B8);
  Rgb->Row24(0)[0] = MakeFColor(255, 0, 0);
  ShiftHSLRect(Rgb, TRect{0, 0, 2, 1}, nullptr, 0, 0, 100);
  EXPECT_EQ(Rgb->Row24(0)[0], MakeFColor(255, 0, 0)) << "24-bit bitmaps are left alone";
}

TEST_F(ColorParamUtilsTest, ShiftHSLRectStopsWhenLoadingIsCancelled) {
  const uint8_t Mode = GetLoadYieldMode();
  // The mode is shared state, so it is put back on leaving the test by whatever path; otherwise
  // later shifts would stop early too.
  ScopeExit Restore([Mode] { SetLoadYieldMode(Mode); });
  SetLoadYieldMode(3);  // every check answers "stop"
  RefPtr<TSysBitmap> B = Filled(PixelFormatA8R8G8B8, 1, 3, 0xFF000000);
  // The check comes after a row is finished, so a cancelled call leaves the bitmap partly shifted:
  // row 0 turns white, rows 1 and 2 stay black.
  ShiftHSLRect(B, TRect{0, 0, 1, 3}, nullptr, 0, 0, 100);
  EXPECT_EQ(B->Row32(0)[0], 0xFFFFFFFFu) << "the row before the check is done";
  EXPECT_EQ(B->Row32(1)[0], 0xFF000000u);
  EXPECT_EQ(B->Row32(2)[0], 0xFF000000u);
}

// A block with one key "v" holding Value, and the item.
struct TValueItem {
  RefPtr<TIniObject> Block = New<TIniObject>(nullptr, u"b", u"");
  // Each call writes to the same key, so a new value replaces the previous one. An item must be
  // read before the next call, which the one-line checks below do.
  TIniItem* Item(std::u16string_view Value) {
    TIniItem* I = Block->FindOrAddKey(u"v");
    I->SetString(Value);
    return I;
  }
};

TEST_F(ColorParamUtilsTest, ValueReaders) {
  TValueItem V;
  const TPoint DefPair{7, 8};
  // The number of parts must be exactly two, or the whole default is returned. With the right
  // number, each part that is no number falls back by itself: "10,x" gives 10 and the default's 8.
  EXPECT_EQ(ReadIntPair(V.Item(u"10,20"), DefPair), (TPoint{10, 20}));
  EXPECT_EQ(ReadIntPair(V.Item(u"10"), DefPair), DefPair);
  EXPECT_EQ(ReadIntPair(V.Item(u"10,x"), DefPair), (TPoint{10, 8}));
  EXPECT_EQ(ReadIntPair(V.Item(u"1,2,3"), DefPair), DefPair);
  EXPECT_EQ(ReadIntPair(nullptr, DefPair), DefPair);

  // The styles add up as bits: Bold is 1 and Bold with Underline is 5, so Underline is 4. Names
  // must match exactly, case and spaces included, and a part that matches none adds nothing.
  EXPECT_EQ(ReadFontStyles(V.Item(u"Bold,Underline")), 5);
  EXPECT_EQ(ReadFontStyles(V.Item(u"bold")), 0);
  EXPECT_EQ(ReadFontStyles(V.Item(u"Bold, Italic")), 1) << "items are not trimmed";
  EXPECT_EQ(ReadFontStyles(V.Item(u"StrikeOut,Italic")), 10);
  EXPECT_EQ(ReadFontStyles(nullptr), 0);

  const TFloatRect DefRect{1, 2, 3, 4};
  const TFloatRect R = ReadFloatRect(V.Item(u"0.5,x,10,-2"), DefRect);
  EXPECT_EQ(R.Left, 0.5f);
  EXPECT_EQ(R.Top, 2.0f);
  EXPECT_EQ(R.Right, 10.0f);
  EXPECT_EQ(R.Bottom, -2.0f);
  EXPECT_EQ(ReadFloatRect(V.Item(u"1,2,3"), DefRect).Right, 3.0f);
  // An empty part counts as a part, so the list still has three, and only Y takes its default.
  const T3DPoint T = ReadFloatTriple(V.Item(u"0.1,,3"), T3DPoint{9, 9, 9});
  EXPECT_EQ(T.X, 0.1f);
  EXPECT_EQ(T.Y, 9.0f);
  EXPECT_EQ(T.Z, 3.0f);

  // A colour without alpha comes back opaque, with FF in the top byte. Five parts are no colour
  // form, so the default 5 is returned untouched.
  EXPECT_EQ(ReadColor(V.Item(u"#00FF00"), 5), 0xFF00FF00u);
  EXPECT_EQ(ReadColor(V.Item(u"1,2,3,4,5"), 5), 5u);
  EXPECT_EQ(ReadColorAlpha(V.Item(u"#102030,7"), MakeFColor(1, 2, 3)), MakeFColor(0x10, 0x20, 0x30));
  EXPECT_EQ(ReadColorAlpha(V.Item(u"nonsense"), MakeFColor(1, 2, 3)), MakeFColor(1, 2, 3));
}

TEST_F(ColorParamUtilsTest, TextHelpers) {
  EXPECT_TRUE(TextIsOne(TByteString::FromString("1")));
  EXPECT_FALSE(TextIsOne(TByteString::FromString("01")));
  // At most six decimals are kept, and trailing zeros go together with a bare decimal point.
  EXPECT_EQ(FloatToText6(2.5), u"2.5");
  EXPECT_EQ(FloatToText6(2), u"2");
  EXPECT_EQ(FloatToText6(1.0 / 3), u"0.333333");
  TFColor C;
  ColorToRGBBytes(C, 0x112233);
  EXPECT_EQ(C, MakeFColor(0x11, 0x22, 0x33));

  // Only the first two fields after the prefix end at a colon; the rest is text and may hold
  // colons itself. A field that is no number gives 0, and leading spaces are skipped in all three
  // fields. When the text field is absent, Text is left alone.
  const struct {
    std::u16string Name;
    int32_t Width, Height;
    std::u16string Text;
  } Names[] = {
      {u"TextWithSize:320:200:Hello: world", 320, 200, u"Hello: world"},
      {u"TextWithSize:abc:20:X", 0, 20, u"X"},
      {u"TextWithSize:  5:  6:   spaced", 5, 6, u"spaced"},
      {u"TextWithSize:-4:+3", -4, 3, u"unchanged"},
      {u"TextWithSize:", -1, -1, u"unchanged"},
  };
  for (const auto& N : Names) {
    // These starting values cannot come from the table's names, so a result of -1 or "unchanged"
    // shows that the parser did not write that output.
    int32_t W = -1, H = -1;
    std::u16string Text = u"unchanged";
    ParseSizedResourceName(N.Name, W, H, Text);
    EXPECT_EQ(W, N.Width) << TByteString::FromUnicode(N.Name).ToString();
    EXPECT_EQ(H, N.Height) << TByteString::FromUnicode(N.Name).ToString();
    EXPECT_EQ(Text, N.Text) << TByteString::FromUnicode(N.Name).ToString();
  }
}

TEST_F(ColorParamUtilsTest, CommaListValue) {
  TCommaList List;
  List.Assign(TByteString::FromString("a:1,B:2,c,e:5:6"), ',');
  const struct {
    const char* Key;
    // Keys match whatever the case, and the value runs from the first colon to the next, so
    // "e:5:6" gives "5". A key without a value and a missing key both give an empty text. "a:1"
    // finds nothing because only the part before the colon is compared.
    const char* Value;
  } Cases[] = {{"b", "2"}, {"c", ""}, {"d", ""}, {"A", "1"}, {"e", "5"}, {"a:1", ""}};
  for (const auto& C : Cases)
    EXPECT_EQ(GetCommaListValue(List, TByteString::FromString(C.Key)).ToString(), C.Value) << C.Key;
  EXPECT_EQ(GetCommaListValue(TCommaList(), TByteString::FromString("a")).ToString(), "");
}

}  // namespace
}  // namespace app
