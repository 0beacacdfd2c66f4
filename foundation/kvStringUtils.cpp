// Character-set scanning, trimming, argument formatting and number parsing.
#include "foundation/kvStringUtils.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

#include "foundation/kxStringUtils.h"

namespace app {

namespace {
// The ANSI byte of every character below U+0100, built once.
constinit uint8_t AnsiOf[256] = {};
// Set only after all 256 entries are stored, so a thread that reads true can use AnsiOf without
// the lock.
constinit std::atomic<bool> AnsiBuilt{false};
constinit SpinLock AnsiLock;

void BuildAnsiTable() {
  std::lock_guard<SpinLock> Guard(AnsiLock);
  // Checked again under the lock: several threads may have seen the flag unset in CharInSet, and
  // only the first to get here fills the table.
  if (AnsiBuilt.load()) return;
  for (int32_t C = 0; C < 256; ++C) {
    std::string A;
    const char16_t U = static_cast<char16_t>(C);
    UnicodeToAnsi(A, std::u16string_view(&U, 1));
    // A character that does not convert to exactly one byte is stored as "?", so it counts as a
    // member of a set that contains "?".
    AnsiOf[C] = A.size() == 1 ? static_cast<uint8_t>(A[0]) : static_cast<uint8_t>('?');
  }
  AnsiBuilt.store(true);
}

int32_t HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  return -1;
}

// Start is 1-based and the range is checked digit by digit, so running past the end fails rather
// than reads outside S. "1F" gives 1 * 16 + 15 = 31. V is written only on success.
bool TryHex(const std::u16string& S, int32_t Start, int32_t Count, uint32_t& V) {
  uint32_t R = 0;
  for (int32_t I = Start; I < Start + Count; ++I) {
    if (I < 1 || I > Length(S)) return false;
    const int32_t D = HexDigit(S[I - 1]);
    if (D < 0) return false;
    R = R * 16 + static_cast<uint32_t>(D);
  }
  V = R;
  return true;
}

bool TryParseInt(const std::u16string& S, int32_t& V) {
  int32_t I = 0;
  const int32_t L = Length(S);
  bool Neg = false;
  if (I < L && (S[0] == u'+' || S[0] == u'-')) {
    Neg = S[0] == u'-';
    ++I;
  }
  // Empty text and a sign without digits both fail.
  if (I >= L) return false;
  int64_t R = 0;
  for (; I < L; ++I) {
    if (S[I] < u'0' || S[I] > u'9') return false;
    R = R * 10 + (S[I] - u'0');
    // Allows one more than INT32_MAX so that the digits of "-2147483648" get through; the range
    // test after negation still refuses "2147483648". Testing after each digit also keeps long
    // input from overflowing R.
    if (R > int64_t(INT32_MAX) + 1) return false;
  }
  if (Neg) R = -R;
  if (R < INT32_MIN || R > INT32_MAX) return false;
  V = static_cast<int32_t>(R);
  return true;
}
}  // namespace

bool CharInSet(char16_t C, const CharSet& Chars) {
  if (C >= 0x100) return false;
  // Covers calls made before Initialize_kvStringUtils has built the table.
  if (!AnsiBuilt.load()) BuildAnsiTable();
  return Chars.Contains(AnsiOf[C]);
}

int32_t SkipCharSet(const std::u16string& S, const CharSet& Chars, int32_t Start) {
  for (int32_t I = std::max(Start, 1); I <= Length(S); ++I)
    if (!CharInSet(S[I - 1], Chars)) return I;
  return Length(S) + 1;
}

int32_t ScanCharSet(const std::u16string& S, const CharSet& Chars, int32_t Start) {
  for (int32_t I = std::max(Start, 1); I <= Length(S); ++I)
    if (CharInSet(S[I - 1], Chars)) return I;
  return Length(S) + 1;
}

namespace {
// Shared search behind SkipCharSetEx and ScanCharSetEx; In is the membership that ends it. With
// nothing found in a text of length 5, First 2 and Last 9 give 6 forward and 1 backward.
int32_t FindEx(const std::u16string& S, const CharSet& Chars, int32_t First, int32_t Last, bool Backward, bool In) {
  const int32_t End = std::min(Last, Length(S));
  const int32_t Lo = std::max(First, 1);
  if (Backward) {
    for (int32_t I = End; I >= Lo; --I)
      if (CharInSet(S[I - 1], Chars) == In) return I;
    return First - 1;
  }
  for (int32_t I = Lo; I <= End; ++I)
    if (CharInSet(S[I - 1], Chars) == In) return I;
  return End + 1;
}
}  // namespace

int32_t SkipCharSetEx(const std::u16string& S, const CharSet& Chars, int32_t First, int32_t Last, bool Backward) {
  return FindEx(S, Chars, First, Last, Backward, false);
}

int32_t ScanCharSetEx(const std::u16string& S, const CharSet& Chars, int32_t First, int32_t Last, bool Backward) {
  return FindEx(S, Chars, First, Last, Backward, true);
}

// For text of spaces only, A runs to Length + 1 and the second loop does not start, so the length
// passed on is 0.
std::u16string TrimSpaces(const std::u16string& S) {
  int32_t A = 1, B = Length(S);
  while (A <= B && S[A - 1] == u' ') ++A;
  while (B >= A && S[B - 1] == u' ') --B;
  return SubStr1(S, A, B - A + 1);
}

std::u16string TrimRight(const std::u16string& S) {
  int32_t B = Length(S);
  while (B >= 1 && S[B - 1] <= u' ') --B;
  return SubStr1(S, 1, B);
}

std::u16string FormatArgs(const std::u16string& Fmt, std::span<const std::u16string> Args) {
  std::u16string R = Fmt;
  int32_t I = 1;  // 1-based scan position in R
  while (I <= Length(R)) {
    if (R[I - 1] != u'%') {
      ++I;
      continue;
    }
    int32_t J = I + 1;
    int64_t N = 0;
    while (J <= Length(R) && R[J - 1] >= u'0' && R[J - 1] <= u'9') {
      // N stops growing once it exceeds INT32_MAX, which prevents overflow, while J still consumes
      // the remaining digits. All adjacent digits belong to the number: "%10" means argument ten,
      // not argument one followed by "0".
      if (N <= INT32_MAX) N = N * 10 + (R[J - 1] - u'0');
      ++J;
    }
    const int32_t PlaceLen = J - I;
    R.erase(static_cast<size_t>(I - 1), static_cast<size_t>(PlaceLen));
    if (N >= 1 && N <= static_cast<int64_t>(Args.size())) {
      const std::u16string& A = Args[static_cast<size_t>(N - 1)];
      R.insert(static_cast<size_t>(I - 1), A);
      I += Length(A);
    } else {
      I += PlaceLen;
    }
  }
  return R;
}

int32_t StrToInt(const std::u16string& S) {
  int32_t V = 0;
  if (!TryParseInt(S, V)) {
    const std::u16string A[1] = {S};
    throw EConvertError(FormatArgs(u"\"%1\" is not a valid integer value", A));
  }
  return V;
}

// Default is returned for malformed text and also for numbers outside the 32-bit range.
int32_t StrToIntDef(const std::u16string& S, int32_t Default) {
  int32_t V = 0;
  return TryParseInt(S, V) ? V : Default;
}

bool TryHexToLong(const std::u16string& S, int32_t Start, int32_t Count, uint32_t& V) {
  // The output is written only with a complete value.
  uint32_t R = 0;
  if (!TryHex(S, Start, Count, R)) return false;
  V = R;
  return true;
}

bool TryHexToWord(const std::u16string& S, int32_t Start, int32_t Count, uint16_t& V) {
  uint32_t R = 0;
  if (!TryHex(S, Start, Count, R)) return false;
  // Four digits fit exactly; with a larger Count only the low 16 bits remain.
  V = static_cast<uint16_t>(R);
  return true;
}

bool TryHexToByte(const std::u16string& S, int32_t Start, int32_t Count, uint8_t& V) {
  uint32_t R = 0;
  if (!TryHex(S, Start, Count, R)) return false;
  V = static_cast<uint8_t>(R);
  return true;
}

bool TryStringToGUID(const std::u16string& S, TGUID& GUID) {
  // The length test must come first, since the fixed indexes after it rely on 38 characters.
  if (Length(S) != 38 || S[0] != u'{' || S[37] != u'}' || S[9] != u'-' || S[14] != u'-' || S[19] != u'-' ||
      S[24] != u'-')
    return false;
  TGUID G;
  uint32_t D1 = 0;
  uint16_t D2 = 0, D3 = 0;
  if (!TryHexToLong(S, 2, 8, D1) || !TryHexToWord(S, 11, 4, D2) || !TryHexToWord(S, 16, 4, D3)) return false;
  G.Data1 = D1;
  G.Data2 = D2;
  G.Data3 = D3;
  // 1-based start of each digit pair; the step from 23 to 26 jumps over the dash at 25.
  static constexpr int32_t Pos4[8] = {21, 23, 26, 28, 30, 32, 34, 36};
  for (int32_t I = 0; I < 8; ++I)
    if (!TryHexToByte(S, Pos4[I], 2, G.Data4[I])) return false;
  // Copied only once every part has parsed, so a failure leaves the caller's GUID unchanged.
  GUID = G;
  return true;
}

void Initialize_kvStringUtils() {
  Initialize_kxStringUtils();
  BuildAnsiTable();
}

}  // namespace app
