// The concrete pixel formats: the name parser, the registry that makes one shared format per
// name, and the row converters between formats (hand-written ones registered at start, generic
// byte and bit converters made on first request).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/kvPixelFormat.h"

namespace app {

// Part kinds: 0 filler, 1 red, 2 green, 3 blue, 4 alpha or luminance.
struct TPixelPart {
  uint8_t Kind = 0;
  int32_t Bits = 0;
  bool Premultiplied = false;
  uint8_t Letter = 0;  // as written
};
using TPartList = std::vector<TPixelPart>;

struct TConvertFormat {
  TPartList Parts;  // storage order: part 0 is the last part of the name, in the lowest bits
  int32_t Count = 0;
};

// Parses a format name; false when it is malformed.
bool ParsePixelFormatName(const std::string& Name, TConvertFormat& Format);

class TConvertOperator;

class TCommonPixelFormat : public TPixelFormat {
  using inherited = TPixelFormat;

public:
  TCommonPixelFormat* Next = nullptr;  // next format of the registry bucket (owned)
  TConvertFormat Parts;
  std::mutex Lock;                                   // guards the creation of converters
  std::atomic<TConvertOperator*> Converters{nullptr};  // owned, newest first
  int32_t ChainDepth = 0;

  // Used only by the registry; Parsed is the already checked layout of Name.
  TCommonPixelFormat(const std::string& Name, const TConvertFormat& Parsed);

  // True when every part is exactly one byte wide.
  bool BytePartsOnly() const;

protected:
  void Dispose() override;
};

// Base of every row converter: the five element-typed entry points check that the run lies
// inside both arrays and then convert through ConvertLine.
class TConvertOperator : public TPixelConverter {
  using inherited = TPixelConverter;

public:
  TPixelFormat* DestFormat = nullptr;  // the key in the source format's list
  TConvertOperator* Next = nullptr;
  int32_t ChainDepth = 0;
  int32_t SrcBytes = 0;  // bytes per pixel of the source and destination formats
  int32_t DstBytes = 0;

  void ConvertBytes(std::span<uint8_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                    int32_t SourceOffset, int32_t Count) override;
  void ConvertWords(std::span<uint16_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                    int32_t SourceOffset, int32_t Count) override;
  void Convert24(std::span<TFColor> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                 int32_t SourceOffset, int32_t Count) override;
  void Convert32(std::span<uint32_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                 int32_t SourceOffset, int32_t Count) override;
  void Convert64(std::span<uint64_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                 int32_t SourceOffset, int32_t Count) override;

  // Converts Count pixels; the caller guarantees the room.
  virtual void ConvertLine(void* Dest, const void* Source, int32_t Count) = 0;

private:
  void CheckedLine(void* DestBase, int64_t DestBytes, int64_t DestOffset, std::span<const uint8_t> Source,
                   int32_t SourceOffset, int32_t Count);
};

class TDirectConvertor : public TConvertOperator {
public:
  explicit TDirectConvertor(int32_t BytesPerPixel) : FBytesPerPixel(BytesPerPixel) {}
  void ConvertLine(void* Dest, const void* Source, int32_t Count) override;

private:
  int32_t FBytesPerPixel = 0;
};

struct TConvertByte {
  std::vector<int32_t> SrcIndex;
  std::vector<int32_t> DstIndex;
  int32_t Count = 0;
  std::vector<int32_t> ConstIndex;
  std::vector<int32_t> ConstValue;
  int32_t ConstCount = 0;
  int32_t SrcStride = 0;
  int32_t DstStride = 0;
};

// The vector plan of a byte convertor: one shuffle of Pixels pixels per 16 bytes, constants
// or'ed in. Usable is false where the pixel sizes do not allow two pixels per vector.
struct TByteShuffle {
  bool Usable = false;
  int32_t SrcStride = 0, DstStride = 0, Pixels = 0;
  uint8_t Mask[16] = {};
  uint8_t Const[16] = {};
};

// For formats whose parts are all whole single bytes.
class TByteConvertor : public TConvertOperator {
public:
  TByteConvertor(TCommonPixelFormat* Source, TCommonPixelFormat* Dest);
  void ConvertLine(void* Dest, const void* Source, int32_t Count) override;
  // The byte-by-byte loop alone (the reference of the vector path).
  void ConvertLineScalar(void* Dest, const void* Source, int32_t Count) const;
  TConvertByte Rec;

private:
  TByteShuffle FShuffle;
};

struct TConvertBitTables {
  TConvertFormat Src;
  TConvertFormat Dst;
  int32_t SrcBytes = 0;
  int32_t DstBytes = 0;
  int32_t TableOffset[5] = {-1, -1, -1, -1, -1};
  uint64_t ConstValue[5] = {0, 0, 0, 0, 255};
  std::vector<int32_t> Table;
  int32_t SrcBits[5] = {0, 0, 0, 0, 0};
  int32_t DstBits[5] = {0, 0, 0, 0, 0};
};

// Bit fields through lookup tables: packed formats and formats with parts of other widths.
class TBitConvertor : public TConvertOperator {
public:
  TBitConvertor(TCommonPixelFormat* Source, TCommonPixelFormat* Dest);
  void ConvertLine(void* Dest, const void* Source, int32_t Count) override;
  TConvertBitTables Rec;

private:
  uint64_t MapValue(int32_t Kind, uint64_t V) const;
};

class TAYtoRGBConvertor : public TConvertOperator {
public:
  void ConvertLine(void* Dest, const void* Source, int32_t Count) override;
};

// "A8" or "Y8" to a 2-byte colour format: the byte as a grey in the destination's layout.
class TAYtoRGB16Convertor : public TConvertOperator {
public:
  explicit TAYtoRGB16Convertor(TCommonPixelFormat* Dest);
  void ConvertLine(void* Dest, const void* Source, int32_t Count) override;

private:
  uint16_t FTable[256] = {};
};

class TRGBToRGBA : public TConvertOperator {
public:
  void ConvertLine(void* Dest, const void* Source, int32_t Count) override;
};

class TRGBAToRGB : public TConvertOperator {
public:
  void ConvertLine(void* Dest, const void* Source, int32_t Count) override;
};

class TR5G6B5ToBGR8 : public TConvertOperator {
public:
  void ConvertLine(void* Dest, const void* Source, int32_t Count) override;
};

class TX1R5G5B5ToBGR8 : public TConvertOperator {
public:
  void ConvertLine(void* Dest, const void* Source, int32_t Count) override;
};

class TBGRAToPremulBGRA : public TConvertOperator {
public:
  void ConvertLine(void* Dest, const void* Source, int32_t Count) override;
};

class TPremulBGRAToBGRA : public TConvertOperator {
public:
  void ConvertLine(void* Dest, const void* Source, int32_t Count) override;
};

TPixelFormat* PixelFormatByName(const std::u16string& Name);
TCommonPixelFormat* PixelFormatByBytes(const std::string& Name);
TCommonPixelFormat* AsCommonPixelFormat(TPixelFormat* Format);

// The converter belongs to the source format; callers neither free it nor add a reference.
TConvertOperator* GetPixelConverter(TPixelFormat* Dest, TPixelFormat* Source);
// Puts a freshly made converter at the head of Source's list under the key Dest.
void RegisterPixelConverter(TPixelFormat* Dest, TPixelFormat* Source, RefPtr<TConvertOperator> Converter);

void Initialize_SysPixelFormat();
void Finalize_SysPixelFormat();

}  // namespace app
