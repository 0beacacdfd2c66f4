// Quads on the recording back end: the antialiased grid (its ring, its triangles and colours),
// coloured and textured quads, fills, and the projections between the scene and the screen.
#include "render3d/tests/SceneTestSupport.h"

#include <algorithm>
#include <set>

#include "render3d/DX11ShaderBlobs.h"

namespace app::scene_test {

namespace {

// The eye stands over the middle of the scene, 320 = 640 / 2 and 240 = 480 / 2, as far in front of
// depth 0 as the scene is high.
const T3DPoint DrawerEye{320, 240, -480};  // the drawer's eye for a 640 x 480 scene

// The third axis follows from the order of the other two: (1, 0, 0) and (0, 1, 0) give (0, 0, 1),
// away from an eye at negative depth. Negating one axis turns it round, which the back-facing test
// relies on.
T3DBasis Basis(T3DPoint O, T3DPoint A, T3DPoint B) {
  T3DBasis R;
  R.Init(O, A, B, CrossProduct3D(A, B));
  return R;
}

// An exact comparison, meant for points that are copied, such as a grid point handed on as a
// vertex. Computed points go through ExpectNear.
bool Same(const T3DPoint& A, const T3DPoint& B) { return A.X == B.X && A.Y == B.Y && A.Z == B.Z; }

void ExpectNear(const T3DPoint& Got, const T3DPoint& Want, const char* What) {
  EXPECT_NEAR(Got.X, Want.X, 1e-4) << What;
  EXPECT_NEAR(Got.Y, Want.Y, 1e-4) << What;
  EXPECT_NEAR(Got.Z, Want.Z, 1e-4) << What;
}

// A set drops the repeats of points that triangles share, so it tells which points are used but
// not how often. Entries from T.Count on are not read.
std::set<int32_t> PointsUsed(const TQuadTriangles& T) {
  std::set<int32_t> S;
  for (int32_t I = 0; I < T.Count; ++I)
    for (uint8_t P : T.Items[size_t(I)]) S.insert(P);
  return S;
}

}  // namespace

// The grid has four rows of four points, numbered row by row, with the quad itself at 5, 6, 9 and
// 10. An edge adds the cell beside it, and a corner cell comes only with both of its edges: left
// and top make 2 + 2 + 2 + 2 = 8 triangles, left and right only 6, all four edges 9 x 2 = 18.
TEST(SceneQuadGrid, TheEdgeFlagsChooseTheCells) {
  struct Case {
    uint8_t Flags;
    int32_t Triangles;
    std::set<int32_t> Points;
  };
  const Case Cases[] = {
      {0, 2, {5, 6, 9, 10}},
      {QuadEdgeLeft, 4, {4, 5, 6, 8, 9, 10}},
      {QuadEdgeTop, 4, {1, 2, 5, 6, 9, 10}},
      {QuadEdgeRight, 4, {5, 6, 7, 9, 10, 11}},
      {QuadEdgeBottom, 4, {5, 6, 9, 10, 13, 14}},
      {QuadEdgeLeft | QuadEdgeTop, 8, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
      {QuadEdgeLeft | QuadEdgeRight, 6, {4, 5, 6, 7, 8, 9, 10, 11}},
      {15, 18, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& C : Cases) {
    const TQuadTriangles T = QuadGridTriangles(C.Flags);
    // The count is checked beside the points because a cell emitted twice would leave the set of
    // points unchanged.
    EXPECT_EQ(T.Count, C.Triangles) << int(C.Flags);
    EXPECT_EQ(PointsUsed(T), C.Points) << int(C.Flags);
  }
}

TEST(SceneQuadGrid, TheRingIsTransparentInItsCornersColours) {
  const uint32_t C1 = 0xFF112233, C2 = 0xEE445566, C3 = 0xDD778899, C4 = 0xCCAABBCC;
  // C1 to C4 belong to points 5, 6, 9 and 10. Each ring point keeps the red, green and blue of its
  // nearest corner and loses its alpha whatever that was (FF, EE, DD or CC here), so that only the
  // alpha changes across the strip.
  const uint32_t Want[16] = {0x112233, 0x112233, 0x445566,   0x445566, 0x112233,   C1, C2, 0x445566,
                             0x778899, C3,       C4,       0xAABBCC, 0x778899, 0x778899, 0xAABBCC, 0xAABBCC};
  for (int32_t I = 0; I < 16; ++I) EXPECT_EQ(QuadGridColor(I, C1, C2, C3, C4), Want[I]) << I;
}

TEST(SceneQuadGrid, TheRingLiesOnePixelOutsideTheChosenEdges) {
  // With unit axes the quad covers (50, 60) to (150, 80). No screen is passed to the builder here,
  // and at depth 0 a pixel is then one unit, so the full ring runs from (49, 59) to (151, 81).
  const T3DBasis Flat = Basis({50, 60, 0}, {1, 0, 0}, {0, 1, 0});
  TQuadGrid G;
  BuildAntialiasedQuad(nullptr, G, Flat, {0, 0}, DrawerEye, {0, 0, 100, 20}, 15);
  const std::pair<int32_t, T3DPoint> Want[] = {
      {0, {49, 59, 0}},  {1, {50, 59, 0}},  {2, {150, 59, 0}}, {3, {151, 59, 0}}, {4, {49, 60, 0}},
      {5, {50, 60, 0}},  {6, {150, 60, 0}}, {7, {151, 60, 0}}, {8, {49, 80, 0}},  {9, {50, 80, 0}},
      {10, {150, 80, 0}}, {11, {151, 80, 0}}, {12, {49, 81, 0}}, {13, {50, 81, 0}}, {14, {150, 81, 0}},
      {15, {151, 81, 0}}};
  for (const auto& [I, P] : Want) ExpectNear(G.Points[I], P, std::to_string(I).c_str());
  // The ring repeats the texels of its corner.
  for (int32_t I : {0, 1, 4, 5}) EXPECT_TRUE(G.TexCoords[I].X == 0 && G.TexCoords[I].Y == 0) << I;
  // The grid holds plain texels, 100 and 20; they are divided by the texture's size only when the
  // quad is drawn.
  for (int32_t I : {10, 11, 14, 15}) EXPECT_TRUE(G.TexCoords[I].X == 100 && G.TexCoords[I].Y == 20) << I;

  // Only the chosen edge moves out; the corners follow it.
  BuildAntialiasedQuad(nullptr, G, Flat, {0, 0}, DrawerEye, {0, 0, 100, 20}, QuadEdgeLeft);
  ExpectNear(G.Points[4], {49, 60, 0}, "left");
  ExpectNear(G.Points[1], {50, 60, 0}, "top stays");
  // With the top edge not chosen, corner 0 moves left only and lands on point 4, just as point 1
  // lies on point 5. The cells between them have no area.
  ExpectNear(G.Points[0], {49, 60, 0}, "corner");
  ExpectNear(G.Points[7], {150, 60, 0}, "right stays");
}

TEST(SceneQuadGrid, TheRingGrowsWithDepthAndPointsOutwardOnAMirroredQuad) {
  TQuadGrid G;
  // Deeper in the scene a pixel covers more: the ring moves by 1 + depth x tan(pi/6) / 480.
  BuildAntialiasedQuad(nullptr, G, Basis({50, 60, 240}, {1, 0, 0}, {0, 1, 0}), {0, 0}, DrawerEye, {0, 0, 100, 20},
                       QuadEdgeLeft);
  // With a factor of tan(pi/6), about 0.577, the step is 1 + 240 x 0.577 / 480 = 1.289, which puts
  // the point near x = 48.711.
  EXPECT_NEAR(G.Points[4].X, 50 - (1 + 240 * PerspectiveFactor / 480), 1e-4);
  EXPECT_EQ(G.Points[4].Z, 240);
  // A quad whose first axis points left still gets its ring outside.
  BuildAntialiasedQuad(nullptr, G, Basis({50, 60, 0}, {-1, 0, 0}, {0, 1, 0}), {0, 0}, DrawerEye, {0, 0, 100, 20},
                       QuadEdgeLeft | QuadEdgeRight);
  // The quad runs from x = 50 down to x = 50 - 100 = -50, so outward is +1 at its left edge and -1
  // at its right one. A fixed direction per edge would put the ring inside the quad.
  ExpectNear(G.Points[4], {51, 60, 0}, "left edge, at the right on the screen");
  ExpectNear(G.Points[7], {-51, 60, 0}, "right edge, at the left on the screen");
}

TEST_F(SceneTest, TheRingIsOnePixelOfTheCameraWide) {
  Screen->BeginDraw();
  Screen->SetCamera({{0, 0, 640, 480}, {0, 0, 640, 480}, {320, 240}, {160, 120}, 0, 0});  // two pixels a unit
  TQuadGrid G;
  // The screen is passed so that the ring is measured by its current camera, which must be set
  // first. A pixel is half a unit here, hence 49.5 and 59.5. The eye is the middle of the 320 x
  // 240 units in view.
  BuildAntialiasedQuad(Screen, G, Basis({50, 60, 0}, {1, 0, 0}, {0, 1, 0}), {0, 0}, {160, 120, -240},
                       {0, 0, 100, 20}, QuadEdgeLeft | QuadEdgeTop);
  ExpectNear(G.Points[4], {49.5f, 60, 0}, "left");
  ExpectNear(G.Points[1], {50, 59.5f, 0}, "top");
  Screen->EndDraw(false);
}

TEST_F(SceneTest, AnEdgeOnQuadIsDrawnWithoutARing) {
  // A plane through the eye: every corner appears on one line.
  TQuadGrid G;
  // The plane lies at y = 240, the height of the eye, so its edges have no outside on the screen.
  // Each ring point then falls back to exactly the inner corner nearest to it.
  BuildAntialiasedQuad(Screen, G, Basis({0, 240, 0}, {1, 0, 0}, {0, 0, 1}), {0, 0}, DrawerEye, {0, 0, 100, 50}, 15);
  for (auto [Outer, Inner] : {std::pair{0, 5}, {1, 5}, {4, 5}, {3, 6}, {7, 6}, {12, 9}, {13, 9}, {15, 10}})
    EXPECT_TRUE(Same(G.Points[Outer], G.Points[Inner])) << Outer;
  RefPtr<TTestTexture> T = Texture(100, 50);
  TCustomTexture* One[1] = {T.Get()};
  Screen->BeginDraw();
  // All four edges are still asked for; the collapsed ring needs no special flags from the caller
  // and the quad goes out as one draw.
  Screen->DrawAntialiasedQuad(One, 1, G, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 15);
  EXPECT_EQ(Log()->DrawCount, 1);
  Screen->EndDraw(false);
}

TEST_F(SceneTest, OneEdgeDrawsItsStripFadingToTransparent) {
  const uint32_t C1 = 0xFF112233, C2 = 0xFF445566, C3 = 0xFF778899, C4 = 0xFFAABBCC;
  TQuadGrid G;
  BuildAntialiasedQuad(Screen, G, Basis({50, 60, 0}, {1, 0, 0}, {0, 1, 0}), {0, 0}, DrawerEye, {0, 0, 100, 20},
                       QuadEdgeLeft);
  RefPtr<TTestTexture> T = Texture(100, 20);
  TCustomTexture* One[1] = {T.Get()};
  Screen->BeginDraw();
  Screen->DrawAntialiasedQuad(One, 1, G, C1, C2, C3, C4, QuadEdgeLeft);
  ASSERT_EQ(Log()->Draws.size(), 1u);
  const TRecordedDraw& D = LastDraw();
  EXPECT_EQ(D.Triangles, 4);
  // Points of the ring that are not moved out coincide with others: the corners and the chosen
  // strip are looked for first.
  const int32_t Order[16] = {5, 6, 9, 10, 4, 7, 8, 11, 1, 2, 13, 14, 0, 3, 12, 15};
  // The first match wins, so the order decides between coinciding points. Points 1 and 5 share a
  // place here, but 1 is transparent and 5 has the colour C1; looking for 1 first would expect the
  // wrong colour.
  std::set<int32_t> Seen;
  for (const TVertexParams& V : D.Vertices) {
    const int32_t* Found = std::find_if(Order, Order + 16, [&](int32_t I) { return Same(G.Points[I], V.Position); });
    ASSERT_NE(Found, Order + 16);
    const int32_t I = *Found;
    Seen.insert(I);
    EXPECT_EQ(V.Color, QuadGridColor(I, C1, C2, C3, C4)) << I;
  }
  // The same points as the left edge's case in TheEdgeFlagsChooseTheCells, now read back from the
  // vertices drawn.
  EXPECT_EQ(Seen, (std::set<int32_t>{4, 5, 6, 8, 9, 10}));
  EXPECT_EQ(AlphaOf(QuadGridColor(4, C1, C2, C3, C4)), 0);
  EXPECT_FALSE(Screen->QuadBuffer->VertexAlpha);  // only for the call
  Screen->EndDraw(false);
}

TEST_F(SceneTest, PlaneTexturesReadTheirChromaAtHalfTheCoordinates) {
  RefPtr<TTestTexture> Y = Texture(64, 64), U = Texture(32, 32), V = Texture(32, 32);
  TCustomTexture* Planes[3] = {Y.Get(), U.Get(), V.Get()};
  TQuadGrid G;
  BuildAntialiasedQuad(Screen, G, Basis({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {0, 0}, DrawerEye, {16, 8, 48, 40}, 0);
  Screen->BeginDraw();
  Screen->DrawAntialiasedQuad(Planes, 3, G, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0);
  const TVertexParams& First = LastDraw().Vertices[1];  // point 5, the left top corner
  ASSERT_TRUE(Same(First.Position, G.Points[5]));
  // The chroma textures are half as large, so texel (16, 8) of the 64 x 64 plane is (8, 4) of a 32
  // x 32 one. Normalised, both give 16 / 64 = 8 / 32 = 0.25 and 8 / 64 = 4 / 32 = 0.125, the same
  // in every slot.
  for (int32_t Slot = 0; Slot < 3; ++Slot) {
    EXPECT_EQ(First.TexCoords[Slot].X, 0.25f) << Slot;
    EXPECT_EQ(First.TexCoords[Slot].Y, 0.125f) << Slot;
  }
  EXPECT_EQ(LastDraw().Stages.size(), 3u);
  // One texture and three planes are accepted; a pair is refused by an assertion.
  EXPECT_THROW(Screen->DrawAntialiasedQuad(Planes, 2, G, 0, 0, 0, 0, 0), EAssertionFailed);
  Screen->EndDraw(false);
}

TEST_F(SceneTest, ATexturedQuadCarriesItsOpacityAndNormalisedTexels) {
  RefPtr<TTestTexture> T = Texture(100, 20);
  const T3DPoint O{0, 0, 0}, AX{1, 0, 0}, AY{0, 1, 0};
  Screen->BeginDraw();
  T->Opacity = 0;
  Screen->DrawTexture(T, O, {0, 0}, AX, AY, {0, 0, 100, 20});
  // At opacity 0 the call ends before the texture is even filled, so an invisible quad costs no
  // upload.
  EXPECT_EQ(Log()->DrawCount, 0);
  EXPECT_EQ(T->Fills, 0);
  T->Opacity = 128;
  Screen->DrawTexture(T, O, {0, 0}, AX, AY, {0, 0, 100, 20});
  ASSERT_EQ(Log()->DrawCount, 1);
  ASSERT_EQ(LastDraw().Vertices.size(), 6u);
  // Opacity 128 is 0x80 and goes into the alpha of a white vertex colour.
  for (const TVertexParams& V : LastDraw().Vertices) EXPECT_EQ(V.Color, 0x80FFFFFFu);
  const TVertexParams& RightBottom = LastDraw().Vertices[2];
  EXPECT_TRUE(Same(RightBottom.Position, {100, 20, 0}));
  // The 100 x 20 texture is normalised by 128 x 32, the next powers of two, so its far corner lies
  // at 0.78125 and 0.625 instead of 1.
  EXPECT_EQ(RightBottom.TexCoords[0].X, 100.0f / 128);
  EXPECT_EQ(RightBottom.TexCoords[0].Y, 20.0f / 32);
  EXPECT_THROW(Screen->DrawTexture(nullptr, O, {0, 0}, AX, AY, {0, 0, 1, 1}), EAssertionFailed);
  Screen->EndDraw(false);
}

TEST_F(SceneTest, AColouredQuadWithoutTexturesTakesItsGeometryFromTheFirstRectangle) {
  const uint32_t C1 = 0xFF000001, C2 = 0xFF000002, C3 = 0xFF000003, C4 = 0xFF000004;
  const TFloatRect Rects[1] = {{0, 0, 4, 5}};
  Screen->BeginDraw();
  Screen->DrawColoredQuad({}, 0, {10, 20, 0}, {1, 2}, {2, 0, 0}, {0, 3, 0}, Rects, C1, C2, C3, C4);
  const TRecordedDraw& D = LastDraw();
  EXPECT_EQ(D.Code, ShaderBlobCode(sb_PSVertexColor));
  ASSERT_EQ(D.Vertices.size(), 6u);
  // Left bottom, left top, right bottom; right bottom, left top, right top.
  const T3DPoint LB{8, 29, 0}, LT{8, 14, 0}, RB{16, 29, 0}, RT{16, 14, 0};
  // The colours here start at the left bottom corner and go on to left top, right bottom and right
  // top, unlike the grid, where C1 is the left top.
  const std::pair<T3DPoint, uint32_t> Want[6] = {{LB, C1}, {LT, C2}, {RB, C3}, {RB, C3}, {LT, C2}, {RT, C4}};
  for (size_t I = 0; I < 6; ++I) {
    ExpectNear(D.Vertices[I].Position, Want[I].first, std::to_string(I).c_str());
    EXPECT_EQ(D.Vertices[I].Color, Want[I].second) << I;
  }
  TCustomTexture* Eight[8] = {};
  const TFloatRect EightRects[8] = {};
  try {
    // The textures are all null, so the message is checked as well: it shows that the count was
    // refused, not a null entry.
    Screen->DrawColoredQuad(Eight, 8, {}, {}, {}, {}, EightRects, 0, 0, 0, 0);
    ADD_FAILURE() << "eight textures were accepted";
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(E.Message.find(u"Too Many Textures at T3DScreen.DrawColoredQuad"), std::u16string::npos);
  }
  Screen->EndDraw(false);
}

TEST_F(SceneTest, AFillIsTwoVertexColouredTriangles) {
  Screen->BeginDraw();
  Screen->FillQuad({0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}, 1, 2, 3, 4);
  const TRecordedDraw& D = LastDraw();
  EXPECT_EQ(D.Code, ShaderBlobCode(sb_PSVertexColor));
  EXPECT_TRUE(D.Stages.empty());
  ASSERT_EQ(D.Vertices.size(), 6u);
  // The colours serve as corner numbers: the quad is split along the diagonal from corner 2 to
  // corner 3, which both triangles share.
  const uint32_t Colors[6] = {1, 2, 3, 2, 4, 3};
  for (size_t I = 0; I < 6; ++I) EXPECT_EQ(D.Vertices[I].Color, Colors[I]) << I;
  EXPECT_TRUE(Same(D.Vertices[4].Position, {10, 10, 0}));
  EXPECT_EQ(D.Vertices[4].TexCoords[0].X, 10);  // an untextured point carries its own position
  Screen->EndDraw(false);
}

// Depth 0 is the plane of the screen, where the perspective scale is 1 wherever the eye stands, be
// it near, far or off to the side.
TEST(SceneProjection, APointAtDepthZeroStaysWhereItIs) {
  for (const T3DPoint& Eye : {DrawerEye, T3DPoint{0, 0, -1}, T3DPoint{100, -50, -2000}})
    for (const T3DPoint& P : {T3DPoint{10, 20, 0}, T3DPoint{-5, 300, 0}, T3DPoint{0, 0, 0}}) {
      const TFloatPoint S = ProjectPointToScreen(P, Eye, PerspectiveFactor);
      EXPECT_NEAR(S.X, P.X, 1e-4);
      EXPECT_NEAR(S.Y, P.Y, 1e-4);
    }
}

TEST(SceneProjection, AScreenPointGoesBackToItsPlaneCoordinates) {
  // As the hit test does it: the plane point of a screen point, in the plane's own coordinates.
  const T3DPoint O{50, 60, 100}, A{1, 0, 0.2f}, B{0, 1, 0};
  // An origin followed by two directions, not three points of the plane.
  const T3DPoint Plane[3] = {O, A, B};
  const T3DPoint Q{50 + 10, 60 + 5, 100 + 2};  // 10 along A, 5 along B
  const TFloatPoint S = ProjectPointToScreen(Q, DrawerEye, PerspectiveFactor);
  T3DPoint P;
  ScreenPointToPlane(P, S, Plane, DrawerEye, PerspectiveFactor);
  EXPECT_NEAR(P.X, Q.X, 1e-3);
  EXPECT_NEAR(P.Y, Q.Y, 1e-3);
  EXPECT_NEAR(P.Z, Q.Z * PerspectiveFactor, 1e-3);  // depth in the perspective's units
  // P.Z comes back as about 102 x 0.577 = 58.9, so the coordinates must be taken with the same
  // factor; plain scene depth would give wrong ones on this tilted plane.
  const T3DPoint UV = Basis(O, A, B).CoordsOfScaled(P, PerspectiveFactor);
  EXPECT_NEAR(UV.X, 10, 1e-3);
  EXPECT_NEAR(UV.Y, 5, 1e-3);
}

TEST(SceneProjection, AnEyeAtDepthZeroIsRefused) {
  const T3DPoint Plane[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  T3DPoint P;
  try {
    ScreenPointToPlane(P, {1, 1}, Plane, {0, 0, 0}, PerspectiveFactor);
    ADD_FAILURE() << "an eye at depth 0 was accepted";
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(E.Message.find(u"  Camera.Z = 0  "), std::u16string::npos);
  }
}

TEST(SceneProjection, BackFacingMeansTheThirdAxisPointsAwayFromTheEye) {
  // The plain right and down axes are the back-facing case, as their product points into the
  // scene; mirroring the first axis turns the quad to the eye.
  EXPECT_TRUE(IsQuadBackFacing(Basis({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), DrawerEye));
  EXPECT_FALSE(IsQuadBackFacing(Basis({0, 0, 0}, {-1, 0, 0}, {0, 1, 0}), DrawerEye));
}

TEST(SceneProjection, NearlyParallelEdges) {
  struct Case {
    TFlatVector A, B;
    bool Want;
  };
  // Opposite directions count as parallel: (-10, 0.5) is about 3 degrees off the line and passes,
  // (10, 2) is about 11 degrees off and does not. Very short or zero edges count too, even at
  // right angles, as with 0.05 against 10.
  const Case Cases[] = {
      {{10, 0}, {0, 10}, false}, {{10, 0}, {-10, 0.5f}, true}, {{10, 0}, {10, 2}, false},
      {{0.05f, 0}, {0, 10}, true}, {{10, 0}, {0, 0.09f}, true}, {{0, 0}, {0, 0}, true},
  };
  for (const Case& C : Cases) EXPECT_EQ(IsNearlyParallel(C.A, C.B), C.Want) << C.A.X << "," << C.A.Y << " " << C.B.X << "," << C.B.Y;
}

}  // namespace app::scene_test
