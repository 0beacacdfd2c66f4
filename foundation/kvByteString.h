// TByteString, the storage form of UTF-8 text (INI and JSON values, names from show files): a
// value type sharing one reference-counted byte array, never changed once shared; and
// TByteStringBuilder, which assembles byte strings with insertion and number formatting.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Lang.h"

namespace app {

using TByteDynArray = std::shared_ptr<const std::vector<uint8_t>>;

inline constexpr int32_t MaxCount = std::numeric_limits<int32_t>::max();

// Positions are 0-based. Every (Start, Count) range clips: Start below 0 counts as 0, Count is
// cut to what is left, nothing left gives an empty result or the default.
class TByteString {
public:
  TByteString() = default;

  // Helpers for code that holds UTF-8 in std::string.
  static TByteString FromString(std::string_view S);
  // The UTF-8 form SetUnicode gives.
  static TByteString FromUnicode(std::u16string_view S);
  // The bytes, taken over without a copy.
  static TByteString Adopt(std::vector<uint8_t>&& Bytes);
  // Count bytes from First, which shares the ownership of the memory that holds them: the
  // string reads them in place for as long as it lives.
  static TByteString Share(std::shared_ptr<const uint8_t> First, int32_t Count);
  std::string ToString() const;
  const uint8_t* Data() const { return FBytes.get(); }
  int32_t High() const { return Length() - 1; }

  void SetBytes(const TByteDynArray& Bytes);
  void SetUnicode(std::u16string_view S, int32_t Start = 1, int32_t Count = MaxCount);

  int32_t Length() const { return FCount; }
  bool IsEmpty() const { return FCount == 0; }
  // The byte at Pos; 0 outside the string.
  uint8_t ByteAt(int32_t Pos) const;
  int32_t ClampCount(int32_t Start, int32_t Count) const;
  // Dest gets its own copy of the range unless the range is the whole string and Unique is
  // false, in which case it shares this one's bytes.
  void Copy(TByteString& Dest, int32_t Start, int32_t Count, bool Unique) const;
  // The range as a string that shares this one's bytes, however small a part of them it is: for
  // texts whose parts live as long as the whole (the values of a parsed document), which then
  // cost no allocation each. The whole buffer stays alive while any part of it does.
  TByteString Slice(int32_t Start, int32_t Count) const;
  // Both hold the same range of one buffer.
  bool SharesBytesWith(const TByteString& Other) const {
    return FBytes && FBytes == Other.FBytes && FCount == Other.FCount;
  }
  int32_t ReadBytes(int32_t Start, int32_t Count, uint8_t* Buf, int32_t BufHigh, int32_t BufStart) const;
  // Strict UTF-8 decoding: invalid UTF-8 is an assertion failure.
  void ToUnicode(std::u16string& S, int32_t Start = 0, int32_t Count = MaxCount) const;
  std::u16string ToUnicodeStr() const;
  int32_t ScanSet(int32_t Pos, const CharSet& Chars) const;
  int32_t SkipSet(int32_t Pos, const CharSet& Chars) const;
  bool SameAs(const TByteString& Other, int32_t Start = 0, int32_t Count = MaxCount) const;
  bool SameAsBuf(const uint8_t* Buf, int32_t BufHigh, int32_t Start, int32_t Count) const;

  // Numbers.
  bool ParseSign(int32_t& Start, int32_t& Count) const;
  int32_t ToIntDef(int32_t Default, int32_t Start = 0, int32_t Count = MaxCount) const;
  int32_t ToInt(int32_t Start = 0, int32_t Count = MaxCount) const { return ToIntDef(0, Start, Count); }
  int64_t ToInt64Def(int64_t Default, int32_t Start = 0, int32_t Count = MaxCount) const;
  double ToFloatDef(double Default, int32_t Start = 0, int32_t Count = MaxCount) const;
  double ToFloat(int32_t Start = 0, int32_t Count = MaxCount) const { return ToFloatDef(0, Start, Count); }
  bool IsOne(int32_t Start = 0, int32_t Count = MaxCount) const;
  int32_t HexToIntDef(int32_t Default, int32_t Start = 0, int32_t Count = MaxCount) const;
  int32_t HexToInt(int32_t Start = 0, int32_t Count = MaxCount) const { return HexToIntDef(0, Start, Count); }

  // Comparison and hashing across the UTF-8 and UTF-16 forms.
  int32_t CompareStr(std::u16string_view S, int32_t SStart = 1, int32_t SCount = MaxCount) const;
  int32_t CompareText(std::u16string_view S, int32_t SStart = 1, int32_t SCount = MaxCount) const;
  int32_t CompareStrAt(int32_t Start, int32_t Count, std::u16string_view S, int32_t SStart, int32_t SCount) const;
  int32_t CompareTextAt(int32_t Start, int32_t Count, std::u16string_view S, int32_t SStart, int32_t SCount) const;
  int32_t CompareTextWith(const TByteString& Other, int32_t Start = 0, int32_t Count = MaxCount) const;
  uint32_t Hash(int32_t Start = 0, int32_t Count = MaxCount) const;
  uint32_t HashNoCase(int32_t Start = 0, int32_t Count = MaxCount) const;

private:
  // The first byte, sharing the ownership of whatever holds the bytes (null when empty).
  std::shared_ptr<const uint8_t> FBytes;
  int32_t FCount = 0;
};

using TByteStringArray = std::vector<TByteString>;

// The value assigned where an item must be cleared.
extern const TByteString EmptyByteString;

TByteString IntToByteString(int32_t Value);
TByteString FloatToByteString(double Value, int32_t Decimals);
TByteString GUIDToByteString(const TGUID& GUID);

// Insertions take a byte position Pos (-1, or anything beyond Len, appends) and return the
// position where the bytes went. Bytes between Len and the capacity are always zero.
struct TByteStringBuilder {
  std::vector<uint8_t> Data;  // its size is the capacity
  int32_t Len = 0;

  // Makes room for Count bytes; Fill 0..255 sets them, -1 leaves them to the caller.
  int32_t Insert(int32_t Pos, int32_t Count, int32_t Fill);
  int32_t AddByte(uint8_t B);
  int32_t InsertBuf(int32_t Pos, const uint8_t* Buf, int32_t BufHigh, int32_t Start, int32_t Count);
  int32_t InsertByteString(int32_t Pos, const TByteString& S, int32_t Start = 0, int32_t Count = MaxCount);
  int32_t InsertUnicode(int32_t Pos, std::u16string_view S, int32_t Start = 1, int32_t Count = MaxCount);
  int32_t InsertInt(int32_t Pos, int32_t Value);
  int32_t InsertInt64(int32_t Pos, int64_t Value);
  int32_t InsertHex(int32_t Pos, uint64_t Value, int32_t Digits);
  int32_t InsertFloat(int32_t Pos, double Value, int32_t Decimals);
  int32_t InsertGUID(int32_t Pos, const TGUID& GUID);
  int32_t Length() const { return Data.empty() ? 0 : Len; }
  // S := the built bytes; the builder is left empty.
  void Extract(TByteString& S);
};

// The text InsertFloat inserts: fixed point with Decimals digits, trailing zeros trimmed.
std::string FloatToTrimmedText(double Value, int32_t Decimals);

}  // namespace app
