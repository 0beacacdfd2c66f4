// The vectorizer on GDI: text elements are GDI text elements that refuse fallback faces without
// outlines, and outlines are read with GetGlyphOutlineW (unhinted, y growing downwards) and
// fitted into the glyph's black box. Outlines and metrics are read on one shared screen DC under
// the module's lock, so any thread may ask; the elements measure on DCs of their own.
#pragma once

#include "foundation/win/WinApi.h"
#include "text/kvTextVectorizer.h"
#include "text/win/winTextElement.h"

namespace app {

class TWinVectorizer : public TVectorizer {
  using inherited = TVectorizer;

public:
  RefPtr<TTextElementEx> CreateTextElement(const TFontParams& FontParams, const std::u16string& Text) override;
  bool GetGlyphPath(const TGlyphID& GlyphID, TPath& Path) override;
  void GetOutlineMetrics(TOutlineMetrics& Metrics, const TFontParams& FontParams) override;
  bool IsOutlineFont(const TFontParams& FontParams) override;

private:
  void AcceptOutlineFont(TWinTextElement* Sender, const TFontParams& Font, bool& Accept);
};

// Installs TWinVectorizer in CreateVectorizer and takes the shared DC.
void Initialize_winTextVectorizer();
void Finalize_winTextVectorizer();

}  // namespace app
