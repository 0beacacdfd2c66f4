// Memory that a producer fills in place (the inflater): TByteBlock, a block from the C heap that
// grows and shrinks by realloc and is never zero-filled, and TBlockStream, a read-only stream
// over the filled part of a block it takes over.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/kvByteString.h"
#include "foundation/kvStream.h"

namespace app {

// realloc moves a large block by remapping its pages where the system can (no copy, no second
// block at once), and the pages of a fresh block cost nothing until they are written: so a
// producer may take the most it may need at once and give back the rest when it is done.
class TByteBlock {
public:
  TByteBlock() = default;
  ~TByteBlock();
  TByteBlock(TByteBlock&& Other) noexcept;
  TByteBlock& operator=(TByteBlock&& Other) noexcept;
  TByteBlock(const TByteBlock&) = delete;
  TByteBlock& operator=(const TByteBlock&) = delete;

  uint8_t* Data() const { return FData; }
  int64_t Capacity() const { return FCapacity; }
  // Makes the block N bytes long, keeping its first bytes up to the smaller length; the bytes
  // it gains are undefined. False (and the block unchanged) when memory cannot be had.
  bool Resize(int64_t N);

private:
  uint8_t* FData = nullptr;
  int64_t FCapacity = 0;
};

// The first Size bytes of Block as a stream that can be read and positioned, not written.
class TBlockStream : public TStream {
  using inherited = TStream;

public:
  TBlockStream(TByteBlock&& Block, int64_t Size);

  const uint8_t* Memory() const { return FBlock ? FBlock->Data() : nullptr; }
  // The block's bytes, lent: a reader of the whole content makes no copy of it. Empty beyond
  // the 32-bit range of strings.
  TByteString SharedBytes(int64_t Start, int64_t Count) override;

  int64_t GetPosition() override { return FPosition; }
  // Clamped to 0 .. Size, as in a memory stream.
  void SetPosition(int64_t P) override;
  int64_t GetSize() override { return FSize; }
  // Raises EStreamError: the content is what its producer made.
  void SetSize(int64_t N) override;
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
  // Takes nothing (the typed writers raise EStreamWriteError).
  int32_t Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;

protected:
  void Dispose() override;

private:
  std::shared_ptr<TByteBlock> FBlock;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

}  // namespace app
