// Decompressing streams over zlib: zlib-wrapped data (TZDecompressionStream), raw deflate with
// a size told by the creator (TInflateStream), a one-shot stream-to-stream inflater
// (TInflator), and the bounded inflate of whole data into memory (InflateToMemory) for readers
// of outside input. All of them inflate through TInflateCore (kxZLib).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/kvBlockStream.h"
#include "foundation/kxZLib.h"

namespace app {

class TZDecompressionStream : public TCustomZStream {
  using inherited = TCustomZStream;

public:
  explicit TZDecompressionStream(TStream* Source);

  void AfterConstruction() override;
  // Prepares zlib for the data kind this class reads.
  virtual void InitInflate();

  int64_t GetPosition() override;
  void SetPosition(int64_t P) override;
  int64_t GetSize() override;
  void SetSize(int64_t N) override;
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
  // Origins 0 begin, 1 current, 2 end; only restarts and forward moves are possible.
  int64_t Seek(int64_t Offset, int32_t Origin);
  // True once the deflate stream's end was reached. A read that returns fewer bytes than asked
  // without it means the input ended early.
  bool AtStreamEnd() const { return FCore && FCore->AtEnd(); }

protected:
  void Dispose() override;
  int32_t DoRead(void* Buffer, int32_t High, int32_t Offset, int32_t Count);
  int64_t TotalOut() const { return FCore ? FCore->TotalOut() : 0; }

  std::unique_ptr<TInflateCore> FCore;  // made by InitInflate for the data kind
};

// Raw deflate data (no zlib header) whose uncompressed size the creator tells (-1: unknown).
class TInflateStream : public TZDecompressionStream {
  using inherited = TZDecompressionStream;

public:
  int64_t Size = -1;
  int64_t Position = 0;

  TInflateStream(TStream* Source, int64_t Size);

  void InitInflate() override;
  int64_t GetSize() override;
  int64_t GetPosition() override;
  void SetPosition(int64_t P) override;
  void SetSize(int64_t N) override;
  int32_t Read(void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
};

// Decompresses a whole raw-deflate source, from its position, into Dest in one call. Data cut
// short raises EZDataTruncatedError with zlib's text "buffer error"; a Dest that takes fewer
// bytes than given raises EZDecompressionError with the same text.
class TInflator : public TRefObject {
  using inherited = TRefObject;

public:
  static constexpr int32_t BufSize = 32768;

  TStream* Source = nullptr;
  TStream* Dest = nullptr;
  TZProgress OnProgress;
  // Held only during Inflate.
  std::vector<uint8_t> InBuf;
  std::vector<uint8_t> Window;

  void Inflate(TStream* Source, TStream* Dest);
};

// The whole deflate data of Source from its position at the call (raw, or with ZlibWrapped a
// zlib header and trailer), inflated into a new stream positioned at 0. Nothing shorter or
// longer than the data is ever returned: input that ends before the deflate stream does raises
// EZDataTruncatedError, output passing Limit bytes raises EZSizeLimitError as soon as it comes
// out (as does output for which memory cannot be had), corrupt data (or data that asks for a
// preset dictionary) raises EZDecompressionError with zlib's text.
// The output is inflated in place into one block, never zero-filled: ExpectedSize bytes (capped
// at Limit) are taken at once where the caller knows what to expect, and the block grows
// geometrically, up to Limit, only past that; what is left over is given back at the end. So
// the memory held at the peak is at most Limit and the 256 KB input buffer.
RefPtr<TBlockStream> InflateToMemory(TStream* Source, int64_t Limit, bool ZlibWrapped = false,
                                     int64_t ExpectedSize = -1);

// The growth of InflateToMemory for an inflate state and input of the caller's: reads from In
// into Block until Core stops (its Stop says why), and returns the bytes written. Output past
// Limit raises EZSizeLimitError; damage raises as Core.Read does.
int64_t InflateIntoBlock(TInflateCore& Core, TInflateInput& In, int64_t Limit, int64_t ExpectedSize,
                         TByteBlock& Block);

}  // namespace app
