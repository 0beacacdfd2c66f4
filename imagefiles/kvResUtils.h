// Named resources of several containers behind one interface: the program's resource packs
// (".kvres": entries and an INI index, read here) and, through a hook that the Windows module
// fills, the resources of executable modules. On top of any source: icon groups (the directory
// of a Windows group-icon resource) and the image of a chosen icon. Packs and icon groups come
// from outside: every offset and size is checked against the data before it is read, and a
// failure is a false, null or empty result, never an exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "foundation/kvStream.h"
#include "imaging/kvImage.h"

namespace app {

using TResBytes = std::vector<uint8_t>;

// The kinds of resource type.
enum TResKind : int32_t { rk_IconGroup = 0, rk_Icon = 1, rk_Named = 2 };

struct TResType {
  int32_t Kind = rk_IconGroup;
  std::u16string Name;  // the type's name, for rk_Named
};

inline TResType IconGroupResType() { return TResType{rk_IconGroup, {}}; }
inline TResType IconResType() { return TResType{rk_Icon, {}}; }

// The names of the resources of one type.
class TResList : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<std::u16string> Names;
  int32_t Count = 0;
  TResType ResType;

  TResList();
  int32_t Add(const std::u16string& Name);
};

class TResSource : public TRefObject {
  using inherited = TRefObject;

public:
  // The Index-th name of the type; empty when there are fewer names.
  virtual std::u16string GetName(const TResType& Type, int32_t Index);
  // A new list of at most MaxCount names (sources may ignore the limit), or null.
  virtual RefPtr<TResList> ListNames(const TResType& Type, int32_t MaxCount) = 0;
  // The resource's bytes; empty when it is missing or cannot be read.
  virtual TResBytes ReadData(const TResType& Type, const std::u16string& Name) = 0;
  // A stream over the bytes; null when they are empty.
  virtual RefPtr<TStream> OpenStream(const TResType& Type, const std::u16string& Name);
};

// A memory stream that takes over a byte array as its buffer.
class TMemStream : public TMemoryStream {
  using inherited = TMemoryStream;

public:
  explicit TMemStream(TResBytes&& Bytes);
};

// A resource source over a ".kvres" pack.
class TKvResSource : public TResSource {
  using inherited = TResSource;

public:
  RefPtr<TStream> Stream;
  RefPtr<TIniFile> Index;
  int64_t StreamSize = 0;

  // True when the stream holds a valid pack; on false the source is closed. The source keeps
  // its own reference of the stream.
  bool Open(RefPtr<TStream> AStream);
  void Close();

  // Every key of the type's section, one leading "_" removed; MaxCount is ignored.
  RefPtr<TResList> ListNames(const TResType& Type, int32_t MaxCount) override;
  TResBytes ReadData(const TResType& Type, const std::u16string& Name) override;

protected:
  void Dispose() override;
};

// The section of a pack's index that lists a type's resources.
std::u16string PackSectionOf(const TResType& Type);
// The key of a resource name in a pack's index: one "_" before a first digit or "_".
std::u16string PackKeyOf(const std::u16string& Name);

// One entry of an icon directory.
class TIconDirEntry : public TRefObject {
  using inherited = TRefObject;

public:
  uint8_t Width = 0;
  uint8_t Height = 0;
  uint8_t ColorCount = 0;
  uint8_t Reserved = 0;
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint32_t BytesInRes = 0;
  uint16_t Id = 0;

  // The size in pixels: a byte of 0 stands for 256.
  int32_t PixelWidth() const { return Width == 0 ? 256 : Width; }
  int32_t PixelHeight() const { return Height == 0 ? 256 : Height; }
};

// The size of a group-icon resource's header and of each of its entries.
inline constexpr int32_t IconGroupHeaderSize = 6;
inline constexpr int32_t IconGroupEntrySize = 14;

// An icon group read from a source: the entries of its directory, each naming an icon resource.
class TResIconGroup : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TResSource> Source;
  std::vector<RefPtr<TIconDirEntry>> Entries;
  int32_t Count = 0;

  explicit TResIconGroup(RefPtr<TResSource> ASource);

  // Reads the group resource Name; false (and no entries) unless it is a well-formed icon
  // directory with at least one entry and nothing after the last.
  bool Load(const std::u16string& Name);
  void Clear();
  // The image of entry Index (a PNG file or an icon DIB); null when missing or unreadable.
  RefPtr<TImage> LoadIcon(int32_t Index);
  // The image of the entry that fits Width x Height best; null for a group without entries.
  RefPtr<TImage> BestIcon(int32_t Width, int32_t Height);
  // The entry BestIcon loads; -1 for a group without entries.
  int32_t BestIndex(int32_t Width, int32_t Height) const;

protected:
  void Dispose() override;
};

// The resource source of a file: a pack for ".kvres", else what the hook gives (null without
// one). The Windows module hooks in for modules and asks the previous hook for other files.
using TResourceSourceHook = RefPtr<TResSource> (*)(const std::u16string& FileName);
extern constinit TResourceSourceHook ResourceSourceHook;
RefPtr<TResSource> OpenResourceSource(const std::u16string& FileName);

// An icon location is a path, a comma and an index: the text after the last "," is the index
// when it is a decimal integer (else 0); without a "," all of it is the path. A path is expanded
// (macros, made absolute against the program's folder).
void ParseIconLocation(const std::u16string& Text, std::u16string& Path, int32_t& Index);

}  // namespace app
