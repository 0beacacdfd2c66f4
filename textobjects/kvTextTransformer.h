// Per-glyph text animation: every glyph of a text flies, fades, zooms or turns in during an
// "in" phase at the start of the object's time and out during an "out" phase at its end, one
// after another, by words or by lines, as a relaxed-JSON description says. TTextTransformer
// receives one entry per glyph bitmap of a per-glyph text image, works out each glyph's time
// window in both phases, and on every time change computes each glyph's drawing parameters
// through the phase's glyph animator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvJSON.h"
#include "imaging/kvBitmap.h"
#include "textobjects/kvTextTransformUtils.h"

namespace app {

class TTextTransformer;

// Animation levels.
inline constexpr int32_t al_Glyphs = 0;
inline constexpr int32_t al_Words = 1;
inline constexpr int32_t al_Lines = 2;

// Phases.
inline constexpr int32_t ap_In = 0;
inline constexpr int32_t ap_Out = 1;

// For every line or word number the run of glyph indices it covers.
struct TGlyphRangeList {
  std::vector<TIndexRange> Items;  // capacity at least 4, else twice the index asked for
  int32_t Count = 0;

  TIndexRange Get(int32_t Index) const;
  void Extend(int32_t Index, int32_t Glyph);
};

struct TAnimateOrderParams {
  uint8_t Dir = 0;  // 0 first to last, 1 last to first, 2 centre outwards, 3 ends inwards, 4 together
  float Time = 0;   // "time" / 100
};

struct TGlyphWindow {
  double Start = 0;
  double End = 0;
  double InvLength = 0;  // 0 for an empty window
  bool IsEmpty() const { return !(End > Start); }
};

class TAnimateRule : public TRefObject {
  using inherited = TRefObject;

public:
  TTextTransformer* Owner = nullptr;  // not owned
  int32_t Level = 0;
  bool Enabled = false;
  TJSONItem* Node = nullptr;  // in the owner's description
  int32_t SplitLevel = 0;
  int32_t GroupCount = 1;
  std::vector<TAnimateOrderParams> Groups;
  TAnimateRule* Next = nullptr;  // null: the final assignment

  // Schedules the glyph run Run into [A, B].
  void Dispatch(const TIndexRange& Run, double A, double B, int32_t Phase);
};

struct TAnimatePhase {
  int32_t Phase = 0;
  bool Active = false;
  int32_t PresetIndex = -1;  // -1 when the animation came from "ga"
  double Duration = 0;
  std::vector<RefPtr<TAnimateRule>> Rules;
  TAnimateRule* Dispatcher = nullptr;  // null: the final assignment
  RefPtr<TGlyphAnimator> Animator;

  void Clear();
};

class TGlyphTransform : public TRefObject {
  using inherited = TRefObject;

public:
  TTextTransformer* Owner = nullptr;  // not owned
  int32_t Index = 0;
  TFloatPoint Size;
  TPoint Pos;
  int32_t WordIndex = 0;
  int32_t WordGlyph = 0;  // the glyph's number within its word
  int32_t LineIndex = 0;
  int32_t LineGlyph = 0;
  std::array<TGlyphWindow, 2> Windows;
  std::array<double, 2> Progress{1.0, 0.0};
  std::array<TGlyphAnimator*, 2> Animators{};  // not owned; found once
  std::array<bool, 2> AnimatorFound{};
};

class TTextTransformer : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<RefPtr<TGlyphTransform>> Glyphs;
  std::vector<TGlyphDrawParams> DrawParams;  // one per glyph, read by the text object
  TGlyphRangeList LineRanges;
  TGlyphRangeList WordRanges;
  RefPtr<TJSONItem> Root;
  double StartTime = 0;
  double EndTime = 1;
  double InvLength = 1;
  double CurrentTime = 0;
  int32_t Mode = 0;
  std::array<TAnimatePhase, 2> Phases;

  // Reads the description (null: the built-in one).
  explicit TTextTransformer(RefPtr<TJSONItem> ARoot);

  TGlyphTransform* AddGlyph(const TFloatPoint& Size, const TPoint& Pos, int32_t LineIndex, int32_t WordIndex);
  // Distributes the phases over all glyphs; after the last AddGlyph.
  void Schedule();
  void SetRange(double Start, double End);
  bool InTimeRange(float T) const;
  // T clamped to the span; nothing to do when that is the current time.
  void SetTime(float T);

  int32_t GlyphCount() const { return Length(Glyphs); }
  TGlyphTransform* GetGlyph(int32_t Index) const;
  // How glyph Index is drawn now; null outside the glyphs.
  const TGlyphDrawParams* GetGlyphTransformPos(int32_t Index) const;

  // Scheduling helpers of the rules.
  TIndexRange UnitsOf(const TIndexRange& Run, int32_t Level) const;
  TIndexRange GlyphRunOf(int32_t Unit, int32_t Level) const;
  void DispatchTo(TAnimateRule* Dispatcher, const TIndexRange& Run, double A, double B, int32_t Phase);

protected:
  void Dispose() override;

private:
  void ReadPhase(int32_t P);
  void SetGlyphWindow(TGlyphTransform* G, int32_t Phase, double A, double B);
  void UpdateGlyph(TGlyphTransform* G, double T);
  TGlyphAnimator* AnimatorOf(TGlyphTransform* G, int32_t Phase);
};

// The description used when none is given or it does not parse.
inline constexpr char16_t BuiltInTextAnimation[] =
    u"{mod:3,in:{ord:1,effstl:\"Linear_Dissolve\",dur:30,glstl:\"Fade\",gl:{g1:{dir:0,time:100}}},"
    u"out:{effstl:\".eq\",dur:30}}";

// A transformer over the parsed Description; with Factor > 0 and not 1, the phase lengths
// ("in.dur", "out.dur", where positive) are multiplied by it first.
RefPtr<TTextTransformer> CreateTextTransformer(const std::u16string& Description, double Factor);

// Width and height; (0, 0) for null.
TFloatPoint GetBitmapFloatSize(TBitmap* Bitmap);

// Step helpers of a group of N members in direction Dir.
int32_t AnimateStepCount(int32_t N, int32_t Dir);
int32_t AnimateStepRank(int32_t I, int32_t N, int32_t Dir);
double AnimateStepLength(double Window, int32_t Steps, double Time);
void AnimateStepWindow(int32_t Step, int32_t Steps, double Length, double A, double B, double& WA, double& WB);

}  // namespace app
