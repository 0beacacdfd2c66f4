#include "transitions/RollTriangles3.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "foundation/kxExceptions.h"

namespace app {

namespace {

constexpr double Pi = std::numbers::pi;
// Strips are made with the curl limited to three quarters of a turn.
constexpr float StripMaxAngle = 4.712389f;
// The strip width on the flat parts, and the least strip width on the curl (a step that makes
// no headway would never end the strips).
constexpr float FlatStep = 50;
constexpr float LeastStep = 1;

struct RollDirection {
  float X, Y;
};
constexpr RollDirection RollDirections[8] = {
    {1, 0}, {-1, 0}, {0, -1}, {0, 1}, {0.70710677f, 0.70710677f}, {0.70710677f, -0.70710677f},
    {-0.70710677f, 0.70710677f}, {-0.70710677f, -0.70710677f}};

float SignOf(float X) { return X > 0 ? 1.0f : (X < 0 ? -1.0f : 0.0f); }

// The back-face threshold angle of a roll with volume, from the radius a and the two
// distances b and c of the start edge's rolled place.
double Solve(double A, double B, double C) {
  const double D = C * C - 2 * B * (A - B / 2);
  if (D < 0) return Pi / 2;
  const double Root = std::sqrt(D);
  auto AngleOf = [](double E) { return IsNonZero(E) ? Pi - 2 * std::atan(1 / E) : Pi / 2; };
  const double T1 = AngleOf((Root - C) / (2 * A - B));
  const double T2 = AngleOf((-C - Root) / (2 * A - B));
  return T1 < T2 ? T1 : T2;
}

// How far along the curl a point at arc length S from the roll line lands: on the cylinder up
// to the largest angle, then straight on along the tangent.
double Rolled(double S, double Theta, double R) { return R * std::sin(Theta) - std::cos(Pi - Theta) * (S - Theta * R); }

}  // namespace

TRoller3::TRoller3(float Left, float Top, float Right, float Bottom, int32_t RollType, bool AUseVolume,
                   float AVolume)
    : UseVolume(AUseVolume), Volume(AVolume) {
  APP_ASSERT(RollType >= 1 && RollType <= 8, u"Invalid roll type");
  DirX = RollDirections[RollType - 1].X;
  DirY = RollDirections[RollType - 1].Y;
  StartX = DirX < 0 ? Right : Left;
  EndX = DirX < 0 ? Left : Right;
  StartY = DirY < 0 ? Bottom : Top;
  EndY = DirY < 0 ? Top : Bottom;
  Width = Right - Left;
  Height = Bottom - Top;
  CornerNear = StartX + SignOf(DirX) * Width / 2;
  CornerFar = StartX + SignOf(DirX) * Height / 2;
  AxisDir = IsDiagonal() ? SignOf(DirX) : (IsHorizontal() ? DirX : DirY);
  if (IsDiagonal())
    FMap = UseVolume ? &TRoller3::MapDiagonalVolume : &TRoller3::MapDiagonal;
  else
    FMap = UseVolume ? &TRoller3::MapStraightVolume : &TRoller3::MapStraight;
}

void TRoller3::SetRadius(float R) { Radius = R; }

void TRoller3::GetRange(float& StartPos, float& EndPos) const {
  const double K = UseVolume ? Pi / 2 : 1;
  const double R = Radius;
  if (IsDiagonal()) {
    StartPos = static_cast<float>(StartX - (R * K / 1.41421356 + (double(Height) - Width) * 0.5) * SignOf(DirX));
    EndPos = EndX;
  } else if (IsHorizontal()) {
    StartPos = static_cast<float>(StartX - SignOf(DirX) * R * K);
    EndPos = EndX;
  } else {
    StartPos = static_cast<float>(StartY - SignOf(DirY) * R * K);
    EndPos = EndY;
  }
}

void TRoller3::SetPosition(float P) {
  Position = P;
  if (MaxAngle > StripMaxAngle) MaxAngle = StripMaxAngle;
  DiagonalLine = Position - (std::fabs(Width) - std::fabs(Height)) * SignOf(DirX) * 0.5f;
  if (IsDiagonal())
    GenerateDiagonal();
  else
    GenerateStraight();
}

void TRoller3::ForEachCell(TCellProc Callback, int32_t Columns, int32_t Rows) const {
  if (!Callback) return;
  for (int32_t R = 0; R < Rows; ++R)
    for (int32_t C = 0; C < Columns; ++C) Callback(DirX >= 0 ? C : Columns - 1 - C, DirY >= 0 ? R : Rows - 1 - R);
}

// The next line after X: 50 pixels on while the strip lies well before the roll line or beyond
// the end of the curl, Step on the curl itself; cut short at the stops ahead and at End.
float TRoller3::NextLine(float X, float Line, float CurlEnd, float Sign, float End,
                         std::initializer_list<float> Stops) const {
  const bool Flat = (Line - X) * Sign > FlatStep || (X - CurlEnd) * Sign > 0;
  float Next = X + (Flat ? FlatStep : (Step >= LeastStep ? Step : LeastStep)) * Sign;
  for (float Stop : Stops)
    if ((Stop - X) * Sign > 0 && (Next - Stop) * Sign > 0) Next = Stop;
  if ((Next - End) * Sign > 0 || !((Next - X) * Sign > 0)) Next = End;
  return Next;
}

// The strip between line 1 and line 2 (A and B the ends of each) as two triangles; AlongA
// picks the winding that walks along A first.
void TRoller3::EmitStrip(const LevelPoint& A1, const LevelPoint& B1, const LevelPoint& A2, const LevelPoint& B2,
                         bool AlongA, bool Back) const {
  if (!OnTriangle) return;
  if (AlongA) {
    OnTriangle(A1, A2, B1, Back);
    OnTriangle(A2, B2, B1, Back);
  } else {
    OnTriangle(A1, B1, A2, Back);
    OnTriangle(A2, B1, B2, Back);
  }
}

// Both ends of a line share one brightness: the more the line faces away, the darker.
float TRoller3::LineBrightness(double Theta) const {
  if (Theta < 0) Theta = 0;
  if (Theta > MaxAngle) Theta = MaxAngle;
  return static_cast<float>(std::fabs(std::cos(Theta)) * (double(BrightMax) - BrightMin) + BrightMin);
}

void TRoller3::GenerateStraight() {
  const bool Horizontal = IsHorizontal();
  const float Start = Horizontal ? StartX : StartY;
  const float End = Horizontal ? EndX : EndY;
  const double R = Radius;
  double G = Pi / 2;
  if (UseVolume) {
    const double S = (double(Start) - Position) * AxisDir;
    const double QX = S > 0 ? Start - std::sin(S / R) * AxisDir * R : Position;
    const double QY = S > 0 ? std::cos(S / R) * R : R;
    G = Solve(R, std::fabs(Height) / double(Volume) + R - QY, (QX - (double(Start) + End) / 2) * AxisDir);
  }
  const float Threshold = static_cast<float>(AxisDir * R * G + Position);
  const float CurlEnd = static_cast<float>(Position + AxisDir * R * MaxAngle);
  auto LineAt = [&](float X, bool AtStart) {
    const float V = LineBrightness((double(X) - Position) * AxisDir / R);
    if (Horizontal) return LevelPoint{X, AtStart ? StartY : EndY, V};
    return LevelPoint{AtStart ? StartX : EndX, X, V};
  };
  float X = Start;
  while ((End - X) * AxisDir > 0) {
    const float Next = NextLine(X, Position, CurlEnd, AxisDir, End, {Threshold});
    EmitStrip(LineAt(X, true), LineAt(X, false), LineAt(Next, true), LineAt(Next, false), DirY < 0 || DirX > 0,
              (X - Threshold) * AxisDir >= 0);
    X = Next;
  }
}

// Diagonal rolls run the roll coordinate along x from the start corner: the line at X is the
// 45° line whose distance from the start corner grows as 2 |X - StartX| along both edges.
void TRoller3::GenerateDiagonal() {
  const float SX = SignOf(DirX), SY = SignOf(DirY);
  const float W = Width, H = Height;
  const float End = StartX + SX * (W + H) / 2;
  const float CornerA = StartX + SX * std::fmin(W, H) / 2;
  const float CornerB = StartX + SX * std::fmax(W, H) / 2;
  const double R = Radius;
  double G = Pi / 2;
  if (UseVolume) {
    const double StartLine = StartX - (std::fabs(double(H)) - std::fabs(double(W))) * SX / 2;
    const double S = (StartLine - DiagonalLine) / DirX;
    const double QX = S > 0 ? (StartLine + StartX) / 2 - std::sin(S / R) * DirX * R : DiagonalLine;
    const double QY = S > 0 ? std::cos(S / R) * R : R;
    G = Solve(R, std::fabs(double(H)) / Volume + R - QY, (QX - CornerNear) / DirX);
  }
  const float Threshold = static_cast<float>(DirX * R * G + DiagonalLine);
  const float CurlEnd = static_cast<float>(DiagonalLine + DirX * R * MaxAngle);
  auto LineEnds = [&](float X, LevelPoint& A, LevelPoint& B) {
    const float D = std::fabs(X - StartX);
    const float V = LineBrightness((double(X) - DiagonalLine) / DirX / R);
    A = D <= H / 2 ? LevelPoint{StartX, StartY + 2 * D * SY, V} : LevelPoint{StartX + 2 * (D - H / 2) * SX, EndY, V};
    B = D < W / 2 ? LevelPoint{StartX + 2 * D * SX, StartY, V} : LevelPoint{EndX, StartY + 2 * (D - W / 2) * SY, V};
  };
  float X = StartX;
  while ((End - X) * SX > 0) {
    // No strip spans a corner, so each one is a quadrilateral.
    const float Next = NextLine(X, DiagonalLine, CurlEnd, SX, End, {CornerA, CornerB, Threshold});
    LevelPoint A1, B1, A2, B2;
    LineEnds(X, A1, B1);
    LineEnds(Next, A2, B2);
    EmitStrip(A1, B1, A2, B2, DirX * DirY < 0, (X - Threshold) * SX >= 0);
    X = Next;
  }
}

T3DPoint TRoller3::MapStraight(const TFloatPoint& P) const {
  const bool Horizontal = IsHorizontal();
  const double C = Horizontal ? P.X : P.Y;
  const double R = Radius;
  const double S = (C - Position) * AxisDir;
  double Theta = S / R;
  if (Theta > MaxAngle) Theta = MaxAngle;
  if (!(Theta > 0)) return {P.X, P.Y, 0};
  const float Mapped = static_cast<float>(Position + AxisDir * Rolled(S, Theta, R));
  return Horizontal ? T3DPoint{Mapped, P.Y, 0} : T3DPoint{P.X, Mapped, 0};
}

// With volume the curl rises toward the viewer. Once the roll line lies before the start edge,
// the roll is measured from the start edge and the whole curl turns about that edge by the arc
// the line has gone past it.
T3DPoint TRoller3::MapStraightVolume(const TFloatPoint& P) const {
  const bool Horizontal = IsHorizontal();
  const double C = Horizontal ? P.X : P.Y;
  const double Start = Horizontal ? StartX : StartY;
  const double R = Radius;
  const double Past = (Start - Position) * AxisDir;
  const double Base = Past > 0 ? Start : double(Position);
  const double S = (C - Base) * AxisDir;
  double Theta = S / R;
  if (Theta > MaxAngle) Theta = MaxAngle;
  if (!(Theta > 0)) return {P.X, P.Y, 0};
  double Mapped = Base + AxisDir * Rolled(S, Theta, R);
  double Z = Volume * (-R * (1 - std::cos(Theta)));
  if (Past > 0 && Z != 0) {
    const double U = Z / Volume;
    const double W = (Start - Mapped) * AxisDir;
    double Turn = IsNonZero(W) ? std::atan(U / W) : Pi / 2;
    if (Turn < 0) Turn += Pi;
    Turn += Past / R;
    const double Rho = std::sqrt(U * U + W * W);
    Mapped = Start + std::cos(Turn) * Rho * AxisDir;
    Z = Volume * (-Rho * std::sin(Turn));
  }
  const float M = static_cast<float>(Mapped);
  return Horizontal ? T3DPoint{M, P.Y, static_cast<float>(Z)} : T3DPoint{P.X, M, static_cast<float>(Z)};
}

T3DPoint TRoller3::MapDiagonal(const TFloatPoint& P) const { return DiagonalPoint(P, false); }

T3DPoint TRoller3::MapDiagonalVolume(const TFloatPoint& P) const { return DiagonalPoint(P, true); }

// The point moves along the diagonal and keeps its offset across it.
T3DPoint TRoller3::DiagonalPoint(const TFloatPoint& P, bool WithDepth) const {
  const double SX = SignOf(DirX), SY = SignOf(DirY);
  const double R = Radius;
  const double DX = std::fabs(P.X - double(EndX)), DY = std::fabs(P.Y - double(EndY));
  const double U = EndX - SX * (DY + DX) / 2;
  const double S = (U - Position) / DirX;
  double Theta = S / R;
  if (Theta > MaxAngle) Theta = MaxAngle;
  if (!(Theta > 0)) return {P.X, P.Y, 0};
  const double T = Position + Rolled(S, Theta, R) * DirX;
  const double Across = (DX - DY) / 2;
  const double X = T - SX * Across;
  const double Y = EndY - std::fabs(EndX - T) * SY + SY * Across;
  const double Z = WithDepth ? Volume * (-R * (1 - std::cos(Theta))) : 0;
  return {static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z)};
}

}  // namespace app
