// Small files announcing 16384 x 16384 pixels: a run-length BMP whose data ends at once (legal:
// the rest of the picture is colour-table entry 0), a BMP and an icon entry whose headers promise
// rows that are not there (refused). Each run reports the time and the peak memory it added
// (Linux: the process's resident high-water mark, reset before each run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imagefiles/kvBitmapLoader.h"
#include "imaging/Imaging.h"

namespace {

using namespace app;
using Bytes = std::vector<uint8_t>;

constexpr int32_t Side = 16384;

void Put16(Bytes& B, uint32_t V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}
void Put32(Bytes& B, uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}

// The 40-byte information header, then the colour table and the data.
Bytes Dib(int32_t Height, uint16_t Bits, uint32_t Compression, const std::vector<uint32_t>& Colors, const Bytes& Data) {
  Bytes B;
  Put32(B, 40);
  Put32(B, uint32_t(Side));
  Put32(B, uint32_t(Height));
  Put16(B, 1);
  Put16(B, Bits);
  Put32(B, Compression);
  Put32(B, uint32_t(Data.size()));
  Put32(B, 2835);
  Put32(B, 2835);
  Put32(B, uint32_t(Colors.size()));
  Put32(B, 0);
  for (uint32_t C : Colors) Put32(B, C);
  B.insert(B.end(), Data.begin(), Data.end());
  return B;
}

Bytes BmpFile(const Bytes& Info, uint32_t Colors) {
  Bytes B;
  Put16(B, 0x4D42);
  Put32(B, uint32_t(14 + Info.size()));
  Put32(B, 0);
  Put32(B, 14 + 40 + 4 * Colors);
  B.insert(B.end(), Info.begin(), Info.end());
  return B;
}

RefPtr<TStream> StreamOf(const Bytes& B) {
  return New<TStringStream>(std::string(reinterpret_cast<const char*>(B.data()), B.size()));
}

int64_t StatusKiB(const char* Field) {
  std::ifstream F("/proc/self/status");
  std::string Line;
  while (std::getline(F, Line))
    if (Line.rfind(Field, 0) == 0) return std::stoll(Line.substr(std::string(Field).size()));
  return 0;
}

// Runs Decode once per iteration and reports the peak resident memory it added, in MiB. Decode
// says whether the file got the treatment the benchmark expects.
template <class F>
void Measure(benchmark::State& State, const char* Unexpected, F&& Decode) {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  int64_t Peak = 0;
  bool Expected = true;
  for (auto _ : State) {
    State.PauseTiming();
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
    const int64_t Before = StatusKiB("VmRSS:");
    State.ResumeTiming();
    Expected = Decode() && Expected;
    State.PauseTiming();
    Peak = std::max(Peak, StatusKiB("VmHWM:") - Before);
    State.ResumeTiming();
  }
  State.counters["PeakMiB"] = double(Peak) / 1024.0;
  if (!Expected) State.SetLabel(Unexpected);
}

// Colour 0 not black: every pixel of the picture is written.
void RunLengthEndingAtOnce(benchmark::State& State) {
  const Bytes File = BmpFile(Dib(Side, 8, 1, {0x00405060, 0x00FFFFFF}, {3, 1, 0, 1}), 2);
  Measure(State, "refused", [&] {
    RefPtr<TStream> S = StreamOf(File);
    RefPtr<TDirectBitmap> B = LoadBmpFromStream(S.Get(), false);
    return B != nullptr;
  });
}
BENCHMARK(RunLengthEndingAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

void TrueColourWithoutRows(benchmark::State& State) {
  const Bytes File = BmpFile(Dib(Side, 24, 0, {}, Bytes(64, 0x22)), 0);
  Measure(State, "decoded", [&] {
    RefPtr<TStream> S = StreamOf(File);
    return LoadBmpFromStream(S.Get(), true) == nullptr;
  });
}
BENCHMARK(TrueColourWithoutRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// The stored height covers the picture and its mask.
void IconEntryWithoutRows(benchmark::State& State) {
  const Bytes Entry = Dib(2 * Side, 32, 0, {}, {});
  Measure(State, "decoded", [&] {
    RefPtr<TStream> S = StreamOf(Entry);
    return LoadIconDibFromStream(S.Get()) == nullptr;
  });
}
BENCHMARK(IconEntryWithoutRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
