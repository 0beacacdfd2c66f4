// The in-memory JPEG file.
#include "imagefiles/kvjstream.h"

#include <algorithm>
#include <cstring>

namespace app {

void TJStream::SetSize(int32_t N) {
  if (N <= 0) {
    Size = 0;
    Position = 0;
    std::vector<uint8_t>().swap(Bytes);
    return;
  }
  Size = N;
  if (int64_t(Bytes.size()) < N) Bytes.resize(size_t(N));
  Position = std::min(Position, Size);
}

void TJStream::SetPosition(int32_t P) { Position = P <= 0 ? 0 : std::min(P, Size); }

int32_t TJStream::Read(void* Buffer, int32_t Count) {
  const int32_t N = std::max(0, std::min(Count, Size - Position));
  if (N > 0) std::memcpy(Buffer, Bytes.data() + Position, size_t(N));
  Position += N;
  return N;
}

}  // namespace app
