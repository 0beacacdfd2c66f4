// Sound files from shows, through FFmpeg: any bytes are opened by the FFmpeg audio source
// (probed from the data alone), read to the end or a limit, and converted to the device's
// 16-bit stereo at 44100 Hz; a second source starts half-way. What FFmpeg makes of the bytes
// (rates, channel counts, sample formats, times) is what the program's own code must survive.
//
// FFmpeg's libraries are this build's (Debian's), not instrumented: the findings are the
// program's. They run with the program's own limits. Bounds: 4 MB of converted sound a source.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvLibUtils.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "media/Media.h"
#include "media/ffmpeg/FFMpegAudioSource.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/fuzz/MediaFuzzSupport.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

constexpr int64_t MaxBytes = 4 << 20;


int64_t Drain(TAudioSource* A) {
  std::vector<uint8_t> Buf(8191);
  int64_t Total = 0;
  for (int32_t Idle = 0; Total < MaxBytes && Idle < 2;) {
    const int32_t N = A->Read(Buf.data(), static_cast<int32_t>(Buf.size()));
    Check(N <= static_cast<int32_t>(Buf.size()), "a read gave more than was asked");
    if (N <= 0) {
      ++Idle;
      continue;
    }
    Idle = 0;
    Total += N;
  }
  return Total;
}


TAudioFormat DeviceFormat() {
  TAudioFormat F;
  F.SampleRate = 44100;
  F.SetSampleFormat({16, asf_Signed});
  F.SetLayout(StereoLayout);
  return F;
}

}  // namespace

void SetUp() {
  SetUpMediaFuzzing(APP_FFMPEG_LIB_DIR);
}

std::vector<TSeed> Seeds() {
  // Short files of the formats shows hold, encoded by Debian's ffmpeg.
  return EncodeSeeds("qor-ffaudio-seeds", "sine=frequency=440:sample_rate=48000:duration=0.2", "",
                     {
                         {"stereo.flac", "-ac 2 -c:a flac"},      {"surround.m4a", "-ac 6 -c:a aac"},
                         {"surround.ac3", "-ac 6 -c:a ac3"},      {"mono.mp2", "-ac 1 -c:a mp2"},
                         {"stereo.mp3", "-ac 2 -c:a libmp3lame"}, {"float.wav", "-ac 2 -c:a pcm_f32le"},
                         {"mono.ogg", "-ac 1 -c:a libvorbis"},
                     });
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TMemoryStream> S = StreamOfInput(Data, Size);
  RefPtr<TAudioSource> A = FFMpegAudioSourceHook(S, u"", 0);
  if (!A) {
    Check(S->GetPosition() == 0, "a refused file moved the stream");
    return;
  }
  const double Half = A->Duration / 2;
  RefPtr<TAudioSource> C = FFMpegAudioConverterHook(A, DeviceFormat());
  Drain(C ? C.Get() : A.Get());
  C.Reset();
  A.Reset();
  S->SetPosition(0);
  if (RefPtr<TAudioSource> Later = FFMpegAudioSourceHook(S, u"", Half)) Drain(Later);
}

}  // namespace app::fuzz
