// The sound clip source and its place in the frame-source factory.
#include "media/SoundVideoSource.h"

#include <algorithm>
#include <utility>

#include "foundation/FileTypes.h"
#include "foundation/Lang.h"
#include "foundation/kxFileUtils.h"
#include "imagefiles/SysMusIcoLoader.h"
#include "imaging/PictureSizing.h"
#include "media/kvAudioSource.h"

namespace app {

namespace {

constinit TCreateFrameSourceHook PrevCreate = nullptr;
constinit TFrameSourceExtensionHook PrevIsExtension = nullptr;
constinit bool Registered = false;

bool IsSoundName(const std::u16string& FileName) { return IndexOfFileExt(FileName, SoundClipFileTypes) >= 0; }

bool IsSoundExtension(const std::u16string& FileName) {
  if (IsSoundName(FileName)) return true;
  return PrevIsExtension ? PrevIsExtension(FileName) : true;
}

RefPtr<TFrameSource> CreateSoundSource(RefPtr<TStream> Stream, const std::u16string& FileName,
                                       const TVideoExtParams& ExtParams) {
  if (!Stream) return nullptr;
  if (!IsSoundName(FileName)) return PrevCreate ? PrevCreate(std::move(Stream), FileName, ExtParams) : nullptr;
  return New<TSoundVideoSource>(std::move(Stream), FileName);
}

}  // namespace

TSoundVideoSource::TSoundVideoSource(RefPtr<TStream> AStream, const std::u16string& AFileName)
    : Stream(std::move(AStream)), FileName(AFileName) {
  // The stream in hand first: a sound stored in the show has no file to open by name.
  double Ms = 0;
  const bool Known = GetAudioDuration(Stream.Get(), FileName, Ms) || GetAudioFileDuration(FileName, Ms);
  Params.Width = AudioPreviewSize;
  Params.Height = AudioPreviewSize;
  Params.AspectCode = 0;
  Params.Interlaced = 0;
  Params.FrameRate = SoundClipFrameRate;
  Params.IsRGB = 1;
  Params.FrameCount = Known ? int32_t(std::clamp<int64_t>(Round64(Ms * 0.001 * SoundClipFrameRate), 0, INT32_MAX))
                            : SoundClipUnknownFrames;
  Params.CodecName = ExtractFileExt(FileName);
}

RefPtr<TBitmap> TSoundVideoSource::PictureBitmap() {
  // The picture is made from the name alone, so a sound that only the show holds gets it too.
  if (!Picture) Picture = LoadAudioPreviewImage(FileName);
  // Frames are copied from the picture at the size they are made at.
  const TBitmapSize Frame = LevelSize();
  return ShownPixels(Picture.Get(), TShownSize{double(Frame.Width), double(Frame.Height)}).Bitmap;
}

bool TSoundVideoSource::CopyFrameToImage(TYUVImage* Image) { return CopyPictureToImage(PictureBitmap().Get(), Image); }

bool TSoundVideoSource::CopyFrameToBitmap(TBitmap* Bitmap) { return CopyPictureToBitmap(PictureBitmap().Get(), Bitmap); }

void TSoundVideoSource::Dispose() {
  Picture.Reset();
  Stream.Reset();
  inherited::Dispose();
}

void Initialize_SoundVideoSource() {
  if (Registered) return;
  Registered = true;
  Initialize_SysMusIcoLoader();
  PrevCreate = std::exchange(CreateFrameSourceHook, &CreateSoundSource);
  PrevIsExtension = std::exchange(IsFrameSourceExtensionHook, &IsSoundExtension);
}

}  // namespace app
