// The page curl's geometry: a picture rectangle rolls up around a cylinder of radius Radius
// whose axis, the roll line, moves across the picture in one of eight directions. For a roll
// line position the rectangle is cut into strips parallel to the roll line, each marked front or
// back facing and handed out as triangles with a brightness; MapPoint turns any flat point into
// its place on the curl (with depth when the roll has volume).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "transitions/TransitionGeometry.h"

namespace app {

class TRoller3 : public TRefObject {
  using inherited = TRefObject;

public:
  // One triangle of a strip (its points carry the brightness), and whether the strip shows its
  // back side.
  using TStripTriangleProc =
      Method<void(const LevelPoint& A, const LevelPoint& B, const LevelPoint& C, bool BackFace)>;
  using TCellProc = Method<void(int32_t Column, int32_t Row)>;

  // The unit roll direction.
  float DirX = 0;
  float DirY = 0;
  // The roll line: its x for horizontal and diagonal rolls, its y for vertical ones.
  float Position = 0;
  // The rectangle's edges, the start being the edge the roll moves away from.
  float StartX = 0;
  float EndX = 0;
  float StartY = 0;
  float EndY = 0;
  float Width = 0;
  float Height = 0;
  // Diagonal rolls measure along the diagonal: where the lines' ends turn a corner, and the roll
  // line in that measure.
  float CornerNear = 0;
  float CornerFar = 0;
  float DiagonalLine = 0;
  // The direction along the moving axis of a straight roll (+1 or -1).
  float AxisDir = 0;
  float Radius = 0;
  bool UseVolume = false;
  float Volume = 0;
  // The largest curl angle; strips are made with at most 3π/2.
  float MaxAngle = 0;
  float BrightMax = 255;
  float BrightMin = 50;
  // The strip width on the curl, pixels.
  float Step = 0;
  TStripTriangleProc OnTriangle;

  // RollType 1..8 (asserted): right, left, up, down, then the diagonals down-right, up-right,
  // down-left and up-left.
  TRoller3(float Left, float Top, float Right, float Bottom, int32_t RollType, bool AUseVolume, float AVolume);

  void SetRadius(float R);
  // The roll line positions from the whole picture wound into the curl to the picture lying flat.
  void GetRange(float& StartPos, float& EndPos) const;
  // Moves the roll line and emits the strips for it.
  void SetPosition(float P);
  // Calls Callback for every cell, nearest the roll's origin first: columns in the roll's x
  // direction, rows in its y direction.
  void ForEachCell(TCellProc Callback, int32_t Columns, int32_t Rows) const;
  // The place of a flat point on the curl.
  T3DPoint MapPoint(const TFloatPoint& P) const { return (this->*FMap)(P); }

private:
  using TMapFunc = T3DPoint (TRoller3::*)(const TFloatPoint& P) const;
  TMapFunc FMap = nullptr;

  bool IsDiagonal() const { return DirX != 0 && DirY != 0; }
  bool IsHorizontal() const { return DirY == 0; }
  float NextLine(float X, float Line, float CurlEnd, float Sign, float End, std::initializer_list<float> Stops) const;
  void EmitStrip(const LevelPoint& A1, const LevelPoint& B1, const LevelPoint& A2, const LevelPoint& B2, bool AlongA,
                 bool Back) const;
  float LineBrightness(double Theta) const;
  void GenerateStraight();
  void GenerateDiagonal();
  T3DPoint MapStraight(const TFloatPoint& P) const;
  T3DPoint MapStraightVolume(const TFloatPoint& P) const;
  T3DPoint MapDiagonal(const TFloatPoint& P) const;
  T3DPoint MapDiagonalVolume(const TFloatPoint& P) const;
  T3DPoint DiagonalPoint(const TFloatPoint& P, bool WithDepth) const;
};

}  // namespace app
