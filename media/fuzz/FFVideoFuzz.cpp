// Media files from shows, through FFmpeg: any bytes are opened by the stream access (probed from
// the data alone), and every frame the decoder gives is timed, copied into a 24-bit bitmap and
// into Y, U and V planes; a seek back to the start decodes again. What FFmpeg makes of the bytes
// (sizes, times, formats, side data, tags) is what the program's own code must survive.
//
// FFmpeg's libraries are this build's (Debian's), not instrumented: the findings are the
// program's. They run with the program's own limits. Bounds: 40 frames a pass; a frame above
// 16 megapixels is decoded but not copied (its copy costs its size, every row the same code).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvLibUtils.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "media/Media.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/fuzz/MediaFuzzSupport.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

constexpr int32_t MaxFrames = 40;
constexpr int64_t MaxPixels = 4096 * 4096;

// 8-bit or 16-bit planes in memory, made for the size of the first picture.
class TPlanes : public TYUVImage {
public:
  RefPtr<TSysBitmap> Plane[3];
  TPlanes(int32_t W, int32_t H, bool High) : TYUVImage(W, H) {
    TPixelFormat* F = High ? PixelFormatY16 : PixelFormatY8;
    Plane[0] = CreateSysBitmap(W, H, F);
    Plane[1] = CreateSysBitmap((W + 1) / 2, (H + 1) / 2, F);
    Plane[2] = CreateSysBitmap((W + 1) / 2, (H + 1) / 2, F);
  }
  RefPtr<TBitmap> LockPlane(int32_t Index) override {
    return Index >= 0 && Index < 3 ? RefPtr<TBitmap>(Plane[Index].Get()) : nullptr;
  }
  bool UnlockPlane(int32_t, RefPtr<TBitmap> B) override { return B != nullptr; }
  void PrepareTextures() override {}
};


void Decode(TFFMpegVideo* V) {
  RefPtr<TSysBitmap> Bitmap;
  RefPtr<TPlanes> Planes;
  RefPtr<TFFVideoFormatConvertor> Convertor;
  for (int32_t I = 0; I < MaxFrames && V->DecodeNextFrame(INT64_MIN); ++I) {
    // Without a filter every frame decoded at any time is a picture.
    Check(V->Output != nullptr && V->Frame.Valid, "a decoded frame without a picture");
    const int32_t W = V->Frame.Width, H = V->Frame.Height;
    if (W < 1 || H < 1 || int64_t(W) * H > MaxPixels) continue;
    if (!Bitmap || Bitmap->Width != W || Bitmap->Height != H) Bitmap = CreateSysBitmap(W, H, PixelFormatR8G8B8);
    V->CopyFrameToBitmap(Bitmap);
    if (!Planes) Planes = New<TPlanes>(W, H, V->Info.BitDepth > 8);
    FFFrameToTexture(Planes, TFFPicture::Of(V->Output), V->Frame.PixelFormat, Convertor);
  }
}


}  // namespace

void SetUp() {
  SetUpMediaFuzzing(APP_FFMPEG_LIB_DIR);
  SetMemoryCeilings(PictureAllocationCeilingMb, PictureResidentCeilingMb);
}

std::vector<TSeed> Seeds() {
  // Small clips of the containers and codecs shows hold, encoded by Debian's ffmpeg.
  return EncodeSeeds("qor-ffvideo-seeds", "testsrc2=size=48x32:rate=10", "-frames:v 6",
                     {
                         {"mpeg4.mp4", "-c:v mpeg4 -bf 2"},
                         {"mpeg2.ts", "-c:v mpeg2video -flags +ilme+ildct"},
                         {"h264.mkv", "-c:v libx264 -preset ultrafast"},
                         {"ffv1-10bit.mkv", "-c:v ffv1 -pix_fmt yuv420p10le"},
                         {"mjpeg.avi", "-c:v mjpeg"},
                         {"rgba.mov", "-c:v png -pix_fmt rgba"},
                     });
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TMemoryStream> S = StreamOfInput(Data, Size);
  RefPtr<TFFMpegVideo> V = New<TFFMpegVideo>();
  if (!V->Open(S, u"")) {
    Check(V->StreamCount == -1 && V->FirstVideoStream == -1, "a refused file left counts behind");
    return;
  }
  Check(V->VideoStreamCount <= V->StreamCount, "more video streams than streams");
  V->GetFileInfo();
  Decode(V);
  V->SeekPrecise(0);
  Decode(V);
}

}  // namespace app::fuzz
