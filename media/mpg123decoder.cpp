/*
 * Decodes MP3 data from a program stream into blocks of 16-bit samples through libmpg123. Open
 * wraps the stream in a reader object, gives the library that object with two callbacks, scans the
 * data, fixes the output format and sizes the buffer. Read and Seek then work on the open handle,
 * and the library pulls its bytes back through the callbacks, which share the read position kept
 * in the reader object. Close ends the handle before it lets go of the reader, since the library
 * holds only a bare pointer to it.
 */
#include "media/mpg123decoder.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "foundation/Clock.h"
#include "foundation/Lang.h"
#include "foundation/kvStreamUtils.h"
#include "foundation/BaseUtils.h"
#include "foundation/kxLog.h"

namespace app {

namespace {

constinit bool Initialized = false;
// Each decoder copies this flag when it is constructed, so the library's start must run before the
// first decoder is made.
constinit bool InitFailedFlag = false;
constexpr int32_t ScanCacheBlock = 32768;

void Log(const std::u16string& Text) { GetGlobalLog()->Add(Text); }

void LogCode(const char16_t* What, int Code) { Log(std::u16string(What) + IntToStr(Code)); }

std::u16string ThreadText() { return IntToStr(static_cast<int64_t>(CurrentThreadId())); }

}  // namespace

void TMP3Source::Dispose() {
  // The cache was made on top of the stream, so it goes first.
  Cache.Reset();
  Stream.Reset();
  inherited::Dispose();
}

mpg123_ssize_t MP3ReadCallback(void* Handle, void* Buffer, size_t Count) {
  auto* Source = static_cast<TMP3Source*>(Handle);
  if (!Source || !Buffer) return -1;
  try {
    TStream* S = Source->Cache ? Source->Cache.Get() : Source->Stream.Get();
    if (!S) return -1;
    // Pos, not the stream's own position, says where the library stands. This check carries out a
    // seek that only changed Pos, and it realigns the reads when they switch between cache and
    // stream.
    if (S->GetPosition() != Source->Pos) S->SetPosition(Source->Pos);
    // The cap keeps the count within the 32-bit size that ReadData takes; a shorter read is a
    // normal answer.
    const int32_t N = S->ReadData(Buffer, static_cast<int32_t>(std::min<size_t>(Count, 1 << 30)));
    if (N > 0) Source->Pos += N;
    return N;
  } catch (...) {
    return -1;  // nothing may leave libmpg123's call
  }
}

off_t MP3SeekCallback(void* Handle, off_t Offset, int Whence) {
  auto* Source = static_cast<TMP3Source*>(Handle);
  if (!Source || !Source->Stream) return 0;
  try {
    const int64_t Size = Source->Stream->GetSize();
    int64_t Base;
    switch (Whence) {
      case SEEK_SET: Base = 0; break;
      case SEEK_CUR: Base = Source->Pos; break;
      case SEEK_END: Base = Size; break;
      default: return 0;
    }
    // The sum saturates rather than wraps on an offset from damaged data.
    const int64_t Off = static_cast<int64_t>(Offset);
    const int64_t Target = Off > 0 && Base > std::numeric_limits<int64_t>::max() - Off ? Size : Base + Off;
    // With a size of 1000, an offset of -300 from position 100 gives -200 and lands on 0; one of
    // 50 from the end lands on 1000. The stream itself moves at the next read.
    Source->Pos = std::clamp<int64_t>(Target, 0, Size);
    return static_cast<off_t>(Source->Pos);
  } catch (...) {
    return -1;
  }
}

// ---------------------------------------------------------------------------------------------

TMP3Decoder::TMP3Decoder() : InitFailed(InitFailedFlag) {}

void TMP3Decoder::Dispose() {
  Close();
  inherited::Dispose();
}

bool TMP3Decoder::Open(RefPtr<TStream> Stream, const std::u16string& FileName) {
  (void)FileName;
  const int64_t Begin = GetClockMs();
  Log(u"Open. Begin. ThreadID: " + ThreadText());
  if (InitFailed) return false;
  Close();
  Source = New<TMP3Source>(std::move(Stream));
  int Error = 0;
  Handle = mpg123_new(nullptr, &Error);
  if (!Handle) {
    Log(u"mpg123_new() failed, result is nil");
    return false;
  }
  int R = mpg123_replace_reader_handle(Handle, &MP3ReadCallback, &MP3SeekCallback, nullptr);
  if (R != MPG123_OK) return LogCode(u"mpg123_replace_reader_handle() failed: ", R), false;
  R = mpg123_open_handle(Handle, Source.Get());
  if (R != MPG123_OK) return LogCode(u"mpg123_open_handle() failed: ", R), false;

  Source->Cache = New<TCachedReadStream>(Source->Stream.Get(), false, ScanCacheBlock);
  const int64_t ScanStart = GetClockMs();
  R = mpg123_scan(Handle);
  Log(u"After mpg123_scan(). Time = " + IntToStr(GetClockMs() - ScanStart) + u" ms");
  // A failed scan is only logged; the length check further down decides whether the file is
  // usable.
  if (R != MPG123_OK) LogCode(u"mpg123_scan() failed: ", R);
  // From here on reads go straight to the stream, continuing at Pos.
  Source->Cache.Reset();

  long FileRate = 0;
  int FileChannels = 0, FileEncoding = 0;
  R = mpg123_getformat(Handle, &FileRate, &FileChannels, &FileEncoding);
  if (R != MPG123_OK) return LogCode(u"mpg123_getformat() failed: ", R), false;
  // Clears the accepted output formats, so that the one added next is the only one the library can
  // deliver.
  R = mpg123_format_none(Handle);
  if (R != MPG123_OK) return LogCode(u"mpg123_format_none() failed: ", R), false;
  // The file's own rate and channels; always 16-bit samples, which is what the source hands on.
  R = mpg123_format(Handle, FileRate, FileChannels, MPG123_ENC_SIGNED_16);
  if (R != MPG123_OK) return LogCode(u"mpg123_format() failed: ", R), false;
  R = mpg123_info(Handle, &FrameInfo);
  if (R != MPG123_OK) return LogCode(u"mpg123_info() failed: ", R), false;
  Rate = static_cast<int32_t>(FileRate);
  Channels = FileChannels;
  Encoding = MPG123_ENC_SIGNED_16;
  Bitrate = FrameInfo.bitrate;
  BytesPerSample = 2;
  SamplesCount = mpg123_length(Handle);
  // 100000 frames at 44100 Hz are 2267.57 ms, stored as 2268.
  Duration = Rate > 0 ? static_cast<double>(Round64(static_cast<double>(SamplesCount) * 1000 / Rate)) : 0;
  if (SamplesCount <= 0) {
    Log(u"Cannot detect SamplesCount for MP3. mpg123_length() returns 0");
    return false;
  }
  const size_t Block = mpg123_outblock(Handle);
  if (Block == 0 || Block > (1u << 24)) {
    Log(u"mpg123_outblock() failed. Size of buffer is 0.");
    return false;
  }
  OutBlockSize = static_cast<int32_t>(Block);
  // One 64-bit element per started 4 bytes, so a whole block fits: 4608 bytes give 1152 elements.
  Buffer.assign((Block + 3) / 4, 0);
  Log(u"Open. End (" + IntToStr(GetClockMs() - Begin) + u" ms). ThreadID: " + ThreadText());
  return true;
}

bool TMP3Decoder::Read() {
  Done = 0;
  if (InitFailed || !Handle) return false;
  size_t Got = 0;
  const int R = mpg123_read(Handle, Buffer.data(), static_cast<size_t>(OutBlockSize), &Got);
  if (R != MPG123_OK && R != MPG123_DONE) {
    LogCode(u"mpg123_read() failed: ", R);
    return false;
  }
  // The end can arrive together with the last bytes, so it counts as a successful read and Done
  // still has to be looked at.
  if (R == MPG123_DONE) EndOfStream = true;
  Done = static_cast<int32_t>(std::min<size_t>(Got, size_t(OutBlockSize)));
  // Bytes to sample frames: 4608 bytes of 16-bit stereo advance the position by 1152.
  if (Channels > 0) SamplePos += Done / Channels / BytesPerSample;
  return true;
}

bool TMP3Decoder::Seek(int64_t SampleFrame) {
  if (!Handle) return false;
  const off_t R = mpg123_seek(Handle, static_cast<off_t>(SampleFrame), SEEK_SET);
  if (R < 0) {
    LogCode(u"mpg123_seek() failed: ", static_cast<int>(R));
    return false;
  }
  SamplePos = SampleFrame;
  return true;
}

// At 44100 Hz, 250 ms is frame 11025.
bool TMP3Decoder::SeekMs(double Ms) { return Seek(Round64(static_cast<double>(Rate) * Ms / 1000)); }

void TMP3Decoder::Close() {
  EndOfStream = false;
  SamplePos = 0;
  if (Handle) {
    const int R = mpg123_close(Handle);
    if (R != MPG123_OK) LogCode(u"mpg123_close() failed: ", R);
    mpg123_delete(Handle);
    Handle = nullptr;
  }
  Source.Reset();
}

void Initialize_mpg123decoder() {
  if (Initialized) return;
  // Set before the attempt, so a failed start is not tried again.
  Initialized = true;
  if (mpg123_init() != MPG123_OK) {
    Log(u"mpg123_init() failed");
    InitFailedFlag = true;
  }
}

}  // namespace app
