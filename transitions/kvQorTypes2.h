// The transition model records: one transition's settings (TQorEffect), the transition of one
// slide as playback drives it (TQorFilter) and the slide time record with its helpers. Every
// time here is in milliseconds of show time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "render3d/kvDrawFilterBase.h"

namespace app {

// Transition kinds, by the family name a show stores for a slide's effect.
inline constexpr int32_t qe_Dissolve = 1;  // "dissolve"
inline constexpr int32_t qe_HourHand = 2;  // "hourhand"
inline constexpr int32_t qe_Shapes = 3;    // "shapes"
inline constexpr int32_t qe_Gates = 4;     // "gates"
inline constexpr int32_t qe_Page = 5;      // "page"
inline constexpr int32_t qe_Mosaic = 6;    // "mosaic"
inline constexpr int32_t qe_Push = 7;      // "push"
inline constexpr int32_t qe_Slide = 8;     // "slide"
inline constexpr int32_t qe_Curling = 9;   // "curling"
inline constexpr int32_t qe_Flip = 10;     // "flip"
inline constexpr int32_t qe_Swap = 11;     // "swap"
inline constexpr int32_t qe_Custom = 12;   // any other name: a custom effect of the effect library

class TQorEffect : public TRefObject {
  using inherited = TRefObject;

public:
  double SmoothLine = 0.001;  // soft-edge width as a fraction of the picture width; set through SetSmoothLine
  int32_t Kind = 0;
  int32_t OptionCount = 0;  // the number of selected options; a reader drops a record whose count is 0
  std::vector<int32_t> Ints;
  std::vector<float> Floats;
  std::vector<uint8_t> Flags;  // booleans, one byte each
  std::u16string CustomName;
  RefPtr<TIniSection> CustomSlide;  // the stand-alone slide description of a custom effect

  explicit TQorEffect(int32_t AKind);

  // Values below 0.1 are no soft edge at all and store 0.001 (a NaN is stored as it is).
  void SetSmoothLine(double Value);
  // A copy with the same settings; the copy holds a reference of its own on CustomSlide.
  RefPtr<TQorEffect> Clone() const;

protected:
  void Dispose() override;
};

// Duration is the slide's "time" (or the show's default time), SmoothLine the slide's own
// "smoothline" (or the picked default effect's); the drawer re-makes the cached Filter when the
// target rectangle changes.
class TQorFilter : public TTransitionState {
  using inherited = TTransitionState;

public:
  RefPtr<TQorEffect> Effect;

  // The factory's filter for Effect (CreateTransitionFilter).
  RefPtr<TDrawFilter> CreateFilter(const TRect& Rect, TDrawItem* SlideB) override;

protected:
  void Dispose() override;
};

// One slide on the show's time line, in ms: its incoming transition begins at Start, its
// outgoing one at End.
struct TSlideTime {
  double Start = 0;
  double End = 0;
  double InDuration = 0;   // length of the incoming transition, at most End - Start
  double OutDuration = 0;  // length of the transition into the next slide
  std::u16string Name;     // the slide's display name
};

// Adds Offset to one time value (a record is shifted by applying it to Start and End).
void ShiftSlideTimes(double& Time, double Offset);
double SlideTimesOutEnd(const TSlideTime& Record);
double SlideTimesInEnd(const TSlideTime& Record);

}  // namespace app
