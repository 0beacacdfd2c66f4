// Class-less base utilities (portable part).
#include "foundation/BaseUtils.h"

#include <charconv>
#include <cstring>
#include <vector>

namespace app {

namespace {

std::u16string Widen(const char* P, const char* End) {
  std::u16string R;
  R.reserve(static_cast<size_t>(End - P));
  // Each byte becomes one code unit, with no UTF-8 decoding, which suits the ASCII text passed
  // here. The step through uint8_t stops sign extension: byte 0xE9 gives 0x00E9, not 0xFFE9.
  for (; P < End; ++P) R.push_back(static_cast<char16_t>(static_cast<uint8_t>(*P)));
  return R;
}

constexpr char HexDigits[] = "0123456789ABCDEF";

// Writes the lowest Digits hex digits, highest first: 0x1A with 4 gives "001A". Higher digits are
// dropped, and Digits must not exceed 16, since a shift by 64 or more is undefined.
void AppendHex(std::u16string& S, uint64_t V, int32_t Digits) {
  for (int32_t I = Digits - 1; I >= 0; --I) S.push_back(static_cast<char16_t>(HexDigits[(V >> (4 * I)) & 15]));
}

}  // namespace

std::u16string IntToHexStr(uint64_t Value, int32_t Digits) {
  int32_t Need = 1;
  // Counts the digits the value needs: 0x1F3 takes two more shifts and gives 3, and zero keeps 1.
  // Digits is thus a minimum width and never cuts the value.
  for (uint64_t V = Value >> 4; V != 0; V >>= 4) ++Need;
  if (Digits > Need) Need = Digits;
  std::u16string R;
  R.reserve(static_cast<size_t>(Need));
  // Zeros beyond the 16 digits of a 64-bit value are written here, because AppendHex cannot shift
  // that far.
  for (int32_t I = Need - 1; I >= 16; --I) R.push_back(u'0');
  AppendHex(R, Value, Need < 16 ? Need : 16);
  return R;
}

std::u16string IntToStr(int32_t Value) {
  char Buf[16];
  // to_chars writes no terminating null, so the end comes from Res.ptr. The longest value,
  // -2147483648, takes 11 characters.
  const auto Res = std::to_chars(Buf, Buf + sizeof Buf, Value);
  return Widen(Buf, Res.ptr);
}

std::u16string IntToStr(int64_t Value) {
  char Buf[24];
  const auto Res = std::to_chars(Buf, Buf + sizeof Buf, Value);
  return Widen(Buf, Res.ptr);
}

std::u16string IntToStrPad(int32_t Value, int32_t Width, char16_t PadChar) {
  std::u16string R = IntToStr(Value);
  // Padding goes before the sign: -5 padded to 4 with '0' gives "00-5". Longer text is left whole.
  if (Length(R) < Width) R.insert(0, static_cast<size_t>(Width - Length(R)), PadChar);
  return R;
}

std::u16string FloatToTrimmedStr(double Value, int32_t Digits) {
  if (Digits < 0) Digits = 0;
  // Beyond this the decimals of a double are exact zeros anyway.
  constexpr int32_t MaxDigits = 1100;
  if (Digits > MaxDigits) Digits = MaxDigits;
  // The extra 400 covers the sign, the point and the up to 309 integer digits of a double.
  std::vector<char> Buf(static_cast<size_t>(Digits) + 400);
  const auto Res = std::to_chars(Buf.data(), Buf.data() + Buf.size(), Value, std::chars_format::fixed, Digits);
  std::string S(Buf.data(), Res.ptr);
  // A value that rounds to zero is "0", not "-0".
  if (!S.empty() && S[0] == '-' && S.find_first_not_of("-0.") == std::string::npos) S.erase(0, 1);
  // Without decimals the trailing zeros belong to the integer, so "100" must stay whole.
  if (Digits >= 1 && !S.empty() && S.back() == '0') {
    // In "2.00" the last character that is not a zero is the point, which goes too and leaves "2".
    // In "1.50" it is the 5, so only what follows is cut, leaving "1.5".
    size_t LastNonZero = S.find_last_not_of('0');
    if (LastNonZero != std::string::npos && S[LastNonZero] == '.') {
      S.erase(LastNonZero);
    } else {
      const size_t Mark = S.find_last_of(".Ee");
      if (Mark != std::string::npos && S[Mark] == '.') S.erase(LastNonZero + 1);
    }
  }
  return Widen(S.data(), S.data() + S.size());
}

std::u16string CopyWideChars(const char16_t* Source, int32_t Start, int32_t Count) {
  // Count is not checked against the length of Source; the caller must ensure that Start and Count
  // stay inside it.
  if (!Source || Count <= 0) return std::u16string();
  return std::u16string(Source + Start, static_cast<size_t>(Count));
}

bool SameMem(const void* A, const void* B, int32_t Len) {
  // With no length the pointers are not read and the blocks count as equal.
  if (Len <= 0) return true;
  return std::memcmp(A, B, static_cast<size_t>(Len)) == 0;
}

bool IsEqualGUID(const TGUID& A, const TGUID& B) { return std::memcmp(&A, &B, sizeof(TGUID)) == 0; }

std::u16string GUIDToString(const TGUID& G) {
  std::u16string R;
  // 32 digits, 4 hyphens and 2 braces.
  R.reserve(38);
  R.push_back(u'{');
  AppendHex(R, G.Data1, 8);
  R.push_back(u'-');
  AppendHex(R, G.Data2, 4);
  R.push_back(u'-');
  AppendHex(R, G.Data3, 4);
  R.push_back(u'-');
  AppendHex(R, G.Data4[0], 2);
  AppendHex(R, G.Data4[1], 2);
  R.push_back(u'-');
  for (int I = 2; I < 8; ++I) AppendHex(R, G.Data4[I], 2);
  R.push_back(u'}');
  return R;
}

int32_t MulDiv(int32_t A, int32_t B, int32_t C) {
  // A zero divisor would trap; -1 is what the platform's MulDiv reports for it.
  if (C == 0) return -1;
  // The product is formed in 64 bits so it cannot overflow. The division truncates toward zero: 7
  // * 1 / 2 gives 3.
  return static_cast<int32_t>(static_cast<int64_t>(A) * B / C);
}

uint32_t GetLE32(const void* Buffer, int32_t Index) {
  // Index counts bytes, not elements. Reading byte by byte works at any alignment and on any host
  // byte order: 78 56 34 12 gives 0x12345678.
  const uint8_t* P = static_cast<const uint8_t*>(Buffer) + Index;
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

uint32_t GetBE32(const void* Buffer, int32_t Index) {
  const uint8_t* P = static_cast<const uint8_t*>(Buffer) + Index;
  return uint32_t(P[3]) | uint32_t(P[2]) << 8 | uint32_t(P[1]) << 16 | uint32_t(P[0]) << 24;
}

uint64_t GetLE64(const void* Buffer, int32_t Index) {
  return uint64_t(GetLE32(Buffer, Index)) | uint64_t(GetLE32(Buffer, Index + 4)) << 32;
}

float GetSingle(const void* Buffer, int32_t Index) {
  float F;
  // memcpy avoids alignment and aliasing trouble, but takes the bytes in the host's order, unlike
  // GetLE32.
  std::memcpy(&F, static_cast<const uint8_t*>(Buffer) + Index, sizeof F);
  return F;
}

void PutLE32(uint32_t Value, void* Buffer, int32_t Index) {
  uint8_t* P = static_cast<uint8_t*>(Buffer) + Index;
  P[0] = uint8_t(Value);
  P[1] = uint8_t(Value >> 8);
  P[2] = uint8_t(Value >> 16);
  P[3] = uint8_t(Value >> 24);
}

void PutSingle(float Value, void* Buffer, int32_t Index) {
  std::memcpy(static_cast<uint8_t*>(Buffer) + Index, &Value, sizeof Value);
}

void IntersectRange(TIndexRange& R, const TIndexRange& Other) {
  const int32_t NewStart = R.Start > Other.Start ? R.Start : Other.Start;
  // Both ends are read before R changes. Ranges 2..6 and 5..9 give start 5 and count 2; ranges
  // that do not meet, such as 0..4 and 7..9, give a count of -2, so callers must treat any count
  // of 0 or less as empty.
  const int32_t L1 = RangeLast(R), L2 = RangeLast(Other);
  R.Count = (L1 < L2 ? L1 : L2) - NewStart + 1;
  R.Start = NewStart;
}

void ExtendRange(TIndexRange& R, int32_t Index) {
  // Any empty range, including one with a negative count from IntersectRange, restarts as the
  // single index.
  if (R.Count <= 0) {
    SetRangeBounds(R, Index, Index);
    return;
  }
  const int32_t Last = RangeLast(R);
  // The result is one unbroken range, so gaps are filled: 2..4 extended by 7 becomes 2..7.
  SetRangeBounds(R, Index < R.Start ? Index : R.Start, Index > Last ? Index : Last);
}

void Initialize_BaseUtils() {
  // 8-bit strings are UTF-8 bytes everywhere in this code base; there is no run-time default
  // code page to set.
}

}  // namespace app
