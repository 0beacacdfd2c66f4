// The broom transitions' geometry: a ray turns clockwise about a pivot outside the picture, like
// a windscreen wiper, and what it has swept is covered, with a soft edge of Band radians behind
// the ray. One class per placement of the pivot; each hands out its fan as triangles whose
// points carry the uncovered level (0 swept, 255 not swept). Angles are clockwise from straight
// up: the point at angle θ and distance r is (PivotX + r sin θ, PivotY - r cos θ).
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "transitions/TransitionGeometry.h"

namespace app {

class TBroom : public TRefObject {
  using inherited = TRefObject;

public:
  // The fan samples the whole turn at this many angles.
  static constexpr int32_t LastSample = 1000;

  float Top = 0;
  float Height = 0;
  float Left = 0;
  float Width = 0;
  float PivotX = 0;
  float PivotY = 0;
  float Band = 0;   // the soft edge's angular width
  float Reach = 0;  // how far the pivot lies outside the picture, pixels
  float Angle = 0;
  float StartAngle = 0;
  float EndAngle = 0;
  TLevelTriangleProc OnTriangle;

  // The angles to run through: at Min nothing inside the picture is swept, at Max all of it.
  void GetRange(float& Min, float& Max) const;
  // Emits the fan for the ray at AAngle.
  void Generate(float AAngle);
  // The pivot as fractions of the picture's size (the broom filter scales about it).
  float ReferenceX() const { return PivotX / Width; }
  float ReferenceY() const { return PivotY / Height; }
  // Sample I (0 .. LastSample) of the turn.
  virtual double SampleAngle(int32_t I) const;

protected:
  TBroom(const TFloatRect& Frame, float AReach);
  float SampleLevel(double Theta) const;
};

// Pivot above the picture's centre.
class TBroomUp : public TBroom {
  using inherited = TBroom;

public:
  TBroomUp(const TFloatRect& Frame, float AReach, float SmoothWidth);
};

// Pivot right of the picture's middle.
class TBroomRight : public TBroom {
  using inherited = TBroom;

public:
  TBroomRight(const TFloatRect& Frame, float AReach, float SmoothWidth);
};

// Pivot below the picture's centre; its range passes 2π, so samples below π count a turn more.
class TBroomDown : public TBroom {
  using inherited = TBroom;

public:
  TBroomDown(const TFloatRect& Frame, float AReach, float SmoothWidth);
  double SampleAngle(int32_t I) const override;
};

// Pivot left of the picture's middle.
class TBroomLeft : public TBroom {
  using inherited = TBroom;

public:
  TBroomLeft(const TFloatRect& Frame, float AReach, float SmoothWidth);
};

// Pivots beyond the corners.
class TBroomUpRight : public TBroom {
  using inherited = TBroom;

public:
  TBroomUpRight(const TFloatRect& Frame, float AReach, float SmoothWidth);
};

class TBroomDownRight : public TBroom {
  using inherited = TBroom;

public:
  TBroomDownRight(const TFloatRect& Frame, float AReach, float SmoothWidth);
};

class TBroomDownLeft : public TBroom {
  using inherited = TBroom;

public:
  TBroomDownLeft(const TFloatRect& Frame, float AReach, float SmoothWidth);
};

class TBroomUpLeft : public TBroom {
  using inherited = TBroom;

public:
  TBroomUpLeft(const TFloatRect& Frame, float AReach, float SmoothWidth);
};

// The broom of Shape 1..8 (Up, Right, Down, Left, UpRight, DownRight, DownLeft, UpLeft); none
// for any other shape.
RefPtr<TBroom> CreateBroom(int32_t Shape, const TFloatRect& Frame, float Reach, float SmoothWidth);

}  // namespace app
