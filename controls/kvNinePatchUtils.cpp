/*
 * Copies a skin image with its margins into a T9Patch and draws it stretched over a 32-bit target.
 * Init9PatchRect makes the private copy and notes whether the centre is one colour; Draw9Patch
 * then walks the nine cells. Get9PatchCell cuts both the skin and the destination with the same
 * grid rule, and each pair of cells is filled, copied or resampled depending on the flag and on
 * whether their sizes match. All three ways composite over the pixels already in the target.
 */
#include "controls/kvNinePatchUtils.h"

#include <algorithm>
#include <vector>

#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"
#include "imaging/kvFColor.h"
#include "imaging/kvPixelFormat.h"

namespace app {

namespace {

// R must hold at least one pixel inside the bitmap, since the first one is read before the loops;
// the caller tests for an empty rectangle beforehand.
bool IsUniformRect(TDirectBitmap* Bitmap, const TRect& R) {
  const uint32_t First = Bitmap->Rows32(R.Top)[R.Left];
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
    const uint32_t* Row = Bitmap->Rows32(Y);
    for (int32_t X = R.Left; X < R.Right; ++X)
      if (Row[X] != First) return false;
  }
  return true;
}

TRect TargetBounds(TDirectBitmap* Target) { return TRect{0, 0, Target->Width, Target->Height}; }

void BlendFillRect(TDirectBitmap* Target, const TRect& R, uint32_t Color) {
  // Alpha 0 would change nothing and alpha 255 hides what lies below, so only values between them
  // need blending pixel by pixel.
  if ((Color >> 24) == 0) return;
  const TRect C = IntersectRects(R, TargetBounds(Target));
  if (IsRectEmpty(C)) return;
  if ((Color >> 24) == 255) {
    Target->FillRect(C, Color);
    return;
  }
  for (int32_t Y = C.Top; Y < C.Bottom; ++Y) {
    uint32_t* Row = Target->Rows32(Y);
    for (int32_t X = C.Left; X < C.Right; ++X) BlendColorAOver(Row[X], Color);
  }
}

void BlendCopyRect(TDirectBitmap* Target, TDirectBitmap* Source, int32_t DX, int32_t DY, int32_t W, int32_t H,
                   int32_t SX, int32_t SY, const TRect& Clip) {
  // Clipping narrows the loop without moving the picture, as source positions still count from DX
  // and DY. With DX 10, SX 4 and a clip starting at 13, the first pixel read is column 7.
  const int32_t Y0 = std::max(DY, Clip.Top), Y1 = std::min(DY + H, Clip.Bottom);
  const int32_t X0 = std::max(DX, Clip.Left), X1 = std::min(DX + W, Clip.Right);
  for (int32_t Y = Y0; Y < Y1; ++Y) {
    uint32_t* Row = Target->Rows32(Y);
    const uint32_t* Src = Source->Rows32(SY + Y - DY);
    for (int32_t X = X0; X < X1; ++X) BlendColorAOver(Row[X], Src[SX + X - DX]);
  }
}

// One axis of a stretched cell: for each destination offset the two source indices and the
// 16-bit fraction between them (corner-aligned: the first and last offsets sample the ends).
struct TAxisSample {
  int32_t I0 = 0, I1 = 0, Frac = 0;
};

bool BuildAxis(std::vector<TAxisSample>& Table, int32_t DestSize, int32_t SrcLo, int32_t SrcHi, int32_t BitmapSize) {
  // Max is the last pixel of the source cell, so I1 cannot step into the neighbouring cell. For
  // five offsets over source pixels 2 to 4, offset 1 gives T = 0.5, between pixels 2 and 3, while
  // offset 4 gives T = 2 and both indices are 4.
  const int32_t Max = std::min(BitmapSize, SrcHi) - 1;
  if (Max < 0) return false;
  // A single destination pixel would divide by zero here; K = 0 makes it sample the start of the
  // cell.
  const double K = DestSize == 1 ? 0.0 : 1.0 / double(DestSize - 1);
  const double Span = double(SrcHi - SrcLo) - 1.0;
  Table.resize(size_t(DestSize));
  for (int32_t U = 0; U < DestSize; ++U) {
    const double T = (double(U) * K) * Span;
    TAxisSample& A = Table[size_t(U)];
    A.I0 = std::clamp(Trunc32(T) + SrcLo, 0, Max);
    A.I1 = std::min(A.I0 + 1, Max);
    A.Frac = Round32(Frac(T) * 65536.0 - 0.5);
  }
  return true;
}

// Each of the four bytes moves Frac / 65536 of the way from A towards B, truncating toward zero.
uint32_t LerpPixel(uint32_t A, uint32_t B, int32_t Frac) {
  uint32_t R = 0;
  for (int32_t Shift = 0; Shift < 32; Shift += 8) {
    const int32_t CA = int32_t((A >> Shift) & 0xFF), CB = int32_t((B >> Shift) & 0xFF);
    // The difference is signed, so falling values work too: from 200 to 100 with Frac 32768 gives
    // 200 - 50 = 150.
    R |= uint32_t(CA + ((CB - CA) * Frac) / 65536) << Shift;
  }
  return R;
}

uint32_t LerpRowPixel(const uint32_t* Row, const TAxisSample& S) { return LerpPixel(Row[S.I0], Row[S.I1], S.Frac); }

void StretchCellBilinear(TDirectBitmap* Target, TDirectBitmap* Skin, const TRect& D, const TRect& S, const TRect& C) {
  std::vector<TAxisSample> Cols, Rows;
  if (!BuildAxis(Cols, D.Width(), S.Left, S.Right, Skin->Width)) return;
  if (!BuildAxis(Rows, D.Height(), S.Top, S.Bottom, Skin->Height)) return;
  for (int32_t Y = C.Top; Y < C.Bottom; ++Y) {
    // The tables cover the whole cell D and are indexed from its origin, so a clipped cell keeps
    // the same scaling. C must lie inside both D and the target.
    const TAxisSample& V = Rows[size_t(Y - D.Top)];
    const uint32_t* Row0 = Skin->Rows32(V.I0);
    const uint32_t* Row1 = Skin->Rows32(V.I1);
    uint32_t* Out = Target->Rows32(Y);
    for (int32_t X = C.Left; X < C.Right; ++X) {
      const TAxisSample& U = Cols[size_t(X - D.Left)];
      BlendColorAOver(Out[X], LerpPixel(LerpRowPixel(Row0, U), LerpRowPixel(Row1, U), V.Frac));
    }
  }
}

// Clip must lie within Target, because the stretching branch writes its rows with no further
// bounds test.
void Draw9PatchClipped(TDirectBitmap* Target, const TRect& Clip, const TRect& DestRect, const T9Patch& P) {
  APP_ASSERT(Target->PixelFormat == PixelFormatA8R8G8B8);
  if (!P.Bitmap) return;
  APP_ASSERT(P.Bitmap->PixelFormat == PixelFormatA8R8G8B8);
  if (IsRectEmpty(IntersectRects(DestRect, Clip))) return;
  for (int32_t Row = 0; Row <= 2; ++Row)
    for (int32_t Column = 0; Column <= 2; ++Column) {
      const TRect D = Get9PatchCell(Column, Row, DestRect, P.DrawnMargins);
      const TRect S = Get9PatchCell(Column, Row, P.Rect, P.Margins);
      if (D.Width() <= 0 || D.Height() <= 0 || S.Width() <= 0 || S.Height() <= 0) continue;
      // The flag was worked out for this same source cell, so its first pixel gives the colour of
      // the whole centre.
      if (Row == 1 && Column == 1 && (P.Flags & NinePatchUniformCentre) != 0) {
        const TRect C = IntersectRects(D, Clip);
        if (!IsRectEmpty(C)) BlendFillRect(Target, C, P.Bitmap->Rows32(S.Top)[S.Left]);
      } else if (S.Width() == D.Width() && S.Height() == D.Height()) {
        int32_t X = D.Left, Y = D.Top, W = D.Width(), H = D.Height(), SX = S.Left, SY = S.Top;
        if (ClipCopyRects(X, Y, W, H, SX, SY, TBitmapSize{Target->Width, Target->Height},
                          TBitmapSize{P.Bitmap->Width, P.Bitmap->Height}))
          BlendCopyRect(Target, P.Bitmap.Get(), X, Y, W, H, SX, SY, Clip);
      } else {
        const TRect C = IntersectRects(D, Clip);
        if (!IsRectEmpty(C)) StretchCellBilinear(Target, P.Bitmap.Get(), D, S, C);
      }
    }
}

}  // namespace

int32_t NinePatchGridLine(int32_t K, int32_t Lo, int32_t Hi, int32_t MarginLo, int32_t MarginHi) {
  if (K < 1) return Lo;
  if (K > 2) return Hi;
  // 64-bit sums: margins read from a skin may be anything.
  const int64_t L = Lo, H = std::max(Hi, Lo);
  const int64_t ML = std::max(MarginLo, 0), MH = std::max(MarginHi, 0);
  // Mid is the average of the two margin lines. For span 0..100 with margins 10 and 20 it is 45,
  // so the lines stay at 10 and 80. For span 0..30 with margins 20 and 20 the lines would cross at
  // 20 and 10; Mid is 15 and both lines land there, leaving an empty middle.
  int64_t Mid = L + ML + H - MH;
  Mid = std::clamp<int64_t>(Mid / 2, L, H);  // truncation toward zero, then into the span
  if (K == 1) return int32_t(std::min(L + ML, Mid));
  return int32_t(std::max(H - MH, Mid));
}

TRect Get9PatchCell(int32_t Column, int32_t Row, const TRect& Bounds, const TRect& Margins) {
  TRect R;
  R.Left = NinePatchGridLine(Column, Bounds.Left, Bounds.Right, Margins.Left, Margins.Right);
  // A cell ends on the line where the next one starts, so the cells leave no gaps and do not
  // overlap.
  R.Right = NinePatchGridLine(Column + 1, Bounds.Left, Bounds.Right, Margins.Left, Margins.Right);
  R.Top = NinePatchGridLine(Row, Bounds.Top, Bounds.Bottom, Margins.Top, Margins.Bottom);
  R.Bottom = NinePatchGridLine(Row + 1, Bounds.Top, Bounds.Bottom, Margins.Top, Margins.Bottom);
  return R;
}

void Init9PatchRect(T9Patch& P, TBitmap* Source, const TRect& SourceRect, int32_t Left, int32_t Top, int32_t Right,
                    int32_t Bottom) {
  // Everything is cleared first, so each early return leaves an empty patch; Free9Patch relies on
  // this by passing no source.
  P.Bitmap.Reset();
  P.Flags = 0;
  P.Rect = TRect();
  P.Margins = TRect();
  P.DrawnMargins = TRect();
  if (!Source) return;
  const TRect R = IntersectRects(SourceRect, TRect{0, 0, Source->Width, Source->Height});
  if (IsRectEmpty(R)) return;
  // The copy starts at its own origin: columns 90 to 120 of an image 100 wide are cut to 90..100
  // and become 0..10 here.
  P.Rect = TRect{0, 0, R.Width(), R.Height()};
  P.Bitmap = New<TDirectBitmap>(R.Width(), R.Height(), PixelFormatA8R8G8B8);
  P.Bitmap->CopyRect(P.Rect, Source, TPoint{R.Left, R.Top});
  P.Margins = TRect{Left, Top, Right, Bottom};
  P.DrawnMargins = P.Margins;
  const TRect Centre = Get9PatchCell(1, 1, P.Rect, P.Margins);
  if (!IsRectEmpty(Centre) && IsUniformRect(P.Bitmap.Get(), Centre)) P.Flags |= NinePatchUniformCentre;
}

void Init9Patch(T9Patch& P, TBitmap* Source, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  const TRect R = Source ? TRect{0, 0, Source->Width, Source->Height} : TRect();
  Init9PatchRect(P, Source, R, Left, Top, Right, Bottom);
}

void Free9Patch(T9Patch& P) { Init9Patch(P, nullptr, 0, 0, 0, 0); }

void Draw9Patch(TDirectBitmap* Target, const TRect& DestRect, const T9Patch& P) {
  Draw9PatchClipped(Target, TargetBounds(Target), DestRect, P);
}

}  // namespace app
