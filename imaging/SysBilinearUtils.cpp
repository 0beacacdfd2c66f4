// Separable bilinear scaling: a weight table per destination column, a vertical row blend
// through BlendRowsProc, then one horizontal row routine per destination row.
#include "imaging/SysBilinearUtils.h"

#include <cstring>

#include "foundation/kxExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapAlphaUtils.h"
#include "imaging/SysPixelSimd.h"

namespace app {

namespace {

// Scales bitmaps bilinearly, working on plain descriptions of size, depth and row pointers.
// BilinearStretch turns two bitmaps into such descriptions and picks the stretch for their depth,
// which goes through StretchN to choose a row routine by the widths. BilinearPass then makes each
// destination row by blending two source rows into a buffer and running the row routine over it.
// The pass state carries the weight table and the buffer, and its RowProc must be set before the
// pass starts. The end pixels and rows of source and destination coincide, so steps are (source -
// 1) / (destination - 1).
inline int32_t BytesOfBits(int32_t Bits) { return (Bits - 1) / 8 + 1; }

// a + floor(w * (b - a) / 256): the arithmetic shift rounds a falling difference down.
inline uint8_t Lerp8(int32_t A, int32_t B, int32_t W) { return uint8_t(A + ((W * (B - A)) >> 8)); }

// Reads the pixel after E.Index even when the weight is 0, so every index must be at most the
// source width - 2. A weight of 256 gives the second pixel exactly; 10 and 200 at weight 128 give
// 105.
template <int N>
inline void InterpolateRowN(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t Count) {
  for (int32_t X = 0; X < Count; ++X, Dest += N) {
    const TBilinearEntry E = Table[X];
    const uint8_t* A = Source + size_t(E.Index) * N;
    const int32_t W = E.Weight;
    for (int C = 0; C < N; ++C) Dest[C] = Lerp8(A[C], A[C + N], W);
  }
}

// Repeats the first source pixel, the only one a source of width 1 has.
template <int N>
inline void FillRowN(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  for (int32_t X = 0; X < Count; ++X, Dest += N) std::memcpy(Dest, Source, N);
}

// The routine for one pixel size chosen by the widths.
template <int N>
TBilinearRowProc ChooseRowProc(int32_t SourceWidth, int32_t DestWidth) {
  // Equal widths are tested first, so 1 to 1 is a plain copy; a source of width 1 must not reach
  // the interpolating routines, which read a second pixel.
  if (SourceWidth == DestWidth) return N == 1 ? &CopyRow8 : N == 3 ? &CopyRow24 : &CopyRow32;
  if (SourceWidth == 1) return N == 1 ? &FillRow8 : N == 3 ? &FillRow24 : &FillRow32;
  return N == 1 ? &InterpolateRow8 : N == 3 ? &InterpolateRow24 : &InterpolateRow32Sse2;
}

template <int N>
void StretchN(const TBitmapParams& Dest, const TBitmapParams& Source) {
  TBilinearParams State;
  if (Source.Height == 1) {
    // One source row: scale it once, then copy it into every destination row.
    TBitmapParams Temp;
    std::vector<uint8_t> TempBuffer;
    // Temp's row points into TempBuffer, which therefore has to live until the second pass is
    // done.
    InitBitmapParams(Temp, Dest.Width, 1, Source.BitsPerPixel, TempBuffer);
    State.RowProc = ChooseRowProc<N>(Source.Width, Dest.Width);
    BilinearPass(State, Temp, Source);
    TBilinearParams Copy;
    // Temp is already as wide as Dest, so this picks the copying routine.
    Copy.RowProc = ChooseRowProc<N>(Temp.Width, Dest.Width);
    BilinearPass(Copy, Dest, Temp);
    return;
  }
  State.RowProc = ChooseRowProc<N>(Source.Width, Dest.Width);
  BilinearPass(State, Dest, Source);
}

}  // namespace

// The unnamed argument is the table's last index, passed by BilinearPass to every row routine;
// these go by the pixel count C instead.
void InterpolateRow8(uint8_t* D, const uint8_t* S, const TBilinearEntry* T, int32_t, int32_t C) {
  InterpolateRowN<1>(D, S, T, C);
}
void InterpolateRow24(uint8_t* D, const uint8_t* S, const TBilinearEntry* T, int32_t, int32_t C) {
  InterpolateRowN<3>(D, S, T, C);
}
void InterpolateRow32(uint8_t* D, const uint8_t* S, const TBilinearEntry* T, int32_t, int32_t C) {
  InterpolateRowN<4>(D, S, T, C);
}
void CopyRow8(uint8_t* D, const uint8_t* S, const TBilinearEntry*, int32_t, int32_t C) { std::memmove(D, S, size_t(C)); }
void CopyRow24(uint8_t* D, const uint8_t* S, const TBilinearEntry*, int32_t, int32_t C) {
  std::memmove(D, S, size_t(C) * 3);
}
void CopyRow32(uint8_t* D, const uint8_t* S, const TBilinearEntry*, int32_t, int32_t C) {
  std::memmove(D, S, size_t(C) * 4);
}
void FillRow8(uint8_t* D, const uint8_t* S, const TBilinearEntry*, int32_t, int32_t C) { FillRowN<1>(D, S, C); }
void FillRow24(uint8_t* D, const uint8_t* S, const TBilinearEntry*, int32_t, int32_t C) { FillRowN<3>(D, S, C); }
void FillRow32(uint8_t* D, const uint8_t* S, const TBilinearEntry*, int32_t, int32_t C) { FillRowN<4>(D, S, C); }

// Each entry names the left source pixel and the share of its right neighbour in 256ths. Going
// from 4 to 7 pixels the step is 0.5: pixel 1 gets index 0 and weight 128, pixel 6 gets index 2
// and weight 256.
void BuildBilinearTable(std::vector<TBilinearEntry>& Table, int32_t SourceWidth, int32_t DestWidth) {
  Table.assign(size_t(std::max(DestWidth, 0)), TBilinearEntry{});
  if (DestWidth < 1) return;
  const double Step = DestWidth >= 2 ? double(SourceWidth - 1) / double(DestWidth - 1) : 0.0;
  for (int32_t X = 0; X < DestWidth; ++X) {
    const double P = X * Step;
    Table[size_t(X)].Index = uint16_t(Trunc32(P));
    // Rounding can give 256 for a fraction just below 1, which still means exactly the next pixel;
    // the weight therefore needs more than 8 bits.
    Table[size_t(X)].Weight = uint16_t(Round32(Frac(P) * 256.0));
  }
  // The last destination pixel is exactly the last source pixel, and nothing beyond it is read.
  if (SourceWidth > 1) Table[size_t(DestWidth - 1)] = TBilinearEntry{uint16_t(SourceWidth - 2), 256};
}

// State may be reused for further passes: the table is rebuilt only when a width changes and the
// buffer only grows. An empty source or destination leaves everything untouched.
void BilinearPass(TBilinearParams& State, const TBitmapParams& Dest, const TBitmapParams& Source) {
  const int32_t DW = Dest.Width, DH = Dest.Height, SW = Source.Width, SH = Source.Height;
  if (DW < 1 || DH < 1 || SW < 1 || SH < 1) return;
  // Weight entries keep the source index in 16 bits.
  APP_ASSERT(SW <= 65536, u"Source bitmap too wide");
  APP_ASSERT(int32_t(Dest.Rows.size()) >= DH && int32_t(Source.Rows.size()) >= SH);
  const int32_t Bpp = BytesOfBits(Source.BitsPerPixel);
  const size_t RowBytes = size_t(Bpp) * size_t(SW);
  // A one-pixel row gets room for a second pixel, so a row routine that reads the neighbour stays
  // inside the buffer.
  const size_t Need = SW == 1 ? RowBytes * 2 : RowBytes;
  if (State.Buffer.size() < Need) State.Buffer.resize(Need);
  if (State.Table.empty() || State.TableSourceWidth != SW || State.TableDestWidth != DW) {
    BuildBilinearTable(State.Table, SW, DW);
    State.TableSourceWidth = SW;
    State.TableDestWidth = DW;
  }
  const TBilinearEntry* Table = State.Table.data();
  const int32_t TableHigh = int32_t(State.Table.size()) - 1;
  uint8_t* Buffer = State.Buffer.data();
  const double StepY = DH >= 2 ? double(SH - 1) / double(DH - 1) : 0.0;
  for (int32_t R = 0; R < DH; ++R) {
    // With a single source row the buffer still holds it from row 0, so no further blending is
    // needed.
    if (R > 0 && SH <= 1) {
      State.RowProc(Dest.Rows[size_t(R)], Buffer, Table, TableHigh, DW);
      continue;
    }
    // Going from 3 to 5 rows the step is 0.5: row 1 blends source rows 0 and 1 at weight 128, and
    // row 2 falls exactly on source row 1.
    const double P = R * StepY;
    const int32_t I0 = Trunc32(P);
    const int32_t W = Round32(Frac(P) * 256.0);
    // An exact hit reads the source row directly and skips the blend. A single source row must go
    // through the buffer because later rows reuse it, and a one-pixel row because only the buffer
    // has the spare pixel.
    if (W <= 0 && SH != 1 && SW != 1) {
      State.RowProc(Dest.Rows[size_t(R)], Source.Rows[size_t(I0)], Table, TableHigh, DW);
      continue;
    }
    // On the last source row there is no row below, so it is paired with itself.
    const int32_t I1 = I0 < SH - 1 ? I0 + 1 : I0;
    // The blend works on bytes at the source width, whatever the pixel size; W is the distance
    // from row I0 towards I1 in 256ths.
    BlendRowsProc(Buffer, Source.Rows[size_t(I1)], Source.Rows[size_t(I0)], int32_t(RowBytes), W);
    State.RowProc(Dest.Rows[size_t(R)], Buffer, Table, TableHigh, DW);
  }
}

// Params only points into Buffer, which the caller owns and must neither resize nor free while
// Params is in use. Rows are packed without padding: 10 pixels of 24 bits take 30 bytes. Negative
// sizes become 0.
void InitBitmapParams(TBitmapParams& Params, int32_t Width, int32_t Height, int32_t Bits,
                      std::vector<uint8_t>& Buffer) {
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  Bits = std::max(Bits, 1);
  Params.Width = Width;
  Params.Height = Height;
  Params.BitsPerPixel = Bits;
  const size_t RowBytes = size_t(Width) * size_t(BytesOfBits(Bits));
  Buffer.assign(RowBytes * size_t(Height), 0);
  Params.Rows.resize(size_t(Height));
  for (int32_t Y = 0; Y < Height; ++Y) Params.Rows[size_t(Y)] = Buffer.data() + RowBytes * size_t(Y);
}

// The rows are the bitmap's own, so writing through Params changes its pixels and the bitmap must
// outlive it. A null or other kind of bitmap gives false and an empty Params.
bool GetBitmapParams(TBitmapParams& Params, TBitmap* Bitmap) {
  Params = TBitmapParams{};
  if (auto* S = dynamic_cast<TSysBitmap*>(Bitmap)) {
    Params.Width = S->Width;
    Params.Height = S->Height;
    Params.BitsPerPixel = S->PixelFormat->BitsPerPixel;
    Params.Rows = S->ScanLines;
    return true;
  }
  if (auto* D = dynamic_cast<TDirectBitmap*>(Bitmap)) {
    Params.Width = D->Width;
    Params.Height = D->Height;
    Params.BitsPerPixel = D->PixelFormat->BitsPerPixel;
    Params.Rows.resize(size_t(std::max(D->Height, 0)));
    for (int32_t Y = 0; Y < D->Height; ++Y) Params.Rows[size_t(Y)] = D->Rows8(Y);
    return true;
  }
  return false;
}

void BilinearStretch8(const TBitmapParams& Dest, const TBitmapParams& Source) {
  // The depth ranges here and in the two functions below are those that BytesOfBits turns into 1,
  // 3 and 4 bytes, matching the pixel size given to StretchN.
  APP_ASSERT(Dest.BitsPerPixel >= 1 && Dest.BitsPerPixel <= 8 && Source.BitsPerPixel >= 1 && Source.BitsPerPixel <= 8);
  StretchN<1>(Dest, Source);
}
void BilinearStretch24(const TBitmapParams& Dest, const TBitmapParams& Source) {
  APP_ASSERT(Dest.BitsPerPixel >= 17 && Dest.BitsPerPixel <= 24 && Source.BitsPerPixel >= 17 &&
             Source.BitsPerPixel <= 24);
  StretchN<3>(Dest, Source);
}
void BilinearStretch32(const TBitmapParams& Dest, const TBitmapParams& Source) {
  APP_ASSERT(Dest.BitsPerPixel >= 25 && Dest.BitsPerPixel <= 32 && Source.BitsPerPixel >= 25 &&
             Source.BitsPerPixel <= 32);
  StretchN<4>(Dest, Source);
}

bool BilinearStretch(TBitmap* Dest, TBitmap* Source) {
  // The two must share the same format object, so the depth taken from the source below holds for
  // both.
  if (Dest == nullptr || Source == nullptr || Dest->PixelFormat != Source->PixelFormat) return false;
  TBitmapParams D, S;
  if (!GetBitmapParams(D, Dest) || !GetBitmapParams(S, Source)) return false;
  // Only exact depths are accepted here, though the typed functions allow ranges. True means the
  // depth was handled; with an empty bitmap nothing is written.
  switch (S.BitsPerPixel) {
    case 8: BilinearStretch8(D, S); return true;
    case 24: BilinearStretch24(D, S); return true;
    case 32: BilinearStretch32(D, S); return true;
    default: return false;
  }
}

}  // namespace app
