// Byte strings and the builder; see kvByteString.h.
#include "foundation/kvByteString.h"

#include <charconv>
#include <cstring>
#include <new>

#include "foundation/BaseUtils.h"
#include "foundation/kvByteStringUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxExceptions.h"

namespace app {

// Stores immutable bytes behind small counted handles, and cuts, compares, hashes and parses them
// as UTF-8 text and numbers. The factories wrap bytes in one of three buffer kinds (copied, taken
// over from a vector, or kept alive by another owner), and the new string takes over the buffer's
// first reference. Slices and whole copies point at the same buffer, which is destroyed when its
// last string lets go. The builder works the other way: its insertions open gaps in a private,
// growing vector through Insert, and Extract trims that vector and hands it to a string without
// copying.
constinit const TByteString EmptyByteString;

// ---------------------------------------------------------------------------------------------
// TByteBuffer

namespace {

// The header is followed by its bytes in one allocation.
class TInlineBuffer final : public TByteBuffer {
public:
  // The bytes start right behind the header, so a short string costs one allocation. They are
  // copied in before the header is constructed in front of them.
  static TInlineBuffer* Make(const uint8_t* First, int32_t Count) {
    void* Memory = ::operator new(sizeof(TInlineBuffer) + static_cast<size_t>(Count));
    uint8_t* Bytes = static_cast<uint8_t*>(Memory) + sizeof(TInlineBuffer);
    std::memcpy(Bytes, First, static_cast<size_t>(Count));
    return ::new (Memory) TInlineBuffer(Bytes);
  }
  // The memory came from ::operator new with a size larger than the class, so the destructor is
  // called by hand and the raw block released, instead of using a delete expression.
  static void Destroy(TInlineBuffer* Buffer) {
    Buffer->~TInlineBuffer();
    ::operator delete(static_cast<void*>(Buffer));
  }

private:
  explicit TInlineBuffer(const uint8_t* Bytes) : TByteBuffer(bb_Inline, Bytes) {}
};

class TVectorBuffer final : public TByteBuffer {
public:
  // The base is initialised before FOwned, so data() is read while Bytes still holds the array.
  // The move then keeps that address valid.
  explicit TVectorBuffer(std::vector<uint8_t>&& Bytes)
      : TByteBuffer(bb_Vector, Bytes.data()), FOwned(std::move(Bytes)) {}

private:
  std::vector<uint8_t> FOwned;  // a move keeps the data pointer
};

class TSharedBuffer final : public TByteBuffer {
public:
  // As in TVectorBuffer, the pointer is taken by the base before Owner is moved into the member.
  explicit TSharedBuffer(std::shared_ptr<const uint8_t>&& Owner)
      : TByteBuffer(bb_Shared, Owner.get()), FOwner(std::move(Owner)) {}

private:
  std::shared_ptr<const uint8_t> FOwner;
};

}  // namespace

TByteBuffer* TByteBuffer::Copy(const uint8_t* First, int32_t Count) { return TInlineBuffer::Make(First, Count); }

TByteBuffer* TByteBuffer::Adopt(std::vector<uint8_t>&& Bytes) { return new TVectorBuffer(std::move(Bytes)); }

TByteBuffer* TByteBuffer::Share(std::shared_ptr<const uint8_t>&& Owner) { return new TSharedBuffer(std::move(Owner)); }

// The destructor is not virtual, so FKind selects the real type. A new buffer kind needs its own
// case here, or its memory would never be released.
void TByteBuffer::Destroy(TByteBuffer* Buffer) noexcept {
  switch (Buffer->FKind) {
    case bb_Inline: TInlineBuffer::Destroy(static_cast<TInlineBuffer*>(Buffer)); break;
    case bb_Vector: delete static_cast<TVectorBuffer*>(Buffer); break;
    case bb_Shared: delete static_cast<TSharedBuffer*>(Buffer); break;
  }
}

// ---------------------------------------------------------------------------------------------
// TByteString

namespace {

inline bool IsDigit(uint8_t B) { return B >= '0' && B <= '9'; }

// 10^E by repeated squaring, the reciprocal for a negative E.
double Power10(int64_t E) {
  uint64_t N = static_cast<uint64_t>(E < 0 ? -E : E);
  double Base = 10.0;
  double R = 1.0;
  // Each pass handles one binary digit of the exponent. For E = 5 (binary 101), R becomes 10, Base
  // goes 100 then 10^4, and the last bit gives R = 10 * 10^4 = 10^5.
  while (N != 0) {
    if (N & 1) R *= Base;
    Base *= Base;
    N >>= 1;
  }
  return E < 0 ? 1.0 / R : R;
}

}  // namespace

TByteString TByteString::FromString(std::string_view S) {
  if (S.empty() || S.size() > static_cast<size_t>(MaxCount)) return TByteString();
  const int32_t N = static_cast<int32_t>(S.size());
  return TByteString(TByteBuffer::Copy(reinterpret_cast<const uint8_t*>(S.data()), N), 0, N);
}

TByteString TByteString::Share(std::shared_ptr<const uint8_t> First, int32_t Count) {
  // Returning a default string keeps the rule that an empty string has no buffer, which Data and
  // SharesBytesWith rely on.
  if (!First || Count <= 0) return TByteString();
  return TByteString(TByteBuffer::Share(std::move(First)), 0, Count);
}

TByteString TByteString::Adopt(std::vector<uint8_t>&& Bytes) {
  if (Bytes.empty() || Bytes.size() > static_cast<size_t>(MaxCount)) return TByteString();
  // The size must be taken before the vector is moved away.
  const int32_t N = static_cast<int32_t>(Bytes.size());
  return TByteString(TByteBuffer::Adopt(std::move(Bytes)), 0, N);
}

TByteString TByteString::FromUnicode(std::u16string_view S) {
  TByteString R;
  R.SetUnicode(S);
  return R;
}

std::string TByteString::ToString() const {
  return FCount > 0 ? std::string(reinterpret_cast<const char*>(Data()), static_cast<size_t>(FCount)) : std::string();
}

// Nothing is copied: the aliased pointer addresses the vector's first byte while sharing ownership
// of the vector itself, so the array lives as long as the string does.
void TByteString::SetBytes(const TByteDynArray& Bytes) {
  // A buffer beyond the 32-bit range of positions is no string.
  if (!Bytes || Bytes->empty() || Bytes->size() > static_cast<size_t>(MaxCount)) {
    *this = TByteString();
    return;
  }
  *this = TByteString(TByteBuffer::Share(std::shared_ptr<const uint8_t>(Bytes, Bytes->data())), 0,
                      static_cast<int32_t>(Bytes->size()));
}

void TByteString::SetUnicode(std::u16string_view S, int32_t Start, int32_t Count) {
  std::vector<uint8_t> Bytes;
  UnicodeToUtf8Bytes(Bytes, S, Start, Count);
  *this = Adopt(std::move(Bytes));
}

uint8_t TByteString::ByteAt(int32_t Pos) const {
  return Pos >= 0 && Pos < FCount ? Data()[Pos] : 0;
}

int32_t TByteString::ClampCount(int32_t Start, int32_t Count) const {
  return Clip0(Length(), Start, Count).Count;
}

// A clipped count equal to Length can only mean the whole string, so sharing is then enough. A
// partial range gets a compact buffer of its own and does not keep the large one alive, unlike
// Slice.
void TByteString::Copy(TByteString& Dest, int32_t Start, int32_t Count, bool Unique) const {
  const ClipSpan C = Clip0(Length(), Start, Count);
  if (C.Count == 0) {
    Dest = TByteString();
  } else if (C.Count == Length() && !Unique) {
    Dest = *this;
  } else {
    Dest = TByteString(TByteBuffer::Copy(Data() + C.Pos, C.Count), 0, C.Count);
  }
}

TByteString TByteString::Slice(int32_t Start, int32_t Count) const {
  const ClipSpan C = Clip0(Length(), Start, Count);
  if (C.Count == 0) return TByteString();
  // The private constructor takes over a reference without adding one, so it must be added here.
  // C.Pos is relative to this string: a slice at 3 of a string with FStart 10 starts at buffer
  // position 13.
  FBuffer->AddRef();
  return TByteString(FBuffer, FStart + C.Pos, C.Count);
}

int32_t TByteString::ReadBytes(int32_t Start, int32_t Count, uint8_t* Buf, int32_t BufHigh,
                               int32_t BufStart) const {
  if (!Buf || BufStart < 0) return 0;
  // BufHigh is the last index of Buf, so BufHigh + 1 - BufStart is the room left. The copy is cut
  // to the smallest of that room, Count and the bytes available.
  const ClipSpan C = Clip0(Length(), Start, std::min(Count, BufHigh + 1 - BufStart));
  if (C.Count == 0) return 0;
  std::memcpy(Buf + BufStart, Data() + C.Pos, static_cast<size_t>(C.Count));
  return C.Count;
}

void TByteString::ToUnicode(std::u16string& S, int32_t Start, int32_t Count) const {
  Utf8BytesToUnicode(S, Data(), High(), Start, Count);
}

std::u16string TByteString::ToUnicodeStr() const {
  std::u16string S;
  ToUnicode(S);
  return S;
}

// Returns Length when nothing matches, also for a Pos past the end, so the result can serve
// directly as the exclusive end of a token. SkipSet follows the same convention.
int32_t TByteString::ScanSet(int32_t Pos, const CharSet& Chars) const {
  const int32_t N = Length();
  for (int32_t I = std::max(Pos, 0); I < N; ++I)
    if (Chars.Contains(Data()[I])) return I;
  return N;
}

int32_t TByteString::SkipSet(int32_t Pos, const CharSet& Chars) const {
  const int32_t N = Length();
  for (int32_t I = std::max(Pos, 0); I < N; ++I)
    if (!Chars.Contains(Data()[I])) return I;
  return N;
}

bool TByteString::SameAs(const TByteString& Other, int32_t Start, int32_t Count) const {
  // With identical bytes only the range matters: it must cover the whole string, since any shorter
  // part differs in length. Two empty strings have no buffer and take the path below.
  if (SharesBytesWith(Other)) return Start <= 0 && Count >= Length();
  return SameAsBuf(Other.Data(), Other.High(), Start, Count);
}

bool TByteString::SameAsBuf(const uint8_t* Buf, int32_t BufHigh, int32_t Start, int32_t Count) const {
  const ClipSpan C = Clip0(Buf ? BufHigh + 1 : 0, Start, Count);
  if (C.Count != Length()) return false;
  // The zero test comes first because both pointers may be null when the strings are empty.
  return C.Count == 0 || std::memcmp(Buf + C.Pos, Data(), static_cast<size_t>(C.Count)) == 0;
}

// Rewrites Start and Count to what follows the sign and returns whether it was a minus. For "-42"
// they become 1 and 2 and the result is true; a lone "-" leaves Count 0, which the number parsers
// turn into their default.
bool TByteString::ParseSign(int32_t& Start, int32_t& Count) const {
  const ClipSpan C = Clip0(Length(), Start, Count);
  int32_t P = C.Pos;
  const int32_t End = C.Pos + C.Count;
  while (P < End && (ByteAt(P) == 8 || ByteAt(P) == 32)) ++P;
  bool Negative = false;
  if (P < End && (ByteAt(P) == '+' || ByteAt(P) == '-')) {
    Negative = ByteAt(P) == '-';
    ++P;
  }
  Start = P;
  Count = End - P;
  return Negative;
}

int32_t TByteString::ToIntDef(int32_t Default, int32_t Start, int32_t Count) const {
  // Bad text and values too large for 32 bits end in the same range check. With Default 0 the
  // sentinel is -1099511627776, while "3000000000" parses well as 64 bits and is rejected below.
  const int64_t V = ToInt64Def(static_cast<int64_t>(Default) - (int64_t(1) << 40), Start, Count);
  // The sentinel lies outside the 32-bit range, as does every value that does not fit.
  if (V < std::numeric_limits<int32_t>::min() || V > std::numeric_limits<int32_t>::max()) return Default;
  return static_cast<int32_t>(V);
}

int64_t TByteString::ToInt64Def(int64_t Default, int32_t Start, int32_t Count) const {
  const bool Negative = ParseSign(Start, Count);
  if (Count <= 0) return Default;
  uint64_t V = 0;
  for (int32_t I = Start; I < Start + Count; ++I) {
    const uint8_t B = ByteAt(I);
    if (!IsDigit(B)) return Default;
    // Tests before multiplying, so V never exceeds 9223372036854775807. At V = 922337203685477580
    // a next digit 7 still passes, but 8 lowers the limit to ...579 and gives Default.
    if (V > (9223372036854775807ull - (B - '0')) / 10) return Default;
    V = V * 10 + (B - '0');
  }
  return Negative ? -static_cast<int64_t>(V) : static_cast<int64_t>(V);
}

double TByteString::ToFloatDef(double Default, int32_t Start, int32_t Count) const {
  const bool Negative = ParseSign(Start, Count);
  if (Count <= 0) return Default;
  const int32_t End = Start + Count;
  // Digits on both sides of the point are gathered into one number, and the point's place is
  // corrected afterwards through the power of ten.
  double Sum = 0;
  int32_t Point = -1;
  int32_t P = Start;
  for (; P < End; ++P) {
    const uint8_t B = ByteAt(P);
    if (IsDigit(B)) {
      Sum = Sum * 10 + (B - '0');
    } else if (B == '.') {
      if (Point >= 0) return Default;
      Point = P;
    } else {
      break;
    }
  }
  // Counts the digits after the point. For "12.34" Point is 2 and P ends at 5, so E10 is -2 and
  // Sum 1234 becomes 12.34.
  int64_t E10 = Point >= 0 ? -static_cast<int64_t>(P - Point - 1) : 0;
  if (P < End) {
    const uint8_t B = ByteAt(P);
    if ((B != 'E' && B != 'e') || End - P < 2) return Default;
    // The exponent may carry its own sign, as ToIntDef parses it. The largest int32 marks failure,
    // so an exponent of exactly that value is refused too. "1.5e3" gives Sum 15 and E10 = -1 + 3 =
    // 2, hence 1500.
    const int32_t E = ToIntDef(2147483647, P + 1, End - P - 1);
    if (E == 2147483647) return Default;
    E10 += E;
  }
  // Zero stays zero whatever its power (an infinite power times zero is no number).
  double R = E10 != 0 && Sum != 0 ? Sum * Power10(E10) : Sum;
  return Negative ? -R : R;
}

bool TByteString::IsOne(int32_t Start, int32_t Count) const {
  const ClipSpan C = Clip0(Length(), Start, Count);
  return C.Count == 1 && ByteAt(C.Pos) == '1';
}

int32_t TByteString::HexToIntDef(int32_t Default, int32_t Start, int32_t Count) const {
  const ClipSpan C = Clip0(Length(), Start, Count);
  // Unsigned arithmetic keeps the low 32 bits, so digits beyond eight push the earliest ones out,
  // and "FFFFFFFF" comes back as -1. Signs and prefixes are not accepted.
  uint32_t V = 0;
  for (int32_t I = C.Pos; I < C.Pos + C.Count; ++I) {
    const uint8_t B = ByteAt(I);
    uint32_t D;
    if (IsDigit(B)) {
      D = B - '0';
    } else if (B >= 'A' && B <= 'F') {
      D = B - 'A' + 10;
    } else if (B >= 'a' && B <= 'f') {
      D = B - 'a' + 10;
    } else {
      return Default;
    }
    V = V * 16 + D;
  }
  return static_cast<int32_t>(V);
}

int32_t TByteString::CompareStr(std::u16string_view S, int32_t SStart, int32_t SCount) const {
  return CompareUtf8StrUnicode(Data(), High(), 0, Length(), S, SStart, SCount);
}

int32_t TByteString::CompareText(std::u16string_view S, int32_t SStart, int32_t SCount) const {
  return CompareUtf8TextUnicode(Data(), High(), 0, Length(), S, SStart, SCount);
}

int32_t TByteString::CompareStrAt(int32_t Start, int32_t Count, std::u16string_view S,
                                  int32_t SStart, int32_t SCount) const {
  const ClipSpan C = Clip0(Length(), Start, Count);
  // The byte side is passed as start and end positions counted from 0, the UTF-16 side as start
  // and count, with SStart counted from 1 as in the defaults of CompareStr.
  return CompareUtf8StrUnicode(Data(), High(), C.Pos, C.Pos + C.Count, S, SStart, SCount);
}

int32_t TByteString::CompareTextAt(int32_t Start, int32_t Count, std::u16string_view S,
                                   int32_t SStart, int32_t SCount) const {
  const ClipSpan C = Clip0(Length(), Start, Count);
  return CompareUtf8TextUnicode(Data(), High(), C.Pos, C.Pos + C.Count, S, SStart, SCount);
}

int32_t TByteString::CompareTextWith(const TByteString& Other, int32_t Start, int32_t Count) const {
  // Start and Count cut Other, not this string, which takes part whole.
  const ClipSpan C = Clip0(Other.Length(), Start, Count);
  return CompareUtf8TextBuf(Data(), High(), Other.Data(), Other.High(), 0, Length(), C.Pos, C.Pos + C.Count);
}

uint32_t TByteString::Hash(int32_t Start, int32_t Count) const {
  const ClipSpan C = Clip0(Length(), Start, Count);
  return HashUtf8(Data(), High(), C.Pos, C.Pos + C.Count);
}

uint32_t TByteString::HashNoCase(int32_t Start, int32_t Count) const {
  const ClipSpan C = Clip0(Length(), Start, Count);
  return HashUtf8NoCase(Data(), High(), C.Pos, C.Pos + C.Count);
}

TByteString IntToByteString(int32_t Value) {
  TByteStringBuilder B;
  B.InsertInt(-1, Value);
  TByteString S;
  B.Extract(S);
  return S;
}

TByteString FloatToByteString(double Value, int32_t Decimals) {
  TByteStringBuilder B;
  B.InsertFloat(-1, Value, Decimals);
  TByteString S;
  B.Extract(S);
  return S;
}

TByteString GUIDToByteString(const TGUID& GUID) {
  TByteStringBuilder B;
  B.InsertGUID(-1, GUID);
  TByteString S;
  B.Extract(S);
  return S;
}

// ---------------------------------------------------------------------------------------------
// TByteStringBuilder

int32_t TByteStringBuilder::Insert(int32_t Pos, int32_t Count, int32_t Fill) {
  // The first insertion ignores Pos, since 0 is the only possible place, and takes at least 16
  // bytes of zeroed capacity.
  if (Data.empty()) {
    if (Count <= 0) return 0;
    Data.assign(static_cast<size_t>(std::max(Count, 16)), 0);
    Len = Count;
    if (Fill >= 0 && Fill <= 255) std::memset(Data.data(), Fill, static_cast<size_t>(Count));
    return 0;
  }
  // As unsigned, a negative Pos becomes larger than any Len, so one comparison sends both -1 and
  // positions past the end to Len.
  const int32_t At = static_cast<uint32_t>(Pos) < static_cast<uint32_t>(Len) ? Pos : Len;
  if (Count <= 0) return At;
  // Written as a subtraction because Len + Count could itself overflow int32.
  APP_ASSERT(Count <= MaxCount - Len);
  const int32_t OldLen = Len;
  Len += Count;
  int64_t Cap = static_cast<int64_t>(Data.size());
  if (Cap < Len) {
    while (Cap < Len) Cap *= 2;
    // Doubling keeps repeated appends cheap: a capacity of 16 with a Len of 40 grows to 64. Cap is
    // 64-bit, so the doubling cannot overflow. Pointers into Data are invalid after this.
    Data.resize(static_cast<size_t>(Cap), 0);
  }
  // The tail's old and new places may overlap, which memmove allows and memcpy does not. The gap
  // still holds old bytes until Fill or the caller overwrites it.
  std::memmove(Data.data() + At + Count, Data.data() + At, static_cast<size_t>(OldLen - At));
  if (Fill >= 0 && Fill <= 255) std::memset(Data.data() + At, Fill, static_cast<size_t>(Count));
  return At;
}

int32_t TByteStringBuilder::AddByte(uint8_t B) {
  const int32_t At = Insert(-1, 1, -1);
  Data[static_cast<size_t>(At)] = B;
  return At;
}

int32_t TByteStringBuilder::InsertBuf(int32_t Pos, const uint8_t* Buf, int32_t BufHigh, int32_t Start,
                                      int32_t Count) {
  const ClipSpan C = Clip0(Buf ? BufHigh + 1 : 0, Start, Count);
  // Buf must not point into this builder's Data, because Insert may reallocate or shift those
  // bytes before they are copied.
  const int32_t At = Insert(Pos, C.Count, -1);
  if (C.Count > 0) std::memcpy(Data.data() + At, Buf + C.Pos, static_cast<size_t>(C.Count));
  return At;
}

int32_t TByteStringBuilder::InsertByteString(int32_t Pos, const TByteString& S, int32_t Start, int32_t Count) {
  // The source may be this builder's own extracted bytes in no case: TByteString arrays are
  // immutable, so copying straight from them is safe.
  return InsertBuf(Pos, S.Data(), S.High(), Start, Count);
}

int32_t TByteStringBuilder::InsertUnicode(int32_t Pos, std::u16string_view S, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(static_cast<int32_t>(S.size()), Start, Count);
  // The encoded length is measured first, so the gap is opened once at its exact size and the text
  // is encoded straight into it. The text functions count from 1, hence C.Pos + 1.
  const int32_t N = Utf8LengthOfUnicode(S, C.Pos + 1, C.Count);
  const int32_t At = Insert(Pos, N, -1);
  if (N > 0) {
    int32_t P = At;
    const int32_t Done = UnicodeToUtf8Buf(S, C.Pos + 1, C.Count, Data.data(),
                                          static_cast<int32_t>(Data.size()) - 1, P, At + N);
    // Measuring and encoding must agree; otherwise part of the gap would be left unwritten.
    APP_ASSERT(Done == C.Count);
  }
  return At;
}

namespace {
int32_t InsertText(TByteStringBuilder& B, int32_t Pos, std::string_view T) {
  return B.InsertBuf(Pos, reinterpret_cast<const uint8_t*>(T.data()), static_cast<int32_t>(T.size()) - 1, 0,
                     static_cast<int32_t>(T.size()));
}
}  // namespace

int32_t TByteStringBuilder::InsertInt(int32_t Pos, int32_t Value) { return InsertInt64(Pos, Value); }

int32_t TByteStringBuilder::InsertInt64(int32_t Pos, int64_t Value) {
  // The longest value, the lowest int64, takes 20 characters, so the conversion cannot run out of
  // room and its error code needs no check.
  char Buf[24];
  const auto R = std::to_chars(Buf, Buf + sizeof(Buf), Value);
  return InsertText(*this, Pos, std::string_view(Buf, static_cast<size_t>(R.ptr - Buf)));
}

int32_t TByteStringBuilder::InsertHex(int32_t Pos, uint64_t Value, int32_t Digits) {
  // Inserts nothing, but still returns the position that Pos resolves to.
  if (Digits <= 0) return Insert(Pos, 0, -1);
  std::string T(static_cast<size_t>(Digits), '0');
  // Fills from the right: 0x1AB with 5 digits gives "001AB", with 2 digits only "AB". The Shift
  // limit leaves digits beyond sixteen as zeros, since shifting a 64-bit value by 64 is undefined.
  for (int32_t I = Digits - 1, Shift = 0; I >= 0 && Shift < 64; --I, Shift += 4)
    T[static_cast<size_t>(I)] = "0123456789ABCDEF"[(Value >> Shift) & 0xF];
  return InsertText(*this, Pos, T);
}

std::string FloatToTrimmedText(double Value, int32_t Decimals) {
  // Room for the longest case: a sign, 309 integer digits, the point and the 60 decimals allowed
  // by the clamp make 371 characters.
  char Buf[400];
  const auto R = std::to_chars(Buf, Buf + sizeof(Buf), Value, std::chars_format::fixed,
                               std::clamp(Decimals, 0, 60));
  std::string T(Buf, R.ec == std::errc() ? static_cast<size_t>(R.ptr - Buf) : 0);
  size_t Lead = 0;
  while (Lead < T.size() && static_cast<uint8_t>(T[Lead]) < 33) ++Lead;
  T.erase(0, Lead);
  const size_t Point = T.find('.');
  if (Point != std::string::npos) {
    size_t Last = T.size();
    while (Last > Point + 1 && std::string_view("0+-Ee").find(T[Last - 1]) != std::string_view::npos) --Last;
    // Last stands behind the last digit worth keeping: "1.500" becomes "1.5", and "2.000", where
    // only the point would remain, becomes "2". Text without a point never gets here, so "100"
    // keeps its zeros.
    if (T.find_first_of("Ee", Point + 1) >= Last) T.resize(Last == Point + 1 ? Point : Last);
  }
  return T;
}

int32_t TByteStringBuilder::InsertFloat(int32_t Pos, double Value, int32_t Decimals) {
  return InsertText(*this, Pos, FloatToTrimmedText(Value, Decimals));
}

int32_t TByteStringBuilder::InsertGUID(int32_t Pos, const TGUID& GUID) {
  return InsertUnicode(Pos, GUIDToString(GUID));
}

void TByteStringBuilder::Extract(TByteString& S) {
  if (Data.empty() || Len == 0) {
    S = TByteString();
  } else {
    // Adopt takes the vector's size as the string's length, so the spare capacity must be cut off
    // first.
    Data.resize(static_cast<size_t>(Len));
    S = TByteString::Adopt(std::move(Data));
  }
  // A moved-from vector has unspecified contents. A fresh one makes Insert see an empty builder
  // and start over, so the builder can be used again.
  Data = std::vector<uint8_t>();
  Len = 0;
}

}  // namespace app
