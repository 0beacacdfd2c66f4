// The text element on GDI: a line split into runs of fonts that have its characters (the
// requested font, else fallback faces by script, else a placeholder), put into visual order and
// shaped run by run with GetCharacterPlacementW; it keeps the glyphs, the glyph of each
// character, the caret positions and the ink extents of the line. The same module holds the
// GDI worker that enumerates the installed font families.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/win/WinApi.h"
#include "text/kvTextElementEx.h"

namespace app {

// One run of characters in one font.
struct TTextRun {
  TFontParams Font;
  int32_t Start = 0;  // 0-based index of the first character
  int32_t Count = 0;
  int32_t GlyphCount = 0;
  int32_t Width = 0;
  // False when no face has these characters: each is drawn as PlaceholderChar of
  // PlaceholderFace, so that missing characters show.
  bool Covered = false;
};

// The face and character that stand for characters no font has (a frowning face).
extern constinit const char16_t* PlaceholderFace;
inline constexpr char16_t PlaceholderChar = u'L';

class TWinTextElement;
// May clear Accept to refuse Font for a covered run, which then goes to the next face.
using TFontRunEvent = Method<void(TWinTextElement* Sender, const TFontParams& Font, bool& Accept)>;
using TGetDCEvent = Method<HDC(TWinTextElement* Sender)>;
using TReleaseDCEvent = Method<void(TWinTextElement* Sender, HDC DC)>;

class TWinTextElement : public TTextElementEx {
  using inherited = TTextElementEx;

public:
  std::u16string Text;
  std::vector<TTextRun> Runs;  // in visual order once laid out
  int32_t RunCount = 0;
  TFontMetrics MetricsCache;  // valid when Height is not 0
  TTextExtent Extent;
  std::vector<int32_t> Carets;       // Length + 1: entry i is the caret before character i + 1
  std::vector<int32_t> CharToGlyph;  // the glyph of each character in Glyphs
  std::vector<uint16_t> Glyphs;      // of the whole line, run after run in visual order
  int32_t GlyphTotal = 0;
  TFontRunEvent OnFontRun;
  // Used together when both are set; otherwise the screen's DC.
  TGetDCEvent OnGetDC;
  TReleaseDCEvent OnReleaseDC;

  // A size not greater than 0 (or none at all) becomes 8 points.
  TWinTextElement(const TFontParams& AFontParams, uint32_t AFlags);

  void GetMetrics(TFontMetrics& Metrics) override;
  TCaretPos GetCaretPos(int32_t Index) override;
  bool IsClusterContinuation(int32_t Index) override;
  int32_t GetUnderlineSize() override;
  int32_t GetUnderlinePosition() override;
  int32_t MeasureRange(int32_t Start, int32_t Count) override;
  void GetTextExtent(TTextExtent& AExtent) override;
  RefPtr<TTextElement> CopyRange(int32_t Start, int32_t Count) override;
  void GetLineBox(TRect& Box, TPoint Origin) override;
  int32_t GlyphCount() override;
  void GetGlyphInfo(int32_t Index, TGlyphInfo& Info) override;
  // Inserts SourceCount characters of Source from the 1-based SourceStart at the 1-based Pos (a
  // Pos below 1 prepends, beyond the end appends) and lays the whole line out again.
  virtual void SetText(int32_t Pos, const std::u16string& Source, int32_t SourceStart, int32_t SourceCount);

protected:
  void Dispose() override;

private:
  friend class MeasureDC;
  void FontRun(const std::u16string& AText, int32_t Start, int32_t Count, const TFontParams& Font, bool Covered,
               bool& Accept);
  void Layout();
  void LayoutRuns(HDC DC);
  void SortRunsVisually(HDC DC);
  void ShapeRun(HDC DC, int32_t RunIndex, int32_t X, uint32_t Direction, int32_t& InkLeft, int32_t& InkRight);
  // The characters a run draws: its own, or placeholders for an uncovered run.
  std::u16string RunText(const TTextRun& Run) const;
  void GetOutlineUnderline(int32_t& Position, int32_t& Size);
};

// The size at which the family's line is TargetHeight pixels high.
float SizeForPixelHeight(const std::u16string& Family, int32_t TargetHeight);

// Enumerates the installed font families on its own thread, hands them over (SetFontList) and
// then lays a sample out in each, which fills the font replacer's caches.
class TWinFontThread : public TFontThread {
  using inherited = TFontThread;

public:
  void AfterConstruction() override;

private:
  void Run();
};

// Enumerates the installed families into List (case-insensitive, sorted, distinct; objects
// TFontInfo, owned by the list's holder).
void EnumFontFamilies(TStringList* List);

// The lock held while a text is split into font runs.
void* GetTextLock();

void Initialize_winTextElement();
void Finalize_winTextElement();

}  // namespace app
