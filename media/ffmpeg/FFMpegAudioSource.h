// FFmpeg in the audio source model, twice: a source for any file FFmpeg decodes (asked after the
// MP3 reader and before the WAV reader), and the converter the model asks for when a source's
// rate, sample type or channel layout differ from what is wanted. Also the mapping between the
// model's formats and FFmpeg's sample formats and channel layouts.
//
// Sources and converters are read by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFmpegOwners.h"
#include "media/kvAudioSource.h"

namespace app {

// The FFmpeg sample format of a model format: float is tested first, then signed, then
// unsigned; the planar flag picks the planar form. -1 when there is none.
int32_t FFSampleFormatOf(const TAudioFormat& Format);
// The model's (bits, flags) of an FFmpeg sample format; (0, 0) for one it does not know.
TSampleFormat AudioSampleTypeOf(int32_t SampleFormat);
// FFmpeg's channel bits of a speaker mask (mask bits 0-17 are FFmpeg's 0-17, 18-24 its 29-35).
uint64_t FFChannelLayoutOf(int32_t ChannelMask);
// The mask of an FFmpeg layout: the number of known speakers in it, and their mask bits.
TChannelLayout ChannelMaskOf(uint64_t Layout);

// The blocks of an FFmpeg audio decoder.
class TFFMpegAudioSource : public TBlockAudioSource {
  using inherited = TBlockAudioSource;

public:
  RefPtr<TFFMpegAudio> Decoder;
  RefPtr<TStream> Stream;

  // FFmpeg must be loaded (an assertion failure otherwise). A positive StartMs seeks there.
  TFFMpegAudioSource(RefPtr<TFFMpegAudio> ADecoder, RefPtr<TStream> AStream, double StartMs);

  int32_t GetNextBlock(const uint8_t*& Data) override;

protected:
  void Dispose() override;

private:
  bool FSeekBlockPending = false;  // the block a start seek reached, not yet handed out

  static TAudioFormat FormatOf(const TFFMpegAudio* Decoder);
};

// Another source in a target format, through FFmpeg's resampler, in blocks of at least 1024
// output frames.
class TFFMpegAudioConverter : public TBlockAudioSource {
  using inherited = TBlockAudioSource;

public:
  RefPtr<TAudioSource> Source;
  int32_t RateIn = 0, RateOut = 0;  // the two rates reduced by their common divisor
  int32_t InBytes = 0, OutBytes = 0;
  TAvMemory<uint8_t> InBuffer, OutBuffer;
  TSwrContextOwner Resampler;

  // FFmpeg must be loaded and ASource given (assertion failures otherwise).
  TFFMpegAudioConverter(RefPtr<TAudioSource> ASource, const TAudioFormat& Target);

  int32_t GetNextBlock(const uint8_t*& Data) override;

protected:
  void Dispose() override;

private:
  int32_t InFrames() const;
  int32_t OutFrames() const;
};

// The hooks this module installs.
RefPtr<TAudioSource> FFMpegAudioSourceHook(TStream* Stream, const std::u16string& FileName, double StartMs);
RefPtr<TAudioSource> FFMpegAudioConverterHook(TAudioSource* Source, const TAudioFormat& Target);

// Puts the source hook in front of the one installed before (kept as its fallback) and makes
// FFmpeg the converter.
void Initialize_FFMpegAudioSource();

}  // namespace app
