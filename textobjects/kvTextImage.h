// Text images: a "Text: " name made into a bitmap store. The vector text of the name (the glyph
// outlines of all lines, laid out once) comes from the show when it carries a "VectTxt2: " entry
// for the text, else it is vectorized from the fonts on the spot; glyph outlines of a font the
// glyph cache lacks come from the show's "VectTextCache: " entries. TTextBitmapStore renders
// level 0 from the vector text on demand, as one image, or glyph by glyph for animated texts.
//
// The show's files are reached through a method that opens them by name (TShowFileOpener; the
// show hands its file accessor's OpenFile), so that this library knows nothing of the show's:
// the show's objects build on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvStream.h"
#include "imaging/SysImage.h"
#include "text/kvGlyphCache.h"
#include "text/kvTextProducer2.h"
#include "textobjects/kvTextParamsCodec.h"

namespace app {

inline constexpr char16_t VectTextCachePrefix[] = u"VectTextCache: ";

// Opens a show entry or file by name; null when there is none. Empty: a show without entries.
using TShowFileOpener = Method<RefPtr<TStream>(const std::u16string& Name)>;

// The vector text of a "Text: " name, with its parameters and the pixel size of its rendering.
struct TVectorTextInfo {
  std::u16string Name;
  RefPtr<TVectorText> VectorText;  // null when nothing is loaded
  TTextParams Params;
  bool PerGlyph = false;
  TBitmapSize Size;

  void Load(const std::u16string& AName, const TShowFileOpener& OpenFile);
  void Clear();
  // A vector text is held, and loaded for exactly this name.
  bool IsLoaded(const std::u16string& AName) const;
  // The laid-out text at Scale (0: the held Scale) with the held line spacing.
  void GetBounds(TFloatRect& Rect, double Scale) const;
  double GetLineHeight() const;
};

// Supplies the glyph outlines of fonts from the show's "VectTextCache: " entries.
class TFileAccessorCacheReader : public TRefObject {
  using inherited = TRefObject;

public:
  TShowFileOpener OpenFile;  // the accessor's, which is not counted

  explicit TFileAccessorCacheReader(const TShowFileOpener& AOpenFile) : OpenFile(AOpenFile) {}

  // Makes sure the font's outlines are in the glyph cache: the cache entry when it was there
  // already, else null (after reading the show's entry when there is one; a damaged entry
  // leaves the cache as it was).
  TFontCache* GetFontGlyphs(const std::u16string& FontKey);
  // The vector-text reader's announcement of a glyph's font.
  void FontRead(const std::u16string& FontKey) { GetFontGlyphs(FontKey); }

private:
  std::vector<std::u16string> Missing;  // keys without an entry, not asked again
};

// The vector text of Name (the caller owns it), its parameters and animation flag; returns the
// pixel size of its rendering. An empty opener stands for a show without
// entries. A stored entry that cannot be read counts as missing.
TBitmapSize PrepareVectorText(const std::u16string& Name, const TShowFileOpener& OpenFile,
                              RefPtr<TVectorText>& VectorText, TTextParams& Params, bool& PerGlyph);

class TTextBitmapStore : public TSysBitmapStore {
  using inherited = TSysBitmapStore;

public:
  TVectorTextInfo Info;
  std::vector<RefPtr<TBitmap>> GlyphBitmaps;  // one per glyph item, for per-glyph texts
  TTxtBmpList GlyphItems;

  // The store takes over the vector text.
  TTextBitmapStore(const std::u16string& Name, const TBitmapSize& Size, TPixelFormat* PixelFormat,
                   const TStoreHook& Hook, RefPtr<TVectorText> VectorText, const TTextParams& Params, bool PerGlyph);

  // Level 0 only: the text in opaque white on transparent white; for per-glyph texts an empty
  // 8 x 8 bitmap, the glyphs going to GlyphItems and GlyphBitmaps. The line rectangles are
  // attached as a TRectListWrapper tag.
  void LoadLevel(TMipLevel& Rec, int32_t Level) override;

protected:
  void Dispose() override;
};

// The store of a "Text: " name in "A8R8G8B8", as the slide producer makes it.
RefPtr<TTextBitmapStore> CreateTextBitmapStore(const std::u16string& Name, const TShowFileOpener& OpenFile);

}  // namespace app
