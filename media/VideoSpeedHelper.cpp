// Integration of the speed curve, the furthest clip time reached, and its inverse.
#include "media/VideoSpeedHelper.h"

#include <algorithm>
#include <cmath>

#include "foundation/kvByteStringLists.h"

namespace app {

TSpeedHelper::TSpeedHelper(TIniList* Node) {
  if (TIniItem* Item = Node ? Node->FindKey(u"Speeds") : nullptr) Parse(Item->GetBytes());
  MakeSpans();
}

TSpeedHelper::TSpeedHelper(const TByteString& Speeds) {
  Parse(Speeds);
  MakeSpans();
}

void TSpeedHelper::Parse(const TByteString& Speeds) {
  TCommaList List;
  List.Assign(Speeds, ',');
  const int32_t N = List.Count();
  if (N % 2 != 0) return;
  Points.reserve(size_t(N / 2));
  for (int32_t I = 0; I + 1 < N; I += 2) {
    TSpeedPoint P;
    P.Time = List.GetInt(I, 0);
    P.Speed = std::clamp(List.GetFloat(I + 1, 0), -MaxClipSpeed, MaxClipSpeed);
    if (!Points.empty() && P.Time <= Points.back().Time) continue;
    // Before the first point the speed is the first point's, from time 0.
    const TSpeedPoint Prev = Points.empty() ? TSpeedPoint{0, P.Speed, 0} : Points.back();
    P.Accum = Prev.Accum + (Prev.Speed + P.Speed) * (double(P.Time) - Prev.Time) / 2;
    // A speed that is no number cannot be followed: the curve goes on from the point before at
    // that point's speed.
    if (!std::isfinite(P.Speed)) break;
    Points.push_back(P);
  }
}

void TSpeedHelper::MakeSpans() {
  if (Points.empty()) return;
  const TSpeedPoint& First = Points.front();
  Spans.push_back({-HUGE_VAL, double(First.Time), 0, 0, First.Speed, 0, 0});
  for (size_t I = 1; I < Points.size(); ++I) {
    const TSpeedPoint &P = Points[I - 1], &Q = Points[I];
    Spans.push_back({double(P.Time), double(Q.Time), double(P.Time), P.Accum, P.Speed,
                     (Q.Speed - P.Speed) / (double(Q.Time) - P.Time), 0});
  }
  const TSpeedPoint& Last = Points.back();
  Spans.push_back({double(Last.Time), HUGE_VAL, double(Last.Time), Last.Accum, Last.Speed, 0, 0});
  double Furthest = ClipIn(SpanAt(0), 0);
  for (TSpan& S : Spans) {
    if (S.To <= 0) continue;
    S.Furthest = Furthest;
    if (std::isfinite(S.To)) Furthest = std::max(Furthest, FurthestIn(S, std::max(S.From, 0.0), S.To));
  }
}

const TSpeedHelper::TSpan& TSpeedHelper::SpanAt(double T) const {
  auto It = std::lower_bound(Spans.begin(), Spans.end(), T, [](const TSpan& S, double V) { return S.To < V; });
  return It == Spans.end() ? Spans.back() : *It;
}

double TSpeedHelper::ClipIn(const TSpan& S, double T) {
  const double U = T - S.Time;
  // Written so that a stopped clip stays where it stopped even at T = +infinity.
  const double MeanSpeed = S.Slope == 0 ? S.Speed : S.Speed + S.Slope * U / 2;
  return MeanSpeed == 0 ? S.Accum : S.Accum + MeanSpeed * U;
}

double TSpeedHelper::FurthestIn(const TSpan& S, double A, double B) {
  double Furthest = std::max(ClipIn(S, A), ClipIn(S, B));
  // Slowing from forward to backward, the clip turns round where the speed is 0.
  if (S.Slope < 0 && S.Speed > 0) {
    const double Turn = S.Time - S.Speed / S.Slope;
    if (Turn > A && Turn < B) Furthest = std::max(Furthest, ClipIn(S, Turn));
  }
  return Furthest;
}

double TSpeedHelper::FirstReach(const TSpan& S, double A, double C) {
  // The clip rises through C there: the speed V it has then is the positive root.
  const double Square = S.Speed * S.Speed + 2 * S.Slope * (C - S.Accum);
  const double V = std::sqrt(Square > 0 ? Square : 0);
  double U;
  if (S.Speed + V > 0 && S.Speed >= 0) U = (C - S.Accum) * 2 / (S.Speed + V);  // no cancellation
  else if (S.Slope != 0) U = (V - S.Speed) / S.Slope;
  else U = A - S.Time;
  return std::max(S.Time + U, A);
}

double TSpeedHelper::ShowToClip(double T) const {
  if (Spans.empty()) return T;
  const TSpan& S = SpanAt(T);
  if (T <= 0) return ClipIn(S, T);
  return std::max(S.Furthest, FurthestIn(S, std::max(S.From, 0.0), T));
}

double TSpeedHelper::ClipToShow(double C) const {
  if (Spans.empty()) return C;
  if (ClipIn(SpanAt(0), 0) >= C) return 0;
  for (const TSpan& S : Spans) {
    if (S.To <= 0) continue;
    const double A = std::max(S.From, 0.0);
    // A span's start and the end of the span before it may differ in their last bits.
    if (ClipIn(S, A) >= C) return A;
    // Past the last point the clip moves on for ever at a speed above 0, or never again.
    const bool Reaches = std::isfinite(S.To) ? FurthestIn(S, A, S.To) >= C : S.Speed > 0;
    if (Reaches) return FirstReach(S, A, C);
  }
  return HUGE_VAL;
}

}  // namespace app
