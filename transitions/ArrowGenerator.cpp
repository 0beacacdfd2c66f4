#include "transitions/ArrowGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>


namespace app {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double AngleEpsilon = 1e-6;
// Just below π, where the hand's slope is still defined.
constexpr float NearlyPi = 3.1415915f;
// 0.9π .. 1.1π: the two soft bands meet below the centre.
constexpr double WindowLow = 2.827433388230814;
constexpr double WindowHigh = 3.455751918948773;
constexpr int32_t Steps = 10;

// Geometry is done relative to the centre, in double: near π and near the ends of the turn the
// two bands are almost parallel and their crossing lies far away.
struct Vec {
  double X = 0;
  double Y = 0;
};

// A convex polygon: the frame cut by a few half-planes (each cut adds at most one point).
struct ConvexPolygon {
  std::array<Vec, 16> P;
  int32_t N = 0;
};

// The points with NX * x + NY * y >= C.
struct HalfPlane {
  double NX = 0;
  double NY = 0;
  double C = 0;
  double Eval(const Vec& V) const { return NX * V.X + NY * V.Y - C; }
};

void Clip(ConvexPolygon& Poly, const HalfPlane& H) {
  ConvexPolygon Out;
  for (int32_t I = 0; I < Poly.N; ++I) {
    const Vec& Cur = Poly.P[size_t(I)];
    const Vec& Next = Poly.P[size_t((I + 1) % Poly.N)];
    const double DC = H.Eval(Cur);
    const double DN = H.Eval(Next);
    if (DC >= 0) Out.P[size_t(Out.N++)] = Cur;
    if ((DC >= 0) != (DN >= 0)) {
      const double T = DC / (DC - DN);
      Out.P[size_t(Out.N++)] = {Cur.X + (Next.X - Cur.X) * T, Cur.Y + (Next.Y - Cur.Y) * T};
    }
  }
  Poly = Out;
}

// The boundaries of the ten steps across a band of width S, from -S/2 to S/2.
std::array<double, Steps + 1> StepBounds(double S) {
  std::array<double, Steps + 1> B{};
  B[0] = -S / 2;
  for (int32_t J = 1; J < Steps; ++J) B[size_t(J)] = -S / 2 + S * J / Steps;
  B[Steps] = S / 2;
  return B;
}

}  // namespace

TArrow::TArrow(const TFloatRect& Frame, float ACentreX, float ACentreY, float ASmoothWidth)
    : Top(Frame.Top),
      Height(Frame.Bottom - Frame.Top),
      Left(Frame.Left),
      Width(Frame.Right - Frame.Left),
      CentreX(ACentreX),
      CentreY(ACentreY),
      SmoothWidth(ASmoothWidth > 0 ? ASmoothWidth : 0.001f) {}

void TArrow::Generate(float AAngle) {
  Angle = AAngle;
  if (!(Angle >= AngleEpsilon)) return;  // nothing covered yet (a NaN draws nothing either)
  if (std::fabs(double(Angle) - Pi) < AngleEpsilon) Angle = NearlyPi;
  if (double(Angle) > 2 * Pi - AngleEpsilon) {
    EmitCoveredFrame();
    return;
  }
  PrepareAngle();
  EmitSector();
}

void TArrow::PrepareAngle() {
  const double A = Angle;
  const double S = SmoothWidth;
  const double Bottom = double(Top) + Height;
  FSin = std::sin(A);
  FCos = std::cos(A);
  FTan = std::tan(A);
  FX0 = CentreX + S / 2 * FCos - FTan * (Bottom - CentreY - S / 2 * FSin);
  FX1 = FX0 - S / FCos;
}

float TArrow::PointLevel(const TFloatPoint& P) const {
  const double S = SmoothWidth;
  const double A = FadeAt((S / 2 + (double(P.X) - CentreX)) * 255 / S);
  const double Xb = P.X - (double(Top) + Height - P.Y) * FTan;
  const double B = FadeAt((Xb - FX0) * 255 / (FX1 - FX0));
  const double Lo = std::min(A, B);
  const double Hi = std::max(A, B);
  const double Ang = Angle;
  double Level;
  if (Ang < WindowLow) {
    // Towards 0 this tends to A + B - 255: where the bands overlap both must be passed.
    const double T = (WindowLow - Ang) / 0.9 / Pi;
    Level = Lo + T * T * (Hi - 255);
  } else if (Ang > WindowHigh) {
    const double T = (Ang - WindowHigh) / 0.9 / Pi;
    Level = Hi + T * T * Lo;
  } else {
    Level = Ang < Pi ? Lo : Hi;
  }
  Level = std::clamp(Level, 0.0, 255.0);
  return static_cast<float>(255 - Level);
}

void TArrow::EmitCoveredFrame() {
  if (!OnTriangle) return;
  const float R = Left + Width, B = Top + Height;
  const LevelPoint TL{Left, Top, 0}, TR{R, Top, 0}, BR{R, B, 0}, BL{Left, B, 0};
  OnTriangle(TL, TR, BR);
  OnTriangle(TL, BR, BL);
}

// The plane is split by the two bands: the start band (|alpha| <= s/2, alpha = x - CentreX,
// covered towards +alpha) and the hand's band (|beta| <= s/2, beta the distance across the
// hand's line, covered towards +beta, the side the hand has passed). Where both overlap near the
// centre every corner takes its level from PointLevel; each band's arm along its ray is cut into
// ten strips with levels falling from 255 to 0 in steps of 25.5; all other regions are wholly
// covered or wholly uncovered.
void TArrow::EmitSector() {
  if (!OnTriangle) return;
  const double S = SmoothWidth;
  const double H = S / 2;
  const double MX = -FCos, MY = -FSin;  // the passed side of the hand's line
  const bool BelowPi = double(Angle) < Pi;
  const std::array<double, Steps + 1> Step = StepBounds(S);

  auto AlphaAtLeast = [](double C) { return HalfPlane{1, 0, C}; };
  auto AlphaAtMost = [](double C) { return HalfPlane{-1, 0, -C}; };
  auto BetaAtLeast = [MX, MY](double C) { return HalfPlane{MX, MY, C}; };
  auto BetaAtMost = [MX, MY](double C) { return HalfPlane{-MX, -MY, -C}; };
  // Below π the start band's arm lies on the passed side of the hand's line and the hand's arm
  // right of the start line; from π on both lie on the other sides.
  const HalfPlane StartArm = BelowPi ? BetaAtLeast(H) : BetaAtMost(-H);
  const HalfPlane StartOtherArm = BelowPi ? BetaAtMost(-H) : BetaAtLeast(H);
  const HalfPlane HandArm = BelowPi ? AlphaAtLeast(H) : AlphaAtMost(-H);
  const HalfPlane HandOtherArm = BelowPi ? AlphaAtMost(-H) : AlphaAtLeast(H);
  const float Outside = BelowPi ? 255.0f : 0.0f;  // regions passed by only one edge

  const double CX = CentreX, CY = CentreY;
  ConvexPolygon Frame;
  Frame.N = 4;
  Frame.P[0] = {Left - CX, Top - CY};
  Frame.P[1] = {double(Left) + Width - CX, Top - CY};
  Frame.P[2] = {double(Left) + Width - CX, double(Top) + Height - CY};
  Frame.P[3] = {Left - CX, double(Top) + Height - CY};

  auto Emit = [&](std::initializer_list<HalfPlane> Cuts, auto LevelOf) {
    ConvexPolygon Poly = Frame;
    for (const HalfPlane& C : Cuts) {
      Clip(Poly, C);
      if (Poly.N < 3) return;
    }
    std::array<LevelPoint, 16> Pts;
    for (int32_t I = 0; I < Poly.N; ++I) {
      const Vec& V = Poly.P[size_t(I)];
      LevelPoint& L = Pts[size_t(I)];
      L.X = static_cast<float>(V.X + CX);
      L.Y = static_cast<float>(V.Y + CY);
      L.V = LevelOf(V, L);
    }
    for (int32_t I = 1; I + 1 < Poly.N; ++I) OnTriangle(Pts[0], Pts[size_t(I)], Pts[size_t(I + 1)]);
  };
  auto Uniform = [](float V) { return [V](const Vec&, const LevelPoint&) { return V; }; };
  // Covered fraction rising linearly across a band from -s/2 to s/2; the point gets the rest.
  auto AcrossBand = [S, H](double D) { return static_cast<float>(255 - std::clamp(255 * (D + H) / S, 0.0, 255.0)); };

  Emit({AlphaAtLeast(H), BetaAtLeast(H)}, Uniform(0));
  Emit({AlphaAtMost(-H), BetaAtMost(-H)}, Uniform(255));
  Emit({AlphaAtLeast(H), BetaAtMost(-H)}, Uniform(Outside));
  Emit({AlphaAtMost(-H), BetaAtLeast(H)}, Uniform(Outside));
  Emit({AlphaAtLeast(-H), AlphaAtMost(H), StartOtherArm}, Uniform(Outside));
  Emit({BetaAtLeast(-H), BetaAtMost(H), HandOtherArm}, Uniform(Outside));

  for (int32_t K = 0; K < Steps; ++K) {
    const double Lo = Step[size_t(Steps - 1 - K)], Hi = Step[size_t(Steps - K)];
    Emit({AlphaAtLeast(Lo), AlphaAtMost(Hi), StartArm},
         [&](const Vec& V, const LevelPoint&) { return AcrossBand(V.X); });
    Emit({BetaAtLeast(Lo), BetaAtMost(Hi), HandArm},
         [&](const Vec& V, const LevelPoint&) { return AcrossBand(V.X * MX + V.Y * MY); });
  }

  for (int32_t I = 0; I < Steps; ++I)
    for (int32_t J = 0; J < Steps; ++J)
      Emit({AlphaAtLeast(Step[size_t(I)]), AlphaAtMost(Step[size_t(I + 1)]), BetaAtLeast(Step[size_t(J)]),
            BetaAtMost(Step[size_t(J + 1)])},
           [this](const Vec&, const LevelPoint& L) { return PointLevel({L.X, L.Y}); });
}

}  // namespace app
