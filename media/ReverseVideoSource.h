// A clip served in any order and cheaply backwards: frames are decoded in windows of 20 forward
// into a memory cache of raw 4:2:0 planes, so that stepping back one frame at a time decodes
// each window once and reads the rest from memory. The planes are those of the file's source at
// its level: a change of level empties the cache.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/SysBitmap.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/kvVideoSource.h"

namespace app {

// A decoded picture as three 8-bit planes: Y of the full size, U and V of half the size.
class TSimpleYUV : public TYUVImage {
  using inherited = TYUVImage;

public:
  RefPtr<TSysBitmap> Planes[3];

  TSimpleYUV(int32_t AWidth, int32_t AHeight);

  RefPtr<TBitmap> LockPlane(int32_t Index) override;
  bool UnlockPlane(int32_t Index, RefPtr<TBitmap> Bitmap) override;
  void PrepareTextures() override {}

  // Black, in the limited range decoders give.
  void Clear();
  // The planes as a 4:2:0 picture.
  TFFPicture Picture() const;

protected:
  void Dispose() override;
};

inline constexpr int32_t ReverseWindowFrames = 20;

class TReverseMonitor : public TRefObject {
  using inherited = TRefObject;

public:
  struct TSlot {
    int32_t FrameIndex = -1;
    int64_t Offset = 0;  // where the frame's planes start in Cache
  };

  RefPtr<TFrameSource> Inner;
  std::vector<uint8_t> Cache;
  std::array<TSlot, ReverseWindowFrames> Slots;

  explicit TReverseMonitor(RefPtr<TFrameSource> AInner);

  // Frame Index as a picture of its own: from the cache, else after decoding the window of 20
  // frames that ends with it. A frame that cannot be decoded is black and is not kept.
  RefPtr<TSimpleYUV> Frame(int32_t Index);
  // The file's source at ALevel (see TVideoSource.SetLevel); the level it answers.
  int32_t SetLevel(int32_t ALevel);

protected:
  void Dispose() override;

private:
  int64_t FrameBytes() const;
  RefPtr<TSimpleYUV> NewFrame() const;
  void Store(const TSimpleYUV* Frame);
  void Load(int64_t Offset, TSimpleYUV* Frame) const;
  bool Decode(int32_t Index, TSimpleYUV* Frame);
  void DecodeWindow(int32_t Index, TSimpleYUV* Result);
};

class TReverseSource : public TFrameSource {
  using inherited = TFrameSource;

public:
  RefPtr<TSimpleYUV> Current;
  RefPtr<TReverseMonitor> Monitor;

  // Takes over the file's source; a null one is an assertion failure.
  explicit TReverseSource(RefPtr<TFrameSource> Inner);

  bool GoToFrame(int32_t Index) override;
  bool CopyFrameToImage(TYUVImage* Image) override;
  bool CopyFrameToBitmap(TBitmap* Bitmap) override;
  int32_t SetLevel(int32_t ALevel) override;
  TFloatPoint LevelScale() override;

protected:
  void Dispose() override;

private:
  RefPtr<TFFVideoFormatConvertor> Convertor;  // for pictures the plain copies cannot take
};

}  // namespace app
