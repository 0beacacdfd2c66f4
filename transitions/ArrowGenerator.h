// The clock transition's geometry: a hand turns clockwise about a centre point from twelve
// o'clock and the sector it has swept is covered. Both straight edges of the sector, the fixed
// start edge and the hand, fade over SmoothWidth pixels. The picture is handed out as
// triangles whose points carry the uncovered fraction as a level (0 fully covered, 255 not
// covered).
#pragma once

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "transitions/TransitionGeometry.h"

namespace app {

class TArrow : public TRefObject {
  using inherited = TRefObject;

public:
  float Top = 0;
  float Height = 0;
  float Left = 0;
  float Width = 0;
  float CentreX = 0;
  float CentreY = 0;
  // The width of each soft edge; 0 (or less) stands for 0.001, a hard edge.
  float SmoothWidth = 0;
  // Radians, clockwise from twelve o'clock.
  float Angle = 0;
  TLevelTriangleProc OnTriangle;

  TArrow(const TFloatRect& Frame, float ACentreX, float ACentreY, float ASmoothWidth);

  // Emits the picture for the hand at AAngle: nothing up to 1e-6, the whole frame covered from
  // 2π - 1e-6 on.
  void Generate(float AAngle);
  // The uncovered level at P for the angle of the last Generate.
  float PointLevel(const TFloatPoint& P) const;

private:
  // Per angle: the hand's direction and tangent, and where the two sides of its band cross the
  // frame's bottom row.
  double FSin = 0;
  double FCos = 1;
  double FTan = 0;
  double FX0 = 0;
  double FX1 = 0;

  void PrepareAngle();
  void EmitCoveredFrame();
  void EmitSector();
};

}  // namespace app
