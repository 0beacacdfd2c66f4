// The pull model of all sound: a consumer asks an audio source for the next bytes of
// interleaved PCM. Holds the format record, the abstract source and its block-producing
// refinement, the replaceable factory that opens a stream as a source (decoders install
// themselves in front of the built-in WAV reader), the WAV reader, and the two built-in format
// adapters: mono to stereo and a linear 16-bit resampler.
//
// Sources are not locked: one source is read by one thread at a time (an output channel's
// worker, or the mixer that owns it). None of the built-in sources can seek; a new source is
// made to start elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"

namespace app {

// Bits of TAudioFormat::SampleFlags.
inline constexpr uint8_t asf_Signed = 1;  // bit 0
inline constexpr uint8_t asf_Float = 2;   // bit 1
inline constexpr uint8_t asf_Planar = 4;  // bit 2

// Speaker positions as in the Windows channel mask (bit 0 front left, bit 1 front right,
// bit 2 front centre, ...).
struct TChannelLayout {
  int32_t Channels = 0;
  int32_t ChannelMask = 0;
  friend bool operator==(const TChannelLayout&, const TChannelLayout&) = default;
};
inline constexpr TChannelLayout MonoLayout{1, 4};
inline constexpr TChannelLayout StereoLayout{2, 3};

// (BitsPerSample, SampleFlags); (0, 0) means no known format.
struct TSampleFormat {
  int32_t BitsPerSample = 0;
  uint8_t SampleFlags = 0;
  friend bool operator==(const TSampleFormat&, const TSampleFormat&) = default;
};

struct TAudioFormat {
  int32_t SampleRate = 0;     // frames per second
  int32_t BitsPerSample = 0;  // of one sample of one channel
  uint8_t SampleFlags = 0;    // asf_ bits
  int32_t Channels = 0;
  int32_t ChannelMask = 0;

  void SetLayout(const TChannelLayout& L) {
    Channels = L.Channels;
    ChannelMask = L.ChannelMask;
  }
  void SetSampleFormat(const TSampleFormat& S) {
    BitsPerSample = S.BitsPerSample;
    SampleFlags = S.SampleFlags;
  }
  friend bool operator==(const TAudioFormat&, const TAudioFormat&) = default;
};

// Bytes of one frame: (Channels x BitsPerSample + 7) div 8.
int32_t BlockAlign(const TAudioFormat& Format);
// Channels is the number of set bits among bits 0 to 24 of Mask.
TChannelLayout ChannelLayoutFromMask(int32_t Mask);
TSampleFormat MakeSampleFormat(int32_t Bits, uint8_t Flags);
// Rate, bits, flags and channel mask equal (the channel count is not compared).
bool SameAudioFormat(const TAudioFormat& A, const TAudioFormat& B);
// Whole frames of Bytes in milliseconds; 0 for a format without frames or rate.
double BytesToMs(const TAudioFormat& Format, int64_t Bytes);
// Ms rounded to whole frames (nearest, ties to even), in bytes.
int64_t MsToBytes(const TAudioFormat& Format, double Ms);
// The pair divided by its greatest common divisor; a negative B gives (-A, -B) first. A pair
// whose B is 1, or whose divisor is 1 or 0, comes back unchanged.
void ReduceRatio(int32_t& A, int32_t& B);

class TAudioSource : public TRefObject {
  using inherited = TRefObject;

public:
  TAudioFormat Format;
  double Duration = 0;        // length of the sound, ms
  int32_t BlockAlign = 0;     // bytes of one frame
  int64_t Position = 0;       // bytes delivered since the start of the sound (the start counts)
  int64_t DurationBytes = 0;  // Duration in bytes

  TAudioSource(const TAudioFormat& AFormat, double DurationMs, double StartMs);

  void SetDuration(double Ms);
  // Up to Count bytes into Buffer; returns the bytes written. Does not move Position: consumers
  // read through Read; a source that wraps another may call the inner ReadData directly.
  virtual int32_t ReadData(void* Buffer, int32_t Count) = 0;
  // ReadData, and a positive result added to Position.
  int32_t Read(void* Buffer, int32_t Count);
  double GetPositionMs() const;
  // Bounded work that reads within AheadMs of the reader would otherwise do (opening a mix's
  // next items, decoding the next block of a reversed span), done on another thread than the
  // reader's and safe beside its reads; true while more is left. None by default (a source
  // that wraps another does not pass it on).
  virtual bool PrepareAhead(double AheadMs);
};

// A source whose data comes in blocks from GetNextBlock. A negative block count ends the
// source for good; a count of 0 means "nothing now" and is asked again on the next read.
class TBlockAudioSource : public TAudioSource {
  using inherited = TAudioSource;

public:
  const uint8_t* BlockData = nullptr;  // read pointer into the current block
  int32_t BlockRemaining = 0;          // bytes left in it; negative: ended

  using TAudioSource::TAudioSource;

  int32_t ReadData(void* Buffer, int32_t Count) override;
  // The next block and its byte count; 0 or less: no data. The block stays valid until the
  // next call. While it runs, Position tells where the output stands.
  virtual int32_t GetNextBlock(const uint8_t*& Data) = 0;
};

// What the WAV header says: the format, and where the sample bytes lie in the stream.
struct TWavInfo {
  TAudioFormat Format;
  int64_t DataStart = 0;
  int64_t DataSize = 0;
};

// Reads a RIFF WAVE header at the stream's position. Returns the format tag (1 is PCM) and
// fills Info; 0 when the header is damaged or unsupported, with the stream put back where it
// was. Only mono and stereo are accepted; the "data" chunk must lie inside the stream.
uint16_t ParseWavHeader(TStream* Stream, TWavInfo& Info);

// PCM samples of a WAV file, read from the "data" chunk only (what follows it, such as "LIST"
// or "id3 " chunks, is not sound).
class TWavAudioSource : public TBlockAudioSource {
  using inherited = TBlockAudioSource;

public:
  // Holds a reference to Stream; reading starts StartMs into the data.
  TWavAudioSource(RefPtr<TStream> AStream, const TWavInfo& Info, double StartMs);

  int32_t GetNextBlock(const uint8_t*& Data) override;

protected:
  void Dispose() override;

private:
  RefPtr<TStream> FStream;
  int64_t FReadPos = 0;  // stream position of the next byte
  int64_t FDataEnd = 0;  // end of the whole frames of the data chunk
  std::vector<uint8_t> FBuffer;
};

// The stereo form of a mono source: every frame written twice.
class TMono2StereoResampler : public TBlockAudioSource {
  using inherited = TBlockAudioSource;

public:
  static constexpr int32_t BlockFrames = 4096;

  RefPtr<TAudioSource> Inner;

  // Inner must have exactly one channel (an assertion failure otherwise).
  explicit TMono2StereoResampler(RefPtr<TAudioSource> AInner);

  int32_t GetNextBlock(const uint8_t*& Data) override;

protected:
  void Dispose() override;

private:
  std::vector<uint8_t> FIn;
  std::vector<uint8_t> FOut;
};

// Linear resampling of 16-bit samples to another rate. Each block maps InFrames input frames
// onto OutFrames output frames (at least 1024) whose first and last frames coincide with input
// frames, so no interpolation crosses a block boundary.
class TAudioResampler : public TBlockAudioSource {
  using inherited = TBlockAudioSource;

public:
  // Frames of one block beyond which a rate pair is refused as a conversion.
  static constexpr int32_t MaxBlockFrames = 1 << 20;

  RefPtr<TAudioSource> Inner;
  int32_t InFrames = 0;
  int32_t OutFrames = 0;

  // Both rates must be at least 1 and the block within MaxBlockFrames (assertion failures).
  TAudioResampler(RefPtr<TAudioSource> AInner, int32_t NewRate);

  // The frames of one block for a rate pair: false when a rate is below 1 or a block would
  // exceed MaxBlockFrames.
  static bool BlockFramesFor(int32_t FromRate, int32_t ToRate, int32_t& In, int32_t& Out);

  int32_t GetNextBlock(const uint8_t*& Data) override;

protected:
  void Dispose() override;

private:
  std::vector<uint8_t> FIn;
  std::vector<uint8_t> FOut;
};

// Replaceable services (nil at start). An installer keeps the previous value and calls it for
// what it does not handle. A hook borrows what it is given: a source it makes takes a
// reference of its own to the stream, a converter one to the source.
//   CreateAudioSourceHook: a source reading the stream from its position, starting StartMs
//   into the sound, or null (the stream then stands where it stood).
//   ConvertAudioSourceHook: a source delivering Target from Source, or null.
using TCreateAudioSourceHook = RefPtr<TAudioSource> (*)(TStream* Stream, const std::u16string& FileName,
                                                        double StartMs);
using TConvertAudioSourceHook = RefPtr<TAudioSource> (*)(TAudioSource* Source, const TAudioFormat& Target);
extern constinit TCreateAudioSourceHook CreateAudioSourceHook;
extern constinit TConvertAudioSourceHook ConvertAudioSourceHook;

// A source for the stream (the hook first, then the WAV reader for PCM data), or null. The
// source holds its own reference to the stream; pass the stream with std::move to hand yours
// over (it is then released when no source results).
RefPtr<TAudioSource> CreateAudioSource(RefPtr<TStream> Stream, const std::u16string& FileName, double StartMs);
// Opens FileName through the global open-stream hook.
RefPtr<TAudioSource> CreateAudioSourceFromFile(const std::u16string& FileName, double StartMs);
// The sound's length; false and 0 when the stream is not a sound. The stream is left where it
// was.
bool GetAudioDuration(TStream* Stream, const std::u16string& FileName, double& DurationMs);
bool GetAudioFileDuration(const std::u16string& FileName, double& DurationMs);
// A source delivering Target, or null. Always consumes Source: on success the result owns
// it, on failure it is released. A source already in Target comes back as itself.
RefPtr<TAudioSource> ConvertAudioSource(RefPtr<TAudioSource> Source, const TAudioFormat& Target);

}  // namespace app
