// Decompressing streams over zlib: zlib-wrapped data (TZDecompressionStream), raw deflate with
// a size told by the creator (TInflateStream), a one-shot stream-to-stream inflater on zlib's
// call-back interface (TInflator), and the bounded inflate of whole data into memory
// (InflateToMemory) for readers of outside input.
#pragma once

#include <cstdint>
#include <vector>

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
  bool AtStreamEnd() const { return FLastResult == Z_STREAM_END; }

protected:
  void Dispose() override;
  int32_t DoRead(void* Buffer, int32_t High, int32_t Offset, int32_t Count);
  int64_t TotalOut() const { return static_cast<int64_t>(ZState.total_out); }

  bool FInitialized = false;   // zlib holds state that inflateEnd must release
  int32_t FInitResult = Z_OK;
  int32_t FLastResult = Z_OK;

private:
  void Skip(int64_t Distance, bool ToEnd);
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

// Decompresses a whole raw-deflate source into Dest in one call.
class TInflator : public TRefObject {
  using inherited = TRefObject;

public:
  static constexpr int32_t BufSize = 32768;

  z_stream ZState{};
  TStream* Source = nullptr;
  TStream* Dest = nullptr;
  TZProgress OnProgress;
  std::vector<uint8_t> InBuf;
  std::vector<uint8_t> Window;

  void Inflate(TStream* Source, TStream* Dest);
};

// The whole deflate data of Source from its position at the call (raw, or with ZlibWrapped a
// zlib header and trailer), inflated into a new memory stream positioned at 0. Nothing shorter
// or longer than the data is ever returned: input that ends before the deflate stream does
// raises EZDataTruncatedError, output passing Limit bytes raises EZSizeLimitError as soon as
// it comes out, corrupt data raises EZDecompressionError with zlib's text.
RefPtr<TMemoryStream> InflateToMemory(TStream* Source, int64_t Limit, bool ZlibWrapped = false);

}  // namespace app
