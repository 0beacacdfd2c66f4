// Streams that wrap another stream: a window onto part of a source (container entries), a
// block cache over a slow source, a keyed exclusive-or cipher, and an adapter that presents a
// framework stream through a plain seek/read/write interface for library code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/kvStream.h"

namespace app {

class TPartialStream;
using TChunkCallback = Method<void(TPartialStream* Sender)>;

// A window of Size bytes of Source from Offset on. Moves data in chunks of at most ChunkSize
// and calls ChunkCallback after each, so long reads can yield or report progress. The window
// keeps its own position and places Source there for every chunk under Source's lock, so
// several windows onto one source (the entries of one container) can be read interleaved and
// from several threads; each window itself serves one thread at a time.
class TPartialStream : public TStream {
  using inherited = TStream;

public:
  TStream* Source = nullptr;
  bool OwnsSource = false;
  int64_t Offset = 0;
  int64_t Size = 0;
  TChunkCallback ChunkCallback;
  int32_t ChunkSize = 32768;
  std::vector<uint8_t> Buffer;

  // Raises EStreamError "Insufficient Source Size" when the window does not lie inside Source.
  // An owned Source is held by a reference of the window's own.
  TPartialStream(TStream* Source, int64_t Offset, int64_t Size, bool OwnsSource);

  // A method: ChunkSize limited to 256 .. 1048576; none: no callback and 32768.
  void SetChunkCallback(TChunkCallback Callback, int32_t ChunkSize);

  int64_t GetPosition() override;
  void SetPosition(int64_t P) override;
  int64_t GetSize() override;
  void SetSize(int64_t N) override;
  int64_t CopyFrom(TStream* From, int64_t Count) override;
  int32_t Read(void* Buffer, int32_t High, int32_t BufOffset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t High, int32_t BufOffset, int32_t Count) override;
  // The window's part of what the source lends.
  TByteString SharedBytes(int64_t Start, int64_t Count) override;

protected:
  void Dispose() override;

private:
  RefPtr<TStream> FOwned;
  int64_t FPosition = 0;  // 0 .. Size, in the window
};

// A read cache over Source, filled block by block as reads touch the blocks. The memory
// stream's data array is the cache and its Position the read position; blocks are loaded under
// Source's lock.
class TCachedReadStream : public TMemoryStream {
  using inherited = TMemoryStream;

public:
  TStream* Source = nullptr;
  bool OwnsSource = false;
  int32_t BlockSize = 0;
  int32_t FCapacity = 0;             // bytes reserved in the cache: 0 or BlockSize x a power of 2
  std::vector<int32_t> BlockFill;    // per block, the bytes of it loaded so far

  TCachedReadStream(TStream* Source, bool OwnsSource, int32_t BlockSize);

  int64_t GetSize() override;
  void SetSize(int64_t N) override;
  void SetPosition(int64_t P) override;
  int32_t Read(void* Buffer, int32_t High, int32_t BufOffset, int32_t Count) override;
  void Clear() override;

protected:
  void Dispose() override;

private:
  void Reserve(int64_t N);
  RefPtr<TStream> FOwned;
};

// Reads and writes Source through a keyed exclusive-or: the byte at Source position P is
// combined with Key[P mod Length(Key)]. The transform is its own inverse. Its position is a
// Source position of its own (where Source stood at creation, then wherever it was set), to
// which Source is moved under its lock for every transfer.
class TCryptStream : public TStream {
  using inherited = TStream;

public:
  TStream* Source = nullptr;
  bool OwnsSource = false;
  std::string Key;

  TCryptStream(TStream* Source, bool OwnsSource, std::string Key);

  int64_t GetPosition() override;
  void SetPosition(int64_t P) override;
  int64_t GetSize() override;
  void SetSize(int64_t N) override;
  int32_t Read(void* Buffer, int32_t High, int32_t BufOffset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t High, int32_t BufOffset, int32_t Count) override;

protected:
  void Dispose() override;

private:
  void Transform(uint8_t* P, int32_t Count, int64_t SourcePos) const;
  RefPtr<TStream> FOwned;
  int64_t FPosition = 0;
};

// A framework stream behind a plain seek/read/write interface (origins 0 begin, 1 current,
// 2 end). Always owns Inner.
class TPlatformStreamAdapter {
public:
  explicit TPlatformStreamAdapter(RefPtr<TStream> Inner);
  TPlatformStreamAdapter(const TPlatformStreamAdapter&) = delete;
  TPlatformStreamAdapter& operator=(const TPlatformStreamAdapter&) = delete;

  int64_t GetPosition() { return FInner->GetPosition(); }
  void SetPosition(int64_t P) { FInner->SetPosition(P); }
  int64_t GetSize() { return FInner->GetSize(); }
  void SetSize(int64_t N) { FInner->SetSize(N); }
  void SetSize32(int32_t N) { FInner->SetSize(N); }
  int32_t Read(void* Buffer, int32_t Count) { return FInner->ReadData(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) { return FInner->WriteData(Buffer, Count); }
  int64_t Seek(int64_t Offset, int32_t Origin);
  TStream* Inner() const { return FInner.Get(); }

private:
  RefPtr<TStream> FInner;
};

}  // namespace app
