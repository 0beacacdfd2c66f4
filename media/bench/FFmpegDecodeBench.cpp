// Decoding a 1080p H.264 clip (100 frames, 4 seconds at 25 frames a second, encoded at first run
// by Debian's ffmpeg with x264) through the video decoder: frames only, frames into 32-bit
// bitmaps, frames into 8-bit Y, U and V planes; and, as the yardstick, the decoder against
// FFmpeg's own API decoding the same file to frames in the same process (BM_DecodeVsFFmpeg:
// one thread each, alternating, paired CPU-time medians and their ratio; no process start-up
// in either). The decoder runs on this build's FFmpeg libraries (Debian's own here), so the
// difference is the program's own work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/BaseUtils.h"
#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxFileStream.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "media/Media.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/_MyUtils.h"
#include "testsupport/BenchPeers.h"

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

// The decoder on the whole clip, frames only, on this thread; the number of frames.
int64_t DecodeWithDecoder(const std::filesystem::path& Clip) {
  RefPtr<TFFMpegVideo> V = New<TFFMpegVideo>();
  V->ThreadCount = 1;
  RefPtr<TStream> S = OpenFileForRead(u"/" + Utf8ToUnicodeStr(Clip.string()));
  if (!S || !V->Open(S, u".mp4")) return 0;
  int64_t Frames = 0;
  while (V->DecodeNextFrame(INT64_MIN)) ++Frames;
  return Frames;
}

// FFmpeg's own API on the same file (its own file reading), one thread, to frames only.
int64_t DecodeWithFFmpeg(const std::filesystem::path& Clip) {
  AVFormatContext* Format = nullptr;
  if (ff::avformat_open_input(&Format, Clip.string().c_str(), nullptr, nullptr) < 0) return 0;
  ScopeExit CloseInput([&] { ff::avformat_close_input(&Format); });
  if (ff::avformat_find_stream_info(Format, nullptr) < 0) return 0;
  int Index = -1;
  for (unsigned I = 0; I < Format->nb_streams && Index < 0; ++I)
    if (Format->streams[I]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) Index = int(I);
  if (Index < 0) return 0;
  const AVCodec* Codec = ff::avcodec_find_decoder(Format->streams[Index]->codecpar->codec_id);
  AVCodecContext* Context = Codec ? ff::avcodec_alloc_context3(Codec) : nullptr;
  ScopeExit FreeContext([&] { ff::avcodec_free_context(&Context); });
  if (!Context || ff::avcodec_parameters_to_context(Context, Format->streams[Index]->codecpar) < 0) return 0;
  Context->thread_count = 1;
  if (ff::avcodec_open2(Context, Codec, nullptr) < 0) return 0;
  AVPacket* Packet = ff::av_packet_alloc();
  AVFrame* Frame = ff::av_frame_alloc();
  ScopeExit FreeFrames([&] {
    ff::av_packet_free(&Packet);
    ff::av_frame_free(&Frame);
  });
  int64_t Frames = 0;
  auto Receive = [&] {
    while (ff::avcodec_receive_frame(Context, Frame) == 0) {
      ++Frames;
      ff::av_frame_unref(Frame);
    }
  };
  while (ff::av_read_frame(Format, Packet) >= 0) {
    if (Packet->stream_index == Index && ff::avcodec_send_packet(Context, Packet) >= 0) Receive();
    ff::av_packet_unref(Packet);
  }
  ff::avcodec_send_packet(Context, nullptr);
  Receive();
  return Frames;
}

void BM_DecodeVsFFmpeg(benchmark::State& State) {
  TFixture& F = Fixture();
  if (!F.Ready) {
    State.SkipWithError("no FFmpeg or no clip");
    return;
  }
  if (DecodeWithDecoder(F.Clip) != Frames || DecodeWithFFmpeg(F.Clip) != Frames) {
    State.SkipWithError("a decoder does not give every frame");
    return;
  }
  bench::MeasureAgainstPeer(
      State, [&] { benchmark::DoNotOptimize(DecodeWithDecoder(F.Clip)); },
      [&] { benchmark::DoNotOptimize(DecodeWithFFmpeg(F.Clip)); });
}
BENCHMARK(BM_DecodeVsFFmpeg)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
