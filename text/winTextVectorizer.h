// The portable half of the GDI vectorizer: reading the outline buffer GetGlyphOutlineW fills
// (polygons of lines, quadratic and cubic splines in 16.16 fixed point), fitting an outline into
// the glyph's black box, and the font description a TGlyphID's FontName stands for. Kept apart
// from the GDI calls so that it is tested everywhere.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "raster/kvRasterizerTypes.h"

namespace app {

// Record types of the outline buffer.
inline constexpr uint32_t OutlinePolygonType = 24;  // the only polygon header type
inline constexpr uint16_t OutlinePrimLine = 1;
inline constexpr uint16_t OutlinePrimQSpline = 2;
inline constexpr uint16_t OutlinePrimCSpline = 3;

// Appends the outline in Buffer to Path: each polygon's start as a move, line points as lines,
// each quadratic spline as control and on-curve point pairs (the on-curve points between two
// controls implied at their midpoint), cubic points as they come. Records of other types are
// skipped; a polygon header of another type fails an assertion. Sizes in the buffer that reach
// past its end are cut to what it holds.
void ReadGlyphOutline(std::span<const uint8_t> Buffer, TPath& Path);

// Moves an outline that starts left of A to start at A, and compresses one that reaches past
// A + B to end there (A and B of the glyph's ABC widths).
void FitGlyphOutline(TPath& Path, int32_t A, int32_t B);

// The face name and style bits (of TFontParams) of a FontName: the text before the first
// colon, and the style names "Bold", "Italic", "Underline", "StrikeOut" (exact case) among the
// first four comma-separated items after it.
void ParseGlyphFontName(const std::u16string& FontName, std::u16string& FaceName, uint8_t& Style);

}  // namespace app
