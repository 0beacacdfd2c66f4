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
// Clips of a video object (a GIF announcing 16384 x 16384 in a few bytes, an H.264 clip of
// 7680 x 4320 that Debian's ffmpeg encodes once per run) go the same way, the frame prepared as
// the slide loader does it (waiting for the clip's frame); "frame_w" is the widest frame picture
// the clip's extractor holds. Texts whose glyphs lie on one another, far apart or on one long line
// go the same way, in the made-up faces of the tests. The goal is under 1 s and 200 MB for every input. The real pictures are checked after the
// runs: the level the slide drew from must be the box reduction of the picture the writer made
// (sample blocks averaged here from the writer's own pattern; the JPEG within its compression
// error).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kvUTF8.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "imagefiles/tests/PngGifFileMakers.h"
#include "imaging/SysBitmap.h"
#include "show/bench/ShowBenchSupport.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorTimings2.h"
#include "media/kvVideoFrameUtils.h"
#include "show/objects/QorVideoObject2.h"
#include "show/objects/kvQorImage.h"
#include "show/objects/kvQorSlide.h"
#include "testsupport/ShowComposer.h"
#include "testsupport/TestPictures.h"
#include "testsupport/TestShowWriter.h"
#include "text/tests/FakeVectorizer.h"
#ifdef APP_FFMPEG_LIB_DIR
#include "media/Media.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegStillLoader.h"
#endif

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

TBytes BigPng() {
  return testsupport::StreamedPng(BigW, BigH, 2, 8, [](int32_t Y, uint8_t* Row) {
    for (int32_t X = 0; X < BigW; ++X) BigRgb(X, Y, Row + size_t(X) * 3);
  });
}

// The 16384 x 16384 interlaced RGBA picture (Adam7, opaque): the gradients and checkerboard of
// the 100-megapixel picture, stretched.
constexpr int32_t InterlacedSide = 16384;
void InterlacedRgb(int32_t X, int32_t Y, uint8_t* P) {
  P[0] = uint8_t(X * 255 / InterlacedSide);
  P[1] = uint8_t(Y * 255 / InterlacedSide);
  P[2] = ((X / 64 + Y / 64) & 1) ? 200 : 40;
}

TBytes InterlacedRgbaPng() {
  return testsupport::StreamedPng(InterlacedSide, InterlacedSide, 6, 8, [](int32_t Y, uint8_t* Row) {
    for (int32_t X = 0; X < InterlacedSide; ++X) {
      InterlacedRgb(X, Y, Row + size_t(X) * 4);
      Row[size_t(X) * 4 + 3] = 255;
    }
  }, 1, true);
}

TBytes Photo() {
  imagefiles_test::TJpegSpec J;
  J.Width = PhotoW;
  J.Height = PhotoH;
  J.Quality = 90;
  J.Pixels.resize(size_t(PhotoW) * PhotoH * 3);
  for (int32_t Y = 0; Y < PhotoH; ++Y)
    for (int32_t X = 0; X < PhotoW; ++X) PhotoRgb(X, Y, &J.Pixels[(size_t(Y) * PhotoW + size_t(X)) * 3]);
  return imagefiles_test::MakeJpeg(J);
}

struct TInput {
  std::string Key;
  std::string ImageName;
  int32_t RestoreAlpha = 0;
  std::function<std::vector<testsupport::TTestShowEntry>()> Files;
  bool KeyFrame = true;  // a minimal show's object has none
  TPoint View = show_bench::FullHdView;
  bool Animated = false;  // the object asks for the file's frames as an atlas
  std::string ObjectKeys;  // further keys of the image object, each line ending in "\r\n"
  // The slide's background keys; an empty ImageName then means the slide holds no object.
  std::string Background = "bstyle=1\r\nbcolor=0\r\n";
  bool Clip = false;      // a video object plays the file instead
  std::string Block;      // when set, the slide's object in place of the image object
  std::string MainKeys;   // more keys of [Main]
  std::string Sections;   // more sections of the project, each line ending in "\r\n"
};

std::string Project(const TInput& In) {
  const std::string Object =
      In.Clip ? "  object Clip:Video\r\n    GUID={CLIP}\r\n    FileName=" + In.ImageName + "\r\n    Duration=1000\r\n"
              : "  object Picture:Image\r\n    GUID={PICTURE}\r\n    ImageName=" + In.ImageName +
                    "\r\n    RestoreAlpha=" + std::to_string(In.RestoreAlpha) + "\r\n" +
                    (In.Animated ? "    AnimEnable=1\r\n" : "") + In.ObjectKeys;
  const std::string Objects =
      !In.Block.empty()       ? In.Block
      : In.ImageName.empty() ? std::string()
                             : Object + (In.KeyFrame ? "    object k1:KeyPoint\r\n    end\r\n" : "") + "  end\r\n";
  return "\xEF\xBB\xBF[Main]\r\nQorVersion=9.1\r\nminorversion=14\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\n" +
         In.MainKeys +
         "object TheEffect:AnEffect\r\n  time=2000\r\n  object dissolve:dissolve\r\n    checked=1\r\n  end\r\nend\r\n"
         "[Times]\r\nopt_slidescount=1\r\nopt_synchpos1=5000\r\n"
         "[Slide1]\r\n" + In.Background + "object TheEffect:AnEffect\r\n  ref=dissolve\r\n  time=1000\r\nend\r\n" +
         "object Container:Root\r\n" + Objects + "end\r\n" + In.Sections;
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
#ifdef APP_FFMPEG_LIB_DIR
    // As the player does at start-up: the formats only FFmpeg reads, tried after every other loader.
    Initialize_media();
    SetFFMpegFolder(u"/" + Utf8ToUnicodeStr(APP_FFMPEG_LIB_DIR));
    if (LoadFFMpegLibraries(0)) {
      const std::u16string Extensions[] = {u"tif", u"tiff", u"webp"};
      RegisterFFmpegImageTypes(Extensions);
    }
#endif
    return true;
  }();
  (void)Started;
}

// The slide's image object (null when its first object is none).
TQorImage* SlideImage(TDrawContainer* C) {
  return C->Slide && C->Slide->ChildCount() > 0 ? dynamic_cast<TQorImage*>(C->Slide->GetChild(0)) : nullptr;
}

// The level of the slide's picture that was drawn (the finest one its store holds).
TSysBitmap* DrawnLevel(TDrawContainer* C, int32_t& Level) {
  auto* Image = SlideImage(C);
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

// The widest frame picture of the slide's clip (0 without one).
int32_t WidestFrame(TDrawContainer* C) {
  auto* V = C->Slide && C->Slide->ChildCount() > 0 ? dynamic_cast<TQorVideo*>(C->Slide->GetChild(0)) : nullptr;
  RefPtr<TVideoFrameExtractor> E = V && V->Extractor ? V->Extractor->GetExtractor() : nullptr;
  if (!E) return 0;
  int32_t Widest = 0;
  ScopedEnter Guard(*E);
  for (const auto* Q : {&E->FreeFrames, &E->DecodedFrames, &E->ReadyFrames})
    for (const RefPtr<TVideoFrame>& F : *Q)
      if (auto* F3 = dynamic_cast<TVideoFrame3D*>(F.Get()); F3 && F3->Image3D) Widest = std::max(Widest, F3->Image3D->Width);
  return Widest;
}

// The engine's frame factory on the drawer's screen, as the player hands it to clip objects.
struct TClipFrames {
  RefPtr<TVideoFrameFactory3D> Factory;
  explicit TClipFrames(T3DScreen* Screen) : Factory(New<TVideoFrameFactory3D>(Screen, true)) {}
  ~TClipFrames() { Factory->ReapExtractors(true); }
  void* Owner(TQorSlideHost*) { return Factory.Get(); }
};

// The texels of every texture the device holds, in millions.
double DeviceMegaTexels(T3DScreen* Screen) {
  auto* R = static_cast<testsupport::TRecordingRenderer*>(Screen->Renderer.Get());
  return R ? double(R->TexelsHeld()) / 1e6 : 0;
}

using TCheck = std::function<void(benchmark::State&, TSysBitmap*, int32_t)>;

void Run(benchmark::State& State, const TInput& In, const TCheck& Check = {}) {
  Start();
  const std::u16string File = WriteShow(In);
  auto D = std::make_unique<show_bench::TRecordingDrawer>(In.View);
  T3DDrawer* Drawer = D->Drawer.Get();
  // The slide loader waits for a clip's frame before the slide is shown; a capture does as well.
  Drawer->CaptureMode = In.Clip;
  auto Frames = std::make_unique<TClipFrames>(D->Screen.Get());
  double Peak = 0;
  RefPtr<TDrawContainer> Last;
  for (auto _ : State) {
    State.PauseTiming();
    Last.Reset();
    Frames->Factory->ReapExtractors(true);
    show_bench::ResetPeakResident();
    const double Before = show_bench::ResidentMB();
    State.ResumeTiming();
    show_bench::TFirstSlide Show(File, 500, In.View, BindMethod<&TClipFrames::Owner>(Frames.get()));
    if (Show.Error) {
      State.SkipWithError(Show.Error);
      break;
    }
    // As the engine takes a new slide: prepared when it arrives, then its time set, its frame
    // prepared and the slide drawn.
    RefPtr<TDrawContainer> First = Show.Container;
    try {
      First->Slide->PrepareDraw(Drawer);
      First->SetTime(500, true);
      First->Slide->PrepareFrame(Drawer, 500 - First->Start, 500 - First->Start);
      benchmark::DoNotOptimize(Drawer->DrawItemDirect(First->Slide.Get()));
    } catch (const std::exception& E) {
      // What escapes the slide's drawing is reported, as the engine's loader would meet it.
      State.SkipWithError(("the slide's drawing raised: " + std::string(E.what())).c_str());
      break;
    }
    State.PauseTiming();
    Peak = std::max(Peak, show_bench::PeakResidentMB() - Before);
    Last = First;
    State.ResumeTiming();
  }
  State.counters["PeakMiB"] = Peak;
  State.counters["texels_M"] = DeviceMegaTexels(D->Screen.Get());
  int32_t Level = -1;
  TSysBitmap* Drawn = Last ? DrawnLevel(Last.Get(), Level) : nullptr;
  if (In.Clip) {
    const int32_t Widest = Last ? WidestFrame(Last.Get()) : 0;
    State.counters["frame_w"] = Widest;
    if (Widest == 0) State.SetLabel("no frame drawn");
  } else if (Drawn) {
    State.counters["level"] = Level;
    State.counters["width"] = Drawn->Width;
    if (Check) Check(State, Drawn, Level);
  } else if (TQorImage* Image = Last ? SlideImage(Last.Get()) : nullptr; Image && Image->Image) {
    // A large atlas's pages are parts of the level, which its store does not keep.
    State.counters["level"] = Image->MipLevel;
    State.SetLabel("drawn from parts of its level");
  } else {
    State.SetLabel("no picture drawn");
  }
  Last.Reset();
  Frames.reset();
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
       [] { return std::vector<testsupport::TTestShowEntry>{{u"photo.jpg", Photo(), 0}}; }},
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
       [] { return std::vector<testsupport::TTestShowEntry>{{u"big.png", BigPng(), 0}}; }},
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

// Pictures that reach the screen by another way than an image object's own level: a shadow asked
// for by name, the shadow of a generated mask, a slide's background tiled ten times the slide's
// size, an animation atlas.
const TInput ShadowByName{"shadowname", "Shadow: 0:0:16384:16384:20:20:255:16:0:8:255:255:0:0:p.bmp", 0, RunLengthBmp};
const TInput NoiseMaskShadow{.Key = "noisemaskshadow", .ImageName = "Mask: PresetedMask:8192:8192:5:50:8:1:0:0:0",
                             .ObjectKeys = "    ShadowEnable=1\r\n"};
const TInput RleShadow{.Key = "rleshadow", .ImageName = "p.bmp", .Files = RunLengthBmp,
                       .ObjectKeys = "    ShadowEnable=1\r\n"};
const TInput Background1000{.Key = "background1000", .Files = RunLengthBmp,
                            .Background = "bstyle=2\r\nbfn=p.bmp\r\nbsize=1000\r\n"};
const TInput RleAnimated7240{.Key = "rleanim7240", .ImageName = "p.bmp", .Files = [] { return RunLengthBmpOfSide(7240); },
                             .Animated = true};

// A small shadow of the mask of the BMP, by name (8.8 s and 1.85 GB when the mask made its whole
// level), and other shapes of that chain; the background of the BMP turned a quarter, tiled ten
// times the slide (1.46 s and 156 MB when the turned level was made whole); a shadow of the BMP
// turned.
const std::string SmallShadow = "Shadow: 0:0:400:300:20:20:255:16:0:8:255:255:0:0:";
const std::string Turned = "[RotationState]\r\n;\"p.bmp\"=6\r\n";
const TInput ShadowOfMask{"shadowofmask", SmallShadow + "Mask: p.bmp", 0, RunLengthBmp};
const TInput ShadowOfMaskOfMask{"shadowofmaskofmask", SmallShadow + "Mask: Mask: p.bmp", 0, RunLengthBmp};
const TInput MaskOfShadowOfMask{"maskofshadowofmask", "Mask: " + SmallShadow + "Mask: p.bmp", 0, RunLengthBmp};
const TInput TurnedBackground1000{.Key = "turnedbackground1000", .Files = RunLengthBmp,
                                  .Background = "bstyle=2\r\nbfn=p.bmp\r\nbsize=1000\r\n", .Sections = Turned};
const TInput TurnedShadow{.Key = "turnedshadow", .ImageName = SmallShadow + "p.bmp", .Files = RunLengthBmp,
                          .Sections = Turned};

BENCHMARK_CAPTURE(Drawn, ShadowOfMask_320, ShadowOfMask, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, ShadowOfMask_1920, ShadowOfMask, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, ShadowOfMaskOfMask_320, ShadowOfMaskOfMask, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, MaskOfShadowOfMask_320, MaskOfShadowOfMask, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, TurnedBackground1000_320, TurnedBackground1000, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, TurnedBackground1000_1920, TurnedBackground1000, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, TurnedShadow_320, TurnedShadow, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, TurnedShadow_1920, TurnedShadow, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, ShadowByName_320, ShadowByName, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, ShadowByName_1920, ShadowByName, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, NoiseMaskShadow_320, NoiseMaskShadow, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, NoiseMaskShadow_1920, NoiseMaskShadow, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, RleShadow_320, RleShadow, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, RleShadow_1920, RleShadow, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Background1000_320, Background1000, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Background1000_1920, Background1000, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, RleAnimated7240_320, RleAnimated7240, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, RleAnimated7240_1920, RleAnimated7240, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);

// Animation atlases of every shape over run-length BMPs: grids of 4096 x 4096, 1 x 4096 and
// 4096 x 1 cells over 8190 pixels a side (cells of two pixels, or a strip of them), a grid finer
// than the picture's pixels, the largest frame count over a grid of 256 x 256, and grids whose
// one cell is a picture at the texture limit. The slide is drawn at its frame 5.
std::vector<testsupport::TTestShowEntry> RunLengthBmpOf(int32_t Width, int32_t Height) {
  return {{u"p.bmp", Bmp(Width, Height, 8, 1, {0x00405060, 0x00FFFFFF}, {3, 1, 0, 1}), 0}};
}

TInput AtlasInput(const std::string& Key, int32_t Width, int32_t Height, int32_t Columns, int32_t Rows,
                  int32_t Count = 65536) {
  return {.Key = Key, .ImageName = "p.bmp", .Files = [=] { return RunLengthBmpOf(Width, Height); }, .Animated = true,
          .ObjectKeys = "    AnimColumns=" + std::to_string(Columns) + "\r\n    AnimRows=" + std::to_string(Rows) +
                        "\r\n    AnimCount=" + std::to_string(Count) + "\r\n    AnimInterval=100\r\n"};
}

const TInput Atlas4096x4096 = AtlasInput("atlas4096x4096", 8190, 8190, 4096, 4096);
const TInput Atlas1x4096 = AtlasInput("atlas1x4096", 8190, 8190, 1, 4096);
const TInput Atlas4096x1 = AtlasInput("atlas4096x1", 8190, 8190, 4096, 1);
const TInput AtlasFinerThanPixels = AtlasInput("atlasfiner", 1000, 600, 4096, 4096);
const TInput AtlasCount2G = AtlasInput("atlascount", 8190, 8190, 256, 256, 2000000000);
const TInput Atlas2x1Of8192 = AtlasInput("atlas2x1of8192", 8192, 8192, 2, 1);
const TInput Atlas1x1Of8192 = AtlasInput("atlas1x1of8192", 8192, 8192, 1, 1);
// The grid of 4096 x 4096 as a show may give it: no frame count (every cell a frame) nor interval.
const TInput Atlas4096x4096Bare{.Key = "atlas4096x4096bare", .ImageName = "p.bmp",
                                .Files = [] { return RunLengthBmpOf(8190, 8190); }, .Animated = true,
                                .ObjectKeys = "    AnimColumns=4096\r\n    AnimRows=4096\r\n"};

BENCHMARK_CAPTURE(Drawn, Atlas4096x4096_320, Atlas4096x4096, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Atlas4096x4096_1920, Atlas4096x4096, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Atlas4096x4096Bare_320, Atlas4096x4096Bare, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Atlas4096x4096Bare_1920, Atlas4096x4096Bare, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Atlas1x4096_320, Atlas1x4096, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Atlas1x4096_1920, Atlas1x4096, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Atlas4096x1_320, Atlas4096x1, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Atlas4096x1_1920, Atlas4096x1, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, AtlasFinerThanPixels_320, AtlasFinerThanPixels, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, AtlasFinerThanPixels_1920, AtlasFinerThanPixels, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, AtlasCount2G_320, AtlasCount2G, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, AtlasCount2G_1920, AtlasCount2G, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Atlas2x1Of8192_320, Atlas2x1Of8192, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Atlas2x1Of8192_1920, Atlas2x1Of8192, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Atlas1x1Of8192_320, Atlas1x1Of8192, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Atlas1x1Of8192_1920, Atlas1x1Of8192, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);

// Generated faces and placeholders: a "TextWithSize:" placeholder asking for 30000 x 30000 (kept
// at 4096 x 4096), and buttons a tenth of the view high whose faces are large: a custom face
// stretched to 20 times its height (8040 x 402) and a skin of 8192 x 4096 (a run-length BMP of
// one colour) stretched to twice its height.
const TInput Placeholder{"placeholder", "TextWithSize:30000:30000:placeholder", 0, {}};

std::string ButtonBlock(const std::string& Theme, int32_t MinWidth) {
  return "  object Button:Button\r\n    GUID={BUTTON}\r\n    Theme=" + Theme + "\r\n    BtnMinWidth=" +
         std::to_string(MinWidth) +
         "\r\n    BtnOffsetX=0\r\n    object k1:KeyPoint\r\n      ScaleX=10\r\n      ScaleY=10\r\n    end\r\n"
         "    object Caption:Text\r\n      GUID={CAPTION}\r\n      Text=OK\r\n      object k1:KeyPoint\r\n"
         "        ScaleX=80\r\n        ScaleY=80\r\n      end\r\n    end\r\n  end\r\n";
}

std::vector<testsupport::TTestShowEntry> BigSkin() {
  const std::string Ini = testsupport::SkinButtonTheme("face.bmp", 8192, 4096);
  return {{u"buttons\\Big\\btn.ini", TBytes(Ini.begin(), Ini.end()), 1},
          {u"buttons\\Big\\face.bmp", Bmp(8192, 4096, 8, 1, {0x00405060, 0x00FFFFFF}, {3, 1, 0, 1}), 0}};
}

const TInput CustomButton{.Key = "custombutton", .Block = ButtonBlock("CustomBtn:{}", 2000)};
const TInput SkinButton{.Key = "skinbutton", .Files = BigSkin, .Block = ButtonBlock("Big", 200),
                        .MainKeys = "PathToButtons=buttons\\\r\n"};

BENCHMARK_CAPTURE(Drawn, Placeholder_320, Placeholder, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, Placeholder_1920, Placeholder, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, CustomButton_320, CustomButton, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, CustomButton_1920, CustomButton, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, SkinButton_320, SkinButton, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Drawn, SkinButton_1920, SkinButton, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);

// Texts whose glyphs cost more than their picture shows: 20,000 lines of "W" laid on one another
// (line spacing -200), animated glyph by glyph and as one picture; the same lines a line apart
// (spacing 1000, a picture 240,000 lines high); and one line of 50,000 glyphs. Each fills the
// slide's height, in the made-up faces of the tests (no system fonts here); "width" is the
// finest level made of the text's picture (an animated text's picture is empty, its glyphs are
// the cost).
std::string TextBlock(const std::string& Lines, const std::string& Keys) {
  return "  object Words:Text\r\n    GUID={TEXT}\r\n    Text=\"" + Lines + "\"\r\n" + Keys +
         "    object k1:KeyPoint\r\n      ScaleX=100\r\n      ScaleY=100\r\n    end\r\n  end\r\n";
}

std::string RepeatedLines(const std::string& Line, int32_t Count) {
  std::string R;
  for (int32_t I = 0; I < Count; ++I) R += (I ? "\\n" : "") + Line;
  return R;
}

void DrawnText(benchmark::State& State, const std::string& Key, const std::string& Block) {
  const testing::FakeVectorizerScope Fake;
  TInput In;
  In.Key = Key;
  In.Block = Block;
  Drawn(State, In, int32_t(State.range(0)));
}

void BM_TextGlyphsOnOneAnother(benchmark::State& State) {
  DrawnText(State, "textglyphs", TextBlock(RepeatedLines("W", 20000), "    TextTransform=1\r\n    LineSpacing=-200\r\n"));
}
BENCHMARK(BM_TextGlyphsOnOneAnother)->Arg(320)->Arg(1920)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TextLinesOnOneAnother(benchmark::State& State) {
  DrawnText(State, "textlines", TextBlock(RepeatedLines("W", 20000), "    LineSpacing=-200\r\n"));
}
BENCHMARK(BM_TextLinesOnOneAnother)->Arg(320)->Arg(1920)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TextGlyphsFarApart(benchmark::State& State) {
  DrawnText(State, "textfar", TextBlock(RepeatedLines("W", 20000), "    TextTransform=1\r\n    LineSpacing=1000\r\n"));
}
BENCHMARK(BM_TextGlyphsFarApart)->Arg(320)->Arg(1920)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TextGlyphsOfOneLongLine(benchmark::State& State) {
  DrawnText(State, "textlong", TextBlock(std::string(50000, 'W'), "    TextTransform=1\r\n"));
}
BENCHMARK(BM_TextGlyphsOfOneLongLine)->Arg(320)->Arg(1920)->Unit(benchmark::kMillisecond)->Iterations(3);

// A text animated glyph by glyph casts a shadow per glyph: 300 glyphs (15 lines of 20) filling
// the slide's height, with a wide blur.
void BM_TextGlyphShadows(benchmark::State& State) {
  DrawnText(State, "textglyphshadows",
            TextBlock(RepeatedLines(std::string(20, 'W'), 15),
                      "    TextTransform=1\r\n    ShadowEnable=1\r\n    ShadowSize=50\r\n"));
}
BENCHMARK(BM_TextGlyphShadows)->Arg(320)->Arg(1920)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every format the program reads pictures of, through the same draw path: files that announce a
// large picture with little or none of its data, and real large pictures where they are cheap
// to make, each shown by an object without key frames as a picture and as a mask (a height map
// and a mask by name use the same stores) in views of 320 x 180 and 1920 x 1080.
struct TFormatInput {
  std::string Key;
  std::string File;
  std::function<TBytes()> Make;
  bool Animated = false;
};

// An uncompressed RGB TIFF of the 100-megapixel pattern, in one strip.
TBytes BigTiff() {
  TBytes T = imagefiles_test::TiffHeader(BigW, BigH, 3, uint32_t(BigW) * BigH * 3);
  const size_t Header = T.size();
  T.resize(Header + size_t(BigW) * BigH * 3);
  for (int32_t Y = 0; Y < BigH; ++Y)
    for (int32_t X = 0; X < BigW; ++X) BigRgb(X, Y, &T[Header + (size_t(Y) * BigW + size_t(X)) * 3]);
  return T;
}

// A GIF of 8192 x 4096 indices of a pattern of squares, every index a literal code.
TBytes RealGif(bool Interlaced) { return imagefiles_test::SquaresGif(8192, 4096, Interlaced); }

// What Debian's ffmpeg encodes from the given input and output options into a file of the
// given name; empty when it cannot.
TBytes EncodedByFFmpeg(const std::string& Options, const char* Name) {
  const std::filesystem::path P = std::filesystem::temp_directory_path() / Name;
  const std::string Encode = "ffmpeg -hide_banner -loglevel error -nostdin -y " + Options + " '" + P.string() + "'";
  if (std::system(Encode.c_str()) != 0) return {};
  std::ifstream F(P, std::ios::binary);
  TBytes B((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  std::filesystem::remove(P);
  return B;
}

// The test writer's JPEG options for an arithmetic-coded picture.
imagefiles_test::TJpegSpec Arithmetic(bool Progressive) {
  imagefiles_test::TJpegSpec J;
  J.Arithmetic = true;
  J.Progressive = Progressive;
  return J;
}

// A picture Debian's ffmpeg encodes from its test pattern (Size), with the encoder's Options,
// into a file of that Extension; empty when it cannot.
TBytes FfmpegPicture(const std::string& Size, const std::string& Options, const std::string& Extension) {
  return EncodedByFFmpeg("-f lavfi -i testsrc2=size=" + Size + " -frames:v 1 " + Options,
                         ("qor_picture_cost_real." + Extension).c_str());
}

// A lossy WebP of 8000 x 8000 pixels (libwebp), encoded once per run.
TBytes RealWebP() { return FfmpegPicture("8000x8000", "-c:v libwebp -quality 50", "webp"); }

// An interlaced PNG of 7000 x 5000 pixels, its rows filtered as a writer chooses.
TBytes RealInterlacedPng() {
  return FfmpegPicture("7000x5000", "-pix_fmt rgb24 -pred mixed -flags +ildct -c:v png", "png");
}

std::vector<TFormatInput> FormatInputs() {
  using namespace imagefiles_test;
  auto Png = [](int32_t W, int32_t H, uint8_t Type, uint8_t Depth, bool Interlace, bool Trns = false) {
    return [=] { return AnnouncingPng(W, H, Type, Depth, Interlace, Trns); };
  };
  auto Jpeg = [](int32_t Side, int32_t Components, bool Progressive) {
    return [=] { return AnnouncingJpeg(Side, Side, Components, Progressive); };
  };
  return {
      {"PngRgb16k", "p.png", Png(16384, 16384, 2, 8, false)},
      {"PngInterlaced16k", "p.png", Png(16384, 16384, 2, 8, true)},
      {"Png16Bit16k", "p.png", Png(16384, 16384, 2, 16, false)},
      {"PngAlpha16k", "p.png", Png(16384, 16384, 6, 8, false)},
      {"PngInterlacedAlpha16Bit8k", "p.png", Png(8192, 8192, 6, 16, true)},
      {"PngPaletteTrns16k", "p.png", Png(16384, 16384, 3, 8, false, true)},
      {"PngGrey1Bit64kx4k", "p.png", Png(65535, 4096, 0, 1, false)},
      {"JpegBaseline65500", "p.jpg", Jpeg(65500, 3, false)},
      {"JpegProgressive16k", "p.jpg", Jpeg(16384, 3, true)},
      {"JpegProgressive16000", "p.jpg", Jpeg(16000, 3, true)},
      {"JpegArithmetic16000", "p.jpg", [] { return AnnouncingJpeg(16000, 16000, Arithmetic(false)); }},
      {"JpegProgressiveArithmetic16000", "p.jpg", [] { return AnnouncingJpeg(16000, 16000, Arithmetic(true)); }},
      {"JpegGrey65500", "p.jpg", Jpeg(65500, 1, false)},
      {"JpegCmyk65500", "p.jpg", Jpeg(65500, 4, false)},
      {"Gif16k", "p.gif", [] { return AnnouncingGif(16384, 16384, false); }},
      {"GifInterlaced16k", "p.gif", [] { return AnnouncingGif(16384, 16384, true); }},
      {"GifAtlas16k", "p.gif", [] { return AnnouncingGif(16384, 16384, false, 2); }, true},
      {"GifAtlas12x2k", "p.gif", [] { return AnnouncingGif(2048, 2048, false, 12); }, true},
      {"BmpRle8_16k", "p.bmp", [] { return imagefiles_test::RunLengthBmp(16384, 16384, 8); }},
      {"BmpRle4_16k", "p.bmp", [] { return imagefiles_test::RunLengthBmp(16384, 16384, 4); }},
      {"BmpRleTopDown16k", "p.bmp", [] { return imagefiles_test::RunLengthBmp(16384, -16384, 8); }},
      {"Bmp1Bit8k", "p.bmp", [] { return imagefiles_test::PlainBmp(8192, 8192, 1); }},
      {"Bmp4Bit8k", "p.bmp", [] { return imagefiles_test::PlainBmp(8192, 8192, 4); }},
      {"Bmp8Bit8k", "p.bmp", [] { return imagefiles_test::PlainBmp(8192, 8192, 8); }},
      {"Bmp16Bit8k", "p.bmp", [] { return imagefiles_test::PlainBmp(8192, 8192, 16); }},
      {"Bmp16BitFields8k", "p.bmp", [] { return imagefiles_test::PlainBmp(8192, 8192, 16, {0xF800, 0x7E0, 0x1F}); }},
      {"Bmp24Bit8k", "p.bmp", [] { return imagefiles_test::PlainBmp(8192, 8192, 24); }},
      {"Bmp24BitTopDown8k", "p.bmp", [] { return imagefiles_test::PlainBmp(8192, -8192, 24); }},
      {"Bmp32Bit8k", "p.bmp", [] { return imagefiles_test::PlainBmp(8192, 8192, 32); }},
      {"Bmp32BitFields8k", "p.bmp", [] { return imagefiles_test::PlainBmp(8192, 8192, 32, {0xFF0000, 0xFF00, 0xFF}); }},
      {"Gif32Megapixels", "big.gif", [] { return RealGif(false); }},
      {"GifInterlaced32Megapixels", "big.gif", [] { return RealGif(true); }},
      {"Gfx16k", "p.kvgfx", [] { return AnnouncingGfx(16384, 16384); }},
      {"IcoPng16k", "p.ico", [] { return AnnouncingIcon(16384, 16384, false); }},
      {"CurPng16k", "p.cur", [] { return AnnouncingIcon(16384, 16384, true); }},
      {"Tiff16k", "p.tif", [] { return AnnouncingTiff(16000, 16000, 3); }},
      {"TiffAlpha16k", "p.tif", [] { return AnnouncingTiff(16000, 16000, 4); }},
      {"WebpLossy16k", "p.webp", [] { return AnnouncingWebP(16000, 16000, false); }},
      {"WebpLossless16k", "p.webp", [] { return AnnouncingWebP(16000, 16000, true); }},
      {"Tiff100Megapixels", "big.tif", BigTiff},
      {"Webp64Megapixels", "big.webp", RealWebP},
      {"Png100Megapixels", "big.png", BigPng},
      {"PngInterlacedRgba16k", "big.png", InterlacedRgbaPng},
      {"PngInterlaced35Megapixels", "big.png", RealInterlacedPng},
      {"Jpeg24Megapixels", "photo.jpg", Photo},
  };
}

void DrawnFormat(benchmark::State& State, const TFormatInput& F, int32_t RestoreAlpha, int32_t ViewWidth) {
  TInput In;
  In.Key = F.Key + (RestoreAlpha ? "_mask" : "");
  In.ImageName = F.File;
  In.RestoreAlpha = RestoreAlpha;
  In.Animated = F.Animated;
  // A container source takes a name as it stands: the atlas of a GIF is an entry of that name.
  // Entries past the container's bound on an inflated entry are stored as they are.
  In.Files = [&F] {
    TBytes Data = F.Make();
    const int32_t Method = Data.size() > (size_t(1) << 27) ? 0 : 1;
    return std::vector<testsupport::TTestShowEntry>{
        {Utf8ToUnicodeStr(F.File + (F.Animated ? "|framesatlas" : "")), std::move(Data), Method}};
  };
  Drawn(State, In, ViewWidth);
}

// The interlaced 16384 x 16384 picture filling a view of 8192 x 4608: drawn at the device's
// texture limit, from level 1.
void BM_PngInterlacedRgba16kLarge(benchmark::State& State) {
  TInput In{"pnginterlacedlarge", "big.png", 0, [] {
              return std::vector<testsupport::TTestShowEntry>{{u"big.png", InterlacedRgbaPng(), 0}};
            }};
  In.KeyFrame = false;
  In.View = {8192, 4608};
  Run(State, In, [](benchmark::State& S, TSysBitmap* B, int32_t Level) {
    const int32_t Worst = WorstSampleError(B, Level, InterlacedSide, InterlacedSide, &InterlacedRgb);
    S.counters["worst_error"] = Worst;
    if (Worst > 3) S.SkipWithError("the drawn level is not the reduction of the picture");
  });
}
BENCHMARK(BM_PngInterlacedRgba16kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

// An H.264 clip of 7680 x 4320 pixels, three frames, made once per run.
TBytes LargeH264Clip() {
  return EncodedByFFmpeg("-f lavfi -i testsrc2=size=7680x4320:rate=25 -frames:v 3 -c:v libx264 -preset ultrafast "
                         "-pix_fmt yuv420p",
                         "qor_picture_cost_clip.mp4");
}

// A video object without key frames playing each clip, drawn in views of 320 x 180 and 1920 x 1080.
void DrawnClip(benchmark::State& State, const char* Key, const char* Name, TBytes (*Make)(), int32_t ViewWidth) {
  static std::map<std::string, TBytes> Made;
  if (!Made.count(Key)) Made[Key] = Make();
  if (Made[Key].empty()) {
    State.SkipWithError("the clip could not be made");
    return;
  }
  TInput In;
  In.Key = Key;
  In.ImageName = Name;
  In.Clip = true;
  const TBytes& Data = Made[Key];
  In.Files = [&Data, Name] { return std::vector<testsupport::TTestShowEntry>{{Utf8ToUnicodeStr(Name), Data, 0}}; };
  Drawn(State, In, ViewWidth);
}

TBytes GifClip16k() { return imagefiles_test::AnnouncingGif(16384, 16384, false, 3); }

BENCHMARK_CAPTURE(DrawnClip, GifClip16k_320, "gifclip16k", "c.gif", &GifClip16k, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DrawnClip, GifClip16k_1920, "gifclip16k", "c.gif", &GifClip16k, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DrawnClip, H264Clip8k_320, "h264clip8k", "c.mp4", &LargeH264Clip, 320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DrawnClip, H264Clip8k_1920, "h264clip8k", "c.mp4", &LargeH264Clip, 1920)->Unit(benchmark::kMillisecond)->Iterations(3);

const bool FormatsRegistered = [] {
  static const std::vector<TFormatInput> Inputs = FormatInputs();
  for (const TFormatInput& F : Inputs)
    for (const int32_t RestoreAlpha : {0, 1})
      for (const int32_t View : {320, 1920})
        benchmark::RegisterBenchmark(("Format/" + F.Key + (RestoreAlpha ? "_mask_" : "_") + std::to_string(View)).c_str(),
                                     [&F, RestoreAlpha, View](benchmark::State& S) { DrawnFormat(S, F, RestoreAlpha, View); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
