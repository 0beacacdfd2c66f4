// Opening show containers: a real-sized directory (2,000 entries); the costliest directories the
// reader still accepts (as many lines as it parses, filling its size bound); and directory bombs
// (a small file whose directory inflates to 64 MiB of repeated short lines, distinct keys or
// distinct sections), which it must refuse within a bounded time and memory; and deflate data
// cut short by one byte, a directory of the largest size and a 64 MiB entry, both refused.
//
// Each benchmark reports the peak resident memory of the process while it opened the file
// ("peak_MB": the peak is reset after the file was made, Linux only); run one benchmark per
// process (--benchmark_filter) to read its own peak.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "show/kvQorUnpack.h"
#include "testsupport/TestShowWriter.h"

namespace {

using namespace app;

// Starts the peak resident set afresh from the current one (Linux).
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Peak resident set of the process in MB (Linux); 0 where it cannot be read.
double PeakResidentMB() {
  std::ifstream F("/proc/self/status");
  std::string Line;
  while (std::getline(F, Line))
    if (Line.rfind("VmHWM:", 0) == 0) return std::stod(Line.substr(6)) / 1024.0;
  return 0;
}

std::u16string WriteContainer(const std::string& Name, const std::string& DirText) {
  static const bool Started = [] {
    Initialize_foundation();
    return true;
  }();
  (void)Started;
  const std::filesystem::path P = std::filesystem::temp_directory_path() / ("show_bench_" + Name);
  const std::u16string F = Utf8ToUnicodeStr(P.string());
  testsupport::WriteBytesFile(F, testsupport::AppendContainer(testsupport::ToBytes("MZ"), DirText, true));
  return F;
}

// A directory as the authoring side writes it for Count entries.
std::string RealDirectory(int32_t Count) {
  std::string T = "\xEF\xBB\xBF";
  for (int32_t I = 0; I < Count; ++I) {
    T += "[C:\\Users\\someone\\Pictures\\Holiday 2023\\IMG_" + std::to_string(10000 + I) + ".JPG]\r\n";
    T += "_ps=" + std::to_string(int64_t(I) * 2500000) + "\r\n_sz=2500000\r\n_pm=0\r\n\r\n";
  }
  return T + "[$protection$]\r\nstrucpos=2\r\nqorversion=9.0\r\n";
}

enum TBomb { RepeatedLines, DistinctKeys, DistinctSections };

// Line I of a directory of Kind, padded to Width bytes with its break.
std::string BombLine(TBomb Kind, int64_t I, size_t Width) {
  std::string L;
  switch (Kind) {
    case RepeatedLines: L = "a"; break;
    case DistinctKeys: L = "k" + std::to_string(I) + "="; break;
    case DistinctSections: L = "[" + std::to_string(I); break;
  }
  if (L.size() + 3 < Width) L.append(Width - 3 - L.size(), 'x');
  return L + (Kind == DistinctSections ? "]\r\n" : "\r\n");
}

// At least Bytes bytes of short lines.
std::string BombText(TBomb Kind, int64_t Bytes) {
  std::string T = "\xEF\xBB\xBF[s]\r\n";
  T.reserve(static_cast<size_t>(Bytes) + 64);
  for (int64_t I = 0; static_cast<int64_t>(T.size()) < Bytes; ++I) T += BombLine(Kind, I, 0);
  return T;
}

// As many lines as the reader parses, as long as they can be within its size bound.
std::string WorstAcceptedText(TBomb Kind) {
  const size_t Width = static_cast<size_t>((MaxDirectorySize - 64) / MaxDirectoryLines);
  std::string T = "\xEF\xBB\xBF";
  for (int32_t I = 0; I < MaxDirectoryLines - 1; ++I) T += BombLine(Kind, I, Width);
  return T;
}

void Open(benchmark::State& State, const std::u16string& F, bool ExpectValid) {
  ResetPeakResident();
  for (auto _ : State) {
    std::u16string Error;
    RefPtr<TQorUnpack> U = OpenQorUnpack(F, Error);
    const bool Valid = U != nullptr && U->IsValid();
    if (Valid != ExpectValid) State.SkipWithError(ExpectValid ? "refused" : "accepted");
  }
  State.counters["peak_MB"] = PeakResidentMB();
}

void BM_OpenRealDirectory(benchmark::State& State) {
  std::string Text = RealDirectory(static_cast<int32_t>(State.range(0)));
  const std::u16string F = WriteContainer("real.bin", Text);
  State.counters["text_KB"] = double(Text.size()) / 1024.0;
  std::string().swap(Text);
  Open(State, F, true);
}
BENCHMARK(BM_OpenRealDirectory)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenWorstAcceptedDirectory(benchmark::State& State) {
  std::string Text = WorstAcceptedText(static_cast<TBomb>(State.range(0)));
  const std::u16string F = WriteContainer("worst.bin", Text);
  State.counters["text_MB"] = double(Text.size()) / (1 << 20);
  std::string().swap(Text);
  Open(State, F, true);
}
BENCHMARK(BM_OpenWorstAcceptedDirectory)
    ->ArgName("kind")
    ->DenseRange(RepeatedLines, DistinctSections)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OpenDirectoryBomb(benchmark::State& State) {
  const auto Kind = static_cast<TBomb>(State.range(0));
  const int64_t Bytes = State.range(1) << 20;
  std::string Text = BombText(Kind, Bytes);
  const std::u16string F = WriteContainer("bomb.bin", Text);
  State.counters["file_KB"] = double(std::filesystem::file_size(UnicodeToUtf8(F))) / 1024.0;
  std::string().swap(Text);
  Open(State, F, false);
}
BENCHMARK(BM_OpenDirectoryBomb)
    ->ArgNames({"kind", "MiB"})
    ->ArgsProduct({{RepeatedLines, DistinctKeys, DistinctSections}, {64}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OpenCutDirectory(benchmark::State& State) {
  std::string Text = WorstAcceptedText(DistinctSections);
  const testsupport::TBytes Dir = testsupport::RawDeflate(testsupport::ToBytes(Text));
  std::string().swap(Text);
  testsupport::TBytes Bytes = testsupport::ToBytes("MZ");
  Bytes.insert(Bytes.end(), Dir.begin(), Dir.end() - 1);
  const std::u16string F = Utf8ToUnicodeStr((std::filesystem::temp_directory_path() / "show_bench_cut.bin").string());
  testsupport::WriteBytesFile(F, testsupport::AppendTrailer(std::move(Bytes), 2, true));
  Open(State, F, false);
}
BENCHMARK(BM_OpenCutDirectory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCutEntry(benchmark::State& State) {
  testsupport::TTestShowLayout L;
  testsupport::TBytes Bytes =
      testsupport::BuildTestShow({{u"big.txt", testsupport::ToBytes(BombText(DistinctKeys, int64_t(64) << 20)), 1}},
                                 testsupport::TTestShowOptions{}, &L);
  // The directory gives the entry one byte less than its deflate data.
  const std::string Dir = "[big.txt]\r\n_ps=" + std::to_string(L.EntryPos[0]) + "\r\n_sz=" +
                          std::to_string(L.EntrySize[0] - 1) + "\r\n_pm=1\r\n";
  Bytes.resize(static_cast<size_t>(L.DirPos));
  const std::u16string F = Utf8ToUnicodeStr((std::filesystem::temp_directory_path() / "show_bench_entry.bin").string());
  testsupport::WriteBytesFile(F, testsupport::AppendContainer(std::move(Bytes), Dir, true));
  std::u16string Error;
  RefPtr<TQorUnpack> U = OpenQorUnpack(F, Error);
  int64_t Pos = 0, Size = 0;
  int32_t Method = 0;
  if (U == nullptr || !U->FindEntry(u"big.txt", Pos, Size, Method)) {
    State.SkipWithError("no entry");
    return;
  }
  ResetPeakResident();
  for (auto _ : State) {
    try {
      U->OpenEntry(Pos, Size, Method);
      State.SkipWithError("accepted");
    } catch (const EStreamReadError&) {
    }
  }
  State.counters["peak_MB"] = PeakResidentMB();
}
BENCHMARK(BM_OpenCutEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
