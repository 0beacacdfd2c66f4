// What a picture costs before its slide is on screen, from inputs a show may hold: small files
// announcing huge pictures (a run-length BMP whose data ends at once, the same loaded as a mask
// or a height map or asked for as a mask by name, PNGs of zero rows, a 32-bit BMP in a deflated
// container entry, generated masks at their largest size) and real large pictures (a
// 24-megapixel JPEG and a 100-megapixel PNG). Each show holds one slide with one image object
// filling the view (1920 x 1080; the "Drawn" cases also 320 x 180, their object without key
// frames as a minimal show has it); a run opens the container, produces slide 0, prepares it,
// sets its time, prepares its frame and draws it on the recording back end as the engine does,
// and reports the time and the peak memory it added (Linux: the resident high-water mark, reset
// before each run; "level" is the finest level the picture's store made, "width" its width).
// The goal is under 1 s and 200 MB for every input. The real pictures are checked after the
// runs: the level the slide drew from must be the box reduction of the picture the writer made
// (sample blocks averaged here from the writer's own pattern; the JPEG within its compression
// error).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kvUTF8.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "imaging/SysBitmap.h"
#include "show/bench/ShowBenchSupport.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorTimings2.h"
#include "show/objects/kvQorImage.h"
#include "show/objects/kvQorSlide.h"
#include "testsupport/TestPictures.h"
#include "testsupport/TestShowWriter.h"

namespace {

using namespace app;
using testsupport::TBytes;

// A BMP file of the test writer with Data as its pixel rows.
TBytes Bmp(int32_t Width, int32_t Height, uint16_t Bits, uint32_t Compression, const std::vector<uint32_t>& Colors,
           TBytes Data) {
  imagefiles_test::TBmpSpec S;
  S.Width = Width;
  S.Height = Height;
  S.BitCount = Bits;
  S.Compression = Compression;
  S.ColorsUsed = uint32_t(Colors.size());
  S.Colors = Colors;
  S.Pixels = std::move(Data);
  return imagefiles_test::MakeBmp(S);
}

// The 100-megapixel picture: gradients under a checkerboard of 64-pixel squares.
constexpr int32_t BigW = 12000, BigH = 8400;
void BigRgb(int32_t X, int32_t Y, uint8_t* P) {
  P[0] = uint8_t(X * 255 / BigW);
  P[1] = uint8_t(Y * 255 / BigH);
  P[2] = ((X / 64 + Y / 64) & 1) ? 200 : 40;
}

// The 24-megapixel photograph stand-in: smooth, so that its compression error stays small.
constexpr int32_t PhotoW = 6000, PhotoH = 4000;
void PhotoRgb(int32_t X, int32_t Y, uint8_t* P) {
  P[0] = uint8_t(X * 255 / PhotoW);
  P[1] = uint8_t(Y * 255 / PhotoH);
  P[2] = uint8_t(128 + 60 * std::sin(X / 150.0) * std::cos(Y / 170.0));
}

struct TInput {
  std::string Key;
  std::string ImageName;
  int32_t RestoreAlpha = 0;
  std::function<std::vector<testsupport::TTestShowEntry>()> Files;
  bool KeyFrame = true;  // a minimal show's object has none
  TPoint View = show_bench::FullHdView;
};

std::string Project(const TInput& In) {
  return "\xEF\xBB\xBF[Main]\r\nQorVersion=9.1\r\nminorversion=14\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\n"
         "object TheEffect:AnEffect\r\n  time=2000\r\n  object dissolve:dissolve\r\n    checked=1\r\n  end\r\nend\r\n"
         "[Times]\r\nopt_slidescount=1\r\nopt_synchpos1=5000\r\n"
         "[Slide1]\r\nbstyle=1\r\nbcolor=0\r\nobject TheEffect:AnEffect\r\n  ref=dissolve\r\n  time=1000\r\nend\r\n"
         "object Container:Root\r\n  object Picture:Image\r\n    GUID={PICTURE}\r\n    ImageName=" +
         In.ImageName + "\r\n    RestoreAlpha=" + std::to_string(In.RestoreAlpha) + "\r\n" +
         (In.KeyFrame ? "    object k1:KeyPoint\r\n    end\r\n" : "") + "  end\r\nend\r\n";
}

std::u16string WriteShow(const TInput& In) {
  const std::string Text = Project(In);
  std::vector<testsupport::TTestShowEntry> Entries = {{u"Project.qor", TBytes(Text.begin(), Text.end()), 1}};
  if (In.Files) {
    auto More = In.Files();
    for (auto& E : More) Entries.push_back(std::move(E));
  }
  TBytes File = testsupport::ToBytes("MZ bench program ");
  const TBytes Show = testsupport::BuildTestShow(Entries, {});
  File.insert(File.end(), Show.begin(), Show.end());
  const std::filesystem::path P = std::filesystem::temp_directory_path() / ("qor_picture_cost_" + In.Key + ".exe");
  const std::u16string Name = Utf8ToUnicodeStr(P.string());
  testsupport::WriteBytesFile(Name, File);
  return Name;
}

void Start() {
  static const bool Started = [] {
    // Large blocks always go back to the system when freed, so that a run's peak is measured
    // from what the runs before really still hold.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    show_bench::StartShowLibraries();
    return true;
  }();
  (void)Started;
}

// The level of the slide's picture that was drawn (the finest one its store holds).
TSysBitmap* DrawnLevel(TDrawContainer* C, int32_t& Level) {
  auto* Image = C->Slide && C->Slide->ChildCount() > 0 ? dynamic_cast<TQorImage*>(C->Slide->GetChild(0)) : nullptr;
  if (!Image || !Image->Image) return nullptr;
  TBitmapStore* Store = Image->Image->Store.Get();
  for (Level = 0; Level < int32_t(Store->Levels.size()); ++Level)
    if (Store->Levels[size_t(Level)].Count > 0)
      return dynamic_cast<TSysBitmap*>(Store->GetBitmap(Level, nullptr, &TSysBitmap::Class));
  return nullptr;
}

// The largest difference between the level and the mean of the pattern's blocks, at a grid of
// sample pixels.
int32_t WorstSampleError(TSysBitmap* B, int32_t Level, int32_t W, int32_t H,
                         void (*Pixel)(int32_t, int32_t, uint8_t*)) {
  const int32_t S = 1 << Level;
  int32_t Worst = 0;
  for (int32_t J = 0; J < 17; ++J)
    for (int32_t I = 0; I < 23; ++I) {
      const int32_t X = (B->Width - 1) * I / 22, Y = (B->Height - 1) * J / 16;
      uint64_t Sum[3] = {}, N = 0;
      for (int32_t YY = Y * S; YY < std::min(H, (Y + 1) * S); ++YY)
        for (int32_t XX = X * S; XX < std::min(W, (X + 1) * S); ++XX) {
          uint8_t P[3];
          Pixel(XX, YY, P);
          // The bitmap holds blue, green, red: the pattern's red is its first byte.
          Sum[0] += P[2];
          Sum[1] += P[1];
          Sum[2] += P[0];
          ++N;
        }
      const uint8_t* Q = B->Row8(Y) + int64_t(X) * B->PixelFormat->BytesPerPixel;
      for (int K = 0; K < 3; ++K) Worst = std::max(Worst, std::abs(int32_t(Q[K]) - int32_t((Sum[K] + N / 2) / N)));
    }
  return Worst;
}

using TCheck = std::function<void(benchmark::State&, TSysBitmap*, int32_t)>;

void Run(benchmark::State& State, const TInput& In, const TCheck& Check = {}) {
  Start();
  const std::u16string File = WriteShow(In);
  auto D = std::make_unique<show_bench::TRecordingDrawer>(In.View);
  T3DDrawer* Drawer = D->Drawer.Get();
  double Peak = 0;
  RefPtr<TDrawContainer> Last;
  for (auto _ : State) {
    State.PauseTiming();
    Last.Reset();
    show_bench::ResetPeakResident();
    const double Before = show_bench::ResidentMB();
    State.ResumeTiming();
    show_bench::TFirstSlide Show(File, 500, In.View);
    if (Show.Error) {
      State.SkipWithError(Show.Error);
      break;
    }
    // As the engine takes a new slide: prepared when it arrives, then its time set, its frame
    // prepared and the slide drawn.
    RefPtr<TDrawContainer> First = Show.Container;
    First->Slide->PrepareDraw(Drawer);
    First->SetTime(500, true);
    First->Slide->PrepareFrame(Drawer, 500 - First->Start, 500 - First->Start);
    benchmark::DoNotOptimize(Drawer->DrawItemDirect(First->Slide.Get()));
    State.PauseTiming();
    Peak = std::max(Peak, show_bench::PeakResidentMB() - Before);
    Last = First;
    State.ResumeTiming();
  }
  State.counters["PeakMiB"] = Peak;
  int32_t Level = -1;
  TSysBitmap* Drawn = Last ? DrawnLevel(Last.Get(), Level) : nullptr;
  if (Drawn) {
    State.counters["level"] = Level;
    State.counters["width"] = Drawn->Width;
    if (Check) Check(State, Drawn, Level);
  } else {
    State.SetLabel("no picture drawn");
  }
  Last.Reset();
  D.reset();
  std::filesystem::remove(std::filesystem::path(UnicodeToUtf8(File)));
}

// Colour 0 not black: the whole picture is that colour.
std::vector<testsupport::TTestShowEntry> RunLengthBmpOfSide(int32_t Side) {
  return {{u"p.bmp", Bmp(Side, Side, 8, 1, {0x00405060, 0x00FFFFFF}, {3, 1, 0, 1}), 0}};
}
std::vector<testsupport::TTestShowEntry> RunLengthBmp() { return RunLengthBmpOfSide(16384); }

void BM_RunLengthBmpEndingAtOnce(benchmark::State& State) { Run(State, {"rle", "p.bmp", 0, RunLengthBmp}); }
BENCHMARK(BM_RunLengthBmpEndingAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RunLengthBmpAsMask(benchmark::State& State) { Run(State, {"rlemask", "p.bmp", 1, RunLengthBmp}); }
BENCHMARK(BM_RunLengthBmpAsMask)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Png1BitGreyZeroRows(benchmark::State& State) {
  Run(State, {"png1", "p.png", 0, [] {
                return std::vector<testsupport::TTestShowEntry>{
                    {u"p.png", testsupport::StreamedPng(16384, 16384, 0, 1, [](int32_t, uint8_t*) {}, 9), 0}};
              }});
}
BENCHMARK(BM_Png1BitGreyZeroRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PngRgbaZeroRows(benchmark::State& State) {
  Run(State, {"pngrgba", "p.png", 0, [] {
                return std::vector<testsupport::TTestShowEntry>{
                    {u"p.png", testsupport::StreamedPng(8192, 8192, 6, 8, [](int32_t, uint8_t*) {}, 9), 0}};
              }});
}
BENCHMARK(BM_PngRgbaZeroRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Bmp32InDeflatedEntry(benchmark::State& State) {
  Run(State, {"bmp32", "p.bmp", 0, [] {
                return std::vector<testsupport::TTestShowEntry>{
                    {u"p.bmp", Bmp(8192, 8190, 32, 0, {}, TBytes(size_t(8192) * 8190 * 4, 0)), 1}};
              }});
}
BENCHMARK(BM_Bmp32InDeflatedEntry)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GeneratedMaskNoise(benchmark::State& State) {
  Run(State, {"noise", "PresetedMask:8192:8192:5:10:2:0.25:0:0:0", 0, {}});
}
BENCHMARK(BM_GeneratedMaskNoise)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GeneratedMaskRipples(benchmark::State& State) {
  Run(State, {"ripples", "PresetedMask:8192:8192:4:0:5:0:0:0:0", 0, {}});
}
BENCHMARK(BM_GeneratedMaskRipples)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GeneratedMaskWaves(benchmark::State& State) {
  Run(State, {"waves", "PresetedMask:8192:8192:3:0:4:10:30:1:1", 0, {}});
}
BENCHMARK(BM_GeneratedMaskWaves)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Jpeg24Megapixels(benchmark::State& State) {
  Run(State,
      {"jpeg24", "photo.jpg", 0,
       [] {
         imagefiles_test::TJpegSpec J;
         J.Width = PhotoW;
         J.Height = PhotoH;
         J.Quality = 90;
         J.Pixels.resize(size_t(PhotoW) * PhotoH * 3);
         for (int32_t Y = 0; Y < PhotoH; ++Y)
           for (int32_t X = 0; X < PhotoW; ++X) PhotoRgb(X, Y, &J.Pixels[(size_t(Y) * PhotoW + size_t(X)) * 3]);
         return std::vector<testsupport::TTestShowEntry>{{u"photo.jpg", imagefiles_test::MakeJpeg(J), 0}};
       }},
      [](benchmark::State& S, TSysBitmap* B, int32_t Level) {
        const int32_t Worst = WorstSampleError(B, Level, PhotoW, PhotoH, &PhotoRgb);
        S.counters["worst_error"] = Worst;
        if (Worst > 12) S.SkipWithError("the drawn level is not the reduction of the photograph");
      });
}
BENCHMARK(BM_Jpeg24Megapixels)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Png100Megapixels(benchmark::State& State) {
  Run(State,
      {"png100", "big.png", 0,
       [] {
         return std::vector<testsupport::TTestShowEntry>{
             {u"big.png",
              testsupport::StreamedPng(BigW, BigH, 2, 8,
                                       [](int32_t Y, uint8_t* Row) {
                                         for (int32_t X = 0; X < BigW; ++X) BigRgb(X, Y, Row + size_t(X) * 3);
                                       }),
              0}};
       }},
      [](benchmark::State& S, TSysBitmap* B, int32_t Level) {
        const int32_t Worst = WorstSampleError(B, Level, BigW, BigH, &BigRgb);
        S.counters["worst_error"] = Worst;
        // A lossless picture: the reduction is exact, or within the halving's rounding when the
        // level was halved from a finer one.
        if (Worst > 3) S.SkipWithError("the drawn level is not the reduction of the picture");
      });
}
BENCHMARK(BM_Png100Megapixels)->Unit(benchmark::kMillisecond)->Iterations(3);

// One image object without key frames, as a minimal show has it, drawn in a view of 320 x 180
// and of 1920 x 1080: the announced size of each picture is tens of times the view's.
void Drawn(benchmark::State& State, TInput In, int32_t ViewWidth) {
  In.KeyFrame = false;
  In.View = {ViewWidth, ViewWidth * 9 / 16};
  In.Key += "_" + std::to_string(ViewWidth);
  Run(State, In);
}

const TInput RleMask8192{"rlemask8k", "p.bmp", 1, [] { return RunLengthBmpOfSide(8192); }};
const TInput RleMask16384{"rlemask16k", "p.bmp", 1, RunLengthBmp};
const TInput RleHeights16384{"rleheights16k", "p.bmp", 2, RunLengthBmp};
const TInput RleMaskByName16384{"rlemaskname16k", "Mask: p.bmp", 0, RunLengthBmp};
const TInput Noise{"noise", "PresetedMask:8192:8192:5:50:8:1:0:0:0", 0, {}};
const TInput Ripples{"ripples", "PresetedMask:8192:8192:4:0:30:0:0:0:0", 0, {}};
const TInput Waves{"waves", "PresetedMask:16384:4096:3:0:30:0:1:45:2", 0, {}};
const TInput Dome{"dome", "PresetedMask:8192:8192:2:30:0:0:0:0:0", 0, {}};

BENCHMARK_CAPTURE(Drawn, RleMask8192_320, RleMask8192, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, RleMask8192_1920, RleMask8192, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, RleMask16384_320, RleMask16384, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, RleMask16384_1920, RleMask16384, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, RleHeights16384_320, RleHeights16384, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, RleHeights16384_1920, RleHeights16384, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, RleMaskByName16384_320, RleMaskByName16384, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, RleMaskByName16384_1920, RleMaskByName16384, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Noise_320, Noise, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Noise_1920, Noise, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Ripples_320, Ripples, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Ripples_1920, Ripples, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Waves_320, Waves, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Waves_1920, Waves, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Dome_320, Dome, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Dome_1920, Dome, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
