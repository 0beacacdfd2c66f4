// Decoding a 1080p H.264 clip (100 frames, 4 seconds at 25 frames a second, encoded at first run
// by Debian's ffmpeg with x264) through the video decoder: frames only, frames into 32-bit
// bitmaps, frames into 8-bit Y, U and V planes; and the ffmpeg command decoding the same file to
// nothing, both on one thread, as the yardstick. The decoder runs on this build's FFmpeg
// libraries (Debian's own here), so the difference is the program's own work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileStream.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "media/Media.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegUtils2.h"

namespace {

using namespace app;

constexpr int32_t Frames = 100;

// 8-bit planes in memory.
class TPlanes : public TYUVImage {
public:
  RefPtr<TSysBitmap> Plane[3];
  TPlanes(int32_t W, int32_t H) : TYUVImage(W, H) {
    Plane[0] = CreateSysBitmap(W, H, PixelFormatY8);
    Plane[1] = CreateSysBitmap((W + 1) / 2, (H + 1) / 2, PixelFormatY8);
    Plane[2] = CreateSysBitmap((W + 1) / 2, (H + 1) / 2, PixelFormatY8);
  }
  RefPtr<TBitmap> LockPlane(int32_t Index) override {
    return Index >= 0 && Index < 3 ? RefPtr<TBitmap>(Plane[Index].Get()) : nullptr;
  }
  bool UnlockPlane(int32_t, RefPtr<TBitmap> B) override { return B != nullptr; }
  void PrepareTextures() override {}
};

struct TFixture {
  std::filesystem::path Clip;
  bool Ready = false;
};

TFixture& Fixture() {
  static TFixture* F = [] {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_media();
    auto* R = new TFixture;
    // The program's path rules keep a path with two leading slashes as it is.
    SetFFMpegFolder(u"/" + Utf8ToUnicodeStr(APP_FFMPEG_LIB_DIR));
    R->Clip = std::filesystem::path(APP_BENCH_TMP) / "h264-1080p.mp4";
    std::filesystem::create_directories(R->Clip.parent_path());
    const std::string Encode = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                               "testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(Frames) +
                               " -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p '" + R->Clip.string() + "'";
    R->Ready = LoadFFMpegLibraries(0) && (std::filesystem::exists(R->Clip) || std::system(Encode.c_str()) == 0);
    return R;
  }();
  return *F;
}

enum TOutput { NoOutput, Bitmaps, Planes };

void DecodeClip(benchmark::State& State, TOutput Out) {
  TFixture& F = Fixture();
  if (!F.Ready) {
    State.SkipWithError("no FFmpeg or no clip");
    return;
  }
  RefPtr<TSysBitmap> Bitmap = CreateSysBitmap(1920, 1080, PixelFormatA8R8G8B8);
  RefPtr<TPlanes> Image = New<TPlanes>(1920, 1080);
  RefPtr<TFFVideoFormatConvertor> Convertor;
  int64_t Decoded = 0;
  for (auto _ : State) {
    RefPtr<TFFMpegVideo> V = New<TFFMpegVideo>();
    RefPtr<TStream> S = OpenFileForRead(u"/" + Utf8ToUnicodeStr(F.Clip.string()));
    if (!S || !V->Open(S, u".mp4")) {
      State.SkipWithError("the clip does not open");
      return;
    }
    while (V->DecodeNextFrame(INT64_MIN)) {
      ++Decoded;
      if (Out == Bitmaps && !V->CopyFrameToBitmap(Bitmap)) State.SkipWithError("no bitmap");
      if (Out == Planes && !FFFrameToTexture(Image, TFFPicture::Of(V->Output), V->Frame.PixelFormat, Convertor))
        State.SkipWithError("no planes");
    }
  }
  State.counters["fps"] = benchmark::Counter(double(Decoded), benchmark::Counter::kIsRate);
}

void BM_DecodeOnly(benchmark::State& State) { DecodeClip(State, NoOutput); }
void BM_DecodeToBitmaps(benchmark::State& State) { DecodeClip(State, Bitmaps); }
void BM_DecodeToPlanes(benchmark::State& State) { DecodeClip(State, Planes); }
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeToBitmaps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeToPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ffmpeg command on the same file, to nothing; the time includes starting the process.
void BM_FfmpegNull(benchmark::State& State) {
  TFixture& F = Fixture();
  if (!F.Ready) {
    State.SkipWithError("no FFmpeg or no clip");
    return;
  }
  const std::string Cmd = "ffmpeg -hide_banner -loglevel error -nostdin -threads " + std::to_string(State.range(0)) +
                          " -i '" + F.Clip.string() + "' -f null -";
  for (auto _ : State)
    if (std::system(Cmd.c_str()) != 0) State.SkipWithError("ffmpeg failed");
  State.counters["fps"] = benchmark::Counter(double(Frames) * double(State.iterations()), benchmark::Counter::kIsRate);
  State.SetLabel(State.range(0) == 1 ? "one thread" : "threads: ffmpeg's choice");
}
BENCHMARK(BM_FfmpegNull)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
