// libmpg123 behind a small object: it reads MP3 data from the program's own streams (through
// a 32 KB cache while it scans the whole file once for an exact length), decodes 16-bit samples
// in the file's own rate and channels, seeks by sample frames, and logs every failing call with
// its code.
//
// A decoder is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <mpg123.h>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"

namespace app {

// The reader handle libmpg123 is given: the file stream, the cache in front of it during the
// scan, and the handle's own read position.
class TMP3Source : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TStream> Stream;
  RefPtr<TStream> Cache;
  int64_t Pos = 0;

  explicit TMP3Source(RefPtr<TStream> AStream) : Stream(std::move(AStream)) {}

protected:
  void Dispose() override;
};

// The reader callbacks (the handle is a TMP3Source). Reading answers -1 on a failure of the
// stream; seeking takes origins 0, 1 and 2, answers 0 without moving for any other, and clamps
// to the stream.
mpg123_ssize_t MP3ReadCallback(void* Handle, void* Buffer, size_t Count);
off_t MP3SeekCallback(void* Handle, off_t Offset, int Whence);

class TMP3Decoder : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TMP3Source> Source;
  mpg123_handle* Handle = nullptr;
  bool InitFailed = false;
  double Duration = 0;  // ms, whole
  int64_t SamplesCount = 0;
  int32_t Channels = 0, Rate = 0, Encoding = 0;
  int32_t Bitrate = 0;
  int32_t BytesPerSample = 2;
  mpg123_frameinfo FrameInfo{};
  int32_t OutBlockSize = 0;
  std::vector<uint64_t> Buffer;
  int32_t Done = 0;  // bytes the last read produced
  bool EndOfStream = false;
  int64_t SamplePos = 0;

  TMP3Decoder();

  bool Open(RefPtr<TStream> Stream, const std::u16string& FileName);
  // The next block of samples into Buffer (Done bytes).
  bool Read();
  bool Seek(int64_t SampleFrame);
  bool SeekMs(double Ms);
  void Close();

protected:
  void Dispose() override;
};

// libmpg123's start; a failure makes every decoder refuse to open.
void Initialize_mpg123decoder();

}  // namespace app
