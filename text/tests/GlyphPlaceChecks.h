// Per-glyph bitmaps of a rendered text: where each one belongs, checked the same way whichever
// vectorizer made the text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "text/kvTextProducer2.h"

namespace app::testing {

// An item's line, word and glyph numbers and its position in the text's image.
struct TGlyphPlace {
  int32_t Line, Word, Glyph, X, Y;
};

inline void ExpectGlyphPlace(const TTxtBmpItem& Item, const TGlyphPlace& Want, int32_t Index) {
  EXPECT_EQ(Item.Line, Want.Line) << Index;
  EXPECT_EQ(Item.Word, Want.Word) << Index;
  EXPECT_EQ(Item.Glyph, Want.Glyph) << Index;
  EXPECT_EQ(Item.Position, (TPoint{Want.X, Want.Y})) << Index;
}

}  // namespace app::testing
