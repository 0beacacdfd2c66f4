// Code-point services over UTF-8 byte buffers that make UTF-8 and UTF-16 texts
// interchangeable as keys: one decoder of a code point, comparisons across the two forms, and
// one hash family that gives the same value for the same text in either form.
#pragma once

#include <cstdint>
#include <string_view>

namespace app {

// Returned by DecodeUtf8Char for invalid input.
inline constexpr uint32_t InvalidCodePoint = 0xFFFFFFFFu;

// The next code point of Buf (last index High) at Pos, Pos advanced past it; InvalidCodePoint
// for invalid input. A high surrogate followed by the 3-byte form of a low one combines.
uint32_t DecodeUtf8Char(const uint8_t* Buf, int32_t High, int32_t& Pos);

// Ranges are [Start, End) with a 0-based Start; UTF-16 ranges have a 1-based SStart. Results:
// the difference of the first differing code points, else 1, -1 or 0 as the left side, the
// right side or neither has text left. Invalid UTF-8 counts as -1.
int32_t CompareUtf8TextBuf(const uint8_t* A, int32_t AHigh, const uint8_t* B, int32_t BHigh,
                           int32_t AStart, int32_t AEnd, int32_t BStart, int32_t BEnd);
int32_t CompareUtf8StrUnicode(const uint8_t* A, int32_t AHigh, int32_t AStart, int32_t AEnd,
                              std::u16string_view S, int32_t SStart, int32_t SCount);
int32_t CompareUtf8TextUnicode(const uint8_t* A, int32_t AHigh, int32_t AStart, int32_t AEnd,
                               std::u16string_view S, int32_t SStart, int32_t SCount);

// The case-insensitive value of a code point: A..Z + 32 below 0x80, simple folding above.
uint32_t NoCaseValue(uint32_t C);

// One hash step: h := h + b; h := h - rol32(h, 13).
uint32_t HashByte(uint32_t H, uint8_t B);
uint32_t HashBytes(uint32_t H, const uint8_t* Buf, int32_t High, int32_t Start, int32_t End);
// Hash steps over the code point's bytes as the unit-by-unit encoder writes them.
uint32_t HashCodePoint(uint32_t H, uint32_t CodePoint);
uint32_t HashUtf8(const uint8_t* Buf, int32_t High, int32_t Start, int32_t End);
uint32_t HashUtf8NoCase(const uint8_t* Buf, int32_t High, int32_t Start, int32_t End);
uint32_t HashTextNoCase(std::u16string_view S, int32_t Start, int32_t Count);
inline uint32_t HashTextNoCase(std::u16string_view S) {
  return HashTextNoCase(S, 1, static_cast<int32_t>(S.size()));
}

// Writes the decimal text of Value at Buf[Pos]; returns its length, or minus that length
// (nothing written) when Pos + length exceeds min(MaxPos, BufHigh + 1).
int32_t IntToBuf(int32_t Value, uint8_t* Buf, int32_t BufHigh, int32_t Pos, int32_t MaxPos);

}  // namespace app
