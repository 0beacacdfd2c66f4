// Tolerant UTF-8 decoding; see kvUnicodeConverter.h.
#include "foundation/kvUnicodeConverter.h"

#include "foundation/kxExceptions.h"

namespace app {

namespace {
// Sequence length announced by a lead byte; 0 for a byte that cannot lead.
inline int32_t LeadLength(uint8_t B) {
  if (B < 0x80) return 1;
  if (B < 0xC0) return 0;
  if (B < 0xE0) return 2;
  if (B < 0xF0) return 3;
  // Bytes 0xF5..0xF7 also count as 4-byte leads here; the value check in ConvertUtf8ToUnicode
  // refuses what they encode.
  if (B < 0xF8) return 4;
  return 0;
}
}  // namespace

void SplitSurrogates(uint32_t CodePoint, char16_t& Hi, char16_t& Lo) {
  APP_ASSERT(CodePoint >= 0x10000 && CodePoint <= 0x10FFFF, u"Illegal char range for surrogates");
  // For 0x1F600, V is 0xF600: its top ten bits 0x3D give 0xD83D, its low ten bits 0x200 give
  // 0xDE00.
  const uint32_t V = CodePoint - 0x10000;
  Hi = static_cast<char16_t>(0xD800 + (V >> 10));
  Lo = static_cast<char16_t>(0xDC00 + (V & 0x3FF));
}

bool CountUtf8Units(const uint8_t* Data, int32_t DataHigh, int32_t& Pos, int32_t End, int32_t& Units) {
  Units = 0;
  if (!Data) return true;
  if (End > DataHigh + 1) End = DataHigh + 1;
  if (Pos < 0) Pos = 0;
  while (Pos < End) {
    const int32_t N = LeadLength(Data[Pos]);
    if (N == 0) return false;
    // A cut-off sequence is not an error: Pos stays on its lead byte and the answer remains true.
    if (End - Pos < N) break;
    Units += N == 4 ? 2 : 1;
    Pos += N;
  }
  return true;
}

bool ConvertUtf8ToUnicode(const uint8_t* Data, int32_t DataHigh, int32_t& Pos, int32_t End,
                          std::u16string& S) {
  if (Pos < 0) Pos = 0;
  int32_t P = Pos;
  int32_t Units = 0;
  // The count runs on a copy, so Pos still marks the start for the second pass.
  const bool Counted = CountUtf8Units(Data, DataHigh, P, End, Units);
  const int32_t Stop = P;  // the count never passes a sequence that runs past the data
  S.resize(static_cast<size_t>(Units));
  int32_t W = 0;
  while (Pos < Stop) {
    const uint8_t B = Data[Pos];
    const int32_t N = LeadLength(B);
    // The XOR strips the length marker from the lead byte. For E2 82 AC, V goes 0x2, 0x82, 0x20AC.
    uint32_t V = N == 1 ? B : (N == 2 ? B ^ 0xC0u : (N == 3 ? B ^ 0xE0u : B ^ 0xF0u));
    bool Bad = false;
    for (int32_t K = 1; K < N; ++K) {
      const uint8_t C = Data[Pos + K];
      if ((C & 0xC0) != 0x80) {
        Bad = true;
        break;
      }
      V = (V << 6) | (C & 0x3Fu);
    }
    if (Bad || V > 0x10FFFF) {
      S.resize(static_cast<size_t>(W));
      return false;
    }
    if (V >= 0x10000) {
      // W + 1 is in range: only a 4-byte sequence reaches 0x10000, and the count reserved two
      // units for it.
      SplitSurrogates(V, S[static_cast<size_t>(W)], S[static_cast<size_t>(W + 1)]);
      W += 2;
    } else {
      S[static_cast<size_t>(W++)] = static_cast<char16_t>(V);
    }
    Pos += N;
  }
  S.resize(static_cast<size_t>(W));  // overlong 4-byte forms of BMP values give one unit
  return Counted;
}

}  // namespace app
