#include "media/ffmpeg/FFMpegStillLoader.h"

#include <vector>

#include "foundation/kxFileUtils.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/kvPixelFormat.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegUtils2.h"

namespace app {

namespace {

// The first frame FFmpeg decodes, in 32-bit pixels when it has alpha, else 24-bit; null when
// there is none.
RefPtr<TSysBitmap> DecodeFirstFrame(TFFMpegVideo* Video, TStream* Stream, const std::u16string& FileName) {
  RefPtr<TSysBitmap> Bitmap;
  if (!Video->Open(Stream, ExtractFileExt(FileName))) return Bitmap;
  if (Video->DecodeNextFrame(0) && Video->Frame.Width > 0 && Video->Frame.Height > 0) {
    TPixelFormat* Format = FFPixelFormatHasAlpha(Video->Frame.PixelFormat) ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
    Bitmap = CreateSysBitmap(Video->Frame.Width, Video->Frame.Height, Format);
    if (Bitmap && !Video->CopyFrameToBitmap(Bitmap.Get())) Bitmap.Reset();
  }
  Video->Close();
  return Bitmap;
}

}  // namespace

void RegisterFFmpegImageTypes(std::span<const std::u16string> Extensions) {
  const std::vector<std::u16string> Copy(Extensions.begin(), Extensions.end());
  RegisterImageLoader(&LoadFFmpegStillStore, Copy);
}

RefPtr<TBitmapStore> LoadFFmpegStillStore(RefPtr<TStream> Stream, const std::u16string& FileName, const TStoreHook& Hook) {
  if (!Stream || !LoadFFMpegLibraries(0)) return nullptr;
  const int64_t Position = Stream->GetPosition();
  RefPtr<TFFMpegVideo> Video = New<TFFMpegVideo>();
  Video->UseHWRequest = false;  // one picture: software decoding
  RefPtr<TSysBitmap> Bitmap = DecodeFirstFrame(Video.Get(), Stream.Get(), FileName);
  Video.Reset();
  if (!Bitmap) {
    Stream->SetPosition(Position);
    return nullptr;
  }
  return New<TWrapperBitmapStore>(FileName, std::move(Bitmap), Hook);
}

}  // namespace app
