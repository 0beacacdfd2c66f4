// Corner-aligned bilinear resize with per-column and per-row tables.
#include "imaging/SysBitmapResize.h"

#include <vector>

#include "foundation/kxExceptions.h"

namespace app {

namespace {

// Scales a rectangle of one bitmap into a rectangle of another by mixing the four nearest source
// pixels. The destination range is first cut to the bitmap, then one table per axis holds, for
// each remaining column or row, two source indices and the weight between them. The pixel loop
// reads those tables, mixing along both source rows first and then between the two results.
struct TResizeEntry {
  int32_t I0 = 0;
  int32_t I1 = 0;
  int32_t W = 0;  // 0..65535, the share of I1
};

// Entries for destination indices First..Last of a D-long range from an S-long source range
// starting at SourceStart, clamped to 0..Max.
void BuildResizeTable(std::vector<TResizeEntry>& T, int32_t First, int32_t Last, int32_t D, int32_t S,
                      int32_t SourceStart, int32_t Max) {
  T.clear();
  // The last destination index maps onto the last source index: 5 pixels from a span of 9 step by
  // 1/4 * 8 = 2. A one-pixel range takes factor 0 and reads the first source pixel.
  const double F = D - 1 <= 0 ? 0.0 : 1.0 / double(D - 1);
  for (int32_t V = First; V <= Last; ++V) {
    const double P = V * F * double(S - 1);
    TResizeEntry E;
    E.I0 = std::clamp(Trunc32(P) + SourceStart, 0, Max);
    E.I1 = std::min(E.I0 + 1, Max);
    E.W = Round32(Frac(P) * 65536.0 - 0.5);
    T.push_back(E);
  }
}

// The division truncates toward zero: A = 10, B = 5, W = 32768 gives 10 - 2 = 8.
inline int32_t Mix(int32_t A, int32_t B, int32_t W) { return A + (W * (B - A)) / 65536; }

}  // namespace

void ResizeBitmapRect(TSysBitmap* Dest, TSysBitmap* Source, const TRect& DestRect, const TRect& SourceRect,
                      uint32_t Transparent) {
  APP_ASSERT(Dest != nullptr && Dest->PixelFormat == PixelFormatA8R8G8B8);
  APP_ASSERT(Source != nullptr && Source->PixelFormat == PixelFormatA8R8G8B8);
  const int32_t DW = DestRect.Right - DestRect.Left, DH = DestRect.Bottom - DestRect.Top;
  const int32_t SW = SourceRect.Right - SourceRect.Left, SH = SourceRect.Bottom - SourceRect.Top;
  const int32_t MaxX = std::min(Source->Width, SourceRect.Right) - 1;
  const int32_t MaxY = std::min(Source->Height, SourceRect.Bottom) - 1;
  if (MaxX < 0 || MaxY < 0) return;  // no source pixel to read
  // With DestRect.Left at -3 the first three columns are skipped, yet the tables still measure by
  // the full DW, so clipping does not alter the scale.
  const int32_t V0 = std::max(0, -DestRect.Left), V1 = std::min(DW - 1, Dest->Width - DestRect.Left - 1);
  const int32_t R0 = std::max(0, -DestRect.Top), R1 = std::min(DH - 1, Dest->Height - DestRect.Top - 1);
  if (V0 > V1 || R0 > R1) return;
  std::vector<TResizeEntry> Cols, Rows;
  BuildResizeTable(Cols, V0, V1, DW, SW, SourceRect.Left, MaxX);
  BuildResizeTable(Rows, R0, R1, DH, SH, SourceRect.Top, MaxY);
  for (int32_t I = R0; I <= R1; ++I) {
    const TResizeEntry& RY = Rows[size_t(I - R0)];
    const uint8_t* Row0 = Source->Row8(RY.I0);
    const uint8_t* Row1 = Source->Row8(RY.I1);
    uint32_t* Out = Dest->Row32(DestRect.Top + I);
    for (int32_t V = V0; V <= V1; ++V) {
      const TResizeEntry& CX = Cols[size_t(V - V0)];
      const uint8_t* A0 = Row0 + size_t(CX.I0) * 4;
      const uint8_t* A1 = Row0 + size_t(CX.I1) * 4;
      const uint8_t* B0 = Row1 + size_t(CX.I0) * 4;
      const uint8_t* B1 = Row1 + size_t(CX.I1) * 4;
      uint32_t P = 0;
      for (int32_t C = 0; C < 4; ++C) {
        const int32_t A = Mix(A0[C], A1[C], CX.W);
        const int32_t B = Mix(B0[C], B1[C], CX.W);
        P |= uint32_t(uint8_t(Mix(A, B, RY.W))) << (8 * C);
      }
      Out[DestRect.Left + V] = (P >> 24) == 0 ? Transparent : P;
    }
  }
}

}  // namespace app
