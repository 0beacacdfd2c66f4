// Test tool: icon data assembled byte by byte, so the icon tests, the test module's generator and
// the icon fuzz targets make their own fixtures: the DIB of an icon image (colour rows and the
// one-bit mask), ".ico" and ".cur" files, group-icon resources (the directory of a group whose
// images are separate resources), and ".kvres" resource packs with their INI index. Every field
// a reader checks can be given a false value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app::testsupport {

using TBytes = std::vector<uint8_t>;

// The 32-bit DIB of an icon image of one colour (0xAARRGGBB): the information header with twice
// the height, the colour rows bottom up, then the mask rows (all 0: every pixel shown).
TBytes MakeIconDib(int32_t Width, int32_t Height, uint32_t Argb);

// One image of an icon file or group with the directory fields that describe it. Width and
// Height are the directory's bytes (0 stands for 256); in a cursor Planes and BitCount hold the
// hot spot.
struct TTestIconImage {
  uint8_t Width = 0;
  uint8_t Height = 0;
  uint8_t ColorCount = 0;
  uint8_t Reserved = 0;
  uint16_t Planes = 1;
  uint16_t BitCount = 32;
  TBytes Data;                          // a PNG file or an icon DIB
  std::optional<uint32_t> BytesInRes;   // written in place of the data's true size
  std::optional<uint32_t> ImageOffset;  // written in place of the true offset (".ico" only)
  uint16_t Id = 0;                      // the image's resource id (group resources only)
};

// The image of a DIB of one colour with matching directory fields.
TTestIconImage DibIconImage(int32_t Width, int32_t Height, uint32_t Argb, uint16_t Id = 0);

struct TTestIcoSpec {
  uint16_t Reserved = 0;
  uint16_t Type = 1;                 // 1 icon, 2 cursor
  std::optional<uint16_t> Count;     // written in place of the number of images
  std::vector<TTestIconImage> Images;
};

// An ".ico" or ".cur" file: the directory (16 bytes per image), then the images in order.
TBytes MakeIcoFile(const TTestIcoSpec& Spec);

struct TTestGroupSpec {
  uint16_t Reserved = 0;
  uint16_t Type = 1;
  std::optional<uint16_t> Count;
  std::vector<TTestIconImage> Images;  // only the directory fields and Id are written
  TBytes Trailer;                      // bytes after the last entry
};

// A group-icon resource: the directory with 14-byte entries that name their images by id.
TBytes MakeGroupIcon(const TTestGroupSpec& Spec);

// The key under which the program stores a resource name in a pack's index: a name that starts
// with a digit or "_" gets one "_" in front.
std::string EscapedPackKey(const std::string& Name);

// A ".kvres" pack: "KVRES0", the entries (a signed 32-bit length and the data each), the index
// text and its signed 32-bit length at the very end.
class TTestPackWriter {
public:
  // Appends an entry and the index line "Key=offset" to Section; returns the entry's offset.
  int64_t Add(const std::string& Section, const std::string& Key, const TBytes& Data);
  // Appends bytes that belong to no entry (to move later entries or to fake one).
  void AddRaw(const TBytes& Bytes);
  // Appends a line as it stands to Section's part of the index (a comment, a bad value).
  void AddIndexLine(const std::string& Section, const std::string& Line);
  int64_t Size() const { return static_cast<int64_t>(FData.size()); }

  std::string IndexText() const;
  // The whole pack; IndexLength replaces the true length written at the end.
  TBytes Finish(std::optional<int32_t> IndexLength = {}) const;

private:
  struct TSectionLines {
    std::string Name;
    std::vector<std::string> Lines;
  };
  std::vector<TSectionLines> FSections;
  TBytes FData = {'K', 'V', 'R', 'E', 'S', '0'};

  TSectionLines& SectionOf(const std::string& Name);
};

}  // namespace app::testsupport
