// Strips and cells of an affine placement, and their classification into general and inner.
#include "imaging/SysAffineDrawer.h"

#include <cmath>

#include "foundation/kxExceptions.h"

namespace app {

namespace {

// Cuts the part of a destination that a placed source covers into strips and cells, each with its
// own starting source coordinate. SetPlacement sets up the basis, lets PrepareSampler fill in the
// source regions and run routines, builds the cells with EdgeSpan and BuildCells, then raises the
// kind of inner ones with MarkRegion. Draw only walks the stored cells, so it needs a SetPlacement
// that ran to its end and may be repeated after it. TImageDrawer adds the source bitmap and its
// ownership; a new source empties the strips until the next placement.
inline TFixedPoint ToFixed(const TFloatPoint& P) {
  const uint64_t F = FloatPointToFixed(P);
  return {int32_t(uint32_t(F)), int32_t(uint32_t(F >> 32))};
}

inline bool RectEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

}  // namespace

// Lo and Hi receive the X range the edge covers between Y = A and Y = B. The edge (0,0)-(10,20)
// with A = 5 and B = 15 gives 2.5 and 7.5 and answers 1.
int32_t EdgeSpan(const TFloatPoint& P0, const TFloatPoint& P1, double A, double B, double& Lo, double& Hi) {
  APP_ASSERT(A < B);
  Lo = 0;
  Hi = 0;
  const double Y0 = P0.Y, Y1 = P1.Y, X0 = P0.X, X1 = P1.X;
  if ((Y0 > B && Y1 > B) || (Y0 < A && Y1 < A)) return 0;
  const double DX = X1 - X0, DY = Y1 - Y0;
  bool Overlap;
  if (DX != 0 && DY != 0) {
    const double XA = (A - Y0) * DX / DY + X0, XB = (B - Y0) * DX / DY + X0;
    // XA and XB lie on the endless line through the edge, so the range is cut to the edge's own
    // ends.
    Lo = std::max(std::min(XA, XB), std::min(X0, X1));
    Hi = std::min(std::max(XA, XB), std::max(X0, X1));
    Overlap = Lo <= Hi;
  } else {
    Lo = std::min(X0, X1);
    Hi = std::max(X0, X1);
    // The comparisons are strict, so a horizontal edge lying exactly on a strip boundary belongs
    // to neither strip.
    Overlap = std::min(Y0, Y1) < B && std::max(Y0, Y1) > A;
  }
  if (!Overlap) return 0;
  return DY > 0 ? 1 : DY == 0 ? 3 : 2;
}

TAffineDrawer::TAffineDrawer(int32_t ACellWidth, int32_t AStripHeight) {
  APP_ASSERT(ACellWidth >= 1 && AStripHeight >= 1);
  CellWidth = ACellWidth;
  StripHeight = AStripHeight;
  InvCellWidth = 1.0 / ACellWidth;
  Opacity = 255;
}

// The corners run top-left, top-right, bottom-right, bottom-left. MarkRegion tells left from right
// by this winding, so the order must stay.
void TAffineDrawer::PlaceQuad(const TRect& R, float Shift, TFloatPoint (&Q)[4]) const {
  auto Place = [this, Shift](int32_t X, int32_t Y) {
    return Basis.PointAt(static_cast<float>(X) + Shift, static_cast<float>(Y) + Shift);
  };
  Q[0] = Place(R.Left, R.Top);
  Q[1] = Place(R.Right, R.Top);
  Q[2] = Place(R.Right, R.Bottom);
  Q[3] = Place(R.Left, R.Bottom);
}

void TAffineDrawer::SetPlacement(const TRect& DestClip, const TFloatPoint& Origin, const TFlatVector& U,
                                 const TFlatVector& V) {
  // Cleared first, so that every early return below leaves Draw with nothing to do.
  Prepared = false;
  APP_ASSERT(DestClip.Left >= 0 && DestClip.Top >= 0);
  if (!(FloatPointsEqual(Origin, Basis.Origin) && U.X == Basis.U.X && U.Y == Basis.U.Y && V.X == Basis.V.X &&
        V.Y == Basis.V.Y)) {
    if (!Basis.Init(Origin, U, V)) {
      StripCount = 0;
      return;
    }
    // The source movement for one destination pixel to the right, and below it for one pixel down;
    // run routines add these per pixel and per row. They depend on the basis alone and are kept
    // while it is unchanged.
    StepX = ToFixed(Basis.CoordsOf(FloatPoint(Origin.X + 1, Origin.Y)));
    StepY = ToFixed(Basis.CoordsOf(FloatPoint(Origin.X, Origin.Y + 1)));
  } else if (Basis.InvDet == 0) {
    StripCount = 0;  // the same degenerate placement again
    return;
  }
  // Runs even for an unchanged basis, since the source or Opacity may have changed, and must come
  // before SourceRect, InnerRect and OpaqueRect are used.
  if (!PrepareSampler()) {
    StripCount = 0;
    return;
  }
  ClipRect = DestClip;
  // The area drawn is where the rounded sample position lies on the source: index coordinates
  // -0.5 .. Width - 0.5, that is the continuous square of SourceRect itself. (Shifting it by half
  // a pixel, as for the inner regions below, would lose the first row and column of an
  // enlarged picture.)
  TFloatPoint Q[4];
  PlaceQuad(SourceRect, 0.0f, Q);
  float MinX = Q[0].X, MaxX = Q[0].X, MinY = Q[0].Y, MaxY = Q[0].Y;
  for (const TFloatPoint& P : Q) {
    MinX = std::min(MinX, P.X);
    MaxX = std::max(MaxX, P.X);
    MinY = std::min(MinY, P.Y);
    MaxY = std::max(MaxY, P.Y);
  }
  Bounds = {Trunc32(MinX), Trunc32(MinY), Ceil32(MaxX), Ceil32(MaxY)};
  ClipRect = {std::max(Trunc32(MinX), DestClip.Left), std::max(Trunc32(MinY), DestClip.Top),
              std::min(Ceil32(MaxX), DestClip.Right), std::min(Ceil32(MaxY), DestClip.Bottom)};
  // A placement beyond the integer range has nothing to draw.
  if (Bounds.Left == INT32_MIN || Bounds.Top == INT32_MIN || Bounds.Right == INT32_MIN ||
      Bounds.Bottom == INT32_MIN) {
    StripCount = 0;
    return;
  }
  FirstStrip = ClipRect.Top / StripHeight;
  // Rounds the exclusive bottom up to whole strips: with StripHeight 16, rows 10 to 33 give strips
  // 0 to 2.
  const int32_t End = (ClipRect.Bottom - 1) / StripHeight + 1;
  if (FirstStrip >= End) {
    StripCount = 0;
    return;
  }
  StripCount = End - FirstStrip;
  // The vector only grows, so entries past StripCount may be left from an earlier placement and
  // must not be read.
  if (int32_t(Strips.size()) < StripCount) Strips.resize(size_t(StripCount));
  static constexpr int32_t EdgeOrder[4] = {3, 0, 1, 2};
  for (int32_t I = 0; I < StripCount; ++I) {
    const int32_t S = FirstStrip + I;
    const double Y0 = double(S) * StripHeight, Y1 = Y0 + StripHeight;
    bool Any = false;
    double Lo = 0, Hi = 0;
    for (int32_t J : EdgeOrder) {
      double L, H;
      if (EdgeSpan(Q[J], Q[(J + 1) % 4], Y0, Y1, L, H) != 0) {
        // The union of the edge spans is the quad's full width within this strip; being a minimum
        // and a maximum, it does not depend on the edge order.
        Lo = Any ? std::min(Lo, L) : L;
        Hi = Any ? std::max(Hi, H) : H;
        Any = true;
      }
    }
    TMarkerLine& Line = Strips[size_t(I)];
    Lo = std::max(Lo, double(ClipRect.Left));
    Hi = std::min(Hi, double(ClipRect.Right));
    if (!Any || Lo > Hi) {
      Line.CellCount = 0;
      continue;
    }
    // Rounded outward so that partly covered cells are included: with CellWidth 16, 37.5 to 100
    // gives cells 2 to 6.
    BuildCells(S, Line, Trunc32(Lo * InvCellWidth), Ceil32(Hi * InvCellWidth));
  }
  // The opaque region is marked second, so where the two overlap kind 3 replaces kind 2.
  if (!RectEmpty(InnerRect)) MarkRegion(InnerRect, 2);
  if (!RectEmpty(OpaqueRect)) MarkRegion(OpaqueRect, 3);
  Prepared = true;
}

// A and B are cell numbers counted from destination X = 0, B exclusive; FirstCell turns them into
// indices into Cells.
void TAffineDrawer::BuildCells(int32_t Strip, TMarkerLine& Line, int32_t A, int32_t B) {
  if (A >= B) {
    Line.CellCount = 0;
    return;
  }
  Line.FirstCell = A;
  Line.CellCount = B - A;
  if (int32_t(Line.Cells.size()) < Line.CellCount) Line.Cells.resize(size_t(Line.CellCount));
  const int32_t Top = std::max(ClipRect.Top, Strip * StripHeight);
  const int32_t Bottom = std::min(Strip * StripHeight + StripHeight, ClipRect.Bottom);
  for (int32_t K = A; K < B; ++K) {
    TMarkerCell& C = Line.Cells[size_t(K - A)];
    const int32_t X = K * CellWidth;
    C.Left = std::max(ClipRect.Left, X);
    C.Right = std::min(X + CellWidth, ClipRect.Right);
    C.Top = Top;
    C.Bottom = Bottom;
    // Taken at the centre of the first pixel left after clipping, where the run routine starts.
    // Computing it afresh for each cell keeps the 16.16 stepping error from growing across the
    // strip.
    const TFloatPoint P = Basis.CoordsOf(FloatPoint(float(C.Left) + 0.5f, float(C.Top) + 0.5f));
    C.U = P.X - 0.5f;
    C.V = P.Y - 0.5f;
    const TFixedPoint F = ToFixed(FloatPoint(C.U, C.V));
    C.UFixed = F.X;
    C.VFixed = F.Y;
    // Resets whatever kind a reused cell had; MarkRegion raises it afterwards.
    C.Kind = 1;
  }
}

// Marks only cells that lie inside the placed region over the full height of their strip; the
// others keep the kind they have.
void TAffineDrawer::MarkRegion(const TRect& R, int32_t Kind) {
  if (StripCount <= 0) return;
  TFloatPoint Q[4];
  PlaceQuad(R, 0.5f, Q);  // index coordinates to continuous ones
  for (int32_t I = 0; I < StripCount; ++I) {
    TMarkerLine& Line = Strips[size_t(I)];
    const double Y0 = double(FirstStrip + I) * StripHeight, Y1 = Y0 + StripHeight;
    double XMin = -2147483648.0, XMax = 2147483648.0;
    bool Left = false, Right = false;
    for (int32_t J = 0; J < 4; ++J) {
      double Lo, Hi;
      const int32_t Code = EdgeSpan(Q[J], Q[(J + 1) % 4], Y0, Y1, Lo, Hi);
      if (Code == 1) {
        // With this winding a downward edge bounds the region on the right, and its leftmost point
        // in the strip is the limit that holds for every row. A mirrored placement swaps the
        // sides, XMin is then not below XMax, and the strip stays unmarked.
        XMax = std::min(XMax, Lo);
        Right = true;
      } else if (Code == 2) {
        XMin = std::max(XMin, Hi);
        Left = true;
      } else if (Code == 3) {
        // A horizontal edge inside the strip means the region starts or ends partway down it, so
        // no full-height cell can qualify.
        Left = Right = false;
        break;
      }
    }
    // One side without the other happens when a corner lies on the strip's edge and rounding
    // drops an edge; leaving the strip unmarked is always correct.
    if (!Left || !Right || !(XMin < XMax)) continue;
    // Rounded inward, the opposite of the cell building: with CellWidth 16, 20 to 70 marks only
    // cells 2 and 3, pixels 32 to 63.
    const int32_t A = std::max(Ceil32(XMin * InvCellWidth), Line.FirstCell);
    const int32_t B = std::min(Trunc32(XMax * InvCellWidth), Line.FirstCell + Line.CellCount);
    for (int32_t K = A; K < B; ++K) Line.Cells[size_t(K - Line.FirstCell)].Kind = Kind;
  }
}

void TAffineDrawer::Draw(TSysBitmap* Target) {
  if (!Prepared) return;
  // All cells lie within ClipRect, so this one check stands in for clipping in the run routines.
  APP_ASSERT(Target != nullptr && Target->Width >= ClipRect.Right && Target->Height >= ClipRect.Bottom);
  for (int32_t I = 0; I < StripCount; ++I) {
    const TMarkerLine& Line = Strips[size_t(I)];
    for (int32_t K = 0; K < Line.CellCount; ++K) {
      const TMarkerCell& C = Line.Cells[size_t(K)];
      if (C.Kind == 0) continue;
      APP_ASSERT(C.Kind >= 1 && C.Kind <= 3);
      const TRunProcRec& R = RunProcs[C.Kind - 1];
      // A kind without a routine is left undrawn. The routines are those chosen by the last
      // PrepareSampler, so a changed Opacity may need a new SetPlacement to take full effect.
      if (R.Proc) R.Proc(R.Data, C, Target);
    }
  }
}

// Without AOwnsSource no reference is taken, and the caller must keep the bitmap alive while the
// drawer uses it.
bool TImageDrawer::SetSource(TSysBitmap* ASource, bool AOwnsSource) {
  APP_ASSERT(ASource != nullptr &&
                 (ASource->PixelFormat == PixelFormatR8G8B8 || ASource->PixelFormat == PixelFormatA8R8G8B8),
             u"Unsupported PixelFormat");
  // The new reference is taken before the old one goes, so passing the held source again
  // never frees the bitmap about to be kept.
  if (AOwnsSource) AddRef(ASource);
  TSysBitmap* Old = std::exchange(Source, ASource);
  const bool OldOwned = std::exchange(OwnsSource, AOwnsSource);
  if (OldOwned) Release(Old);
  // The stored cells hold coordinates for the previous source, so Draw has none to walk until
  // SetPlacement builds them again.
  StripCount = 0;
  SourceSize = {ASource->Width, ASource->Height};
  return PrepareSampler();
}

void TImageDrawer::Dispose() {
  // The field is emptied before the reference is given up, so it never points at a released
  // bitmap.
  if (OwnsSource) Release(std::exchange(Source, nullptr));
  Source = nullptr;
  inherited::Dispose();
}

}  // namespace app
