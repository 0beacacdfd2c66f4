// Character-set scanning over UTF-16 text (word-wise caret movement), trimming, numbered
// argument formatting, integer, hexadecimal and GUID parsing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"

namespace app {

class EConvertError : public TCommonException {
  using TCommonException::TCommonException;
};

// Whether a UTF-16 character is in an 8-bit set: below U+0100 through its byte in the system
// ANSI code page ("?" when it has none); from U+0100 up never.
bool CharInSet(char16_t C, const CharSet& Chars);

// 1-based positions; Length + 1 when none.
int32_t SkipCharSet(const std::u16string& S, const CharSet& Chars, int32_t Start);
int32_t ScanCharSet(const std::u16string& S, const CharSet& Chars, int32_t Start);
// Within [First, min(Last, Length)]: forward the first index not in (in) Chars, the range
// end + 1 when none; backward from the range end, First - 1 when none.
int32_t SkipCharSetEx(const std::u16string& S, const CharSet& Chars, int32_t First, int32_t Last, bool Backward);
int32_t ScanCharSetEx(const std::u16string& S, const CharSet& Chars, int32_t First, int32_t Last, bool Backward);

// Removes U+0020 (only that character) from both ends.
std::u16string TrimSpaces(const std::u16string& S);
// Removes trailing characters up to U+0020.
std::u16string TrimRight(const std::u16string& S);

// "%n" (1-based) inserts Args[n]; other placeholders are removed ("%%" gives "%").
std::u16string FormatArgs(const std::u16string& Fmt, std::span<const std::u16string> Args);

// An optional sign and decimal digits within the 32-bit range; EConvertError otherwise.
int32_t StrToInt(const std::u16string& S);
int32_t StrToIntDef(const std::u16string& S, int32_t Default);

// Count hexadecimal digits from the 1-based Start, accumulated as V * 16 + digit.
bool TryHexToLong(const std::u16string& S, int32_t Start, int32_t Count, uint32_t& V);
bool TryHexToWord(const std::u16string& S, int32_t Start, int32_t Count, uint16_t& V);
bool TryHexToByte(const std::u16string& S, int32_t Start, int32_t Count, uint8_t& V);
// Exactly "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool TryStringToGUID(const std::u16string& S, TGUID& GUID);

void Initialize_kvStringUtils();

}  // namespace app
