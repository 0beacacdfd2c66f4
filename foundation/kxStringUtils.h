// UTF-16 strings and byte text in Windows code pages, upper and lower case, and ordinal or
// case-insensitive comparison of UTF-16 strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Code page 0 is the system ANSI code page.
inline constexpr uint32_t CP_SystemAnsi = 0;

// Count bytes of Data (last index High) from the 0-based Start, in CodePage, to UTF-16.
void CodePageToUnicode(std::u16string& S, const uint8_t* Data, int32_t High, int32_t Start,
                       int32_t Count, uint32_t CodePage);
// Count UTF-16 units at P to bytes in CodePage; a failed conversion leaves Bytes empty.
void UnicodeToCodePageBuf(std::vector<uint8_t>& Bytes, const char16_t* P, int32_t Count, uint32_t CodePage);
void UnicodeToCodePage(std::vector<uint8_t>& Bytes, std::u16string_view S, int32_t Start,
                       int32_t Count, uint32_t CodePage);
void AnsiToUnicode(std::u16string& S, std::string_view A);
void AnsiToUnicodeRange(std::u16string& S, std::string_view A, int32_t Start, int32_t Count);
void UnicodeToAnsi(std::string& A, std::u16string_view S);
void UnicodeToAnsiRange(std::string& A, std::u16string_view S, int32_t Start, int32_t Count);

// Mode 0 upper case, 1 lower case; any other Mode is an assertion failure.
std::u16string ChangeCase(std::u16string_view S, int32_t Start, int32_t Count, int32_t Mode);
std::u16string UpperCase(std::u16string_view S);
std::u16string UpperCaseLeft(std::u16string_view S, int32_t Count);
std::u16string UpperCaseRange(std::u16string_view S, int32_t Start, int32_t Count);
std::u16string LowerCase(std::u16string_view S);
std::u16string LowerCaseRange(std::u16string_view S, int32_t Start, int32_t Count);

// Ordinal comparison of Count units from the 1-based starts (cut to what both hold): the
// difference of the first differing units, or 0.
int32_t CompareRange(std::u16string_view A, std::u16string_view B, int32_t StartA, int32_t StartB,
                     int32_t Count);
// IgnoreCase: CompareTextFolded over both whole strings; otherwise CompareRange over the
// shorter length, then the length difference.
int32_t CompareStr(std::u16string_view A, std::u16string_view B, bool IgnoreCase);

// The case tables of the characters 0..127.
extern uint8_t UpperTable[128];
extern uint8_t LowerTable[128];

void Initialize_kxStringUtils();

// Platform half (win/: the Win32 conversions; std/: code pages 0 (as 1252), 1252, 20127,
// 28591 and 65001, and case conversion from the generated Unicode tables).
namespace kxStringUtilsPlatform {
// False when the platform cannot convert.
bool MultiByteToWide(uint32_t CodePage, const uint8_t* Data, int32_t Count, std::u16string& Out);
bool WideToMultiByte(uint32_t CodePage, const char16_t* P, int32_t Count, std::vector<uint8_t>& Out);
// Converts P[0 .. Count - 1] in place (Mode 0 upper, 1 lower); returns the units converted.
int32_t ChangeCaseBuf(char16_t* P, int32_t Count, int32_t Mode);
}  // namespace kxStringUtilsPlatform

}  // namespace app
