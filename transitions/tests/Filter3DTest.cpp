// The clock, broom, curl, flip and swap transitions on a recording controller.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "transitions/kvDrawFilter2.h"
#include "transitions/tests/FilterTestSupport.h"

namespace app::filter_test {
namespace {

constexpr double Pi = std::numbers::pi;

class Filter3DTest : public FilterTest {};

// The alpha of the picture at (X, Y); 0 where nothing is drawn.
double AlphaAt(const TRecordingController* C, double X, double Y) {
  const std::optional<double> A = C->AlphaPicture().LevelAt(X, Y);
  return A ? *A : 0;
}

TEST_F(Filter3DTest, EaseCurve) {
  const double Cases[][2] = {{0, 0}, {0.25, 0.125}, {0.5, 0.5}, {0.75, 0.875}, {1, 1}};
  for (const auto& C : Cases) EXPECT_DOUBLE_EQ(EaseCurve(C[0]), C[1]) << C[0];
}

TEST_F(Filter3DTest, TheClockSweepsClockwiseOrMirrored) {
  const TRect R{0, 0, 100, 100};
  for (const bool Mirror : {false, true}) {
    RefPtr<TClockEffect> F = New<TClockEffect>(0.5f, 0.5f, Mirror);
    SetupAt(F, R, 0, 2);
    RefPtr<TRecordingController> C = New<TRecordingController>(R, 2, 2);
    F->Draw(C);
    EXPECT_TRUE(C->Triangles.empty());
    // A quarter: twelve to three o'clock, or twelve to nine mirrored.
    F->SetPosition(250);
    F->Draw(C);
    EXPECT_NEAR(AlphaAt(C, 80, 20), Mirror ? 0 : 255, 1e-3) << Mirror;
    EXPECT_NEAR(AlphaAt(C, 20, 20), Mirror ? 255 : 0, 1e-3) << Mirror;
    EXPECT_NEAR(AlphaAt(C, 50, 80), 0, 1e-3) << Mirror;
    C->Triangles.clear();
    F->SetPosition(1000);
    F->Draw(C);
    for (const double X : {1.0, 50.0, 99.0})
      for (const double Y : {1.0, 50.0, 99.0}) EXPECT_NEAR(AlphaAt(C, X, Y), 255, 1e-3);
    EXPECT_EQ(F->Tile, nullptr);
  }
}

TEST_F(Filter3DTest, BroomCodesAboveEightRunInReverse) {
  const TRect R{0, 0, 100, 100};
  RefPtr<TBroomEffect> F = New<TBroomEffect>(9, 0);
  EXPECT_EQ(F->Shape, 1);
  EXPECT_TRUE(F->Reverse);
  SetupAt(F, R, 0, 5);
  RefPtr<TRecordingController> C = New<TRecordingController>(R);
  F->Draw(C);
  EXPECT_TRUE(Is<TBroomUp>(F->Broom.Get()));
  // Reversed, the run starts with everything swept and ends with nothing.
  for (const double X : {2.0, 50.0, 98.0}) EXPECT_NEAR(AlphaAt(C, X, 50), 255, 1e-3);
  C->Triangles.clear();
  F->SetPosition(1000);
  F->Draw(C);
  for (const double X : {2.0, 50.0, 98.0}) EXPECT_NEAR(AlphaAt(C, X, 50), 0, 1e-3);
  // Forward: swept at the end.
  RefPtr<TBroomEffect> Right = New<TBroomEffect>(2, 0);
  EXPECT_FALSE(Right->Reverse);
  SetupAt(Right, R, 1, 5);
  C->Triangles.clear();
  Right->Draw(C);
  EXPECT_TRUE(Is<TBroomRight>(Right->Broom.Get()));
  for (const double X : {2.0, 50.0, 98.0}) EXPECT_NEAR(AlphaAt(C, X, 50), 255, 1e-3);
}

TEST_F(Filter3DTest, RollTypesByModeAndCorner) {
  const int32_t Straight[8] = {1, 4, 2, 3, 2, 3, 1, 4};
  const int32_t Diagonal[8] = {5, 7, 8, 6, 8, 6, 5, 7};
  for (int32_t Corner = 1; Corner <= 8; ++Corner) {
    EXPECT_EQ(New<TRollEffect2>(14, Corner)->RollType(), Straight[Corner - 1]) << Corner;
    EXPECT_EQ(New<TRollEffect2>(15, Corner)->RollType(), Diagonal[Corner - 1]) << Corner;
    EXPECT_EQ(New<TRollEffect2>(14, Corner)->Reverse, Corner > 4);
  }
  EXPECT_EQ(AssertionText([] { New<TRollEffect2>(13, 1)->RollType(); }),
            "TRollEffect2: invalid roll mode or corner (kvDrawFilter2.cpp");
  EXPECT_EQ(AssertionText([] { New<TRollEffect2>(14, 9)->RollType(); }),
            "TRollEffect2: invalid roll mode or corner (kvDrawFilter2.cpp");
}

TEST_F(Filter3DTest, TheCurlsRadiusAndStrip) {
  struct Case {
    int32_t Radius, Used;
    float Step;
  };
  for (const Case K : {Case{1, 2, 3}, Case{-5, 2, 3}, Case{50, 50, 5}, Case{99, 99, 9}, Case{150, 150, 8}}) {
    RefPtr<TRollEffect2> F = New<TRollEffect2>(14, 1);
    F->Radius = K.Radius;
    SetupAt(F, {0, 0, 200, 100}, 0.5);
    RefPtr<TRecordingController> C = New<TRecordingController>(TRect{0, 0, 200, 100});
    F->Draw(C);
    ASSERT_NE(F->Roller, nullptr);
    EXPECT_EQ(F->Roller->Radius, K.Used) << K.Radius;
    EXPECT_EQ(F->Roller->Step, K.Step) << K.Radius;
    EXPECT_EQ(F->Roller->MaxAngle, float(Pi));
    EXPECT_EQ(F->Roller->BrightMin, 50);
  }
  RefPtr<TRollEffect2> Pipe = New<TRollEffect2>(14, 1);
  Pipe->Pipe = true;
  SetupAt(Pipe, {0, 0, 200, 100}, 0.5);
  RefPtr<TRecordingController> C = New<TRecordingController>(TRect{0, 0, 200, 100});
  Pipe->Draw(C);
  EXPECT_EQ(Pipe->Roller->Radius, 2);
  EXPECT_LE(Pipe->Roller->MaxAngle, 4.712389f);  // a whole turn is drawn as three quarters
}

TEST_F(Filter3DTest, TheCurlEndsFlatAndShowsItsBackInColour) {
  const TRect R{0, 0, 200, 100};
  RefPtr<TRollEffect2> F = New<TRollEffect2>(14, 1);
  F->Radius = 20;
  F->UseColor = true;
  F->Color = {40, 80, 200};  // blue, green, red
  SetupAt(F, R, 1);
  RefPtr<TRecordingController> C = New<TRecordingController>(R, 2, 2);
  F->Draw(C);
  // Flat: the front face covers the picture, every point in its own place.
  double Area = 0;
  for (const TRecordedTriangle& T : C->Triangles) {
    ASSERT_EQ(T.Op, TOp::Mapped3D);
    EXPECT_TRUE(T.Textured);
    EXPECT_TRUE(T.Flag);
    for (int32_t I = 0; I < 3; ++I) {
      EXPECT_NEAR(T.Dst[I].X, T.Src[I].X, 1e-3);
      EXPECT_NEAR(T.Dst[I].Y, T.Src[I].Y, 1e-3);
      EXPECT_EQ(T.Dst[I].Z, 0);
    }
    Area += geometry_test::Area({T.Src[0], T.Src[1], T.Src[2]});
  }
  EXPECT_NEAR(Area, 200 * 100, 1e-2);
  // Midway the back of the curl is drawn untextured in the colour shaded by its brightness.
  C->Triangles.clear();
  F->SetPosition(500);
  F->Draw(C);
  const std::vector<TRecordedTriangle> Back = C->Of(TOp::Colored3D);
  ASSERT_FALSE(Back.empty());
  for (const TRecordedTriangle& T : Back) {
    EXPECT_FALSE(T.Textured);
    for (const uint32_t K : T.Colours) {
      EXPECT_EQ(K >> 24, 255u);
      const uint32_t Red = K >> 16 & 0xFF, Blue = K & 0xFF;
      // 200 b >> 8 and 40 b >> 8 for one brightness b of 50..255.
      EXPECT_GE(Red, 200u * 50 >> 8);
      EXPECT_LE(Red, 200u * 255 >> 8);
      EXPECT_NEAR(double(Blue), 40.0 * Red / 200, 1.0);
    }
  }
  EXPECT_FALSE(C->Of(TOp::Mapped3D).empty());
}

TEST_F(Filter3DTest, TheFlipIsEdgeOnAtHalfway) {
  const TRect R{0, 0, 200, 100};
  RefPtr<TOverturnEffect> F = New<TOverturnEffect>(2, 0.5f, false, false);
  EXPECT_TRUE(F->ExtendEdges);
  SetupAt(F, R, 0.5);
  RefPtr<TRecordingController> C = New<TRecordingController>(R, 2, 1);
  F->Draw(C);
  // First the background, untextured black, on each tile.
  const std::vector<TRecordedTriangle> Black = C->Of(TOp::Colored);
  ASSERT_EQ(Black.size(), 4u);
  for (const TRecordedTriangle& T : Black) {
    EXPECT_FALSE(T.Textured);
    for (const uint32_t K : T.Colours) EXPECT_EQ(K, 0xFF000000u);
  }
  const std::vector<TRecordedTriangle> Slide = C->Of(TOp::Mapped3D);
  ASSERT_EQ(Slide.size(), 4u);
  for (const TRecordedTriangle& T : Slide) {
    EXPECT_TRUE(T.Flag);
    for (int32_t I = 0; I < 3; ++I) {
      EXPECT_EQ(T.Src[I].V, 100);
      EXPECT_NEAR(T.Dst[I].X, 100, 1e-3);  // every point on the axis
    }
  }
  // At the start the shade is full and the quad is the picture.
  F->SetPosition(0);
  C->Triangles.clear();
  F->Draw(C);
  for (const TRecordedTriangle& T : C->Of(TOp::Mapped3D))
    for (int32_t I = 0; I < 3; ++I) {
      EXPECT_EQ(T.Src[I].V, 255);
      EXPECT_EQ(T.Dst[I].X, T.Src[I].X);
      EXPECT_EQ(T.Dst[I].Y, T.Src[I].Y);
      EXPECT_EQ(T.Dst[I].Z, 0);
    }
  EXPECT_EQ(TOverturnEffect::Shade(Pi / 2), 100);
  EXPECT_EQ(TOverturnEffect::Shade(0), 255);
  EXPECT_EQ(TOverturnEffect::Shade(Pi), 255);
}

TEST_F(Filter3DTest, FlipCornersByDirection) {
  // An eighth of a turn over 200 x 100 with volume 0.5: the moving edge comes in by
  // 100 (1 - cos 45°) and recedes 2 x 0.5 x 100 sin 45° (one edge stays put), or the two edges
  // go 0.5 x 100 sin 45° back and forth about the centre line (spin).
  const TRect G{0, 0, 200, 100};
  const double A = Pi / 4, M = 100 * std::cos(A), Z = 0.5 * 100 * std::sin(A);
  struct Case {
    int32_t Direction;
    bool Spin;
    double LeftX, RightX, LeftZ, RightZ;
  };
  const Case Cases[] = {
      {2, false, 100 - M, 100 + M, 2 * Z, 0},
      {1, false, 100 - M, 100 + M, 0, 2 * Z},
      {2, true, 100 - M, 100 + M, Z, -Z},
      {1, true, 100 - M, 100 + M, -Z, Z},
  };
  for (const Case& K : Cases) {
    RefPtr<TOverturnEffect> F = New<TOverturnEffect>(K.Direction, 0.5f, K.Spin, false);
    EXPECT_EQ(F->Direction, K.Direction + (K.Spin ? 4 : 0));
    T3DPoint C[4];
    F->TurnCorners(G, A, C);
    EXPECT_NEAR(C[0].X, K.LeftX, 1e-3) << K.Direction << K.Spin;
    EXPECT_NEAR(C[3].X, K.RightX, 1e-3);
    EXPECT_NEAR(C[0].Z, K.LeftZ, 1e-3) << K.Direction << K.Spin;
    EXPECT_NEAR(C[3].Z, K.RightZ, 1e-3) << K.Direction << K.Spin;
    EXPECT_EQ(C[0].Y, 0);
    EXPECT_EQ(C[3].Y, 100);
  }
  // About a horizontal axis the bottom edge takes the right edge's depth.
  RefPtr<TOverturnEffect> H = New<TOverturnEffect>(4, 0.5f, false, false);
  T3DPoint C[4];
  H->TurnCorners(G, A, C);
  const double HM = 50 * std::cos(A), HZ = 0.5 * 50 * std::sin(A);
  EXPECT_NEAR(C[0].Y, 50 - HM, 1e-3);
  EXPECT_NEAR(C[3].Y, 50 + HM, 1e-3);
  EXPECT_NEAR(C[0].Z, 2 * HZ, 1e-3);
  EXPECT_NEAR(C[3].Z, 0, 1e-3);
  // Past a quarter turn the slide is not shown mirrored.
  RefPtr<TOverturnEffect> F = New<TOverturnEffect>(2, 0.5f, false, false);
  F->TurnCorners(G, 3 * Pi / 4, C);
  EXPECT_LT(C[0].X, C[3].X);
  EXPECT_EQ(AssertionText([&] { New<TOverturnEffect>(9, 0.5f, false, false)->TurnCorners(G, A, C); }),
            "TOverturnEffect: invalid direction (kvDrawFilter2.cpp");
}

TEST_F(Filter3DTest, TheSwapAtTheStart) {
  const TRect R{0, 0, 200, 100};
  RefPtr<TTwoSlidesEffect> F = New<TTwoSlidesEffect>(1, 4, 1, 60);
  EXPECT_DOUBLE_EQ(F->AngleRad, Pi / 3);
  SetupAt(F, R, 0);
  RefPtr<TRecordingController> C = New<TRecordingController>(R);
  // First call of the frame: the background, then the incoming slide at T = 1 with the
  // negative size: no displacement (sin π), depth 100 x 4 plus the tilt sin 60° x (-200 - x).
  F->Draw(C);
  EXPECT_EQ(F->DrawCount, 1);
  EXPECT_EQ(C->Of(TOp::Colored).size(), 2u);
  std::vector<TRecordedTriangle> In = C->Of(TOp::Mapped3D);
  ASSERT_EQ(In.size(), 4u);  // the slide and its reflection
  for (int32_t K = 0; K < 2; ++K)
    for (int32_t I = 0; I < 3; ++I) {
      const TRecordedTriangle& T = In[size_t(K)];
      EXPECT_NEAR(T.Dst[I].X, T.Src[I].X, 1e-3);
      EXPECT_EQ(T.Dst[I].Y, T.Src[I].Y);
      EXPECT_NEAR(T.Dst[I].Z, 400 + std::sin(Pi / 3) * (-200 - T.Src[I].X), 1e-2);
      EXPECT_EQ(T.Src[I].V, 255);
    }
  // The reflection: rows from a third down, mirrored about the bottom, darkening away from it.
  for (int32_t K = 2; K < 4; ++K)
    for (int32_t I = 0; I < 3; ++I) {
      const TRecordedTriangle& T = In[size_t(K)];
      EXPECT_GE(T.Src[I].Y, 33);
      EXPECT_EQ(T.Dst[I].Y, 200 - T.Src[I].Y);
      EXPECT_NEAR(T.Src[I].V, 192 * T.Src[I].Y / 100 - 64, 1e-3);
    }
  // Second call: the outgoing slide at T = 0, where it is, flat.
  C->Triangles.clear();
  F->Draw(C);
  EXPECT_EQ(F->DrawCount, 2);
  EXPECT_TRUE(C->Of(TOp::Colored).empty());
  for (const TRecordedTriangle& T : C->Of(TOp::Mapped3D))
    for (int32_t I = 0; I < 3; ++I) {
      if (T.Src[I].V != 255) continue;  // the reflection
      EXPECT_EQ(T.Dst[I].X, T.Src[I].X);
      EXPECT_EQ(T.Dst[I].Z, 0);
    }
}

TEST_F(Filter3DTest, TheSwapChangesItsOrderAtHalfway) {
  const TRect R{0, 0, 200, 100};
  // Which call gets the incoming slide (T = 1 - B, negative size): the first before halfway, the
  // second from halfway on.
  for (const double P : {0.49, 0.5, 0.6}) {
    RefPtr<TTwoSlidesEffect> F = New<TTwoSlidesEffect>(3, 4, 1, 60);
    SetupAt(F, R, P);
    const double B = EaseCurve(F->Progress());
    for (int32_t Call = 1; Call <= 2; ++Call) {
      RefPtr<TRecordingController> C = New<TRecordingController>(R);
      F->Draw(C);
      const bool Incoming = (Call == 1) == (P < 0.5);
      const double T = Incoming ? 1 - B : B, DY = Incoming ? -100 : 100;
      const TRecordedTriangle S = C->Of(TOp::Mapped3D).front();
      const double Y = S.Src[0].Y;
      EXPECT_NEAR(S.Dst[0].Y, Y + std::sin(T * Pi) * DY, 1e-3) << P << " call " << Call;
      EXPECT_NEAR(S.Dst[0].Z, T * 100 * 4 + std::sin(T * Pi / 3) * (DY - Y), 1e-2) << P << " call " << Call;
      EXPECT_EQ(C->Of(TOp::Mapped3D).size(), 2u);  // no reflection for vertical moves
    }
  }
}

}  // namespace
}  // namespace app::filter_test
