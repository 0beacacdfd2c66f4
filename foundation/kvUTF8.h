// Conversion between UTF-16 strings and UTF-8 bytes. The encoder writes every UTF-16 unit by
// itself (a surrogate pair becomes two 3-byte sequences); the decoders accept that form and
// proper 4-byte sequences alike, so a text keeps one byte form for hashing and comparison.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Byte count of the UTF-8 sequence Lead starts: 1 for ASCII (Bits := Lead), 2 .. MaxLength for
// a lead byte (Bits := its value bits), 0 for a continuation byte or the lead of a form longer
// than MaxLength. Every decoder classifies lead bytes here so they agree on the byte forms.
inline int32_t Utf8LeadLength(uint8_t Lead, int32_t MaxLength, uint32_t& Bits) {
  const int32_t N = std::countl_one(Lead);
  if (N == 0) {
    Bits = Lead;
    return 1;
  }
  if (N == 1 || N > MaxLength) {
    Bits = 0;
    return 0;
  }
  Bits = Lead & (0x7Fu >> N);
  return N;
}

inline bool IsUtf8Continuation(uint8_t B) { return (B & 0xC0) == 0x80; }

// Below 0x10000: Hi := the value, false. Otherwise the surrogate pair, true. A value beyond
// 0x10FFFF is an assertion failure.
bool CodePointToUtf16(uint32_t CodePoint, char16_t& Hi, char16_t& Lo);

// Bytes the encoder produces for Count units of S from the 1-based Start.
int32_t Utf8LengthOfUnicode(std::u16string_view S, int32_t Start, int32_t Count);

// Encodes units of S into Buf from byte Pos on, never writing at or past
// min(MaxPos, BufHigh + 1); a character whose bytes do not all fit ends the call. Pos is
// advanced; returns the number of units consumed (0 when Start < 1 or Pos < 0).
int32_t UnicodeToUtf8Buf(std::u16string_view S, int32_t Start, int32_t Count, uint8_t* Buf,
                         int32_t BufHigh, int32_t& Pos, int32_t MaxPos);

std::string UnicodeToUtf8Range(std::u16string_view S, int32_t Start, int32_t Count);
std::string UnicodeToUtf8(std::u16string_view S);
void UnicodeToUtf8Bytes(std::vector<uint8_t>& Bytes, std::u16string_view S, int32_t Start,
                        int32_t Count);

// Results of ScanUtf8.
enum TUtf8Scan : int32_t {
  us_Empty = 0,      // nothing to scan
  us_Ascii = 1,      // every byte below 0x80
  us_Valid = 2,      // valid, with multi-byte sequences
  us_Invalid = 3,    // bad lead or continuation byte, or a value beyond 0x10FFFF
  us_Truncated = 4,  // a sequence runs past End
};

// Validates Data[Pos .. End - 1] (End cut to DataHigh + 1). Units receives the UTF-16 length
// of what was scanned; Pos is left after the last complete character.
int32_t ScanUtf8(const uint8_t* Data, int32_t DataHigh, int32_t& Pos, int32_t& Units, int32_t End);

// Strict decoders: malformed input is an assertion failure ("Invalid UTF8 Char",
// "Not Enought UTF8 Data"). Start is 1-based for 8-bit strings, 0-based for byte buffers.
void Utf8ToUnicodeRange(std::u16string& S, std::string_view Src, int32_t Start, int32_t Count);
void Utf8ToUnicode(std::u16string& S, std::string_view Src);
void Utf8BytesToUnicode(std::u16string& S, const uint8_t* Data, int32_t DataHigh, int32_t Start,
                        int32_t Count);
// The decoder for text from outside: never raises; false with S empty for malformed input.
bool TryUtf8BytesToUnicode(const uint8_t* Data, int32_t DataHigh, int32_t Pos, int32_t Count,
                           std::u16string& S);

// Convenience forms over whole strings.
inline std::u16string Utf8ToUnicodeStr(std::string_view Src) {
  std::u16string S;
  Utf8ToUnicode(S, Src);
  return S;
}

}  // namespace app
