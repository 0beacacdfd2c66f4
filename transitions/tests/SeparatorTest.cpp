// Polygon separators: pieces per grid cell, cuts on the lines with interpolated levels, points on
// lines shared by both cells, pieces outside the grid dropped, and the reuse between frames.
#include "transitions/kvTriangler2.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/kxExceptions.h"
#include "transitions/kvRandom.h"

namespace app {
namespace separator_test {

using Poly = std::vector<LevelPoint>;

bool Same(const LevelPoint& A, const LevelPoint& B) { return A.X == B.X && A.Y == B.Y && A.V == B.V; }

std::vector<Poly> CellPolygons(const T2DSeparator& S, int32_t Column, int32_t Row) {
  SeparatorBand List;
  S.GetCellPolygons(Column, Row, List);
  std::vector<Poly> R;
  int32_t Start = 0;
  for (int32_t End : List.Ends) {
    R.emplace_back(List.Points.begin() + Start, List.Points.begin() + End);
    Start = End;
  }
  return R;
}

void ExpectPolygon(const Poly& Actual, const Poly& Expected) {
  ASSERT_EQ(Actual.size(), Expected.size());
  for (size_t I = 0; I < Actual.size(); ++I) {
    EXPECT_FLOAT_EQ(Actual[I].X, Expected[I].X) << I;
    EXPECT_FLOAT_EQ(Actual[I].Y, Expected[I].Y) << I;
    EXPECT_FLOAT_EQ(Actual[I].V, Expected[I].V) << I;
  }
}

double PolygonArea(const Poly& P) {
  double S = 0;
  for (size_t I = 0; I < P.size(); ++I) {
    const LevelPoint& A = P[I];
    const LevelPoint& B = P[(I + 1) % P.size()];
    S += double(A.X) * B.Y - double(B.X) * A.Y;
  }
  return std::fabs(S) / 2;
}

RefPtr<T2DSeparator> Grid(std::vector<float> XLines, std::vector<float> YLines) {
  return New<T2DSeparator>(XLines, int32_t(XLines.size()) - 1, YLines, int32_t(YLines.size()) - 1);
}

void AddTriangle(T2DSeparator& S, const LevelPoint& A, const LevelPoint& B, const LevelPoint& C) {
  const LevelPoint P[3] = {A, B, C};
  S.AddPolygon(P, 0, 2);
}

TEST(Separator, TriangleInsideOneCellLandsUnchanged) {
  RefPtr<T2DSeparator> S = Grid({0, 100, 200}, {0, 100, 200});
  const Poly T = {{10, 110, 0}, {90, 120, 100}, {50, 180, 200}};
  AddTriangle(*S, T[0], T[1], T[2]);
  for (int32_t R = 0; R < 2; ++R)
    for (int32_t C = 0; C < 2; ++C) {
      const std::vector<Poly> Cell = CellPolygons(*S, C, R);
      if (C == 0 && R == 1) {
        ASSERT_EQ(Cell.size(), 1u);
        ExpectPolygon(Cell[0], T);
      } else {
        EXPECT_TRUE(Cell.empty()) << C << ", " << R;
      }
    }
}

TEST(Separator, CrossingAVerticalLineGivesATriangleAndAQuadrilateral) {
  RefPtr<T2DSeparator> S = Grid({0, 100, 200}, {0, 100});
  AddTriangle(*S, {50, 10, 0}, {150, 50, 100}, {50, 90, 200});
  // Both cut points lie on x = 100 with the level halfway along their edges.
  const LevelPoint Cut1{100, 30, 50}, Cut2{100, 70, 150};
  const std::vector<Poly> Left = CellPolygons(*S, 0, 0), Right = CellPolygons(*S, 1, 0);
  ASSERT_EQ(Left.size(), 1u);
  ASSERT_EQ(Right.size(), 1u);
  ExpectPolygon(Left[0], {{50, 10, 0}, Cut1, Cut2, {50, 90, 200}});
  ExpectPolygon(Right[0], {Cut1, {150, 50, 100}, Cut2});
}

TEST(Separator, AHorizontalLineCutsTheSameWay) {
  RefPtr<T2DSeparator> S = Grid({0, 100}, {0, 100, 200});
  AddTriangle(*S, {10, 50, 0}, {50, 150, 100}, {90, 50, 200});
  const std::vector<Poly> Top = CellPolygons(*S, 0, 0), Bottom = CellPolygons(*S, 0, 1);
  ASSERT_EQ(Top.size(), 1u);
  ASSERT_EQ(Bottom.size(), 1u);
  ExpectPolygon(Top[0], {{10, 50, 0}, {30, 100, 50}, {70, 100, 150}, {90, 50, 200}});
  ExpectPolygon(Bottom[0], {{30, 100, 50}, {50, 150, 100}, {70, 100, 150}});
}

// The cut of an edge does not depend on the direction it is walked in, so two triangles that
// share an edge share their cut points exactly.
TEST(Separator, NeighboursShareTheirCutPointsExactly) {
  RefPtr<T2DSeparator> S = Grid({0, 100, 200}, {0, 100});
  const LevelPoint A{13.7f, 3.1f, 17.3f}, B{171.3f, 91.7f, 233.9f};
  AddTriangle(*S, A, B, {13.7f, 91.7f, 5});  // walks A to B
  AddTriangle(*S, B, A, {171.3f, 3.1f, 9});  // walks B to A
  const std::vector<Poly> Left = CellPolygons(*S, 0, 0);
  ASSERT_EQ(Left.size(), 2u);
  std::vector<LevelPoint> OnLine;
  for (const Poly& P : Left)
    for (const LevelPoint& Q : P)
      if (Q.X == 100 && Q.Y != 3.1f && Q.Y != 91.7f) OnLine.push_back(Q);
  ASSERT_EQ(OnLine.size(), 2u);
  EXPECT_EQ(std::bit_cast<uint32_t>(OnLine[0].Y), std::bit_cast<uint32_t>(OnLine[1].Y));
  EXPECT_EQ(std::bit_cast<uint32_t>(OnLine[0].V), std::bit_cast<uint32_t>(OnLine[1].V));
}

TEST(Separator, AVertexOnALineGoesToBothCells) {
  RefPtr<T2DSeparator> S = Grid({0, 100, 200}, {0, 100});
  // Only the vertex touches the left cell.
  AddTriangle(*S, {100, 50, 7}, {150, 20, 8}, {150, 80, 9});
  std::vector<Poly> Left = CellPolygons(*S, 0, 0), Right = CellPolygons(*S, 1, 0);
  ASSERT_EQ(Left.size(), 1u);
  ExpectPolygon(Left[0], {{100, 50, 7}});
  ASSERT_EQ(Right.size(), 1u);
  ExpectPolygon(Right[0], {{100, 50, 7}, {150, 20, 8}, {150, 80, 9}});

  // A vertex on the line whose opposite edge crosses it: both pieces start at the vertex.
  S->Reset();
  AddTriangle(*S, {100, 10, 0}, {50, 90, 100}, {150, 90, 200});
  Left = CellPolygons(*S, 0, 0);
  Right = CellPolygons(*S, 1, 0);
  ASSERT_EQ(Left.size(), 1u);
  ASSERT_EQ(Right.size(), 1u);
  ExpectPolygon(Left[0], {{100, 10, 0}, {50, 90, 100}, {100, 90, 150}});
  ExpectPolygon(Right[0], {{100, 10, 0}, {100, 90, 150}, {150, 90, 200}});
}

TEST(Separator, PartsOutsideTheOuterLinesAreDropped) {
  RefPtr<T2DSeparator> S = Grid({0, 100, 200}, {0, 100, 200});
  // Covers the whole grid; its long side passes through the far corner.
  AddTriangle(*S, {-100, -100, 0}, {500, -100, 0}, {-100, 500, 0});
  for (int32_t R = 0; R < 2; ++R)
    for (int32_t C = 0; C < 2; ++C) {
      const std::vector<Poly> Cell = CellPolygons(*S, C, R);
      ASSERT_EQ(Cell.size(), 1u);
      EXPECT_NEAR(PolygonArea(Cell[0]), 10000, 1e-3) << C << ", " << R;
      for (const LevelPoint& P : Cell[0]) {
        EXPECT_TRUE(P.X >= C * 100 && P.X <= C * 100 + 100) << P.X;
        EXPECT_TRUE(P.Y >= R * 100 && P.Y <= R * 100 + 100) << P.Y;
      }
    }
  // Wholly outside: nothing anywhere.
  S->Reset();
  AddTriangle(*S, {-50, 10, 0}, {-10, 10, 0}, {-30, 50, 0});
  AddTriangle(*S, {10, 250, 0}, {90, 250, 0}, {50, 300, 0});
  for (int32_t R = 0; R < 2; ++R)
    for (int32_t C = 0; C < 2; ++C) EXPECT_TRUE(CellPolygons(*S, C, R).empty());
}

TEST(Separator, ResetEmptiesEveryCellAndRowBandsStayEmpty) {
  RefPtr<T2DSeparator> S = Grid({0, 50, 100, 150}, {0, 50, 100});
  AddTriangle(*S, {0, 0, 1}, {150, 0, 2}, {0, 100, 3});
  AddTriangle(*S, {150, 0, 1}, {150, 100, 2}, {0, 100, 3});
  for (const SeparatorBand& Row : S->Bands) EXPECT_EQ(Row.PointCount(), 0);
  int32_t Filled = 0;
  for (int32_t R = 0; R < 2; ++R)
    for (int32_t C = 0; C < 3; ++C) Filled += CellPolygons(*S, C, R).empty() ? 0 : 1;
  EXPECT_EQ(Filled, 6);
  S->Reset();
  for (int32_t R = 0; R < 2; ++R)
    for (int32_t C = 0; C < 3; ++C) {
      SeparatorBand List;
      List.Points.push_back({});
      List.Ends.push_back(1);
      S->GetCellPolygons(C, R, List);
      EXPECT_EQ(List.PointCount(), 0);
      EXPECT_EQ(List.PolygonCount(), 0);
    }
}

// Triangles from the global generator over a 3 x 3 grid: the pieces keep the whole area, each
// stays inside its cell, and a piece's level is the triangle's plane at its points.
TEST(Separator, PiecesTileEachTriangle) {
  RefPtr<T2DSeparator> S = Grid({0, 37.5f, 80, 120}, {0, 41, 77.25f, 120});
  SetGlobalSeed(44);
  for (int32_t N = 0; N < 200; ++N) {
    Poly T(3);
    for (LevelPoint& P : T) {
      P.X = NextGlobalFloat() * 120;
      P.Y = NextGlobalFloat() * 120;
    }
    T[0].V = 0;
    T[1].V = 120;
    T[2].V = 240;
    S->Reset();
    S->AddPolygon(T, 0, 2);
    // The level as the plane through the three corners.
    const double D = (double(T[1].X) - T[0].X) * (double(T[2].Y) - T[0].Y) - (double(T[1].Y) - T[0].Y) * (double(T[2].X) - T[0].X);
    if (std::fabs(D) < 1) continue;
    auto PlaneAt = [&](const LevelPoint& P) {
      const double W1 = ((double(P.X) - T[0].X) * (double(T[2].Y) - T[0].Y) - (double(P.Y) - T[0].Y) * (double(T[2].X) - T[0].X)) / D;
      const double W2 = ((double(T[1].X) - T[0].X) * (double(P.Y) - T[0].Y) - (double(T[1].Y) - T[0].Y) * (double(P.X) - T[0].X)) / D;
      return W1 * 120 + W2 * 240;
    };
    double Sum = 0;
    for (int32_t R = 0; R < 3; ++R)
      for (int32_t C = 0; C < 3; ++C)
        for (const Poly& P : CellPolygons(*S, C, R)) {
          Sum += P.size() >= 3 ? PolygonArea(P) : 0;
          for (const LevelPoint& Q : P) {
            // Interpolated coordinates may round across a line by far less than this.
            EXPECT_GE(Q.X, S->RowSeparators[0]->Bounds[size_t(C + 1)] - 1e-3);
            EXPECT_LE(Q.X, S->RowSeparators[0]->Bounds[size_t(C + 2)] + 1e-3);
            EXPECT_GE(Q.Y, S->Bounds[size_t(R + 1)] - 1e-3);
            EXPECT_LE(Q.Y, S->Bounds[size_t(R + 2)] + 1e-3);
            EXPECT_NEAR(Q.V, PlaneAt(Q), 0.05) << N;
          }
        }
    EXPECT_NEAR(Sum, std::fabs(D) / 2, 1e-3 * std::fabs(D)) << N;
  }
}

TEST(Separator, OneAxisAlongYReadsTheOtherCoordinate) {
  const float Lines[] = {0, 10, 20};
  RefPtr<TXSeparator> S = New<TXSeparator>(Lines, 2, true);
  const LevelPoint T[] = {{99, 0, 0}, {0, 0, 0}, {0, 20, 20}, {5, 5, 5}};
  S->AddPolygon(T, 0, 2);  // the fourth point is not part of it
  ASSERT_EQ(S->Bands[0].PolygonCount(), 1);
  ASSERT_EQ(S->Bands[1].PolygonCount(), 1);
  ExpectPolygon(S->Bands[0].Points, {{99, 0, 0}, {0, 0, 0}, {0, 10, 10}, {49.5f, 10, 10}});
  ExpectPolygon(S->Bands[1].Points, {{0, 10, 10}, {0, 20, 20}, {49.5f, 10, 10}});
  S->Reset();
  EXPECT_EQ(S->Bands[0].PointCount(), 0);
}

// Frames after the first reuse the band arrays.
TEST(Separator, RepeatedFramesKeepTheirCapacity) {
  RefPtr<T2DSeparator> S = Grid({0, 100, 200}, {0, 100, 200});
  auto Frame = [&] {
    S->Reset();
    for (int32_t I = 0; I < 40; ++I) AddTriangle(*S, {float(I), 0, 0}, {200, float(I) * 5, 0}, {0, 200, 0});
  };
  Frame();
  std::vector<size_t> Capacities;
  for (const RefPtr<TXSeparator>& Row : S->RowSeparators)
    for (const SeparatorBand& B : Row->Bands) Capacities.push_back(B.Points.capacity() + B.Ends.capacity());
  Frame();
  size_t I = 0;
  for (const RefPtr<TXSeparator>& Row : S->RowSeparators)
    for (const SeparatorBand& B : Row->Bands) EXPECT_EQ(B.Points.capacity() + B.Ends.capacity(), Capacities[I++]);
}

TEST(Separator, ContractViolationsAreAssertions) {
  const float Lines[] = {0, 10};
  EXPECT_THROW(New<TXSeparator>(Lines, 0), EAssertionFailed);
  EXPECT_THROW(New<TXSeparator>(Lines, 2), EAssertionFailed);  // three lines needed
  RefPtr<T2DSeparator> S = Grid({0, 10}, {0, 10});
  SeparatorBand List;
  EXPECT_THROW(S->GetCellPolygons(1, 0, List), EAssertionFailed);
  EXPECT_THROW(S->GetCellPolygons(0, -1, List), EAssertionFailed);
  const LevelPoint T[] = {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}};
  EXPECT_THROW(S->AddPolygon(T, 0, 3), EAssertionFailed);
  EXPECT_THROW(S->AddPolygon(T, 2, 1), EAssertionFailed);
  // Coordinates beyond the sentinels and NaN cannot be placed.
  const LevelPoint Far[] = {{1, 1, 0}, {std::numeric_limits<float>::infinity(), 1, 0}, {1, 2, 0}};
  EXPECT_THROW(S->AddPolygon(Far, 0, 2), EAssertionFailed);
  const LevelPoint NotANumber[] = {{1, 1, 0}, {std::numeric_limits<float>::quiet_NaN(), 1, 0}, {1, 2, 0}};
  EXPECT_THROW(S->AddPolygon(NotANumber, 0, 2), EAssertionFailed);
}

}  // namespace separator_test
}  // namespace app
