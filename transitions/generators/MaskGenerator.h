// Generated masks and normal maps: grey masks (a rounded rectangle or an ellipse with a soft edge,
// a noise field) and encoded normal maps (a dome, straight waves, circular ripples), described by
// a "PresetedMask:" resource name. The generated image carries the canonical form of the name,
// so equal descriptions give equal names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "imaging/kvImage.h"

namespace app {

inline constexpr std::u16string_view PresetMaskPrefix = u"PresetedMask:";

enum TPresetMaskShape : uint8_t {
  pms_RoundRect = 0,
  pms_Ellipse = 1,
  pms_Dome = 2,
  pms_Waves = 3,
  pms_Ripples = 4,
  pms_Noise = 5,
};

struct TPresetMaskParams {
  uint8_t Shape = pms_RoundRect;
  float Param1 = 0;  // soft edge in percent (0, 1); flatness (2); contrast (5)
  float Param2 = 0;  // corner size in percent (0); frequency (3, 4); scale (5)
  float Param3 = 0;  // phase in percent of a period (3, 4); seed (5)
  bool Option = false;  // waves: the value at the origin is zero
  float Param4 = 0;     // waves: tilt in degrees
  int32_t Width = 512;
  int32_t Height = 512;
  int32_t Direction = 0;  // waves: 0 to 3
};

std::u16string FormatPresetMaskName(const TPresetMaskParams& Params);
// Does not test the prefix; fields the name does not reach keep the record's defaults.
TPresetMaskParams ParsePresetMaskName(std::u16string_view Name);

// Sizes a mask may have: larger ones are refused before anything is allocated.
inline constexpr int32_t MaxPresetMaskSide = 16384;
inline constexpr int64_t MaxPresetMaskPixels = int64_t(8192) * 8192;

class TMaskGenerator : public TRefObject {
  using inherited = TRefObject;

public:
  // Called after each generated row; setting Stop ends the fill (the image is still returned).
  Method<void(TMaskGenerator* Sender, bool& Stop)> OnProgress;

  // An "R8G8B8" image named by the canonical name; null for descriptions that make no mask (a
  // size not above 0 or too large, a corner size outside 0 to 100, a negative noise seed).
  RefPtr<TImage> Generate(const TPresetMaskParams& Params);

private:
  bool Progress();
};

// The mask as an image whose levels are generated only when asked for, each at its own size (a
// pixel of level L takes the value at the centre of its 2^L x 2^L block), so a mask announced at
// its largest size costs what it is drawn at; null for descriptions Generate refuses. A long fill
// gives way through the store's progress.
RefPtr<TImage> CreatePresetMaskImage(const TPresetMaskParams& Params);

}  // namespace app
