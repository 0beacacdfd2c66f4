// The speed curve of a clip: pairs of (show time in ms, speed) read from the clip's "Speeds"
// text, integrated so that show time maps to clip time and back. The speed changes linearly
// between points and stays at the first point's value before it and at the last one's after it.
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
  std::vector<TSpeedPoint> Points;

  // The curve of the node's "Speeds"; a null node gives no points.
  explicit TSpeedHelper(TIniList* Node);
  // The curve of a "Speeds" text: comma-separated time and speed values; an odd number of values
  // (or none) gives no points, which is the identity mapping.
  explicit TSpeedHelper(const TByteString& Speeds);

  double ShowToClip(double T) const;
  // The first show time at which the clip is at C; +infinity for a clip time the curve never
  // reaches (beyond where it stops or turns back for good).
  double ClipToShow(double C) const;

private:
  void Parse(const TByteString& Speeds);
  // The point before index I (I = 0: the start of the time line at the first point's speed).
  TSpeedPoint Previous(size_t I) const;
  // The furthest clip time reached between point I - 1 (the start for 0) and point I.
  double HighestClipTime(size_t I) const;
};

}  // namespace app
