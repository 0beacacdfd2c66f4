/*
 * Connects FFmpeg to the program's audio source hooks, with one source that hands out decoded
 * blocks and another that resamples an existing source to a target format.
 * Initialize_FFMpegAudioSource installs the two hooks. Each hook screens its request first and
 * builds a source only when FFmpeg can serve it; otherwise it passes the request on or returns
 * null. Both sources are then pulled through GetNextBlock, which points the caller at memory the
 * source keeps and returns a byte count, 0 meaning no more data. The format helpers at the top
 * translate sample types and speaker masks both ways, and the hooks use them to detect what FFmpeg
 * cannot express.
 */
#include "media/ffmpeg/FFMpegAudioSource.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"
#include "media/ffmpeg/_MyUtils.h"

namespace app {

namespace {

// The hook that was installed before ours, or null. It gets the streams FFMpegAudioSourceHook
// turns down.
constinit TCreateAudioSourceHook PrevCreateAudioSource = nullptr;
constinit bool Initialized = false;

// Mask bit I of the model is FFmpeg's channel bit FFChannelBits[I].
constexpr int32_t FFChannelBits[25] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                       13, 14, 15, 16, 17, 29, 30, 31, 32, 33, 34, 35};

// A block of the converter stays below this many bytes; rates whose reduced ratio asks for more
// are not converted here.
constexpr int64_t MaxConverterBlockBytes = 64 << 20;

bool FFmpegReady() { return LoadFFMpegLibraries(0); }

// What both classes need before they are made: FFmpeg, and the object they read.
template <class T>
T* Required(T* Inner) {
  // Runs inside the constructors' initialiser lists, because the base class arguments already read
  // through the pointer before a constructor body could check it.
  APP_ASSERT(FFmpegReady(), u"FFMpegDll2 not Inited");
  APP_ASSERT(Inner != nullptr);
  return Inner;
}

bool IsPlanar(const TAudioFormat& F) { return (F.SampleFlags & asf_Planar) != 0; }

// The converter's block sizes for a pair of formats; false when a rate is below 1 or a block
// would be too large.
bool ConverterBlocks(const TAudioFormat& In, const TAudioFormat& Out, int32_t& RateIn, int32_t& RateOut,
                     int32_t& InBytes, int32_t& OutBytes) {
  RateIn = In.SampleRate;
  RateOut = Out.SampleRate;
  ReduceRatio(RateIn, RateOut);
  InBytes = OutBytes = 0;
  // Must come before the division by RateOut below.
  if (RateIn < 1 || RateOut < 1) return false;
  // K is the smallest multiple of the reduced ratio that gives at least 1024 output frames. For
  // 44100 to 48000 the ratio is 147:160, so K = 1023 / 160 + 1 = 7: 1029 frames in, 1120 out.
  // Whole multiples keep both counts integral, so no fraction of a frame builds up between blocks.
  const int64_t K = 1023 / RateOut + 1;
  const int64_t I = K * RateIn * BlockAlign(In), O = K * RateOut * BlockAlign(Out);
  if (I < 1 || O < 1 || I > MaxConverterBlockBytes || O > MaxConverterBlockBytes) return false;
  InBytes = static_cast<int32_t>(I);
  OutBytes = static_cast<int32_t>(O);
  return true;
}

}  // namespace

// FFmpeg's sample format for ours, or -1 when it has none, such as 24-bit samples. Float is tested
// before signed because float formats carry both flags (3 in AudioSampleTypeOf); the other order
// would turn 32-bit float into S32.
int32_t FFSampleFormatOf(const TAudioFormat& Format) {
  const bool Planar = IsPlanar(Format);
  auto Pick = [Planar](AVSampleFormat Packed, AVSampleFormat Separate) { return int32_t(Planar ? Separate : Packed); };
  const int32_t Bits = Format.BitsPerSample;
  if (Format.SampleFlags & asf_Float) {
    if (Bits == 32) return Pick(AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP);
    if (Bits == 64) return Pick(AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_DBLP);
  } else if (Format.SampleFlags & asf_Signed) {
    if (Bits == 16) return Pick(AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P);
    if (Bits == 32) return Pick(AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P);
    if (Bits == 64) return Pick(AV_SAMPLE_FMT_S64, AV_SAMPLE_FMT_S64P);
  } else if (Bits == 8) {
    return Pick(AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_U8P);
  }
  return -1;
}

// The inverse of FFSampleFormatOf, as bits and flags. An unknown format gives {0, 0}, which
// FFSampleFormatOf maps back to -1.
TSampleFormat AudioSampleTypeOf(int32_t SampleFormat) {
  switch (SampleFormat) {
    case AV_SAMPLE_FMT_U8: return {8, 0};
    case AV_SAMPLE_FMT_S16: return {16, 1};
    case AV_SAMPLE_FMT_S32: return {32, 1};
    case AV_SAMPLE_FMT_FLT: return {32, 3};
    case AV_SAMPLE_FMT_DBL: return {64, 3};
    case AV_SAMPLE_FMT_S64: return {64, 1};
    case AV_SAMPLE_FMT_U8P: return {8, 4};
    case AV_SAMPLE_FMT_S16P: return {16, 5};
    case AV_SAMPLE_FMT_S32P: return {32, 5};
    case AV_SAMPLE_FMT_FLTP: return {32, 7};
    case AV_SAMPLE_FMT_DBLP: return {64, 7};
    case AV_SAMPLE_FMT_S64P: return {64, 5};
    default: return {0, 0};
  }
}

// Mask bit 18, for example, becomes layout bit 29. The shift is done in 64 bits because the table
// goes up to bit 35. Mask bits from 25 up are dropped.
uint64_t FFChannelLayoutOf(int32_t ChannelMask) {
  uint64_t Layout = 0;
  for (int32_t I = 0; I < 25; ++I)
    if (ChannelMask & (1 << I)) Layout |= uint64_t(1) << FFChannelBits[I];
  return Layout;
}

// Counts only the speakers found in the table, so a count below the real number of channels tells
// the caller that some were lost.
TChannelLayout ChannelMaskOf(uint64_t Layout) {
  TChannelLayout R;
  for (int32_t I = 0; I < 25; ++I)
    if (Layout & (uint64_t(1) << FFChannelBits[I])) {
      ++R.Channels;
      R.ChannelMask |= 1 << I;
    }
  return R;
}

// ---------------------------------------------------------------------------------------------
// TFFMpegAudioSource

TAudioFormat TFFMpegAudioSource::FormatOf(const TFFMpegAudio* Decoder) {
  TAudioFormat F;
  F.SampleRate = Decoder->Block.SampleRate;
  F.SetSampleFormat(AudioSampleTypeOf(Decoder->Block.SampleFormat));
  // The layout follows from the channel count alone; the decoder's own speaker positions are not
  // consulted.
  switch (Decoder->Block.Channels) {
    case 1: F.SetLayout(ChannelMaskOf(AV_CH_FRONT_CENTER)); break;
    case 2: F.SetLayout(ChannelMaskOf(AV_CH_LAYOUT_STEREO)); break;
    default: F.SetLayout(ChannelLayoutFromMask(0)); break;
  }
  return F;
}

TFFMpegAudioSource::TFFMpegAudioSource(RefPtr<TFFMpegAudio> ADecoder, RefPtr<TStream> AStream, double StartMs)
    : inherited(FormatOf(Required(ADecoder.Get())),
                Required(ADecoder.Get())->Duration / 1000.0, StartMs),
      Decoder(std::move(ADecoder)),
      Stream(std::move(AStream)) {
  if (StartMs > 0) {
    // The decoder counts in microseconds: a start of 1500 ms seeks to 1500000.
    Decoder->Seek(Round64(StartMs * 1000));
    // The seek stops on the first block at or after the start: that block is the source's first.
    FSeekBlockPending = Decoder->Block.Valid;
  }
}

void TFFMpegAudioSource::Dispose() {
  // The decoder goes first, since it was opened on the stream.
  Decoder.Reset();
  Stream.Reset();
  inherited::Dispose();
}

int32_t TFFMpegAudioSource::GetNextBlock(const uint8_t*& Data) {
  Data = nullptr;
  // The exchange clears the flag as it reads it, so the block found by the seek is handed out once
  // without decoding; decoding first would skip it.
  if (!std::exchange(FSeekBlockPending, false) && !Decoder->DecodeNextBlock()) return 0;
  Data = Decoder->Block.Data;
  return Decoder->Block.Size;
}

// ---------------------------------------------------------------------------------------------
// TFFMpegAudioConverter

TFFMpegAudioConverter::TFFMpegAudioConverter(RefPtr<TAudioSource> ASource, const TAudioFormat& Target)
    : inherited(Target, Required(ASource.Get())->Duration, 0),
      Source(std::move(ASource)) {
  // With no usable block sizes the resampler stays null, and GetNextBlock then gives no data.
  if (!ConverterBlocks(Source->Format, Format, RateIn, RateOut, InBytes, OutBytes)) return;
  InBuffer.reset(static_cast<uint8_t*>(ff::av_realloc(nullptr, size_t(InBytes))));
  OutBuffer.reset(static_cast<uint8_t*>(ff::av_realloc(nullptr, size_t(OutBytes))));
  APP_ASSERT(InBuffer && OutBuffer, u"Cannot allocate audio buffers.");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Resampler.reset(ff::swr_alloc_set_opts(
      nullptr, static_cast<int64_t>(FFChannelLayoutOf(Format.ChannelMask)), static_cast<AVSampleFormat>(FFSampleFormatOf(Format)),
      Format.SampleRate, static_cast<int64_t>(FFChannelLayoutOf(Source->Format.ChannelMask)),
      static_cast<AVSampleFormat>(FFSampleFormatOf(Source->Format)), Source->Format.SampleRate, 0, nullptr));
#pragma GCC diagnostic pop
  APP_ASSERT(Resampler != nullptr, u"Cannot create audio resample context.");
  APP_ASSERT(ff::swr_init(Resampler.get()) >= 0, u"Cannot initialize audio resample context.");
  // A block of silence through the resampler first, so that its filter delay is filled and every
  // full block after it gives exactly a block.
  std::memset(InBuffer.get(), 0, size_t(InBytes));
  // One pointer per side is enough because the samples are interleaved; planar data would need one
  // for each channel.
  const uint8_t* In[1] = {InBuffer.get()};
  uint8_t* Out[1] = {OutBuffer.get()};
  APP_ASSERT(ff::swr_convert(Resampler.get(), Out, OutFrames(), In, InFrames()) >= 0);
}

// The app:: prefix is needed because the inherited BlockAlign member, used for the output side,
// hides the function of that name.
int32_t TFFMpegAudioConverter::InFrames() const { return InBytes / app::BlockAlign(Source->Format); }
int32_t TFFMpegAudioConverter::OutFrames() const { return OutBytes / BlockAlign; }

void TFFMpegAudioConverter::Dispose() {
  Source.Reset();
  Resampler.reset();
  InBuffer.reset();
  OutBuffer.reset();
  inherited::Dispose();
}

int32_t TFFMpegAudioConverter::GetNextBlock(const uint8_t*& Data) {
  Data = nullptr;
  // Also covers a disposed converter, whose Source is gone.
  if (!Resampler) return 0;
  const int32_t Read = Source->Read(InBuffer.get(), InBytes);
  if (Read <= 0) return 0;
  // Only the frames read: after a short read the rest of the buffer is the previous block's.
  const int32_t Frames = Read / app::BlockAlign(Source->Format);
  const uint8_t* In[1] = {InBuffer.get()};
  uint8_t* Out[1] = {OutBuffer.get()};
  const int R = ff::swr_convert(Resampler.get(), Out, OutFrames(), In, Frames);
  // A full block must give exactly OutFrames(), 1120 for 1029 in the example above. A short one,
  // usually the last, may give fewer.
  const bool Full = Frames == InFrames();
  if (R < 0 || (Full && R != OutFrames())) {
    APP_ASSERT(false, u"swr_convert(audio) failed");
    return 0;
  }
  // The next call overwrites this buffer, so the caller must be done with the data by then.
  Data = OutBuffer.get();
  return R * BlockAlign;
}

// ---------------------------------------------------------------------------------------------
// Hooks

RefPtr<TAudioSource> FFMpegAudioSourceHook(TStream* Stream, const std::u16string& FileName, double StartMs) {
  if (Stream && FFmpegReady()) {
    // Opening the decoder moves the stream, so the position is kept for the next hook to start
    // from the same place.
    const int64_t Start = Stream->GetPosition();
    // A start at or past the end is refused: with a Duration of 4000000, 3999 ms is accepted and
    // 4000 is not. A Duration of 0 is therefore refused even from the start.
    RefPtr<TFFMpegAudio> Decoder = New<TFFMpegAudio>();
    if (Decoder->Open(Stream, FileName, true) && StartMs * 1000 < double(Decoder->Duration) &&
        (AudioSampleTypeOf(Decoder->OutSampleFormat).SampleFlags & asf_Planar) == 0)
      return New<TFFMpegAudioSource>(std::move(Decoder), RefPtr<TStream>(Stream), StartMs);
    Decoder.Reset();
    Stream->SetPosition(Start);
  }
  return PrevCreateAudioSource ? PrevCreateAudioSource(Stream, FileName, StartMs) : nullptr;
}

RefPtr<TAudioSource> FFMpegAudioConverterHook(TAudioSource* Source, const TAudioFormat& Target) {
  if (!Source || IsPlanar(Source->Format) || IsPlanar(Target) || !FFmpegReady()) return nullptr;
  // Formats FFmpeg has no name for, speakers it cannot place, and rates whose blocks would be
  // huge are left to the other converters instead of failing an assertion in the set-up.
  int32_t RateIn, RateOut, InBytes, OutBytes;
  // Each mask is turned into FFmpeg's layout and back, and the surviving speakers are counted. Two
  // channels with mask 0 come back as 0 and are refused. The block sizes are only tested here; the
  // constructor works them out again.
  if (FFSampleFormatOf(Source->Format) < 0 || FFSampleFormatOf(Target) < 0 ||
      ChannelMaskOf(FFChannelLayoutOf(Source->Format.ChannelMask)).Channels != Source->Format.Channels ||
      ChannelMaskOf(FFChannelLayoutOf(Target.ChannelMask)).Channels != Target.Channels ||
      !ConverterBlocks(Source->Format, Target, RateIn, RateOut, InBytes, OutBytes))
    return nullptr;
  return New<TFFMpegAudioConverter>(RefPtr<TAudioSource>(Source), Target);
}

void Initialize_FFMpegAudioSource() {
  // A second run would save our own hook as the previous one, and a refused stream would then
  // recurse without end.
  if (Initialized) return;
  Initialized = true;
  Initialize_FFMpegDll2();
  PrevCreateAudioSource = std::exchange(CreateAudioSourceHook, &FFMpegAudioSourceHook);
  ConvertAudioSourceHook = &FFMpegAudioConverterHook;
}

}  // namespace app
