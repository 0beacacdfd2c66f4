/*
 * Covers a picture by turning a ray about a pivot outside it, or on its edge when the reach is 0,
 * and describes each state as a full circle of triangles around that pivot. The derived
 * constructors only place the pivot and work out the soft edge's angle and the two end angles;
 * sampling and drawing are shared in the base. A caller takes the end angles from GetRange, sets
 * OnTriangle and calls Generate with an angle in between. Generate stores that angle, from which
 * SampleLevel then derives the level of every fan point.
 */
#include "transitions/BroomGenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace app {

namespace {

constexpr double Pi = std::numbers::pi;
// A thousandth of a full turn, so LastSample steps close the circle: 250 is straight right, 500
// straight down.
constexpr double SampleStep = 0.0062831854;
// Ten samples: the fan is drawn sample by sample from this far before the ray on.
constexpr double FineLead = 0.06283186;
constexpr int32_t CoarseSamples = 10;

// The soft edge's width for the pivot at Distance from the picture's centre line.
float BandFor(float SmoothWidth, double Distance) { return static_cast<float>(2 * std::atan(SmoothWidth / 2.0 / Distance)); }

// Distance from a pivot C outside both edges of a corner to the picture's centre. An 800 x 600
// frame with C = 0 gives sides of 400 and 300, hence 500.
double CornerDistance(const TFloatRect& F, float C) {
  const double H2 = (double(F.Bottom) - F.Top) / 2 + C, W2 = (double(F.Right) - F.Left) / 2 + C;
  return std::sqrt(H2 * H2 + W2 * W2);
}

}  // namespace

TBroom::TBroom(const TFloatRect& Frame, float AReach)
    : Top(Frame.Top), Height(Frame.Bottom - Frame.Top), Left(Frame.Left), Width(Frame.Right - Frame.Left), Reach(AReach) {}

void TBroom::GetRange(float& Min, float& Max) const {
  Min = StartAngle;
  Max = EndAngle;
}

double TBroom::SampleAngle(int32_t I) const { return I * SampleStep; }

// Swept behind the ray, fading along the S curve over the band ahead of it, untouched beyond.
float TBroom::SampleLevel(double Theta) const {
  // With a Band of 0 the middle case can't be reached, so the division by Band never sees a zero
  // and the edge is hard.
  if (Theta < Angle) return 0;
  if (Theta < double(Angle) + Band) return FadeAt((Theta - Angle) * 255 / Band);
  return 255;
}

void TBroom::Generate(float AAngle) {
  Angle = AAngle;
  if (!OnTriangle) return;
  // Long enough to leave the picture in every direction.
  const double R = double(Width) + Height + Reach;
  auto PointAt = [&](double Theta, float V) {
    return LevelPoint{static_cast<float>(PivotX + R * std::sin(Theta)), static_cast<float>(PivotY - R * std::cos(Theta)), V};
  };
  int32_t I = 0;
  double ThetaI = SampleAngle(0);
  float VI = SampleLevel(ThetaI);
  while (I < LastSample) {
    // FineLead is a hair more than ten samples, so a coarse step begun before it ends short of the
    // ray and can't blur the edge. With Angle 1.0 and Band 0.2, samples 0 to 150 go by tens, 150
    // to 191 one by one, and the rest by tens again.
    const bool Fine = ThetaI >= double(Angle) - FineLead && ThetaI < double(Angle) + Band;
    const int32_t J = std::min(I + (Fine ? 1 : CoarseSamples), LastSample);
    const double ThetaJ = SampleAngle(J);
    const float VJ = SampleLevel(ThetaJ);
    // All triangles share the pivot, which has no level of its own; it takes the mean of its two
    // outer points.
    OnTriangle(LevelPoint{PivotX, PivotY, (VI + VJ) / 2}, PointAt(ThetaJ, VJ), PointAt(ThetaI, VI));
    I = J;
    ThetaI = ThetaJ;
    VI = VJ;
  }
}

// Turns from the top right corner to the top left one. Edge is how far those corners lie below the
// horizontal through the pivot: width 800 and C = 100 give atan(0.25), about 0.245. Band comes off
// the start so that the soft edge, which runs ahead of the ray, only just touches the first
// corner.
TBroomUp::TBroomUp(const TFloatRect& F, float C, float S) : TBroom(F, C) {
  PivotX = Left + Width / 2;
  PivotY = Top - C;
  Band = BandFor(S, double(Height) / 2 + C);
  const double Edge = std::atan(2.0 * C / Width);
  StartAngle = static_cast<float>(Edge + Pi / 2 - Band);
  EndAngle = static_cast<float>(3 * Pi / 2 - Edge);
}

// Turns from the bottom right corner to the top right one.
TBroomRight::TBroomRight(const TFloatRect& F, float C, float S) : TBroom(F, C) {
  PivotX = Left + Width + C;
  PivotY = Top + Height / 2;
  Band = BandFor(S, double(Width) / 2 + C);
  const double Edge = std::atan(2.0 * C / Height);
  StartAngle = static_cast<float>(Edge + Pi - Band);
  EndAngle = static_cast<float>(2 * Pi - Edge);
}

TBroomDown::TBroomDown(const TFloatRect& F, float C, float S) : TBroom(F, C) {
  PivotX = Left + Width / 2;
  PivotY = Top + Height + C;
  Band = BandFor(S, double(Height) / 2 + C);
  const double Edge = std::atan(2.0 * C / Width);
  StartAngle = static_cast<float>(Edge + 3 * Pi / 2 - Band);
  EndAngle = static_cast<float>(5 * Pi / 2 - Edge);
}

// The jump in the angles lies at straight down, pointing away from the picture, so the triangle
// that spans it does not show.
double TBroomDown::SampleAngle(int32_t I) const {
  const double Theta = inherited::SampleAngle(I);
  return Theta < Pi ? Theta + 2 * Pi : Theta;
}

TBroomLeft::TBroomLeft(const TFloatRect& F, float C, float S) : TBroom(F, C) {
  PivotX = Left - C;
  PivotY = Top + Height / 2;
  Band = BandFor(S, double(Width) / 2 + C);
  const double Edge = std::atan(2.0 * C / Height);
  // May be negative, for example -Band when C is 0. The samples still start at 0, which suffices
  // because the picture lies between 0 and π.
  StartAngle = static_cast<float>(Edge - Band);
  EndAngle = static_cast<float>(Pi - Edge);
}

// A corner pivot turns at most a quarter: here from the bottom right corner to the top left one, π
// to 3π/2 when C is 0. The other three corner classes are the same construction turned by further
// quarters.
TBroomUpRight::TBroomUpRight(const TFloatRect& F, float C, float S) : TBroom(F, C) {
  PivotX = Left + Width + C;
  PivotY = Top - C;
  Band = BandFor(S, CornerDistance(F, C));
  StartAngle = static_cast<float>(std::atan(C / (double(Height) + C)) + Pi - Band);
  EndAngle = static_cast<float>(3 * Pi / 2 - std::atan(C / (double(Width) + C)));
}

TBroomDownRight::TBroomDownRight(const TFloatRect& F, float C, float S) : TBroom(F, C) {
  PivotX = Left + Width + C;
  PivotY = Top + Height + C;
  Band = BandFor(S, CornerDistance(F, C));
  StartAngle = static_cast<float>(std::atan(C / (double(Width) + C)) + 3 * Pi / 2 - Band);
  EndAngle = static_cast<float>(2 * Pi - std::atan(C / (double(Height) + C)));
}

TBroomDownLeft::TBroomDownLeft(const TFloatRect& F, float C, float S) : TBroom(F, C) {
  PivotX = Left - C;
  PivotY = Top + Height + C;
  Band = BandFor(S, CornerDistance(F, C));
  StartAngle = static_cast<float>(std::atan(C / (double(Height) + C)) - Band);
  EndAngle = static_cast<float>(Pi / 2 - std::atan(C / (double(Width) + C)));
}

TBroomUpLeft::TBroomUpLeft(const TFloatRect& F, float C, float S) : TBroom(F, C) {
  PivotX = Left - C;
  PivotY = Top - C;
  Band = BandFor(S, CornerDistance(F, C));
  StartAngle = static_cast<float>(std::atan(C / (double(Width) + C)) + Pi / 2 - Band);
  EndAngle = static_cast<float>(Pi - std::atan(C / (double(Height) + C)));
}

RefPtr<TBroom> CreateBroom(int32_t Shape, const TFloatRect& Frame, float Reach, float SmoothWidth) {
  switch (Shape) {
    case 1: return New<TBroomUp>(Frame, Reach, SmoothWidth);
    case 2: return New<TBroomRight>(Frame, Reach, SmoothWidth);
    case 3: return New<TBroomDown>(Frame, Reach, SmoothWidth);
    case 4: return New<TBroomLeft>(Frame, Reach, SmoothWidth);
    case 5: return New<TBroomUpRight>(Frame, Reach, SmoothWidth);
    case 6: return New<TBroomDownRight>(Frame, Reach, SmoothWidth);
    case 7: return New<TBroomDownLeft>(Frame, Reach, SmoothWidth);
    case 8: return New<TBroomUpLeft>(Frame, Reach, SmoothWidth);
    default: return nullptr;
  }
}

}  // namespace app
