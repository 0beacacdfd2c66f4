// The tolerant UTF-8 decoder of the text scanners: it converts as much as it can and reports
// malformed input by its answer instead of raising.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// The surrogate pair of a code point 0x10000..0x10FFFF; any other value is an assertion failure.
void SplitSurrogates(uint32_t CodePoint, char16_t& Hi, char16_t& Lo);

// Counts the UTF-16 units of Data[Pos .. End - 1] by lead bytes (End cut to DataHigh + 1):
// stops without error before a sequence that would run past End; answers false at a lead
// byte 0x80..0xBF or 0xF8..0xFF. Pos is left after the last complete character.
bool CountUtf8Units(const uint8_t* Data, int32_t DataHigh, int32_t& Pos, int32_t End, int32_t& Units);

// S := the decoded text from Pos up to where CountUtf8Units stopped; Pos ends after the last
// character converted. False when the count answered false, or at an invalid continuation
// byte or a value beyond 0x10FFFF (S then holds the characters before it).
bool ConvertUtf8ToUnicode(const uint8_t* Data, int32_t DataHigh, int32_t& Pos, int32_t End,
                          std::u16string& S);

}  // namespace app
