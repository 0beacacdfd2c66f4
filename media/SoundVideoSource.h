// Sound-only clips: the sound's length as a run of frames at 60 per second, every frame showing
// the picture the image loaders make for the sound file (a page with a note and its extension),
// at the level frames are asked for.
#pragma once

#include <string>

#include "imaging/kvImage.h"
#include "media/kvVideoSource.h"

namespace app {

inline constexpr const char16_t* SoundClipFileTypes = u"mp3 wma ogg wav m4a flac";
inline constexpr double SoundClipFrameRate = 60;
inline constexpr int32_t SoundClipUnknownFrames = 999999;

class TSoundVideoSource : public TFrameSource {
  using inherited = TFrameSource;

public:
  RefPtr<TStream> Stream;
  std::u16string FileName;
  RefPtr<TImage> Picture;  // loaded on the first frame and kept

  TSoundVideoSource(RefPtr<TStream> AStream, const std::u16string& AFileName);

  bool GoToFrame(int32_t) override { return true; }
  bool CopyFrameToImage(TYUVImage* Image) override;
  bool CopyFrameToBitmap(TBitmap* Bitmap) override;

protected:
  void Dispose() override;

private:
  // The picture at the size of the source's frames (the level covering it); null without one.
  RefPtr<TBitmap> PictureBitmap();
};

void Initialize_SoundVideoSource();

}  // namespace app
