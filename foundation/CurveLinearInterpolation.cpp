// Curve evaluation, bisection and flattening; see CurveLinearInterpolation.h.
#include "foundation/CurveLinearInterpolation.h"

#include "foundation/kxExceptions.h"

namespace app {

// Evaluates a curve, known only through PointAt, as a graph y = f(x) in two ways. Separate halves
// the parameter interval until IsFlat accepts each part and stores the chords in Pieces; ValueAt
// then reads them through FindPiece, which moves the shared Cursor. FindY stores nothing and
// bisects the parameter on each call. Both ways rely on x not decreasing as the parameter grows.
double CubicBezierValue(float P0, float P1, float P2, float P3, double T) {
  const double U = 1 - T;
  const double D0 = P0, D1 = P1, D2 = P2, D3 = P3;
  // At T = 0 only D0 is left and at T = 1 only D3, so the ends are met exactly. Controls 0, 0, 1,
  // 1 at T = 0.5 give 0.125 + 0.375 = 0.5.
  return D3 * T * T * T + (D2 * 3 * T * T + (D1 * 3 * T + D0 * U) * U) * U;
}

TFloatPoint LerpPoint(const TFloatPoint& P, const TFloatPoint& Q, double T) {
  TFloatPoint R;
  R.X = static_cast<float>(P.X + (static_cast<double>(Q.X) - P.X) * T);
  R.Y = static_cast<float>(P.Y + (static_cast<double>(Q.Y) - P.Y) * T);
  return R;
}

TFloatPoint TCubicBezier::PointAt(double T) {
  TFloatPoint R;
  R.X = static_cast<float>(CubicBezierValue(P0.X, P1.X, P2.X, P3.X, T));
  R.Y = static_cast<float>(CubicBezierValue(P0.Y, P1.Y, P2.Y, P3.Y, T));
  return R;
}

// Tolerance is compared with a squared distance: 0.01 allows a gap of 0.1. The quarter points are
// tested too because a symmetric S-shaped curve crosses its chord at the middle and would pass
// there.
bool IsFlat(TCurveSeparator* Curve, double A, double B, double Tolerance) {
  const TFloatPoint PA = Curve->PointAt(A);
  const TFloatPoint PB = Curve->PointAt(B);
  const double D = B - A;
  const double Ts[3] = {(A + B) / 2, A + D / 4, A + 3 * D / 4};
  const double Fs[3] = {0.5, 0.25, 0.75};
  for (int32_t I = 0; I < 3; ++I) {
    const TFloatPoint C = Curve->PointAt(Ts[I]);
    const TFloatPoint L = LerpPoint(PA, PB, Fs[I]);
    const float DX = C.X - L.X;
    const float DY = C.Y - L.Y;
    const float Dist = DX * DX + DY * DY;
    if (Dist > static_cast<float>(Tolerance)) return false;  // NaN counts as flat
  }
  return true;
}

namespace {

void AddPiece(TCurveSeparator* Curve, double A, double B) {
  const TFloatPoint PA = Curve->PointAt(A);
  const TFloatPoint PB = Curve->PointAt(B);
  RefPtr<TKusochek> K = New<TKusochek>();
  K->X0 = PA.X;
  K->X1 = PB.X;
  const double DX = static_cast<double>(PB.X) - PA.X;
  // A vertical piece (equal x at both ends) gets no slope rather than an infinite one.
  K->Slope = DX != 0 ? (static_cast<double>(PB.Y) - PA.Y) / DX : 0;
  K->Y0 = PA.Y;
  Curve->Pieces->Add(K.Detach());
}

// The left half goes first, which keeps Pieces in parameter order. Once a limit is reached, each
// interval still waiting becomes a single chord, so the pieces cover the curve up to B without
// gaps.
void SubdivideAt(TCurveSeparator* Curve, double A, double B, double Tolerance, int32_t Depth) {
  if (Depth >= MaxSubdivideDepth || Curve->Pieces->Count >= MaxCurvePieces || IsFlat(Curve, A, B, Tolerance)) {
    AddPiece(Curve, A, B);
    return;
  }
  const double M = (A + B) / 2;
  SubdivideAt(Curve, A, M, Tolerance, Depth + 1);
  SubdivideAt(Curve, M, B, Tolerance, Depth + 1);
}

}  // namespace

void Subdivide(TCurveSeparator* Curve, double A, double B, double Tolerance) {
  if (!Curve->Pieces) Curve->Pieces = New<TList>();
  SubdivideAt(Curve, A, B, Tolerance, 0);
}

// Keeps the half whose x range holds X, then interpolates on its chord. A chord with equal x at
// both ends yields its starting y instead of a division by zero.
double FindY(TCurveSeparator* Curve, double A, double B, double X, double Tolerance) {
  for (int32_t Step = 0;; ++Step) {
    if (Step >= MaxFindYSteps || IsFlat(Curve, A, B, Tolerance)) {
      const TFloatPoint PA = Curve->PointAt(A);
      const TFloatPoint PB = Curve->PointAt(B);
      const double DX = static_cast<double>(PB.X) - PA.X;
      if (DX == 0) return PA.Y;
      return (static_cast<double>(PB.Y) - PA.Y) * (X - PA.X) / DX + PA.Y;
    }
    const double M = (A + B) / 2;
    if (X > Curve->PointAt(M).X) {
      A = M;
    } else {
      B = M;
    }
  }
}

void TCurveSeparator::Separate(double A, double B, double Tolerance) {
  if (Pieces) {
    Pieces->Clear();
  } else {
    Pieces = New<TList>();
  }
  Cursor = 0;
  Subdivide(this, A, B, Tolerance);
}

// The search starts from the piece found last, so neighbouring X values cost few steps. An X
// beyond either end gets the end piece, whose line is then extended.
TKusochek* TCurveSeparator::FindPiece(double X) {
  APP_ASSERT(Pieces != nullptr);
  const int32_t N = Pieces->Count;
  if (N == 0) return nullptr;
  if (Cursor < 0) Cursor = 0;
  if (Cursor > N - 1) Cursor = N - 1;
  auto At = [&](int32_t I) { return static_cast<TKusochek*>(Pieces->Get(I)); };
  while (Cursor > 0 && X < At(Cursor)->X0) --Cursor;
  while (Cursor < N - 1 && X > At(Cursor)->X1) ++Cursor;
  return At(Cursor);
}

// Without pieces the graph is taken as y = x.
double TCurveSeparator::ValueAt(double X) {
  TKusochek* K = Pieces ? FindPiece(X) : nullptr;
  return K ? K->ValueAt(X) : X;
}

void TCurveSeparator::Dispose() {
  if (Pieces) {
    Pieces->Clear();
    Pieces.Reset();
  }
  inherited::Dispose();
}

}  // namespace app
