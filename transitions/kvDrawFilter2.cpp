/*
 * Each transition here works out its geometry from Progress() on every Draw and hands the
 * triangles to the controller's tiles. The clock, the brooms and the page curl make a generator on
 * the first draw, keep it, and get its triangles back through an OnTriangle callback; members such
 * as Tile and FController are set just for the time this takes. The flip and the swap have no
 * generator. They black out the tiles and then send the corners of each clipped tile rectangle
 * through a lambda that turns picture points into 3D points.
 */
#include "transitions/kvDrawFilter2.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"
#include "transitions/kvDrawFilter.h"

namespace app {

namespace {

constexpr double Pi = std::numbers::pi;

// Every tile covered with the background, so that what the turned or moved slides leave free
// shows black.
void ClearTiles(TEffController* C) {
  const uint32_t Black[3] = {EffectBackground, EffectBackground, EffectBackground};
  for (int32_t Row = 0; Row < C->Rows; ++Row)
    for (int32_t Column = 0; Column < C->Columns; ++Column) {
      TEffTile* Tile = C->GetTile(Column, Row);
      const float L = float(Tile->Rect.Left), T = float(Tile->Rect.Top), R = float(Tile->Rect.Right),
                  B = float(Tile->Rect.Bottom);
      // The two triangles share the diagonal from top right to bottom left, so together they fill
      // the tile without a gap.
      const TFloatPoint First[3] = {{L, T}, {R, T}, {L, B}};
      const TFloatPoint Second[3] = {{R, B}, {L, B}, {R, T}};
      Tile->BeginTriangles(false, false);
      Tile->AddColoredTriangles(First, Black);
      Tile->AddColoredTriangles(Second, Black);
      Tile->EndTriangles();
    }
}

// The two triangles of the quad (L, T)-(R, B) of one brightness, each corner drawn where To
// places it.
template <class F>
void AddPlacedRect(TEffTile* Tile, float L, float T, float R, float B, float BrightTop, float BrightBottom, F To) {
  // S1 and T1, like S2 and T2, must list the corners in the same order, because a source point is
  // paired with its 3D place by index.
  const LevelPoint S1[3] = {{L, T, BrightTop}, {R, T, BrightTop}, {L, B, BrightBottom}};
  const LevelPoint S2[3] = {{R, B, BrightBottom}, {L, B, BrightBottom}, {R, T, BrightTop}};
  const T3DPoint T1[3] = {To(L, T), To(R, T), To(L, B)};
  const T3DPoint T2[3] = {To(R, B), To(L, B), To(R, T)};
  Tile->AddMappedTriangles3D(S1, T1);
  Tile->AddMappedTriangles3D(S2, T2);
}

}  // namespace

// Both halves give 0.5 with the same slope at P = 0.5, so the motion has no jump in the middle.
// Progress 0.25 becomes 0.125, and 0.75 becomes 0.875.
double EaseCurve(double P) { return P < 0.5 ? 2 * P * P : 1 - 2 * (1 - P) * (1 - P); }

// ---------------------------------------------------------------------------------------------
// TClockEffect

TClockEffect::TClockEffect(float ACentreX, float ACentreY, bool AMirror)
    : CentreX(ACentreX), CentreY(ACentreY), Mirror(AMirror) {}

// The arrow's callback is bound to this object, so the arrow is let go before the base class is
// disposed.
void TClockEffect::Dispose() {
  Arrow.Reset();
  inherited::Dispose();
}

void TClockEffect::Draw(TEffController* Controller) {
  if (!Controller) return;
  // The arrow is built once, from the Rect of the first draw; later draws change just its angle.
  if (!Arrow) {
    const float CX = float(Trunc32(Rect.Width() * double(CentreX) + Rect.Left));
    const float CY = float(Trunc32(Rect.Height() * double(CentreY) + Rect.Top));
    Arrow = New<TArrow>(RectToFloatRect(Rect), CX, CY, SmoothWidth);
    Arrow->OnTriangle = BindMethod<&TClockEffect::ArrowTriangle>(this);
  }
  Tile = Controller->GetMultiTile();
  // Tile is cleared on every way out of Draw, an exception included, so no pointer to the multi
  // tile outlives the call.
  ScopeExit Forget([this] { Tile = nullptr; });
  Tile->BeginTriangles(true, false);
  // The triangles come back through ArrowTriangle and so have to arrive between BeginTriangles and
  // EndTriangles. Progress 0.25 asks for a quarter turn.
  Arrow->Generate(static_cast<float>(Progress() * 2 * Pi));
  Tile->EndTriangles();
}

void TClockEffect::ArrowTriangle(const LevelPoint& A, const LevelPoint& B, const LevelPoint& C) {
  const TFloatPoint Centre{static_cast<float>(Rect.Left + Rect.Width() * double(CentreX)),
                           static_cast<float>(Rect.Top + Rect.Height() * double(CentreY))};
  LevelPoint P[3] = {A, B, C};
  for (LevelPoint& Q : P) {
    Q.V = 255 - Q.V;  // the generator's uncovered level becomes the incoming slide's alpha
    // Reflects about the middle of Rect: with Left 100 and Right 500, X 200 becomes 400. The sum
    // is made in 64 bits, so two large edges cannot overflow.
    if (Mirror) Q.X = float(int64_t(Rect.Left) + Rect.Right) - Q.X;
    Q = ScaleAbout(Q, Rect, Centre, TargetRect, CentreX, CentreY);
  }
  Tile->AddTriangles(P);
}

// ---------------------------------------------------------------------------------------------
// TBroomEffect

TBroomEffect::TBroomEffect(int32_t Code, float AReach) : Reach(AReach), Shape(Code > 8 ? Code - 8 : Code) {
  // Code 11, for example, is shape 3 run in reverse.
  Reverse = Code > 8;
}

void TBroomEffect::Dispose() {
  Broom.Reset();
  inherited::Dispose();
}

void TBroomEffect::Draw(TEffController* Controller) {
  if (!Controller) return;
  if (!Broom) {
    Broom = CreateBroom(Shape, RectToFloatRect(Rect), Reach, SmoothWidth);
    // Without a broom nothing is drawn, and the next draw tries again.
    if (!Broom) return;
    Broom->OnTriangle = BindMethod<&TBroomEffect::BroomTriangle>(this);
    float Min = 0, Max = 0;
    Broom->GetRange(Min, Max);
    RangeMin = Min;
    RangeLength = Max - Min;
  }
  const double P = Progress();
  // A reversed run walks the same range from its far end: with a range of -50 to 950, progress
  // 0.25 gives position 700 instead of 200.
  const double Q = Reverse ? 1 - P : P;
  Tile = Controller->GetMultiTile();
  ScopeExit Forget([this] { Tile = nullptr; });
  Tile->BeginTriangles(true, false);
  Broom->Generate(static_cast<float>(RangeLength * Q + RangeMin));
  Tile->EndTriangles();
}

void TBroomEffect::BroomTriangle(const LevelPoint& A, const LevelPoint& B, const LevelPoint& C) {
  const double FX = Broom->ReferenceX(), FY = Broom->ReferenceY();
  // The broom's reference values are fractions of the rectangle. They fix the pivot in Rect here
  // and go on to ScaleAbout together with TargetRect.
  const TFloatPoint Pivot{static_cast<float>(Rect.Width() * FX + Rect.Left),
                          static_cast<float>(Rect.Height() * FY + Rect.Top)};
  LevelPoint P[3] = {A, B, C};
  for (LevelPoint& Q : P) {
    // As with the clock, the level is inverted to give alpha: 255 becomes 0.
    Q.V = 255 - Q.V;
    Q = ScaleAbout(Q, Rect, Pivot, TargetRect, FX, FY);
  }
  Tile->AddTriangles(P);
}

// ---------------------------------------------------------------------------------------------
// TRollEffect2

TRollEffect2::TRollEffect2(int32_t AMode, int32_t ACorner) : Mode(AMode), Corner(ACorner) {
  Reverse = ACorner > 4;
  ExtendEdges = true;
}

void TRollEffect2::Dispose() {
  Roller.Reset();
  CurlSeparator.Reset();
  FlatSeparator.Reset();
  inherited::Dispose();
}

int32_t TRollEffect2::RollType() const {
  // A reversed run (corners 5..8) rolls from the opposite side: its page unrolls back.
  constexpr int32_t Straight[8] = {1, 4, 2, 3, 2, 3, 1, 4};
  // Corners 5 to 8 reuse the types of 1 to 4 in another order: in mode 15, corners 4 and 6 both
  // give type 6, one run forwards and the other backwards.
  constexpr int32_t Diagonal[8] = {5, 7, 8, 6, 8, 6, 5, 7};
  APP_ASSERT((Mode == 14 || Mode == 15) && Corner >= 1 && Corner <= 8, u"TRollEffect2: invalid roll mode or corner");
  return (Mode == 14 ? Straight : Diagonal)[Corner - 1];
}

// Lays both separators over the part of the controller's grid that the view shows, and fills the
// maps that lead from their cells back to the tiles. False means that the view meets no cell; no
// separator is made then, so the next draw tries again.
bool TRollEffect2::BuildSeparators(TEffController* Controller) {
  TRect V;
  Controller->GetViewRect(V);
  // The columns and rows the view shows, clipped to it; they follow each other in the grid.
  auto Keep = [](const std::vector<float>& Edges, int32_t Count, float Lo, float Hi, std::vector<float>& Out,
                 std::vector<int32_t>& Map) {
    Out.clear();
    Map.clear();
    for (int32_t I = 0; I < Count; ++I) {
      // Edges must hold Count + 1 values. With edges 0, 256, 512, 768 and a view from 300 to 700,
      // the first cell drops out, Out becomes 300, 512, 700 and Map becomes 1, 2.
      const float A = std::max(Edges[size_t(I)], Lo), B = std::min(Edges[size_t(I) + 1], Hi);
      if (!(A < B)) continue;
      if (Map.empty()) Out.push_back(A);
      Out.push_back(B);
      Map.push_back(I);
    }
  };
  std::vector<float> XE, YE;
  Keep(Controller->XEdges, Controller->Columns, float(V.Left), float(V.Right), XE, ColumnMap);
  Keep(Controller->YEdges, Controller->Rows, float(V.Top), float(V.Bottom), YE, RowMap);
  if (ColumnMap.empty() || RowMap.empty()) return false;
  const int32_t Columns = int32_t(ColumnMap.size()), Rows = int32_t(RowMap.size());
  CurlSeparator = New<T2DSeparator>(XE, Columns, YE, Rows);
  // FlatSeparator is made last, so Draw can take it as the sign that both separators and both maps
  // are ready.
  FlatSeparator = New<T2DSeparator>(XE, Columns, YE, Rows);
  return true;
}

void TRollEffect2::MakeRoller(const TRect& View) {
  const int32_t Type = RollType();
  Roller = New<TRoller3>(float(View.Left), float(View.Top), float(View.Right), float(View.Bottom), Type, UseVolume,
                         Volume);
  Roller->MaxAngle = static_cast<float>(Pipe ? 2 * Pi : Pi);
  // A smaller radius, the default 0 included, is raised to 2, and the field keeps the new value.
  if (Radius < 2) Radius = 2;
  Roller->SetRadius(float(Radius));
  Roller->BrightMax = 255;
  Roller->BrightMin = 50;
  // The step is a tenth of the radius but at least 3, and 8 from radius 100 on: radius 20 gives 3,
  // and 50 gives 5.
  Roller->Step = float(Radius > 99 ? 8 : std::max(3, Radius / 10));
  Roller->OnTriangle = BindMethod<&TRollEffect2::StripTriangle>(this);
  // Swapping the two ends is all a reversed run needs here; the interpolation in Draw stays the
  // same.
  Roller->GetRange(StartPos, EndPos);
  if (Reverse) std::swap(StartPos, EndPos);
}

void TRollEffect2::Draw(TEffController* Controller) {
  if (!Controller) return;
  if (!FlatSeparator && !BuildSeparators(Controller)) return;
  FController = Controller;
  ScopeExit Forget([this] {
    FController = nullptr;
    FFace = nullptr;
  });
  if (!Roller) {
    TRect V;
    Controller->GetViewRect(V);
    MakeRoller(V);
  }
  // The strips of the last frame must go before SetPosition, which sends those of the new position
  // through StripTriangle, or they would be drawn again.
  FlatSeparator->Reset();
  CurlSeparator->Reset();
  Roller->SetPosition(static_cast<float>((double(EndPos) - StartPos) * Progress() + StartPos));
  // The flat page goes first, so that the curl is drawn over it.
  DrawFace(FlatSeparator, false);
  DrawFace(CurlSeparator, true);
}

void TRollEffect2::StripTriangle(const LevelPoint& A, const LevelPoint& B, const LevelPoint& C, bool BackFace) {
  if (BackFace) {
    const LevelPoint P[3] = {A, C, B};  // seen from behind: the winding turns
    CurlSeparator->AddPolygon(P, 0, 2);
  } else {
    const LevelPoint P[3] = {A, B, C};
    FlatSeparator->AddPolygon(P, 0, 2);
  }
}

void TRollEffect2::DrawFace(T2DSeparator* Separator, bool Back) {
  // DrawCell receives just a column and a row, so the separator and the side reach it through
  // these two fields.
  FFace = Separator;
  FBack = Back;
  // Cells nearest the roll's origin first, so that the curl lies over what it has passed.
  Roller->ForEachCell(BindMethod<&TRollEffect2::DrawCell>(this), Separator->Columns, Separator->Rows);
}

void TRollEffect2::DrawCell(int32_t Column, int32_t Row) {
  FFace->GetCellPolygons(Column, Row, FCell);
  if (FCell.Ends.empty()) return;
  // Cells are counted within the view, tiles within the whole grid; the maps translate between
  // them.
  TEffTile* Tile = FController->GetTile(ColumnMap[size_t(Column)], RowMap[size_t(Row)]);
  const bool Colored = FBack && UseColor;
  Tile->BeginTriangles(!Colored, !Colored);
  int32_t First = 0;
  for (const int32_t End : FCell.Ends) {
    // Each entry of Ends is the index just past a polygon's last point, and the polygon is drawn
    // as a fan from its first point. Ends of 4 and 7 give the triangles 0-1-2 and 0-2-3, then
    // 4-5-6.
    for (int32_t K = First + 1; K + 1 < End; ++K) {
      const LevelPoint S[3] = {FCell.Points[size_t(First)], FCell.Points[size_t(K)], FCell.Points[size_t(K + 1)]};
      T3DPoint T[3];
      // The strips were cut in the flat picture, and the points get their place in space here, at
      // the position Draw has set.
      for (int32_t I = 0; I < 3; ++I) T[I] = Roller->MapPoint({S[I].X, S[I].Y});
      if (!Colored) {
        Tile->AddMappedTriangles3D(S, T);
        continue;
      }
      uint32_t Colours[3];
      for (int32_t I = 0; I < 3; ++I) {
        // The level scales the page colour: a red of 200 at level 128 becomes 200 * 128 / 256 =
        // 100. The clamp keeps a level outside 0 to 255 from spilling into the neighbouring
        // channels.
        const uint32_t B = uint32_t(std::clamp(Round32(S[I].V), 0, 255));
        Colours[I] = 0xFF000000u | (Color.R * B >> 8) << 16 | (Color.G * B >> 8) << 8 | (Color.B * B >> 8);
      }
      Tile->AddColoredTriangles3D(T, Colours);
    }
    First = End;
  }
  Tile->EndTriangles();
}

// ---------------------------------------------------------------------------------------------
// TOverturnEffect

TOverturnEffect::TOverturnEffect(int32_t ADirection, float AVolume, bool SpinCenter, bool ANonLinear)
    : Direction(SpinCenter ? ADirection + 4 : ADirection), Volume(AVolume), NonLinear(ANonLinear) {
  ExtendEdges = true;
}

// The shade falls from 255 when the slide lies flat to 100 when it stands on edge at a quarter
// turn, and is back at 255 after half a turn.
uint8_t TOverturnEffect::Shade(double Angle) { return uint8_t(Round32(std::fabs(std::cos(Angle)) * 155 + 100) & 0xFF); }

void TOverturnEffect::TurnCorners(const TRect& G, double Angle, T3DPoint Corners[4]) const {
  bool Vertical = false;
  switch (Direction) {
    case 1: case 5: Vertical = true; Angle = -Angle; break;
    case 2: case 6: Vertical = true; break;
    case 3: case 7: Angle = -Angle; break;
    case 4: case 8: break;
    default: APP_ASSERT(false, u"TOverturnEffect: invalid direction");
  }
  const double Lo = Vertical ? G.Left : G.Top, Hi = Vertical ? G.Right : G.Bottom;
  const double Mid = (Lo + Hi) / 2, Half = (Hi - Lo) / 2;
  // Past a quarter turn the far side faces the viewer: S keeps the second half from showing the
  // slide mirrored.
  const double S = std::fabs(Angle) >= Pi / 2 ? -1 : 1;
  // M is half the apparent size. With edges 0 and 800 and an angle of 60 degrees it is 200, so the
  // slide spans 200 to 600; at 120 degrees S makes it 200 again instead of -200.
  const double M = S * std::cos(Angle) * Half;
  const double Z = S * Volume * std::sin(Angle) * Half;
  const bool Spin = Direction >= 5;
  // "Far" is the right edge (vertical axis) or the bottom edge (horizontal axis).
  const float FarAt = static_cast<float>(Mid + M), NearAt = static_cast<float>(Mid - M);
  // With the spin the two edges go equally far to opposite sides in depth. Without it one edge
  // stays at 0 and the other moves by twice |Z|.
  const float FarZ = static_cast<float>(Spin ? -Z : std::fabs(Z) - Z);
  const float NearZ = static_cast<float>(Spin ? Z : std::fabs(Z) + Z);
  const float L = float(G.Left), T = float(G.Top), R = float(G.Right), B = float(G.Bottom);
  if (Vertical) {
    Corners[0] = {NearAt, T, NearZ};
    Corners[1] = {FarAt, T, FarZ};
    Corners[2] = {NearAt, B, NearZ};
    Corners[3] = {FarAt, B, FarZ};
  } else {
    Corners[0] = {L, NearAt, NearZ};
    Corners[1] = {R, NearAt, NearZ};
    Corners[2] = {L, FarAt, FarZ};
    Corners[3] = {R, FarAt, FarZ};
  }
}

void TOverturnEffect::Draw(TEffController* Controller) {
  if (!Controller) return;
  const double P = Progress();
  // Half the progress is a quarter turn with or without the easing, so the slide stands on edge at
  // the same moment.
  const double A = (NonLinear ? EaseCurve(P) : P) * Pi;
  ClearTiles(Controller);
  TRect G;
  Controller->GetBounds(G);
  T3DPoint C[4];
  TurnCorners(G, A, C);
  const float Q = Shade(A);
  const double GW = G.Width(), GH = G.Height();
  // A point of the picture at its place inside the turned quad.
  auto To = [&](float X, float Y) {
    // U and V are the point's fractions of the grid, used below to blend the four turned corners.
    // An empty grid gives 0 instead of a division by zero.
    const float U = static_cast<float>(GW != 0 ? (X - G.Left) / GW : 0);
    const float V = static_cast<float>(GH != 0 ? (Y - G.Top) / GH : 0);
    return WeightedSum3D(WeightedSum3D(C[0], C[1], 1 - U, U), WeightedSum3D(C[2], C[3], 1 - U, U), 1 - V, V);
  };
  ForEachClippedTile(Controller, TargetRect, true, [&](TEffTile* Tile, const TRect& R) {
    AddPlacedRect(Tile, float(R.Left), float(R.Top), float(R.Right), float(R.Bottom), Q, Q, To);
  });
}

// ---------------------------------------------------------------------------------------------
// TTwoSlidesEffect

TTwoSlidesEffect::TTwoSlidesEffect(int32_t ADirection, float ADepth, float ADistance, float Angle)
    : Direction(ADirection), Depth(ADepth), Distance(ADistance), AngleRad(Angle / 180.0 * Pi) {
  ExtendEdges = true;
}

T3DPoint TTwoSlidesEffect::Place(float X, float Y, double T, double DX, double DY) const {
  // The shift is 0 at T = 0 and T = 1 and greatest at 0.5, so a slide moves aside and comes back.
  const double Shift = Distance * std::sin(T * Pi);
  const double Tilt = std::sin(T * AngleRad);
  // DY is negative for the incoming slide; its absolute value sends both slides the same way in
  // depth.
  double PX = X, PY = Y, Z = T * std::fabs(DY) * Depth;
  // The tilt grows with the distance from the leading edge.
  switch (Direction) {
    case 1: PX += Shift * DX; Z += Tilt * (DX - X); break;
    case 2: PX -= Shift * DX; Z += Tilt * X; break;
    case 3: PY += Shift * DY; Z += Tilt * (DY - Y); break;
    case 4: PY -= Shift * DY; Z += Tilt * Y; break;
    default: APP_ASSERT(false, u"TTwoSlidesEffect: invalid direction");
  }
  return {static_cast<float>(PX), static_cast<float>(PY), static_cast<float>(Z)};
}

void TTwoSlidesEffect::Draw(TEffController* Controller) {
  if (!Controller) return;
  ++DrawCount;
  // Odd calls are the first of a frame. Just these clear the tiles, as the second call would
  // otherwise wipe out the slide already drawn.
  const bool FirstOfFrame = DrawCount % 2 != 0;
  TRect G;
  Controller->GetBounds(G);
  const double P = Progress(), B = EaseCurve(P);
  if (FirstOfFrame) ClearTiles(Controller);
  // The outgoing slide moves by B with the positive size, the incoming one by 1 - B with the
  // negative size; which of the two this call draws follows from the drawer's order.
  double T = B, DX = G.Width(), DY = G.Height();
  // Below half the progress the first call draws the incoming slide and the second puts the
  // outgoing one over it; from 0.5 on the order is turned round. At that moment T is 0.5 for both
  // slides, so they change order at the same depth.
  if ((P >= 0.5) != FirstOfFrame) {
    T = 1 - B;
    DX = -DX;
    DY = -DY;
  }
  auto To = [&](float X, float Y) { return Place(X, Y, T, DX, DY); };
  ForEachClippedTile(Controller, TargetRect, true, [&](TEffTile* Tile, const TRect& R) {
    AddPlacedRect(Tile, float(R.Left), float(R.Top), float(R.Right), float(R.Bottom), 255, 255, To);
    if (Direction == 1 || Direction == 2) DrawReflection(Tile, R, T, DX, DY);
  });
}

// The lower two thirds of the slide mirrored below its bottom edge, darkening away from it.
void TTwoSlidesEffect::DrawReflection(TEffTile* Tile, const TRect& R, double T, double DX, double DY) {
  const double Bottom = TargetRect.Bottom;
  const float Top = std::max(float(R.Top), static_cast<float>(TargetRect.Top + 0.33 * TargetRect.Height()));
  if (!(Top < float(R.Bottom)) || Bottom <= 0) return;
  // With Bottom at 600 the brightness is 128 at the bottom edge, 64 at 400 and 0 at 200, which is
  // why the rows above about a third are cut off. The test before keeps Bottom from being zero
  // here.
  auto Bright = [&](float Y) { return static_cast<float>(192 * Y / Bottom - 64); };
  auto To = [&](float X, float Y) {
    T3DPoint Q = Place(X, Y, T, DX, DY);
    // Mirrors the placed point about the bottom edge: with Bottom at 600, a Y of 400 goes to 800.
    Q.Y = static_cast<float>(2 * Bottom - Q.Y);
    return Q;
  };
  AddPlacedRect(Tile, float(R.Left), Top, float(R.Right), float(R.Bottom), Bright(Top), Bright(float(R.Bottom)), To);
}

}  // namespace app
