// Fallback fonts by script: which installed face draws each part of a text. One TFontItem per
// face name knows the face's Unicode coverage; the replacer walks a text cluster by cluster,
// keeps the requested face where it covers the characters, tries the fallback faces in order
// for the rest, and reports each run with its face and a size at which the fallback's ascent
// matches the requested font's ascent. What it asks of the system's fonts (measuring a face,
// placing characters, reading coverage) goes through TFontSystem, so the algorithm runs with
// GDI in the product and with fakes in tests.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvHashLists.h"
#include "foundation/kvLists.h"
#include "foundation/kxThreads2.h"
#include "imaging/kvFColor.h"
#include "text/winDWTextUtils.h"

namespace app {

// What the font replacer asks of the system's fonts. Every operation makes and frees its own
// font; none keeps state between calls.
class TFontSystem : public TRefObject {
  using inherited = TRefObject;

public:
  // The screen's vertical pixels per inch.
  virtual int32_t GetDpi() = 0;
  // Selects the face and reads its text metrics; false when it cannot. With ExactFace the
  // system may not stand another face in for a missing one. PitchFlag is the TMPF_FIXED_PITCH
  // bit of the metrics (set for variable-pitch fonts).
  virtual bool MeasureFace(const TFontParams& Font, bool ExactFace, bool& PitchFlag) = 0;
  // The face's default character and the glyph drawn for it (the glyph of missing characters).
  virtual void GetDefaultGlyph(const TFontParams& Font, char16_t& DefaultChar, uint16_t& DefaultGlyph) = 0;
  virtual void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& Font) = 0;
  // Visual position of each of the Count characters of Text from the 1-based Pos; false when
  // the placement failed.
  virtual bool GetVisualOrder(const TFontParams& Font, const std::u16string& Text, int32_t Pos, int32_t Count,
                              std::vector<int32_t>& Order) = 0;
  // Places the characters with diacritics and glyph shaping: Order maps each character to its
  // glyph, Glyphs holds the glyphs; the number of glyphs, or -1 when the placement failed.
  virtual int32_t PlaceGlyphs(const TFontParams& Font, const std::u16string& Text, int32_t Pos, int32_t Count,
                              std::vector<int32_t>& Order, std::vector<uint16_t>& Glyphs) = 0;
  // Fills Chars with the code points of the font; false when they could not be read.
  virtual bool CoverageLoader(const TFontParams& Font, TFontUnicodeChars* Chars) = 0;
  // True when the loader reads the face's coverage whatever the style, so that one set serves
  // all four styles.
  virtual bool CoverageSharedByStyles() = 0;
};

// One face: its coverage per style, its default glyph and the last fallback size it computed.
class TFontItem : public TRefObject {
  using inherited = TRefObject;

public:
  TFontSystem* System = nullptr;  // not owned: the replacer's, which outlives its items
  bool PitchFlag = false;
  // Index: the style bits and 3 (0 regular, 1 bold, 2 italic, 3 bold italic); shared by all four
  // when the system reads coverage per face.
  RefPtr<TFontUnicodeChars> Coverage[4];
  TFontParams FontParams;
  char16_t DefaultChar = 0;
  uint16_t DefaultGlyph = 0;
  // The last FallbackSize request and its answer (points).
  bool SizeCached = false;
  TFontMetrics CachedTarget;
  uint8_t CachedStyle = 0;
  double CachedSize = 0;
  bool Loaded = false;
  // What placement found for the clusters this face's coverage does not list, per style index:
  // the cluster's characters to the count. Emptied when it grows past MaxPlacedClusters.
  std::unordered_map<std::u16string, int32_t> Placed[4];
  static constexpr size_t MaxPlacedClusters = 4096;

  TFontItem(TFontSystem* ASystem, const TFontParams& AFontParams, bool APitchFlag);

  // Reads the default glyph once.
  void Load();
  // How many of the Count characters of Text from the 1-based Pos the face covers, counted
  // from the start: surrogate pairs by their full code point; characters the coverage lacks
  // but that the face still shapes into real glyphs (precomposed diacritics) count too. The
  // characters are placed only where that can change the count (more than one of them), and
  // the same characters are placed once.
  int32_t CountCovered(int32_t StyleIndex, const std::u16string& Text, int32_t Pos, int32_t Count);
  // The point size at which this face, in FontParams' style, has the largest whole-pixel
  // height whose ascent does not exceed Target's ascent.
  double FallbackSize(const TFontMetrics& Target, const TFontParams& FontParams, int32_t Dpi);

protected:
  void Dispose() override;

private:
  TFontUnicodeChars* StyleCoverage(int32_t StyleIndex);
};

// Called for every run found: Start is 1-based; Covered is false for characters no face has.
// Clearing Accept refuses the face for a covered run, which then goes to the next face.
using TFontRunProc = Method<void(const std::u16string& Text, int32_t Start, int32_t Count, const TFontParams& Font,
                                 bool Covered, bool& Accept)>;

class TFontReplacer : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TFontSystem> System;
  // Case-folded face name to its item; owns the items.
  RefPtr<THashList> Items;
  // The fallback items in trial order (owned by Items).
  RefPtr<TList> Fallbacks;
  // Reentrant for its owner: a split may look items up while it holds the lock.
  RefPtr<TSafeCriticalSection> Lock;
  TFontRunProc OnRun;
  int32_t Dpi = 0;
  // The metrics of the font last sized against (the requested font of the runs found in other
  // faces), measured once for all its runs.
  bool TargetMeasured = false;
  TFontParams TargetFont;
  TFontMetrics TargetMetrics;

  explicit TFontReplacer(RefPtr<TFontSystem> ASystem);

  // Appends the faces, in order, as fallbacks (10 points, no style); faces the system does not
  // have are left out.
  void AddFallbacks(const std::vector<std::u16string>& Faces);
  // Splits characters First .. First + Count - 1 of Text for FontParams into runs, each
  // reported through Proc, in logical order within each visually contiguous segment.
  void SplitRuns(const std::u16string& Text, int32_t First, int32_t Count, const TFontParams& FontParams,
                 TFontRunProc Proc);
  // The loaded item of the face, created when the system has it; null when it has not.
  TFontItem* GetFontItem(const TFontParams& FontParams, bool AddAsFallback);
  TFontItem* FindFontItem(const TFontParams& FontParams);

protected:
  void Dispose() override;

private:
  TFontItem* OwnItem = nullptr;  // the requested face's item during a split

  void EmitRun(const std::u16string& Text, int32_t Pos, int32_t Count, TFontItem* Item, const TFontParams& FontParams,
               bool& Accept);
  void SplitRange(const std::u16string& Text, int32_t First, int32_t Last, TFontItem* Item,
                  const TFontParams& FontParams, bool IsOwnFace);
  // The first fallback after position From whose PitchFlag is the given one, or -1.
  int32_t NextFallback(int32_t From, bool PitchFlag);
  TFontItem* NextFace(TFontItem* Item, bool IsOwnFace);
};

// Primary languages of the thread locale that prefer faces of their own.
inline constexpr int32_t LANG_Chinese = 4;
inline constexpr int32_t LANG_Japanese = 17;
inline constexpr int32_t LANG_Korean = 18;

// The fallback faces for a Windows version class and a primary language.
std::vector<std::u16string> FallbackFaceList(int32_t VersionClass, int32_t PrimaryLanguage);

// The process's replacer, made on first use by MakeSystemFontReplacer; null when the platform
// has none.
TFontReplacer* GetFontReplacer();
// Installs Replacer (null: the platform's is made again on next use) and returns the one it
// replaces, for tests that run text through faces of their own.
RefPtr<TFontReplacer> SetFontReplacer(RefPtr<TFontReplacer> Replacer);
// The platform's replacer: on Windows over GDI with the faces of FallbackFaceList for the
// running system and language; elsewhere none.
RefPtr<TFontReplacer> MakeSystemFontReplacer();

void Initialize_winFontSubstitute();
void Finalize_winFontSubstitute();

}  // namespace app
