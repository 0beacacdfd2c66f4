// Window, block-cache, cipher and adapter streams.
#include "foundation/kvStreamUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace app {

// ---------------------------------------------------------------------------------------------
// TPartialStream

TPartialStream::TPartialStream(TStream* ASource, int64_t AOffset, int64_t ASize, bool AOwnsSource) {
  APP_ASSERT(ASource != nullptr);
  // A window must lie inside its source; a negative start or length would reach before it. The
  // end is not summed: huge values would wrap around and pass.
  const int64_t SourceSize = ASource->GetSize();
  if (AOffset < 0 || ASize < 0 || AOffset > SourceSize || ASize > SourceSize - AOffset)
    throw EStreamError(u"Insufficient Source Size");
  Source = ASource;
  OwnsSource = AOwnsSource;
  if (AOwnsSource) FOwned = ASource;
  Offset = AOffset;
  Size = ASize;
  SetChunkCallback(nullptr, 0);
}

void TPartialStream::SetChunkCallback(TChunkCallback Callback, int32_t AChunkSize) {
  if (Callback) {
    ChunkCallback = Callback;
    ChunkSize = std::clamp(AChunkSize, 256, 1048576);
  } else {
    ChunkCallback = nullptr;
    ChunkSize = 32768;
  }
  Buffer.assign(static_cast<size_t>(ChunkSize), 0);
}

int64_t TPartialStream::GetPosition() { return FPosition; }

void TPartialStream::SetPosition(int64_t P) {
  if (P < 0 || P > Size) throw EStreamError(u"Incorrect Position");
  FPosition = P;
}

int64_t TPartialStream::GetSize() { return Size; }

void TPartialStream::SetSize(int64_t) { throw EStreamError(u"Stream Cannot be resized"); }

namespace {

// Moves up to Count bytes between the caller's buffer (from BufOffset) and the window's source,
// in pieces of at most ChunkSize that never pass the window's end, calling the chunk callback
// after each piece (outside the source's lock). Step(Source, Offset, N) moves one piece with
// the source placed at the window's position and returns the bytes it moved.
template <typename StepFn>
int32_t TransferInChunks(TPartialStream* W, int64_t& Position, int32_t BufOffset, int32_t Count, StepFn Step) {
  int32_t Remaining = Count;
  int32_t Off = BufOffset;
  while (Remaining > 0 && Position < W->Size) {
    const int32_t N =
        static_cast<int32_t>(std::min<int64_t>({W->Size - Position, Remaining, W->ChunkSize}));
    int32_t Got = 0;
    {
      const TPositionedSource S(W->Source, W->Offset + Position);
      Got = Step(S, Off, N);
    }
    if (Got > 0) Position += Got;
    if (W->ChunkCallback) W->ChunkCallback(W);
    if (Got <= 0) break;
    Off += Got;
    Remaining -= Got;
  }
  return Count - Remaining;
}

}  // namespace

TByteString TPartialStream::SharedBytes(int64_t Start, int64_t Count) {
  Start = std::clamp<int64_t>(Start, 0, Size);
  Count = std::clamp<int64_t>(Count, 0, Size - Start);
  return Source && Count > 0 ? Source->SharedBytes(Offset + Start, Count) : TByteString();
}

int32_t TPartialStream::Read(void* ABuffer, int32_t High, int32_t BufOffset, int32_t Count) {
  return TransferInChunks(this, FPosition, BufOffset, Count, [&](const TPositionedSource& S, int32_t Off, int32_t N) {
    return S->Read(ABuffer, High, Off, N);
  });
}

int32_t TPartialStream::Write(const void* ABuffer, int32_t High, int32_t BufOffset, int32_t Count) {
  return TransferInChunks(this, FPosition, BufOffset, Count, [&](const TPositionedSource& S, int32_t Off, int32_t N) {
    return S->Write(ABuffer, High, Off, N);
  });
}

int64_t TPartialStream::CopyFrom(TStream* From, int64_t Count) {
  int64_t Total = 0;
  while (Count > 0) {
    const int64_t Room = Size - FPosition;
    if (Room <= 0) break;
    const int32_t N = static_cast<int32_t>(std::min<int64_t>({Count, ChunkSize, Room}));
    const int32_t Got = From->Read(Buffer.data(), ChunkSize - 1, 0, N);
    if (Got <= 0) break;
    if (ChunkCallback) ChunkCallback(this);
    int32_t W = 0;
    {
      const TPositionedSource S(Source, Offset + FPosition);
      W = S->Write(Buffer.data(), ChunkSize - 1, 0, Got);
    }
    if (W > 0) FPosition += W;
    if (W != Got) throw EStreamWriteError();
    if (ChunkCallback) ChunkCallback(this);
    Count -= Got;
    Total += W;
  }
  return Total;
}

void TPartialStream::Dispose() {
  FOwned.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TCachedReadStream

TCachedReadStream::TCachedReadStream(TStream* ASource, bool AOwnsSource, int32_t ABlockSize) {
  APP_ASSERT(ASource != nullptr);
  APP_ASSERT(ABlockSize >= 1);
  Source = ASource;
  OwnsSource = AOwnsSource;
  if (AOwnsSource) FOwned = ASource;
  BlockSize = std::max(ABlockSize, 64);
}

int64_t TCachedReadStream::GetSize() { return Source->GetSize(); }

void TCachedReadStream::SetSize(int64_t N) { Source->SetSize(N); }

void TCachedReadStream::Reserve(int64_t N) {
  if (FCapacity >= N) return;
  int64_t Cap = FCapacity == 0 ? BlockSize : FCapacity;
  while (Cap < N) Cap *= 2;
  // The cache is a memory stream indexed by 32-bit positions.
  if (Cap > INT32_MAX) throw EStreamReadError();
  inherited::SetSize(Cap);
  FCapacity = static_cast<int32_t>(Cap);
  BlockFill.resize(static_cast<size_t>((FCapacity - 1) / BlockSize + 1), 0);
}

void TCachedReadStream::SetPosition(int64_t P) {
  const int64_t SrcSize = Source->GetSize();
  if (P > SrcSize) {
    Position = static_cast<int32_t>(std::clamp<int64_t>(SrcSize, 0, INT32_MAX));
    return;
  }
  if (P < 0) P = 0;
  Reserve(P);
  Position = static_cast<int32_t>(P);
}

int32_t TCachedReadStream::Read(void* ABuffer, int32_t High, int32_t BufOffset, int32_t Count) {
  if (Count <= 0) return 0;
  int64_t End = int64_t(Position) + Count;
  const int64_t SrcSize = Source->GetSize();
  if (SrcSize < End) {
    End = SrcSize;
    Count = static_cast<int32_t>(End - Position);
    if (Count <= 0) return 0;
  }
  Reserve(End);
  int32_t I = Position / BlockSize;
  int32_t L = Position - I * BlockSize;
  int32_t Remaining = Count;
  int32_t Loaded = 0;  // bytes from the position on that the cache really holds
  while (Remaining > 0) {
    int32_t R = BlockFill[static_cast<size_t>(I)];
    // The part of this block the read needs; load what of it is missing.
    const int32_t Need = std::min(BlockSize, L + Remaining);
    if (R < Need) {
      const int32_t At = I * BlockSize + R;
      const TPositionedSource S(Source, At);
      const int32_t Got = S->Read(Data.data(), Capacity() - 1, At, BlockSize - R);
      if (Got > 0) R += Got;
      BlockFill[static_cast<size_t>(I)] = R;
    }
    const int32_t M = std::min(R, Need) - L;
    if (M <= 0) break;
    Loaded += M;
    Remaining -= M;
    // A block that could not be loaded up to what was needed ends the read here: the bytes
    // after it in the cache were never read from the source.
    if (R < Need) break;
    ++I;
    L = 0;
  }
  return inherited::Read(ABuffer, High, BufOffset, Loaded);
}

void TCachedReadStream::Clear() {
  inherited::Clear();
  // The reservation bookkeeping goes with the data it describes.
  FCapacity = 0;
  BlockFill.clear();
}

void TCachedReadStream::Dispose() {
  FOwned.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TCryptStream

TCryptStream::TCryptStream(TStream* ASource, bool AOwnsSource, std::string AKey) {
  APP_ASSERT(ASource != nullptr);
  APP_ASSERT(!AKey.empty());
  Source = ASource;
  OwnsSource = AOwnsSource;
  if (AOwnsSource) FOwned = ASource;
  Key = std::move(AKey);
  FPosition = Source->GetPosition();
}

int64_t TCryptStream::GetPosition() { return FPosition; }

// Source decides which positions exist (it may clamp or refuse); the cipher keeps the result.
void TCryptStream::SetPosition(int64_t P) {
  std::lock_guard<std::mutex> G(Source->SourceLock());
  Source->SetPosition(P);
  FPosition = Source->GetPosition();
}

int64_t TCryptStream::GetSize() { return Source->GetSize(); }
void TCryptStream::SetSize(int64_t N) { Source->SetSize(N); }

void TCryptStream::Transform(uint8_t* P, int32_t Count, int64_t SourcePos) const {
  const int64_t L = static_cast<int64_t>(Key.size());
  int64_t K = FloorMod<int64_t>(SourcePos, L);
  for (int32_t I = 0; I < Count; ++I) {
    P[I] ^= static_cast<uint8_t>(Key[static_cast<size_t>(K)]);
    if (++K == L) K = 0;
  }
}

int32_t TCryptStream::Read(void* ABuffer, int32_t High, int32_t BufOffset, int32_t Count) {
  APP_ASSERT(BufOffset >= 0 && BufOffset <= High);
  const int64_t P0 = FPosition;
  int32_t N = 0;
  {
    const TPositionedSource S(Source, P0);
    N = S->Read(ABuffer, High, BufOffset, Count);
  }
  if (N > 0) FPosition += N;
  // Only bytes inside the buffer are touched, whatever the source reports.
  const int32_t T = std::min(N, High + 1 - BufOffset);
  if (T > 0) Transform(static_cast<uint8_t*>(ABuffer) + BufOffset, T, P0);
  return N;
}

int32_t TCryptStream::Write(const void* ABuffer, int32_t High, int32_t BufOffset, int32_t Count) {
  APP_ASSERT(BufOffset >= 0 && BufOffset <= High);
  const int32_t N = std::min(Count, High + 1 - BufOffset);
  if (N <= 0) return 0;
  std::vector<uint8_t> Temp(static_cast<const uint8_t*>(ABuffer) + BufOffset,
                            static_cast<const uint8_t*>(ABuffer) + BufOffset + N);
  Transform(Temp.data(), N, FPosition);
  int32_t W = 0;
  {
    const TPositionedSource S(Source, FPosition);
    W = S->Write(Temp.data(), N - 1, 0, N);
  }
  if (W > 0) FPosition += W;
  return W;
}

void TCryptStream::Dispose() {
  FOwned.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TPlatformStreamAdapter

TPlatformStreamAdapter::TPlatformStreamAdapter(RefPtr<TStream> AInner) : FInner(std::move(AInner)) {
  APP_ASSERT(FInner != nullptr);
}

int64_t TPlatformStreamAdapter::Seek(int64_t Offset, int32_t Origin) {
  switch (Origin) {
    case 0:
      FInner->SetPosition(Offset);
      break;
    case 1:
      FInner->SetPosition(Offset + FInner->GetPosition());
      break;
    case 2:
      FInner->SetPosition(Offset + FInner->GetSize());
      break;
    default:
      break;
  }
  return FInner->GetPosition();
}

}  // namespace app
