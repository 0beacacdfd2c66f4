// Contour curves: a few control points turned into a 256-entry table by a Catmull-Rom spline,
// read from a compact big-endian stream; ten contours are built in as preset streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/kvStream.h"

namespace app {

struct TCurvePoint {
  int32_t X = 0;
  int32_t Y = 0;
};

// A plain object: its owner frees it.
class TCurvesData {
public:
  int32_t PresetIndex = 0;  // the preset last chosen, -1 for none
  uint8_t Table[256] = {};
  TCurvePoint First;
  TCurvePoint Last;
  std::vector<TCurvePoint> Points;  // the middle control points

  TCurvesData();

  void Reset();
  // Reads the point part of a curve stream; malformed data resets the curve and answers false.
  bool LoadFromStream(TStream* Stream);
  void BuildTable();
  // 0..9 loads a built-in contour; any other index only sets PresetIndex to -1.
  void LoadPreset(int32_t Index);
};

inline constexpr int32_t CurvePresetCount = 10;
// The name of a built-in contour.
std::string CurvePresetName(int32_t Index);
// The stream of a built-in contour: name length (32-bit little-endian), name, points.
std::string CurvePresetStream(int32_t Index);

}  // namespace app
