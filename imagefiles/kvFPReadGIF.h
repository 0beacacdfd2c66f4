// The GIF reader: the first image of a GIF 87a/89a file, whether more images follow, then the
// following frames one at a time as 32-bit bitmaps, or skipped without decoding.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "imaging/kvBitmap.h"

namespace app {

// Frames with more pixels than this are not decoded (a GIF's 16-bit sizes allow 4 billion).
inline constexpr int64_t MaxGifFramePixels = int64_t(1) << 28;

// Stage: 0 starting, 1 running, 2 ending. Continue may be set to false to stop.
using TFPImageProgress = Method<void(void* Sender, int32_t Stage, uint8_t Percent, bool RedrawNow, const TRect& Rect,
                                     const std::u16string& Message, bool& Continue)>;

class TFPCustomImageReader : public TRefObject {
  using inherited = TRefObject;

public:
  TFPImageProgress OnProgress;

  virtual void Progress(int32_t Stage, uint8_t Percent, bool RedrawNow, const TRect& Rect, const std::u16string& Message,
                        bool& Continue);
};

class TFPPalette : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<uint32_t> Data;  // A8R8G8B8
  int32_t Count = 0;

  virtual void Clear();
  virtual void Add(uint32_t Color);
};

#pragma pack(push, 1)
struct TGifHeader {
  char Signature[3];
  char Version[3];
  uint16_t ScreenWidth;
  uint16_t ScreenHeight;
  uint8_t Packedbit;
  uint8_t BackgroundColor;
  uint8_t AspectRatio;
};
struct TGifImageDescriptor {
  uint16_t Left;
  uint16_t Top;
  uint16_t Width;
  uint16_t Height;
  uint8_t Packedbit;
};
struct TGifGraphicsControlExtension {
  uint8_t BlockSize;
  uint8_t Packedbit;
  uint16_t DelayTime;
  uint8_t ColorIndex;
  uint8_t Terminator;
};
#pragma pack(pop)
static_assert(sizeof(TGifHeader) == 13);
static_assert(sizeof(TGifImageDescriptor) == 9);
static_assert(sizeof(TGifGraphicsControlExtension) == 6);

// Takes row Y of an image (0 = top) as colour-table indices.
using TGifRowSink = std::function<void(int32_t Y, const uint8_t* Indices)>;
// Asked once, before the first row of an interlaced image whose rows go to a sink: how many
// picture rows a band takes (0, or the height: the whole image at once), given what the reader
// keeps per band boundary to enter the band again (BoundaryBytes).
using TGifBandPlan = std::function<int32_t(int64_t BoundaryBytes)>;
// Picture rows Top .. Bottom - 1 have all gone to the sink.
using TGifBandDone = std::function<void(int32_t Top, int32_t Bottom)>;
// Asked once, before the first row of an image whose rows go to a sink: the picture rows First ..
// End - 1 the sink takes (set as the whole image when asked).
using TGifRowsWanted = std::function<void(int32_t& First, int32_t& End)>;

class TFPReaderGif : public TFPCustomImageReader {
  using inherited = TFPCustomImageReader;

public:
  // Set before ReadFirstImage or ReadFrame: the image's rows go to the sink as they are decoded
  // instead of into a bitmap (which stays null), in picture order for a plain image, pass by pass
  // for an interlaced one; either way only the rows a code can reach are held.
  TGifRowSink RowSink;
  // With a row sink and a plan, an interlaced first image is decoded band after band of picture
  // rows: the sink gets the rows of one band, pass by pass, before any row of the next. The first
  // band comes while the whole data is decoded once; where each pass enters each later band is
  // kept then (the decoder's code table and position, and its window of rows), so that each
  // later band decodes only its own part again. BandBytes tells the most that was kept at once.
  TGifBandPlan BandPlan;
  TGifBandDone BandDone;
  int64_t BandBytes = 0;
  // With a row sink, the rows it takes: only they go to it, the image's data is decoded no further
  // than its stored rows reach them (the rest skipped), and the bands of a banded image cover them.
  TGifRowsWanted RowsWanted;
  // Set before ReadFirstImage or ReadFrame: the image's descriptor and colour table are read, its
  // size checked against the data, its data skipped (nothing is decoded; Prepared tells whether
  // the image would have been), and whether more images follow the first is found as always.
  bool DescriptorOnly = false;

  // Packed records placed on aligned addresses, so that their 16-bit fields are aligned too.
  alignas(4) TGifHeader Header{};
  alignas(4) TGifImageDescriptor Descriptor{};
  alignas(4) TGifGraphicsControlExtension GraphicsCtrlExt{};
  bool FGraphicsCtrlExt = false;  // read for the current image
  bool MoreImages = false;
  int32_t LoopCount = 1;
  bool Netscape = false;
  RefPtr<TFPPalette> GlobalPalette;
  RefPtr<TFPPalette> LocalPalette;
  TFPPalette* Palette = nullptr;  // the one in use
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  bool FInterlace = false;
  bool FTransparent = false;
  int32_t FTransparentIndex = 0;
  uint32_t FSavedColor = 0;
  TFPPalette* FSavedPalette = nullptr;  // where FSavedColor goes back
  std::vector<uint8_t> FPixels;         // index buffer: the whole image, or the rows a sink waits for
  int32_t FWindowRows = 0;              // rows FPixels holds
  // Where the blocks after the header and the global colour table start: ReadFrame from there
  // reads the first image again (ReadFirstImage must have read the header).
  int64_t ImagesStart = 0;

  bool CheckHeader(TStream* Stream);
  // Bitmap: a new A8R8G8B8 bitmap of the first image's own size, or null.
  bool ReadFirstImage(TStream* Stream, RefPtr<TDirectBitmap>& Bitmap);
  bool ReadFrame(TStream* Stream, RefPtr<TDirectBitmap>& Bitmap);
  bool SkipFrame(TStream* Stream);
  virtual void IndicesToBitmap(TDirectBitmap* Bitmap);
  // Whether the last image's descriptor and size were accepted (its data may still be damaged).
  bool Prepared() const { return FPrepared; }

  int32_t ScreenWidth() const { return Header.ScreenWidth; }
  int32_t ScreenHeight() const { return Header.ScreenHeight; }
  // Bits 2-7 of the graphic-control packed byte.
  int32_t Disposal() const { return GraphicsCtrlExt.Packedbit >> 2; }

protected:
  void Dispose() override;

private:
  uint8_t NextBlock(TStream* Stream);
  bool ReadPalette(TStream* Stream, TFPPalette* Pal, int32_t SizeBits);
  // Moves past the blocks before the next image's separator; false at the trailer.
  bool SeekImageSeparator(TStream* Stream);
  // The nine bytes after an image separator, into Descriptor.
  bool ReadDescriptorFields(TStream* Stream);
  bool ReadImageDescriptor(TStream* Stream);
  bool PrepareImage(int64_t DataLeft);
  bool DecodeImage(TStream* Stream);
  void RestorePalette();
  bool ReadImage(TStream* Stream, RefPtr<TDirectBitmap>& Bitmap);
  // Every row of the decoded image, with its row in the picture.
  void ForEachRow(const TGifRowSink& Row);
  // The picture row of the image's Stored-th row (interlaced images store theirs pass by pass).
  int32_t PictureRow(int32_t Stored) const;
  // The rows of pass Pass of an interlaced image.
  int32_t PassRows(int32_t Pass) const;
  // The stored rows up to the last one above picture row End.
  int32_t StoredRowsBelow(int32_t End) const;
  bool FPrepared = false;
};

}  // namespace app
