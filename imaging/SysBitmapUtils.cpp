// Half-size reduction, rotations, alpha helpers and pattern fills over TSysBitmap rows.
#include "imaging/SysBitmapUtils.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace app {

// ---------------------------------------------------------------------------------------------
// Half-size reduction

namespace {

// One destination pixel of N channels from the 3x3 neighbourhood of source pixel (CX, CY);
// Clamped: neighbours (and the centre) outside the source are replaced by the nearest pixel.
template <int N, bool Clamped>
void HalvePixel(TSysBitmap* S, uint8_t* Out, int32_t CX, int32_t CY) {
  // The products of 1, 2, 1 in both directions add up to 16. A channel sum is therefore at most 16
  // * 255 = 4080, which fits in 16 bits, and the shift by 4 below divides by the total weight,
  // rounding down.
  static constexpr int32_t Weight[3] = {1, 2, 1};
  uint16_t Sum[N] = {};
  for (int32_t DY = -1; DY <= 1; ++DY) {
    int32_t Y = CY + DY;
    if (Clamped) Y = std::clamp(Y, 0, S->Height - 1);
    const uint8_t* Row = S->ScanLines[size_t(Y)];
    for (int32_t DX = -1; DX <= 1; ++DX) {
      int32_t X = CX + DX;
      if (Clamped) X = std::clamp(X, 0, S->Width - 1);
      const uint8_t* P = Row + int64_t(X) * N;
      const int32_t W = Weight[DY + 1] * Weight[DX + 1];
      for (int C = 0; C < N; ++C) Sum[C] = uint16_t(Sum[C] + P[C] * W);
    }
  }
  for (int C = 0; C < N; ++C) Out[C] = uint8_t(Sum[C] >> 4);
}

// Covers the destination in passes: the interior with unclamped reads, then the top row and left
// column, the columns from A on, and the rows from B on. Destination pixels past half the source
// size repeat its edge. When DoProgress returns false the work stops and Dest keeps the pixels
// written so far.
template <int N>
void Halve(TSysBitmap* Source, TSysBitmap* Dest) {
  APP_ASSERT(Source != nullptr && Dest != nullptr);
  APP_ASSERT(Source->PixelFormat->BytesPerPixel == N && Dest->PixelFormat->BytesPerPixel == N);
  const int32_t DW = Dest->Width, DH = Dest->Height;
  if (DW <= 0 || DH <= 0 || Source->Width <= 0 || Source->Height <= 0) return;
  // A and B bound the part where 2 * X + 1 and 2 * Y + 1 are still inside the source. A source
  // width of 5 gives A = 2, and column 1 reads source columns 1..3. A width of 1 gives A = 0,
  // which leaves the columns to the clamped passes.
  const int32_t A = std::min(DW, Source->Width / 2);
  const int32_t B = std::min(DH, Source->Height / 2);
  // With B above 0 the passes report (B - 1) + 1 + B + (DH - B) times, which is DH + B.
  const float Step = 1.0f / float(DH + B);
  float Fraction = 0;
  auto Report = [&]() {
    const bool Go = Source->DoProgress(Fraction);
    Fraction += Step;
    return Go;
  };
  auto Px = [&](int32_t X, int32_t Y) { return Dest->ScanLines[size_t(Y)] + int64_t(X) * N; };
  // Inner block: every neighbour lies inside the source.
  for (int32_t Y = 1; Y < B; ++Y) {
    if (!Report()) return;
    for (int32_t X = 1; X < A; ++X) HalvePixel<N, false>(Source, Px(X, Y), 2 * X, 2 * Y);
  }
  if (B > 0) {
    for (int32_t X = 0; X < A; ++X) HalvePixel<N, true>(Source, Px(X, 0), 2 * X, 0);
    if (!Report()) return;
    for (int32_t Y = 1; Y < B; ++Y) HalvePixel<N, true>(Source, Px(0, Y), 0, 2 * Y);
  }
  for (int32_t Y = 0; Y < B; ++Y) {
    if (!Report()) return;
    for (int32_t X = A; X < DW; ++X) HalvePixel<N, true>(Source, Px(X, Y), 2 * X, 2 * Y);
  }
  for (int32_t Y = B; Y < DH; ++Y) {
    if (!Report()) return;
    for (int32_t X = 0; X < DW; ++X) HalvePixel<N, true>(Source, Px(X, Y), 2 * X, 2 * Y);
  }
  Source->DoProgress(1.0f);
}

}  // namespace

void HalveBitmap32(TSysBitmap* Source, TSysBitmap* Dest) { Halve<4>(Source, Dest); }
void HalveBitmap24(TSysBitmap* Source, TSysBitmap* Dest) { Halve<3>(Source, Dest); }

// ---------------------------------------------------------------------------------------------
// Rotations

namespace {

// Swaps each pixel in place with its mirror image through the centre, taking row pairs from both
// ends inward. A stop asked for by DoProgress leaves the outer rows turned and the inner ones as
// they were.
template <int N>
void Rotate180(TSysBitmap* Bitmap) {
  APP_ASSERT(Bitmap != nullptr && Bitmap->PixelFormat->BitsPerPixel == N * 8);
  const int32_t W = Bitmap->Width, H = Bitmap->Height;
  // Each pass handles two rows, hence 2 / H: a height of 4 takes two passes of 0.5.
  const float Step = H > 0 ? 2.0f / float(H) : 0;
  float Fraction = 0;
  uint8_t Tmp[N];
  for (int32_t I = 0, J = H - 1; J >= I; ++I, --J) {
    if (!Bitmap->DoProgress(Fraction)) return;
    Fraction += Step;
    uint8_t* RI = Bitmap->ScanLines[size_t(I)];
    uint8_t* RJ = Bitmap->ScanLines[size_t(J)];
    // The middle row of an odd height is paired with itself, so only its first half is walked;
    // going on would swap the pixels back. With W = 5, K runs 0..2: 0 swaps with 4, 1 with 3, and
    // 2 meets itself and is skipped.
    const int32_t KLast = I == J ? (W - 1) / 2 : W - 1;
    for (int32_t K = 0; K <= KLast; ++K) {
      uint8_t* P = RI + int64_t(K) * N;
      uint8_t* Q = RJ + int64_t(W - 1 - K) * N;
      if (P == Q) continue;
      std::memcpy(Tmp, P, N);
      std::memcpy(P, Q, N);
      std::memcpy(Q, Tmp, N);
    }
  }
  Bitmap->DoProgress(1.0f);
}

// Turns each source row into one destination column. Source is read while Dest is written, so they
// must be separate bitmaps, with width and height exchanged.
template <int N, bool Clockwise>
void Rotate90(TSysBitmap* Source, TSysBitmap* Dest) {
  APP_ASSERT(Source != nullptr && Dest != nullptr && Source != Dest);
  APP_ASSERT(Source->PixelFormat->BitsPerPixel == N * 8 && Dest->PixelFormat->BitsPerPixel == N * 8);
  APP_ASSERT(Source->Width == Dest->Height && Source->Height == Dest->Width);
  const int32_t W = Source->Width, H = Source->Height;
  const float Step = H > 0 ? 1.0f / float(H) : 0;
  float Fraction = 0;
  for (int32_t I = 0; I < H; ++I) {
    if (!Source->DoProgress(Fraction)) return;
    Fraction += Step;
    // Clockwise, the bottom source row becomes the left column: in a 3 x 2 source, pixel (0, 1)
    // lands at (0, 0). The other way, the top row becomes the left column from the bottom up, so
    // pixel (2, 0) lands at (0, 0).
    if (Clockwise) {
      // Dest(column I, row J) := Source(column J, row H - 1 - I)
      const uint8_t* Row = Source->ScanLines[size_t(H - 1 - I)];
      for (int32_t J = 0; J < W; ++J)
        std::memcpy(Dest->ScanLines[size_t(J)] + int64_t(I) * N, Row + int64_t(J) * N, N);
    } else {
      // Dest(column I, row W - 1 - K) := Source(column K, row I)
      const uint8_t* Row = Source->ScanLines[size_t(I)];
      for (int32_t K = 0; K < W; ++K)
        std::memcpy(Dest->ScanLines[size_t(W - 1 - K)] + int64_t(I) * N, Row + int64_t(K) * N, N);
    }
  }
  Source->DoProgress(1.0f);
}

}  // namespace

void Rotate180Bitmap32(TSysBitmap* Bitmap) { Rotate180<4>(Bitmap); }
void Rotate180Bitmap24(TSysBitmap* Bitmap) { Rotate180<3>(Bitmap); }
void RotateRightBitmap24(TSysBitmap* Source, TSysBitmap* Dest) { Rotate90<3, true>(Source, Dest); }
void RotateRightBitmap32(TSysBitmap* Source, TSysBitmap* Dest) { Rotate90<4, true>(Source, Dest); }
void RotateLeftBitmap24(TSysBitmap* Source, TSysBitmap* Dest) { Rotate90<3, false>(Source, Dest); }
void RotateLeftBitmap32(TSysBitmap* Source, TSysBitmap* Dest) { Rotate90<4, false>(Source, Dest); }

// ---------------------------------------------------------------------------------------------
// Alpha and grey

void SetAlphaRect(TSysBitmap* Bitmap, const TRect& Rect, uint8_t Alpha) {
  APP_ASSERT(Bitmap != nullptr && Bitmap->PixelFormat->BytesPerPixel == 4);
  // Rect may reach beyond the bitmap, as it is cut to it here. An empty cut returns before Step
  // divides by the row count.
  const int32_t L = std::max(Rect.Left, 0), T = std::max(Rect.Top, 0);
  const int32_t R = std::min(Rect.Right, Bitmap->Width), B = std::min(Rect.Bottom, Bitmap->Height);
  if (L >= R || T >= B) return;
  const float Step = 1.0f / float(B - T);
  float Fraction = 0;
  for (int32_t Y = T; Y < B; ++Y) {
    if (!Bitmap->DoProgress(Fraction)) return;
    Fraction += Step;
    uint8_t* Row = Bitmap->ScanLines[size_t(Y)];
    for (int32_t X = L; X < R; ++X) Row[int64_t(X) * 4 + 3] = Alpha;
  }
}

// A format without alpha answers true without a look at the pixels, and null answers false.
// Otherwise the scan ends at the first alpha below 255, so a bitmap with no pixels counts as
// opaque.
bool IsOpaqueBitmap(TSysBitmap* Bitmap) {
  if (Bitmap == nullptr) return false;
  if (!Bitmap->PixelFormat->HasAlpha) return true;
  APP_ASSERT(Bitmap->PixelFormat->BytesPerPixel == 4);
  for (int32_t Y = 0; Y < Bitmap->Height; ++Y) {
    const uint8_t* Row = Bitmap->ScanLines[size_t(Y)];
    for (int32_t X = 0; X < Bitmap->Width; ++X)
      if (Row[int64_t(X) * 4 + 3] < 255) return false;
  }
  return true;
}

// Takes the largest colour channel as the alpha, then lifts the colours toward white, more
// strongly the closer the three channels are to each other. Works in place, so a stop leaves the
// rows above already converted.
void LuminanceToAlpha(TSysBitmap* Bitmap) {
  APP_ASSERT(Bitmap != nullptr && Bitmap->PixelFormat == PixelFormatA8R8G8B8);
  const int32_t H = Bitmap->Height;
  const float Step = H > 0 ? 1.0f / float(H) : 0;
  float Fraction = 0;
  for (int32_t Y = 0; Y < H; ++Y) {
    if (!Bitmap->DoProgress(Fraction)) return;
    Fraction += Step;
    uint8_t* P = Bitmap->ScanLines[size_t(Y)];
    for (int32_t X = 0; X < Bitmap->Width; ++X, P += 4) {
      const int32_t B = P[0], G = P[1], R = P[2];
      P[3] = uint8_t(std::max({B, G, R}));
      const int32_t BG = std::abs(B - G), GR = std::abs(G - R), RB = std::abs(R - B);
      // The sum is 0 just when all three channels are equal. Grey 80 becomes white with alpha 80;
      // the formula below would also give 255, so this is a short cut.
      if (BG + GR == 0) {
        P[0] = P[1] = P[2] = 255;
        continue;
      }
      // V is at most 255 * 255 * 255 = 16581375, the divisor, so each channel moves by V /
      // 16581375 of its distance to 255. For B, G, R = 100, 100, 200 the differences are 0, 100,
      // 100 and V is 6126375: blue gains 57 and red 20. With a difference of 255, as in pure red,
      // V is 0 and the colour stays.
      const uint32_t V = uint32_t(255 - BG) * uint32_t(255 - GR) * uint32_t(255 - RB);
      for (int C = 0; C < 3; ++C)
        P[C] = uint8_t(P[C] + uint32_t((uint64_t(255 - P[C]) * V) / 16581375u));
    }
  }
  Bitmap->DoProgress(1.0f);
}

namespace {
// Grey is the plain mean of the three channels, rounded down. Disabled also divides the alpha by
// four, so 255 becomes 63. Null or a bitmap of another pixel size is left alone without an error.
void Grey32(TSysBitmap* Bitmap, bool Disabled) {
  if (Bitmap == nullptr || Bitmap->PixelFormat->BytesPerPixel != 4) return;
  for (int32_t Y = 0; Y < Bitmap->Height; ++Y) {
    uint8_t* P = Bitmap->ScanLines[size_t(Y)];
    for (int32_t X = 0; X < Bitmap->Width; ++X, P += 4) {
      const uint8_t V = uint8_t((P[0] + P[1] + P[2]) / 3);
      P[0] = P[1] = P[2] = V;
      if (Disabled) P[3] = uint8_t(P[3] >> 2);
    }
  }
}
}  // namespace

void GrayscaleBitmap32(TSysBitmap* Bitmap) { Grey32(Bitmap, false); }
void DisabledBitmap32(TSysBitmap* Bitmap) { Grey32(Bitmap, true); }

// ---------------------------------------------------------------------------------------------

void PatternFillRect32(TSysBitmap* Dest, TSysBitmap* Source, const TRect& DestRect, const TRect& SourceRect,
                       const TRect& ClipRect) {
  APP_ASSERT(Dest != nullptr && Source != nullptr);
  APP_ASSERT(Dest->PixelFormat->BytesPerPixel == 4 && Source->PixelFormat->BytesPerPixel == 4);
  const TRect Clip{std::max(DestRect.Left, ClipRect.Left), std::max(DestRect.Top, ClipRect.Top),
                   std::min(DestRect.Right, ClipRect.Right), std::min(DestRect.Bottom, ClipRect.Bottom)};
  if (Clip.Left >= Clip.Right || Clip.Top >= Clip.Bottom) return;
  const int32_t W = SourceRect.Right - SourceRect.Left, H = SourceRect.Bottom - SourceRect.Top;
  // An empty tile would never advance.
  if (W <= 0 || H <= 0) return;
  // Moves the tile origin, given relative to the clip corner, into 0..Size by whole tiles, so the
  // loops need not start at a distant DestRect corner. Clip never starts before DestRect, so O is
  // at most 0 here: O = -25 with Size 10 gives -5 + 10 = 5.
  auto Phase = [](int32_t O, int32_t Size) {
    if (O < 0) return Size < -O ? (O % Size) + Size : O + Size;
    if (O > Size) return O % Size;
    return O;
  };
  const int32_t OX = Phase(DestRect.Left - Clip.Left, W);
  const int32_t OY = Phase(DestRect.Top - Clip.Top, H);
  // Starts one tile before the phase to cover the strip up to it: phase 5 with tiles of 10 starts
  // at -5, and the clip keeps 0..5 of that tile. The 64-bit counters let the last step pass the
  // 32-bit range.
  for (int64_t TY = int64_t(OY) + Clip.Top - H; TY < Clip.Bottom; TY += H) {
    for (int64_t TX = int64_t(OX) + Clip.Left - W; TX < Clip.Right; TX += W) {
      const TRect Tile{int32_t(std::max<int64_t>(TX, Clip.Left)), int32_t(std::max<int64_t>(TY, Clip.Top)),
                       int32_t(std::min<int64_t>(TX + W, Clip.Right)), int32_t(std::min<int64_t>(TY + H, Clip.Bottom))};
      // A phase of 0 puts the first tile wholly before the clip, where its cut is empty.
      if (Tile.Left >= Tile.Right || Tile.Top >= Tile.Bottom) continue;
      // The source point moves by as much as the clip took off the tile's left and top, which
      // keeps the pattern aligned across the clip edge.
      Dest->CopyRect(Tile, Source,
                     TPoint{SourceRect.Left + Tile.Left - int32_t(TX), SourceRect.Top + Tile.Top - int32_t(TY)}, 0);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Over-compositing

namespace {

// Published after it is complete, so a reader on another thread never sees a half-built table.
constinit std::atomic<TOverBlendRec*> OverBlendTable{nullptr};

// For D = S = 128 the record holds Alpha = 255 - 127 * 127 / 255 = 192, DestWeight = 127 * 128 /
// 255 = 63 and Reciprocal = 1048576 / 192 = 5461. The caller owns the array.
TOverBlendRec* BuildOverBlendTable() {
  auto* T = new TOverBlendRec[65536];
  for (int32_t D = 0; D < 256; ++D)
    for (int32_t S = 0; S < 256; ++S) {
      TOverBlendRec& R = T[D * 256 + S];
      R.Alpha = 255 - ((255 - D) * (255 - S)) / 255;
      R.DestWeight = ((255 - S) * D) / 255;
      if (R.Alpha != 0) {
        // White over opaque white sums to 255 * 255 = 65025. Times 4112 and shifted right by 20
        // that would be 254; with 4113 it is 255.
        R.Reciprocal = Round32(1048576.0 / R.Alpha);
        if (R.Reciprocal == 4112) R.Reciprocal = 4113;  // keeps opaque white at 255
      }
    }
  return T;
}

}  // namespace

// The acquire load pairs with the release in the exchange, so a thread that sees the pointer also
// sees the filled records. Threads that find null may each build a table, but one is installed,
// and its maker alone registers the finalizer.
const TOverBlendRec* GetOverBlendTable() {
  TOverBlendRec* T = OverBlendTable.load(std::memory_order_acquire);
  if (T) return T;
  TOverBlendRec* Made = BuildOverBlendTable();
  // On failure the exchange stores the winner's pointer in T, which is what the last line returns.
  if (OverBlendTable.compare_exchange_strong(T, Made, std::memory_order_acq_rel)) {
    RegisterModuleFinalizer(&Finalize_SysBitmapUtils);
    return Made;
  }
  delete[] Made;  // another thread won; its table holds the same values
  return T;
}

void BlendRowOver32(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  const TOverBlendRec* Table = GetOverBlendTable();
  for (int32_t I = 0; I < Count; ++I, Dest += 4, Source += 4) {
    const int32_t S = Source[3];
    if (S == 0) continue;
    const int32_t D = Dest[3];
    // An opaque source or an empty destination yields the source pixel itself, so a copy gives the
    // exact result without the table's rounding.
    if (S == 255 || D == 0) {
      std::memcpy(Dest, Source, 4);
      continue;
    }
    // With both alphas 128, a destination colour of 0 and a source colour of 200 give 200 * 128 *
    // 5461 >> 20 = 133. DestWeight + S never exceeds Alpha, so the product stays near 255 * 2^20
    // at most and fits in 32 bits.
    const TOverBlendRec& R = Table[D * 256 + S];
    for (int32_t C = 0; C < 3; ++C)
      Dest[C] = uint8_t(uint32_t((Dest[C] * R.DestWeight + Source[C] * S) * R.Reciprocal) >> 20);
    Dest[3] = uint8_t(R.Alpha);
  }
}

bool AlphaBlendRect32(TSysBitmap* Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, TSysBitmap* Source,
                      int32_t SourceX, int32_t SourceY) {
  // Rows of other pixel sizes would be walked past their ends.
  APP_ASSERT(Dest != nullptr && Source != nullptr && Dest->PixelFormat->BytesPerPixel == 4 &&
             Source->PixelFormat->BytesPerPixel == 4);
  // Called before clipping, so the table exists after this function even when nothing is left to
  // blend.
  GetOverBlendTable();
  if (!ClipCopyRects(X, Y, Width, Height, SourceX, SourceY, {Dest->Width, Dest->Height},
                     {Source->Width, Source->Height}))
    return false;
  for (int32_t R = 0; R < Height; ++R)
    BlendRowOver32(Dest->Row8(Y + R) + int64_t(X) * 4, Source->Row8(SourceY + R) + int64_t(SourceX) * 4, Width);
  return true;
}

// Null is swapped in before the delete, so a second call frees nothing and a later request builds
// a new table. Pointers handed out earlier become invalid, so no blending may be running.
void Finalize_SysBitmapUtils() { delete[] OverBlendTable.exchange(nullptr); }

}  // namespace app
