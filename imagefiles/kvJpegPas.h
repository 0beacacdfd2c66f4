// The program's layer over libjpeg: the compressed file kept in memory (TJPEGData), header
// reading and decoding at 1/1, 1/2, 1/4 or 1/8 scale into a memory bitmap (TJpegLoader),
// throttled progress, library errors turned into the program's exception, and the search for
// an embedded ICC profile.
#pragma once

#include <climits>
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
  // A file of several scans: the row of blocks by which every scan's data has ended (-1: it may go
  // on to the bottom), found by the first decode and the same at every scale.
  static constexpr int32_t NotLookedFor = -2;
  int32_t ScanDataEnd = NotLookedFor;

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

// Where the rows of a decode go (TJpegLoader::DecodeRows), top to bottom, each once.
class TJpegRowSink {
public:
  virtual ~TJpegRowSink() = default;
  // Before the first row: the output's size and bytes per pixel (1: the loader's colour-map
  // indices, or grey values when it has no colour table; 3: blue, green, red). The loader's
  // colour table is set by the time rows are written.
  virtual void Begin(int32_t Width, int32_t Height, int32_t BytesPerPixel) = 0;
  // The memory where the library writes row Y. The sink keeps it as it is until it has been asked
  // for 48 rows more (Repeat reads the rows it repeats back from there).
  virtual uint8_t* Row(int32_t Y) = 0;
  // Rows From .. To - 1 are written.
  virtual void Written(int32_t From, int32_t To) = 0;
  // The data ended before the picture did: rows Y to the bottom are what the library makes of no
  // data, each the same as the row Period rows above it (Period is at most 16; those rows are
  // written already).
  virtual void Repeat(int32_t Y, int32_t Period) = 0;
  // The rows the sink takes end before this one: the decode stops there.
  virtual int32_t EndRow() const { return INT32_MAX; }
};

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
  //
  // A file whose data ends early (cut short, or a marker where the data should go on) gives the
  // picture libjpeg gives: the rows the data holds and below them the library's picture of no data
  // (grey for Huffman-coded data); but its cost follows the data, not the size its header
  // announces. A single Huffman-coded scan is decoded two rows of blocks below its data's end and
  // the rest repeated, what follows the cut not read; data that ends within the first row of
  // blocks raises the library's error: nothing of the picture is there to show. A file of several
  // scans is shown only the rows of blocks its data reaches (libjpeg reads such a file whole into
  // a buffer of every block's coefficients before its first row). Arithmetic-coded data, whose
  // decoder goes on with zero bits past its end (an encoder may drop them), is decoded on until
  // its rows settle, and no further than as many rows of blocks again as the data reached; since a
  // few bytes of it may go on through any number of rows, it is taken to reach no more than 256
  // blocks a byte in a single scan and 16 in several, the last rows made repeating below.
  RefPtr<TDirectBitmap> Decode(int32_t ScaleExponent);
  // The same decode with its rows handed to Sink instead of a bitmap, always in one pass
  // (ProgressiveDisplay does not apply), and ended after the last row the sink takes.
  void DecodeRows(int32_t ScaleExponent, TJpegRowSink& Sink);
  // The rows the library made in the last decode: the picture's height, or fewer when the data
  // ended early.
  int32_t RowsDecoded = 0;

protected:
  void Dispose() override;

private:
  void Run(int32_t ScaleExponent, TJpegRowSink& Sink, bool AllowBuffered);
};

// The embedded ICC profile: the APP2 segments tagged "ICC_PROFILE" before the first scan, their
// data joined in the order of their sequence numbers. Empty when there is none, or when a chunk
// is missing, cut short or numbered against the others (a partial profile is no profile). Never
// raises: malformed marker sequences end the scan with a log line.
std::vector<uint8_t> ReadJpegIccProfile(TStream* Stream);

}  // namespace app
