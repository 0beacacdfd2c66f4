// The transitions that need a geometry generator or depth: the clock sweep and the brooms
// (flat: their generators' levels become alpha), and the page curl, the flip and the swap of two
// slides in space, which place their triangles at 3D points for the scene camera and shade them
// with a brightness.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "imaging/kvFColor.h"
#include "render3d/kvDrawFilterBase.h"
#include "transitions/ArrowGenerator.h"
#include "transitions/BroomGenerator.h"
#include "transitions/RollTriangles3.h"
#include "transitions/TransitionGeometry.h"
#include "transitions/kvTriController.h"
#include "transitions/kvTriangler2.h"

namespace app {

// The ease of the flip and the swap: 2p^2 below 0.5, then 1 - 2(1 - p)^2.
double EaseCurve(double P);

// The flip's and the swap's background, opaque black.
inline constexpr uint32_t EffectBackground = 0xFF000000u;

// The clock: a hand sweeps the incoming slide in clockwise from twelve o'clock about the centre.
class TClockEffect : public TDrawFilter {
  using inherited = TDrawFilter;

public:
  float CentreX = 0, CentreY = 0;  // fractions of the rectangle
  bool Mirror = false;             // the hand turns anticlockwise
  RefPtr<TArrow> Arrow;            // made on the first draw
  TEffTile* Tile = nullptr;        // the multi tile while Draw runs

  TClockEffect(float ACentreX, float ACentreY, bool AMirror);

  void Draw(TEffController* Controller) override;

protected:
  void Dispose() override;

private:
  void ArrowTriangle(const LevelPoint& A, const LevelPoint& B, const LevelPoint& C);
};

// A broom sweeping about a pivot outside the picture. Codes 1..8 are the shapes Up, Right,
// Down, Left, UpRight, DownRight, DownLeft and UpLeft; 9..16 the same run in reverse (the
// outgoing slide is swept away).
class TBroomEffect : public TDrawFilter {
  using inherited = TDrawFilter;

public:
  float Reach = 0;     // how far the pivot lies outside the picture, pixels
  int32_t Shape = 0;   // 1..8
  RefPtr<TBroom> Broom;  // made on the first draw
  float RangeMin = 0, RangeLength = 0;
  TEffTile* Tile = nullptr;  // the multi tile while Draw runs

  TBroomEffect(int32_t Code, float AReach);

  void Draw(TEffController* Controller) override;

protected:
  void Dispose() override;

private:
  void BroomTriangle(const LevelPoint& A, const LevelPoint& B, const LevelPoint& C);
};

// The page curl: the picture rolls up around a cylinder moving in from an edge or a corner.
// Mode 14 rolls straight from an edge, 15 diagonally from a corner; Corner 1..8 (5..8 run in
// reverse).
class TRollEffect2 : public TDrawFilter {
  using inherited = TDrawFilter;

public:
  int32_t Mode = 0;
  int32_t Corner = 0;
  bool Pipe = false;  // the page rolls a whole turn, else half a turn
  int32_t Radius = 0;
  bool UseColor = false;  // the back of the page is Color, not the picture
  TFColor Color;
  bool UseVolume = false;
  float Volume = 0;
  RefPtr<TRoller3> Roller;          // made on the first draw
  RefPtr<T2DSeparator> CurlSeparator;  // the back-facing strips
  RefPtr<T2DSeparator> FlatSeparator;  // the front-facing strips
  float StartPos = 0, EndPos = 0;
  // The grid column and row of each column and row of the separators (those the view shows).
  std::vector<int32_t> ColumnMap, RowMap;

  TRollEffect2(int32_t AMode, int32_t ACorner);

  // The roller's roll type for Mode and Corner (an assertion for any other pair).
  int32_t RollType() const;
  void Draw(TEffController* Controller) override;

protected:
  void Dispose() override;

private:
  TEffController* FController = nullptr;  // while Draw runs
  T2DSeparator* FFace = nullptr;           // the separator DrawCell reads
  bool FBack = false;
  SeparatorBand FCell;

  bool BuildSeparators(TEffController* Controller);
  void MakeRoller(const TRect& View);
  void StripTriangle(const LevelPoint& A, const LevelPoint& B, const LevelPoint& C, bool BackFace);
  void DrawFace(T2DSeparator* Separator, bool Back);
  void DrawCell(int32_t Column, int32_t Row);
};

// The flip: the slide turns about its middle like a card. Direction 1..4 (5..8 with the spin
// about the centre line instead of one edge staying in the picture).
class TOverturnEffect : public TDrawFilter {
  using inherited = TDrawFilter;

public:
  int32_t Direction = 0;
  float Volume = 0;
  bool NonLinear = false;

  TOverturnEffect(int32_t ADirection, float AVolume, bool SpinCenter, bool ANonLinear);

  // The whole grid's corners turned by Angle, in the order top-left, top-right, bottom-left,
  // bottom-right.
  void TurnCorners(const TRect& G, double Angle, T3DPoint Corners[4]) const;
  // The shade of every corner at Angle.
  static uint8_t Shade(double Angle);
  void Draw(TEffController* Controller) override;
  TSlideOrder SlideOrder() const override { return TSlideOrder::Flip; }
};

// The swap: the two slides trade places in space, the one in front moving aside and back.
// Drawn twice a frame, once for each slide.
class TTwoSlidesEffect : public TDrawFilter {
  using inherited = TDrawFilter;

public:
  int32_t Direction = 0;  // 1..4
  float Depth = 0, Distance = 0;
  double AngleRad = 0;
  int32_t DrawCount = 0;

  TTwoSlidesEffect(int32_t ADirection, float ADepth, float ADistance, float Angle);

  // Where the picture point (X, Y) goes at T with the size vector (DX, DY).
  T3DPoint Place(float X, float Y, double T, double DX, double DY) const;
  void Draw(TEffController* Controller) override;
  TSlideOrder SlideOrder() const override { return TSlideOrder::Swap; }

private:
  void DrawReflection(TEffTile* Tile, const TRect& R, double T, double DX, double DY);
};

}  // namespace app
