// Colour and font records: packing, comparison, blending, colour texts and cluster lengths.
#include "imaging/kvFColor.h"

#include <cmath>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvByteStringLists.h"
#include "foundation/kvUTF8.h"

namespace app {

// Packs colours into a 3-byte record, a 32-bit value with alpha in the top byte or a Win32 value,
// then compares, mixes and parses them in integer arithmetic. The packing functions and the text
// parser meet in MakeColorA, while the mixing functions treat each 8-bit channel on its own. Font
// records are compared and merged field by field, with one shared rule for when their colours
// count as equal. The cluster measurement reads the table pointer below, the one piece of shared
// state here, and manages without it while it is null.
constinit TCharClassTable CharClassTable = nullptr;

TFColor MakeFColor(uint8_t R, uint8_t G, uint8_t B) { return TFColor{B, G, R}; }

// Masking keeps an oversized channel from spilling into its neighbour: 256 becomes 0 and 300
// becomes 44.
uint32_t MakeColorA(uint32_t R, uint32_t G, uint32_t B, uint32_t A) {
  return ((R & 0xFF) << 16) | ((G & 0xFF) << 8) | (B & 0xFF) | ((A & 0xFF) << 24);
}

uint32_t FColorToColorA(const TFColor& C, uint32_t A) { return MakeColorA(C.R, C.G, C.B, A); }

TColorRef FColorToColorRef(const TFColor& C) {
  return uint32_t(C.R) | (uint32_t(C.G) << 8) | (uint32_t(C.B) << 16);
}

TFColor ColorRefToFColor(TColorRef V) {
  return MakeFColor(uint8_t(V & 0xFF), uint8_t((V >> 8) & 0xFF), uint8_t((V >> 16) & 0xFF));
}

// Scales each channel by A / 255, rounding down: 0x80FF4000 becomes 0x80802000. Alpha 0 gives 0
// whatever the colour bits were.
uint32_t PremultiplyColorA(uint32_t C) {
  const uint32_t A = C >> 24;
  if (A == 255) return C;
  if (A == 0) return 0;
  const uint32_t R = ((C >> 16) & 0xFF) * A / 255;
  const uint32_t G = ((C >> 8) & 0xFF) * A / 255;
  const uint32_t B = (C & 0xFF) * A / 255;
  return MakeColorA(R, G, B, A);
}

bool SameFColor(const TFColor& A, const TFColor& B) { return A.B == B.B && A.G == B.G && A.R == B.R; }

// With IgnoreTransparent, 0x00FFFFFF and 0x00000000 are equal, since neither shows.
bool SameColorA(uint32_t A, uint32_t B, bool IgnoreTransparent) {
  if (A == B) return true;
  return IgnoreTransparent && (A >> 24) == 0 && (B >> 24) == 0;
}

TFColor AverageFColor(const TFColor& A, const TFColor& B) {
  return TFColor{uint8_t((A.B + B.B) >> 1), uint8_t((A.G + B.G) >> 1), uint8_t((A.R + B.R) >> 1)};
}

// Averages byte by byte so that no carry crosses channels; halves round down, so 0 and 1 give 0.
uint32_t AverageColorA(uint32_t A, uint32_t B) {
  uint32_t R = 0;
  for (int Shift = 0; Shift < 32; Shift += 8)
    R |= ((((A >> Shift) & 0xFF) + ((B >> Shift) & 0xFF)) >> 1) << Shift;
  return R;
}

// W runs from 0 (gives A) to 256 (gives B). Truncation makes the result lean towards A in both
// directions: at W = 128, 10 to 5 gives 8 and 5 to 10 gives 7.
static uint8_t BlendByte(int32_t A, int32_t B, int32_t W) {
  return static_cast<uint8_t>(A + (W * (B - A)) / 256);  // division truncates toward zero
}

TFColor BlendFColor(const TFColor& A, const TFColor& B, int32_t W) {
  return TFColor{BlendByte(A.B, B.B, W), BlendByte(A.G, B.G, W), BlendByte(A.R, B.R, W)};
}

uint32_t BlendColorA(uint32_t A, uint32_t B, int32_t W) {
  uint32_t R = 0;
  for (int Shift = 0; Shift < 32; Shift += 8)
    R |= uint32_t(BlendByte(int32_t((A >> Shift) & 0xFF), int32_t((B >> Shift) & 0xFF), W)) << Shift;
  return R;
}

void BlendColorAOver(uint32_t& Pixel, uint32_t C) {
  const int32_t S = int32_t(C >> 24);
  const int32_t D = int32_t(Pixel >> 24);
  if (S == 0) return;
  // An opaque source hides the pixel, and a fully transparent pixel has no colour to contribute,
  // so C is taken whole. Past this point S is 1 to 254 and D is at least 1, which keeps the
  // divisor Ra above 0.
  if (S == 255 || D == 0) {
    Pixel = C;
    return;
  }
  uint32_t Out = 0;
  if (D == 255) {
    for (int Shift = 0; Shift < 24; Shift += 8) {
      const int32_t P = int32_t((Pixel >> Shift) & 0xFF);
      const int32_t Cc = int32_t((C >> Shift) & 0xFF);
      Out |= uint32_t(uint8_t(P + ((S * (Cc - P)) >> 8))) << Shift;
    }
    Pixel = Out | 0xFF000000u;
    return;
  }
  // Ra is the combined alpha and K its 16.16 fixed-point reciprocal, used to turn the weighted sum
  // back into a straight colour. With S = D = 128, P = 0 and Cc = 255, Ra is 192, K is 341 and the
  // channel becomes 169.
  const int32_t Ra = S + D - ((S * D) >> 8);
  const int64_t K = 65536 / Ra;
  for (int Shift = 0; Shift < 24; Shift += 8) {
    const int64_t P = int64_t((Pixel >> Shift) & 0xFF);
    const int64_t Cc = int64_t((C >> Shift) & 0xFF);
    const int64_t V = (K * ((Cc - (P * D) / 256) * S + P * D)) >> 16;
    Out |= uint32_t(uint8_t(V)) << Shift;
  }
  // The clamp is needed: S = D = 254 gives Ra = 508 - 252 = 256, which would shift out of the
  // alpha byte and leave 0.
  Pixel = Out | (uint32_t(std::min(Ra, 255)) << 24);
}

// ---------------------------------------------------------------------------------------------
// Colour texts. Items are read with the byte-string number rules: a decimal item may have
// leading blanks and one sign, nothing after its digits; a hexadecimal item is the digits after
// "#".

namespace {

// The item's number, or false when the item is not a valid number: the readers give their
// default for an invalid item, so two different defaults tell it apart.
bool NumberItem(const TByteString& Item, bool AllowHex, int32_t& Value) {
  const bool Hex = AllowHex && Item.Length() > 0 && Item.Data()[0] == '#';
  const int32_t Start = Hex ? 1 : 0;
  const int32_t A = Hex ? Item.HexToIntDef(0, Start) : Item.ToIntDef(0, Start);
  const int32_t B = Hex ? Item.HexToIntDef(1, Start) : Item.ToIntDef(1, Start);
  if (A != B) return false;
  Value = A;
  return true;
}

}  // namespace

uint32_t StrToColorDef(const TByteString& Text, uint32_t Default) {
  TCommaList Items;
  Items.Assign(Text, ',');
  const int32_t N = Items.Count();
  if (N == 0 || N > 4) return Default;

  // One or two items are a whole colour and an optional alpha. "#" digits are read as RRGGBB, a
  // decimal number as a Win32 value with red lowest, so "#0000FF" is blue but "255" is red
  // (0xFFFF0000). An invalid colour gives Default, an invalid alpha 255.
  if (N <= 2) {
    const TByteString Item0 = Items.GetItem(0);
    const bool Hex = Item0.Length() > 0 && Item0.Data()[0] == '#';
    int32_t V = 0;
    if (!NumberItem(Item0, true, V)) return Default;
    int32_t A = 255;
    if (N < 2 || !NumberItem(Items.GetItem(1), true, A)) A = 255;
    const uint32_t Alpha = uint32_t(Clamp(A, 0, 255));
    if (Hex) return (uint32_t(V) & 0x00FFFFFFu) | (Alpha << 24);
    return FColorToColorA(ColorRefToFColor(uint32_t(V)), Alpha);
  }
  // Three or four items are decimal R, G, B and optional alpha. Here an invalid channel counts as
  // 0 instead of giving Default.
  int32_t Ch[3] = {0, 0, 0};
  for (int32_t I = 0; I < 3; ++I)
    if (!NumberItem(Items.GetItem(I), false, Ch[I])) Ch[I] = 0;
  int32_t A = 255;
  if (N < 4 || !NumberItem(Items.GetItem(3), false, A)) A = 255;
  return MakeColorA(uint32_t(Ch[0]), uint32_t(Ch[1]), uint32_t(Ch[2]), uint32_t(A));
}

uint32_t StrToColorDef(const std::string& Text, uint32_t Default) {
  return StrToColorDef(TByteString::FromString(Text), Default);
}

uint32_t StrToColor(const std::string& Text) { return StrToColorDef(Text, 0); }

uint32_t UnicodeStrToColor(const std::u16string& Text) { return StrToColorDef(UnicodeToUtf8(Text), 0); }

// ---------------------------------------------------------------------------------------------
// Font records

TFontParams MakeFontParams(const std::u16string& Name, float Size, uint8_t Style, const TFColor& Color,
                           const TFColor& BkColor, bool Transparent) {
  TFontParams P;
  P.Name = Name;
  P.Size = Size;
  P.Style = Style;
  P.Color = Color;
  P.BkColor = BkColor;
  P.Transparent = Transparent;
  return P;
}

bool SameFontColorPart(const TFontParams& A, const TFontParams& B) {
  if (A.Transparent != B.Transparent || !SameFColor(A.Color, B.Color)) return false;
  // The background colour matters only when it is painted, so two transparent records may differ
  // in it and still be equal.
  return A.Transparent || SameFColor(A.BkColor, B.BkColor);
}

bool SameFontColors(const TFontParams& A, const TFontParams& B) { return SameFontColorPart(A, B); }

bool CopyFontParams(TFontParams& Dest, const TFontParams& Source, uint32_t Mask) {
  bool Changed = false;
  if ((Mask & fp_Name) != 0 && Dest.Name != Source.Name) {
    Dest.Name = Source.Name;
    Changed = true;
  }
  // A NaN size on either side always counts as a change.
  if ((Mask & fp_Size) != 0 && (!(Dest.Size == Source.Size) || std::isnan(Dest.Size) || std::isnan(Source.Size))) {
    Dest.Size = Source.Size;
    Changed = true;
  }
  if ((Mask & fp_Style) != 0 && Dest.Style != Source.Style) {
    Dest.Style = Source.Style;
    Changed = true;
  }
  // When both records are transparent and only BkColor differs, Dest keeps its own BkColor and no
  // change is reported.
  if ((Mask & fp_Colors) != 0 && !SameFontColorPart(Dest, Source)) {
    Dest.Color = Source.Color;
    Dest.BkColor = Source.BkColor;
    Dest.Transparent = Source.Transparent;
    Changed = true;
  }
  return Changed;
}

bool SameFontFace(const TFontParams& A, const TFontParams& B) {
  return A.Name == B.Name && A.Size == B.Size && A.Style == B.Style;
}

bool SameFontMetrics(const TFontMetrics& A, const TFontMetrics& B) {
  return A.Ascent == B.Ascent && A.Descent == B.Descent && A.Height == B.Height;
}

// ---------------------------------------------------------------------------------------------

int32_t CharClusterLength(const std::u16string& Text, int32_t Pos, int32_t Last) {
  // N starts at 1, or at Last itself when Last is below 1.
  int32_t N = Last < 1 ? Last : 1;
  // Never look beyond the text, whatever Last says.
  if (Last > Length(Text)) Last = Length(Text);
  // Past this check N is 1 and Pos + 1 lies within the text, so reading Text[Pos] is in range.
  if (Pos < 1 || Pos + N > Last) return N;
  const char16_t C = Text[Pos - 1];
  const char16_t Next = Text[Pos];
  if (C >= 0xD800 && C <= 0xDBFF && Next >= 0xDC00 && Next <= 0xDFFF) N = 2;
  // Marks after the first character are added one unit at a time: "e", U+0301, "x" with Pos 1 and
  // Last 3 gives 2.
  const TCharClassTable Table = CharClassTable;
  if (Table == nullptr) return N;
  while (Pos + N <= Last && Table[Text[Pos + N - 1]] == CharClassCombiningMark) ++N;
  return N;
}

}  // namespace app
