// The effect controller: transition filters never talk to the graphics device. They emit
// triangles through the tiles of a controller, which divides the effect area into a grid; a
// tile turns triangles into device geometry (the Direct3D one textures them with a rendered
// slide), and the multi tile spanning the whole grid cuts each triangle along the grid lines and
// hands the pieces to the tiles they fall into. Everything here runs on the drawing thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "transitions/TransitionGeometry.h"
#include "transitions/kvTriangler2.h"

namespace app {

class TEffController;

// Every adding operation takes whole triangles, three points (and colours or targets) each:
// the filters send one triangle per call. A point's V is its alpha (AddTriangles) or its
// brightness (the mapped operations), 0..255; colours are A8R8G8B8.
class TEffTile : public TRefObject {
  using inherited = TRefObject;

public:
  TEffController* Controller = nullptr;  // the owner; not counted
  TRect Rect;
  TPoint Index;  // column and row

  TEffTile(TEffController* AController, const TRect& ARect, const TPoint& AIndex)
      : Controller(AController), Rect(ARect), Index(AIndex) {}

  // Opens the tile for triangles textured with the rendered slide or untextured; Flag shades
  // textured triangles by their vertex colour instead of taking only its alpha.
  virtual void BeginTriangles(bool UseSlideTexture, bool Flag) = 0;
  // Textured at the points' own positions, the point's V as alpha.
  virtual void AddTriangles(std::span<const LevelPoint> Points) = 0;
  virtual void AddColoredTriangles(std::span<const TFloatPoint> Points, std::span<const uint32_t> Colours) = 0;
  // The texture at each source point (its V the brightness) drawn at the matching target.
  virtual void AddMappedTriangles(std::span<const LevelPoint> Sources, std::span<const TFloatPoint> Targets) = 0;
  virtual void AddColoredTriangles3D(std::span<const T3DPoint> Points, std::span<const uint32_t> Colours) = 0;
  virtual void AddMappedTriangles3D(std::span<const LevelPoint> Sources, std::span<const T3DPoint> Targets) = 0;
  // Draws what was added since BeginTriangles.
  virtual void EndTriangles() = 0;
};

// Spans the whole grid: takes alpha triangles only, cuts them along the grid lines and, at
// EndTriangles, sends each cell's pieces to that cell's tile. Drawing with an empty grid (the
// effect area has no size yet) draws nothing.
class TMultiTile : public TEffTile {
  using inherited = TEffTile;

public:
  RefPtr<T2DSeparator> Separator;  // over the controller's grid lines; null while the grid is empty

  // Controller must be given.
  explicit TMultiTile(TEffController* AController);

  void BeginTriangles(bool UseSlideTexture, bool Flag) override;
  void AddTriangles(std::span<const LevelPoint> Points) override;
  // The other adding operations are not supported (an assertion).
  void AddColoredTriangles(std::span<const TFloatPoint> Points, std::span<const uint32_t> Colours) override;
  void AddMappedTriangles(std::span<const LevelPoint> Sources, std::span<const TFloatPoint> Targets) override;
  void AddColoredTriangles3D(std::span<const T3DPoint> Points, std::span<const uint32_t> Colours) override;
  void AddMappedTriangles3D(std::span<const LevelPoint> Sources, std::span<const T3DPoint> Targets) override;
  void EndTriangles() override;

protected:
  void Dispose() override;

private:
  SeparatorBand FCell;  // reused for every cell
};

class TEffController : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TMultiTile> MultiTile;
  std::vector<float> XEdges, YEdges;  // Columns + 1 and Rows + 1 boundaries, pixels
  int32_t Columns = 0, Rows = 0;
  std::vector<RefPtr<TEffTile>> Tiles;  // Columns x Rows, row by row; each made on first use

  // Frees every tile (the multi tile too: it cuts along the old lines) and takes the grid of
  // XHigh columns and YHigh rows from the first XHigh + 1 and YHigh + 1 edges.
  void SetGrid(std::span<const float> AXEdges, int32_t XHigh, std::span<const float> AYEdges, int32_t YHigh);
  // The tile of a cell inside the grid (an assertion otherwise), made on first use.
  TEffTile* GetTile(int32_t Column, int32_t Row);
  TMultiTile* GetMultiTile();
  // The grid's outer edges, truncated; the empty rectangle for an empty grid.
  void GetBounds(TRect& Rect) const;

  virtual RefPtr<TEffTile> CreateTile(const TRect& Rect, const TPoint& Index) = 0;
  virtual void GetViewRect(TRect& Rect) = 0;

protected:
  void Dispose() override;

private:
  void FreeTiles();
};

}  // namespace app
