// An operation measured against its peer in one benchmark run: every iteration times both (in
// alternating order, thread CPU time, so other people's load on the machine counts less), the
// first pair is discarded (first touch of fresh memory), and the counters give both medians,
// their ratio with the 95 % interval of the pairs' ratios ("ratio_lo" .. "ratio_hi": a 10 %
// question is settled when the interval lies on one side of it) and the machine's load average.
// Peer programs are measured by their own CPU time less that of a run on a tiny file (their
// start-up), and only when they are the real ones.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "testsupport/BenchStats.h"

namespace app::bench {

inline double ThreadSeconds() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

// Ours and Peer are callables run once per iteration; Prepare (run untimed before each of them)
// restores whatever an in-place operation changed.
template <class TOurs, class TPeer, class TPrepare>
void MeasureAgainstPeer(benchmark::State& State, TOurs&& Ours, TPeer&& Peer, TPrepare&& Prepare) {
  std::vector<double> OurTimes, PeerTimes;
  bool OursFirst = true;
  auto Time = [&](auto& F) {
    State.PauseTiming();
    Prepare();
    State.ResumeTiming();
    const double T0 = ThreadSeconds();
    F();
    return ThreadSeconds() - T0;
  };
  for (auto _ : State) {
    double O = 0, P = 0;
    if (OursFirst) {
      O = Time(Ours);
      P = Time(Peer);
    } else {
      P = Time(Peer);
      O = Time(Ours);
    }
    OursFirst = !OursFirst;
    OurTimes.push_back(O);
    PeerTimes.push_back(P);
  }
  if (OurTimes.size() > 1) {
    OurTimes.erase(OurTimes.begin());
    PeerTimes.erase(PeerTimes.begin());
  }
  const double MO = Median(OurTimes), MP = Median(PeerTimes);
  std::vector<double> Ratios;
  for (size_t I = 0; I < OurTimes.size(); ++I)
    if (PeerTimes[I] > 0) Ratios.push_back(OurTimes[I] / PeerTimes[I]);
  const auto [Low, High] = MedianInterval(Ratios);
  State.counters["ours_ms"] = MO * 1e3;
  State.counters["peer_ms"] = MP * 1e3;
  State.counters["ratio"] = MP > 0 ? MO / MP : 0;
  State.counters["ratio_lo"] = Low;
  State.counters["ratio_hi"] = High;
  State.counters["load"] = LoadAverage();
}

template <class TOurs, class TPeer>
void MeasureAgainstPeer(benchmark::State& State, TOurs&& Ours, TPeer&& Peer) {
  MeasureAgainstPeer(State, Ours, Peer, [] {});
}

// CPU time of the finished child processes so far.
inline double ChildSeconds() {
  rusage U{};
  getrusage(RUSAGE_CHILDREN, &U);
  return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) + double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) * 1e-6;
}

// True when the shell command Probe succeeds: a version query piped into grep for the program's
// own name, so that another program of the same name on the path is not measured.
inline bool ToolIs(const std::string& Probe) { return std::system((Probe + " >/dev/null 2>&1").c_str()) == 0; }

// Cmd and TinyCmd (the same tool on a tiny file) run alternately; "tool_ms" is the median CPU
// time of Cmd less that of TinyCmd.
inline void MeasureTool(benchmark::State& State, const std::string& Probe, const std::string& Cmd,
                        const std::string& TinyCmd) {
  if (!ToolIs(Probe)) {
    State.SkipWithError("the tool is not installed (or not the expected one)");
    return;
  }
  std::vector<double> Full, Tiny;
  auto Run = [&](const std::string& C) {
    const double T0 = ChildSeconds();
    if (std::system(C.c_str()) != 0) State.SkipWithError("the tool failed");
    return ChildSeconds() - T0;
  };
  for (auto _ : State) {
    Full.push_back(Run(Cmd));
    Tiny.push_back(Run(TinyCmd));
  }
  State.counters["tool_ms"] = (Median(Full) - Median(Tiny)) * 1e3;
  State.counters["startup_ms"] = Median(Tiny) * 1e3;
  State.counters["load"] = LoadAverage();
}

}  // namespace app::bench
