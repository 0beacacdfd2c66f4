// Bilinear run routines: clamped ones for cells on the placed edge, direct ones inside.
#include "imaging/SysBilinearDrawer.h"

#include "foundation/kxExceptions.h"

namespace app {

namespace {

// The largest source side whose index coordinates fit the signed 16-bit integer part.
constexpr int32_t MaxSourceSide = 32767;

struct TSample {
  uint8_t C[4];
};

// value = (P00 (65536 - fx - fy + c) + P10 (fx - c) + P01 (fy - c) + P11 c) >> 16, c = fx fy >> 16.
template <int N>
inline TSample Kernel(const uint8_t* P00, const uint8_t* P10, const uint8_t* P01, const uint8_t* P11, uint32_t FX,
                      uint32_t FY) {
  const uint32_t C = (FX * FY) >> 16;
  const uint32_t W00 = 65536 - FX - FY + C, W10 = FX - C, W01 = FY - C, W11 = C;
  TSample S{};
  for (int I = 0; I < N; ++I) S.C[I] = uint8_t((P00[I] * W00 + P10[I] * W10 + P01[I] * W01 + P11[I] * W11) >> 16);
  return S;
}

inline void ClampPair(int32_t I0, int32_t Size, int32_t& A, int32_t& B) {
  if (I0 < 0) A = B = 0;
  else if (I0 + 1 < Size) A = I0, B = I0 + 1;
  else A = B = Size - 1;
}

// Walks the cell's pixels: F(target pixel, u, v) for each, 16.16 coordinates wrapping.
template <class F>
inline void WalkCell(const TAffineDrawer* D, const TMarkerCell& Cell, TSysBitmap* Target, F&& Fn) {
  APP_ASSERT(Target->PixelFormat->BytesPerPixel == 3);
  uint32_t RowU = uint32_t(Cell.UFixed), RowV = uint32_t(Cell.VFixed);
  const uint32_t SXU = uint32_t(D->StepX.X), SXV = uint32_t(D->StepX.Y);
  const uint32_t SYU = uint32_t(D->StepY.X), SYV = uint32_t(D->StepY.Y);
  for (int32_t Y = Cell.Top; Y < Cell.Bottom; ++Y) {
    uint8_t* P = Target->Row8(Y) + size_t(Cell.Left) * 3;
    uint32_t U = RowU, V = RowV;
    for (int32_t X = Cell.Left; X < Cell.Right; ++X, P += 3) {
      Fn(P, int32_t(U), int32_t(V));
      U += SXU;
      V += SXV;
    }
    RowU += SYU;
    RowV += SYV;
  }
}

// Clamped sampling; false when the rounded position lies outside the source.
template <int N>
inline bool SampleClamped(const TSysBitmap* S, int32_t U, int32_t V, TSample& Out) {
  const int32_t RX = int32_t(uint32_t(U) + 32768u) >> 16, RY = int32_t(uint32_t(V) + 32768u) >> 16;
  if (RX < 0 || RX >= S->Width || RY < 0 || RY >= S->Height) return false;
  int32_t X0, X1, Y0, Y1;
  ClampPair(U >> 16, S->Width, X0, X1);
  ClampPair(V >> 16, S->Height, Y0, Y1);
  const uint8_t* R0 = S->Row8(Y0);
  const uint8_t* R1 = S->Row8(Y1);
  Out = Kernel<N>(R0 + X0 * N, R0 + X1 * N, R1 + X0 * N, R1 + X1 * N, uint32_t(U) & 0xFFFF, uint32_t(V) & 0xFFFF);
  return true;
}

// Direct sampling for inner cells. The cells were placed inside the area where all four
// neighbours exist, but 16.16 accumulation and samples landing exactly on the last row or
// column can reach one step beyond it: the coordinate is kept inside and the second neighbour
// clamped, so nothing outside the source is read.
template <int N>
inline TSample SampleInner(const TSysBitmap* S, int32_t U, int32_t V) {
  const int32_t MaxU = (S->Width - 1) << 16, MaxV = (S->Height - 1) << 16;
  U = U < 0 ? 0 : (U > MaxU ? MaxU : U);
  V = V < 0 ? 0 : (V > MaxV ? MaxV : V);
  const int32_t X0 = U >> 16, Y0 = V >> 16;
  const int32_t X1 = X0 + (X0 < S->Width - 1 ? 1 : 0), Y1 = Y0 + (Y0 < S->Height - 1 ? 1 : 0);
  const uint8_t* R0 = S->Row8(Y0);
  const uint8_t* R1 = S->Row8(Y1);
  return Kernel<N>(R0 + X0 * N, R0 + X1 * N, R1 + X0 * N, R1 + X1 * N, uint32_t(U) & 0xFFFF, uint32_t(V) & 0xFFFF);
}

inline uint8_t BlendFloor(int32_t P, int32_t S, int32_t W) { return uint8_t(P + ((W * (S - P)) >> 8)); }
inline uint8_t BlendTrunc(int32_t P, int32_t S, int32_t W) { return uint8_t(P + (W * (S - P)) / 256); }
inline int32_t ClampOpacity(int32_t O) { return O < 0 ? 0 : (O > 255 ? 255 : O); }

// Writes a 32-bit sample with alpha a and opacity O (0..255).
inline void PutAlpha(uint8_t* P, const TSample& S, int32_t O) {
  const int32_t A = S.C[3];
  if (A == 0) return;
  int32_t W;
  if (O >= 255) {
    if (A == 255) {
      P[0] = S.C[0], P[1] = S.C[1], P[2] = S.C[2];
      return;
    }
    W = A;
  } else {
    W = A == 255 ? O : (O * A) >> 8;
  }
  for (int I = 0; I < 3; ++I) P[I] = BlendFloor(P[I], S.C[I], W);
}

}  // namespace

void DrawEdge24(void* Data, const TMarkerCell& Cell, TSysBitmap* Target) {
  auto* D = static_cast<TBilinearDrawer*>(Data);
  const int32_t O = D->Opacity;
  if (O <= 0) return;
  const TSysBitmap* S = D->Source;
  WalkCell(D, Cell, Target, [&](uint8_t* P, int32_t U, int32_t V) {
    TSample Smp;
    if (!SampleClamped<3>(S, U, V, Smp)) return;
    if (O >= 255) P[0] = Smp.C[0], P[1] = Smp.C[1], P[2] = Smp.C[2];
    else
      for (int I = 0; I < 3; ++I) P[I] = BlendTrunc(P[I], Smp.C[I], O);
  });
}

void DrawOpaque24(void* Data, const TMarkerCell& Cell, TSysBitmap* Target) {
  auto* D = static_cast<TBilinearDrawer*>(Data);
  const TSysBitmap* S = D->Source;
  WalkCell(D, Cell, Target, [&](uint8_t* P, int32_t U, int32_t V) {
    const TSample Smp = SampleInner<3>(S, U, V);
    P[0] = Smp.C[0], P[1] = Smp.C[1], P[2] = Smp.C[2];
  });
}

void DrawBlend24(void* Data, const TMarkerCell& Cell, TSysBitmap* Target) {
  auto* D = static_cast<TBilinearDrawer*>(Data);
  const int32_t O = ClampOpacity(D->Opacity);
  const TSysBitmap* S = D->Source;
  WalkCell(D, Cell, Target, [&](uint8_t* P, int32_t U, int32_t V) {
    const TSample Smp = SampleInner<3>(S, U, V);
    for (int I = 0; I < 3; ++I) P[I] = BlendFloor(P[I], Smp.C[I], O);
  });
}

void DrawEdge32(void* Data, const TMarkerCell& Cell, TSysBitmap* Target) {
  auto* D = static_cast<TBilinearDrawer*>(Data);
  const int32_t O = D->Opacity;
  if (O <= 0) return;
  const TSysBitmap* S = D->Source;
  WalkCell(D, Cell, Target, [&](uint8_t* P, int32_t U, int32_t V) {
    TSample Smp;
    if (SampleClamped<4>(S, U, V, Smp)) PutAlpha(P, Smp, O);
  });
}

void DrawAlpha32(void* Data, const TMarkerCell& Cell, TSysBitmap* Target) {
  auto* D = static_cast<TBilinearDrawer*>(Data);
  const int32_t O = ClampOpacity(D->Opacity);
  if (O == 0) return;  // every weight would be 0
  const TSysBitmap* S = D->Source;
  WalkCell(D, Cell, Target, [&](uint8_t* P, int32_t U, int32_t V) { PutAlpha(P, SampleInner<4>(S, U, V), O); });
}

bool TBilinearDrawer::PrepareSampler() {
  if (Source == nullptr) return false;
  SourceRect = {0, 0, Source->Width, Source->Height};
  if (SourceRect.Right <= 0 || SourceRect.Bottom <= 0) return false;
  // Index coordinates carry a signed 16-bit integer part.
  if (Source->Width > MaxSourceSide || Source->Height > MaxSourceSide) return false;
  InnerRect = {0, 0, Source->Width - 1, Source->Height - 1};
  for (TRunProcRec& R : RunProcs) R.Data = this;
  if (Source->PixelFormat == PixelFormatR8G8B8) {
    RunProcs[0].Proc = &DrawEdge24;
    if (Opacity >= 255) {
      RunProcs[1].Proc = RunProcs[2].Proc = &DrawOpaque24;
      OpaqueRect = InnerRect;
    } else {
      RunProcs[1].Proc = RunProcs[2].Proc = &DrawBlend24;
      OpaqueRect = TRect{};
    }
    return true;
  }
  if (Source->PixelFormat == PixelFormatA8R8G8B8) {
    RunProcs[0].Proc = &DrawEdge32;
    RunProcs[1].Proc = &DrawAlpha32;
    RunProcs[2].Proc = nullptr;
    OpaqueRect = TRect{};
    return true;
  }
  APP_ASSERT(false, u"Unsupported PixelFormat");
  return false;
}

}  // namespace app
