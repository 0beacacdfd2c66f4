// Animated GIFs as clips: frames composed by the GIF disposal rules on demand into one screen
// that every frame reuses, every tenth composed frame kept (within a bound of bytes, the least
// recently used given up first) so that seeking stays cheap, and the frame of a time chosen by
// the images' delays (a delay of 0 counts as 50 ms) on a frame rate of the shortest delay. The
// screen, the kept screens and every image read are at the level frames are asked for (the
// composition the atlas shares), never coarser, and never finer than a screen of
// MaxGifAtlasPixels: no image is decoded when the clip is opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/SysGifLoader.h"
#include "imagefiles/kvFPReadGIF.h"
#include "media/kvVideoSource.h"

namespace app {

inline constexpr int32_t GifKeyFrameInterval = 10;
// What the kept key screens of one clip may take together; a screen larger than this keeps none
// (seeks then compose from the first image, each image at the cost of its own size).
inline constexpr int64_t GifKeyFrameBytes = int64_t(32) << 20;
// Animations that loop for ever report this many frames.
inline constexpr int32_t GifEndlessFrameCount = 1000000;

// One image of the animation, recorded by the scan.
class TGifFrameData : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TDirectBitmap> KeyBitmap;  // the composed picture of a key frame once built
  TGifImageDescriptor Descriptor{};
  TGifGraphicsControlExtension Control{};
  TGifFill Fill;           // where its transparent pixels come from
  int32_t DelayMs = 0;
  int64_t StreamPos = 0;   // just after this image: the next one is read from here
  bool IsRestoreSource = false;  // a later image, not the next, is filled from this frame
  int64_t LastUse = 0;     // of KeyBitmap, on the source's use count

  bool IsKeyFrame(int32_t Index) const { return Index % GifKeyFrameInterval == 0; }
  int32_t Disposal() const { return Control.Packedbit >> 2; }

protected:
  void Dispose() override;
};

class TGifVideoSource : public TFrameSource {
  using inherited = TFrameSource;

public:
  RefPtr<TStream> Stream;
  RefPtr<TFPReaderGif> Reader;
  bool HeaderOk = false;
  int32_t ScreenWidth = 0, ScreenHeight = 0;
  std::vector<RefPtr<TGifFrameData>> Frames;
  int64_t ImagesStart = 0;       // where image 0 is read from
  RefPtr<TDirectBitmap> Canvas;  // the screen at the level, every frame composed in; it holds frame LastIndex
  int32_t LastIndex = -1;
  RefPtr<TDirectBitmap> Kept;    // the latest composed restore source ("restore to previous" reads it)
  int32_t KeptIndex = -1;
  int64_t KeyBytes = 0;          // held by the key screens
  int64_t KeyByteLimit = GifKeyFrameBytes;
  int64_t TotalMs = 0;
  std::u16string FileName;
  int32_t Current = 0;
  int32_t ImageReads = 0;  // images decoded (the scan decodes none)

  TGifVideoSource(RefPtr<TStream> AStream, const std::u16string& AFileName);

  // Reads the file's image descriptors once; false when it is no animation that can be played.
  bool Scan();
  // The finest level is the first whose screen fits MaxGifAtlasPixels; a change of level gives up
  // the screen and every kept one.
  int32_t SetLevel(int32_t ALevel) override;
  // The image of frame N of the clip's frame rate (by the delays and the loop count).
  int32_t ImageAtFrame(int32_t N) const;
  // The composed picture of image N; it belongs to the source.
  TDirectBitmap* Render(int32_t N);

  bool GoToFrame(int32_t Index) override;
  bool CopyFrameToImage(TYUVImage* Image) override;
  bool CopyFrameToBitmap(TBitmap* Bitmap) override;

protected:
  void Dispose() override;

private:
  int64_t UseCount = 0;

  // A kept picture of image N, or null.
  TDirectBitmap* Stored(int32_t N);
  // Image N composed onto the canvas, which holds the frame it is filled from (HasBase), or
  // nothing to fill from.
  void ComposeOnCanvas(int32_t N, bool HasBase);
  TBitmapSize Screen() const { return {ScreenWidth, ScreenHeight}; }
  // Bytes of one screen at the level.
  int64_t ScreenBytes() const;
  // Keeps a copy of the canvas (frame N) when N is a key frame or a restore source.
  void Remember(int32_t N);
  // Gives up the least recently used key screens until Bytes more fit the bound.
  bool MakeRoomForKey(int64_t Bytes);
  RefPtr<TDirectBitmap> CanvasCopy() const;
};

void Initialize_GifVideoSource();

}  // namespace app
