// Windows icon (".ico") and cursor (".cur") files: the directory read from a stream, and the
// image of the entry that best fits a wanted size (a PNG file or an icon DIB), optionally one of
// its halved mip levels when it is much larger than wanted. The files come from outside: the
// directory's size is checked against the stream before it is read, and an image offset must lie
// inside the stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "imaging/kvImage.h"

namespace app {

// One entry of the directory as stored (little-endian).
#pragma pack(push, 1)
struct TIcoFileEntry {
  uint8_t Width;
  uint8_t Height;
  uint8_t ColorCount;
  uint8_t Reserved;
  uint16_t Planes;    // hot-spot x in cursors
  uint16_t BitCount;  // hot-spot y in cursors
  uint32_t BytesInRes;
  uint32_t ImageOffset;  // from the base position
};
#pragma pack(pop)
static_assert(sizeof(TIcoFileEntry) == 16);

inline constexpr int32_t IcoHeaderSize = 6;

// The image of an icon file's entry or of an icon resource at the stream's position: a PNG file
// (decoded by the PNG loader) or an icon DIB. Null when neither can be read; the stream is not
// handed over. A damaged picture may raise the decoders' errors.
RefPtr<TImage> LoadIconImageFromStream(TStream* Stream, const std::u16string& Name);

class TIcoFile : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string Name;
  RefPtr<TStream> Stream;
  int64_t BasePosition = 0;  // where the directory starts; image offsets count from here
  bool IsCursor = false;
  int32_t Count = 0;
  std::vector<TIcoFileEntry> Entries;

  // Reads the directory at the stream's position. A header that does not qualify (reserved not
  // 0, type neither 1 nor 2, no entries) leaves the object without entries; a stream that ends
  // inside the directory raises EStreamReadError.
  TIcoFile(RefPtr<TStream> AStream, const std::u16string& AName);

  // The size used for choosing: a byte of 0 stands for 255.
  static int32_t EntryWidth(const TIcoFileEntry& E) { return E.Width == 0 ? 255 : E.Width; }
  static int32_t EntryHeight(const TIcoFileEntry& E) { return E.Height == 0 ? 255 : E.Height; }

  // Null for an index out of range or an image that cannot be read.
  RefPtr<TImage> LoadImage(int32_t Index);
  // The entry BestImage loads; -1 without entries.
  int32_t BestIndex(int32_t Width, int32_t Height) const;
  // The image of the best entry for the size, null without entries. With Downscale, a picture
  // at least twice as wide and twice as tall as wanted gives way to its halved mip levels for
  // as long as that holds (a 256-pixel picture wanted at 48 gives its 64-pixel level).
  RefPtr<TImage> BestImage(int32_t Width, int32_t Height, bool Downscale);

protected:
  void Dispose() override;
};

}  // namespace app
