// Class-less base utilities: number and GUID texts, clamping, byte-buffer access and integer
// index ranges.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"

namespace app {

// Upper-case hexadecimal, zero-filled to at least Digits characters.
std::u16string IntToHexStr(uint64_t Value, int32_t Digits);
std::u16string IntToStr(int32_t Value);
std::u16string IntToStr(int64_t Value);
// Decimal text left-filled with PadChar to Width characters (the sign counts as a digit).
std::u16string IntToStrPad(int32_t Value, int32_t Width, char16_t PadChar);
// Fixed-point text with Digits decimals, trailing zeros (and a bare point) trimmed.
std::u16string FloatToTrimmedStr(double Value, int32_t Digits);
// Count UTF-16 units of Source from the 0-based Start.
std::u16string CopyWideChars(const char16_t* Source, int32_t Start, int32_t Count);

bool SameMem(const void* A, const void* B, int32_t Len);
bool IsEqualGUID(const TGUID& A, const TGUID& B);
// A new GUID from the system; 16 pseudo-random bytes when the system cannot give one.
TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::u16string GUIDToString(const TGUID& G);

// Min when Value < Min, else Max when Value > Max (so Min wins when Min > Max).
inline int32_t Clamp(int32_t Value, int32_t Min, int32_t Max) {
  return Value < Min ? Min : (Value > Max ? Max : Value);
}
inline int64_t Clamp(int64_t Value, int64_t Min, int64_t Max) {
  return Value < Min ? Min : (Value > Max ? Max : Value);
}
inline double Clamp(double Value, double Min, double Max) {
  return Value < Min ? Min : (Value > Max ? Max : Value);
}
inline float Clamp(float Value, float Min, float Max) {
  return Value < Min ? Min : (Value > Max ? Max : Value);
}

// A * B in 64 bits divided by C, truncated toward zero; -1 when C is 0.
int32_t MulDiv(int32_t A, int32_t B, int32_t C);

// Buffer access at a byte offset.
uint32_t GetLE32(const void* Buffer, int32_t Index);
uint32_t GetBE32(const void* Buffer, int32_t Index);
uint64_t GetLE64(const void* Buffer, int32_t Index);
float GetSingle(const void* Buffer, int32_t Index);
void PutLE32(uint32_t Value, void* Buffer, int32_t Index);
void PutSingle(float Value, void* Buffer, int32_t Index);

// The indices Start .. Start + Count - 1; Count <= 0 is empty.
struct TIndexRange {
  int32_t Start = 0;
  int32_t Count = 0;
  friend bool operator==(const TIndexRange&, const TIndexRange&) = default;
};

inline int32_t RangeLast(const TIndexRange& R) { return R.Start + R.Count - 1; }
inline void MakeRange(TIndexRange& R, int32_t Start, int32_t Count) {
  R.Start = Start;
  R.Count = Count;
}
inline void SetRangeBounds(TIndexRange& R, int32_t First, int32_t Last) {
  R.Start = First;
  R.Count = Last - First + 1;
}
void IntersectRange(TIndexRange& R, const TIndexRange& Other);
void ExtendRange(TIndexRange& R, int32_t Index);

void Initialize_BaseUtils();

}  // namespace app
