// Opening show containers: a real-sized directory (2,000 entries); the costliest directories the
// reader still accepts (as many lines as it parses, filling its size bound); and directory bombs
// (a small file whose directory inflates to 64 MiB of repeated short lines, distinct keys or
// distinct sections), which it must refuse within a bounded time and memory; deflate data cut
// short by one byte, a directory of the largest size and a 64 MiB entry, both refused; and the
// inflation of method-1 entries (200 MiB out) against zlib alone inflating the same windows, and
// the peak memory of an entry as large as the entry bound.
//
// Each benchmark reports the peak resident memory of the process while it opened the file
// ("peak_MB": the peak is reset after the file was made, Linux only); run one benchmark per
// process (--benchmark_filter) to read its own peak.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "show/bench/ShowBenchSupport.h"
#include "show/kvQorUnpack.h"
#include "testsupport/BenchPeers.h"
#include "testsupport/TestShowWriter.h"

namespace {

using namespace app;
using namespace app::show_bench;

// The path of a file in the temporary folder for this benchmark program.
std::u16string BenchFile(const std::string& Name) {
  static const bool Started = [] {
    Initialize_foundation();
    return true;
  }();
  (void)Started;
  return Utf8ToUnicodeStr((std::filesystem::temp_directory_path() / ("show_bench_" + Name)).string());
}

std::u16string WriteContainer(const std::string& Name, const std::string& DirText) {
  const std::u16string F = BenchFile(Name);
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

// ---------------------------------------------------------------------------------------------
// Inflating entries

constexpr int64_t EntryMiB = int64_t(1) << 20;

// Numbered lines such as a text or project entry holds (deflate makes about a tenth of them).
testsupport::TBytes TextLike(int64_t Bytes, uint32_t Seed) {
  testsupport::TBytes B;
  B.reserve(static_cast<size_t>(Bytes) + 64);
  for (uint32_t I = Seed; static_cast<int64_t>(B.size()) < Bytes; ++I) {
    const std::string L = "item" + std::to_string(I) + "=left:" + std::to_string(I % 1920) + ";top:" +
                          std::to_string((I * 7) % 1080) + ";caption=Holiday picture " + std::to_string(I % 97) + "\r\n";
    B.insert(B.end(), L.begin(), L.end());
  }
  B.resize(static_cast<size_t>(Bytes));
  return B;
}

// 32-bit pixels of smooth gradients with noise in the low bits, as an uncompressed picture
// holds (deflate makes about half of them).
testsupport::TBytes PictureLike(int64_t Bytes, uint32_t Seed) {
  testsupport::TBytes B(static_cast<size_t>(Bytes));
  constexpr int64_t Width = 2048;
  uint32_t R = Seed * 2654435761u + 1;
  for (int64_t I = 0; I + 4 <= Bytes; I += 4) {
    const int64_t X = (I / 4) % Width, Y = (I / 4) / Width;
    R = R * 1664525u + 1013904223u;
    const uint32_t Noise = R >> 29;
    B[size_t(I)] = uint8_t(X * 255 / Width + Noise);
    B[size_t(I + 1)] = uint8_t(Y / 4 + Noise);
    B[size_t(I + 2)] = uint8_t((X + Y) / 16 + (Noise >> 1));
    B[size_t(I + 3)] = 255;
  }
  return B;
}

struct TInflateEntry {
  int64_t Pos = 0, Size = 0, OutSize = 0;
};

struct TInflateFixture {
  std::u16string File;
  std::vector<TInflateEntry> Entries;
  int64_t StoredBytes = 0, OutBytes = 0;
};

// A container of Count method-1 entries of MiB each, text-like and picture-like in turn.
TInflateFixture MakeInflateFixture(const std::string& Name, int32_t Count, int64_t MiB) {
  std::vector<testsupport::TTestShowEntry> E;
  TInflateFixture F;
  for (int32_t I = 0; I < Count; ++I) {
    testsupport::TBytes Data = I % 2 ? PictureLike(MiB * EntryMiB, uint32_t(I)) : TextLike(MiB * EntryMiB, uint32_t(I));
    F.Entries.push_back({0, 0, int64_t(Data.size())});
    E.push_back({u"entry" + Utf8ToUnicodeStr(std::to_string(I)), std::move(Data), 1});
  }
  testsupport::TTestShowLayout L;
  const testsupport::TBytes Bytes = testsupport::BuildTestShow(E, testsupport::TTestShowOptions{}, &L);
  for (size_t I = 0; I < F.Entries.size(); ++I) {
    F.Entries[I].Pos = L.EntryPos[I];
    F.Entries[I].Size = L.EntrySize[I];
    F.StoredBytes += L.EntrySize[I];
    F.OutBytes += F.Entries[I].OutSize;
  }
  F.File = BenchFile(Name);
  testsupport::WriteBytesFile(F.File, Bytes);
  return F;
}

// zlib alone on the same windows: each window read from the file in one piece and inflated in
// one call into memory of the size it is known to inflate to (the reader is not told that size).
void ZlibInflateWindows(int Fd, const TInflateFixture& F, std::vector<uint8_t>& In) {
  for (const TInflateEntry& E : F.Entries) {
    if (pread(Fd, In.data(), size_t(E.Size), E.Pos) != E.Size) throw std::runtime_error("pread");
    std::unique_ptr<uint8_t[]> Out(new uint8_t[size_t(E.OutSize)]);
    z_stream Z{};
    if (inflateInit2(&Z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    Z.next_in = In.data();
    Z.avail_in = uInt(E.Size);
    Z.next_out = Out.get();
    Z.avail_out = uInt(E.OutSize);
    const int R = inflate(&Z, Z_FINISH);
    inflateEnd(&Z);
    if (R != Z_STREAM_END || int64_t(Z.total_out) != E.OutSize) throw std::runtime_error("inflate");
    benchmark::DoNotOptimize(Out[size_t(E.OutSize - 1)]);
  }
}

void OpenEntries(TQorUnpack* U, const TInflateFixture& F) {
  for (const TInflateEntry& E : F.Entries) {
    RefPtr<TStream> S = U->OpenEntry(E.Pos, E.Size, 1);
    if (S->GetSize() != E.OutSize) throw std::runtime_error("entry size");
    benchmark::DoNotOptimize(S.Get());
  }
}

// Eight entries of 25 MiB: 200 MiB out. An entry's block is new mapped memory whose pages are
// first touched as it fills; the peer's exact-size block of 25 MiB, once freed, is kept by
// glibc's allocator and handed out again already touched. With "fresh" set, the allocator maps
// every block this large afresh for both (as Windows' heap does for large blocks, which is
// where the player runs); the setting lasts for the rest of the process, so it runs last.
void BM_InflateEntriesVsZlib(benchmark::State& State) {
  static const TInflateFixture F = MakeInflateFixture("entries.bin", 8, 25);
  if (State.range(0) != 0) {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    malloc_trim(0);  // what the heap kept from the runs before
  }
  std::u16string Error;
  RefPtr<TQorUnpack> U = OpenQorUnpack(F.File, Error);
  const int Fd = open(UnicodeToUtf8(F.File).c_str(), O_RDONLY);
  if (U == nullptr || !U->IsValid() || Fd < 0) {
    State.SkipWithError("no container");
    return;
  }
  int64_t Largest = 0;
  for (const TInflateEntry& E : F.Entries) Largest = std::max(Largest, E.Size);
  std::vector<uint8_t> In(static_cast<size_t>(Largest));
  ResetPeakResident();
  bench::MeasureAgainstPeer(State, [&] { OpenEntries(U.Get(), F); }, [&] { ZlibInflateWindows(Fd, F, In); });
  close(Fd);
  State.counters["out_MiB"] = double(F.OutBytes) / EntryMiB;
  State.counters["stored_MiB"] = double(F.StoredBytes) / EntryMiB;
  State.counters["peak_MB"] = PeakResidentMB();
}
BENCHMARK(BM_InflateEntriesVsZlib)->ArgName("fresh")->Arg(0)->Arg(1)->Iterations(9)->Unit(benchmark::kMillisecond);

// One entry as large as the entry bound (lowered to 128 MiB here): the memory that inflating it
// takes beyond what the process held before, as a multiple of the bound ("peak_per_limit").
void BM_InflateEntryAtLimit(benchmark::State& State) {
  constexpr int64_t Limit = 128 * EntryMiB;
  static const TInflateFixture F = MakeInflateFixture("limit.bin", 1, Limit / EntryMiB);
  const int64_t Saved = MaxInflatedEntrySize;
  MaxInflatedEntrySize = Limit;
  ScopeExit Restore([Saved] { MaxInflatedEntrySize = Saved; });
  std::u16string Error;
  RefPtr<TQorUnpack> U = OpenQorUnpack(F.File, Error);
  if (U == nullptr || !U->IsValid()) {
    State.SkipWithError("no container");
    return;
  }
  const double Before = ResidentMB();
  ResetPeakResident();
  for (auto _ : State) OpenEntries(U.Get(), F);
  const double Peak = PeakResidentMB() - Before;
  State.counters["peak_over_start_MiB"] = Peak;
  State.counters["peak_per_limit"] = Peak / double(Limit / EntryMiB);
}
BENCHMARK(BM_InflateEntryAtLimit)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
