// Framework streams: generic stream operations, typed helpers, memory and string streams.
#include "foundation/kvStream.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <stdexcept>
#include <cstring>
#include <new>

namespace app {

namespace {

// Moves bytes between buffers and streams: generic copying, typed numbers and strings for any
// stream, and two streams held in memory. The typed and string helpers come down to the virtual
// Read and Write, so a new stream class gets them by supplying those two. The memory and string
// streams share one set of templates over a vector or a string, which keep Position between 0 and
// Size and Size within the array's length. Writing past the end grows the array in steps, while
// SetSize makes it exactly as long as asked. Files are opened through two replaceable function
// pointers, which LoadFileBytes depends on for reading.
constexpr int32_t CopyBufferSize = 32768;
// Memory and string streams refuse to grow to this size or beyond.
constexpr int64_t MaxBufferSize = (int64_t(1) << 29) - 1;

// The operations shared by the memory and the string stream, over either data container.
template <class TData>
bool GrowData(TData& Data, int32_t& Size, int64_t NewSize) {
  // Refusing here also keeps Cap within 32 bits: doubling starts from less than NewSize, so the
  // result stays below 2^30.
  if (NewSize >= MaxBufferSize) return false;
  int64_t Cap = static_cast<int64_t>(Data.size());
  // Small arrays grow by fixed steps, larger ones double. From an empty array, NewSize = 100 gives
  // 16, 32, 48, 112; an array already long enough keeps its length.
  while (Cap < NewSize) {
    if (Cap > 256)
      Cap *= 2;
    else if (Cap > 32)
      Cap += 64;
    else
      Cap += 16;
  }
  // A failed allocation becomes false with Size unchanged, so each caller decides what it means:
  // WriteBuf reports 0 bytes, the CopyFrom methods raise EStreamWriteError.
  try {
    Data.resize(static_cast<size_t>(Cap));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  // Size is raised before the new bytes are filled in, so the caller must write them next. It
  // never shrinks here, as a write inside the content may ask for less than Size.
  Size = static_cast<int32_t>(std::max<int64_t>(Size, NewSize));
  return true;
}

// Shrinking moves only Size and leaves the array's length as spare capacity. Growing resizes to
// exactly N, without the steps of GrowData.
template <class TData>
void SetDataSize(TData& Data, int32_t& Size, int32_t& Position, int64_t N) {
  if (static_cast<int64_t>(Data.size()) < N) {
    // A size the data array cannot index is refused rather than truncated.
    if (N > INT32_MAX) throw EStreamError();
    try {
      Data.resize(static_cast<size_t>(N));
    } catch (const std::bad_alloc&) {
      throw EStreamError();
    }
  }
  Size = static_cast<int32_t>(N);
  // A position beyond a reduced size is pulled back to the new end; otherwise Size - Position in
  // ReadBuf would turn negative.
  Position = std::min(Position, Size);
}

template <class TData>
int32_t ReadBuf(const TData& Data, int32_t Size, int32_t& Position, void* Buffer, int32_t High,
                 int32_t Offset, int32_t Count) {
  if (Offset < 0) Offset = 0;
  if (Offset > High) return 0;
  // The smallest of the request, the room in the buffer and the content left wins. With Count =
  // 20, High = 9, Offset = 4, Size = 100 and Position = 98 that is min(20, 6, 2) = 2. A negative
  // Count ends in the check below.
  const int32_t N = std::min({Count, High + 1 - Offset, Size - Position});
  if (N <= 0) return 0;
  std::memcpy(static_cast<uint8_t*>(Buffer) + Offset, Data.data() + Position, static_cast<size_t>(N));
  Position += N;
  return N;
}

template <class TData>
int32_t WriteBuf(TData& Data, int32_t& Size, int32_t& Position, const void* Buffer, int32_t High,
                  int32_t Offset, int32_t Count) {
  if (Offset < 0) Offset = 0;
  if (Offset > High) return 0;
  // The caller promises Count to fit the buffer; a count that does not is cut, not trusted.
  Count = std::min(Count, High + 1 - Offset);
  if (Count <= 0) return 0;
  // Added in 64 bits, since Position + Count could overflow an int32. When growth is refused
  // nothing is written and Position stays, so a write is never partly done for lack of room.
  const int64_t End = int64_t(Position) + Count;
  if (End > Size && !GrowData(Data, Size, End)) return 0;
  std::memcpy(Data.data() + Position, static_cast<const uint8_t*>(Buffer) + Offset, static_cast<size_t>(Count));
  Position += Count;
  Size = std::max(Size, Position);
  return Count;
}

// Clamps P to 0 .. Size, so a seek past the end lands on the end and a later write leaves no gap.
// No parameter has the type TData, so callers must name it explicitly.
template <class TData>
void SetDataPosition(int32_t Size, int32_t& Position, int64_t P) {
  Position = P <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(P, Size));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TStream

int64_t TStream::GetRemaining() { return GetSize() - GetPosition(); }

int64_t MaxRemaining(TStream* S) { return S->GetSize() < 0 ? INT64_MAX : S->GetRemaining(); }

// The position goes back first, so it never lies beyond the size while SetSize runs.
void TStream::Clear() {
  SetPosition(0);
  SetSize(0);
}

// Copies in chunks of at most 32768 bytes: 70000 bytes go as 32768, 32768 and 4464. A source that
// ends early is no error here; the caller sees it by comparing the result with Count.
int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  std::vector<uint8_t> Buffer(CopyBufferSize);
  int64_t Total = 0;
  while (Count >= 1) {
    const int32_t Chunk = static_cast<int32_t>(std::min<int64_t>(Count, CopyBufferSize));
    const int32_t D = Source->Read(Buffer.data(), CopyBufferSize - 1, 0, Chunk);
    if (D <= 0) break;
    const int32_t E = Write(Buffer.data(), CopyBufferSize - 1, 0, D);
    Total += E;
    Count -= D;
    // Source has already moved past all D bytes, so going on after a short write would leave a
    // hole in the copy.
    if (E != D) throw EStreamWriteError();
  }
  return Total;
}

void TStream::LoadFromStream(TStream* Source) {
  Clear();
  const int64_t OldPos = Source->GetPosition();
  try {
    Source->SetPosition(0);
    const int64_t N = Source->GetSize();
    // With no size to go by, the copy runs until Source delivers nothing more, and no total can be
    // checked. With a known size, a shorter copy is an error.
    if (N == -1) {
      CopyFrom(Source, INT64_MAX);
    } else {
      SetSize(N);
      if (CopyFrom(Source, N) != N) throw EStreamError();
    }
  } catch (...) {
    Source->SetPosition(OldPos);
    SetPosition(0);
    throw;
  }
  Source->SetPosition(OldPos);
  SetPosition(0);
}

TByteString TStream::SharedBytes(int64_t, int64_t) { return TByteString(); }

int32_t TStream::WriteData(const void* Buffer, int32_t High, int32_t Count) {
  return Write(Buffer, High, 0, Count);
}

// The highest index is derived from Count, so Count = 0 passes High = -1, which ReadBuf answers
// with 0.
int32_t TStream::ReadData(void* Buffer, int32_t Count) { return Read(Buffer, Count - 1, 0, Count); }

// One Read call has to deliver everything; a short read is not continued with a second call.
bool TStream::TryReadExact(void* Buffer, int32_t Count) { return Count <= 0 || Read(Buffer, Count - 1, 0, Count) == Count; }

void TStream::ReadExact(void* Buffer, int32_t Count) {
  if (!TryReadExact(Buffer, Count)) throw EStreamReadError();
}

void TStream::WriteExact(const void* Buffer, int32_t Count) {
  if (Write(Buffer, Count - 1, 0, Count) != Count) throw EStreamWriteError();
}

uint8_t TStream::ReadByte() {
  uint8_t B = 0;
  ReadExact(&B, 1);
  return B;
}

uint16_t TStream::ReadWord() {
  uint8_t B[2];
  ReadExact(B, 2);
  return static_cast<uint16_t>(B[0] | (B[1] << 8));
}

uint16_t TStream::ReadWordBE() {
  uint8_t B[2];
  ReadExact(B, 2);
  return static_cast<uint16_t>((B[0] << 8) | B[1]);
}

// The cast reinterprets the 16 bits as signed: the bytes FF FE make 0xFFFE, which is -2.
int16_t TStream::ReadSmallIntBE() { return static_cast<int16_t>(ReadWordBE()); }

uint32_t TStream::ReadDWord() {
  uint8_t B[4];
  ReadExact(B, 4);
  // Each byte is widened to uint32_t before the shift; as a promoted int, a top byte of 0x80 or
  // more would be shifted into the sign bit.
  return uint32_t(B[0]) | (uint32_t(B[1]) << 8) | (uint32_t(B[2]) << 16) | (uint32_t(B[3]) << 24);
}

int32_t TStream::ReadLongInt() { return static_cast<int32_t>(ReadDWord()); }

uint32_t TStream::ReadDWordBE() {
  uint8_t B[4];
  ReadExact(B, 4);
  return (uint32_t(B[0]) << 24) | (uint32_t(B[1]) << 16) | (uint32_t(B[2]) << 8) | uint32_t(B[3]);
}

int64_t TStream::ReadInt64() {
  uint8_t B[8];
  ReadExact(B, 8);
  uint64_t V = 0;
  // Starts at the last byte, the most significant one, so the first byte read ends up lowest: 01
  // 02 followed by six zeros gives 0x0201.
  for (int I = 7; I >= 0; --I) V = (V << 8) | B[I];
  return static_cast<int64_t>(V);
}

float TStream::ReadSingle() { return std::bit_cast<float>(ReadDWord()); }

void TStream::WriteByte(uint8_t V) { WriteExact(&V, 1); }

void TStream::WriteWord(uint16_t V) {
  // Split by shifts, so the stored order does not depend on the machine: 0x1234 is written as 34
  // 12.
  const uint8_t B[2] = {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8)};
  WriteExact(B, 2);
}

void TStream::WriteDWord(uint32_t V) {
  const uint8_t B[4] = {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V >> 16),
                        static_cast<uint8_t>(V >> 24)};
  WriteExact(B, 4);
}

void TStream::WriteLongInt(int32_t V) { WriteDWord(static_cast<uint32_t>(V)); }

void TStream::WriteSingle(float V) { WriteDWord(std::bit_cast<uint32_t>(V)); }

void TStream::WriteAnsiChars(const std::string& S, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  constexpr int32_t ChunkMax = 2048;
  uint8_t Buffer[ChunkMax];
  // C.Count is already cut to the string, which lets WriteAnsiString pass INT32_MAX for "to the
  // end". 5000 characters go out as 2048, 2048 and 904.
  for (int32_t Done = 0; Done < C.Count;) {
    const int32_t N = std::min(ChunkMax, C.Count - Done);
    std::memcpy(Buffer, S.data() + C.Pos + Done, static_cast<size_t>(N));
    if (Write(Buffer, ChunkMax - 1, 0, N) != N) throw EStreamWriteError();
    Done += N;
  }
}

void TStream::WriteAnsiString(const std::string& S) { WriteAnsiChars(S, 1, INT32_MAX); }

void TStream::WriteUnicodeChars(const std::u16string& S, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  constexpr int32_t ChunkMax = 1024;  // code units
  uint8_t Buffer[ChunkMax * 2];
  for (int32_t Done = 0; Done < C.Count;) {
    const int32_t N = std::min(ChunkMax, C.Count - Done);
    // Code units are written one by one, low byte first. A surrogate pair is just two units, so a
    // chunk border between its halves does no harm.
    for (int32_t I = 0; I < N; ++I) {
      const char16_t U = S[static_cast<size_t>(C.Pos + Done + I)];
      Buffer[2 * I] = static_cast<uint8_t>(U);
      Buffer[2 * I + 1] = static_cast<uint8_t>(U >> 8);
    }
    if (Write(Buffer, ChunkMax * 2 - 1, 0, N * 2) != N * 2) throw EStreamWriteError();
    Done += N;
  }
}

void TStream::WriteUnicodeString(const std::u16string& S) { WriteUnicodeChars(S, 1, INT32_MAX); }

int32_t TStream::ReadAnsiChars(std::string& S, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  constexpr int32_t ChunkMax = 2048;
  int32_t Done = 0;
  while (Done < C.Count) {
    const int32_t N = std::min(ChunkMax, C.Count - Done);
    // Reads straight into the string's own storage; High is its last index, so the stream cannot
    // write past the existing length.
    const int32_t Got = Read(S.data(), Length(S) - 1, C.Pos + Done, N);
    if (Got <= 0) break;
    Done += Got;
    if (Got < N) break;
  }
  return Done;
}

int32_t TStream::ReadUnicodeChars(std::u16string& S, int32_t Start, int32_t Count) {
  const ClipSpan C = Clip1(Length(S), Start, Count);
  constexpr int32_t ChunkMax = 1024;  // bytes
  uint8_t Buffer[ChunkMax];
  const int64_t Bytes = int64_t(C.Count) * 2;
  int64_t Done = 0;
  while (Done < Bytes) {
    const int32_t N = static_cast<int32_t>(std::min<int64_t>(ChunkMax, Bytes - Done));
    const int32_t Got = Read(Buffer, ChunkMax - 1, 0, N);
    if (Got <= 0) break;
    // Each complete pair of bytes is one code unit, low byte first.
    const int64_t Unit0 = Done / 2;
    // Chunks are even and the loop goes on only after a full one, so Done / 2 is always a whole
    // unit index here. A last odd byte is neither stored nor counted: 7 bytes yield 3 units.
    for (int32_t I = 0; I + 1 < Got; I += 2)
      S[static_cast<size_t>(C.Pos + Unit0 + I / 2)] = static_cast<char16_t>(Buffer[I] | (Buffer[I + 1] << 8));
    Done += Got;
    if (Got < N || (Got & 1) != 0) break;
  }
  return static_cast<int32_t>(Done / 2);
}

// ---------------------------------------------------------------------------------------------
// TPositionedSource

TPositionedSource::TPositionedSource(TStream* Source, int64_t Position)
    : FGuard(Source->SourceLock()), FSource(Source) {
  // The guard was initialised before this body runs, so the position is compared and changed under
  // the lock, which is held until this object is destroyed.
  if (FSource->GetPosition() != Position) FSource->SetPosition(Position);
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

int64_t TMemoryStream::GetPosition() { return Position; }
void TMemoryStream::SetPosition(int64_t P) { SetDataPosition<decltype(Data)>(Size, Position, P); }
int64_t TMemoryStream::GetSize() { return Size; }

void TMemoryStream::SetSize(int64_t N) {
  // Size 0 goes to Clear, which also frees the array, unlike shrinking to a positive size.
  if (N <= 0) {
    Clear();
    return;
  }
  SetDataSize(Data, Size, Position, N);
}

// Sets the fields directly: TStream::Clear calls SetSize(0), which leads back here and would
// recurse without end. Swapping with an empty vector gives the memory back, which the vector's
// clear() need not do.
void TMemoryStream::Clear() {
  std::vector<uint8_t>().swap(Data);
  Size = 0;
  Position = 0;
}

bool TMemoryStream::Grow(int64_t NewSize) { return GrowData(Data, Size, NewSize); }

int32_t TMemoryStream::Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  return ReadBuf(Data, Size, Position, Buffer, High, Offset, Count);
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  return WriteBuf(Data, Size, Position, Buffer, High, Offset, Count);
}

int64_t TMemoryStream::CopyFrom(TStream* Source, int64_t Count) {
  const int64_t SrcSize = Source->GetSize();
  if (SrcSize < 0) return inherited::CopyFrom(Source, Count);
  // Asking for more than Source has left copies just the rest, so a caller may pass a very large
  // Count. The inherited loop serves sources that cannot tell their size.
  const int64_t D = std::min(Count, SrcSize - Source->GetPosition());
  if (D <= 0) return 0;
  // The data array must hold the bytes before they are read into it.
  if (!Grow(int64_t(Position) + D)) throw EStreamWriteError();
  // Reads into the array in one call, without the buffer of the generic copy. The cast to 32 bits
  // loses nothing, because Grow has refused anything near 2^29 bytes.
  const int32_t N = Source->Read(Data.data(), Capacity() - 1, Position, static_cast<int32_t>(D));
  if (N != D) throw EStreamReadError();
  // Position moves only after the whole piece has arrived.
  Position += N;
  return N;
}

void TMemoryStream::Dispose() {
  Clear();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TStringStream

TStringStream::TStringStream(std::string S) : Data(std::move(S)) {
  // The string is the data array; beyond what an int32 position can reach nothing is usable.
  Size = static_cast<int32_t>(std::min<size_t>(Data.size(), static_cast<size_t>(INT32_MAX)));
}

int64_t TStringStream::GetPosition() { return Position; }
void TStringStream::SetPosition(int64_t P) { SetDataPosition<decltype(Data)>(Size, Position, P); }
int64_t TStringStream::GetSize() { return Size; }

void TStringStream::SetSize(int64_t N) {
  if (N <= 0) {
    Clear();
    return;
  }
  SetDataSize(Data, Size, Position, N);
}

// Like TMemoryStream::Clear, this must not call the inherited Clear, which would come back through
// SetSize(0).
void TStringStream::Clear() {
  std::string().swap(Data);
  Size = 0;
  Position = 0;
}

bool TStringStream::Grow(int64_t NewSize) { return GrowData(Data, Size, NewSize); }

int32_t TStringStream::Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  return ReadBuf(Data, Size, Position, Buffer, High, Offset, Count);
}

int32_t TStringStream::Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  return WriteBuf(Data, Size, Position, Buffer, High, Offset, Count);
}

int64_t TStringStream::CopyFrom(TStream* Source, int64_t Count) {
  const int64_t SrcSize = Source->GetSize();
  if (SrcSize < 0) return inherited::CopyFrom(Source, Count);
  const int64_t D = std::min(Count, SrcSize - Source->GetPosition());
  if (D <= 0) return 0;
  if (!Grow(int64_t(Position) + D)) throw EStreamWriteError();
  // ReadAnsiChars counts from 1, hence Position + 1. It never lengthens the string, so Grow must
  // have made room first.
  const int32_t N = Source->ReadAnsiChars(Data, Position + 1, static_cast<int32_t>(D));
  if (N != D) throw EStreamReadError();
  Position += N;
  return N;
}

void TStringStream::Dispose() {
  Clear();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// File hooks

namespace {
// Null is also what an installed hook returns for a file it cannot open, so callers that test the
// result need no extra case.
RefPtr<TStream> ReadFileNotInstalled(const std::u16string&) {
  APP_ASSERT(false, u"kvStream.ReadFile is not installed: the file-stream module kxFileStream must be linked into the program");
  return nullptr;
}
RefPtr<TStream> WriteFileNotInstalled(const std::u16string&, bool) {
  APP_ASSERT(false, u"kvStream.WriteFile is not installed: the file-stream module kxFileStream must be linked into the program");
  return nullptr;
}
}  // namespace

namespace kvStream {
// Constant initialisation sets both pointers before any dynamic initialiser runs, so a module that
// installs its functions during start-up cannot have them overwritten by these defaults.
constinit TReadFileHook ReadFile = &ReadFileNotInstalled;
constinit TWriteFileHook WriteFile = &WriteFileNotInstalled;
}  // namespace kvStream

bool LoadFileBytes(const std::u16string& FileName, std::vector<uint8_t>& Bytes) {
  Bytes.clear();
  RefPtr<TStream> S = kvStream::ReadFile(FileName);
  if (!S) return false;
  const int64_t Size = S->GetSize();
  // A stream of unknown size (-1) is refused, and so is one whose size does not fit the 32-bit
  // count of ReadData.
  if (Size < 0 || Size > INT32_MAX) return false;
  Bytes.resize(static_cast<size_t>(Size));
  // An empty file skips the read and succeeds with N = 0. After a short read the result is false,
  // but Bytes keeps its full length, so callers must check the result before using it.
  const int32_t N = Size == 0 ? 0 : S->ReadData(Bytes.data(), static_cast<int32_t>(Size));
  S.Reset();
  return N == Size;
}

}  // namespace app
