// Text scanners.
#include "foundation/kvTextScanner2.h"

#include "foundation/kvUTF8.h"
#include "foundation/kvUnicodeConverter.h"
#include "foundation/kxStringUtils.h"

namespace app {

// Moves a byte cursor through a stream by way of a buffered window and decodes text on request.
// CreateTextScanner picks the class from the first bytes and calls Reset, which loads the first
// window at DataStart. The skipping methods and CurrentChar look at raw bytes in the window, and
// Advance calls Fill when the cursor leaves it. GetText takes absolute byte positions and passes
// the bytes to the class's Decode, leaving the cursor where it was. The stream's own position is
// shared, so each read sets it first.
constinit TCreateTextScannerHook CreateTextScannerHook = nullptr;

TTextScanner::TTextScanner(TStream* AStream, bool AOwnsStream, int64_t ADataStart)
    : Stream(AStream), OwnsStream(AOwnsStream), DataStart(ADataStart) {
  if (OwnsStream) AddRef(Stream);
}

void TTextScanner::Dispose() {
  TStream* S = Stream;
  Stream = nullptr;
  if (OwnsStream) Release(S);
  inherited::Dispose();
}

// Text begins with a dot because the class name is put in front of it. Reset clears HasError but
// leaves ErrorText as it was.
void TTextScanner::SetError(const char16_t* Text) {
  HasError = true;
  ErrorText = ClassName() + Text;
}

// Goes through UTF-16 and back, so S receives whatever GetText left in U even when the answer is
// false.
bool TTextScanner::GetTextUtf8(int64_t Position, int32_t ByteCount, std::string& S) {
  std::u16string U;
  const bool R = GetText(Position, ByteCount, U);
  S = UnicodeToUtf8(U);
  return R;
}

bool TTextScanner::Skip(int32_t N) {
  const int64_t Old = GetPosition();
  const int64_t Want = Old + N;
  SetPosition(Want);
  // Fill clamps positions to the data, so the move counts only if the cursor landed where it was
  // sent. With 100 bytes and the cursor at 95, Skip(10) wants 105, lands on 100, returns to 95 and
  // answers false; Skip(5) succeeds and leaves AtEnd set.
  if (GetPosition() == Want && Want >= DataStart) return true;
  SetPosition(Old);
  return false;
}

// ---------------------------------------------------------------------------------------------

void TBufferedScanner::Fill(int64_t P) {
  BufferPos = 0;
  BufferStart = std::max(P, DataStart);
  if (Buffer.empty()) Buffer.assign(WindowSize, 0);
  const int64_t Size = Stream->GetSize();
  // A negative size skips this clamp; the read below then decides whether the end was reached.
  if (Size >= 0 && BufferStart > Size) BufferStart = std::max(Size, DataStart);
  Stream->SetPosition(BufferStart);
  // Adopts the position the stream really took, so that GetPosition keeps matching the bytes in
  // the window.
  if (Stream->GetPosition() != BufferStart) BufferStart = Stream->GetPosition();
  BufferSize = std::max(Stream->Read(Buffer.data(), WindowSize - 1, 0, WindowSize), 0);
  AtEnd = BufferSize == 0;
}

bool TBufferedScanner::Advance(int32_t N) {
  BufferPos += N;
  // The sum is the absolute position and is computed before Fill sets BufferPos back to 0.
  if (BufferPos >= BufferSize) Fill(BufferStart + BufferPos);
  return !AtEnd;
}

int64_t TBufferedScanner::GetPosition() { return BufferStart + BufferPos; }

void TBufferedScanner::SetPosition(int64_t P) {
  // The position just past the window is excluded, so moving there calls Fill, which sets AtEnd if
  // nothing follows.
  if (!Buffer.empty() && P >= BufferStart && P < BufferStart + BufferSize) {
    BufferPos = static_cast<int32_t>(P - BufferStart);
    AtEnd = false;
  } else {
    Fill(P);
  }
}

void TBufferedScanner::Reset() {
  HasError = false;
  Fill(DataStart);
}

bool TBufferedScanner::GetText(int64_t Position, int32_t ByteCount, std::u16string& S) {
  S.clear();
  if (ByteCount <= 0) return Decode(nullptr, -1, 0, 0, S);
  // Only a range lying wholly inside the window is decoded in place; any other is read into a
  // separate buffer, which leaves the window and cursor intact.
  if (!Buffer.empty() && Position >= BufferStart && Position + ByteCount <= BufferStart + BufferSize)
    return Decode(Buffer.data(), BufferSize - 1, static_cast<int32_t>(Position - BufferStart), ByteCount, S);
  std::vector<uint8_t> Tmp(static_cast<size_t>(ByteCount));
  Stream->SetPosition(Position);
  const int32_t N = std::max(Stream->Read(Tmp.data(), ByteCount - 1, 0, ByteCount), 0);
  // After a short read only the N bytes obtained are decoded, so a range running past the end can
  // yield shorter text.
  return Decode(Tmp.data(), N - 1, 0, N, S);
}

// ---------------------------------------------------------------------------------------------

bool TAnsiScanner::SkipTo(const CharSet& Chars) {
  if (AtEnd) return false;
  for (;;) {
    const uint8_t C = Buffer[static_cast<size_t>(BufferPos)];
    // Bytes from 128 up never match, so in UTF-8 data the cursor passes over multi-byte sequences
    // and stops only on an ASCII character.
    if (C < 128 && Chars.Contains(C)) return true;
    if (!Advance(1)) return false;
  }
}

bool TAnsiScanner::SkipWhile(const CharSet& Chars) {
  if (AtEnd) return false;
  for (;;) {
    const uint8_t C = Buffer[static_cast<size_t>(BufferPos)];
    // Any byte from 128 up ends the run. True means the cursor stands on a byte that is not in the
    // set.
    if (C >= 128 || !Chars.Contains(C)) return true;
    if (!Advance(1)) return false;
  }
}

char TAnsiScanner::CurrentChar() {
  // A zero byte in the data gives the same answer as the end; AtEnd tells them apart.
  if (AtEnd || BufferPos >= BufferSize) return '\0';
  return static_cast<char>(Buffer[static_cast<size_t>(BufferPos)]);
}

bool TAnsiScanner::Decode(const uint8_t* Buf, int32_t, int32_t Start, int32_t Count, std::u16string& S) {
  S.clear();
  if (Count <= 0) return true;
  AnsiToUnicode(S, std::string_view(reinterpret_cast<const char*>(Buf) + Start, static_cast<size_t>(Count)));
  return true;
}

// ---------------------------------------------------------------------------------------------

bool TUTF8Scanner::GetTextUtf8(int64_t Position, int32_t ByteCount, std::string& S) {
  S.clear();
  const int64_t Size = Stream->GetSize();
  // Copies the raw bytes without validating them. With 100 bytes in the stream, asking for 10 at
  // position 95 gives 5 bytes and the answer false.
  const int64_t Want = std::max<int64_t>(0, std::min<int64_t>(ByteCount, Size - Position));
  S.assign(static_cast<size_t>(Want), '\0');
  if (Want == 0) return ByteCount <= 0;
  Stream->SetPosition(Position);
  const int32_t N = std::max(Stream->Read(S.data(), static_cast<int32_t>(Want) - 1, 0, static_cast<int32_t>(Want)), 0);
  S.resize(static_cast<size_t>(N));
  return N == ByteCount;
}

bool TUTF8Scanner::Decode(const uint8_t* Buf, int32_t High, int32_t Start, int32_t Count, std::u16string& S) {
  S.clear();
  if (Count <= 0) return true;
  int32_t Pos = Start;
  const int32_t End = Start + Count;
  if (!ConvertUtf8ToUnicode(Buf, High, Pos, End, S)) {
    SetError(u".GetText: Invalid Input Data Char");
    return false;
  }
  // The converter advances Pos, so stopping before End means the range cuts a sequence short.
  if (Pos < End) {
    SetError(u".GetText: Not Enought Data for Text Conversion");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

bool TUTF16Scanner::Unit(uint16_t& U) {
  U = 0;
  if (AtEnd) return false;
  // A unit may straddle the window's end. Refilling from the cursor brings both of its bytes to
  // the front, and a single leftover byte makes Unit fail while AtEnd is still false.
  if (BufferPos + 2 > BufferSize) {
    Fill(BufferStart + BufferPos);
    if (BufferSize < 2) return false;
  }
  const uint8_t A = Buffer[static_cast<size_t>(BufferPos)], B = Buffer[static_cast<size_t>(BufferPos) + 1];
  U = BigEndian ? static_cast<uint16_t>((A << 8) | B) : static_cast<uint16_t>((B << 8) | A);
  return true;
}

bool TUTF16Scanner::SkipTo(const CharSet& Chars) {
  uint16_t U = 0;
  while (Unit(U)) {
    // The whole unit is tested before narrowing, so U+0141 is not taken for 0x41.
    if (U < 128 && Chars.Contains(static_cast<uint8_t>(U))) return true;
    if (!Advance(2)) return false;
  }
  return false;
}

bool TUTF16Scanner::SkipWhile(const CharSet& Chars) {
  uint16_t U = 0;
  while (Unit(U)) {
    if (U >= 128 || !Chars.Contains(static_cast<uint8_t>(U))) return true;
    if (!Advance(2)) return false;
  }
  return false;
}

char TUTF16Scanner::CurrentChar() {
  uint16_t U = 0;
  if (!Unit(U)) return '\0';
  // 0xFF stands for every unit outside ASCII, keeping it distinct from the zero returned at the
  // end.
  return U < 128 ? static_cast<char>(U) : static_cast<char>(0xFF);
}

bool TUTF16Scanner::Decode(const uint8_t* Buf, int32_t, int32_t Start, int32_t Count, std::u16string& S) {
  S.clear();
  // Count is in bytes, and an odd number cannot be split into two-byte units.
  if (Count % 2 != 0) {
    SetError(u".GetText: Invalid Text Conversion Len");
    return false;
  }
  S.reserve(static_cast<size_t>(Count / 2));
  for (int32_t I = Start; I < Start + Count; I += 2) {
    const uint8_t A = Buf[I], B = Buf[I + 1];
    S.push_back(static_cast<char16_t>(BigEndian ? (A << 8) | B : (B << 8) | A));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

RefPtr<TTextScanner> CreateTextScanner(TStream* Stream, bool OwnsStream) {
  uint8_t B[3] = {0, 0, 0};
  Stream->SetPosition(0);
  const int32_t N = Stream->Read(B, 2, 0, 3);
  RefPtr<TTextScanner> R;
  // Checking N as well keeps a short stream from matching on bytes that were not read. Without a
  // mark the data is treated as ANSI.
  if (N >= 3 && B[0] == 0xEF && B[1] == 0xBB && B[2] == 0xBF)
    R = New<TUTF8Scanner>(Stream, OwnsStream, int64_t(3));
  else if (N >= 2 && B[0] == 0xFF && B[1] == 0xFE)
    R = New<TUTF16Scanner>(Stream, OwnsStream, int64_t(2), false);
  else if (N >= 2 && B[0] == 0xFE && B[1] == 0xFF)
    R = New<TUTF16Scanner>(Stream, OwnsStream, int64_t(2), true);
  else
    R = New<TAnsiScanner>(Stream, OwnsStream, int64_t(0));
  // Until this call the window is empty and AtEnd is true, so skipping would fail at once.
  R->Reset();
  return R;
}

void Initialize_kvTextScanner2() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_kxStringUtils();
  // Done keeps repeated initialization from overwriting a replacement hook.
  CreateTextScannerHook = &CreateTextScanner;
}

}  // namespace app
