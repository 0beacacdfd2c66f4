// What the benchmarks report beside their figures on a shared, loaded machine: medians, a
// distribution-free 95 % interval of a median (is a 10 % difference settled?), and the machine's
// load average at the time (Linux's, also read by programs under Wine).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace app::bench {

inline double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  const size_t N = V.size();
  return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

// The interval [V(k), V(n+1-k)] of the sorted values that holds the true median with at least
// 95 % confidence (by the binomial distribution of how many values fall below it); the whole
// range when there are too few values for that.
inline std::pair<double, double> MedianInterval(std::vector<double> V) {
  if (V.empty()) return {0, 0};
  std::sort(V.begin(), V.end());
  const size_t N = V.size();
  // Largest K with P(Binomial(N, 1/2) < K) <= 2.5 %.
  size_t K = 0;
  double Below = 0, Term = std::pow(0.5, double(N));  // P(X = 0)
  for (size_t I = 0; I < N; ++I) {
    if (Below + Term > 0.025) break;
    Below += Term;
    K = I + 1;
    Term = Term * double(N - I) / double(I + 1);
  }
  if (K == 0) return {V.front(), V.back()};
  return {V[K - 1], V[N - K]};
}

inline double LoadAverage() {
#ifdef _WIN32
  const char* Path = "Z:\\proc\\loadavg";  // Wine's view of the Linux file system
#else
  const char* Path = "/proc/loadavg";
#endif
  double L = 0;
  if (FILE* F = std::fopen(Path, "r")) {
    if (std::fscanf(F, "%lf", &L) != 1) L = 0;
    std::fclose(F);
  }
  return L;
}

}  // namespace app::bench
