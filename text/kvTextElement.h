// The abstract one-line text element: a run of UTF-16 text in one font that answers metrics,
// extents, caret positions and sub-range widths. The element keeps the prefix and suffix widths
// it has measured, and builds the fit search and the two boxes on its measuring operations;
// each implementation (GDI shaping, cached images) measures in its own way.
// The same module holds what font enumeration finds: TFontInfo, one installed family, and
// TFontThread, the worker that enumerates them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvMonitors.h"
#include "foundation/kvStrings.h"
#include "imaging/kvFColor.h"

namespace app {

// Base direction of an element, named by the directional control character an implementation
// puts in front of its text.
inline constexpr uint32_t td_None = 0;
inline constexpr uint32_t td_LeftToRightEmbedding = 1;  // U+202A
inline constexpr uint32_t td_RightToLeftEmbedding = 2;  // U+202B
inline constexpr uint32_t td_LeftToRightOverride = 3;   // U+202D
inline constexpr uint32_t td_RightToLeftOverride = 4;   // U+202E

// Advance and ink of a line: InkLeft + InkWidth + RightSpace = Advance.
struct TTextExtent {
  int32_t InkLeft = 0;
  int32_t InkWidth = 0;
  int32_t RightSpace = 0;
  int32_t Advance = 0;
};

// The caret before a character and the caret after it (x positions).
struct TCaretPos {
  int32_t Before = 0;
  int32_t After = 0;
  friend bool operator==(const TCaretPos&, const TCaretPos&) = default;
};

class TTextElement;
// The next smaller count to try (Grow false) or the next larger one (Grow true).
using TFitStep = int32_t (*)(TTextElement* Element, int32_t Count, bool Grow);

class TTextElement : public TRefObject {
  using inherited = TRefObject;

public:
  // Entry n - 1 holds the width of the first (last) n characters, -1 until measured.
  std::vector<int32_t> PrefixWidths;
  std::vector<int32_t> SuffixWidths;
  uint32_t Flags = 0;
  int32_t Length = 0;  // UTF-16 code units, kept by the implementation
  TFontParams FontParams;

  TTextElement(const TFontParams& AFontParams, uint32_t AFlags);

  virtual void GetMetrics(TFontMetrics& Metrics) = 0;
  // Index is 1-based; 0 gives the position before the first character in both fields.
  virtual TCaretPos GetCaretPos(int32_t Index) = 0;
  // True when character Index shares its glyph with character Index - 1.
  virtual bool IsClusterContinuation(int32_t Index) = 0;
  virtual int32_t GetUnderlineSize() = 0;
  // Distance of the underline from the baseline, positive upwards.
  virtual int32_t GetUnderlinePosition() = 0;
  virtual int32_t MeasureRange(int32_t Start, int32_t Count) = 0;
  virtual void GetTextExtent(TTextExtent& Extent) = 0;
  // How many characters from Start fit into MaxWidth; Step chooses the counts to try and must
  // eventually answer 0 or a count that fits.
  virtual int32_t GetFitCount(int32_t Start, int32_t MaxWidth, TFitStep Step);
  // A new element of the same class, font and flags holding the range.
  virtual RefPtr<TTextElement> CopyRange(int32_t Start, int32_t Count) = 0;
  // What drawing the line at Origin (pen x, line top) touches.
  virtual void GetLineBox(TRect& Box, TPoint Origin);
  // The layout cell of the line at Origin.
  virtual void GetBox(TRect& Box, TPoint Origin);

  int32_t GetWidth();
  // MeasureRange through the width caches; widths of 0 are never cached.
  int32_t GetRangeWidth(int32_t Start, int32_t Count);

protected:
  void Dispose() override;
};

// One installed font family as enumeration found it.
class TFontInfo : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string Name;      // family name
  bool IsOutline = false;   // TrueType, or a device font of variable pitch
  bool FixedPitch = false;
};

// The worker that enumerates the installed fonts; a platform's subclass starts it and hands
// what it found over with SetFontList.
class TFontThread : public TActiveMonitor {
  using inherited = TActiveMonitor;

public:
  // Family names with their TFontInfo objects, which belong to this list; made on the first
  // hand-over and read and written inside the monitor.
  RefPtr<TStringList> FontList;

  // Replaces the list's content by List's names and objects; the objects pass to this list, and
  // List must not free them.
  void SetFontList(TStringList* List);
  // Asks the worker to end and waits until it has.
  virtual void Stop();

protected:
  void Dispose() override;
};

// Makes a font-enumeration worker, already started; null where the platform has none. Nothing
// in the player asks for one.
using TFontThreadFactory = RefPtr<TFontThread> (*)();
extern constinit TFontThreadFactory CreateFontThread;

}  // namespace app
