// Code pages, case conversion and UTF-16 comparison; see kxStringUtils.h.
#include "foundation/kxStringUtils.h"

#include "foundation/Lang.h"
#include "foundation/kvCaseFolding.h"
#include "foundation/kxExceptions.h"

namespace app {

// Converts text between UTF-16 and code-page bytes, changes its case and compares it. The ranged
// calls clip their start and count first, then leave the conversion to the platform half; starts
// are 1-based except in CodePageToUnicode. Case conversion uses these two tables for ASCII and the
// platform for the rest.
uint8_t UpperTable[128] = {};
uint8_t LowerTable[128] = {};

namespace {
void BuildCaseTables() {
  for (int32_t I = 0; I < 128; ++I) {
    UpperTable[I] = static_cast<uint8_t>(I >= 'a' && I <= 'z' ? I - 32 : I);
    LowerTable[I] = static_cast<uint8_t>(I >= 'A' && I <= 'Z' ? I + 32 : I);
  }
}
}  // namespace

void Initialize_kxStringUtils() {
  BuildCaseTables();
  Initialize_kvCaseFolding();
}

void CodePageToUnicode(std::u16string& S, const uint8_t* Data, int32_t High, int32_t Start,
                       int32_t Count, uint32_t CodePage) {
  // High is a last index, so High + 1 is the length; null Data counts as length 0.
  const ClipSpan C = Clip0(Data ? High + 1 : 0, Start, Count);
  S.clear();
  if (C.Count == 0) return;
  // Whatever a failed conversion left in S is dropped, so the caller sees an empty string.
  if (!kxStringUtilsPlatform::MultiByteToWide(CodePage, Data + C.Pos, C.Count, S)) S.clear();
}

void UnicodeToCodePageBuf(std::vector<uint8_t>& Bytes, const char16_t* P, int32_t Count, uint32_t CodePage) {
  Bytes.clear();
  if (!P || Count <= 0) return;
  if (!kxStringUtilsPlatform::WideToMultiByte(CodePage, P, Count, Bytes)) Bytes.clear();
}

void UnicodeToCodePage(std::vector<uint8_t>& Bytes, std::u16string_view S, int32_t Start,
                       int32_t Count, uint32_t CodePage) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  if (C.Count == 0) {
    Bytes.clear();
    return;
  }
  UnicodeToCodePageBuf(Bytes, S.data() + C.Pos, C.Count, CodePage);
}

void AnsiToUnicode(std::u16string& S, std::string_view A) { AnsiToUnicodeRange(S, A, 1, Length(A)); }

void AnsiToUnicodeRange(std::u16string& S, std::string_view A, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(A), Start, Count);
  // The pointer already stands at the range, so Start is 0 and High is its last index: 3 bytes
  // give High 2, and an empty range gives High -1, hence length 0.
  CodePageToUnicode(S, reinterpret_cast<const uint8_t*>(A.data()) + C.Pos, C.Count - 1, 0, C.Count,
                    CP_SystemAnsi);
}

void UnicodeToAnsi(std::string& A, std::u16string_view S) { UnicodeToAnsiRange(A, S, 1, Length(S)); }

void UnicodeToAnsiRange(std::string& A, std::u16string_view S, int32_t Start, int32_t Count) {
  std::vector<uint8_t> Bytes;
  UnicodeToCodePage(Bytes, S, Start, Count, CP_SystemAnsi);
  A.assign(Bytes.begin(), Bytes.end());
}

std::u16string ChangeCase(std::u16string_view S, int32_t Start, int32_t Count, int32_t Mode) {
  APP_ASSERT(Mode == 0 || Mode == 1);
  // An unbuilt table holds 0 for 'a'. Building it here lets callers run before
  // Initialize_kxStringUtils; otherwise their ASCII letters would turn into zeros.
  if (UpperTable[uint8_t('a')] != 'A') BuildCaseTables();
  const ClipSpan C = Clip1(Length(S), Start, Count);
  std::u16string R(S.substr(static_cast<size_t>(C.Pos), static_cast<size_t>(C.Count)));
  const uint8_t* Table = Mode == 0 ? UpperTable : LowerTable;
  int32_t I = 0;
  const int32_t N = Length(R);
  // Stops at the first unit from 0x80 up, and everything after it goes to the platform, later
  // ASCII included: of "abcéd" the table converts three units and the platform gets "éd".
  for (; I < N && R[static_cast<size_t>(I)] < 0x80; ++I)
    R[static_cast<size_t>(I)] = Table[R[static_cast<size_t>(I)]];
  if (I < N) {
    const int32_t Done = kxStringUtilsPlatform::ChangeCaseBuf(R.data() + I, N - I, Mode);
    // A short conversion cuts the result to the units that were converted: with I = 3 and Done =
    // 0, three units remain.
    if (Done < N - I) R.resize(static_cast<size_t>(I + std::max(Done, 0)));
  }
  return R;
}

std::u16string UpperCase(std::u16string_view S) { return ChangeCase(S, 1, Length(S), 0); }
// Returns just the converted left part, not the whole string.
std::u16string UpperCaseLeft(std::u16string_view S, int32_t Count) { return ChangeCase(S, 1, Count, 0); }
std::u16string UpperCaseRange(std::u16string_view S, int32_t Start, int32_t Count) {
  return ChangeCase(S, Start, Count, 0);
}
std::u16string LowerCase(std::u16string_view S) { return ChangeCase(S, 1, Length(S), 1); }
std::u16string LowerCaseRange(std::u16string_view S, int32_t Start, int32_t Count) {
  return ChangeCase(S, Start, Count, 1);
}

int32_t CompareRange(std::u16string_view A, std::u16string_view B, int32_t StartA, int32_t StartB,
                     int32_t Count) {
  const ClipSpan RA = Clip1(Length(A), StartA, Count);
  const ClipSpan RB = Clip1(Length(B), StartB, Count);
  const int32_t N = std::min(RA.Count, RB.Count);
  for (int32_t I = 0; I < N; ++I) {
    // Both units are widened first, so the difference keeps its sign: "a" against "B" gives 97 -
    // 66 = 31.
    const int32_t D = static_cast<int32_t>(A[static_cast<size_t>(RA.Pos + I)]) -
                      static_cast<int32_t>(B[static_cast<size_t>(RB.Pos + I)]);
    if (D != 0) return D;
  }
  return 0;
}

int32_t CompareStr(std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  if (IgnoreCase) return CompareTextFolded(A, B, 1, 1, Length(A), Length(B));
  const int32_t R = CompareRange(A, B, 1, 1, std::min(Length(A), Length(B)));
  // When one string is a prefix of the other, the shorter sorts first: "ab" against "abcd" gives 2
  // - 4 = -2.
  return R != 0 ? R : Length(A) - Length(B);
}

}  // namespace app
