// Decoding a 12-megapixel PNG (4000 x 3000 RGB, 8 bits, rows filtered with Paeth and Sub, zlib
// level 6): the PNG reader alone, the reader plus conversion into a bitmap through the loader,
// and the same file through pngtopnm and ImageMagick for comparison. BM_StoreVsLibpng measures
// the loader to the store's bitmap and libpng's simplified read (blue, green, red rows into a
// fresh buffer) side by side in one run: paired CPU-time medians and their ratio.
// BM_InterlacedLevel decodes a 16384 x 16384 interlaced picture at levels 1 to 3 (what it holds
// beside each level, and its time).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imagefiles/SysPng.h"
#include "imagefiles/SysPngLoader.h"
#include "imaging/Imaging.h"
#include "testsupport/BenchMemory.h"
#include "testsupport/BenchPeers.h"
#include "testsupport/TestPictures.h"

#ifdef APP_BENCH_LIBPNG
#include <png.h>
#endif

namespace {

using namespace app;

constexpr int Width = 4000, Height = 3000;

void PutBE32(std::string& B, uint32_t V) {
  for (int S = 24; S >= 0; S -= 8) B.push_back(char(V >> S));
}

void AddChunk(std::string& Png, const char* Type, const std::string& Data) {
  PutBE32(Png, uint32_t(Data.size()));
  const size_t Start = Png.size();
  Png.append(Type, 4);
  Png += Data;
  PutBE32(Png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Png.data() + Start), uInt(Png.size() - Start))));
}

// A photograph-like picture: gradients, edges and noise.
std::string MakePng(int AWidth = Width, int AHeight = Height) {
  const int Width = AWidth, Height = AHeight;
  std::vector<uint8_t> Raw;
  Raw.reserve(size_t(Height) * (Width * 3 + 1));
  std::vector<uint8_t> Prev(size_t(Width) * 3, 0), Row(size_t(Width) * 3);
  uint32_t Seed = 1;
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) {
      Seed = Seed * 1664525u + 1013904223u;
      const int N = int(Seed >> 29);
      Row[size_t(X) * 3] = uint8_t((X * 255 / Width + N) & 255);
      Row[size_t(X) * 3 + 1] = uint8_t((Y * 255 / Height + ((X / 64 + Y / 64) & 1) * 60 + N) & 255);
      Row[size_t(X) * 3 + 2] = uint8_t((((X - 2000) * (X - 2000) + (Y - 1500) * (Y - 1500)) >> 12) & 255);
    }
    const int F = (Y & 1) ? 4 : 1;
    Raw.push_back(uint8_t(F));
    for (size_t I = 0; I < Row.size(); ++I) {
      const int A = I >= 3 ? Row[I - 3] : 0, B = Prev[I], C = I >= 3 ? Prev[I - 3] : 0;
      int P = A;
      if (F == 4) {
        const int Q = A + B - C, Pa = std::abs(Q - A), Pb = std::abs(Q - B), Pc = std::abs(Q - C);
        P = (Pa <= Pb && Pa <= Pc) ? A : (Pb <= Pc ? B : C);
      }
      Raw.push_back(uint8_t(Row[I] - P));
    }
    Prev = Row;
  }
  uLongf N = compressBound(uLong(Raw.size()));
  std::string Z(N, '\0');
  compress2(reinterpret_cast<Bytef*>(Z.data()), &N, Raw.data(), uLong(Raw.size()), 6);
  Z.resize(N);
  std::string Png = "\x89PNG\r\n\x1a\n";
  std::string H;
  PutBE32(H, Width);
  PutBE32(H, Height);
  H += std::string("\x08\x02\x00\x00\x00", 5);
  AddChunk(Png, "IHDR", H);
  for (size_t I = 0; I < Z.size(); I += 65536) AddChunk(Png, "IDAT", Z.substr(I, 65536));
  AddChunk(Png, "IEND", "");
  return Png;
}

struct TFixture {
  std::string Data;
  std::filesystem::path File;
  std::filesystem::path TinyFile;  // 8 x 8, for the tools' start-up
};

TFixture& Fixture() {
  static TFixture* F = [] {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_imagefiles();
    auto* R = new TFixture;
    R->Data = MakePng();
    R->File = std::filesystem::temp_directory_path() / "imagefiles_bench_12mp.png";
    std::ofstream(R->File, std::ios::binary).write(R->Data.data(), std::streamsize(R->Data.size()));
    const std::string Tiny = MakePng(8, 8);
    R->TinyFile = std::filesystem::temp_directory_path() / "imagefiles_bench_tiny.png";
    std::ofstream(R->TinyFile, std::ios::binary).write(Tiny.data(), std::streamsize(Tiny.size()));
    return R;
  }();
  return *F;
}

void BM_PngDecode(benchmark::State& State) {
  TFixture& F = Fixture();
  for (auto _ : State) {
    TPNGObject P;
    RefPtr<TStream> S = New<TStringStream>(F.Data);
    P.LoadFromStream(S.Get());
    benchmark::DoNotOptimize(P.GetRow(0));
  }
}
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngStoreLevel0(benchmark::State& State) {
  TFixture& F = Fixture();
  for (auto _ : State) {
    RefPtr<TStream> S = New<TStringStream>(F.Data);
    RefPtr<TBitmapStore> Store = LoadPngStore(S.Get(), u"bench.png", {});
    benchmark::DoNotOptimize(Store->GetBitmap(0, nullptr, nullptr));
  }
}
BENCHMARK(BM_PngStoreLevel0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 16384 x 16384 interlaced RGBA picture (Adam7, rows of gradients and squares, zlib level 1)
// decoded at the levels it is shown at, from the largest (level 1, the device's texture limit):
// the time, the peak resident memory the decode added and what the decode itself counted as
// held beside the level (its reduction's sums and what it kept to go over the data again), with
// the bands it made the level in.
void BM_InterlacedLevel(benchmark::State& State) {
  Fixture();  // the libraries started
  // Large blocks go back to the system when freed: the peak of a run is its own.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  static const testsupport::TBytes File = testsupport::StreamedPng(16384, 16384, 6, 8, [](int32_t Y, uint8_t* Row) {
    for (int32_t X = 0; X < 16384; ++X) {
      Row[size_t(X) * 4] = uint8_t(X / 64);
      Row[size_t(X) * 4 + 1] = uint8_t(Y / 64);
      Row[size_t(X) * 4 + 2] = ((X / 64 + Y / 64) & 1) ? 200 : 40;
      Row[size_t(X) * 4 + 3] = uint8_t(255 - (X / 128 + Y / 128) % 64);
    }
  }, 1, true);
  const int32_t Level = int32_t(State.range(0));
  double Peak = 0;
  TLevelDecodeCost Cost;
  for (auto _ : State) {
    State.PauseTiming();
    bench::ResetPeakResident();
    const double Before = bench::ResidentMiB();
    State.ResumeTiming();
    RefPtr<TStream> S = New<TStringStream>(std::string(File.begin(), File.end()));
    Cost = TLevelDecodeCost{};
    RefPtr<TSysBitmap> L = DecodePngLevel(S.Get(), u"interlaced.png", Level, &Cost);
    benchmark::DoNotOptimize(L->Row8(0));
    State.PauseTiming();
    L.Reset();
    S.Reset();
    Peak = std::max(Peak, bench::PeakResidentMiB() - Before - double(File.size()) / 1048576);
    State.ResumeTiming();
  }
  State.counters["PeakMiB"] = Peak;
  State.counters["HeldMiB"] = double(Cost.PeakBytes) / 1048576;
  State.counters["bands"] = Cost.Bands;
}
BENCHMARK(BM_InterlacedLevel)->Arg(1)->Arg(2)->Arg(3)->Iterations(2)->Unit(benchmark::kMillisecond);

// The tools read the same file and write the pixels to nothing: their CPU time less that of
// reading an 8 x 8 picture (the process start).
void BM_Pngtopnm(benchmark::State& State) {
  TFixture& F = Fixture();
  bench::MeasureTool(State, "pngtopnm -version 2>&1 | grep -q Netpbm",
                     "pngtopnm '" + F.File.string() + "' > /dev/null 2>&1",
                     "pngtopnm '" + F.TinyFile.string() + "' > /dev/null 2>&1");
}
BENCHMARK(BM_Pngtopnm)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_ImageMagick(benchmark::State& State) {
  TFixture& F = Fixture();
  bench::MeasureTool(State, "convert -version 2>&1 | grep -q ImageMagick",
                     "convert '" + F.File.string() + "' -depth 8 rgb:- > /dev/null 2>&1",
                     "convert '" + F.TinyFile.string() + "' -depth 8 rgb:- > /dev/null 2>&1");
}
BENCHMARK(BM_ImageMagick)->Iterations(9)->Unit(benchmark::kMillisecond);

#ifdef APP_BENCH_LIBPNG
void LibpngRead(const std::string& Data) {
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&Image, Data.data(), Data.size())) return;
  Image.format = PNG_FORMAT_BGR;
  const size_t Stride = (size_t(PNG_IMAGE_ROW_STRIDE(Image)) + 3) & ~size_t(3);
  void* Pixels = std::malloc(Stride * Image.height);
  png_image_finish_read(&Image, nullptr, Pixels, png_int_32(Stride), nullptr);
  benchmark::DoNotOptimize(Pixels);
  std::free(Pixels);
}

void LoadThroughStore(const std::string& Data) {
  RefPtr<TStream> S = New<TStringStream>(Data);
  RefPtr<TBitmapStore> Store = LoadPngStore(S.Get(), u"bench.png", {});
  benchmark::DoNotOptimize(Store->GetBitmap(0, nullptr, nullptr));
}

void BM_StoreVsLibpng(benchmark::State& State) {
  TFixture& F = Fixture();
  bench::MeasureAgainstPeer(State, [&] { LoadThroughStore(F.Data); }, [&] { LibpngRead(F.Data); });
}
BENCHMARK(BM_StoreVsLibpng)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_DecoderVsLibpng(benchmark::State& State) {
  TFixture& F = Fixture();
  bench::MeasureAgainstPeer(
      State,
      [&] {
        TPNGObject P;
        RefPtr<TStream> S = New<TStringStream>(F.Data);
        P.LoadFromStream(S.Get());
        benchmark::DoNotOptimize(P.GetRow(0));
      },
      [&] { LibpngRead(F.Data); });
}
BENCHMARK(BM_DecoderVsLibpng)->Iterations(15)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
