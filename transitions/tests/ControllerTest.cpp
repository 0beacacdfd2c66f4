// The effect controller: its grid and tiles, and the multi tile that cuts alpha triangles along
// the grid and hands each cell's pieces to that cell's tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "transitions/tests/FilterTestSupport.h"

namespace app::filter_test {
namespace {

class ControllerTest : public FilterTest {};

TEST_F(ControllerTest, GridTilesAndBounds) {
  RefPtr<TRecordingController> C = New<TRecordingController>(TRect{10, 20, 110, 220}, 2, 4);
  EXPECT_EQ(C->Columns, 2);
  EXPECT_EQ(C->Rows, 4);
  TEffTile* T = C->GetTile(1, 3);
  EXPECT_EQ(T->Rect, (TRect{60, 170, 110, 220}));
  EXPECT_EQ(T->Index, (TPoint{1, 3}));
  EXPECT_EQ(T->Controller, C.Get());
  EXPECT_EQ(C->GetTile(1, 3), T);  // made once
  TRect B;
  C->GetBounds(B);
  EXPECT_EQ(B, (TRect{10, 20, 110, 220}));
  for (const TPoint P : {TPoint{2, 0}, TPoint{0, 4}, TPoint{-1, 0}, TPoint{0, -1}})
    EXPECT_EQ(AssertionText([&] { C->GetTile(P.X, P.Y); }), "TEffController.GetTile: no such tile (kvTriController.cpp")
        << P.X << "," << P.Y;
  // Edges are truncated; a new grid frees every tile, the multi tile too.
  C->GetMultiTile();
  const float X[3] = {0.9f, 50.5f, 99.99f}, Y[2] = {-0.5f, 40.7f};
  C->SetGrid(X, 2, Y, 1);
  EXPECT_EQ(C->MultiTile, nullptr);
  EXPECT_EQ(C->GetTile(0, 0)->Rect, (TRect{0, 0, 50, 40}));
  C->GetBounds(B);
  EXPECT_EQ(B, (TRect{0, 0, 99, 40}));
  EXPECT_NE(C->GetMultiTile(), nullptr);
  EXPECT_EQ(C->GetMultiTile()->Separator->Columns, 2);
  C->SetGrid(X, 0, Y, 0);
  C->GetBounds(B);
  EXPECT_EQ(B, TRect());
}

TEST_F(ControllerTest, TheMultiTileCutsAlongTheGridAndFillsEachCell) {
  RefPtr<TRecordingController> C = New<TRecordingController>(TRect{0, 0, 100, 100}, 2, 2);
  TMultiTile* M = C->GetMultiTile();
  M->BeginTriangles(true, false);
  // The alpha falls from 255 on the top row to 0 at y = 90.
  const LevelPoint Tri[3] = {{10, 10, 255}, {90, 10, 255}, {10, 90, 0}};
  M->AddTriangles(Tri);
  EXPECT_TRUE(C->Triangles.empty());  // drawn only at the end
  M->EndTriangles();
  double Area = 0;
  for (const TRecordedTriangle& T : C->Triangles) {
    EXPECT_EQ(T.Op, TOp::Alpha);
    EXPECT_TRUE(T.Textured);
    EXPECT_FALSE(T.Flag);
    const TRect R = C->GetTile(T.Tile.X, T.Tile.Y)->Rect;
    for (const LevelPoint& P : T.Src) {
      EXPECT_GE(P.X, R.Left);
      EXPECT_LE(P.X, R.Right);
      EXPECT_GE(P.Y, R.Top);
      EXPECT_LE(P.Y, R.Bottom);
    }
    Area += geometry_test::Area({T.Src[0], T.Src[1], T.Src[2]});
  }
  EXPECT_NEAR(Area, 3200, 1e-3);
  // Three cells hold a piece; the lower right one nothing.
  for (const TPoint Cell : {TPoint{0, 0}, TPoint{1, 0}, TPoint{0, 1}})
    EXPECT_TRUE(std::any_of(C->Triangles.begin(), C->Triangles.end(),
                            [&](const TRecordedTriangle& T) { return T.Tile == Cell; }));
  const geometry_test::TriangleSink Picture = C->AlphaPicture();
  EXPECT_NEAR(*Picture.LevelAt(30, 30), 255 - 20.0 / 80 * 255, 1e-3);
  EXPECT_NEAR(*Picture.LevelAt(60, 20), 255 - 10.0 / 80 * 255, 1e-3);
  EXPECT_FALSE(Picture.LevelAt(80, 80).has_value());
  // The next frame starts empty.
  C->Triangles.clear();
  M->BeginTriangles(true, false);
  M->EndTriangles();
  EXPECT_TRUE(C->Triangles.empty());
}

TEST_F(ControllerTest, TheMultiTileTakesAlphaTrianglesOnly) {
  RefPtr<TRecordingController> C = New<TRecordingController>(TRect{0, 0, 100, 100});
  TMultiTile* M = C->GetMultiTile();
  const LevelPoint S[3] = {};
  const TFloatPoint P[3] = {};
  const T3DPoint P3[3] = {};
  const uint32_t K[3] = {};
  const std::string Expected = "Not Supported Yet (kvTriController.cpp";
  EXPECT_EQ(AssertionText([&] { M->AddColoredTriangles(P, K); }), Expected);
  EXPECT_EQ(AssertionText([&] { M->AddMappedTriangles(S, P); }), Expected);
  EXPECT_EQ(AssertionText([&] { M->AddColoredTriangles3D(P3, K); }), Expected);
  EXPECT_EQ(AssertionText([&] { M->AddMappedTriangles3D(S, P3); }), Expected);
}

TEST_F(ControllerTest, WithoutAGridTheMultiTileDrawsNothing) {
  // An effect area without size yet: filters draw through it without failing.
  RefPtr<TRecordingController> C = New<TRecordingController>(TRect{0, 0, 100, 100});
  const float None[1] = {0};
  C->SetGrid(None, 0, None, 0);
  TMultiTile* M = C->GetMultiTile();
  EXPECT_EQ(M->Separator, nullptr);
  M->BeginTriangles(true, false);
  const LevelPoint Tri[3] = {{10, 10, 255}, {90, 10, 255}, {10, 90, 0}};
  M->AddTriangles(Tri);
  M->EndTriangles();
  EXPECT_TRUE(C->Triangles.empty());
  EXPECT_EQ(AssertionText([] { New<TMultiTile>(nullptr); }), "TMultiTile: no controller (kvTriController.cpp");
}

}  // namespace
}  // namespace app::filter_test
