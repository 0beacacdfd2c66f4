// The in-memory JPEG file.
#include "imagefiles/kvjstream.h"

#include <algorithm>
#include <cstring>

namespace app {

// Offers one readable range over either an owned block or borrowed memory; SetSize and Borrow each
// let go of the other's source, and Position is kept between 0 and Size.
bool TJStream::SetSize(int32_t N) {
  FHolder.Reset();
  FBorrowed = nullptr;
  if (N <= 0) {
    Size = 0;
    Position = 0;
    FBlock = TByteBlock();
    return true;
  }
  if (FBlock.Capacity() < N && !FBlock.Resize(N)) return false;
  Size = N;
  Position = std::min(Position, Size);
  return true;
}

void TJStream::Borrow(RefPtr<TStream> Holder, const uint8_t* Memory, int32_t N) {
  FBlock = TByteBlock();
  FHolder = std::move(Holder);
  FBorrowed = N > 0 ? Memory : nullptr;
  Size = std::max(N, 0);
  Position = 0;
}

void TJStream::SetPosition(int32_t P) { Position = P <= 0 ? 0 : std::min(P, Size); }

int32_t TJStream::Read(void* Buffer, int32_t Count) {
  // At Position 8 of 10, a Count of 5 copies 2 bytes; a negative Count copies none.
  const int32_t N = std::max(0, std::min(Count, Size - Position));
  if (N > 0) std::memcpy(Buffer, Bytes() + Position, size_t(N));
  Position += N;
  return N;
}

}  // namespace app
