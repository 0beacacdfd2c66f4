// The program's layer over libjpeg: the compressed file kept in memory (TJPEGData), header
// reading and decoding at 1/1, 1/2, 1/4 or 1/8 scale into a memory bitmap (TJpegLoader),
// throttled progress, library errors turned into the program's exception, and the search for
// an embedded ICC profile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "imagefiles/kvjstream.h"
#include "imaging/kvBitmap.h"

namespace app {

class TJPEGData : public TRefObject {
  using inherited = TRefObject;

public:
  std::unique_ptr<TJStream> Stream = std::make_unique<TJStream>();
  int32_t Height = 0;
  int32_t Width = 0;
  // CMYK, YCCK or an unidentified colour space: not decoded.
  bool Unsupported = false;

protected:
  void Dispose() override;
};

// Stage: 0 starting, 1 running, 2 ending.
using TJpegProgressEvent = Method<void(void* Sender, uint8_t Stage, uint8_t PercentDone, bool RedrawNow,
                                       const TRect& Rect, const std::u16string& Message)>;

struct TJpegDefaults {
  bool Grayscale = false;
  bool BestQuality = false;
  uint8_t PixelFormat = 0;  // 0 = 24 bits per pixel, 1 = 8 bits (palette)
  bool ProgressiveDisplay = false;
  int32_t Scale = 0;
  bool Smoothing = true;
};
// Every new loader starts from these options.
extern constinit TJpegDefaults JpegDefaults;

// Decoded pictures larger than this are refused before anything is allocated for them: a
// header of a few bytes can announce a picture of 4 billion pixels.
inline constexpr int64_t MaxJpegPixels = int64_t(1) << 28;

class TJpegLoader : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TJPEGData> Data;
  uint8_t ColorTable[256][3] = {};  // blue, green, red
  int32_t ColorCount = 0;
  bool Grayscale = false;
  bool BestQuality = false;
  uint8_t PixelFormat = 0;
  bool ProgressiveDisplay = false;
  int32_t Scale = 0;
  bool Smoothing = true;
  TJpegProgressEvent OnProgress;

  TJpegLoader();

  // Takes min(MaxBytes, what is left) bytes of Stream and reads the header; library errors
  // raise EAssertionFailed "JPEG error #n".
  void LoadFromStream(TStream* Stream, int64_t MaxBytes);
  TBitmapSize GetImageSize() const;
  // The picture at scale 1/2^ScaleExponent (sizes rounded up): "R8G8B8" (blue, green, red), or
  // "Y8" colour-map indices when PixelFormat is 1 or the output is greyscale.
  RefPtr<TDirectBitmap> Decode(int32_t ScaleExponent);

protected:
  void Dispose() override;
};

// The embedded ICC profile: the APP2 segments tagged "ICC_PROFILE" before the first scan, their
// data joined in the order of their sequence numbers. Empty when there is none, or when a chunk
// is missing, cut short or numbered against the others (a partial profile is no profile). Never
// raises: malformed marker sequences end the scan with a log line.
std::vector<uint8_t> ReadJpegIccProfile(TStream* Stream);

}  // namespace app
