// UTF-16 <-> UTF-8 conversion; see kvUTF8.h.
#include "foundation/kvUTF8.h"

#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"

namespace app {

namespace {

// Converts between UTF-16 and UTF-8 in two passes, measuring first and writing second. Encoding
// sums EncodedLength over the units, sizes the output and fills it through UnicodeToUtf8Buf, which
// uses the same lengths. Decoding lets ScanUtf8 validate the bytes and count units before
// DecodeValid writes anything. StrictDecode turns a bad verdict into an assertion failure, while
// TryUtf8BytesToUnicode answers false.
inline int32_t EncodedLength(char16_t U) { return U < 0x80 ? 1 : (U < 0x800 ? 2 : 3); }

// Decodes Data[0 .. Count - 1], which ScanUtf8 has found valid, into Out (room for every unit).
int32_t DecodeValid(const uint8_t* Data, int32_t Count, char16_t* Out) {
  int32_t P = 0;
  int32_t W = 0;
  while (P < Count) {
    uint32_t V;
    const int32_t N = Utf8LeadLength(Data[P], 4, V);
    if (N == 1) {
      Out[W++] = static_cast<char16_t>(V);
      ++P;
      continue;
    }
    APP_ASSERT(N > 0);  // the scan has let only lead bytes through
    // Each continuation byte adds six bits. For E2 82 AC the lead leaves 2, then V becomes 130 and
    // finally 8364, which is U+20AC.
    for (int32_t K = 1; K < N; ++K) V = (V << 6) | (Data[P + K] & 0x3Fu);
    P += N;
    char16_t Hi, Lo;
    if (CodePointToUtf16(V, Hi, Lo)) {
      Out[W++] = Hi;
      Out[W++] = Lo;
    } else {
      Out[W++] = Hi;
    }
  }
  return W;
}

// Decodes a range of Count bytes the way every decoder of this module does; false for
// malformed data (Result receives the scan's verdict).
bool DecodeRange(const uint8_t* Data, int32_t Count, std::u16string& S, int32_t& Result) {
  S.clear();
  int32_t Pos = 0;
  int32_t Units = 0;
  // An empty range never reaches the scan, so Data may be null when Count is 0.
  Result = Count > 0 ? ScanUtf8(Data, Count - 1, Pos, Units, Count) : us_Empty;
  switch (Result) {
    case us_Empty:
      return true;
    case us_Ascii:
      // In pure ASCII each byte is one unit, so the bytes are simply widened.
      S.resize(static_cast<size_t>(Count));
      for (int32_t I = 0; I < Count; ++I) S[static_cast<size_t>(I)] = Data[I];
      return true;
    case us_Valid: {
      // Units is enough room but can be too much: F0 82 82 AC counts as two units and decodes to
      // the single unit 20AC, so the second resize trims the rest.
      S.resize(static_cast<size_t>(Units));
      // An overlong 4-byte form of a BMP value yields one unit where the scan counted two.
      S.resize(static_cast<size_t>(DecodeValid(Data, Count, S.data())));
      return true;
    }
    default:
      return false;
  }
}

void StrictDecode(std::u16string& S, const uint8_t* Data, int32_t Count) {
  int32_t Result = 0;
  if (DecodeRange(Data, Count, S, Result)) return;
  S.clear();
  // Cut-off data is tested first so that it gets its own message instead of the general one.
  if (Result == us_Truncated) APP_ASSERT(false, u"Not Enought UTF8 Data");
  APP_ASSERT(false, u"Invalid UTF8 Char");
}

}  // namespace

// True means a surrogate pair was produced; on false only Hi is meaningful. U+1F600 leaves V =
// 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
bool CodePointToUtf16(uint32_t CodePoint, char16_t& Hi, char16_t& Lo) {
  if (CodePoint < 0x10000) {
    Hi = static_cast<char16_t>(CodePoint);
    Lo = 0;
    return false;
  }
  const uint32_t V = CodePoint - 0x10000;
  APP_ASSERT(V <= 0xFFFFF, u"Invalud Unicode Range");
  Hi = static_cast<char16_t>(0xD800 + (V >> 10));
  Lo = static_cast<char16_t>(0xDC00 + (V & 0x3FF));
  return true;
}

int32_t Utf8LengthOfUnicode(std::u16string_view S, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  int32_t N = 0;
  for (int32_t I = C.Pos; I < C.Pos + C.Count; ++I) N += EncodedLength(S[static_cast<size_t>(I)]);
  return N;
}

// Writes whole units only and returns how many were consumed, with Pos moved past the bytes
// written, so a caller can continue from Start plus that number. Start counts from 1, Pos from 0.
int32_t UnicodeToUtf8Buf(std::u16string_view S, int32_t Start, int32_t Count, uint8_t* Buf,
                         int32_t BufHigh, int32_t& Pos, int32_t MaxPos) {
  if (Start < 1 || Pos < 0) return 0;
  const ClipSpan C = Clip1(Length(S), Start, Count);
  // MaxPos is exclusive and BufHigh is the last index, hence the + 1. A null Buf makes the limit
  // 0, so nothing is written.
  const int32_t Limit = Buf ? std::min(MaxPos, BufHigh + 1) : 0;
  int32_t Consumed = 0;
  for (int32_t I = C.Pos; I < C.Pos + C.Count; ++I) {
    const char16_t U = S[static_cast<size_t>(I)];
    const int32_t N = EncodedLength(U);
    // With a limit of 10 and Pos at 8, a three-byte unit does not fit, so the loop ends and Pos
    // stays 8.
    if (Limit - Pos < N) break;
    uint8_t* P = Buf + Pos;
    if (N == 1) {
      P[0] = static_cast<uint8_t>(U);
    } else if (N == 2) {
      // U+00E9 splits into 3 and 0x29, giving the bytes C3 A9.
      P[0] = static_cast<uint8_t>((U >> 6) | 0xC0);
      P[1] = static_cast<uint8_t>((U & 0x3F) | 0x80);
    } else {
      P[0] = static_cast<uint8_t>((U >> 12) | 0xE0);
      P[1] = static_cast<uint8_t>(((U >> 6) & 0x3F) | 0x80);
      P[2] = static_cast<uint8_t>((U & 0x3F) | 0x80);
    }
    Pos += N;
    ++Consumed;
  }
  return Consumed;
}

std::string UnicodeToUtf8Range(std::u16string_view S, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  std::string R;
  if (C.Count == 0) return R;
  // C.Pos counts from 0 but the called functions expect a start from 1, so 1 is added back.
  const int32_t Len = Utf8LengthOfUnicode(S, C.Pos + 1, C.Count);
  R.resize(static_cast<size_t>(Len));
  int32_t Pos = 0;
  const int32_t Done =
      UnicodeToUtf8Buf(S, C.Pos + 1, C.Count, reinterpret_cast<uint8_t*>(R.data()), Len - 1, Pos, Len);
  // Both passes must agree exactly; a change to the lengths in only one of them would fail here.
  APP_ASSERT(Done == C.Count && Pos == Len);
  return R;
}

std::string UnicodeToUtf8(std::u16string_view S) { return UnicodeToUtf8Range(S, 1, Length(S)); }

void UnicodeToUtf8Bytes(std::vector<uint8_t>& Bytes, std::u16string_view S, int32_t Start,
                        int32_t Count) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  Bytes.clear();
  if (C.Count == 0) return;
  const int32_t Len = Utf8LengthOfUnicode(S, C.Pos + 1, C.Count);
  Bytes.resize(static_cast<size_t>(Len));
  int32_t Pos = 0;
  const int32_t Done = UnicodeToUtf8Buf(S, C.Pos + 1, C.Count, Bytes.data(), Len - 1, Pos, Len);
  APP_ASSERT(Done == C.Count);
  APP_ASSERT(Pos == Len);
}

// On failure Pos is left at the lead byte of the offending sequence and Units counts only what
// came before it. The verdict stays us_Ascii until the first multi-byte sequence is accepted.
int32_t ScanUtf8(const uint8_t* Data, int32_t DataHigh, int32_t& Pos, int32_t& Units, int32_t End) {
  Units = 0;
  if (End > DataHigh + 1) End = DataHigh + 1;
  if (Pos < 0) Pos = 0;
  if (!Data || Pos >= End) return us_Empty;
  int32_t Result = us_Ascii;
  while (Pos < End) {
    uint32_t V;
    const int32_t N = Utf8LeadLength(Data[Pos], 4, V);
    if (N == 1) {
      ++Pos;
      ++Units;
      continue;
    }
    if (N == 0) return us_Invalid;
    // Length is checked before the continuation bytes, so E2 41 at the very end is reported as
    // truncated, not invalid.
    if (End - Pos < N) return us_Truncated;
    for (int32_t K = 1; K < N; ++K) {
      const uint8_t C = Data[Pos + K];
      if (!IsUtf8Continuation(C)) return us_Invalid;
      V = (V << 6) | (C & 0x3Fu);
    }
    if (N == 4) {
      // A four-byte sequence can carry values above 0x10FFFF, which CodePointToUtf16 would reject
      // with an assertion during decoding.
      if (V > 0x10FFFF) return us_Invalid;
      Units += 2;
    } else {
      ++Units;
    }
    Pos += N;
    Result = us_Valid;
  }
  return Result;
}

void Utf8ToUnicodeRange(std::u16string& S, std::string_view Src, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(Src), Start, Count);
  StrictDecode(S, reinterpret_cast<const uint8_t*>(Src.data()) + C.Pos, C.Count);
}

void Utf8ToUnicode(std::u16string& S, std::string_view Src) {
  Utf8ToUnicodeRange(S, Src, 1, Length(Src));
}

void Utf8BytesToUnicode(std::u16string& S, const uint8_t* Data, int32_t DataHigh, int32_t Start,
                        int32_t Count) {
  // Here Start counts from 0. A null Data is treated as length 0 and yields an empty S.
  const ClipSpan C = Clip0(Data ? DataHigh + 1 : 0, Start, Count);
  if (C.Count == 0) {
    S.clear();
    return;
  }
  // Decoded from a private copy, so a buffer that changes under the caller cannot break the
  // scan's verdict between validation and decoding.
  const std::string Tmp(reinterpret_cast<const char*>(Data) + C.Pos, static_cast<size_t>(C.Count));
  StrictDecode(S, reinterpret_cast<const uint8_t*>(Tmp.data()), C.Count);
}

bool TryUtf8BytesToUnicode(const uint8_t* Data, int32_t DataHigh, int32_t Pos, int32_t Count,
                           std::u16string& S) {
  const ClipSpan C = Clip0(Data ? DataHigh + 1 : 0, Pos, Count);
  int32_t Result = 0;
  // No offset is added to a null Data. Null or empty input counts as success and leaves S empty.
  if (DecodeRange(Data + (Data ? C.Pos : 0), C.Count, S, Result)) return true;
  S.clear();
  return false;
}

}  // namespace app
