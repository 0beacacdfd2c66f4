// Edge collection and the sub-pixel scan; see kvRasterizer.h.
#include "raster/kvRasterizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "foundation/kxExceptions.h"

namespace app {

namespace {

constexpr int32_t SubSteps = 16;  // sub-rows and sub-columns per pixel
// Edge and active lists beyond this hold gigabytes: refusing them keeps the doubling in range.
constexpr int32_t MaxEdges = 1 << 27;
// Wider or taller areas would overflow the 1/16-pixel sub-row and sub-column counters.
constexpr int32_t MaxRenderSide = 1 << 26;

template <class T>
void GrowFor(std::vector<T>& V, int32_t Needed, size_t First) {
  if (static_cast<size_t>(Needed) <= V.size()) return;
  if (Needed > MaxEdges) throw std::bad_alloc();
  size_t N = V.empty() ? First : V.size();
  while (N < static_cast<size_t>(Needed)) N *= 2;
  V.resize(N);
  APP_ASSERT(static_cast<size_t>(Needed) <= V.size());
}

int32_t ClampToInt32(double V) {
  if (std::isnan(V)) return 0;
  if (V <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (V >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(V);
}

// Nearest integer, ties to even, as std::nearbyint gives it in the default rounding mode, without
// the library call: the scan rounds once per active edge and sub-row.
double RoundHalfEven(double X) {
  constexpr double Two52 = 4503599627370496.0;  // from here on every double is a whole number
  if (!(std::fabs(X) < Two52)) return X;
  return X >= 0 ? (X + Two52) - Two52 : (X - Two52) + Two52;
}

}  // namespace

int32_t OutlineFixed(float V) {
  const double F = std::nearbyint(static_cast<double>(V) * SubSteps);
  if (std::isnan(F)) return 0;
  if (F < -MaxOutlineFixed) return -MaxOutlineFixed;
  if (F > MaxOutlineFixed) return MaxOutlineFixed;
  return static_cast<int32_t>(F);
}

// ---------------------------------------------------------------------------------------------
// TOutline

void TOutline::Reset() {
  EdgeCount = 0;
  Closed = true;
}

void TOutline::MoveTo(const TFloatPoint& Point) {
  if (!Closed) LineTo(StartPoint);
  StartPoint = Point;
  Current = {OutlineFixed(Point.X), OutlineFixed(Point.Y)};
  Closed = false;
}

void TOutline::LineTo(const TFloatPoint& Point) {
  APP_ASSERT(!Closed, u"TOutline.AddPoint Error: No Start Point or Closed Outline");
  const TPoint Q{OutlineFixed(Point.X), OutlineFixed(Point.Y)};
  AddEdge(Q);
  Current = Q;
}

void TOutline::AddEdge(TPoint Q) {
  const TPoint P = Current;
  if (Q.Y == P.Y) return;  // horizontal edges cover no sub-row
  TRasterEdge E;
  if (Q.Y < P.Y) {
    E.X = Q.X;
    E.Y = Q.Y;
    E.DY = Q.Y - P.Y;
    E.Slope = static_cast<float>(static_cast<double>(P.X - Q.X) / static_cast<double>(P.Y - Q.Y));
  } else {
    E.X = P.X;
    E.Y = P.Y;
    E.DY = Q.Y - P.Y;
    E.Slope = static_cast<float>(static_cast<double>(Q.X - P.X) / static_cast<double>(E.DY));
  }
  GrowFor(Edges, EdgeCount + 1, 16);
  Edges[static_cast<size_t>(EdgeCount++)] = E;
}

void TOutline::Close() {
  if (!Closed) LineTo(StartPoint);
  Order.resize(static_cast<size_t>(EdgeCount));
  for (int32_t I = 0; I < EdgeCount; ++I) Order[static_cast<size_t>(I)] = I;
  // By the sub-row each edge starts at, then by index: a total order.
  std::sort(Order.begin(), Order.end(), [this](int32_t A, int32_t B) {
    const int32_t YA = Edges[static_cast<size_t>(A)].Y, YB = Edges[static_cast<size_t>(B)].Y;
    return YA != YB ? YA < YB : A < B;
  });
  Closed = true;
}

// ---------------------------------------------------------------------------------------------
// TRasterizer

namespace {

// Where an edge crosses sub-row I (its x at the row's middle), or false once it has ended there.
inline bool EdgeXAt(const TRasterEdge& E, int64_t I, int32_t& X) {
  const int64_t Into = I - E.Y;
  if (Into >= std::abs(static_cast<int64_t>(E.DY))) return false;
  const double Along = RoundHalfEven((static_cast<double>(Into) + 0.5) * E.Slope);
  X = ClampToInt32(Along + E.X);
  return true;
}

bool ByX(const TActiveEdge& A, const TActiveEdge& B) { return A.X < B.X; }

}  // namespace

bool TRasterizer::AdvanceActive(int64_t I) {
  // Local pointers: the stores into the list must not make the compiler read the edges' place
  // again for every edge.
  const TRasterEdge* Edges = Outline->Edges.data();
  TActiveEdge* List = Active.data();
  const size_t N = Active.size();
  size_t Kept = 0;
  int32_t Last = std::numeric_limits<int32_t>::min();
  bool Unordered = false;
  for (size_t K = 0; K < N; ++K) {
    TActiveEdge A = List[K];
    if (!EdgeXAt(Edges[static_cast<size_t>(A.Edge)], I, A.X)) continue;
    Unordered = Unordered || A.X < Last;
    Last = A.X;
    List[Kept++] = A;
  }
  Active.resize(Kept);
  return Unordered;
}

void TRasterizer::SortActive() {
  // Insertion costs one step per pair of edges that crossed since the last sub-row; a hostile
  // outline whose edges cross by the thousand at once is sorted instead.
  const size_t N = Active.size();
  int64_t Budget = 4 * static_cast<int64_t>(N) + 64;
  for (size_t K = 1; K < N; ++K) {
    const TActiveEdge T = Active[K];
    size_t J = K;
    for (; J > 0 && Active[J - 1].X > T.X; --J) {
      if (--Budget < 0) break;
      Active[J] = Active[J - 1];
    }
    Active[J] = T;
    if (Budget < 0) {
      std::sort(Active.begin(), Active.end(), ByX);
      return;
    }
  }
}

void TRasterizer::TakeStartingEdges(int64_t I, int32_t& Next) {
  const std::vector<int32_t>& Order = Outline->Order;
  const std::vector<TRasterEdge>& Edges = Outline->Edges;
  const size_t Before = Active.size();
  while (Next < Outline->EdgeCount && Edges[static_cast<size_t>(Order[static_cast<size_t>(Next)])].Y <= I) {
    const int32_t EI = Order[static_cast<size_t>(Next++)];
    TActiveEdge A{0, EI};
    if (!EdgeXAt(Edges[static_cast<size_t>(EI)], I, A.X)) continue;
    if (Active.size() >= static_cast<size_t>(MaxEdges)) throw std::bad_alloc();
    Active.push_back(A);
  }
  if (Active.size() == Before) return;
  const auto Mid = Active.begin() + static_cast<std::ptrdiff_t>(Before);
  std::sort(Mid, Active.end(), ByX);
  std::inplace_merge(Active.begin(), Mid, Active.end(), ByX);
}

void TRasterizer::WalkActive() {
  PrevX = 0;
  Winding = 0;
  int32_t RunSign = 1;
  const TRasterEdge* Edges = Outline->Edges.data();
  for (const TActiveEdge& Edge : Active) {
    const int32_t A = Edge.X;
    const int32_t D = Edges[static_cast<size_t>(Edge.Edge)].DY < 0 ? -1 : 1;
    const int32_t M = std::min(A, XEnd);
    if (Winding == 0) RunSign = D;
    if (M > PrevX) {
      if (((Winding * RunSign) & Mask) > 0) AddSubColumns(PrevX, M - 1);
      PrevX = M;
    }
    Winding += D;
    if (A >= XEnd) break;
  }
}

void TRasterizer::AddSubColumns(int32_t S, int32_t E) {
  const int32_t C0 = S / SubSteps;
  const int32_t C1 = E / SubSteps;
  MinCol = std::min(MinCol, C0);
  MaxCol = std::max(MaxCol, C1);
  uint16_t* Cov = Coverage.data();
  if (C0 == C1) {
    Cov[C0] = static_cast<uint16_t>(Cov[C0] + (E - S + 1));
    TouchedCols.push_back(C0);
    return;
  }
  Cov[C0] = static_cast<uint16_t>(Cov[C0] + (SubSteps - S % SubSteps));
  Cov[C1] = static_cast<uint16_t>(Cov[C1] + (E % SubSteps + 1));
  TouchedCols.push_back(C0);
  TouchedCols.push_back(C1);
  // The columns between get 16 each: written as a step up and a step down that the flush sums,
  // so that a wide span costs as little as a narrow one.
  if (C1 > C0 + 1) {
    FullRuns[static_cast<size_t>(C0 + 1)] += SubSteps;
    FullRuns[static_cast<size_t>(C1)] -= SubSteps;
    TouchedCols.push_back(C0 + 1);
  }
}

void TRasterizer::FlushRow(int32_t Y) {
  uint16_t* Cov = Coverage.data();
  const int32_t Length = static_cast<int32_t>(Coverage.size());
  const auto Report = [&](int32_t X0, int32_t X1) {
    Outline->SpanProc(Outline, Y, X0, X1, Cov, Length);
    std::fill(Cov + X0, Cov + X1 + 1, uint16_t(0));
  };
  int32_t Full = 0;
  int32_t RunStart = -1;
  // One column of the walk: its full sub-rows summed in, and the run of covered pixels it continues,
  // starts or ends.
  const auto Visit = [&](int32_t X) {
    Full += FullRuns[static_cast<size_t>(X)];
    FullRuns[static_cast<size_t>(X)] = 0;
    const int32_t N = Cov[X] + Full;
    Cov[X] = static_cast<uint16_t>(N);
    if (N != 0) {
      if (RunStart < 0) RunStart = X;
    } else if (RunStart >= 0) {
      Report(RunStart, X - 1);
      RunStart = -1;
    }
  };
  int32_t Prev = MinCol - 1;
  if (MaxCol - MinCol + 1 <= 8 * static_cast<int32_t>(TouchedCols.size())) {
    // Narrow rows: every column in turn.
    for (int32_t X = MinCol; X <= MaxCol; ++X) Visit(X);
    Prev = MaxCol;
  } else {
    // Wide rows: coverage changes only at the columns where spans began, ended or stepped; between
    // two of them every column holds the running sum of full sub-rows.
    std::sort(TouchedCols.begin(), TouchedCols.end());
    TouchedCols.erase(std::unique(TouchedCols.begin(), TouchedCols.end()), TouchedCols.end());
    for (const int32_t T : TouchedCols) {
      if (T > Prev + 1) {
        if (Full > 0) {
          std::fill(Cov + Prev + 1, Cov + T, static_cast<uint16_t>(Full));
          if (RunStart < 0) RunStart = Prev + 1;
        } else if (RunStart >= 0) {
          Report(RunStart, Prev);
          RunStart = -1;
        }
      }
      Visit(T);
      Prev = T;
    }
  }
  if (RunStart >= 0) Report(RunStart, Prev);
  TouchedCols.clear();
  MinCol = std::numeric_limits<int32_t>::max();
  MaxCol = 0;
}

void TRasterizer::Render(TOutline* AOutline, int32_t Width, int32_t Height) {
  if (!AOutline) return;
  AOutline->Close();
  if (!AOutline->SpanProc || AOutline->EdgeCount == 0 || Width <= 0 || Height <= 0) return;
  APP_ASSERT(Width <= MaxRenderSide && Height <= MaxRenderSide);
  Outline = AOutline;
  Mask = Outline->EvenOdd ? 1 : -1;
  Active.clear();
  XEnd = Width * SubSteps;
  const int32_t RowEnd = Height * SubSteps;  // one past the last sub-row
  if (Coverage.size() < static_cast<size_t>(Width)) {
    size_t N = std::max<size_t>(Coverage.size() * 2, static_cast<size_t>(Width));
    Coverage.assign(N, 0);
    FullRuns.assign(N, 0);
  }
  MinCol = std::numeric_limits<int32_t>::max();
  MaxCol = 0;

  const std::vector<int32_t>& Order = Outline->Order;
  const std::vector<TRasterEdge>& Edges = Outline->Edges;
  int32_t Next = 0;  // the first edge of Order not yet taken
  int64_t I = std::max<int64_t>(Edges[static_cast<size_t>(Order[0])].Y, 0);
  while (I < RowEnd) {
    if (AdvanceActive(I)) SortActive();
    TakeStartingEdges(I, Next);
    if (!Active.empty()) {
      WalkActive();
    } else if (Next >= Outline->EdgeCount) {
      if (Touched()) FlushRow(static_cast<int32_t>(I / SubSteps));
      break;
    } else if (!Touched()) {
      // Nothing to paint until the next edge starts: skip the empty sub-rows.
      I = Edges[static_cast<size_t>(Order[static_cast<size_t>(Next)])].Y;
      continue;
    }
    if ((I + 1) % SubSteps == 0 && Touched()) FlushRow(static_cast<int32_t>(I / SubSteps));
    ++I;
  }
  Active.clear();
  Outline = nullptr;
}

}  // namespace app
