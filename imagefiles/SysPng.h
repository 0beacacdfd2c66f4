// The PNG reader: a PNG file becomes a list of its chunks plus one decoded image (packed grey or
// palette indices, or blue-green-red bytes, with a separate alpha plane), decoded in one pass
// while the chunks are read. Also pulls the embedded ICC profile out of a PNG stream.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kvStream.h"
#include "foundation/kxExceptions.h"

namespace app {

class EPngError : public Exception {
public:
  EPngError();
  using Exception::Exception;
};
#define APP_PNG_EXCEPTION(Name) \
  class Name : public Exception {   \
  public:                           \
    Name();                         \
    using Exception::Exception;     \
  };
APP_PNG_EXCEPTION(EPngUnexpectedEnd)
APP_PNG_EXCEPTION(EPngInvalidIHDR)
APP_PNG_EXCEPTION(EPNGMissingMultipleIDAT)
APP_PNG_EXCEPTION(EPNGZLIBError)
APP_PNG_EXCEPTION(EPNGInvalidPalette)
APP_PNG_EXCEPTION(EPNGInvalidFileHeader)
APP_PNG_EXCEPTION(EPNGIHDRNotFirst)
APP_PNG_EXCEPTION(EPNGSizeExceeds)
APP_PNG_EXCEPTION(EPNGUnknownCriticalChunk)
APP_PNG_EXCEPTION(EPNGUnknownCompression)
APP_PNG_EXCEPTION(EPNGUnknownInterlace)
APP_PNG_EXCEPTION(EPNGNoImageData)
APP_PNG_EXCEPTION(EPNGHeaderNotPresent)
#undef APP_PNG_EXCEPTION

// The message of EPNGZLIBError before zlib's own text.
inline constexpr const char16_t* PngZlibErrorPrefix =
    u"Could not decompress the image because it contains invalid compressed data.\r\n Description: ";

// Images with more pixels than this are refused before anything is allocated for them (the
// width and height limit of 65535 alone would allow 4 billion pixels).
inline constexpr int64_t MaxPngPixels = int64_t(1) << 28;
// The largest text or ICC profile the reader inflates out of a chunk.
inline constexpr int32_t MaxPngInflatedSize = 64 * 1024 * 1024;

// The eight bytes every PNG file starts with.
inline constexpr uint8_t PngFileSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Whether Head (at least 8 bytes) starts a PNG file.
bool IsPngSignature(const uint8_t* Head);

class TPNGObject;

// A chunk as read: its name and raw data (the CRC is not checked).
class TChunk {
public:
  TPNGObject* Owner = nullptr;  // not owned
  std::string Name;
  std::vector<uint8_t> Data;

  explicit TChunk(TPNGObject* AOwner) : Owner(AOwner) {}
  virtual ~TChunk() = default;
  virtual void LoadFromStream(TStream* Stream, uint32_t Size);

protected:
  // Reads Size data bytes and the CRC.
  void ReadData(TStream* Stream, uint32_t Size);
};

class TChunkIEND : public TChunk {
public:
  using TChunk::TChunk;
};

class TChunkIHDR : public TChunk {
public:
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t CompressionMethod = 0;
  uint8_t FilterMethod = 0;
  uint8_t InterlaceMethod = 0;

  int32_t BitCount = 0;  // of a decoded row; 0 for an unsupported colour type and depth
  // Blue, green, red, 0 per entry.
  std::array<uint8_t, 256 * 4> Palette{};
  bool HasPalette = false;
  int32_t Stride = 0;
  std::vector<uint8_t> ImageData;  // rows top down, Stride bytes each
  std::vector<uint8_t> ImageAlpha;  // Width bytes per row, top down; empty when there is none

  using TChunk::TChunk;
  void LoadFromStream(TStream* Stream, uint32_t Size) override;
  // Sets up the alpha plane (every sample opaque) when the image has none yet.
  void PrepareAlpha();
};

class TChunkPLTE : public TChunk {
public:
  int32_t FCount = 0;

  using TChunk::TChunk;
  void LoadFromStream(TStream* Stream, uint32_t Size) override;
  int32_t Count() const { return FCount; }
  // Blue, green, red, 0 of entry Index packed as a little-endian 32-bit value.
  uint32_t GetEntry(int32_t Index) const;
};

class TChunkgAMA : public TChunk {
public:
  uint32_t Gamma = 0;

  using TChunk::TChunk;
  void LoadFromStream(TStream* Stream, uint32_t Size) override;
};

class TChunktRNS : public TChunk {
public:
  std::array<uint8_t, 256> Values{};
  bool SingleKey = false;

  using TChunk::TChunk;
  void LoadFromStream(TStream* Stream, uint32_t Size) override;
};

class TChunktIME : public TChunk {
public:
  uint16_t Year = 0;
  uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;

  using TChunk::TChunk;
  void LoadFromStream(TStream* Stream, uint32_t Size) override;
};

class TChunktEXt : public TChunk {
public:
  std::string Keyword;
  std::string Text;

  using TChunk::TChunk;
  void LoadFromStream(TStream* Stream, uint32_t Size) override;
};

class TChunkzTXt : public TChunktEXt {
public:
  using TChunktEXt::TChunktEXt;
  void LoadFromStream(TStream* Stream, uint32_t Size) override;
};

class TChunkIDAT : public TChunk {
public:
  using TChunk::TChunk;
  // Decodes the whole image from this chunk and the IDAT chunks that follow it.
  void LoadFromStream(TStream* Stream, uint32_t Size) override;
};

class TPNGList {
public:
  std::vector<std::unique_ptr<TChunk>> Items;

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  // Null out of range.
  TChunk* Get(int32_t Index) const;
  template <class C>
  C* FindChunk() const {
    for (const auto& P : Items)
      if (auto* R = dynamic_cast<C*>(P.get())) return R;
    return nullptr;
  }
};

// Takes pixels X0, X0 + Step, ... of image row Y, which Row and Alpha hold at their own columns
// as the decoder laid them out (GetRow's and GetAlphaRow's layout; Alpha null when the image has
// no alpha plane): the whole row (0, 1) for a plain image; for an interlaced one the pixels its
// pass brings, pass after pass, each pass from the top.
using TPngRowSink = std::function<void(TPNGObject* Png, int32_t Y, int32_t X0, int32_t Step, const uint8_t* Row,
                                       const uint8_t* Alpha)>;

// Asked once, before the first row of an interlaced image whose rows go to a sink: how many picture
// rows a band takes (0, or the height: the whole picture at once), given what the decoder keeps
// per band boundary to enter the band again (BoundaryBytes).
using TPngBandPlan = std::function<int32_t(TPNGObject* Png, int64_t BoundaryBytes)>;
// Picture rows Top .. Bottom - 1 have all gone to the sink.
using TPngBandDone = std::function<void(TPNGObject* Png, int32_t Top, int32_t Bottom)>;
// Asked once, before the first row of an image whose rows go to a sink: the picture rows First ..
// End - 1 the sink takes (set as the whole image when asked).
using TPngRowsWanted = std::function<void(TPNGObject* Png, int32_t& First, int32_t& End)>;

// Not reference-counted: the creator owns it.
class TPNGObject {
public:
  TPNGList Chunks;
  std::array<uint8_t, 256> GammaTable{};
  uint8_t InterlaceMethod = 0;
  // When set before LoadFromStream, every decoded row goes to the sink as it comes instead of
  // into the image planes, which then hold one row: a plain image's rows in order, an interlaced
  // one's rows pass by pass. GetRow and GetAlphaRow are not for use.
  TPngRowSink RowSink;
  // When set before LoadFromStream, reading stops at the first image data, checked to be long
  // enough for the image the header announces: the size, format and palette are known, nothing
  // is decoded or allocated for the pixels.
  bool StopAtImageData = false;
  // The file's name, for the message that refuses a picture too large to be decoded whole.
  std::u16string Name;
  // Asked for with a row sink: 8-bit RGB and RGBA rows without a colour key or a gamma to apply
  // go to the sink as the file holds them (red, green, blue and alpha bytes, no alpha row), when
  // RowsAreRaw says so (set before the first row comes).
  bool RawRows = false;
  bool RowsAreRaw = false;
  // With a row sink and a plan, an interlaced image is decoded band after band of picture rows:
  // the sink gets the rows of one band, pass by pass, before any row of the next. The first band
  // comes while the whole data is inflated once; where each pass enters each later band is kept
  // then (the inflater's state, its input position and the row before), so that each later band
  // inflates only its own rows again. BandBytes tells the most that was kept at once.
  TPngBandPlan BandPlan;
  TPngBandDone BandDone;
  int64_t BandBytes = 0;
  // With a row sink, the rows it takes: the others are decoded only as far as the data makes
  // that necessary (rows come from the rows above them): a plain image's data is not inflated
  // past the last row wanted, its reading then stopping there (Stopped tells, the chunks after it
  // unread), and an interlaced image's last pass stops there; its bands cover the rows wanted.
  TPngRowsWanted RowsWanted;
  bool Stopped = false;

  TPNGObject();

  void LoadFromStream(TStream* Stream);
  int32_t Width() const;
  int32_t Height() const;
  // Raises EPNGHeaderNotPresent without one.
  TChunkIHDR* Header() const;
  uint8_t* GetRow(int32_t Y) const;
  // Null for images without alpha (nor a colour key).
  uint8_t* GetAlphaRow(int32_t Y) const;
  // 0 none, 1 single key, 2 per pixel.
  int32_t Transparency() const;

private:
  TChunkIHDR* HeaderOrNull() const;
};

// The inflated profile of the first iCCP chunk; empty when there is none or it cannot be read.
std::vector<uint8_t> ReadPngIccProfile(TStream* Stream);
// Inflates a complete zlib stream; false with zlib's message in ErrorText on failure.
bool InflateBuffer(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output, std::u16string& ErrorText);

}  // namespace app
