// The 2D transitions: the cross-fade, the shapes that grow from a centre with a soft edge
// (circle, lines, diagonal lines, rhombus, rectangle), the mosaic of blocks that fade in at
// random moments, and the slide and push movers. Each turns its progress into triangles
// textured with the rendered slide and sends them through the tiles of an effect controller;
// the shapes and the blocks carry an alpha per vertex, the movers a brightness. (The base,
// TDrawFilter, sits in the renderer, which draws every filter through it.)
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvRectUtils.h"
#include "render3d/kvDrawFilterBase.h"
#include "transitions/TransitionGeometry.h"
#include "transitions/kvTriController.h"

namespace app {

// The soft edge's steps: 15 levels i x 255/14 (i = 0..14) and their S-curve values.
struct TFadeStep {
  float Level = 0;
  float Curve = 0;
};
extern const std::array<TFadeStep, 15> FadeSteps;
// x^2 / 128 below 127.5, mirrored above: 0 at 0, 255 at 255.
float FadeCurve(float X);

// P moved from the rectangle From onto To by scaling about a point: FromCentre in From, the
// point at the fractions (FX, FY) of To's size in To.
LevelPoint ScaleAbout(const LevelPoint& P, const TRect& From, const TFloatPoint& FromCentre, const TRect& To, double FX,
                      double FY);

// The quad P1..P4 (in order) as the triangles (P1, P2, P4) and (P2, P3, P4).
void AddQuad(TEffTile* Tile, const LevelPoint& P1, const LevelPoint& P2, const LevelPoint& P3, const LevelPoint& P4);
// The axis-aligned quad (L, T)-(R, B) of one alpha as (TL, TR, BL) and (TR, BR, BL).
void AddRectQuad(TEffTile* Tile, float L, float T, float R, float B, float Alpha);
// The rectangle's texture drawn moved by (DX, DY), at brightness 255, as (L, T), (R, T), (L, B)
// and (R, B), (L, B), (R, T).
void AddMovedRect(TEffTile* Tile, const TRect& R, float DX, float DY);

// Opens every grid tile that meets Clip (textured; Flag as BeginTriangles takes it), hands it
// and its part inside Clip to Body, and closes it; rows first, columns within them.
template <class F>
void ForEachClippedTile(TEffController* Controller, const TRect& Clip, bool Flag, F Body) {
  for (int32_t Row = 0; Row < Controller->Rows; ++Row)
    for (int32_t Column = 0; Column < Controller->Columns; ++Column) {
      TEffTile* Tile = Controller->GetTile(Column, Row);
      const TRect R = IntersectRects(Tile->Rect, Clip);
      if (IsRectEmpty(R)) continue;
      Tile->BeginTriangles(true, Flag);
      Body(Tile, R);
      Tile->EndTriangles();
    }
}

// The cross-fade: the incoming slide over the whole target at alpha 255 x progress.
class TAlphaFilter : public TDrawFilter {
  using inherited = TDrawFilter;

public:
  void Draw(TEffController* Controller) override;
};

// The shapes that grow from a centre: at progress 0 nothing is drawn, at progress 1 the solid
// core covers the picture; behind the growing edge the alpha falls from 255 to 0 along the S
// curve over SmoothWidth pixels, in at most 14 rings.
class TCommonFilter : public TDrawFilter {
  using inherited = TDrawFilter;

public:
  float CentreX = 0, CentreY = 0;  // fractions of the rectangle's width and height
  float Extent = 0;                // the length of the whole sweep, pixels
  TFloatPoint Centre;              // pixels, set by Setup
  TEffTile* Tile = nullptr;        // the multi tile while Draw runs

  TCommonFilter(float ACentreX, float ACentreY) : CentreX(ACentreX), CentreY(ACentreY) {}

  void Setup(const TRect& ARect, float ADuration, float ASmoothWidth) override;
  void Draw(TEffController* Controller) override;

  // Sets Extent and the shape's own offsets.
  virtual void ComputeExtent() = 0;
  // Emits the ring between the distances Inner and Outer from the centre, with the alphas at
  // its two sides; Index counts the rings of one gradient from 0 (-1: the solid core).
  virtual void DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t Index) = 0;

protected:
  // The alpha falls from 255 at distance A to 0 at B.
  void DrawGradient(float A, float B);
  // A point of the shape in Rect's pixels, placed on TargetRect by scaling about the centre.
  LevelPoint Mapped(float X, float Y, float Alpha) const;
};

class TCircleFilter : public TCommonFilter {
  using inherited = TCommonFilter;

public:
  float Offset = 0;  // from the centre to the picture; 0 inside
  float MaxRadius = 0;
  int32_t Segments = 0;  // 128, or 256 when the centre lies outside the picture

  TCircleFilter(float ACentreX, float ACentreY, bool AReverse);

  void ComputeExtent() override;
  void DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t Index) override;

private:
  std::vector<TFloatPoint> FDirections;  // cos and sin of every segment angle
};

// Two vertical strips moving out from the centre.
class THLines : public TCommonFilter {
  using inherited = TCommonFilter;

public:
  using TCommonFilter::TCommonFilter;

  void ComputeExtent() override;
  void DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t Index) override;
};

// Two horizontal strips moving out from the centre.
class TVLines : public TCommonFilter {
  using inherited = TCommonFilter;

public:
  using TCommonFilter::TCommonFilter;

  void ComputeExtent() override;
  void DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t Index) override;
};

// Diagonal edges: Type 8 (gates) opens both ways from a diagonal through the middle; Type 10
// (page) sweeps one edge from a corner. Variant 1..4 picks the diagonal and the direction.
class TDiagLines : public TCommonFilter {
  using inherited = TCommonFilter;

public:
  uint8_t Mode = 0;  // 0 from the top-left (bottom-left mirrored), 1 both ways, 2 from the opposite corner
  bool Mirror = false;
  float TopOffset = 0, BottomOffset = 0;

  TDiagLines(int32_t Type, int32_t Variant);

  void ComputeExtent() override;
  void DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t Index) override;
};

class TRhombFilter : public TCommonFilter {
  using inherited = TCommonFilter;

public:
  float Offset = 0;

  using TCommonFilter::TCommonFilter;

  void ComputeExtent() override;
  void DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t Index) override;
};

// A rectangle of the picture's proportions.
class TSquareFilter : public TCommonFilter {
  using inherited = TCommonFilter;

public:
  double Aspect = 0;  // height / width
  float Offset = 0;

  using TCommonFilter::TCommonFilter;

  void ComputeExtent() override;
  void DrawBand(float Inner, float Outer, float InnerAlpha, float OuterAlpha, int32_t Index) override;
};

// The mosaic: Cols x Rows blocks, each fading in over 255 levels from its own random moment.
// Setup seeds the process-wide generator with Seed, so one seed always gives one block order.
// The grid drawn is bounded by what the target can show: no block is narrower or lower than
// MinBlockPixels, so that every grid draws within a frame.
class TRandomFilter : public TDrawFilter {
  using inherited = TDrawFilter;

public:
  // More blocks than this a side would only be smaller than a pixel on any screen.
  static constexpr int32_t MaxBlocks = 1024;
  static constexpr int32_t MinBlockPixels = 2;

  int32_t Cols = 1, Rows = 1;     // 1 .. MaxBlocks each, as the effect asks
  int32_t DrawCols = 1, DrawRows = 1;  // the grid drawn on the target of the last Setup
  std::vector<int32_t> Thresholds;  // DrawCols x DrawRows, row by row
  int32_t Seed = 0;
  float Speed = 0;  // the "appearence": 0 fades every block at once, 1000 pops them in

  TRandomFilter(int32_t ACols, int32_t ARows, int32_t ASeed);

  void Setup(const TRect& ARect, float ADuration, float ASmoothWidth) override;
  void Draw(TEffController* Controller) override;
};

// The incoming slide moves in from one side over the outgoing one. Direction: 1 from the
// left, 2 from the right, 3 from the top, 4 from the bottom.
class TSlideFilter : public TDrawFilter {
  using inherited = TDrawFilter;

public:
  int32_t Direction = 0;

  explicit TSlideFilter(int32_t ADirection);

  void Draw(TEffController* Controller) override;
};

// As the slide, but the drawer also moves the outgoing slide out through the mirrored filter.
class TPushFilter : public TSlideFilter {
  using inherited = TSlideFilter;

public:
  using TSlideFilter::TSlideFilter;

  TSlideOrder SlideOrder() const override { return TSlideOrder::Push; }
  void MirrorSlide() override;
};

// Mirrors a slide or push filter in place (position from the other end, opposite direction);
// a second call restores it. Other filters are left alone.
void ReverseSlideFilter(TDrawFilter* Filter);

}  // namespace app
