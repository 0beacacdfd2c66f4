// Colour and value helpers shared by the drawn controls, the show readers and the generators:
// RGB and HSL on a 0..255 scale (the hue circle is 255 units, 42.5 per sextant), the HSL shift
// of a bitmap rectangle, and readers of typed values from the value text of an INI item. None
// of them keeps state.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"
#include "foundation/kvByteString.h"
#include "foundation/kvFloatTypes.h"
#include "imaging/kvFColor.h"

namespace app {

class TIniItem;
class TRefObject;
class TSysBitmap;

// R, G, B (0..255) in, H, S, L (0..255, rounded ties to even) out in the same variables.
void RGBToHSL(int32_t& R, int32_t& G, int32_t& B);
// H, S, L in, R, G, B out in the same variables.
void HSLToRGB(int32_t& H, int32_t& S, int32_t& L);
// One channel 0..255 of the hue h between the bounds M1 and M2 (0..1).
int32_t HueToChannel(double M1, double M2, double H);
// H + Delta on the hue circle of the shifts: 256 is added once below 0, taken once above 255.
int32_t ShiftHue(int32_t H, int32_t Delta);

// Shifts hue (degrees), saturation and lightness (percent) of the pixels of Rect, clipped to the
// bitmap. Only "A8R8G8B8" bitmaps change; alpha bytes never do. After each row the program's
// load callback is asked with Sender, and a refusal leaves the remaining rows as they are.
void ShiftHSLRect(TSysBitmap* Bitmap, const TRect& Rect, TRefObject* Sender, int32_t HueDelta, int32_t SatDelta,
                  int32_t LightDelta);

// Readers of an INI item's value; a null item reads as an empty value. Lists split at ','
// without trimming; an item that is not a number takes the default's field.
TPoint ReadIntPair(const TIniItem* Item, const TPoint& Default);           // exactly 2 items
TFColor ReadColorAlpha(const TIniItem* Item, const TFColor& Default);      // the text's alpha dropped
uint32_t ReadColor(const TIniItem* Item, uint32_t Default);                // A8R8G8B8
TFloatRect ReadFloatRect(const TIniItem* Item, const TFloatRect& Default);  // exactly 4 items
T3DPoint ReadFloatTriple(const TIniItem* Item, const T3DPoint& Default);    // exactly 3 items
// fs_Bold, fs_Italic, fs_Underline, fs_StrikeOut for the items "Bold", "Italic", "Underline" and
// "StrikeOut" written exactly so.
uint8_t ReadFontStyles(const TIniItem* Item);

bool TextIsOne(const TByteString& Text);
// Fixed point with at most 6 decimals, trailing zeros and a bare point removed.
std::u16string FloatToText6(double Value);
// A 0xRRGGBB value (red in bits 16-23) as colour bytes. Windows COLORREF values (red in the low
// byte) go through ColorRefToFColor instead.
void ColorToRGBBytes(TFColor& Color, uint32_t RGB);
// Reads "TextWithSize:" width ":" height ":" text; fields that are absent leave their outputs
// unchanged, a width or height that is not an integer gives 0, and the text keeps its colons.
void ParseSizedResourceName(const std::u16string& Name, int32_t& Width, int32_t& Height, std::u16string& Text);

}  // namespace app
