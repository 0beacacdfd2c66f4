// TByteString, the storage form of UTF-8 text (INI and JSON values, names from show files): a
// value type sharing one reference-counted byte array, never changed once shared; and
// TByteStringBuilder, which assembles byte strings with insertion and number formatting.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Lang.h"

namespace app {

using TByteDynArray = std::shared_ptr<const std::vector<uint8_t>>;

inline constexpr int32_t MaxCount = std::numeric_limits<int32_t>::max();

// The bytes behind byte strings: counted by the strings that read them (from any thread), and
// never changed once made. Only TByteString makes and holds them.
class TByteBuffer {
public:
  TByteBuffer(const TByteBuffer&) = delete;
  TByteBuffer& operator=(const TByteBuffer&) = delete;

  const uint8_t* Bytes() const { return FBytes; }
  void AddRef() noexcept { FRefs.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (FRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy(this);
  }

  // A buffer of Count bytes copied from First, in the same allocation as its header.
  static TByteBuffer* Copy(const uint8_t* First, int32_t Count);
  // The vector's bytes, taken over.
  static TByteBuffer* Adopt(std::vector<uint8_t>&& Bytes);
  // Bytes whose memory Owner keeps alive, from Owner.get() on.
  static TByteBuffer* Share(std::shared_ptr<const uint8_t>&& Owner);

protected:
  enum TKind : uint8_t { bb_Inline, bb_Vector, bb_Shared };
  TByteBuffer(TKind Kind, const uint8_t* Bytes) : FKind(Kind), FBytes(Bytes) {}
  ~TByteBuffer() = default;

private:
  static void Destroy(TByteBuffer* Buffer) noexcept;

  std::atomic<int32_t> FRefs{1};
  TKind FKind;
  const uint8_t* FBytes;
};

// Positions are 0-based. Every (Start, Count) range clips: Start below 0 counts as 0, Count is
// cut to what is left, nothing left gives an empty result or the default.
class TByteString {
public:
  constexpr TByteString() = default;
  TByteString(const TByteString& Other) noexcept : FBuffer(Other.FBuffer), FStart(Other.FStart), FCount(Other.FCount) {
    if (FBuffer) FBuffer->AddRef();
  }
  TByteString(TByteString&& Other) noexcept
      : FBuffer(std::exchange(Other.FBuffer, nullptr)),
        FStart(std::exchange(Other.FStart, 0)),
        FCount(std::exchange(Other.FCount, 0)) {}
  TByteString& operator=(const TByteString& Other) noexcept {
    TByteString Copy(Other);
    Swap(Copy);
    return *this;
  }
  TByteString& operator=(TByteString&& Other) noexcept {
    TByteString Taken(std::move(Other));
    Swap(Taken);
    return *this;
  }
  ~TByteString() {
    if (FBuffer) FBuffer->Release();
  }
  void Swap(TByteString& Other) noexcept {
    std::swap(FBuffer, Other.FBuffer);
    std::swap(FStart, Other.FStart);
    std::swap(FCount, Other.FCount);
  }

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
  const uint8_t* Data() const { return FBuffer ? FBuffer->Bytes() + FStart : nullptr; }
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
    return FBuffer && Other.FBuffer && Data() == Other.Data() && FCount == Other.FCount;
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
  // Takes over the one reference that a new buffer comes with; Count bytes from Start.
  TByteString(TByteBuffer* Buffer, int32_t Start, int32_t Count) : FBuffer(Buffer), FStart(Start), FCount(Count) {}

  // Null exactly when the string is empty. Each line of a parsed document holds two strings, so
  // they are kept to a pointer and two counts.
  TByteBuffer* FBuffer = nullptr;
  int32_t FStart = 0;
  int32_t FCount = 0;
};

static_assert(sizeof(TByteString) == 16);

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
