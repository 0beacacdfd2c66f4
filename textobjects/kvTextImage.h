// Text images: a "Text: " name made into a bitmap store. The vector text of the name (the glyph
// outlines of all lines, laid out once) comes from the show when it carries a "VectTxt2: " entry
// for the text, else it is vectorized from the fonts on the spot; glyph outlines of a font the
// glyph cache lacks come from the show's "VectTextCache: " entries. TTextBitmapStore renders
// each level from the vector text at that level's size on demand, as one image, or glyph by
// glyph for animated texts; what a rendering paints is bounded by MaxTextInkPixels, so that a
// text costs what it shows, however its glyphs are laid out.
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

// The most pixels a text's picture has: a text object's largest appearance is rendered within
// them, and no name makes a text store render more.
inline constexpr double MaxTextPicturePixels = 10000000;
// The most pixels one rendering of a text paints, into its picture or into its glyphs' own
// pictures: as many as the largest picture. Glyphs laid on one another (a negative line
// spacing) or each filling the screen in an animation paint each their own box, whatever the
// picture's size: such a text is rendered at a scale halved until its glyphs cost no more.
inline constexpr double MaxTextInkPixels = MaxTextPicturePixels;

// Scale halved until a rendering of Text at it (lines Spacing apart) fits a texture
// (MaxLevelSide a side) and MaxTextPicturePixels, and paints at most MaxTextInkPixels: the scale
// a text is rendered at. 0 when Scale is not finite, or when the glyphs cost more than that at
// any scale.
double FitTextRenderScale(TVectorText& Text, double Scale, float Spacing);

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

  // Each level rendered at its own size (the name's scale halved Level times), the text in
  // opaque white on transparent white, unless a finer level is held to halve. A per-glyph text
  // gives an empty 8 x 8 bitmap at every level, its glyphs (rendered once, at the scale of
  // CeilingLevel) going to GlyphItems and GlyphBitmaps. A text whose glyphs cost more than
  // MaxTextInkPixels at any scale renders nothing: every level is empty and there are no glyphs.
  // The line rectangles, in level 0's pixels, are attached as a TRectListWrapper tag.
  void LoadLevel(TMipLevel& Rec, int32_t Level) override;
  // The first level whose rendering fits (FitTextRenderScale): within the texture limit and
  // MaxTextPicturePixels, painting at most MaxTextInkPixels.
  int32_t CeilingLevel() override { return FCeiling; }

protected:
  void Dispose() override;

private:
  int32_t FCeiling = 0;
  bool FPaintable = true;  // some level paints within MaxTextInkPixels
  bool FLinesTagged = false;
  // The name's scale at Level, and the offset that puts the text where level 0 has it, halved.
  double LevelScale(int32_t Level) const;
  TFloatPoint LevelOffset(int32_t Level) const;
  RefPtr<TTextProducer> NewProducer() const;
  RefPtr<TBitmap> RenderLevel(int32_t Level);
  void RenderGlyphs();
  void TagLines();
};

// The store of a "Text: " name in "A8R8G8B8", as the slide producer makes it.
RefPtr<TTextBitmapStore> CreateTextBitmapStore(const std::u16string& Name, const TShowFileOpener& OpenFile);

}  // namespace app
