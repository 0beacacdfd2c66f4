// Code-point decoding, cross-form comparison and hashing of UTF-8 text; see kvByteStringUtils.h.
#include "foundation/kvByteStringUtils.h"

#include <algorithm>
#include <bit>

#include "foundation/Lang.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kvUTF8.h"

namespace app {

namespace {

// One sequence without surrogate pairing; Len receives its byte length when valid.
uint32_t DecodeOne(const uint8_t* Buf, int32_t High, int32_t& Pos, int32_t& Len) {
  // Len stays 0 for invalid input, while Pos still moves forward, except when the buffer is null
  // or Pos lies outside it. Loops over a range therefore always make progress.
  Len = 0;
  if (!Buf || Pos < 0 || Pos > High) return InvalidCodePoint;
  uint32_t V;
  // 5- and 6-byte forms are read whole, as one out-of-range value.
  const int32_t N = Utf8LeadLength(Buf[Pos], 6, V);
  if (N == 1) {
    ++Pos;
    Len = 1;
    return V;
  }
  // A byte that cannot start a sequence takes the continuation bytes after it along, so a damaged
  // run is reported once and not byte by byte.
  if (N == 0) {
    ++Pos;
    while (Pos <= High && IsUtf8Continuation(Buf[Pos])) ++Pos;
    return InvalidCodePoint;
  }
  if (High - Pos + 1 < N) {
    // A sequence cut off by the end moves Pos beyond High + 1, so callers have to test with < and
    // not for equality.
    Pos += N;
    return InvalidCodePoint;
  }
  for (int32_t K = 1; K < N; ++K) {
    const uint8_t C = Buf[Pos + K];
    if (!IsUtf8Continuation(C)) {
      // Pos stops on the byte that broke the sequence, since that byte may start the next
      // character.
      Pos += K;
      return InvalidCodePoint;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    V = (V << 6) | (C & 0x3Fu);
  }
  Pos += N;
  Len = N;
  return V;
}

// This must give the same result as NoCaseValue below 0x80, or the ASCII shortcuts would disagree
// with the decoding path.
constexpr uint32_t AsciiLower(uint32_t C) { return C >= 'A' && C <= 'Z' ? C + 32 : C; }

// Code points of a UTF-16 range, a high surrogate followed by a low one combined.
inline uint32_t NextUnicode(std::u16string_view S, int32_t& I, int32_t End) {
  uint32_t C = S[static_cast<size_t>(I++)];
  // End limits the pairing, so a pair cut by the range yields its high surrogate alone. D83D DE00
  // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
  if (C >= 0xD800 && C <= 0xDBFF && I < End) {
    const uint32_t Lo = S[static_cast<size_t>(I)];
    if (Lo >= 0xDC00 && Lo <= 0xDFFF) {
      C = 0x10000 + ((C & 0x3FF) << 10) + (Lo & 0x3FF);
      ++I;
    }
  }
  return C;
}

// Value of a decoded UTF-8 code point in a comparison: invalid and out-of-range count as -1.
inline int32_t CompareValue(uint32_t C, bool NoCase) {
  // Invalid input sorts below every real code point, and two invalid sequences compare as equal.
  // The cap also keeps the differences taken by the callers within int32_t.
  if (C > 0x10FFFF) return -1;
  return static_cast<int32_t>(NoCase ? NoCaseValue(C) : C);
}

// A High of -1, which the comparisons set for a null buffer, brings End down to 0 or less, so
// their loops never touch the buffer. Start may end up greater than End, which the loops read as
// empty.
inline void ClipRange(int32_t High, int32_t& Start, int32_t& End) {
  if (Start < 0) Start = 0;
  if (End > High + 1) End = High + 1;
}

int32_t CompareUtf8Unicode(const uint8_t* A, int32_t AHigh, int32_t AStart, int32_t AEnd,
                           std::u16string_view S, int32_t SStart, int32_t SCount, bool NoCase) {
  if (!A) AHigh = -1;
  ClipRange(AHigh, AStart, AEnd);
  const ClipSpan R = Clip1(Length(S), SStart, SCount);
  int32_t P = AStart;
  int32_t I = R.Pos;
  const int32_t SEnd = R.Pos + R.Count;
  while (P < AEnd && I < SEnd) {
    // Names are mostly ASCII: a byte and a unit below 0x80 need no decoding.
    if (A[P] < 0x80 && S[static_cast<size_t>(I)] < 0x80) {
      const int32_t L = NoCase ? AsciiLower(A[P]) : A[P];
      const int32_t Rt = NoCase ? AsciiLower(S[static_cast<size_t>(I)]) : S[static_cast<size_t>(I)];
      if (L != Rt) return L - Rt;
      ++P;
      ++I;
      continue;
    }
    // AEnd - 1 is passed as the last index, so a sequence that crosses the end of the range counts
    // as cut off even if the buffer goes on.
    const int32_t L = CompareValue(DecodeUtf8Char(A, AEnd - 1, P), NoCase);
    const uint32_t U = NextUnicode(S, I, SEnd);
    // NextUnicode cannot exceed 0x10FFFF, so this side needs no mapping to -1.
    const int32_t Rt = static_cast<int32_t>(NoCase ? NoCaseValue(U) : U);
    if (L != Rt) return L - Rt;
  }
  if (P < AEnd) return 1;
  if (I < SEnd) return -1;
  return 0;
}

uint32_t HashUtf8Impl(const uint8_t* Buf, int32_t High, int32_t Start, int32_t End, bool NoCase) {
  if (!Buf) return 0;
  ClipRange(High, Start, End);
  uint32_t H = 0;
  int32_t P = Start;
  while (P < End) {
    if (Buf[P] < 0x80) {
      H = HashByte(H, static_cast<uint8_t>(NoCase ? AsciiLower(Buf[P]) : Buf[P]));
      ++P;
      continue;
    }
    const uint32_t C = DecodeUtf8Char(Buf, End - 1, P);
    // Invalid sequences add nothing to the hash. Texts that differ only in them can share a hash,
    // while texts that compare as equal still hash alike.
    if (C <= 0x10FFFF) H = HashCodePoint(H, NoCase ? NoCaseValue(C) : C);
  }
  return H;
}

}  // namespace

uint32_t DecodeUtf8Char(const uint8_t* Buf, int32_t High, int32_t& Pos) {
  int32_t Len = 0;
  const uint32_t C = DecodeOne(Buf, High, Pos, Len);
  if (C >= 0xD800 && C <= 0xDBFF) {
    // The second sequence is decoded on a copy of Pos, so a high surrogate without its partner is
    // returned alone and the next call starts right behind it. ED A0 BD ED B8 80 decodes to D83D
    // and DE00 and is returned as 0x1F600.
    int32_t Next = Pos;
    int32_t NextLen = 0;
    const uint32_t Lo = DecodeOne(Buf, High, Next, NextLen);
    if (NextLen >= 3 && Lo >= 0xDC00 && Lo <= 0xDFFF) {
      Pos = Next;
      return 0x10000 + ((C & 0x3FF) << 10) + (Lo - 0xDC00);
    }
  }
  return C;
}

uint32_t NoCaseValue(uint32_t C) {
  if (C < 0x80) return C >= 'A' && C <= 'Z' ? C + 32 : C;
  return FoldCodePoint(C);
}

int32_t CompareUtf8TextBuf(const uint8_t* A, int32_t AHigh, const uint8_t* B, int32_t BHigh,
                           int32_t AStart, int32_t AEnd, int32_t BStart, int32_t BEnd) {
  if (!A) AHigh = -1;
  if (!B) BHigh = -1;
  ClipRange(AHigh, AStart, AEnd);
  ClipRange(BHigh, BStart, BEnd);
  int32_t PA = AStart, PB = BStart;
  while (PA < AEnd && PB < BEnd) {
    // The shortcut needs both bytes to be ASCII, because folding may map a code point above 0x7F
    // to an ASCII letter.
    if (A[PA] < 0x80 && B[PB] < 0x80) {
      const int32_t L = AsciiLower(A[PA++]), R = AsciiLower(B[PB++]);
      if (L != R) return L - R;
      continue;
    }
    const int32_t L = CompareValue(DecodeUtf8Char(A, AEnd - 1, PA), true);
    const int32_t R = CompareValue(DecodeUtf8Char(B, BEnd - 1, PB), true);
    if (L != R) return L - R;
  }
  if (PA < AEnd) return 1;
  if (PB < BEnd) return -1;
  return 0;
}

int32_t CompareUtf8StrUnicode(const uint8_t* A, int32_t AHigh, int32_t AStart, int32_t AEnd,
                              std::u16string_view S, int32_t SStart, int32_t SCount) {
  return CompareUtf8Unicode(A, AHigh, AStart, AEnd, S, SStart, SCount, false);
}

int32_t CompareUtf8TextUnicode(const uint8_t* A, int32_t AHigh, int32_t AStart, int32_t AEnd,
                               std::u16string_view S, int32_t SStart, int32_t SCount) {
  return CompareUtf8Unicode(A, AHigh, AStart, AEnd, S, SStart, SCount, true);
}

uint32_t HashByte(uint32_t H, uint8_t B) {
  H += B;
  // Unsigned arithmetic wraps: from 0, byte 1 gives 1 - 8192 = 0xFFFFE001. Zero bytes leave a hash
  // of 0 at 0, so leading ones do not show.
  return H - std::rotl(H, 13);
}

// H is the starting value, so several ranges can be chained into one hash; a null buffer returns
// it unchanged. Raw bytes are hashed without decoding, so a 4-byte sequence gives other steps here
// than in HashUtf8.
uint32_t HashBytes(uint32_t H, const uint8_t* Buf, int32_t High, int32_t Start, int32_t End) {
  if (!Buf) return H;
  ClipRange(High, Start, End);
  for (int32_t I = Start; I < End; ++I) H = HashByte(H, Buf[I]);
  return H;
}

uint32_t HashCodePoint(uint32_t H, uint32_t C) {
  if (C < 0x80) return HashByte(H, static_cast<uint8_t>(C));
  if (C < 0x800) {
    H = HashByte(H, static_cast<uint8_t>((C >> 6) | 0xC0));
    return HashByte(H, static_cast<uint8_t>((C & 0x3F) | 0x80));
  }
  if (C <= 0xFFFF) {
    H = HashByte(H, static_cast<uint8_t>((C >> 12) | 0xE0));
    H = HashByte(H, static_cast<uint8_t>(((C >> 6) & 0x3F) | 0x80));
    return HashByte(H, static_cast<uint8_t>((C & 0x3F) | 0x80));
  }
  // Code points above 0xFFFF are hashed as two surrogates of three bytes each. The 4-byte form,
  // the two 3-byte forms and a UTF-16 pair thus all take the same six steps.
  if (C <= 0x10FFFF) {
    const uint32_t V = C - 0x10000;
    H = HashCodePoint(H, 0xD800 + (V >> 10));
    return HashCodePoint(H, 0xDC00 + (V & 0x3FF));
  }
  return H;
}

uint32_t HashUtf8(const uint8_t* Buf, int32_t High, int32_t Start, int32_t End) {
  return HashUtf8Impl(Buf, High, Start, End, false);
}

uint32_t HashUtf8NoCase(const uint8_t* Buf, int32_t High, int32_t Start, int32_t End) {
  return HashUtf8Impl(Buf, High, Start, End, true);
}

uint32_t HashTextNoCase(std::u16string_view S, int32_t Start, int32_t Count) {
  const ClipSpan R = Clip1(Length(S), Start, Count);
  uint32_t H = 0;
  const int32_t End = R.Pos + R.Count;
  // Folding and hashing go through the same functions as HashUtf8NoCase, which lets a UTF-16 key
  // find an entry hashed from UTF-8.
  for (int32_t I = R.Pos; I < End;) H = HashCodePoint(H, NoCaseValue(NextUnicode(S, I, End)));
  return H;
}

int32_t IntToBuf(int32_t Value, uint8_t* Buf, int32_t BufHigh, int32_t Pos, int32_t MaxPos) {
  char Tmp[12];
  int32_t N = 0;
  // Negating as unsigned also works for the lowest int32_t, whose magnitude 2147483648 has no
  // positive int32_t. Ten digits and a sign fit in Tmp.
  uint32_t M = Value < 0 ? 0u - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value);
  do {
    Tmp[N++] = static_cast<char>('0' + M % 10);
    M /= 10;
  } while (M != 0);
  if (Value < 0) Tmp[N++] = '-';
  // A null Buf gives a limit of 0, so the call writes nothing and returns minus the length needed.
  const int32_t Limit = Buf ? std::min(MaxPos, BufHigh + 1) : 0;
  if (Pos < 0 || Limit - Pos < N) return -N;
  // The digits were produced from the lowest up and are copied in reverse: -45 sits in Tmp as
  // "54-".
  for (int32_t I = 0; I < N; ++I) Buf[Pos + I] = static_cast<uint8_t>(Tmp[N - 1 - I]);
  return N;
}

}  // namespace app
