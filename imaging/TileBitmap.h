// A read-only atlas view of a grid of tiles: every tile gets a one-pixel border copied from its
// own edge (transparent in 32- and 64-bit formats: alpha 0, and colour 0 too in a premultiplied
// one), so bilinear filtering at a tile's edge never picks up the neighbouring tile.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/SysBitmap.h"

namespace app {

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
