// The glyph cache: glyph outlines kept per font in one process-wide TGlyphCache, so that a
// show's text looks the same on a computer without the show's fonts. A TCachedVectorText
// describes a text as lines of glyph references (font, glyph index, pen position, size) that
// are resolved against the cache when it is rendered. Cached texts are built from installed
// fonts and saved to streams; texts and font caches are read back from streams stored with the
// show. Those streams come from show files: every count is checked against the bytes left
// before anything is made for it, and a damaged stream fails as a whole (the caller then
// builds the text from its fonts).
//
// Stream formats (little-endian; DWord 32-bit, Word 16-bit, Single 32-bit float):
//   cached text: DWord LineCount; DWord Ascent, DWord Descent (signed); Single
//     UnderlinePosition, UnderlineSize, StrikeoutPosition, StrikeoutSize; per line DWord
//     GlyphCount and per glyph DWord X (signed), Single Size, Word GlyphIndex, DWord NameLength
//     and NameLength UTF-16 units of FontName.
//   font cache: DWord GlyphCount; DWord NameLength and the FontName; per glyph Word
//     GlyphIndex, DWord A, B, C, Ascent, Descent (signed), Single Size, DWord PointCount and
//     per point Single X, Single Y, DWord Kind (a path point kind).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "raster/kvRasterizerTypes.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "imaging/kvFColor.h"
#include "text/kvTextElementEx.h"
#include "text/kvTextProducer2.h"

namespace app {

// One glyph at the size it was cached with.
class TGlyphData : public TRefObject {
  using inherited = TRefObject;

public:
  TGlyphInfo Info;
  TPath Path;
};

// The glyphs of one font, keyed by its FontName (face name, colon, style list).
class TFontCache : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TGlyphData>> Glyphs;  // changed only through the methods below
  std::u16string FontName;

  // The first glyph of that index, through an index of the glyphs (a font of thousands of
  // glyphs, as a CJK text has, costs no more per lookup than one of a few); null and Index -1
  // when absent.
  TGlyphData* FindGlyph(uint16_t GlyphIndex, int32_t& Index);
  // Appends a copy; Info must name this cache's font.
  TGlyphData* AddGlyph(const TGlyphInfo& Info, const TPath& Path, int32_t& Index);
  void Clear();
  // Replaces the content by the font cache at the stream's position; a damaged stream raises
  // EStreamReadError and leaves the cache empty.
  void LoadFromStream(TStream* Stream);

protected:
  void Dispose() override;

private:
  std::unordered_map<uint16_t, int32_t> FByIndex;  // glyph index to its first position
  size_t FIndexed = 0;                              // the glyphs FByIndex covers
};

// The one instance lives from the module's initialisation to its finalisation; everything in
// it is read and written under the glyph-cache lock (GlyphCacheGuard).
class TGlyphCache : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TFontCache>> FontCaches;
  std::u16string Name;  // what the contents belong to (the show's identity)
  // Counts the times the contents were emptied: a glyph found before is looked up again after.
  int64_t Generation = 0;

  // Another name (exact comparison) empties the cache.
  void SetName(const std::u16string& AName);
  TFontCache* FindFontCache(const std::u16string& FontName, int32_t& Index);
  // The caller holds the lock.
  int32_t AddFontCache(RefPtr<TFontCache> Cache);
  // Appends a font cache read from the stream's position; a damaged stream raises
  // EStreamReadError and adds nothing.
  TFontCache* LoadFontCache(TStream* Stream);
  TFontCache* FontCacheAt(int32_t Index);

protected:
  void Dispose() override;
};

// The process's cache; null before the module's initialisation.
TGlyphCache* GetGlyphCache();

// Holds the glyph-cache lock (reentrant for its thread) for its scope. Taken before the
// vectorizer's lock wherever both are held.
class GlyphCacheGuard {
public:
  GlyphCacheGuard();
  ~GlyphCacheGuard();
  GlyphCacheGuard(const GlyphCacheGuard&) = delete;
  GlyphCacheGuard& operator=(const GlyphCacheGuard&) = delete;
};

// One positioned glyph of a cached text.
class TGlyphPointer : public TRefObject {
  using inherited = TRefObject;

public:
  uint16_t Index = 0;
  std::u16string FontName;
  int32_t X = 0;   // pen position in pixels at the text's size
  float Size = 0;  // points
  // The cached glyph it was last found to be, in the cache's generation Found (under the
  // glyph-cache lock): a text looks each glyph up once, not at every measure and drawing.
  RefPtr<TGlyphData> Data;
  int64_t Found = -1;
};

class TGlyphLine : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TGlyphPointer>> Glyphs;

protected:
  void Dispose() override;
};

// Called with the font of every glyph reference read, so that the caller can load that font's
// cache.
using TFontNameEvent = Method<void(const std::u16string& FontName)>;

class TCachedVectorText : public TVectorText {
  using inherited = TVectorText;

public:
  std::vector<RefPtr<TGlyphLine>> Lines;

  explicit TCachedVectorText(int32_t ALineCount);

  // The cached glyph's metrics at its cached size and the pointer's pen position; zero for a
  // font or glyph the cache lacks.
  void LineGlyphInfo(int32_t Line, int32_t Glyph, TGlyphInfo& Info) override;
  // The cached outline scaled from its cached size to the pointer's; empty when not cached.
  void LineGlyphPath(int32_t Line, int32_t Glyph, TPath& Path) override;
  int32_t LineGlyphCount(int32_t Line) override;
  // Outlines are read from the cache whenever they are drawn.
  bool KeepsGlyphPaths() const override { return false; }

  void SaveToStream(TStream* Stream);
  // Reads a cached text from the start of Stream into Text, then announces the font of every
  // glyph reference through OnFontName (when set). A damaged stream raises EStreamReadError
  // and leaves Text null.
  static void LoadFromStream(RefPtr<TCachedVectorText>& Text, TStream* Stream, const TFontNameEvent& OnFontName);

protected:
  void Dispose() override;

private:
  TGlyphPointer* Pointer(int32_t Line, int32_t Glyph) const;
  // The cached glyph a pointer refers to; the caller holds the lock.
  static TGlyphData* CachedGlyph(TGlyphPointer* P);
};

// Builds the lines in the font through the vectorizer, caching every glyph outline not yet
// cached. A font without outlines is replaced by the face of DefaultFontParams, in FontParams
// too. Without a vectorizer the lines stay empty.
RefPtr<TCachedVectorText> CreateCachedVectorText(TFontParams& FontParams, std::span<const std::u16string> Lines);

void Initialize_kvGlyphCache();
void Finalize_kvGlyphCache();

}  // namespace app
