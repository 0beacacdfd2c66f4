// Heap blocks grown and shrunk without zero-filling, and the read-only stream over one.
#include "foundation/kvBlockStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace app {

// ---------------------------------------------------------------------------------------------
// TByteBlock

TByteBlock::~TByteBlock() { std::free(FData); }

// The source is left as an empty block (null, 0), so its destructor frees nothing and one object
// owns the memory at a time.
TByteBlock::TByteBlock(TByteBlock&& Other) noexcept
    : FData(std::exchange(Other.FData, nullptr)), FCapacity(std::exchange(Other.FCapacity, 0)) {}

TByteBlock& TByteBlock::operator=(TByteBlock&& Other) noexcept {
  // Without this test a self-move would free the block and then store the freed pointer again.
  if (this != &Other) {
    std::free(FData);
    FData = std::exchange(Other.FData, nullptr);
    FCapacity = std::exchange(Other.FCapacity, 0);
  }
  return *this;
}

bool TByteBlock::Resize(int64_t N) {
  if (N < 0 || static_cast<uint64_t>(N) > SIZE_MAX) return false;
  if (N == FCapacity) return true;
  // Zero is handled apart because realloc may return null for a size of 0, which would read as a
  // failure below.
  if (N == 0) {
    std::free(FData);
    FData = nullptr;
    FCapacity = 0;
    return true;
  }
  // The result goes to P first: when realloc fails the old block is still allocated, and FData
  // must go on owning it.
  void* P = std::realloc(FData, static_cast<size_t>(N));
  if (P == nullptr) return false;
  FData = static_cast<uint8_t*>(P);
  FCapacity = N;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TBlockStream

TBlockStream::TBlockStream(TByteBlock&& Block, int64_t Size) : FBlock(std::make_shared<TByteBlock>(std::move(Block))) {
  APP_ASSERT(Size >= 0 && Size <= FBlock->Capacity());
  FSize = Size;
}

TByteString TBlockStream::SharedBytes(int64_t Start, int64_t Count) {
  // Start is clamped first so that FSize - Start cannot be negative as the upper bound for Count.
  Start = std::clamp<int64_t>(Start, 0, FSize);
  Count = std::clamp<int64_t>(Count, 0, FSize - Start);
  if (!FBlock || Count == 0 || Count > MaxCount) return TByteString();
  // The pointer aims into the block but shares ownership of FBlock, so a lent string stays
  // readable after Dispose.
  return TByteString::Share(std::shared_ptr<const uint8_t>(FBlock, FBlock->Data() + Start), static_cast<int32_t>(Count));
}

void TBlockStream::SetPosition(int64_t P) { FPosition = std::clamp<int64_t>(P, 0, FSize); }

void TBlockStream::SetSize(int64_t) { throw EStreamError(u"Stream Cannot be resized"); }

int32_t TBlockStream::Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  if (Offset < 0) Offset = 0;
  if (Offset > High) return 0;
  // High is the last valid index of Buffer. With High 9, Offset 4, Count 20 and 100 bytes left,
  // the room is 9 + 1 - 4 = 6, so 6 bytes are read.
  const int32_t N = static_cast<int32_t>(std::min<int64_t>({Count, int64_t(High) + 1 - Offset, FSize - FPosition}));
  if (N <= 0) return 0;
  std::memcpy(static_cast<uint8_t*>(Buffer) + Offset, FBlock->Data() + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

int32_t TBlockStream::Write(const void*, int32_t, int32_t, int32_t) { return 0; }

void TBlockStream::Dispose() {
  // This drops only the stream's own share. With FSize at 0, Read returns before it would use the
  // null FBlock.
  FBlock.reset();
  FSize = 0;
  FPosition = 0;
  inherited::Dispose();
}

}  // namespace app
