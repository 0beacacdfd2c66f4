// Integration of the speed curve and its inverse.
#include "media/VideoSpeedHelper.h"

#include <algorithm>
#include <cmath>

#include "foundation/kvByteStringLists.h"

namespace app {

TSpeedHelper::TSpeedHelper(TIniList* Node) {
  if (TIniItem* Item = Node ? Node->FindKey(u"Speeds") : nullptr) Parse(Item->GetBytes());
}

TSpeedHelper::TSpeedHelper(const TByteString& Speeds) { Parse(Speeds); }

void TSpeedHelper::Parse(const TByteString& Speeds) {
  TCommaList List;
  List.Assign(Speeds, ',');
  const int32_t N = List.Count();
  if (N % 2 != 0) return;
  Points.reserve(size_t(N / 2));
  for (int32_t I = 0; I + 1 < N; I += 2) {
    TSpeedPoint P;
    P.Time = List.GetInt(I, 0);
    P.Speed = List.GetFloat(I + 1, 0);
    // Before the first point the speed is the first point's, from time 0.
    const TSpeedPoint Prev = Points.empty() ? TSpeedPoint{0, P.Speed, 0} : Points.back();
    P.Accum = Prev.Accum + (Prev.Speed + P.Speed) * (double(P.Time) - Prev.Time) / 2;
    Points.push_back(P);
  }
}

TSpeedPoint TSpeedHelper::Previous(size_t I) const {
  if (I == 0) return {0, Points.front().Speed, 0};
  return Points[I - 1];
}

double TSpeedHelper::ShowToClip(double T) const {
  if (Points.empty()) return T;
  size_t I = 0;
  while (I < Points.size() && Points[I].Time < T) ++I;
  const TSpeedPoint P = Previous(I);
  double SpeedAtT = P.Speed;
  if (I < Points.size() && Points[I].Time != P.Time)
    SpeedAtT = P.Speed + (Points[I].Speed - P.Speed) * (T - P.Time) / (double(Points[I].Time) - P.Time);
  // A curve that has stopped stays where it stopped, even "never" (+infinity) later.
  const double MeanSpeed = (P.Speed + SpeedAtT) / 2;
  return MeanSpeed == 0 ? P.Accum : P.Accum + MeanSpeed * (T - P.Time);
}

double TSpeedHelper::HighestClipTime(size_t I) const {
  const TSpeedPoint P = Previous(I), Q = Points[I];
  double Highest = std::max(P.Accum, Q.Accum);
  // Slowing from forward to backward, the clip turns round inside the span, where the speed is 0.
  if (Q.Time > P.Time && P.Speed > 0 && Q.Speed < 0)
    Highest = std::max(Highest, P.Accum + P.Speed * P.Speed * (double(Q.Time) - P.Time) / (2 * (P.Speed - Q.Speed)));
  return Highest;
}

double TSpeedHelper::ClipToShow(double C) const {
  if (Points.empty()) return C;
  // The first span of the curve in which the clip gets to C.
  size_t I = 0;
  while (I < Points.size() && HighestClipTime(I) < C) ++I;
  const TSpeedPoint P = Previous(I);
  // Past the last point the speed stays the last one's: stopped or backward, the clip never gets
  // there, and a frame there never starts (the frame the clip stopped on never ends).
  if (I == Points.size() && !(P.Speed > 0)) return HUGE_VAL;
  double V = P.Speed;
  if (I < Points.size() && Points[I].Time != P.Time) {
    const double Square =
        P.Speed * P.Speed + 2 * (Points[I].Speed - P.Speed) * (C - P.Accum) / (double(Points[I].Time) - P.Time);
    // A curve whose times run backwards can ask for a speed no motion reaches: the nearest one.
    V = std::sqrt(Square > 0 ? Square : 0);
  }
  if (P.Speed + V == 0) return P.Time;
  return P.Time + (C - P.Accum) * 2 / (P.Speed + V);
}

}  // namespace app
