// The arithmetic of the renderer's GPU post filters, kept apart from any device: which passes a
// blur of a given radius takes (their tap spacing, strength and constants), how the multi-pass
// directional and hexagonal boxes split a long box into passes of at most 20 taps, where an
// item sits in the filters' working targets, the flat cameras the passes draw through, and the
// bands that continue a picture past the edges of its clip rectangle.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kvFloatTypes.h"
#include "render3d/Dev3DApp2.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// The 7-tap blur

// The weights of the 7-tap kernel at Strength (0 a copy, 1 the full kernel): the taps 3, 2 and
// 1 away, then the centre. They sum to 1 at any strength, so every pass keeps the total.
std::array<float, 4> BlurKernel(double Strength);

// Beyond this many full-strength pairs the tap spacing (2^16 texels) is wider than any texture,
// so a larger radius blurs no differently; the cap keeps an absurd radius from costing
// thousands of passes.
inline constexpr int32_t MaxBlurPairs = 16;

// The pass count of the blur for the radius R (in the half-resolution texels the blur works
// in): FullPairs pairs of strength 1, the tap spacing doubling after each, then a final pair of
// strength Fraction.
struct TBlurSchedule {
  int32_t FullPairs = 0;
  double Fraction = 0;
};
TBlurSchedule BlurSchedule(double R);

// One pass of the blur: horizontal passes read the first buffer and write the second, vertical
// ones read the second and write the first, or the screen's target on the final pass.
struct TBlurPass {
  int32_t Step = 1;  // tap spacing in texels
  bool Vertical = false;
  double Strength = 0;
  bool Final = false;
};
std::vector<TBlurPass> BlurPasses(double R);

// Radii below one half-resolution texel do not blur: the sharp item is mixed with its
// half-size copy instead, by MixFactor. Not a number never mixes.
bool BlurMixes(double R);
double MixFactor(double R);

// The part of the half-size buffer that blurred pixels of the item can reach, in texels: the
// item's place there (its top-left at Offset, ItemW / 2 x ItemH / 2) widened by 7 x Step on
// every side, within the texture's TexSize.
TFloatRect FinalSourceRect(const TFloatPoint& Offset, double ItemW, double ItemH, int32_t Step, const TPoint& TexSize);

// Where an item of ItemSide pixels starts when centred on a target side of TargetSide pixels
// (truncated toward zero).
int32_t CentredOffset(int32_t TargetSide, double ItemSide);

// ---------------------------------------------------------------------------------------------
// Directional and hexagonal boxes

// (cos(Angle) x A, sin(Angle) x B).
TFlatVector DirectionVector(double A, double B, double Angle);

// No directional box pass takes more taps than this.
inline constexpr double MaxDirectionalTaps = 20;
// A pass count past which the stride (20^6 texels) is wider than any texture.
inline constexpr int32_t MaxDirectionalPasses = 6;

// One pass of a box split into passes: taps Stride texels apart, N taps (the fraction of N
// weighs one more tap), and the kSize.y constant M.
struct TDirectionalPass {
  double Stride = 1;
  double N = 0, M = 0;
};
// A box of Length texels as passes of at most 20 taps whose stride is multiplied by the tap
// count of the pass before: M is N on the first pass, else trunc(N) + sqrt(frac(N)).
std::vector<TDirectionalPass> BoxPasses(double Length);

// ---------------------------------------------------------------------------------------------
// Cameras

// A flat camera: Viewport and View as given, Size (a component that is not above 0 taken from
// DefaultRect's width or height), Origin and the shift.
TScreenCamera FlatCamera(const TRect& DefaultRect, const TRect& Viewport, const TFloatRect& View,
                         const TFloatPoint& Origin, const TFloatPoint& Shift, const TFloatPoint& Size);
// The flat camera whose viewport is Clip moved by Origin (each rounded to the nearest integer,
// ties to even), showing (0, 0, Clip width, Clip height) one to one.
TScreenCamera ClipCamera(const TFloatRect& Clip, const TFloatPoint& Origin);

// ---------------------------------------------------------------------------------------------
// Continuing a picture past its clip edges

inline constexpr uint8_t ExtendLeft = 1;
inline constexpr uint8_t ExtendTop = 2;
inline constexpr uint8_t ExtendRight = 4;
inline constexpr uint8_t ExtendBottom = 8;

// The sides of Clip that lie inside Item's margin of Reach: there the picture is cut, and a
// blur would fade it.
uint8_t ExtendedSides(const TFloatRect& Item, const TFloatRect& Clip, double Reach);

// One draw of a texture: Source (texels) with its top-left at Origin, Scale target pixels per
// texel along x and y.
struct TEdgeCopy {
  TFloatRect Source;
  TFloatPoint Origin;
  TFloatPoint Scale{1, 1};
};
// The item (Item, texels of the picture) drawn with its top-left at At, then for each side of
// Sides the two texels just inside that clip edge (the clip's whole height or width) stretched
// outward over Reach pixels, then each corner of two extended sides stretched over Reach x
// Reach.
std::vector<TEdgeCopy> EdgeCopies(const TFloatRect& Item, const TFloatRect& Clip, double Reach, const TFloatPoint& At,
                                  uint8_t Sides);

}  // namespace app
