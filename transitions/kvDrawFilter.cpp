/*
 * Converts a transition's progress into triangles with an alpha or brightness at each vertex and
 * adds them to an effect controller's tiles. The growing shapes share one path: Setup fixes the
 * centre and the length of the sweep, Draw turns progress into the two ends of the soft edge,
 * DrawGradient cuts that edge into rings, and the shape's own DrawBand places each ring through
 * Mapped. The mosaic instead draws random thresholds in Setup and compares them with a rising
 * level in Draw. The slides compute one offset per frame and apply it to every visible tile piece.
 * Shapes and mosaic need Setup before Draw, since Draw reads what Setup stored.
 */
#include "transitions/kvDrawFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/kvRectUtils.h"
#include "transitions/kvRandom.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// Shared helpers

float FadeCurve(float X) {
  if (X < 127.5f) return X * X * 0.0078125f;
  // The upper half is the lower one turned about the middle: 191.25 lies 63.75 below 255, so it
  // gives 255 - 31.75 = 223.25.
  const float Y = 255 - X;
  return 255 - Y * Y * 0.0078125f;
}

namespace {

std::array<TFadeStep, 15> MakeFadeSteps() {
  std::array<TFadeStep, 15> S{};
  constexpr float StepWidth = 255.0f / 14.0f;  // 18.214285 in single precision
  for (int32_t I = 0; I < 15; ++I) {
    // The product is formed in double and rounded to float once, so the error of one level is not
    // carried into the next.
    S[size_t(I)].Level = static_cast<float>(I * double(StepWidth));
    S[size_t(I)].Curve = FadeCurve(S[size_t(I)].Level);
  }
  return S;
}

}  // namespace

// Filled during static initialisation, so a static initialiser in another source file must not
// rely on it being ready.
const std::array<TFadeStep, 15> FadeSteps = MakeFadeSteps();

LevelPoint ScaleAbout(const LevelPoint& P, const TRect& From, const TFloatPoint& FromCentre, const TRect& To, double FX,
                      double FY) {
  const double RW = From.Width(), RH = From.Height();
  const double TW = To.Width(), TH = To.Height();
  // An empty source side gets scale 0, which avoids the division and puts every point on the
  // target's centre line. Otherwise, with a source 400 wide centred at 200 and a target 200 wide
  // at fraction 0.5, X = 300 becomes 0.5 * 100 + 100 = 150.
  const double SX = RW != 0 ? TW / RW : 0, SY = RH != 0 ? TH / RH : 0;
  return {static_cast<float>(SX * (double(P.X) - FromCentre.X) + (TW * FX + To.Left)),
          static_cast<float>(SY * (double(P.Y) - FromCentre.Y) + (TH * FY + To.Top)), P.V};
}

void AddQuad(TEffTile* Tile, const LevelPoint& P1, const LevelPoint& P2, const LevelPoint& P3, const LevelPoint& P4) {
  // Both triangles share the diagonal P2-P4 and keep the winding of the quad, so alpha is
  // interpolated without a gap between them. Corners have to come in order round the outline; a
  // crossed order would fold the quad.
  const LevelPoint A[3] = {P1, P2, P4};
  const LevelPoint B[3] = {P2, P3, P4};
  Tile->AddTriangles(A);
  Tile->AddTriangles(B);
}

void AddRectQuad(TEffTile* Tile, float L, float T, float R, float B, float Alpha) {
  AddQuad(Tile, {L, T, Alpha}, {R, T, Alpha}, {R, B, Alpha}, {L, B, Alpha});
}

void AddMovedRect(TEffTile* Tile, const TRect& R, float DX, float DY) {
  const float L = float(R.Left), T = float(R.Top), Rt = float(R.Right), B = float(R.Bottom);
  const LevelPoint S1[3] = {{L, T, 255}, {Rt, T, 255}, {L, B, 255}};
  const LevelPoint S2[3] = {{Rt, B, 255}, {L, B, 255}, {Rt, T, 255}};
  // The S arrays keep the rectangle's own corners and pick the texture, while the T arrays hold
  // the shifted places where it is drawn. Corner order must match between the two, or the picture
  // would be twisted.
  const TFloatPoint T1[3] = {{L + DX, T + DY}, {Rt + DX, T + DY}, {L + DX, B + DY}};
  const TFloatPoint T2[3] = {{Rt + DX, B + DY}, {L + DX, B + DY}, {Rt + DX, T + DY}};
  Tile->AddMappedTriangles(S1, T1);
  Tile->AddMappedTriangles(S2, T2);
}

// ---------------------------------------------------------------------------------------------
// TAlphaFilter

void TAlphaFilter::Draw(TEffController* Controller) {
  if (!Controller) return;
  double Alpha = 255 * Progress();
  // Progress outside 0..1 is held to the ends of the alpha range.
  if (Alpha < 0) Alpha = 0;
  else if (Alpha > 255) Alpha = 255;
  const float A = static_cast<float>(Alpha);
  const float L = float(TargetRect.Left), T = float(TargetRect.Top), R = float(TargetRect.Right),
              B = float(TargetRect.Bottom);
  TEffTile* Tile = Controller->GetMultiTile();
  Tile->BeginTriangles(true, false);
  const LevelPoint First[3] = {{L, T, A}, {R, T, A}, {L, B, A}};
  const LevelPoint Second[3] = {{R, B, A}, {L, B, A}, {R, T, A}};
  Tile->AddTriangles(First);
  Tile->AddTriangles(Second);
  Tile->EndTriangles();
}

// ---------------------------------------------------------------------------------------------
// TCommonFilter

void TCommonFilter::Setup(const TRect& ARect, float ADuration, float ASmoothWidth) {
  // The order matters: Centre is derived from Rect, and ComputeExtent then reads Centre and
  // SmoothWidth.
  inherited::Setup(ARect, ADuration, ASmoothWidth);
  Centre = {static_cast<float>(Rect.Left + double(Rect.Width()) * CentreX),
            static_cast<float>(Rect.Top + double(Rect.Height()) * CentreY)};
  ComputeExtent();
}

void TCommonFilter::Draw(TEffController* Controller) {
  if (!Controller) return;
  Tile = Controller->GetMultiTile();
  // DrawBand reaches the tile through this member, so it is valid only between here and the end of
  // Draw.
  ScopeExit Forget([this] { Tile = nullptr; });
  float X = static_cast<float>(Extent * Progress());
  // A reversed shape starts at its full extent and shrinks towards the centre.
  if (Reverse) X = Extent - X;
  Tile->BeginTriangles(true, false);
  // Extent already includes SmoothWidth, so at progress 1 the solid core reaches the whole
  // distance. With a reach of 300 and a soft width of 60, Extent is 360; at progress 0.5 the core
  // ends at 120 and the fade runs from 120 to 180.
  DrawGradient(X - SmoothWidth, X);
  Tile->EndTriangles();
}

// Draws the solid core, then the soft edge as rings. D and C hold the distance and curve value
// where the next ring starts, so each ring begins exactly where the last one drawn ended.
void TCommonFilter::DrawGradient(float A, float B) {
  if (B <= 0) return;
  if (A > 0) DrawBand(0, A, 255, 255, -1);
  float D = 0, C = 0;
  if (A >= 0) D = A;
  else C = FadeCurve(-A * 255 / (B - A));
  int32_t Bands = 0;
  for (int32_t I = 1; I <= 14; ++I) {
    const float E = (B - A) / 255 * FadeSteps[size_t(I)].Level + A;
    const float F = FadeSteps[size_t(I)].Curve;
    // Steps narrower than 2 pixels are merged into the next one.
    const bool Accepted = I == 14 || E - D > 2;
    // Steps that end before the centre are dropped, and step 14 is accepted at any width so that
    // the fade ends at alpha 0. With a soft width of 10 each step is about 0.71 pixels, so rings
    // end at steps 3, 6, 9, 12 and 14.
    if (E > 0 && D < Extent && Accepted) {
      // Bands advances only for rings really drawn, so neighbouring rings keep alternating between
      // even and odd, which the circle depends on.
      DrawBand(D, E, 255 - C, 255 - F, Bands++);
      D = E;
      C = F;
    }
  }
}

// The shapes do all their geometry in Rect's pixels and change to the target's only here, so
// distances such as Extent and SmoothWidth scale along with the picture.
LevelPoint TCommonFilter::Mapped(float X, float Y, float Alpha) const {
  return ScaleAbout({X, Y, Alpha}, Rect, Centre, TargetRect, CentreX, CentreY);
}

// ---------------------------------------------------------------------------------------------
// TCircleFilter

TCircleFilter::TCircleFilter(float ACentreX, float ACentreY, bool AReverse) : TCommonFilter(ACentreX, ACentreY) {
  Reverse = AReverse;
}

// The sweep runs from the nearest point of the picture to its farthest corner, so no time is spent
// crossing empty space when the centre lies outside. For a 400 x 300 picture centred at its
// middle, MaxRadius is sqrt(200² + 150²) = 250 and Offset is 0.
void TCircleFilter::ComputeExtent() {
  const double L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
  const double X = Centre.X, Y = Centre.Y;
  const double FarX = std::max(std::fabs(X - L), std::fabs(X - R)), FarY = std::max(std::fabs(Y - T), std::fabs(Y - B));
  const double GapX = X < L ? L - X : (X > R ? X - R : 0), GapY = Y < T ? T - Y : (Y > B ? Y - B : 0);
  MaxRadius = static_cast<float>(std::sqrt(FarX * FarX + FarY * FarY));
  Offset = static_cast<float>(std::sqrt(GapX * GapX + GapY * GapY));
  Extent = MaxRadius - Offset + SmoothWidth;
  // Outside the picture only a small arc of a large circle shows: it gets finer segments.
  Segments = Offset > 0 ? 256 : 128;
  FDirections.resize(size_t(Segments));
  const double Step = 2 * std::numbers::pi / Segments;
  for (int32_t K = 0; K < Segments; ++K)
    FDirections[size_t(K)] = {static_cast<float>(std::cos(K * Step)), static_cast<float>(std::sin(K * Step))};
}

// Builds the ring as a closed strip of Segments triangles whose corners alternate between the
// inner and outer radius. Triangle K uses angles K, K + 1 and K + 2, so Segments has to be even
// for the alternation to survive the wrap.
void TCircleFilter::DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t Index) {
  if (Segments <= 0) return;
  const float RI = Inner + Offset, RO = Outer + Offset;
  // Inner vertices sit at even segment angles in even rings and at odd ones in odd rings, so
  // that neighbouring rings share their vertices.
  const bool InnerEven = Index % 2 == 0;
  auto Vertex = [&](int32_t K) {
    K %= Segments;  // the ring closes exactly at its start
    const bool IsInner = (K % 2 == 0) == InnerEven;
    const float R = IsInner ? RI : RO;
    const TFloatPoint D = FDirections[size_t(K)];
    return Mapped(Centre.X + R * D.X, Centre.Y + R * D.Y, IsInner ? InnerAlpha : OuterAlpha);
  };
  for (int32_t K = 0; K < Segments; ++K) {
    // K and K + 2 have the same parity, so a triangle starting on the inner side has two inner
    // corners. At radius 0 these coincide and the triangle has no area.
    const bool TwoInner = (K % 2 == 0) == InnerEven;
    if (TwoInner && RI <= 0) continue;  // a ring whose inner side is the centre point is a fan
    const LevelPoint Tri[3] = {Vertex(K), Vertex(K + 1), Vertex(K + 2)};
    Tile->AddTriangles(Tri);
  }
}

// ---------------------------------------------------------------------------------------------
// THLines, TVLines

void THLines::ComputeExtent() {
  // The farther side decides the length, so both strips have passed their sides when the sweep
  // ends; this also holds for a centre outside the picture.
  Extent = std::max(std::fabs(Centre.X - float(Rect.Left)), std::fabs(Centre.X - float(Rect.Right))) + SmoothWidth;
}

void THLines::DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t) {
  const float T = float(Rect.Top), B = float(Rect.Bottom), X = Centre.X;
  // The left strip mirrors the right one about X, with Outer always on the far side. For the core
  // Inner is 0 and the two meet at the centre line.
  AddQuad(Tile, Mapped(X - Outer, T, OuterAlpha), Mapped(X - Inner, T, InnerAlpha), Mapped(X - Inner, B, InnerAlpha),
          Mapped(X - Outer, B, OuterAlpha));
  AddQuad(Tile, Mapped(X + Inner, T, InnerAlpha), Mapped(X + Outer, T, OuterAlpha), Mapped(X + Outer, B, OuterAlpha),
          Mapped(X + Inner, B, InnerAlpha));
}

void TVLines::ComputeExtent() {
  Extent = std::max(std::fabs(Centre.Y - float(Rect.Top)), std::fabs(Centre.Y - float(Rect.Bottom))) + SmoothWidth;
}

void TVLines::DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t) {
  const float L = float(Rect.Left), R = float(Rect.Right), Y = Centre.Y;
  // Alpha varies only with the distance from Y; both ends of a strip at the same height carry the
  // same value.
  AddQuad(Tile, Mapped(L, Y - Outer, OuterAlpha), Mapped(R, Y - Outer, OuterAlpha), Mapped(R, Y - Inner, InnerAlpha),
          Mapped(L, Y - Inner, InnerAlpha));
  AddQuad(Tile, Mapped(L, Y + Inner, InnerAlpha), Mapped(R, Y + Inner, InnerAlpha), Mapped(R, Y + Outer, OuterAlpha),
          Mapped(L, Y + Outer, OuterAlpha));
}

// ---------------------------------------------------------------------------------------------
// TDiagLines

TDiagLines::TDiagLines(int32_t Type, int32_t Variant) : TCommonFilter(0, 0) {
  // Variants 3 and 4 lean the edge the other way; within each pair the variant selects the
  // direction of the sweep.
  Mirror = Variant > 2;
  if (Type == 8) {
    Mode = 1;
    Reverse = Variant == 1 || Variant == 3;
  } else {
    Mode = Variant == 1 || Variant == 3 ? 0 : 2;
  }
}

// Places the starting edge by its X offsets on the top and bottom sides. They differ by the
// height, so the edge is always at 45 degrees. For 800 x 600, mode 0 starts at 0 and -600, through
// the top-left corner, and sweeps 1400 to the bottom-right one; mode 1 starts at 700 and 100,
// through the middle, and needs only 700 each way.
void TDiagLines::ComputeExtent() {
  const int32_t W = Rect.Width(), H = Rect.Height();
  // The sum is taken in 64 bits so that large sides cannot overflow.
  const int32_t Half = int32_t((int64_t(W) + H) / 2);
  const float Top = Mode == 0 ? 0.0f : (Mode == 1 ? float(Half) : float(int64_t(W) + H));
  TopOffset = Top;
  BottomOffset = Top - float(H);
  Extent = (Mode == 1 ? float(Half) : float(int64_t(W) + H)) + SmoothWidth;
  // Swapping the two offsets mirrors the slant: mode 0 then starts through the bottom-left corner.
  if (Mirror) {
    TopOffset = Top - float(H);
    BottomOffset = Top;
  }
}

void TDiagLines::DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t) {
  const float L = float(Rect.Left), T = float(Rect.Top), B = float(Rect.Bottom);
  if (Mode != 2)
    AddQuad(Tile, Mapped(L + TopOffset + Inner, T, InnerAlpha), Mapped(L + TopOffset + Outer, T, OuterAlpha),
            Mapped(L + BottomOffset + Outer, B, OuterAlpha), Mapped(L + BottomOffset + Inner, B, InnerAlpha));
  // Mode 1 passes both tests and so draws two bands, moving apart from the same starting edge.
  if (Mode != 0)
    AddQuad(Tile, Mapped(L + TopOffset - Inner, T, InnerAlpha), Mapped(L + TopOffset - Outer, T, OuterAlpha),
            Mapped(L + BottomOffset - Outer, B, OuterAlpha), Mapped(L + BottomOffset - Inner, B, InnerAlpha));
}

// ---------------------------------------------------------------------------------------------
// TRhombFilter, TSquareFilter

namespace {

// Where a centre lies against a rectangle: inside each range, and the gap to it when outside.
struct TCentrePlace {
  bool InX = false, InY = false;
  float GapX = 0, GapY = 0;
};

TCentrePlace PlaceOf(const TFloatPoint& C, const TRect& R) {
  const float L = float(R.Left), T = float(R.Top), Rt = float(R.Right), B = float(R.Bottom);
  TCentrePlace P;
  // A centre exactly on an edge counts as inside, where its gap is 0 as well.
  P.InX = C.X >= L && C.X <= Rt;
  P.InY = C.Y >= T && C.Y <= B;
  P.GapX = C.X < L ? L - C.X : (C.X > Rt ? C.X - Rt : 0);
  P.GapY = C.Y < T ? T - C.Y : (C.Y > B ? C.Y - B : 0);
  return P;
}

}  // namespace

// The edge of the rhombus joins points of equal |dx| + |dy|, so horizontal and vertical distances
// add up. Offset is that sum for the nearest point of the picture, and Offset plus Extent without
// the soft width is the sum for the farthest corner. A centred 400 x 300 picture gives 200 + 150 =
// 350.
void TRhombFilter::ComputeExtent() {
  const TCentrePlace P = PlaceOf(Centre, Rect);
  const float W = float(Rect.Width()), H = float(Rect.Height());
  const float ReachX = std::max(Centre.X - float(Rect.Left), float(Rect.Right) - Centre.X);
  const float ReachY = std::max(Centre.Y - float(Rect.Top), float(Rect.Bottom) - Centre.Y);
  if (P.InX && P.InY) {
    Offset = 0;
    Extent = ReachX + ReachY;
  } else if (P.InY) {
    Offset = P.GapX;
    Extent = W + ReachY;
  } else if (P.InX) {
    Offset = P.GapY;
    Extent = H + ReachX;
  } else {
    Offset = P.GapX + P.GapY;
    Extent = W + H;
  }
  Extent += SmoothWidth;
}

void TRhombFilter::DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t) {
  const float RI = Inner + Offset, RO = Outer + Offset, X = Centre.X, Y = Centre.Y;
  constexpr float Quadrants[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  // One quad for each quadrant, between the inner and outer slanted edges; in the core the two
  // inner points fall together on the centre.
  for (const auto& Q : Quadrants)
    AddQuad(Tile, Mapped(X + Q[0] * RI, Y, InnerAlpha), Mapped(X + Q[0] * RO, Y, OuterAlpha),
            Mapped(X, Y + Q[1] * RO, OuterAlpha), Mapped(X, Y + Q[1] * RI, InnerAlpha));
}

// Distances are measured along the width, and vertical ones are converted to it by WidthPerHeight.
// In a 400 x 200 picture centred at its middle, the vertical reach of 100 counts as 200, so all
// four sides are reached together.
void TSquareFilter::ComputeExtent() {
  const TCentrePlace P = PlaceOf(Centre, Rect);
  const double W = Rect.Width(), H = Rect.Height();
  const double WidthPerHeight = H != 0 ? W / H : 0;
  // An empty side gives a ratio of 0 instead of a division by zero.
  Aspect = W != 0 ? H / W : 0;
  Offset = 0;
  if (P.InX && P.InY) {
    const double ReachX = std::max(double(Centre.X) - Rect.Left, Rect.Right - double(Centre.X));
    const double ReachY = std::max(double(Centre.Y) - Rect.Top, Rect.Bottom - double(Centre.Y));
    Extent = static_cast<float>(std::max(ReachX, ReachY * WidthPerHeight)) + SmoothWidth;
    return;
  }
  // From outside, growing by one full width past Offset also adds one full height vertically,
  // which is enough to cover the picture.
  Extent = static_cast<float>(W) + SmoothWidth;
  const double GapY = P.GapY * WidthPerHeight;
  // The growing rectangle touches the picture only when both gaps are bridged, so beyond a corner
  // the larger gap counts, not their sum as for the rhombus.
  if (P.InY) Offset = P.GapX;
  else if (P.InX) Offset = static_cast<float>(GapY);
  else Offset = static_cast<float>(std::max(double(P.GapX), GapY));
}

void TSquareFilter::DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t) {
  const float WI = Inner + Offset, WO = Outer + Offset;
  // Heights follow the picture's proportions, so the soft edge is SmoothWidth wide at the sides
  // but SmoothWidth * Aspect high at the top and bottom.
  const float HI = static_cast<float>(WI * Aspect), HO = static_cast<float>(WO * Aspect);
  const float X = Centre.X, Y = Centre.Y;
  // The frame's four sides, mitred at the corners.
  AddQuad(Tile, Mapped(X - WO, Y - HO, OuterAlpha), Mapped(X + WO, Y - HO, OuterAlpha),
          Mapped(X + WI, Y - HI, InnerAlpha), Mapped(X - WI, Y - HI, InnerAlpha));
  AddQuad(Tile, Mapped(X + WO, Y - HO, OuterAlpha), Mapped(X + WO, Y + HO, OuterAlpha),
          Mapped(X + WI, Y + HI, InnerAlpha), Mapped(X + WI, Y - HI, InnerAlpha));
  AddQuad(Tile, Mapped(X + WO, Y + HO, OuterAlpha), Mapped(X - WO, Y + HO, OuterAlpha),
          Mapped(X - WI, Y + HI, InnerAlpha), Mapped(X + WI, Y + HI, InnerAlpha));
  AddQuad(Tile, Mapped(X - WO, Y + HO, OuterAlpha), Mapped(X - WO, Y - HO, OuterAlpha),
          Mapped(X - WI, Y - HI, InnerAlpha), Mapped(X - WI, Y + HI, InnerAlpha));
}

// ---------------------------------------------------------------------------------------------
// TRandomFilter

TRandomFilter::TRandomFilter(int32_t ACols, int32_t ARows, int32_t ASeed)
    : Cols(std::clamp(ACols, 1, MaxBlocks)), Rows(std::clamp(ARows, 1, MaxBlocks)), Seed(ASeed) {}

void TRandomFilter::Setup(const TRect& ARect, float ADuration, float ASmoothWidth) {
  inherited::Setup(ARect, ADuration, ASmoothWidth);
  // Seeding the shared generator is what makes a show's mosaic repeat; every later user of the
  // generator continues from here.
  SetGlobalSeed(uint32_t(Seed));
  // Speed has to be set before Setup, because the thresholds are scaled by it here and Draw uses
  // it again for the level they are compared with.
  const int32_t Limit = Trunc32(double(Speed) * 100);
  // A target 300 pixels wide allows at most 150 columns, even if 1024 were asked for; a tiny
  // target still gets one.
  DrawCols = std::clamp(ARect.Width() / MinBlockPixels, 1, Cols);
  DrawRows = std::clamp(ARect.Height() / MinBlockPixels, 1, Rows);
  Thresholds.resize(size_t(DrawCols) * size_t(DrawRows));
  for (int32_t& T : Thresholds) T = Trunc32(double(NextGlobalFloat()) * Limit);
}

void TRandomFilter::Draw(TEffController* Controller) {
  // Before the first Setup the thresholds are empty while the grid is 1 x 1, so nothing is drawn.
  if (!Controller || Thresholds.size() != size_t(DrawCols) * size_t(DrawRows)) return;
  // The level climbs from -256, below every block's start, to Speed * 100. With Speed 10 and
  // progress 0.5 it is 1256 * 0.5 - 256 = 372, so a block with threshold 500 has V = 128 and alpha
  // 127.
  const int64_t Level = Trunc32((double(Speed) * 100 + 256) * Progress() - 256);
  // Block sizes may be fractional so that the grid fills the target exactly: 101 pixels in 50
  // columns gives 2.02 each.
  const float CW = static_cast<float>(double(TargetRect.Width()) / DrawCols);
  const float CH = static_cast<float>(double(TargetRect.Height()) / DrawRows);
  TEffTile* Tile = Controller->GetMultiTile();
  Tile->BeginTriangles(true, false);
  for (int32_t R = 0; R < DrawRows; ++R)
    for (int32_t C = 0; C < DrawCols; ++C) {
      const int64_t V = Thresholds[size_t(R) * size_t(DrawCols) + size_t(C)] - Level;
      if (V >= 255) continue;  // not yet begun to appear
      const float Alpha = V < 0 ? 255.0f : float(255 - V);
      const float L = float(TargetRect.Left) + float(C) * CW, T = float(TargetRect.Top) + float(R) * CH;
      AddRectQuad(Tile, L, T, L + CW, T + CH, Alpha);
    }
  Tile->EndTriangles();
}

// ---------------------------------------------------------------------------------------------
// TSlideFilter, TPushFilter

TSlideFilter::TSlideFilter(int32_t ADirection) : Direction(ADirection) { ExtendEdges = true; }

// Offsets start one full view size away on the side of entry and reach 0 at progress 1. With a
// view 800 wide and progress 0.25, direction 1 gives 200 - 800 = -600 and direction 2 gives 800 -
// 200 = 600.
void TSlideFilter::Draw(TEffController* Controller) {
  if (!Controller) return;
  TRect V;
  Controller->GetViewRect(V);
  const double W = V.Width(), H = V.Height(), P = Progress();
  double DX = 0, DY = 0;
  if (Direction == 1 || Direction == 2) DX = W * P;
  else DY = H * P;
  switch (Direction) {
    case 1: DX = DX - W; break;
    case 2: DX = W - DX; break;
    case 3: DY = DY - H; break;
    case 4: DY = H - DY; break;
    default: break;
  }
  // Each tile draws only its own part of the view, and all parts move by the same offset, so the
  // picture stays whole across tile borders.
  ForEachClippedTile(Controller, V, false, [&](TEffTile* Tile, const TRect& R) {
    AddMovedRect(Tile, R, static_cast<float>(DX), static_cast<float>(DY));
  });
}

void ReverseSlideFilter(TDrawFilter* Filter) {
  auto* S = dynamic_cast<TSlideFilter*>(Filter);
  if (!S) return;
  // Reversing both position and direction makes the two pictures meet edge to edge. In an 800 wide
  // view at progress 0.25, direction 1 puts the incoming slide at -600, its right edge at 200;
  // mirrored to direction 2 at progress 0.75, the offset is 800 - 600 = 200.
  S->Position = S->Duration - S->Position;
  switch (S->Direction) {
    case 1: S->Direction = 2; break;
    case 2: S->Direction = 1; break;
    case 3: S->Direction = 4; break;
    case 4: S->Direction = 3; break;
    default: break;
  }
}

// Changes this filter's own Position and Direction, so calls belong in pairs: after a single one,
// Draw keeps using the mirrored movement.
void TPushFilter::MirrorSlide() { ReverseSlideFilter(this); }

}  // namespace app
