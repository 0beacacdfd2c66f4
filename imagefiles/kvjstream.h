// The compressed JPEG file kept in memory: the decoder's input is read from here, so a level
// can be decoded again at any scale without touching the original file. The bytes are either a
// block of the stream's own (never zero-filled: it is filled at once) or, when the file already
// lies in memory (an inflated show entry), that memory itself, kept alive by its stream.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kvBlockStream.h"
#include "foundation/kvStream.h"

namespace app {

class TJStream {
public:
  int32_t Size = 0;
  int32_t Position = 0;

  // The bytes, Size of them.
  const uint8_t* Bytes() const { return FBorrowed ? FBorrowed : FBlock.Data(); }
  // N at most 0 empties the stream (its block released); otherwise its own block holds at least
  // N bytes (grown, never shrunk, never zero-filled) and any borrowed memory is let go. False
  // when memory cannot be had.
  bool SetSize(int32_t N);
  // The own block, to be filled by the caller after SetSize.
  uint8_t* Block() { return FBlock.Data(); }
  // N bytes at Memory, which Holder keeps alive for as long as this stream holds it.
  void Borrow(RefPtr<TStream> Holder, const uint8_t* Memory, int32_t N);
  void SetPosition(int32_t P);
  // Copies up to Count bytes from Position on; returns the number copied (0 at the end).
  int32_t Read(void* Buffer, int32_t Count);

private:
  TByteBlock FBlock;
  RefPtr<TStream> FHolder;
  const uint8_t* FBorrowed = nullptr;
};

}  // namespace app
