// Binding of zlib to the framework streams: the pass-through calls, the error mapping of zlib
// result codes to exceptions, the one inflater every decompressor of the program runs on
// (TInflateCore, with its inputs), and the base of the zlib streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "foundation/kvStream.h"

namespace app {

class EZLibError : public Exception {
  using Exception::Exception;
};
class EZDecompressionError : public EZLibError {
  using EZLibError::EZLibError;
};
// Compressed data that ends before its deflate stream does: the data was cut short.
class EZDataTruncatedError : public EZDecompressionError {
  using EZDecompressionError::EZDecompressionError;
};
// Inflated data larger than its reader allows (or than memory can hold).
class EZSizeLimitError : public EZDecompressionError {
  using EZDecompressionError::EZDecompressionError;
};

int32_t ZInflateInit(z_stream& Strm);
int32_t ZInflateInit2(z_stream& Strm, int32_t WindowBits);
int32_t ZInflate(z_stream& Strm, int32_t Flush);
int32_t ZInflateEnd(z_stream& Strm);
int32_t ZInflateReset(z_stream& Strm);
int32_t ZInflateCopy(z_stream& Dest, z_stream& Source);
int32_t ZInflateBackInit(z_stream& Strm, int32_t WindowBits, uint8_t* Window);
int32_t ZInflateBack(z_stream& Strm, in_func In, void* InDesc, out_func Out, void* OutDesc);
int32_t ZInflateBackEnd(z_stream& Strm);

// The zlib version text the binding was written for.
std::u16string GetZLibVersion();
// Code when it is >= 0; a negative code raises EZDecompressionError with zlib's text for it.
int32_t ZLibCheck(int32_t Code);

// Raw deflate never expands data more than this many times: a stored size bounds the
// inflated size of valid data.
inline constexpr int64_t MaxDeflateRatio = 1032;

// ---------------------------------------------------------------------------------------------
// The inflater

// Where an inflater's compressed bytes come from.
class TInflateInput {
public:
  // Points Data at the next compressed bytes and returns their count; 0 when the input has
  // ended. The bytes stay valid until the next call.
  virtual int32_t Next(const uint8_t*& Data) = 0;

protected:
  ~TInflateInput() = default;
};

// Compressed bytes in memory that the caller keeps, handed out in one piece.
class TBufferInflateInput final : public TInflateInput {
public:
  TBufferInflateInput(const uint8_t* Data, int32_t Size) : FData(Data), FSize(Size) {}
  int32_t Next(const uint8_t*& Data) override;

private:
  const uint8_t* FData;
  int32_t FSize;
};

// Compressed bytes from a stream that other readers may share: the position is this input's
// own, and every refill places Source there under its source lock (TPositionedSource), so
// several inflaters and windows over one source never read each other's bytes.
class TSourceInflateInput final : public TInflateInput {
public:
  TStream* Source = nullptr;  // not owned
  // Source positions are kept in 64 bits so that entries past 2 GB of a container stay reachable.
  int64_t Start = 0;     // Source's position when the input was made
  int64_t Position = 0;  // where the next refill reads
  std::vector<uint8_t> Buffer;
  Method<void()> OnRefill;  // after every refill that brought data

  TSourceInflateInput(TStream* Source, int32_t BufferSize);
  int32_t Next(const uint8_t*& Data) override;
  void Restart() { Position = Start; }
};

// Why a read ended; all but None may have given fewer bytes than asked.
enum class TInflateStop : uint8_t {
  None,             // it filled the caller's memory
  StreamEnd,        // the deflate stream is complete (sticky until Restart)
  InputEnded,       // the input ran out first: the data is cut short
  NeedsDictionary,  // the data asks for a preset dictionary, which no reader here has
};

// One zlib inflate state, ended by the destructor however it goes, with the bounds that every
// reader of outside input needs: output past Limit raises EZSizeLimitError as soon as it comes
// out, damage raises EZDecompressionError with zlib's text, and a short read says why it
// stopped (Stop), so that each caller decides what a cut-short stream means to it. Output goes
// straight into the caller's memory: a reader that knows how much to expect inflates into its
// final buffer, without copies or zero-filled growth.
class TInflateCore {
public:
  enum class TFormat : uint8_t { Raw, Zlib };
  static constexpr int64_t NoLimit = INT64_MAX;

  explicit TInflateCore(TFormat Format, int64_t Limit = NoLimit);
  ~TInflateCore();
  TInflateCore(const TInflateCore&) = delete;
  TInflateCore& operator=(const TInflateCore&) = delete;

  // zlib's result of the set-up; a failure (negative) is raised by the first Read or Restart.
  int32_t InitResult() const { return FInitResult; }
  // Up to Count bytes into Out, taking input from Input whenever zlib has used up what it holds.
  int32_t Read(TInflateInput& Input, uint8_t* Out, int32_t Count);
  // Reads and discards up to Distance bytes through a scratch buffer of ScratchSize bytes;
  // returns the bytes skipped (fewer only when a read stopped short).
  int64_t Skip(TInflateInput& Input, int64_t Distance, int32_t ScratchSize);
  // Back to the start of the stream; the input zlib held is dropped.
  void Restart();
  // Becomes a copy of Source's state, so that its output can be read again from where Source
  // stands: a reader that goes over parts of its data more than once keeps such copies. The input
  // Source has taken but not used (PendingInput bytes, which end where its input stands) is not
  // part of the copy: the caller hands it again.
  void CopyStateOf(const TInflateCore& Source);
  uint32_t PendingInput() const { return FZ.avail_in; }
  // About what one copy of a state holds: zlib's state and its 32 KB window.
  static constexpr int64_t StateBytes = 40 * 1024;

  TInflateStop Stop() const { return FStop; }
  bool AtEnd() const { return FStop == TInflateStop::StreamEnd; }
  int64_t TotalOut() const { return FTotalOut; }
  // zlib's own description of the damage found last (finer than the exception's text), or null.
  const char* Detail() const { return FZ.msg; }

private:
  z_stream FZ{};
  int32_t FInitResult = Z_OK;
  int64_t FLimit = NoLimit;
  int64_t FTotalOut = 0;
  TInflateStop FStop = TInflateStop::None;
};

// ---------------------------------------------------------------------------------------------

using TZProgress = Method<void(void* Sender)>;

// Base of the zlib streams: the input over Source (not owned; the position is the stream's
// own, see TSourceInflateInput) with a 64 KB buffer, and the progress call after every refill.
class TCustomZStream : public TStream {
  using inherited = TStream;

public:
  static constexpr int32_t InBufSize = 65536;

  TSourceInflateInput Input;
  TZProgress OnProgress;

  explicit TCustomZStream(TStream* Source);

  TStream* GetSource() const { return Input.Source; }
  virtual void DoProgress();
};

}  // namespace app
