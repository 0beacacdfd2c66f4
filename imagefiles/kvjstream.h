// The compressed JPEG file kept in memory: the decoder's input is read from here, so a level
// can be decoded again at any scale without touching the original file.
#pragma once

#include <cstdint>
#include <vector>

namespace app {

class TJStream {
public:
  int32_t Size = 0;
  int32_t Position = 0;
  std::vector<uint8_t> Bytes;  // capacity at least Size; never shrinks while not empty

  void SetSize(int32_t N);
  void SetPosition(int32_t P);
  // Copies up to Count bytes from Position on; returns the number copied (0 at the end).
  int32_t Read(void* Buffer, int32_t Count);
};

}  // namespace app
