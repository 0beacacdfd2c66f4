// Decoding a 12-megapixel JPEG (4000 x 3000, 4:2:0, quality 90) at full, 1/2, 1/4 and 1/8 scale
// through the JPEG front end, against libjpeg-turbo called directly with the same settings in the
// same run (BM_FrontEndVsLibjpeg: paired CPU-time medians and their ratio; the same picture coded
// progressively, arithmetically and both, at full and 1/8 scale, too), and through the djpeg
// command (whose time includes starting the process).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imagefiles/kvJpegPas.h"
#include "imaging/Imaging.h"
#include "testsupport/BenchPeers.h"

namespace {

using namespace app;

constexpr int Width = 4000, Height = 3000;

// How the photograph is coded: the second argument of BM_FrontEndVsLibjpeg.
enum TCoding { Baseline, Progressive, Arithmetic, ProgressiveArithmetic, Codings };
const char* const CodingNames[Codings] = {"baseline", "progressive", "arithmetic", "progressive arithmetic"};

// A photograph-like picture: gradients, edges and noise, so the entropy coder has real work.
std::string MakePhoto(int AWidth = Width, int AHeight = Height, TCoding Coding = Baseline) {
  const int Width = AWidth, Height = AHeight;
  std::vector<uint8_t> Row(size_t(Width) * 3);
  jpeg_compress_struct C{};
  jpeg_error_mgr Err{};
  C.err = jpeg_std_error(&Err);
  jpeg_create_compress(&C);
  unsigned char* Out = nullptr;
  unsigned long OutSize = 0;
  jpeg_mem_dest(&C, &Out, &OutSize);
  C.image_width = Width;
  C.image_height = Height;
  C.input_components = 3;
  C.in_color_space = JCS_RGB;
  jpeg_set_defaults(&C);
  jpeg_set_quality(&C, 90, TRUE);
  if (Coding == Progressive || Coding == ProgressiveArithmetic) jpeg_simple_progression(&C);
  C.arith_code = Coding == Arithmetic || Coding == ProgressiveArithmetic ? TRUE : FALSE;
  jpeg_start_compress(&C, TRUE);
  uint32_t Seed = 1;
  while (C.next_scanline < C.image_height) {
    const int Y = int(C.next_scanline);
    for (int X = 0; X < Width; ++X) {
      Seed = Seed * 1664525u + 1013904223u;
      const int N = int(Seed >> 28);
      Row[size_t(X) * 3] = uint8_t((X * 255 / Width + N) & 255);
      Row[size_t(X) * 3 + 1] = uint8_t((Y * 255 / Height + ((X / 64 + Y / 64) & 1) * 60 + N) & 255);
      Row[size_t(X) * 3 + 2] = uint8_t((((X - 2000) * (X - 2000) + (Y - 1500) * (Y - 1500)) >> 12) & 255);
    }
    JSAMPROW P = Row.data();
    jpeg_write_scanlines(&C, &P, 1);
  }
  jpeg_finish_compress(&C);
  std::string R(reinterpret_cast<const char*>(Out), OutSize);
  jpeg_destroy_compress(&C);
  std::free(Out);
  return R;
}

struct TFixture {
  std::string Data;
  std::filesystem::path File;
  std::filesystem::path TinyFile;  // 8 x 8, for the tools' start-up
  RefPtr<TJpegLoader> Loader;
  std::string Coded[Codings];  // the photograph in each coding (Coded[Baseline] is Data)
  RefPtr<TJpegLoader> CodedLoader[Codings];
};

RefPtr<TJpegLoader> LoaderOf(const std::string& Data) {
  RefPtr<TJpegLoader> L = New<TJpegLoader>();
  L->BestQuality = false;  // as the store decodes
  RefPtr<TStream> S = New<TStringStream>(Data);
  L->LoadFromStream(S.Get(), 2147483647);
  return L;
}

TFixture& Fixture() {
  static TFixture* F = [] {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_imagefiles();
    auto* R = new TFixture;
    R->Data = MakePhoto();
    R->File = std::filesystem::temp_directory_path() / "imagefiles_bench_12mp.jpg";
    std::ofstream(R->File, std::ios::binary).write(R->Data.data(), std::streamsize(R->Data.size()));
    const std::string Tiny = MakePhoto(8, 8);
    R->TinyFile = std::filesystem::temp_directory_path() / "imagefiles_bench_tiny.jpg";
    std::ofstream(R->TinyFile, std::ios::binary).write(Tiny.data(), std::streamsize(Tiny.size()));
    R->Loader = LoaderOf(R->Data);
    for (int C = 0; C < Codings; ++C) {
      R->Coded[C] = C == Baseline ? R->Data : MakePhoto(Width, Height, TCoding(C));
      R->CodedLoader[C] = C == Baseline ? R->Loader : LoaderOf(R->Coded[C]);
    }
    return R;
  }();
  return *F;
}

void BM_FrontEndDecode(benchmark::State& State) {
  TFixture& F = Fixture();
  const int32_t Scale = int32_t(State.range(0));
  for (auto _ : State) {
    RefPtr<TDirectBitmap> B = F.Loader->Decode(Scale);
    benchmark::DoNotOptimize(B.Get());
  }
  State.SetLabel("1/" + std::to_string(1 << Scale));
}
BENCHMARK(BM_FrontEndDecode)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// djpeg with the same settings (fast integer transform), writing to nothing: its CPU time less
// that of decoding an 8 x 8 picture (the process start).
void BM_Djpeg(benchmark::State& State) {
  TFixture& F = Fixture();
  const int32_t Scale = int32_t(State.range(0));
  const std::string Args = "djpeg -dct fast -scale 1/" + std::to_string(1 << Scale) + " -bmp -outfile /dev/null '";
  bench::MeasureTool(State, "djpeg -version 2>&1 | grep -q libjpeg-turbo", Args + F.File.string() + "'",
                     Args + F.TinyFile.string() + "'");
  State.SetLabel("1/" + std::to_string(1 << Scale));
}
BENCHMARK(BM_Djpeg)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(9)->Unit(benchmark::kMillisecond);

// The library called directly as the front end calls it: fast integer transform, rows in blue,
// green, red order straight into a fresh zeroed picture, many rows per call.
void LibjpegDecode(const std::string& Data, int32_t Scale) {
  jpeg_decompress_struct C{};
  jpeg_error_mgr Err{};
  C.err = jpeg_std_error(&Err);
  jpeg_create_decompress(&C);
  jpeg_mem_src(&C, reinterpret_cast<const unsigned char*>(Data.data()), (unsigned long)Data.size());
  jpeg_read_header(&C, TRUE);
  C.scale_num = 1;
  C.scale_denom = 1u << Scale;
  C.dct_method = JDCT_IFAST;
  C.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&C);
  const size_t Stride = (size_t(C.output_width) * 3 + 3) & ~size_t(3);
  uint8_t* Pixels = static_cast<uint8_t*>(std::calloc(Stride * C.output_height, 1));
  JSAMPROW Rows[32];
  while (C.output_scanline < C.output_height) {
    const JDIMENSION Y = C.output_scanline, N = std::min<JDIMENSION>(32, C.output_height - Y);
    for (JDIMENSION I = 0; I < N; ++I) Rows[I] = Pixels + (Y + I) * Stride;
    jpeg_read_scanlines(&C, Rows, N);
  }
  jpeg_finish_decompress(&C);
  jpeg_destroy_decompress(&C);
  benchmark::DoNotOptimize(Pixels);
  std::free(Pixels);
}

void BM_FrontEndVsLibjpeg(benchmark::State& State) {
  TFixture& F = Fixture();
  const int32_t Scale = int32_t(State.range(0));
  const int Coding = int(State.range(1));
  bench::MeasureAgainstPeer(
      State, [&] { benchmark::DoNotOptimize(F.CodedLoader[Coding]->Decode(Scale).Get()); },
      [&] { LibjpegDecode(F.Coded[Coding], Scale); });
  State.SetLabel(std::string(CodingNames[Coding]) + ", 1/" + std::to_string(1 << Scale));
}
BENCHMARK(BM_FrontEndVsLibjpeg)
    ->Args({0, Baseline})
    ->Args({1, Baseline})
    ->Args({2, Baseline})
    ->Args({3, Baseline})
    ->ArgsProduct({{0, 3}, {Progressive, Arithmetic, ProgressiveArithmetic}})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
