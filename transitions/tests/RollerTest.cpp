// The page curl's geometry: the range of the roll line, points mapped onto the cylinder and past
// it (straight and diagonal, with and without depth), the strips with their steps, faces,
// brightness and winding, and the order of the cells.
#include "transitions/RollTriangles3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "foundation/kxExceptions.h"
#include "transitions/tests/GeometryTestSupport.h"

namespace app {
namespace roller_test {

using geometry_test::Cross;
constexpr double Pi = std::numbers::pi;

struct Strip {
  LevelPoint A, B, C;
  bool Back;
};

struct StripSink {
  std::vector<Strip> Triangles;
  void Add(const LevelPoint& A, const LevelPoint& B, const LevelPoint& C, bool Back) { Triangles.push_back({A, B, C, Back}); }
  TRoller3::TStripTriangleProc Proc() { return BindMethod<&StripSink::Add>(this); }
};

RefPtr<TRoller3> MakeRoller(const TFloatRect& F, int32_t Type, bool Volume, float VolumeScale = 1) {
  RefPtr<TRoller3> R = New<TRoller3>(F.Left, F.Top, F.Right, F.Bottom, Type, Volume, VolumeScale);
  R->SetRadius(20);
  R->MaxAngle = float(Pi);
  R->Step = 4;
  return R;
}

const TFloatRect Picture = FloatRect(10, 20, 210, 120);

TEST(Roller, RangeOfTheRollLine) {
  const struct {
    int32_t Type;
    float Start, End, StartWithVolume, EndWithVolume;
  } Cases[] = {
      {1, -10, 210, -21.41593f, 210},       {2, 230, 10, 241.4159f, 10},
      {3, 140, 20, 151.4159f, 20},          {4, 0, 120, -11.41593f, 120},
      {5, 45.85786f, 210, 37.78559f, 210},  {6, 45.85786f, 210, 37.78559f, 210},
      {7, 174.1421f, 10, 182.2144f, 10},    {8, 174.1421f, 10, 182.2144f, 10},
  };
  for (const auto& C : Cases)
    for (bool Volume : {false, true}) {
      RefPtr<TRoller3> R = MakeRoller(Picture, C.Type, Volume);
      float Start = 0, End = 0;
      R->GetRange(Start, End);
      EXPECT_NEAR(Start, Volume ? C.StartWithVolume : C.Start, 1e-3) << C.Type << " " << Volume;
      EXPECT_EQ(End, Volume ? C.EndWithVolume : C.End) << C.Type << " " << Volume;
    }
}

std::vector<TFloatPoint> GridPoints(const TFloatRect& F) {
  std::vector<TFloatPoint> P;
  for (float X = F.Left; X <= F.Right; X += (F.Right - F.Left) / 8)
    for (float Y = F.Top; Y <= F.Bottom; Y += (F.Bottom - F.Top) / 5) P.push_back({X, Y});
  return P;
}

TEST(Roller, WoundAtTheStartOfTheRangeAndFlatAtItsEnd) {
  for (int32_t Type = 1; Type <= 8; ++Type)
    for (bool Volume : {false, true}) {
      RefPtr<TRoller3> R = MakeRoller(Picture, Type, Volume, 2);
      StripSink Sink;
      R->OnTriangle = Sink.Proc();
      float Start = 0, End = 0;
      R->GetRange(Start, End);

      R->SetPosition(End);
      for (const TFloatPoint& P : GridPoints(Picture)) {
        const T3DPoint M = R->MapPoint(P);
        EXPECT_EQ(M.X, P.X);
        EXPECT_EQ(M.Y, P.Y);
        EXPECT_EQ(M.Z, 0.0f);
      }
      ASSERT_FALSE(Sink.Triangles.empty());
      for (const Strip& S : Sink.Triangles) {
        EXPECT_FALSE(S.Back) << Type;
        for (const LevelPoint& P : {S.A, S.B, S.C}) EXPECT_EQ(P.V, 255.0f) << Type;
      }

      Sink.Triangles.clear();
      R->SetPosition(Start);
      // A straight roll with depth turns the curl about the start edge, which itself stays.
      const bool TurnsAboutStart = Volume && Type <= 4;
      for (const TFloatPoint& P : GridPoints(Picture)) {
        const T3DPoint M = R->MapPoint(P);
        if (TurnsAboutStart && (Type <= 2 ? P.X == R->StartX : P.Y == R->StartY)) continue;
        EXPECT_GT(Distance3D(M, Point3D(P.X, P.Y, 0)), 1e-3) << Type << " " << Volume << ": " << P.X << ", " << P.Y;
      }
      // The start edge lies one radius (a quarter round with depth) past the line, lit as such.
      const double StartLit = std::fabs(std::cos(Volume ? Pi / 2 : 1.0)) * 205 + 50;
      int32_t OnStartEdge = 0;
      for (const Strip& S : Sink.Triangles)
        for (const LevelPoint& P : {S.A, S.B, S.C}) {
          const bool AtStart = Type <= 2   ? P.X == R->StartX
                               : Type <= 4 ? P.Y == R->StartY
                                           : P.X == R->StartX && P.Y == R->StartY;
          if (!AtStart) continue;
          ++OnStartEdge;
          EXPECT_NEAR(P.V, StartLit, 1e-3) << Type << " " << Volume;
        }
      EXPECT_GT(OnStartEdge, 0) << Type;
    }
}

// Straight rolls over a 400 x 300 picture with the roll line through its middle, radius 20.
TEST(Roller, PointsOnTheCylinderAndPastIt) {
  const TFloatRect F = FloatRect(0, 0, 400, 300);
  const struct {
    int32_t Type;
    bool Horizontal;
    float Axis, Line;
  } Rolls[] = {{1, true, 1, 200}, {2, true, -1, 200}, {3, false, -1, 150}, {4, false, 1, 150}};
  const double R = 20;
  // Arc length past the roll line -> distance from it after rolling, and depth per volume unit.
  const struct {
    double S, Mapped, Depth;
  } Cases[] = {
      {-5, -5, 0},                        // before the line: flat
      {R * Pi / 2, R, -R},                // a quarter round: one radius out, one radius up
      {R * Pi, 0, -2 * R},                // half round: back over the line
      {R * Pi + 10, -10, -2 * R},         // then on backwards along the tangent
      {R * Pi / 6, R / 2, -R * (1 - std::cos(Pi / 6))},
  };
  for (const auto& Roll : Rolls)
    for (bool Volume : {false, true}) {
      RefPtr<TRoller3> Roller = MakeRoller(F, Roll.Type, Volume, 1.5f);
      Roller->SetPosition(Roll.Line);
      for (const auto& C : Cases) {
        const float Along = float(Roll.Line + Roll.Axis * C.S);
        const TFloatPoint P = Roll.Horizontal ? TFloatPoint{Along, 77} : TFloatPoint{123, Along};
        const T3DPoint M = Roller->MapPoint(P);
        const double Expected = Roll.Line + Roll.Axis * C.Mapped;
        EXPECT_NEAR(Roll.Horizontal ? M.X : M.Y, Expected, 2e-3) << Roll.Type << " S " << C.S;
        EXPECT_EQ(Roll.Horizontal ? M.Y : M.X, Roll.Horizontal ? 77.0f : 123.0f);
        EXPECT_NEAR(M.Z, Volume ? 1.5 * C.Depth : 0, 2e-3) << Roll.Type << " S " << C.S;
      }
    }
}

// Diagonal rolls: a point at a given distance past the roll line (measured across it) lands
// where a straight roll would put it, and keeps its offset along the line.
TEST(Roller, DiagonalPointsMoveAcrossTheLineAndKeepTheirOffset) {
  const TFloatRect F = FloatRect(0, 0, 400, 300);
  const double R = 20;
  for (int32_t Type = 5; Type <= 8; ++Type) {
    RefPtr<TRoller3> Roller = MakeRoller(F, Type, true, 1.5f);
    const double DX = Roller->DirX, DY = Roller->DirY;
    const double SX = DX > 0 ? 1 : -1;
    // The roll line through the centre: Position is measured from the far corner along x.
    Roller->SetPosition(float(Roller->EndX - SX * 175));
    for (double Offset : {0.0, 30.0, -45.0}) {
      const double QX = 200 - DY * Offset, QY = 150 + DX * Offset;  // on the roll line
      const struct {
        double S, Mapped, Depth;
      } Cases[] = {{-7, -7, 0}, {R * Pi / 2, R, -R}, {R * Pi, 0, -2 * R}, {R * Pi + 10, -10, -2 * R}};
      for (const auto& C : Cases) {
        const T3DPoint M = Roller->MapPoint({float(QX + DX * C.S), float(QY + DY * C.S)});
        EXPECT_NEAR(M.X, QX + DX * C.Mapped, 2e-3) << Type << " offset " << Offset << " S " << C.S;
        EXPECT_NEAR(M.Y, QY + DY * C.Mapped, 2e-3) << Type << " offset " << Offset << " S " << C.S;
        EXPECT_NEAR(M.Z, 1.5 * C.Depth, 2e-3) << Type << " offset " << Offset << " S " << C.S;
      }
    }
  }
}

// Once the roll line lies before the start edge the curl turns about that edge; just before
// the edge it is the same curl as with the line on the edge, and the edge itself stays put.
TEST(Roller, TheCurlTurnsAboutTheStartEdgeOnceTheLinePassesIt) {
  for (int32_t Type : {1, 2, 3, 4}) {
    RefPtr<TRoller3> OnEdge = MakeRoller(Picture, Type, true), Before = MakeRoller(Picture, Type, true);
    const bool Horizontal = Type <= 2;
    const float Start = Horizontal ? OnEdge->StartX : OnEdge->StartY;
    OnEdge->SetPosition(Start);
    Before->SetPosition(Start - OnEdge->AxisDir * 1e-3f);
    for (const TFloatPoint& P : GridPoints(Picture)) {
      const T3DPoint A = OnEdge->MapPoint(P), B = Before->MapPoint(P);
      EXPECT_NEAR(A.X, B.X, 2e-2) << Type;
      EXPECT_NEAR(A.Y, B.Y, 2e-2) << Type;
      EXPECT_NEAR(A.Z, B.Z, 2e-2) << Type;
    }
    // Well before the edge: the edge stays, the rest rises toward the viewer.
    Before->SetPosition(Start - OnEdge->AxisDir * 15);
    const TFloatPoint Edge = Horizontal ? TFloatPoint{Start, 50} : TFloatPoint{50, Start};
    const T3DPoint E = Before->MapPoint(Edge);
    EXPECT_EQ(E.X, Edge.X);
    EXPECT_EQ(E.Y, Edge.Y);
    EXPECT_EQ(E.Z, 0.0f);
    const TFloatPoint Inside = Horizontal ? TFloatPoint{Start + OnEdge->AxisDir * 30, 50} : TFloatPoint{50, Start + OnEdge->AxisDir * 30};
    EXPECT_LT(Before->MapPoint(Inside).Z, -1.0f) << Type;
  }
}

std::vector<float> LineCoordinates(const StripSink& Sink, bool Horizontal) {
  std::set<float> S;
  for (const Strip& T : Sink.Triangles)
    for (const LevelPoint& P : {T.A, T.B, T.C}) S.insert(Horizontal ? P.X : P.Y);
  return {S.begin(), S.end()};
}

TEST(Roller, StripStepsFacesAndBrightness) {
  RefPtr<TRoller3> R = MakeRoller(FloatRect(0, 0, 400, 300), 1, false);
  R->Step = 5;
  StripSink Sink;
  R->OnTriangle = Sink.Proc();
  R->SetPosition(200);
  // 50 pixels until 50 before the line, then 5 up to the threshold (a quarter round past the
  // line), 5 on until past the end of the curl, then 50 again and the rest.
  const double Threshold = 200 + 20 * Pi / 2;
  std::vector<double> Expected = {0, 50, 100};
  for (double X = 150; X < Threshold; X += 5) Expected.push_back(X);
  Expected.push_back(Threshold);
  double X = Threshold;
  while (X <= 200 + 20 * Pi) Expected.push_back(X += 5);
  Expected.push_back(X + 50);
  Expected.push_back(X + 100);
  Expected.push_back(400);
  const std::vector<float> Lines = LineCoordinates(Sink, true);
  ASSERT_EQ(Lines.size(), Expected.size());
  for (size_t I = 0; I < Lines.size(); ++I) EXPECT_NEAR(Lines[I], Expected[I], 1e-3) << I;
  for (const Strip& S : Sink.Triangles) {
    const float From = std::min({S.A.X, S.B.X, S.C.X});
    EXPECT_EQ(S.Back, From >= float(Threshold) - 1e-3f) << From;
    for (const LevelPoint& P : {S.A, S.B, S.C}) {
      const double Theta = std::clamp((P.X - 200.0) / 20, 0.0, Pi);
      EXPECT_NEAR(P.V, std::fabs(std::cos(Theta)) * 205 + 50, 1e-3) << P.X;
    }
  }
}

TEST(Roller, APipeIsLimitedToThreeQuartersOfATurn) {
  RefPtr<TRoller3> R = MakeRoller(FloatRect(0, 0, 400, 300), 1, false);
  R->MaxAngle = float(2 * Pi);
  StripSink Sink;
  R->OnTriangle = Sink.Proc();
  R->SetPosition(100);
  EXPECT_EQ(R->MaxAngle, 4.712389f);
  // Beyond the end of the curl the strips go on edge-on (three quarters round), not lit flat.
  for (const Strip& S : Sink.Triangles)
    for (const LevelPoint& P : {S.A, S.B, S.C})
      if (P.X >= 100 + 20 * 1.5 * Pi) {
        EXPECT_NEAR(P.V, 50, 1e-3) << P.X;
      }
  // Past the curl the tangent points straight at the viewer, so in the flat picture the points
  // stay one radius back from the line.
  const T3DPoint M = R->MapPoint({float(100 + 20 * 1.5 * Pi + 10), 40});
  EXPECT_NEAR(M.X, 100 - 20, 1e-3);
}

TEST(Roller, StraightAndDiagonalStripsTileThePicture) {
  for (int32_t Type = 1; Type <= 8; ++Type)
    for (bool Volume : {false, true}) {
      RefPtr<TRoller3> R = MakeRoller(Picture, Type, Volume);
      StripSink Sink;
      R->OnTriangle = Sink.Proc();
      float Start = 0, End = 0;
      R->GetRange(Start, End);
      for (double F : {0.0, 0.2, 0.5, 0.8, 1.0}) {
        Sink.Triangles.clear();
        R->SetPosition(float(Start + (End - Start) * F));
        double Area = 0;
        bool SeenBack = false;
        for (const Strip& S : Sink.Triangles) {
          const double C = Cross(S.A, S.B, S.C);
          EXPECT_GE(C, -1e-3) << Type << " " << Volume << " " << F;  // one winding for every strip
          Area += std::fabs(C) / 2;
          for (const LevelPoint& P : {S.A, S.B, S.C}) {
            EXPECT_TRUE(P.X >= 10 - 1e-3 && P.X <= 210 + 1e-3 && P.Y >= 20 - 1e-3 && P.Y <= 120 + 1e-3)
                << Type << ": " << P.X << ", " << P.Y;
          }
          // Strips come in roll order: once the back shows, it shows to the end.
          if (SeenBack) {
            EXPECT_TRUE(S.Back) << Type << " " << Volume << " " << F;
          }
          SeenBack = SeenBack || S.Back;
        }
        EXPECT_NEAR(Area, 200.0 * 100.0, 0.05) << Type << " " << Volume << " " << F;
      }
    }
}

// With depth, the strips turn their back to the viewer where the rolled page starts to hide
// behind the cylinder, which depends on the picture's height over the volume.
TEST(Roller, BackFaceThresholdWithVolume) {
  const struct {
    int32_t Type;
    float Position, Volume;
    double Threshold;
  } Cases[] = {
      {1, 110, 1, 146.4695316},
      {1, 60, 2, 77.8105056},
      {2, 110, 1, 73.5304684},
      {4, 70, 1, 106.4695316},
      {1, 0, 1, 15.8271694},  // the line before the start edge: measured from the edge's rolled place
  };
  for (const auto& C : Cases) {
    RefPtr<TRoller3> R = MakeRoller(Picture, C.Type, true, C.Volume);
    StripSink Sink;
    R->OnTriangle = Sink.Proc();
    R->SetPosition(C.Position);
    const bool Horizontal = C.Type <= 2;
    double FirstBack = R->AxisDir > 0 ? 1e9 : -1e9;
    for (const Strip& S : Sink.Triangles)
      if (S.Back)
        for (const LevelPoint& P : {S.A, S.B, S.C}) {
          const double V = Horizontal ? P.X : P.Y;
          FirstBack = R->AxisDir > 0 ? std::min(FirstBack, V) : std::max(FirstBack, V);
        }
    EXPECT_NEAR(FirstBack, C.Threshold, 1e-3) << C.Type << " at " << C.Position;
  }
}

TEST(Roller, CellsNearestTheOriginFirst) {
  const struct {
    int32_t Type;
    int32_t FirstColumn, FirstRow;
  } Cases[] = {{1, 0, 0}, {2, 3, 0}, {3, 0, 2}, {4, 0, 0}, {5, 0, 0}, {6, 0, 2}, {7, 3, 0}, {8, 3, 2}};
  for (const auto& C : Cases) {
    RefPtr<TRoller3> R = MakeRoller(Picture, C.Type, false);
    struct Visits {
      std::vector<std::pair<int32_t, int32_t>> Cells;
      void Add(int32_t Column, int32_t Row) { Cells.push_back({Column, Row}); }
    } V;
    R->ForEachCell(BindMethod<&Visits::Add>(&V), 4, 3);
    ASSERT_EQ(V.Cells.size(), 12u);
    EXPECT_EQ(V.Cells.front(), std::make_pair(C.FirstColumn, C.FirstRow)) << C.Type;
    EXPECT_EQ(V.Cells.back(), std::make_pair(3 - C.FirstColumn, 2 - C.FirstRow)) << C.Type;
    std::set<std::pair<int32_t, int32_t>> Distinct(V.Cells.begin(), V.Cells.end());
    EXPECT_EQ(Distinct.size(), 12u);
    for (size_t I = 1; I < V.Cells.size(); ++I) {
      // Within a row the columns run in the roll's x direction.
      if (V.Cells[I].second == V.Cells[I - 1].second) {
        EXPECT_EQ(V.Cells[I].first - V.Cells[I - 1].first, C.FirstColumn == 0 ? 1 : -1);
      }
    }
  }
}

TEST(Roller, BadInputEndsWell) {
  EXPECT_THROW(New<TRoller3>(0.0f, 0.0f, 10.0f, 10.0f, 0, false, 1.0f), EAssertionFailed);
  EXPECT_THROW(New<TRoller3>(0.0f, 0.0f, 10.0f, 10.0f, 9, false, 1.0f), EAssertionFailed);
  // A strip step of 0 still makes headway.
  RefPtr<TRoller3> R = MakeRoller(Picture, 1, false);
  R->Step = 0;
  StripSink Sink;
  R->OnTriangle = Sink.Proc();
  R->SetPosition(100);
  EXPECT_LT(Sink.Triangles.size(), 400u);
  EXPECT_FALSE(Sink.Triangles.empty());
}

}  // namespace roller_test
}  // namespace app
