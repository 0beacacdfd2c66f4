// Atlas mapping and the row readers of TTileBitmap; the pages of large atlases.
#include "imaging/TileBitmap.h"

#include <algorithm>
#include <cstring>

#include "foundation/kxExceptions.h"
#include "imaging/kvImage.h"

namespace app {

namespace {

// Offset of atlas position V within tiles of Tile pixels: 2t at a leading border, 2t + 2 at a
// trailing one, 2t + 1 inside.
inline int32_t AtlasOffset(int32_t V, int32_t Tile, bool& Border) {
  const int32_t C = V % (Tile + 2), T = V / (Tile + 2);
  Border = C == 0 || C == Tile + 1;
  return C == 0 ? 2 * T : C == Tile + 1 ? 2 * T + 2 : 2 * T + 1;
}

// The pixels [First, Last) of cell Index of Count along an axis of Extent pixels cut into tiles
// of Tile pixels; a tile narrower than a pixel (0) is the pixel it starts in.
struct TCellSpan {
  int32_t First = 0, Last = 0;
};
TCellSpan CellSpan(int32_t Extent, int32_t Count, int32_t Tile, int32_t Index) {
  if (Tile > 0) return {Index * Tile, (Index + 1) * Tile};
  const auto P = int32_t(std::min<int64_t>(Extent - 1, int64_t(Index) * Extent / Count));
  return {P, P + 1};
}

// The first cell and the number of cells of the page holding cell Index, pages of PerPage cells.
TCellSpan PageSpan(int32_t Count, int32_t PerPage, int32_t Index) {
  const int32_t First = Index / PerPage * PerPage;
  return {First, std::min(Count, First + PerPage)};
}

}  // namespace

TAtlasPage AtlasPageOf(const TBitmapSize& Level, int32_t Columns, int32_t Rows, int32_t Column, int32_t Row) {
  APP_ASSERT(Level.Width >= 1 && Level.Height >= 1 && Columns >= 1 && Rows >= 1, u"Invalid atlas grid");
  Column = std::clamp(Column, 0, Columns - 1);
  Row = std::clamp(Row, 0, Rows - 1);
  const int32_t TW = Level.Width / Columns, TH = Level.Height / Rows;
  const int64_t CW = int64_t(TW) + 2, CH = int64_t(TH) + 2;  // a cell with its border
  TAtlasPage P;
  const int64_t WholeW = int64_t(Level.Width) + 2 * int64_t(Columns), WholeH = int64_t(Level.Height) + 2 * int64_t(Rows);
  if (TW >= 1 && TH >= 1 && WholeW <= MaxLevelSide && WholeH <= MaxLevelSide && WholeW * WholeH <= AtlasPageTexels) {
    P.Window = {0, 0, Level.Width, Level.Height};
    P.Columns = Columns;
    P.Rows = Rows;
    P.Bordered = true;
    P.Cell = {int32_t(Column * CW + 1), int32_t(Row * CH + 1), int32_t(Column * CW + 1 + TW), int32_t(Row * CH + 1 + TH)};
    return P;
  }
  if (TW < 1 || TH < 1 || CW > MaxLevelSide || CH > MaxLevelSide) {
    const TCellSpan X = CellSpan(Level.Width, Columns, TW, Column), Y = CellSpan(Level.Height, Rows, TH, Row);
    P.Window = {X.First, Y.First, X.Last, Y.Last};
    P.Cell = {0, 0, X.Last - X.First, Y.Last - Y.First};
    return P;
  }
  const auto PerRow = int32_t(std::min({int64_t(Columns), MaxLevelSide / CW, std::max<int64_t>(1, AtlasPageTexels / (CW * CH))}));
  const auto PerColumn =
      int32_t(std::clamp<int64_t>(AtlasPageTexels / (PerRow * CW) / CH, 1, std::min<int64_t>(Rows, MaxLevelSide / CH)));
  const TCellSpan X = PageSpan(Columns, PerRow, Column), Y = PageSpan(Rows, PerColumn, Row);
  P.Window = {X.First * TW, Y.First * TH, X.Last * TW, Y.Last * TH};
  P.Columns = X.Last - X.First;
  P.Rows = Y.Last - Y.First;
  P.Bordered = true;
  const int32_t Left = int32_t((Column - X.First) * CW + 1), Top = int32_t((Row - Y.First) * CH + 1);
  P.Cell = {Left, Top, Left + TW, Top + TH};
  return P;
}

TTileBitmap::TTileBitmap(TSysBitmap* ASource, int32_t Columns, int32_t Rows, bool AOwnsSource) {
  APP_ASSERT(ASource != nullptr);
  // Empty tiles would map atlas pixels outside the source.
  APP_ASSERT(Columns >= 1 && Rows >= 1 && ASource->Width >= Columns && ASource->Height >= Rows,
             u"Invalid tile grid");
  Source = ASource;
  TileWidth = ASource->Width / Columns;
  TileHeight = ASource->Height / Rows;
  Width = ASource->Width + 2 * Columns;
  Height = ASource->Height + 2 * Rows;
  PixelFormat = ASource->PixelFormat;
  OwnsSource = AOwnsSource;
  if (OwnsSource) AddRef(Source);
  BorderColumns.resize(size_t(Width));
  for (int32_t X = 0; X < Width; ++X) {
    const int32_t C = X % (TileWidth + 2);
    BorderColumns[size_t(X)] = C == 0 || C == TileWidth + 1 ? 1 : 0;
  }
}

void TTileBitmap::Dispose() {
  if (OwnsSource) Release(std::exchange(Source, nullptr));
  Source = nullptr;
  inherited::Dispose();
}

int32_t TTileBitmap::SourceColumn(int32_t X, bool& Border) const { return X - AtlasOffset(X, TileWidth, Border); }
int32_t TTileBitmap::SourceRow(int32_t Y, bool& Border) const { return Y - AtlasOffset(Y, TileHeight, Border); }

template <class T>
void TTileBitmap::ReadRow(std::span<T> Buffer, int32_t BufferIndex, int32_t X, int32_t Y, int32_t Count,
                          const char16_t* Name) {
  constexpr int32_t N = int32_t(sizeof(T));
  APP_ASSERT(PixelFormat->BytesPerPixel == N);
  APP_ASSERT(X >= 0 && Y >= 0 && Count >= 0 && int64_t(X) + Count <= Width && Y < Height,
             ClassName() + u"." + Name + u" out of Bitmap.Size");
  APP_ASSERT(BufferIndex >= 0 && int64_t(BufferIndex) + Count <= int64_t(Buffer.size()),
             ClassName() + u"." + Name + u" - Out of Pixel Buffer Bounds");
  if (Count == 0) return;
  bool BorderRow = false, BorderCol = false;
  const int32_t SY = SourceRow(Y, BorderRow);
  int32_t SX = SourceColumn(X, BorderCol);
  const uint8_t* Row = Source->Row8(SY);
  // A border pixel is transparent: its colour kept with alpha 0 (bilinear filtering of straight
  // pixels then keeps the edge's colour), or all zero in a premultiplied format, where colour
  // above the alpha would show.
  const bool ClearColour = PixelFormat->Premultiplied;
  uint8_t* Out = reinterpret_cast<uint8_t*>(Buffer.data() + BufferIndex);
  for (int32_t I = 0; I < Count; ++I, Out += N) {
    const int32_t AX = X + I;
    // The step between two atlas columns: only pairs of equal kind advance. The last pixel of
    // the request has no successor to look at.
    if (I > 0 && BorderColumns[size_t(AX - 1)] == BorderColumns[size_t(AX)]) ++SX;
    std::memcpy(Out, Row + size_t(SX) * N, N);
    if (BorderRow || BorderColumns[size_t(AX)] != 0) {
      if constexpr (N == 4 || N == 8) {
        if (ClearColour) std::memset(Out, 0, N);
        else if constexpr (N == 4) Out[3] = 0;
        else std::memset(Out + 6, 0, 2);
      }
    }
  }
}

void TTileBitmap::GetPixels8(std::span<uint8_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  ReadRow(B, I, X, Y, C, u"GetPixels8");
}
void TTileBitmap::GetPixels16(std::span<uint16_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  ReadRow(B, I, X, Y, C, u"GetPixels16");
}
void TTileBitmap::GetPixels24(std::span<TFColor> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  ReadRow(B, I, X, Y, C, u"GetPixels24");
}
void TTileBitmap::GetPixels32(std::span<uint32_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  ReadRow(B, I, X, Y, C, u"GetPixels32");
}
void TTileBitmap::GetPixels64(std::span<uint64_t> B, int32_t I, int32_t X, int32_t Y, int32_t C) {
  ReadRow(B, I, X, Y, C, u"GetPixels64");
}

int32_t TTileBitmap::GetPixels(std::span<uint8_t> Buffer, int32_t BufferOffset, int32_t X, int32_t Y,
                               int32_t Count) {
  APP_ASSERT(X >= 0 && X < Width && Y >= 0 && Y < Height, ClassName() + u".GetPixels (X,Y) out of Bitmap.Size");
  APP_ASSERT(BufferOffset >= 0, ClassName() + u".GetPixels - Offset out of Bounds");
  const int32_t N = std::min(Count, Width - X);
  if (N < 1) return 0;
  const int32_t Bpp = PixelFormat->BytesPerPixel;
  const int64_t Bytes = int64_t(N) * Bpp;
  APP_ASSERT(Bytes <= int64_t(Buffer.size()) - BufferOffset,
             ClassName() + u".GetPixels - Not Enought Pixel Buffer Space");
  uint8_t* Out = Buffer.data() + BufferOffset;
  auto Through = [&](auto Tag) {
    using T = decltype(Tag);
    std::vector<T> Temp(static_cast<size_t>(N));
    ReadRow(std::span<T>(Temp), 0, X, Y, N,
            sizeof(T) == 2 ? u"GetPixels16" : sizeof(T) == 3 ? u"GetPixels24" : u"GetPixels32");
    std::memcpy(Out, Temp.data(), size_t(Bytes));  // memory order: 16-bit values low byte first
  };
  switch (Bpp) {
    case 1: GetPixels8(Buffer, BufferOffset, X, Y, N); break;
    case 2: Through(uint16_t{}); break;
    case 3: Through(TFColor{}); break;
    case 4: Through(uint32_t{}); break;
    default: APP_ASSERT(false, ClassName() + u".GetPixels - Unsupported pixel size");
  }
  return int32_t(Bytes);
}

}  // namespace app
