/*
 * Converts colours between RGB and HSL, shifts the HSL values of a bitmap area in place, and turns
 * the text of INI items into points, colours, rectangles and font style bits. The shift takes each
 * pixel through RGBToHSL, adds the steps and returns through HSLToRGB, which gets its three
 * channels from HueToChannel. The list readers split the text at commas and fall back to the
 * caller's default as a whole when the count is wrong, or field by field when a number is
 * unreadable. A small parser for sized text names closes the set.
 */
#include "controls/kvColorParamUtils.h"

#include <algorithm>

#include "foundation/BaseUtils.h"
#include "foundation/kvByteStringLists.h"
#include "foundation/kvIni.h"
#include "foundation/kxLoadCallBack.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"

namespace app {

// Red (255, 0, 0) has L = 127.5, which takes the darker branch with S = 255 and is rounded to 128,
// so the result is (0, 255, 128). Greys skip the branch and keep hue and saturation 0, which also
// avoids a division by zero.
void RGBToHSL(int32_t& R, int32_t& G, int32_t& B) {
  const double Max = std::max({R, G, B});
  const double Min = std::min({R, G, B});
  const double L = (Max + Min) / 2;
  double H = 0;
  double S = 0;
  if (Max != Min) {
    const double D = Max - Min;
    // 511, not 510: the lighter half keeps the authoring side's rounding of saturation.
    S = L < 128 ? D * 255 / (Max + Min) : D * 255 / (511 - Max - Min);
    // On a tie the earlier test wins: yellow (255, 255, 0) counts as red and gets (255 - 0) / 255
    // = 1 sextant, 42.5, rounded to 42.
    if (Max == R) {
      H = (G - B) / D;
    } else if (Max == G) {
      H = (B - R) / D + 2;
    } else {
      H = (R - G) / D + 4;
    }
    H = H * 42.5;
    // Only reds with more blue than green come out negative: (255, 0, 128) gives about -21.3,
    // moved to 233.7 and rounded to 234.
    if (H < 0) {
      H += 255;
    } else if (H > 255) {
      H -= 255;
    }
  }
  R = Round32(H);
  G = Round32(S);
  B = Round32(L);
}

int32_t HueToChannel(double M1, double M2, double H) {
  if (H > 255) {
    H -= 255;
  } else if (H < 0) {
    H += 255;
  }
  double V;
  if (H < 42.5) {
    V = M1 + (M2 - M1) * H * 6 / 255;
  } else if (H < 127.5) {
    V = M2;
  } else if (H < 170) {
    V = M1 + (M2 - M1) * (170 - H) * 6 / 255;
  } else {
    V = M1;
  }
  return Round32(V * 255);
}

// The round trip is not exact: (0, 255, 128) gives M2 = 1 and M1 = 1/255, so pure red returns as
// (255, 1, 1).
void HSLToRGB(int32_t& H, int32_t& S, int32_t& L) {
  // Without saturation all channels equal the lightness; L already holds it.
  if (S == 0) {
    H = L;
    S = L;
    return;
  }
  // The inputs are copied first because the results overwrite the same variables.
  const double Hue = H;
  const double Sat = S;
  const double Light = L;
  const double M2 = Light < 128 ? (255 + Sat) * Light / 65025 : (Light + Sat - Light * Sat / 255) / 255;
  const double M1 = 2 * Light / 255 - M2;
  H = HueToChannel(M1, M2, Hue + 85);
  S = HueToChannel(M1, M2, Hue);
  L = HueToChannel(M1, M2, Hue - 85);
}

// With H in 0..255 and a Delta of at most 256 either way, one correction brings the result back
// into 0..255: 200 + 128 = 328 becomes 72.
int32_t ShiftHue(int32_t H, int32_t Delta) {
  H += Delta;
  if (H < 0) return H + 256;
  if (H > 255) return H - 256;
  return H;
}

void ShiftHSLRect(TSysBitmap* Bitmap, const TRect& Rect, TRefObject* Sender, int32_t HueDelta, int32_t SatDelta,
                  int32_t LightDelta) {
  if (!Bitmap || (HueDelta == 0 && SatDelta == 0 && LightDelta == 0)) return;
  // The second test matters when the format object is null: a bitmap whose format is null too
  // would otherwise compare equal and be treated as 4-byte pixels.
  if (Bitmap->PixelFormat != PixelFormatA8R8G8B8 || !PixelFormatA8R8G8B8) return;
  // Integer steps truncated toward zero: 180 degrees are 128 hue units, 50 percent 128.
  const int32_t HueStep = HueDelta * 256 / 360;
  const int32_t SatStep = SatDelta * 256 / 100;
  const int32_t LightStep = LightDelta * 256 / 100;
  // Clipping to the bitmap keeps the row and pixel addresses below inside its memory.
  const int32_t Left = std::max(Rect.Left, 0);
  const int32_t Top = std::max(Rect.Top, 0);
  const int32_t Right = std::min(Rect.Right, Bitmap->Width);
  const int32_t Bottom = std::min(Rect.Bottom, Bitmap->Height);
  if (Left >= Right || Top >= Bottom) return;
  for (int32_t Y = Top; Y < Bottom; ++Y) {
    uint8_t* Row = Bitmap->Row8(Y);
    for (int32_t X = Left; X < Right; ++X) {
      uint8_t* P = Row + static_cast<size_t>(X) * 4;
      int32_t A = P[2];  // red, then hue
      int32_t B = P[1];  // green, then saturation
      int32_t C = P[0];  // blue, then lightness
      RGBToHSL(A, B, C);
      A = ShiftHue(A, HueStep);
      // Hue wraps round, but saturation and lightness stop at their ends: 200 + 128 stays at 255.
      B = std::clamp(B + SatStep, 0, 255);
      C = std::clamp(C + LightStep, 0, 255);
      HSLToRGB(A, B, C);
      P[2] = static_cast<uint8_t>(A);
      P[1] = static_cast<uint8_t>(B);
      P[0] = static_cast<uint8_t>(C);
    }
    if (!LoadCallBack(Sender)) return;
  }
}

namespace {
void ItemList(const TIniItem* Item, TCommaList& List) { IniGetCommaList(Item, List, ','); }
}  // namespace

TPoint ReadIntPair(const TIniItem* Item, const TPoint& Default) {
  TCommaList List;
  ItemList(Item, List);
  // A wrong count rejects the whole list, while a bad field costs only itself: "5" gives Default,
  // "5,x" gives 5 and Default.Y.
  if (List.Count() != 2) return Default;
  return TPoint{List.GetInt(0, Default.X), List.GetInt(1, Default.Y)};
}

TFColor ReadColorAlpha(const TIniItem* Item, const TFColor& Default) {
  // Default is packed with alpha 255 only to fit the parser's format; the three shifts below pick
  // out red, green and blue and leave the top byte behind.
  const uint32_t C = StrToColorDef(IniGetBytes(Item), FColorToColorA(Default, 255));
  return MakeFColor(static_cast<uint8_t>(C >> 16), static_cast<uint8_t>(C >> 8), static_cast<uint8_t>(C));
}

uint32_t ReadColor(const TIniItem* Item, uint32_t Default) { return StrToColorDef(IniGetBytes(Item), Default); }

TFloatRect ReadFloatRect(const TIniItem* Item, const TFloatRect& Default) {
  TCommaList List;
  ItemList(Item, List);
  if (List.Count() != 4) return Default;
  return TFloatRect{static_cast<float>(List.GetFloat(0, Default.Left)), static_cast<float>(List.GetFloat(1, Default.Top)),
                    static_cast<float>(List.GetFloat(2, Default.Right)),
                    static_cast<float>(List.GetFloat(3, Default.Bottom))};
}

T3DPoint ReadFloatTriple(const TIniItem* Item, const T3DPoint& Default) {
  TCommaList List;
  ItemList(Item, List);
  if (List.Count() != 3) return Default;
  return T3DPoint{static_cast<float>(List.GetFloat(0, Default.X)), static_cast<float>(List.GetFloat(1, Default.Y)),
                  static_cast<float>(List.GetFloat(2, Default.Z))};
}

uint8_t ReadFontStyles(const TIniItem* Item) {
  static constexpr struct {
    std::u16string_view Name;
    uint8_t Bit;
  } Styles[] = {{u"Bold", fs_Bold}, {u"Italic", fs_Italic}, {u"Underline", fs_Underline}, {u"StrikeOut", fs_StrikeOut}};
  TCommaList List;
  ItemList(Item, List);
  uint8_t Result = 0;
  // Unknown words are skipped and repeated ones set the same bit again. "Bold,Italic" yields both
  // bits, while " Italic" with a leading blank matches nothing.
  for (int32_t I = 0; I < List.Count(); ++I) {
    const TByteString Text = List.GetItem(I);
    for (const auto& S : Styles)
      if (Text.CompareStr(S.Name) == 0) Result |= S.Bit;
  }
  return Result;
}

bool TextIsOne(const TByteString& Text) { return Text.IsOne(); }

std::u16string FloatToText6(double Value) { return FloatToTrimmedStr(Value, 6); }

void ColorToRGBBytes(TFColor& Color, uint32_t RGB) {
  Color = MakeFColor(static_cast<uint8_t>(RGB >> 16), static_cast<uint8_t>(RGB >> 8), static_cast<uint8_t>(RGB));
}

namespace {
// Optional sign, then decimal digits only, within 32 bits; anything else is 0.
int32_t SizeFieldValue(std::u16string_view Field) {
  size_t I = 0;
  bool Negative = false;
  if (I < Field.size() && (Field[I] == u'+' || Field[I] == u'-')) Negative = Field[I++] == u'-';
  // A lone sign, or an empty field, has no digits and counts as 0.
  if (I >= Field.size()) return 0;
  int64_t V = 0;
  for (; I < Field.size(); ++I) {
    if (Field[I] < u'0' || Field[I] > u'9') return 0;
    V = V * 10 + (Field[I] - u'0');
    // The limit is one above INT32_MAX so that "-2147483648" still passes; stopping here also
    // keeps V far from 64-bit overflow. The final range check then turns a positive 2147483648
    // into 0.
    if (V > int64_t{INT32_MAX} + 1) return 0;
  }
  if (Negative) V = -V;
  return V < INT32_MIN || V > INT32_MAX ? 0 : static_cast<int32_t>(V);
}
}  // namespace

// "TextWithSize:120:30:a:b" gives 120, 30 and "a:b". The prefix is skipped by its length without
// being compared, so the caller must have recognised it first.
void ParseSizedResourceName(const std::u16string& Name, int32_t& Width, int32_t& Height, std::u16string& Text) {
  constexpr size_t PrefixLength = 13;  // "TextWithSize:"
  const std::u16string S = Name + u':';  // the end mark
  size_t P = PrefixLength;
  // A field is present when something other than blanks follows before the end mark.
  for (int32_t Field = 0; Field < 3 && P < Name.size(); ++Field) {
    while (P < Name.size() && S[P] == u' ') ++P;
    if (P >= Name.size()) break;
    // The text is cut from Name, not S, so the added end mark does not get into it.
    if (Field == 2) {
      Text = Name.substr(P);
      break;
    }
    const size_t Colon = S.find(u':', P);  // always found: the end mark
    // Blanks before a number are skipped above, but one after it makes the field 0, as does an
    // empty field between two colons.
    const int32_t V = SizeFieldValue(std::u16string_view(S).substr(P, Colon - P));
    (Field == 0 ? Width : Height) = V;
    P = Colon + 1;
  }
}

}  // namespace app
