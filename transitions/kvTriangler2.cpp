#include "transitions/kvTriangler2.h"

#include "foundation/kxExceptions.h"

namespace app {

namespace {

// Stand-ins for minus and plus infinity below the first and above the last grid line.
constexpr float LowSentinel = -3.4e38f;
constexpr float HighSentinel = 3.4e38f;
constexpr size_t InitialPoints = 32;
constexpr size_t InitialEnds = 8;

}  // namespace

// Slots: band I (-1 below the first line .. Count above the last) lies between Bounds[I + 1]
// and Bounds[I + 2]; a coordinate strictly inside it has slot 2I + 2, one on its lower line
// 2I + 1 and one on its upper line 2I + 3. Odd slots lie on a line and belong to both bands.

TXSeparator::TXSeparator(std::span<const float> Lines, int32_t ACount, bool AlongY) : Count(ACount), FAlongY(AlongY) {
  APP_ASSERT(Count >= 1);
  APP_ASSERT(static_cast<int64_t>(Lines.size()) >= int64_t(Count) + 1, u"Fewer grid lines than slabs");
  Bounds.reserve(size_t(Count) + 3);
  Bounds.push_back(LowSentinel);
  Bounds.insert(Bounds.end(), Lines.begin(), Lines.begin() + Count + 1);
  Bounds.push_back(HighSentinel);
  Bands.resize(size_t(Count));
  for (SeparatorBand& B : Bands) {
    B.Points.reserve(InitialPoints);
    B.Ends.reserve(InitialEnds);
  }
}

void TXSeparator::AddPolygon(std::span<const LevelPoint> Points, int32_t First, int32_t Last) {
  APP_ASSERT(First >= 0 && First <= Last && static_cast<int64_t>(Last) < static_cast<int64_t>(Points.size()));
  CutPolygon(Points.data() + First, Last - First + 1);
}

void TXSeparator::Reset() {
  for (SeparatorBand& B : Bands) B.Clear();
}

void TXSeparator::CutPolygon(const LevelPoint* Points, int32_t N) {
  if (N <= 0) return;
  Emitted = 0;
  FSearchBand = Count / 2;
  const LevelPoint First = Points[0];
  const int32_t FirstSlot = FindSlot(Cut(First));
  MoveTo(First, FirstSlot, false);
  for (int32_t I = 1; I < N; ++I) MoveTo(Points[I], FindSlot(Cut(Points[I])), false);
  MoveTo(First, FirstSlot, true);
  CloseBands();
}

// Walks from the previous point's band, so consecutive points cost a few steps.
int32_t TXSeparator::FindSlot(float F) {
  int32_t I = FSearchBand;
  for (;;) {
    APP_ASSERT(I >= -1 && I <= Count, u"Separator slot search left the grid");
    const float Lo = Bounds[size_t(I + 1)];
    const float Hi = Bounds[size_t(I + 2)];
    if (F < Lo) {
      --I;
    } else if (F > Hi) {
      ++I;
    } else {
      FSearchBand = I;
      if (F == Lo) return 2 * I + 1;
      if (F == Hi) return 2 * I + 3;
      APP_ASSERT(F > Lo && F < Hi, u"Separator point is not a number");
      return 2 * I + 2;
    }
  }
}

// The lines between the previous point and P are crossed; each crossing belongs to the bands
// on both sides of its line. A point on a line was already given to both bands, so the walk
// starts and ends on the even slots next to it.
void TXSeparator::MoveTo(const LevelPoint& P, int32_t Slot, bool Closing) {
  if (Emitted > 0 && Slot != LastSlot) {
    const int32_t D = LastSlot < Slot ? 1 : -1;
    const int32_t From = (LastSlot & 1) ? LastSlot + D : LastSlot;
    const int32_t To = (Slot & 1) ? Slot - D : Slot;
    for (int32_t K = From; K != To; K += 2 * D) EmitCrossing(K + D, P);
  }
  if (Closing) return;
  LastPoint = P;
  LastSlot = Slot;
  Emit(P, Slot);
}

// Both ends of a segment give the same crossing, because the ratios are always taken from the
// end with the lower coordinate: neighbouring polygons then share their cut edges exactly.
void TXSeparator::EmitCrossing(int32_t Slot, const LevelPoint& P) {
  const bool LastIsLow = Cut(LastPoint) <= Cut(P);
  const LevelPoint& Lo = LastIsLow ? LastPoint : P;
  const LevelPoint& Hi = LastIsLow ? P : LastPoint;
  const float Line = Bounds[size_t((Slot + 1) / 2)];
  const float Span = Cut(Hi) - Cut(Lo);
  const float OtherPerUnit = (Other(Hi) - Other(Lo)) / Span;
  const float LevelPerUnit = (Hi.V - Lo.V) / Span;
  const float Along = Line - Cut(Lo);
  const float O = Other(Lo) + Along * OtherPerUnit;
  LevelPoint C;
  C.X = FAlongY ? O : Line;
  C.Y = FAlongY ? Line : O;
  C.V = Lo.V + Along * LevelPerUnit;
  Emit(C, Slot);
}

void TXSeparator::Emit(const LevelPoint& P, int32_t Slot) {
  if (Slot & 1) {
    EmitToBand(P, Slot - 1);
    EmitToBand(P, Slot + 1);
  } else {
    EmitToBand(P, Slot);
  }
}

// Pieces outside the outer lines are dropped.
void TXSeparator::EmitToBand(const LevelPoint& P, int32_t Slot) {
  ++Emitted;
  const int32_t K = Slot / 2 - 1;
  if (K >= 0 && K < Count) Bands[size_t(K)].Points.push_back(P);
}

void TXSeparator::CloseBands() {
  for (SeparatorBand& B : Bands) {
    const int32_t LastEnd = B.Ends.empty() ? 0 : B.Ends.back();
    if (B.PointCount() > LastEnd) B.Ends.push_back(B.PointCount());
  }
}

T2DSeparator::T2DSeparator(std::span<const float> XLines, int32_t XCount, std::span<const float> YLines,
                           int32_t YCount)
    : TXSeparator(YLines, YCount, true), Columns(XCount), Rows(YCount) {
  RowSeparators.reserve(size_t(YCount));
  for (int32_t R = 0; R < YCount; ++R) RowSeparators.push_back(New<TXSeparator>(XLines, XCount, false));
}

void T2DSeparator::AddPolygon(std::span<const LevelPoint> Points, int32_t First, int32_t Last) {
  inherited::AddPolygon(Points, First, Last);
  for (int32_t R = 0; R < Rows; ++R) {
    SeparatorBand& Row = Bands[size_t(R)];
    int32_t Start = 0;
    for (int32_t End : Row.Ends) {
      RowSeparators[size_t(R)]->CutPolygon(Row.Points.data() + Start, End - Start);
      Start = End;
    }
    Row.Clear();
  }
}

void T2DSeparator::GetCellPolygons(int32_t Column, int32_t Row, SeparatorBand& List) const {
  APP_ASSERT(uint32_t(Column) < uint32_t(Columns) && uint32_t(Row) < uint32_t(Rows), u"Separator cell out of range");
  const SeparatorBand& Cell = RowSeparators[size_t(Row)]->Bands[size_t(Column)];
  List.Points.assign(Cell.Points.begin(), Cell.Points.end());
  List.Ends.assign(Cell.Ends.begin(), Cell.Ends.end());
}

void T2DSeparator::Reset() {
  inherited::Reset();
  for (const RefPtr<TXSeparator>& S : RowSeparators) S->Reset();
}

void T2DSeparator::Dispose() {
  for (RefPtr<TXSeparator>& S : RowSeparators) S.Reset();
  RowSeparators.clear();
  inherited::Dispose();
}

}  // namespace app
