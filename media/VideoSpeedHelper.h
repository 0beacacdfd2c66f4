// The speed curve of a clip: pairs of (show time in ms, speed) read from the clip's "Speeds"
// text, integrated so that show time maps to clip time and back. The speed changes linearly
// between points and stays at the first point's value before it and at the last one's after it.
//
// A clip through a curve is decoded forward only (playing backwards is the reverse source's
// work, and a speed curve wins over reverse play): where the curve's speed falls below zero the
// clip holds the furthest frame it reached until the curve passes it again, and a clip time it
// never reaches is reached never. So show time to clip time never decreases, and clip time to
// show time is its exact inverse: the frame a seek lands on holds the show time sought, and the
// frame after it starts later (or never). The extractor relies on that to stop stepping forward.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "foundation/kvIni.h"

namespace app {

struct TSpeedPoint {
  int32_t Time = 0;  // ms on the show's time line
  double Speed = 0;  // clip ms per show ms
  double Accum = 0;  // clip time reached at Time
};

class TSpeedHelper : public TRefObject {
  using inherited = TRefObject;

public:
  // A clip ten million times faster than the show goes through an hour in a third of a
  // millisecond; faster, the show times of its frames are closer than a double tells apart
  // (frames of one show time hold no time, and the extractor finds no frame for it). A faster
  // speed, forward or backward, is taken as this one.
  static constexpr double MaxClipSpeed = 1e7;

  // In show-time order: a point not later than the one before it is left out (a curve is a
  // function of show time), and the curve ends before a speed that is no number.
  std::vector<TSpeedPoint> Points;

  // The curve of the node's "Speeds"; a null node gives no points.
  explicit TSpeedHelper(TIniList* Node);
  // The curve of a "Speeds" text: comma-separated time and speed values; an odd number of values
  // (or none) gives no points, which is the identity mapping.
  explicit TSpeedHelper(const TByteString& Speeds);

  // The clip time at show time T: for T > 0 the furthest the clip has got since show time 0.
  double ShowToClip(double T) const;
  // The first show time from 0 at which the clip has got to C (0 when it starts there or
  // beyond); +infinity for a clip time the curve never reaches.
  double ClipToShow(double C) const;

private:
  // The part of the curve between two points (or before the first, or after the last): its clip
  // time at show time T in (From, To] is Accum + Speed x U + Slope x U^2 / 2, with U = T - Time.
  struct TSpan {
    double From = 0, To = 0;
    double Time = 0, Accum = 0, Speed = 0, Slope = 0;
    double Furthest = 0;  // the furthest clip time from show time 0 up to From (when From > 0)
  };
  std::vector<TSpan> Spans;  // in show-time order, from minus to plus infinity

  void Parse(const TByteString& Speeds);
  void MakeSpans();
  // The span holding show time T.
  const TSpan& SpanAt(double T) const;
  static double ClipIn(const TSpan& S, double T);
  // The furthest clip time of span S between show times A <= B, both inside it.
  static double FurthestIn(const TSpan& S, double A, double B);
  // The first show time after A at which the clip gets to C in span S, knowing it is below C at
  // A and gets there before the span ends.
  static double FirstReach(const TSpan& S, double A, double C);
};

}  // namespace app
