/*
 * Opens MP3 streams as audio sources and links itself into the chain of source factories. The hook
 * first gives the stream to a decoder and hands it to the previously installed hook when that
 * yields no source. A source it does create pulls blocks from its decoder on demand and holds both
 * decoder and stream until it is disposed.
 */
#include "media/kvMpeg123AudioSource.h"

#include <utility>

#include "foundation/FileTypes.h"
#include "foundation/kxExceptions.h"

namespace app {

namespace {

constinit TCreateAudioSourceHook PrevCreateAudioSource = nullptr;
constinit bool Initialized = false;

TAudioFormat FormatOf(const TMP3Decoder* D) {
  TAudioFormat F;
  F.SampleRate = D->Rate;
  F.SetSampleFormat({16, asf_Signed});
  // The format is declared as signed 16 bit above, so samples of another size, or more than two
  // channels, are stopped by these assertions.
  APP_ASSERT(D->Channels == 1 || D->Channels == 2, u"not supported mp3 format");
  F.SetLayout(D->Channels == 1 ? MonoLayout : StereoLayout);
  APP_ASSERT(D->BytesPerSample == 2, u"not supported mp3 format");
  return F;
}

RefPtr<TAudioSource> OpenMp3(TStream* Stream, const std::u16string& FileName, double StartMs) {
  RefPtr<TMP3Decoder> D = New<TMP3Decoder>();
  // The negated comparison refuses a NaN duration as well as zero and negative ones.
  if (!D->Open(RefPtr<TStream>(Stream), FileName) || !(D->Duration > 0)) return nullptr;
  D->SeekMs(StartMs);  // a failed seek is logged; the source plays all the same
  const TAudioFormat F = FormatOf(D);
  // Read out beforehand, because D is moved away in the call that builds the source.
  const double Duration = D->Duration;
  return New<TMpg123AudioSource>(F, Duration, StartMs, std::move(D), RefPtr<TStream>(Stream));
}

}  // namespace

TMpg123AudioSource::TMpg123AudioSource(const TAudioFormat& AFormat, double DurationMs, double StartMs,
                                       RefPtr<TMP3Decoder> ADecoder, RefPtr<TStream> AStream)
    : inherited(AFormat, DurationMs, StartMs), Decoder(std::move(ADecoder)), Stream(std::move(AStream)) {}

void TMpg123AudioSource::Dispose() {
  // The decoder was opened on the stream, so it is released first.
  Decoder.Reset();
  Stream.Reset();
  inherited::Dispose();
}

// Data points into the decoder's own buffer, not into a copy, so a block has to be used up before
// the next one is requested.
int32_t TMpg123AudioSource::GetNextBlock(const uint8_t*& Data) {
  APP_ASSERT(Decoder != nullptr);
  Data = nullptr;
  if (!Decoder->Read()) return -1;
  Data = reinterpret_cast<const uint8_t*>(Decoder->Buffer.data());
  return Decoder->Done;
}

RefPtr<TAudioSource> Mpg123AudioSourceHook(TStream* Stream, const std::u16string& FileName, double StartMs) {
  if (Stream && IndexOfFileExt(FileName, u"mp3") == 0) {
    // A refused attempt may have consumed part of the stream; the next hook must find it where
    // this one did.
    const int64_t Start = Stream->GetPosition();
    if (RefPtr<TAudioSource> R = OpenMp3(Stream, FileName, StartMs)) return R;
    Stream->SetPosition(Start);
  }
  return PrevCreateAudioSource ? PrevCreateAudioSource(Stream, FileName, StartMs) : nullptr;
}

void Initialize_kvMpeg123AudioSource() {
  // A second run would store this hook as its own predecessor, and a refused file would then
  // recurse without end.
  if (Initialized) return;
  Initialized = true;
  Initialize_mpg123decoder();
  PrevCreateAudioSource = std::exchange(CreateAudioSourceHook, &Mpg123AudioSourceHook);
}

}  // namespace app
