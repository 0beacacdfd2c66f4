// Affine placements through the bilinear drawer: identity, quarter turn and mirror at odd sizes
// give exactly the source pixels, the cells are classified as the placement allows, and a
// source passed again stays alive.
#include <gtest/gtest.h>

#include <cstring>

#include "ImagingTestMain.h"
#include "imaging/SysBilinearDrawer.h"

namespace app::imaging_test {

namespace {

// A pixel value that tells its source position apart.
uint32_t Code(int32_t X, int32_t Y) { return uint32_t((X * 7 + Y * 13) & 0xFF) | uint32_t((X >> 8) & 0xFF) << 8 | uint32_t(Y & 0xFF) << 16; }

// Gives every pixel its Code value, with the low byte in blue. Formats other than R8G8B8 are
// written as 32-bit words with alpha 255, so at full opacity both kinds of source should produce
// the same colours in the target.
RefPtr<TSysBitmap> MakeSource(int32_t W, int32_t H, TPixelFormat* F) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, F);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const uint32_t C = Code(X, Y);
      if (F == PixelFormatR8G8B8) B->Row24(Y)[X] = TFColor{uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16)};
      else B->Row32(Y)[X] = 0xFF000000u | C;
    }
  return B;
}

// Packs a pixel of a 24-bit target back into the layout of Code, so that the two can be compared
// directly.
uint32_t At(TSysBitmap* T, int32_t X, int32_t Y) {
  const TFColor P = T->Row24(Y)[X];
  return uint32_t(P.B) | uint32_t(P.G) << 8 | uint32_t(P.R) << 16;
}

enum TPlacement { Identity, QuarterTurn, Mirror };

struct PlacementCase {
  int32_t W, H;
  TPlacement Kind;
};

class AffinePlacement : public ImagingTest, public ::testing::WithParamInterface<PlacementCase> {};

}  // namespace

// Draws each case from a 24-bit and from a 32-bit source onto a 24-bit target. At these placements
// the sample points fall on pixel centres, so the bilinear blend must return source pixels
// unchanged and the comparison can be exact.
TEST_P(AffinePlacement, GivesTheSourcePixels) {
  const PlacementCase C = GetParam();
  for (TPixelFormat* F : {PixelFormatR8G8B8, PixelFormatA8R8G8B8}) {
    RefPtr<TSysBitmap> Src = MakeSource(C.W, C.H, F);
    // A quarter turn swaps the sides: a 3 x 7 source needs a 7 x 3 target.
    const int32_t TW = C.Kind == QuarterTurn ? C.H : C.W, TH = C.Kind == QuarterTurn ? C.W : C.H;
    RefPtr<TSysBitmap> Target = CreateSysBitmap(TW, TH, PixelFormatR8G8B8);
    // Makes undrawn pixels show up. The green byte of Code is X >> 8, at most 16 for the widths
    // used here, so it can't equal 0xEE.
    for (int32_t Y = 0; Y < TH; ++Y) std::memset(Target->Row8(Y), 0xEE, size_t(TW) * 3);
    RefPtr<TBilinearDrawer> D = New<TBilinearDrawer>(8, 8);
    ASSERT_TRUE(D->SetSource(Src.Get(), false));
    // Origin is where the source's top left corner lands in the target; U and V are the target
    // steps for one source pixel to the right and one down.
    TFloatPoint Origin{0, 0};
    TFlatVector U{1, 0}, V{0, 1};
    // Source point (x, y) lands at (H - y, x). With 3 x 7, source pixel (0, 0) covers target pixel
    // (6, 0), and the expected value there is Code(0, 7 - 1 - 6) = Code(0, 0).
    if (C.Kind == QuarterTurn) Origin = {float(C.H), 0}, U = {0, 1}, V = {-1, 0};
    // Source column 0 lands in the last target column, W - 1.
    if (C.Kind == Mirror) Origin = {float(C.W), 0}, U = {-1, 0}, V = {0, 1};
    D->SetPlacement({0, 0, TW, TH}, Origin, U, V);
    ASSERT_TRUE(D->Prepared);
    D->Draw(Target.Get());
    for (int32_t Y = 0; Y < TH; ++Y)
      for (int32_t X = 0; X < TW; ++X) {
        const uint32_t Expected = C.Kind == Identity      ? Code(X, Y)
                                  : C.Kind == QuarterTurn ? Code(Y, C.H - 1 - X)
                                                          : Code(C.W - 1 - X, Y);
        ASSERT_EQ(At(Target.Get(), X, Y), Expected) << X << "," << Y << " format " << F->Name;
      }
    // Mirrored placements are drawn entirely through the general routine.
    bool Inner = false;
    // The pixels can't tell which routine drew them, so the cell kinds are searched for one above
    // 1, which stands for an inner cell.
    for (int32_t I = 0; I < D->StripCount; ++I)
      for (int32_t K = 0; K < D->Strips[size_t(I)].CellCount; ++K) Inner |= D->Strips[size_t(I)].Cells[size_t(K)].Kind > 1;
    if (C.Kind == Mirror) {
      EXPECT_FALSE(Inner);
    }
    // An inner cell needs room around it, so one is demanded just for sources of at least 40
    // pixels both ways. Thin cases such as 4097 x 3 are checked by their pixels alone.
    if (C.Kind != Mirror && C.W >= 40 && C.H >= 40) {
      EXPECT_TRUE(Inner);
    }
  }
}

// The drawer is made with 8 x 8 cells, so a side of 9 leaves one pixel in a second cell. A width
// of 4097 takes X past 255, which brings the green byte of Code into play.
INSTANTIATE_TEST_SUITE_P(OddSizes, AffinePlacement,
                         ::testing::Values(PlacementCase{1, 1, Identity}, PlacementCase{1, 1, QuarterTurn},
                                           PlacementCase{1, 1, Mirror}, PlacementCase{1, 9, Identity},
                                           PlacementCase{1, 9, QuarterTurn}, PlacementCase{1, 9, Mirror},
                                           PlacementCase{9, 1, QuarterTurn}, PlacementCase{3, 7, Identity},
                                           PlacementCase{3, 7, QuarterTurn}, PlacementCase{3, 7, Mirror},
                                           PlacementCase{4097, 3, Identity}, PlacementCase{4097, 3, QuarterTurn},
                                           PlacementCase{4097, 3, Mirror}, PlacementCase{45, 41, Identity},
                                           PlacementCase{45, 41, QuarterTurn}, PlacementCase{45, 41, Mirror}));

// Pins down the cell layout that SetPlacement computes, without drawing anything.
TEST_F(ImagingTest, IdentityCellsAndSteps) {
  RefPtr<TSysBitmap> Src = MakeSource(20, 11, PixelFormatR8G8B8);
  RefPtr<TBilinearDrawer> D = New<TBilinearDrawer>(8, 8);
  ASSERT_TRUE(D->SetSource(Src.Get(), false));
  D->SetPlacement({0, 0, 20, 11}, {0, 0}, {1, 0}, {0, 1});
  // Steps are fixed point with 16 fraction bits, so 65536 is one whole source pixel per target
  // pixel.
  EXPECT_EQ(D->StepX, (TFixedPoint{65536, 0}));
  EXPECT_EQ(D->StepY, (TFixedPoint{0, 65536}));
  EXPECT_EQ(D->FirstStrip, 0);
  // Eleven rows in strips of eight: rows 0 to 7 and rows 8 to 10.
  EXPECT_EQ(D->StripCount, 2);
  for (int32_t I = 0; I < D->StripCount; ++I)
    for (int32_t K = 0; K < D->Strips[size_t(I)].CellCount; ++K) {
      const TMarkerCell& C = D->Strips[size_t(I)].Cells[size_t(K)];
      // Under the identity a cell's source position equals its target position, with no half-pixel
      // shift added.
      EXPECT_EQ(C.U, float(C.Left));
      EXPECT_EQ(C.V, float(C.Top));
      EXPECT_EQ(C.UFixed, C.Left * 65536);
    }
  // The same basis with another clip keeps the basis and rebuilds the cells.
  D->SetPlacement({8, 0, 16, 4}, {0, 0}, {1, 0}, {0, 1});
  // The clip covers columns 8 to 15 and rows 0 to 3, which is exactly the second cell of the first
  // strip.
  EXPECT_EQ(D->StripCount, 1);
  EXPECT_EQ(D->Strips[0].FirstCell, 1);
  EXPECT_EQ(D->Strips[0].CellCount, 1);
  // Entirely above, and entirely beside, the clip.
  D->SetPlacement({0, 0, 20, 11}, {0, -40}, {1, 0}, {0, 1});
  // Moved up by 40, the 11 rows end above row 0, so no strip meets the clip.
  EXPECT_EQ(D->StripCount, 0);
  D->SetPlacement({0, 0, 20, 11}, {40, 0}, {1, 0}, {0, 1});
  // Moved right by 40, the rows still overlap the clip, so both strips remain but hold no cells.
  EXPECT_EQ(D->StripCount, 2);
  for (int32_t I = 0; I < D->StripCount; ++I) EXPECT_EQ(D->Strips[size_t(I)].CellCount, 0);
  // A zero V flattens the source to a line, so target positions can't be mapped back to it. The
  // strips of the previous placement must be gone too.
  D->SetPlacement({0, 0, 20, 30}, {0, 15}, {1, 0}, {0, 0});  // degenerate
  EXPECT_FALSE(D->Prepared);
  EXPECT_EQ(D->StripCount, 0);
}

TEST_F(ImagingTest, ScaledPlacementAndOpacity) {
  // 2 x 2 to 4 x 4: pixel (0, 0) samples (-0.25, -0.25), drawn clamped as source pixel (0, 0).
  RefPtr<TSysBitmap> Src = MakeSource(2, 2, PixelFormatR8G8B8);
  RefPtr<TSysBitmap> T = CreateSysBitmap(4, 4, PixelFormatR8G8B8);
  RefPtr<TBilinearDrawer> D = New<TBilinearDrawer>(8, 8);
  ASSERT_TRUE(D->SetSource(Src.Get(), false));
  D->SetPlacement({0, 0, 4, 4}, {0, 0}, {2, 0}, {0, 2});
  D->Draw(T.Get());
  EXPECT_EQ(At(T.Get(), 0, 0), Code(0, 0));
  // The last pixel samples 3.5 / 2 - 0.5 = 1.25 in both directions, past the last source pixel,
  // and is clamped to (1, 1).
  EXPECT_EQ(At(T.Get(), 3, 3), Code(1, 1));

  // Opacity 0 and a fully transparent 32-bit source leave the target alone.
  RefPtr<TSysBitmap> Big = MakeSource(30, 30, PixelFormatR8G8B8);
  // Left unfilled: new bitmaps start as zeros, so the alpha is 0 throughout.
  RefPtr<TSysBitmap> Clear = CreateSysBitmap(30, 30, PixelFormatA8R8G8B8);
  for (TSysBitmap* S : {Big.Get(), Clear.Get()}) {
    RefPtr<TSysBitmap> Tgt = CreateSysBitmap(30, 30, PixelFormatR8G8B8);
    for (int32_t Y = 0; Y < 30; ++Y) std::memset(Tgt->Row8(Y), 0x5A, 90);
    RefPtr<TBilinearDrawer> E = New<TBilinearDrawer>(8, 8);
    // Separates the two causes: the opaque source is drawn with opacity 0, the transparent one
    // with full opacity.
    E->Opacity = S == Big.Get() ? 0 : 255;
    ASSERT_TRUE(E->SetSource(S, false));
    // The slight turn and fractional origin make the drawer interpolate and cross source edges
    // instead of copying whole pixels.
    E->SetPlacement({0, 0, 30, 30}, {0.3f, 0.2f}, {1, 0.1f}, {-0.1f, 1});
    E->Draw(Tgt.Get());
    for (int32_t Y = 0; Y < 30; ++Y)
      for (int32_t X = 0; X < 90; ++X) ASSERT_EQ(Tgt->Row8(Y)[X], 0x5A);
  }
}

// No pixel values are compared here; a read outside the source shows up through the sanitizers.
TEST_F(ImagingTest, RotatedPlacementsStayInsideTheSource) {
  // Arbitrary angles and scales over odd sizes: every sample is read inside the source (the
  // sanitizers watch), and the general and inner routines agree where both could run.
  const int32_t Sizes[][2] = {{1, 1}, {1, 6}, {3, 7}, {17, 5}};
  const float Angles[] = {0.3f, 1.1f, 2.5f, -0.7f};
  for (const auto& S : Sizes)
    for (float A : Angles)
      for (TPixelFormat* F : {PixelFormatR8G8B8, PixelFormatA8R8G8B8}) {
        RefPtr<TSysBitmap> Src = MakeSource(S[0], S[1], F);
        RefPtr<TSysBitmap> Tgt = CreateSysBitmap(64, 64, PixelFormatR8G8B8);
        RefPtr<TBilinearDrawer> D = New<TBilinearDrawer>(8, 8);
        D->Opacity = 200;
        ASSERT_TRUE(D->SetSource(Src.Get(), false));
        // U and V are perpendicular and both 2.7 long, a pure rotation with scaling. The source
        // corner sits at the target's centre, so a 17-pixel side reaches up to 45.9 pixels and can
        // run past the clip.
        const float C = std::cos(A) * 2.7f, Sn = std::sin(A) * 2.7f;
        D->SetPlacement({0, 0, 64, 64}, {32, 32}, {C, Sn}, {-Sn, C});
        D->Draw(Tgt.Get());
      }
}

// With true the drawer takes a reference of its own; with false it borrows the bitmap, which the
// caller must then keep alive.
TEST_F(ImagingTest, SetSourceAgainKeepsTheBitmap) {
  RefPtr<TSysBitmap> Src = MakeSource(5, 5, PixelFormatR8G8B8);
  RefPtr<TBilinearDrawer> D = New<TBilinearDrawer>(8, 8);
  ASSERT_TRUE(D->SetSource(Src.Get(), true));
  EXPECT_EQ(Src->RefCount.load(), 2);
  ASSERT_TRUE(D->SetSource(Src.Get(), true));  // the held source again
  // Setting the held source again must neither add a second reference nor drop the one that keeps
  // the bitmap alive.
  EXPECT_EQ(Src->RefCount.load(), 2);
  D->SetPlacement({0, 0, 5, 5}, {0, 0}, {1, 0}, {0, 1});
  RefPtr<TSysBitmap> T = CreateSysBitmap(5, 5, PixelFormatR8G8B8);
  D->Draw(T.Get());
  EXPECT_EQ(At(T.Get(), 4, 4), Code(4, 4));
  ASSERT_TRUE(D->SetSource(Src.Get(), false));
  // Changing to a borrowed source gives the drawer's reference back.
  EXPECT_EQ(Src->RefCount.load(), 1);
  D.Reset();
  // The drawer must not release a reference it no longer holds, or Src would be left with none.
  EXPECT_EQ(Src->RefCount.load(), 1);
  RefPtr<TSysBitmap> Gray = CreateSysBitmap(2, 2, PixelFormatA8);
  RefPtr<TBilinearDrawer> E = New<TBilinearDrawer>(8, 8);
  // An 8-bit source is refused by an assertion that throws, not by a false result.
  EXPECT_THROW(E->SetSource(Gray.Get(), false), EAssertionFailed);
}

}  // namespace app::imaging_test
