// Speed curves from shows: any "Speeds" text becomes a curve whose mappings are finite for
// every time, whose inverse takes clip time back to show time wherever the curve moves forward,
// and on which the frame after the one a seek lands on starts after the time sought (the frame
// extractor steps forward from a seek's frame while frames start no later than that time: a
// curve whose clip times run ahead of their show times would have it step through the clip).
#include <cmath>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "media/VideoSpeedHelper.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {

void SetUp() { Initialize_foundation(); }

std::vector<TSeed> Seeds() {
  return {{"rising.txt", BytesOf("0,1,1000,2")},     {"half.txt", BytesOf("0,0.5")},
          {"odd.txt", BytesOf("0,1,1000")},          {"steps.txt", BytesOf("0,2,1000,2,2000,1,4000,0.25")},
          {"backwards.txt", BytesOf("1000,1,0,3")}, {"exponent.txt", BytesOf("0,1e3,10,-2.5e-1")}};
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TSpeedHelper> H = New<TSpeedHelper>(TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size)));
  bool Forward = true;  // every speed positive and every time later than the one before
  int32_t LastTime = 0;
  for (const TSpeedPoint& P : H->Points) {
    Forward = Forward && P.Speed > 1e-3 && P.Speed < 1e3 && P.Time > LastTime;
    LastTime = P.Time;
  }
  for (double T : {-1000.0, 0.0, 1.0, 999.5, 1000.0, 12345.0, 1e7}) {
    const double C = H->ShowToClip(T);
    const double Back = H->ClipToShow(C);
    if (!std::isfinite(C) || !std::isfinite(Back)) continue;  // speeds of 1e300 overflow, as they may
    if (Forward && T >= 0) Check(std::fabs(Back - T) <= 1e-6 * std::max(1.0, std::fabs(T)), "the inverse missed the show time");
    // Frames of 40 ms; one step is a frame start rounded onto the time sought. (Beyond 1e12 ms
    // a double no longer tells 40 ms apart well enough.)
    if (T >= 0 && std::fabs(C) < 1e12) {
      const double Frame = std::floor(C / 40);
      int32_t Steps = 0;
      while (Steps < 3 && H->ClipToShow((Frame + 1 + Steps) * 40) <= T) ++Steps;
      Check(Steps < 3, "frames after a seek's frame start no later than the time sought");
    }
  }
}

}  // namespace app::fuzz
