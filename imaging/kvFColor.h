// Colour and font records carried through the whole system: the 3-byte TFColor, the 32-bit
// "A8R8G8B8" colour value, font requests, their packing, comparison, blending and text parsing,
// and the cluster length of a character in UTF-16 text.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kvByteString.h"

namespace app {

// The memory layout of an "R8G8B8" pixel.
struct TFColor {
  uint8_t B = 0;
  uint8_t G = 0;
  uint8_t R = 0;
  friend bool operator==(const TFColor&, const TFColor&) = default;
};
static_assert(sizeof(TFColor) == 3);

// The bytes of an "A8R8G8B8" value read as a little-endian 32-bit integer.
struct TFColorA {
  uint8_t B = 0;
  uint8_t G = 0;
  uint8_t R = 0;
  uint8_t A = 0;
  friend bool operator==(const TFColorA&, const TFColorA&) = default;
};
static_assert(sizeof(TFColorA) == 4);

struct TFColor16 {
  uint16_t B = 0;
  uint16_t G = 0;
  uint16_t R = 0;
  uint16_t A = 0;
};
static_assert(sizeof(TFColor16) == 8);

// Win32 colour value, red in the lowest byte (0x00BBGGRR).
using TColorRef = uint32_t;

// Style bits of TFontParams.
inline constexpr uint8_t fs_Bold = 1;
inline constexpr uint8_t fs_Italic = 2;
inline constexpr uint8_t fs_Underline = 4;
inline constexpr uint8_t fs_StrikeOut = 8;

struct TFontParams {
  std::u16string Name;
  float Size = 0;  // points
  uint8_t Style = 0;
  TFColor Color;
  TFColor BkColor;
  bool Transparent = false;
};

struct TFontMetrics {
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t Height = 0;
};

// Mask bits of CopyFontParams.
inline constexpr uint32_t fp_Name = 1;
inline constexpr uint32_t fp_Size = 2;
inline constexpr uint32_t fp_Style = 4;
inline constexpr uint32_t fp_Colors = 8;  // Color, BkColor and Transparent together

TFColor MakeFColor(uint8_t R, uint8_t G, uint8_t B);
uint32_t MakeColorA(uint32_t R, uint32_t G, uint32_t B, uint32_t A);
uint32_t FColorToColorA(const TFColor& C, uint32_t A);
inline uint32_t StripColorAlpha(uint32_t C) { return C & 0x00FFFFFFu; }
TColorRef FColorToColorRef(const TFColor& C);
TFColor ColorRefToFColor(TColorRef V);
uint32_t PremultiplyColorA(uint32_t C);

bool SameFColor(const TFColor& A, const TFColor& B);
bool SameColorA(uint32_t A, uint32_t B, bool IgnoreTransparent);

TFColor AverageFColor(const TFColor& A, const TFColor& B);
uint32_t AverageColorA(uint32_t A, uint32_t B);
TFColor BlendFColor(const TFColor& A, const TFColor& B, int32_t W);
uint32_t BlendColorA(uint32_t A, uint32_t B, int32_t W);
// Paints the straight colour C over Pixel in place.
void BlendColorAOver(uint32_t& Pixel, uint32_t C);

uint32_t StrToColorDef(const TByteString& Text, uint32_t Default);
// Text holds UTF-8 bytes.
uint32_t StrToColorDef(const std::string& Text, uint32_t Default);
uint32_t StrToColor(const std::string& Text);
uint32_t UnicodeStrToColor(const std::u16string& Text);

TFontParams MakeFontParams(const std::u16string& Name, float Size, uint8_t Style, const TFColor& Color,
                           const TFColor& BkColor, bool Transparent);
bool CopyFontParams(TFontParams& Dest, const TFontParams& Source, uint32_t Mask);
bool SameFontFace(const TFontParams& A, const TFontParams& B);
// Compares the colour parts (Color, BkColor, Transparent) of two records.
bool SameFontColorPart(const TFontParams& A, const TFontParams& B);
bool SameFontColors(const TFontParams& A, const TFontParams& B);
bool SameFontMetrics(const TFontMetrics& A, const TFontMetrics& B);
inline int32_t FontStyleIndex(uint8_t Style) { return Style & 3; }

// Class of a UTF-16 code unit (2 = combining mark). The text layer installs its Unicode
// class table here at start-up; without one no unit counts as a combining mark.
using TCharClassTable = const uint8_t*;  // 65536 entries
extern constinit TCharClassTable CharClassTable;
inline constexpr uint8_t CharClassCombiningMark = 2;

// UTF-16 units forming the character at the 1-based Pos, not passing Last.
int32_t CharClusterLength(const std::u16string& Text, int32_t Pos, int32_t Last);

}  // namespace app
