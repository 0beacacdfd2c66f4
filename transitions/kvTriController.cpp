/*
 * Filters draw through GetMultiTile: BeginTriangles, any number of AddTriangles, then
 * EndTriangles, which replays the cut pieces on the tiles from GetTile. The controller owns the
 * grid edges and both kinds of tile, and makes tiles only when they are asked for. The multi
 * tile's separator copies the grid lines when it is built, so SetGrid discards it together with
 * the cell tiles. Pointers obtained before SetGrid should therefore be fetched again.
 */
#include "transitions/kvTriController.h"

#include "foundation/kxExceptions.h"

namespace app {

namespace {
constexpr const char16_t* SNotSupported = u"Not Supported Yet";
}

// ---------------------------------------------------------------------------------------------
// TMultiTile

TMultiTile::TMultiTile(TEffController* AController) : TEffTile(AController, {}, {}) {
  APP_ASSERT(AController != nullptr, u"TMultiTile: no controller");
  TEffController* C = AController;
  // The separator asserts at least one row and column, so an empty grid leaves it null and the
  // drawing methods return early.
  if (C->Columns >= 1 && C->Rows >= 1)
    Separator = New<T2DSeparator>(C->XEdges, C->Columns, C->YEdges, C->Rows);
}

void TMultiTile::Dispose() {
  Separator.Reset();
  inherited::Dispose();
}

void TMultiTile::BeginTriangles(bool, bool) {
  // Drops pieces left by a pass that was never ended; both flags are ignored.
  if (Separator) Separator->Reset();
}

void TMultiTile::AddTriangles(std::span<const LevelPoint> Points) {
  if (!Separator) return;
  // AddPolygon takes an inclusive last index. An incomplete triple at the end is skipped: of 7
  // points, 0..2 and 3..5 are used.
  for (size_t I = 0; I + 3 <= Points.size(); I += 3) Separator->AddPolygon(Points, int32_t(I), int32_t(I) + 2);
}

void TMultiTile::AddColoredTriangles(std::span<const TFloatPoint>, std::span<const uint32_t>) {
  APP_ASSERT(false, SNotSupported);
}

void TMultiTile::AddMappedTriangles(std::span<const LevelPoint>, std::span<const TFloatPoint>) {
  APP_ASSERT(false, SNotSupported);
}

void TMultiTile::AddColoredTriangles3D(std::span<const T3DPoint>, std::span<const uint32_t>) {
  APP_ASSERT(false, SNotSupported);
}

void TMultiTile::AddMappedTriangles3D(std::span<const LevelPoint>, std::span<const T3DPoint>) {
  APP_ASSERT(false, SNotSupported);
}

void TMultiTile::EndTriangles() {
  if (!Separator) return;
  for (int32_t Row = 0; Row < Separator->Rows; ++Row)
    for (int32_t Column = 0; Column < Separator->Columns; ++Column) {
      // Cells without pieces are visited too, so each tile is created, opened and ended on every
      // pass.
      Separator->GetCellPolygons(Column, Row, FCell);
      TEffTile* Tile = Controller->GetTile(Column, Row);
      Tile->BeginTriangles(true, false);
      int32_t First = 0;
      // Ends holds running totals: {4, 7} gives the fans (0,1,2), (0,2,3) and then (4,5,6). A
      // piece of fewer than three points yields no triangle.
      for (const int32_t End : FCell.Ends) {
        // Each piece is convex: a fan around its first point.
        for (int32_t K = First + 1; K + 1 < End; ++K) {
          const LevelPoint Fan[3] = {FCell.Points[size_t(First)], FCell.Points[size_t(K)], FCell.Points[size_t(K + 1)]};
          Tile->AddTriangles(Fan);
        }
        First = End;
      }
      Tile->EndTriangles();
    }
  Separator->Reset();
}

// ---------------------------------------------------------------------------------------------
// TEffController

void TEffController::FreeTiles() {
  // Emptied before the tiles go, so that nothing reaches a tile while it is disposed.
  std::vector<RefPtr<TEffTile>> Old;
  Old.swap(Tiles);
  RefPtr<TMultiTile> OldMulti = std::move(MultiTile);
  for (RefPtr<TEffTile>& T : Old) T.Reset();
  OldMulti.Reset();
}

void TEffController::SetGrid(std::span<const float> AXEdges, int32_t XHigh, std::span<const float> AYEdges,
                             int32_t YHigh) {
  APP_ASSERT(XHigh >= 0 && YHigh >= 0 && size_t(XHigh) < AXEdges.size() && size_t(YHigh) < AYEdges.size(),
             u"TEffController.SetGrid: fewer edges than cells");
  FreeTiles();
  Columns = XHigh;
  Rows = YHigh;
  XEdges.assign(AXEdges.begin(), AXEdges.begin() + XHigh + 1);
  YEdges.assign(AYEdges.begin(), AYEdges.begin() + YHigh + 1);
  Tiles.resize(size_t(Columns) * size_t(Rows));
}

TEffTile* TEffController::GetTile(int32_t Column, int32_t Row) {
  // The unsigned casts turn a negative index into a huge one, so one comparison checks both
  // limits.
  APP_ASSERT(uint32_t(Column) < uint32_t(Columns) && uint32_t(Row) < uint32_t(Rows),
             u"TEffController.GetTile: no such tile");
  RefPtr<TEffTile>& T = Tiles[size_t(Row) * size_t(Columns) + size_t(Column)];
  if (!T) {
    const TRect R{Trunc32(XEdges[size_t(Column)]), Trunc32(YEdges[size_t(Row)]), Trunc32(XEdges[size_t(Column) + 1]),
                  Trunc32(YEdges[size_t(Row) + 1])};
    // T refers into Tiles, so CreateTile must not change the grid.
    T = CreateTile(R, {Column, Row});
  }
  return T.Get();
}

TMultiTile* TEffController::GetMultiTile() {
  if (!MultiTile) MultiTile = New<TMultiTile>(this);
  return MultiTile.Get();
}

void TEffController::GetBounds(TRect& Rect) const {
  // Before the first SetGrid the edge arrays are empty and must not be indexed.
  if (Columns == 0 || Rows == 0) {
    Rect = {};
    return;
  }
  Rect = {Trunc32(XEdges[0]), Trunc32(YEdges[0]), Trunc32(XEdges[size_t(Columns)]), Trunc32(YEdges[size_t(Rows)])};
}

void TEffController::Dispose() {
  FreeTiles();
  inherited::Dispose();
}

}  // namespace app
