// The painter: the paint bracket and its assertions, solid fills with anti-aliased edges, strokes,
// malformed paths, the clip, the point transform with far coordinates, and the linear gradient.
#include "raster/kvRasterizerUtils.h"

#include <gtest/gtest.h>

#include <limits>

#include "raster/kvRasterizerTypes.h"
#include "raster/kvSvgUtils.h"
#include "raster/tests/RasterTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/kvPixelFormat.h"

namespace app::testing {
namespace {

class RasterHelperTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
  }
  RefPtr<TRasterHelper> H = New<TRasterHelper>();
  void TearDown() override {
    if (H->IsPainting()) H->EndPaint();
  }
};

constexpr uint32_t Red = 0xFFFF0000u;
constexpr uint32_t Blue = 0xFF0000FFu;

TPath Rect(float X, float Y, float W, float Ht) {
  TPath P;
  PathAddRect(P, X, Y, W, Ht);
  return P;
}

TEST_F(RasterHelperTest, PaintBracketAssertions) {
  EXPECT_TRUE(Contains(AssertionText([&] { H->BeginPaint(0, 10, Red); }),
                       "TRasterHelper.BeginPaint: W or H = 0 (kvRasterizerUtils.cpp"));
  EXPECT_FALSE(H->IsPainting());  // nothing was made
  EXPECT_FALSE(AssertionText([&] { H->BeginPaint(10, -1, Red); }).empty());
  EXPECT_FALSE(H->IsPainting());
  // A size no bitmap of the painter may have is refused before anything is allocated.
  EXPECT_TRUE(Contains(AssertionText([&] { H->BeginPaint(MaxPaintSide + 1, 1, Red); }), "too large"));
  EXPECT_TRUE(Contains(AssertionText([&] { H->BeginPaint(20000, 20000, Red); }), "too large"));
  EXPECT_FALSE(H->IsPainting());
  EXPECT_TRUE(Contains(AssertionText([&] { H->EndPaint(); }), "No Previous Call of TRasterHelper.BeginPaint"));

  H->BeginPaint(3, 2, Red);
  EXPECT_TRUE(Contains(AssertionText([&] { H->BeginPaint(3, 2, Red); }), "Previous TRasterHelper.BeginPaint not Closed"));
  RefPtr<TDirectBitmap> B = H->EndPaint();
  ASSERT_TRUE(B);
  EXPECT_EQ(B->Width, 3);
  EXPECT_EQ(B->PixelFormat, PixelFormatA8R8G8B8);
  EXPECT_EQ(PixelAt(B.Get(), 2, 1), Red);

  EXPECT_TRUE(Contains(AssertionText([&] { H->BeginPaintOn(nullptr); }), "ABitmap Parameter Not Assigned"));
  RefPtr<TDirectBitmap> Rgb = New<TDirectBitmap>(2, 2, PixelFormatR8G8B8);
  EXPECT_TRUE(Contains(AssertionText([&] { H->BeginPaintOn(Rgb.Get()); }), "Ivalid ABitmap PixelFormat"));
  EXPECT_FALSE(H->IsPainting());
  for (TPixelFormat* F : {PixelFormatA8R8G8B8, PixelFormatA8B8G8R8, PixelFormatA8r8g8b8}) {
    RefPtr<TDirectBitmap> Own = New<TDirectBitmap>(2, 2, F);
    H->BeginPaintOn(Own.Get());
    EXPECT_EQ(H->EndPaint(), Own);
  }
  H->Color = 0x80123456u;
  H->BeginPaintClear(2, 2);
  EXPECT_EQ(PixelAt(H->EndPaint().Get(), 1, 1), 0x00123456u);
}

TEST_F(RasterHelperTest, FillsWithAntialiasedEdges) {
  H->BeginPaint(6, 4, 0);
  H->Color = Red;
  EXPECT_TRUE(H->DrawPath(Rect(1, 1, 3.5f, 2), false));
  RefPtr<TDirectBitmap> B = H->EndPaint();
  EXPECT_EQ(PixelAt(B.Get(), 0, 1), 0u);
  EXPECT_EQ(PixelAt(B.Get(), 1, 1), Red);
  EXPECT_EQ(PixelAt(B.Get(), 3, 2), Red);
  EXPECT_EQ(PixelAt(B.Get(), 4, 1), 0x7FFF0000u);  // half covered: alpha 255 * 128 / 256
  EXPECT_EQ(PixelAt(B.Get(), 5, 1), 0u);
  EXPECT_EQ(PixelAt(B.Get(), 2, 3), 0u);
  // Over an opaque background the colour is blended in.
  H->BeginPaint(2, 1, Blue);
  H->DrawPath(Rect(0.5f, 0, 1, 1), false);
  B = H->EndPaint();
  EXPECT_EQ(PixelAt(B.Get(), 0, 0), 0xFF7E0080u);  // 127 / 256 of the way from blue to red
}

TEST_F(RasterHelperTest, StrokesPaintAPenAlongThePath) {
  const TPath Square = Rect(5, 5, 10, 10);
  H->BeginPaint(20, 20, 0);
  H->Color = Red;
  EXPECT_TRUE(H->StrokePath(Square, 0, true));
  RefPtr<TDirectBitmap> B = H->EndPaint();
  for (int32_t Y = 0; Y < 20; ++Y)
    for (int32_t X = 0; X < 20; ++X) ASSERT_EQ(PixelAt(B.Get(), X, Y), 0u) << X << "," << Y;
  EXPECT_EQ(H->StrokeMode, 0);

  H->BeginPaint(20, 20, 0);
  EXPECT_TRUE(H->StrokePath(Square, 2, true));
  B = H->EndPaint();
  // A ring two pixels wide centred on the square's edge: pixels 4 and 5 on the left, 14 and 15 on
  // the right, inside and outside empty.
  for (int32_t Y : {8, 10, 12}) {
    EXPECT_EQ(PixelAt(B.Get(), 3, Y), 0u) << Y;
    EXPECT_EQ(PixelAt(B.Get(), 4, Y), Red) << Y;
    EXPECT_EQ(PixelAt(B.Get(), 5, Y), Red) << Y;
    EXPECT_EQ(PixelAt(B.Get(), 6, Y), 0u) << Y;
    EXPECT_EQ(PixelAt(B.Get(), 13, Y), 0u) << Y;
    EXPECT_EQ(PixelAt(B.Get(), 14, Y), Red) << Y;
    EXPECT_EQ(PixelAt(B.Get(), 15, Y), Red) << Y;
    EXPECT_EQ(PixelAt(B.Get(), 16, Y), 0u) << Y;
    EXPECT_EQ(PixelAt(B.Get(), Y, 4), Red) << Y;
    EXPECT_EQ(PixelAt(B.Get(), Y, 15), Red) << Y;
  }
  EXPECT_EQ(PixelAt(B.Get(), 10, 10), 0u);

  // An open stroke of a line: a bar with square ends, as long as the line.
  TPath Line;
  PathAddPoint(Line, 2, 10, pk_MoveTo);
  PathAddPoint(Line, 12, 10, pk_LineTo);
  H->BeginPaint(20, 20, 0);
  EXPECT_TRUE(H->StrokePath(Line, 4, false));
  B = H->EndPaint();
  EXPECT_EQ(PixelAt(B.Get(), 1, 10), 0u);
  EXPECT_EQ(PixelAt(B.Get(), 2, 8), Red);
  EXPECT_EQ(PixelAt(B.Get(), 11, 11), Red);
  EXPECT_EQ(PixelAt(B.Get(), 12, 10), 0u);
  EXPECT_EQ(PixelAt(B.Get(), 5, 7), 0u);
  EXPECT_EQ(PixelAt(B.Get(), 5, 12), 0u);
}

TEST_F(RasterHelperTest, MalformedPathsDrawNothing) {
  TPath StartsWithLine;
  PathAddPoint(StartsWithLine, 0, 0, pk_LineTo);
  PathAddPoint(StartsWithLine, 5, 0, pk_LineTo);
  PathAddPoint(StartsWithLine, 5, 5, pk_LineTo);
  TPath LineAfterClose = Rect(0, 0, 4, 4);
  PathAddPoint(LineAfterClose, 0, 0, pk_Close);
  PathAddPoint(LineAfterClose, 6, 6, pk_LineTo);
  TPath CutCurve = Rect(0, 0, 4, 4);
  PathAddPoint(CutCurve, 6, 6, pk_Cubic);
  PathAddPoint(CutCurve, 7, 7, pk_Quad);
  TPath CutQuad = Rect(0, 0, 4, 4);
  PathAddPoint(CutQuad, 6, 6, pk_Quad);
  for (const TPath* P : {&StartsWithLine, &LineAfterClose, &CutCurve, &CutQuad})
    for (int Stroke = 0; Stroke < 2; ++Stroke) {
      H->BeginPaint(8, 8, 0);
      EXPECT_FALSE(Stroke ? H->StrokePath(*P, 2, true) : H->DrawPath(*P, false));
      RefPtr<TDirectBitmap> B = H->EndPaint();
      for (int32_t Y = 0; Y < 8; ++Y)
        for (int32_t X = 0; X < 8; ++X) ASSERT_EQ(PixelAt(B.Get(), X, Y), 0u);
    }
  TPath Unknown = Rect(0, 0, 4, 4);
  Unknown.Points[2].Kind = 5;
  H->BeginPaint(8, 8, 0);
  EXPECT_TRUE(Contains(AssertionText([&] { H->DrawPath(Unknown, false); }), "Unknown Path Command"));
  EXPECT_EQ(H->StrokeMode, 0);
  EXPECT_TRUE(Contains(AssertionText([&] { H->StrokePath(Unknown, 1, true); }), "Unknown Path Command"));
  EXPECT_EQ(H->StrokeMode, 0);  // restored although the stroke raised
  // A close followed by a move starts the next contour.
  TPath TwoSquares = Rect(0, 0, 2, 2);
  PathAddPoint(TwoSquares, 0, 0, pk_Close);
  TPath Second = Rect(4, 4, 2, 2);
  for (int32_t I = 0; I < Second.Count; ++I) {
    const TPathItem& It = Second.Points[static_cast<size_t>(I)];
    PathAddPoint(TwoSquares, It.X, It.Y, It.Kind);
  }
  EXPECT_TRUE(H->DrawPath(TwoSquares, false));
  RefPtr<TDirectBitmap> B = H->EndPaint();
  EXPECT_EQ(PixelAt(B.Get(), 1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(B.Get(), 5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(B.Get(), 3, 3), 0u);
}

TEST_F(RasterHelperTest, ClipAndTransform) {
  H->Color = Red;
  H->ClipLeft = 2;
  H->ClipTop = 1;
  H->ClipRight = 5;
  H->ClipBottom = 3;
  H->BeginPaint(8, 8, 0);
  H->DrawPath(Rect(0, 0, 8, 8), false);
  RefPtr<TDirectBitmap> B = H->EndPaint();
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 8; ++X)
      EXPECT_EQ(PixelAt(B.Get(), X, Y), (X >= 2 && X < 5 && Y >= 1 && Y < 3) ? Red : 0u) << X << "," << Y;

  H->ClipLeft = H->ClipTop = 0;
  H->ClipRight = H->ClipBottom = 0x7FFFFFFF;
  // Points mapped far beyond any bitmap (or to no number) are held at 2^26 pixels: the square
  // still covers the bitmap exactly, with no overflow on the way.
  struct TFar {
    float F;
    TFloatPoint Map(TRasterHelper*, const TFloatPoint& P) { return {P.X * F, P.Y * F}; }
  } Far{1e30f};
  H->TransformProc = BindMethod<&TFar::Map>(&Far);
  H->BeginPaint(4, 4, 0);
  EXPECT_TRUE(H->DrawPath(Rect(-1, -1, 2, 2), false));
  B = H->EndPaint();
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 4; ++X) EXPECT_EQ(PixelAt(B.Get(), X, Y), Red);
  Far.F = std::numeric_limits<float>::quiet_NaN();
  H->BeginPaint(4, 4, 0);
  EXPECT_TRUE(H->DrawPath(Rect(-1, -1, 2, 2), false));
  B = H->EndPaint();
  EXPECT_EQ(PixelAt(B.Get(), 1, 1), 0u);
  H->ResetTransform();
  // A curve spanning the whole coordinate range flattens into a bounded number of pieces.
  TPath Huge;
  PathAddPoint(Huge, -6e7f, 2, pk_MoveTo);
  PathAddPoint(Huge, 0, 6e7f, pk_Quad);
  PathAddPoint(Huge, 6e7f, 2, pk_LineTo);
  H->BeginPaint(4, 4, 0);
  EXPECT_TRUE(H->DrawPath(Huge, false));
  EXPECT_LE(H->Outline->EdgeCount, (1 << MaxFlattenDepth) + 2);
  B = H->EndPaint();
  EXPECT_EQ(PixelAt(B.Get(), 1, 3), Red);
}

TEST_F(RasterHelperTest, LinearGradient) {
  RefPtr<TLinearGradient> G = New<TLinearGradient>();
  G->AddStop(1, Blue);
  G->AddStop(0, Red);
  G->AddStop(1, 0xFF00FF00u);  // after the blue stop at the same position
  ASSERT_EQ(G->StopCount, 3);
  EXPECT_EQ(G->Stops[0].Color, Red);
  EXPECT_EQ(G->Stops[1].Color, Blue);
  EXPECT_EQ(G->Stops[2].Color, 0xFF00FF00u);
  G->StopCount = 2;
  G->BuildTable(1);
  EXPECT_EQ(G->Ramp[0], Red);
  EXPECT_EQ(G->Ramp[512], BlendColorA(Red, Blue, 128));
  EXPECT_EQ(G->Ramp[511], BlendColorA(Red, Blue, Round32(511 * 256.0 / 1024)));
  EXPECT_EQ(G->Ramp[1024], Blue);
  G->SetLine({0, 0}, {100, 0});
  EXPECT_EQ(G->ColorAt(50, 7), G->Ramp[512]);
  EXPECT_EQ(G->ColorAt(150, 0), G->Ramp[1024]);
  EXPECT_EQ(G->ColorAt(-5, 0), G->Ramp[0]);
  G->SetLine({3, 3}, {3, 3});  // no length: every pixel takes the first entry
  EXPECT_EQ(G->ColorAt(90, -40), G->Ramp[0]);
  G->BuildTable(0.5f);
  EXPECT_EQ(G->Ramp[0], 0x80FF0000u);  // 127.5 rounds to even
  RefPtr<TLinearGradient> One = New<TLinearGradient>();
  One->BuildTable(1);
  EXPECT_EQ(One->Ramp[700], 0xFF000000u);
  One->AddStop(0.3f, Blue);
  One->BuildTable(1);
  EXPECT_EQ(One->Ramp[0], Blue);
  EXPECT_EQ(One->Ramp[1024], Blue);

  // Painted: the gradient gives each pixel's colour, partial coverage scales its alpha.
  G->SetLine({0, 0}, {8, 0});
  G->BuildTable(1);
  H->Gradient = G.Get();
  H->BeginPaint(10, 1, 0);
  H->DrawPath(Rect(0, 0, 8.5f, 1), false);
  RefPtr<TDirectBitmap> B = H->EndPaint();
  H->Gradient = nullptr;
  EXPECT_EQ(PixelAt(B.Get(), 0, 0), Red);
  EXPECT_EQ(PixelAt(B.Get(), 4, 0), G->Ramp[512]);
  EXPECT_EQ(PixelAt(B.Get(), 8, 0), 0x7F0000FFu);
  EXPECT_EQ(PixelAt(B.Get(), 9, 0), 0u);
}

}  // namespace
}  // namespace app::testing
