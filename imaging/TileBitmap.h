// A read-only atlas view of a grid of tiles: every tile gets a one-pixel border copied from its
// own edge (transparent in 32- and 64-bit formats: alpha 0, and colour 0 too in a premultiplied
// one), so bilinear filtering at a tile's edge never picks up the neighbouring tile. And the part
// of an animation atlas one texture holds (TAtlasPage).
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/SysBitmap.h"

namespace app {

// The texels a texture of an atlas holds at most when it is not the whole atlas: what a page of
// cells costs, whatever the grid (2048 x 2048, 16 MB in 32-bit pixels).
inline constexpr int64_t AtlasPageTexels = int64_t(2048) * 2048;

// The part of a level of an animation atlas that one texture holds, and where a frame's cell lies
// in that texture. The borders TTileBitmap gives every cell cost two pixels a cell across and
// down, so a grid of thousands of cells would make a texture of thousands of pixels more than the
// level: an atlas is held whole only when it fits a texture and AtlasPageTexels with them, and
// otherwise a page at a time, the block of whole cells around the frame shown (whole rows of cells
// first, as frames follow each other along a row), within both. A cell whose border would make
// it wider than a texture is held alone without border (the texture's edge repeats it), and so is
// a cell narrower than a pixel of the level (a grid finer than the picture): it is the one pixel it
// starts in.
struct TAtlasPage {
  TRect Window;                   // the part of the level, in its pixels
  int32_t Columns = 1, Rows = 1;  // the cells in it
  bool Bordered = false;          // its cells get their borders (a TTileBitmap of it); else it is drawn as it is
  TRect Cell;                     // the frame's cell in the texture's pixels (inside its border)
  // The page is the whole level.
  bool Whole(const TBitmapSize& Level) const {
    return Window.Left == 0 && Window.Top == 0 && Window.Right == Level.Width && Window.Bottom == Level.Height;
  }
};

// The page of a level of Level pixels cut into Columns x Rows cells that holds cell (Column, Row)
// (each clamped to the grid). Level and the grid must not be empty.
TAtlasPage AtlasPageOf(const TBitmapSize& Level, int32_t Columns, int32_t Rows, int32_t Column, int32_t Row);

class TTileBitmap : public TBitmap {
  using inherited = TBitmap;

public:
  TSysBitmap* Source = nullptr;  // a reference is held only when OwnsSource
  int32_t TileWidth = 0;
  int32_t TileHeight = 0;
  bool OwnsSource = false;
  std::vector<uint8_t> BorderColumns;  // per atlas column: 1 border, 0 inner

  TTileBitmap(TSysBitmap* ASource, int32_t Columns, int32_t Rows, bool AOwnsSource);

  int32_t GetPixels(std::span<uint8_t> Buffer, int32_t BufferOffset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels8(std::span<uint8_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels16(std::span<uint16_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels24(std::span<TFColor> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels32(std::span<uint32_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels64(std::span<uint64_t> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count) override;

  // The source column of atlas column X (and likewise rows); Border tells whether it is one.
  int32_t SourceColumn(int32_t X, bool& Border) const;
  int32_t SourceRow(int32_t Y, bool& Border) const;

protected:
  void Dispose() override;

private:
  template <class T>
  void ReadRow(std::span<T> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count, const char16_t* Name);
};

}  // namespace app
