// The vectorizer: the service that turns shaped glyphs into outlines. It makes text elements
// for a font, gives the outline of a glyph named by its TGlyphID and the outline metrics of a
// font, and tells whether a font has outlines at all. A platform installs its implementation
// in CreateVectorizer at start-up; until then there is none, and vector text stays empty.
#pragma once

#include <cstdint>
#include <string>

#include "raster/kvRasterizerTypes.h"
#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"
#include "text/kvTextElementEx.h"

namespace app {

// Metrics of a font for drawing lines with its outlines; positions are measured upwards from
// the baseline, as the system reports them.
struct TOutlineMetrics {
  int32_t Ascent = 0;
  int32_t Descent = 0;
  float UnderlinePosition = 0;
  float UnderlineSize = 0;
  float StrikeoutPosition = 0;
  float StrikeoutSize = 0;
  friend bool operator==(const TOutlineMetrics&, const TOutlineMetrics&) = default;
};

class TVectorizer : public TRefObject {
  using inherited = TRefObject;

public:
  // A new element holding Text in the font.
  virtual RefPtr<TTextElementEx> CreateTextElement(const TFontParams& FontParams, const std::u16string& Text) = 0;
  // The glyph's outline in pixels at its size: origin at the pen position on the baseline, y
  // growing downwards; empty for a glyph without outline (a space).
  virtual bool GetGlyphPath(const TGlyphID& GlyphID, TPath& Path) = 0;
  virtual void GetOutlineMetrics(TOutlineMetrics& Metrics, const TFontParams& FontParams) = 0;
  virtual bool IsOutlineFont(const TFontParams& FontParams) = 0;
};

// The vectorizer factory; callers own what it returns. Its default answers null.
using TVectorizerFactory = RefPtr<TVectorizer> (*)();
extern constinit TVectorizerFactory CreateVectorizer;

}  // namespace app
