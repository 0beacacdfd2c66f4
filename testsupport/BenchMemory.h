// The process's resident memory (Linux), for the benchmarks' memory counters: the high-water
// mark is reset before a run and read after it; both in MiB.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace app::bench {

inline void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A "kB" field of /proc/self/status ("VmRSS:", "VmHWM:"); 0 when there is none.
inline int64_t ProcessStatusKiB(const char* Field) {
  std::ifstream F("/proc/self/status");
  std::string Line;
  const std::string Name(Field);
  while (std::getline(F, Line))
    if (Line.rfind(Name, 0) == 0) return std::stoll(Line.substr(Name.size()));
  return 0;
}

inline double ResidentMiB() { return double(ProcessStatusKiB("VmRSS:")) / 1024.0; }
inline double PeakResidentMiB() { return double(ProcessStatusKiB("VmHWM:")) / 1024.0; }

}  // namespace app::bench
