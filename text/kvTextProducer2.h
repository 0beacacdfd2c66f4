// Text drawn from glyph outlines instead of by the system's text output: TVectorText, a
// multi-line text of positioned glyph outlines with its layout at any scale; TSimpleVectorText,
// which builds its glyphs live from the installed fonts through the vectorizer; and
// TTextProducer, which fills the outlines with the anti-aliased painter into one image (with
// underline and strike-out) or cuts the rendering into one small bitmap per glyph for per-glyph
// animation. Text objects, generated button faces, audio-preview pictures and the video bar's
// time read-out all render through here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "raster/kvRasterizerTypes.h"
#include "raster/kvRasterizerUtils.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvRectUtils.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvFColor.h"
#include "imaging/kvImage.h"
#include "text/kvTextElementEx.h"
#include "text/kvTextVectorizer.h"

namespace app {

// The font vector text is made in when nothing else is asked for: "Arial", 72 points, no
// style, black on white, transparent.
TFontParams DefaultFontParams();
// The text of a text object that has none.
inline constexpr const char16_t* DefaultText = u"Text";

// One glyph of a vector text: its metrics (the ID of Info is not used) and its outline in
// pixels at the font size, origin at the pen position on the baseline, y growing downwards. The
// outline is kept only by texts that keep outlines (TVectorText::KeepsGlyphPaths);
// TVectorText::GlyphPath gives it either way.
class TGlyphInfoEx : public TRefObject {
  using inherited = TRefObject;

public:
  TGlyphInfo Info;
  TPath Path;
};

using TGlyphInfoLine = std::vector<RefPtr<TGlyphInfoEx>>;

// The extent of a line of glyphs with the largest ascent and descent among them.
struct TLineExtent : TTextExtent {
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t Height = 0;
};

// What ComputeLayout finds for the whole text at a scale, in rendering pixels: the room the
// ink needs beyond the line cells on each side, and the size of the cells of all lines.
struct TVectorLayout {
  double MaxAscent = 0;
  double MaxDescent = 0;
  double MaxLeft = 0;
  double MaxRight = 0;
  TFloatPoint Size;
};

class TVectorText : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<TGlyphInfoLine> GlyphLines;  // the glyphs asked for so far, per line
  int32_t LineCount = 0;
  TOutlineMetrics Metrics;

  virtual void LineGlyphInfo(int32_t Line, int32_t Glyph, TGlyphInfo& Info) = 0;
  virtual void LineGlyphPath(int32_t Line, int32_t Glyph, TPath& Path) = 0;
  virtual int32_t LineGlyphCount(int32_t Line) = 0;

  // The glyph, made on first request with its ink metrics (A, B, C, ascent, descent, height)
  // taken from its outline; null outside the text. It belongs to the text.
  TGlyphInfoEx* GetGlyph(int32_t Line, int32_t Glyph);
  // Whether the glyphs keep their outlines. A text whose outlines are read cheaply again (from
  // the glyph cache) keeps none: a long text then holds its glyphs' metrics only, not a copy of
  // an outline per character.
  virtual bool KeepsGlyphPaths() const { return true; }
  // The outline of a glyph (empty outside the text): the glyph's own, or read again into a
  // buffer of the text that the next call reuses.
  const TPath& GlyphPath(int32_t Line, int32_t Glyph);
  void ClearGlyphs();
  // A line without glyphs has no extent and the text's ascent and descent.
  void GetLineExtent(int32_t Line, TLineExtent& Extent);
  // Per line the cell rectangle (origin at the pen start on the baseline) and the top-left
  // position; Rects and Positions must have LineCount entries. Spacing is extra space between
  // lines in percent of half the line height.
  void ComputeLayout(double Scale, float Spacing, std::span<TRect> Rects, std::span<TFloatPoint> Positions,
                     TVectorLayout& Layout);
  // Width and height of the rendering (each at least 1).
  TFloatPoint GetBitmapSize(double Scale, float Spacing);
  // Where the line cells lie inside the rendering.
  void GetTextRect(TFloatRect& Rect, double Scale, float Spacing);
  double GetLineHeight(double Scale) const;
  // The pixels a rendering at Scale paints: each glyph's ink box rounded out to whole pixels,
  // whether the glyphs go into one picture or are cut out one by one. It follows the glyphs,
  // not the picture: glyphs laid on one another (a negative line spacing) each cost their box.
  double InkPixels(double Scale);

protected:
  void Dispose() override;

private:
  // The glyphs' ink boxes at scale 1, summed once: the areas, the sides, and the count.
  struct TInkTotals {
    double Areas = 0;
    double Sides = 0;
    double Glyphs = 0;
  };
  TPath FGlyphPath;  // the last outline GlyphPath read again
  TInkTotals FInk;
  bool FInkKnown = false;
};

// Vector text built live from installed fonts: one text element per line, outlines read
// through the vectorizer when a glyph is first asked for.
class TSimpleVectorText : public TVectorText {
  using inherited = TVectorText;

public:
  RefPtr<TVectorizer> Vectorizer;
  std::vector<RefPtr<TTextElementEx>> Elements;

  void LineGlyphInfo(int32_t Line, int32_t Glyph, TGlyphInfo& Info) override;
  void LineGlyphPath(int32_t Line, int32_t Glyph, TPath& Path) override;
  int32_t LineGlyphCount(int32_t Line) override;

protected:
  void Dispose() override;

private:
  TTextElementEx* Element(int32_t Line) const;
};

// The lines in the font; without a vectorizer (a platform without one) the lines stay empty.
RefPtr<TSimpleVectorText> CreateSimpleVectorText(const TFontParams& FontParams, std::span<const std::u16string> Lines);

// One glyph's bitmap out of a per-glyph rendering.
class TTxtBmpItem : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TBitmap> Bitmap;
  RefPtr<TImage> Image;  // made from Bitmap, which it holds as well
  TPoint Position;       // top-left inside the whole rendering
  TFloatPoint CellTopLeft;
  TFloatPoint CellBottomRight;
  int32_t Line = 0;
  int32_t Word = 0;  // counted over the whole text
  int32_t Glyph = 0;

  explicit TTxtBmpItem(RefPtr<TBitmap> ABitmap);

protected:
  void Dispose() override;
};

// Items' length is the capacity: 16 at the first add, then doubled.
struct TTxtBmpList {
  std::vector<RefPtr<TTxtBmpItem>> Items;
  int32_t Count = 0;
};
TTxtBmpItem* TxtBmpListItem(const TTxtBmpList& List, int32_t Index);
int32_t TxtBmpListCount(const TTxtBmpList& List);
int32_t TxtBmpListAdd(TTxtBmpList& List, RefPtr<TTxtBmpItem> Item);
void TxtBmpListClear(TTxtBmpList& List);

// The integer box the tracking transform widens (empty: Min above Max).
struct TPixelBounds {
  int32_t MinX = 0;
  int32_t MinY = 0;
  int32_t MaxX = 0;
  int32_t MaxY = 0;
};

class TTextProducer;
// Asked after every line and every coloured row; setting Cancel ends the rendering early.
using TTextProducerProgress = Method<void(TTextProducer* Producer, bool& Cancel)>;

class TTextProducer : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TVectorText> VectorText;
  RefPtr<TRasterHelper> Raster;  // made by the first rendering and kept
  // Every outline point is drawn at point x Scale + Origin.
  TFloatPoint Origin;
  float Scale = 0;
  TPixelBounds Bounds;
  TRectList LineRects;  // of the last rendering
  float LineSpacing = 0;
  uint8_t Alignment = 0;  // 0 left, 1 centre, 2 right
  TTextProducerProgress OnProgress;

  // The producer holds a reference of Text (null: no text).
  void SetVectorText(RefPtr<TVectorText> Text);
  RefPtr<TImage> Render(uint32_t TextColor, uint32_t BackColor, double AScale);
  // The text as one image named Name, in TextColor over BackColor (A8R8G8B8); null without a
  // text or when the rendering would be larger than any bitmap can be. A cancelled rendering
  // still gives what was drawn.
  RefPtr<TImage> RenderEx(uint32_t TextColor, uint32_t BackColor, double AScale, bool Underline, bool StrikeOut,
                          const TFloatPoint& Offset, const std::u16string& Name);
  // The line rectangles (LineRects) of a rendering at AScale with Offset, without painting.
  void PlaceLines(double AScale, const TFloatPoint& Offset);
  // One item per inked glyph, appended to List; spaces give none. The line flags draw nothing.
  void RenderGlyphBitmaps(uint32_t TextColor, uint32_t BackColor, double AScale, bool Underline, bool StrikeOut,
                          const TFloatPoint& Offset, TTxtBmpList& List);
  // Composites the coverage the painter left over BackColor; nothing to do when BackColor is
  // the text colour with alpha 0.
  void ApplyColors(TDirectBitmap* Bitmap, uint32_t TextColor, uint32_t BackColor);

protected:
  void Dispose() override;

private:
  struct Placement;  // one rendering's layout

  TFloatPoint Transform(TRasterHelper* Helper, const TFloatPoint& Point);
  TFloatPoint TrackingTransform(TRasterHelper* Helper, const TFloatPoint& Point);
  // The layout of a rendering at AScale with Offset, before its lines are placed.
  void Lay(Placement& P, double AScale, const TFloatPoint& Offset);
  bool BeginRendering(Placement& P, uint32_t TextColor, double AScale, const TFloatPoint& Offset, bool Tracking);
  void PlaceLine(Placement& P, int32_t Line);
  void FillLineBar(Placement& P, int32_t Line, float Position, float Size);
  // Cuts the glyph just painted out of the canvas into an item of List.
  void RenderGlyphItem(int32_t Line, int32_t Glyph, TGlyphInfoEx* G, uint32_t TextColor, uint32_t BackColor,
                       TTxtBmpList& List, int32_t Word);
  // Asks OnProgress; true when the rendering is to stop.
  bool Cancelled();

  bool FCancelled = false;
};

}  // namespace app
