// Binding of zlib to the framework streams: the pass-through calls, the error mapping of zlib
// result codes to exceptions, and the base of the zlib streams.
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
int32_t ZInflateBackInit(z_stream& Strm, int32_t WindowBits, uint8_t* Window);
int32_t ZInflateBack(z_stream& Strm, in_func In, void* InDesc, out_func Out, void* OutDesc);
int32_t ZInflateBackEnd(z_stream& Strm);

// The zlib version text the binding was written for.
std::u16string GetZLibVersion();
// Code when it is >= 0; a negative code raises EZDecompressionError with zlib's text for it.
int32_t ZLibCheck(int32_t Code);

using TZProgress = Method<void(void* Sender)>;

// Base of the zlib streams: Source (not owned) with the positions at creation and after the
// last refill of the input buffer, the zlib record and a 64 KB input buffer. The positions are
// the stream's own: every refill places Source at SourcePos under Source's lock, so several
// zlib streams (and windows) can share one source, also across threads.
class TCustomZStream : public TStream {
  using inherited = TStream;

public:
  static constexpr int32_t InBufSize = 65536;

  TStream* Source = nullptr;
  // Source positions are kept in 64 bits so that entries past 2 GB of a container stay reachable.
  int64_t SourceStart = 0;
  int64_t SourcePos = 0;
  TZProgress OnProgress;
  z_stream ZState{};
  std::vector<uint8_t> InBuf;

  explicit TCustomZStream(TStream* Source);

  virtual void DoProgress();
};

}  // namespace app
