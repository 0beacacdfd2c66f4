// The abstract side of pixel formats: TPixelFormat (a shared, named description of a pixel
// layout), the abstract row converter TPixelConverter, the two lookup hooks and the global
// named formats.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"

namespace app {

class TPixelFormat : public TRefObject {
  using inherited = TRefObject;

public:
  std::string Name;  // the exact name the format was made from
  bool HasColor = false;
  bool HasGray = false;
  bool HasAlpha = false;
  bool Premultiplied = false;
  bool Packed = false;
  int32_t BytesPerPixel = 0;
  int32_t BitsPerPixel = 0;
};

// Turns a run of pixels of one format into the same run in another. DestIndex counts
// elements of the destination array, SourceOffset bytes of the source, Count pixels.
class TPixelConverter : public TRefObject {
  using inherited = TRefObject;

public:
  virtual void ConvertBytes(std::span<uint8_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                            int32_t SourceOffset, int32_t Count) = 0;
  virtual void ConvertWords(std::span<uint16_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                            int32_t SourceOffset, int32_t Count) = 0;
  virtual void Convert24(std::span<TFColor> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                         int32_t SourceOffset, int32_t Count) = 0;
  virtual void Convert32(std::span<uint32_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                         int32_t SourceOffset, int32_t Count) = 0;
  virtual void Convert64(std::span<uint64_t> Dest, std::span<const uint8_t> Source, int32_t DestIndex,
                         int32_t SourceOffset, int32_t Count) = 0;
};

using TPixelFormatLookup = TPixelFormat* (*)(const std::u16string& Name);
using TPixelConverterLookup = TPixelConverter* (*)(TPixelFormat* Dest, TPixelFormat* Source);

extern constinit TPixelFormatLookup PixelFormatLookup;
extern constinit TPixelConverterLookup PixelConverterLookup;

extern constinit TPixelFormat* PixelFormatY8;
extern constinit TPixelFormat* PixelFormatA8;
extern constinit TPixelFormat* PixelFormatY16;
extern constinit TPixelFormat* PixelFormatR8G8B8;
extern constinit TPixelFormat* PixelFormatA8R8G8B8;
extern constinit TPixelFormat* PixelFormatA16R16G16B16;
extern constinit TPixelFormat* PixelFormatB8G8R8;
extern constinit TPixelFormat* PixelFormatA8B8G8R8;
extern constinit TPixelFormat* PixelFormatB5G6R5;
extern constinit TPixelFormat* PixelFormatB5G5R5X1;
extern constinit TPixelFormat* PixelFormatX8B8G8R8;
extern constinit TPixelFormat* PixelFormatA8r8g8b8;
extern constinit TPixelFormat* PixelFormatA8b8g8r8;
// The two layouts of 16-bit Windows bitmaps (little-endian words, red in the high bits): 5-6-5
// and 5-5-5 with the top bit unused. Named after what they hold, so that converters, fills and
// decoders read the same colours from them.
extern constinit TPixelFormat* PixelFormatR5G6B5;
extern constinit TPixelFormat* PixelFormatX1R5G5B5;

// Fills the global formats through PixelFormatLookup.
void ResolveNamedPixelFormats();

}  // namespace app
