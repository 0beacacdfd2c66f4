// WAV files from shows: any bytes go through the header parser, the duration query and the WAV
// source, read to its end, and through the conversion to the output format. A refusal leaves
// the stream where it was; what is read lies inside the data chunk.
#include <algorithm>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "media/kvAudioSource.h"
#include "testsupport/TestWavWriter.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

using testsupport::MakeWav;
using testsupport::TTestWavSpec;
constexpr auto Spec = &testsupport::WavSpecOf;

RefPtr<TMemoryStream> StreamOf(const uint8_t* Data, size_t Size) {
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (Size > 0) S->WriteData(Data, static_cast<int32_t>(Size));
  S->SetPosition(0);
  return S;
}

// Reads the source to its end (or Limit bytes) and returns the bytes delivered.
int64_t Drain(TAudioSource* A, int64_t Limit) {
  std::vector<uint8_t> Buf(7919);
  int64_t Total = 0;
  while (Total < Limit) {
    const int32_t N = A->Read(Buf.data(), static_cast<int32_t>(Buf.size()));
    if (N <= 0) break;
    Check(N <= static_cast<int32_t>(Buf.size()), "a read gave more than was asked");
    Total += N;
  }
  return Total;
}

}  // namespace

void SetUp() { Initialize_foundation(); }

std::vector<TSeed> Seeds() {
  const TBytes Stereo = testsupport::Pcm16Bytes(testsupport::Tone16(300, 2, 44100, 440, 12000, 50));
  const TBytes Mono = testsupport::Pcm16Bytes(testsupport::Tone16(300, 1, 22050, 440, 12000));
  std::vector<TSeed> R;
  R.push_back({"stereo16.wav", MakeWav(Spec(2, 44100, 16, Stereo))});
  R.push_back({"mono16-22k.wav", MakeWav(Spec(1, 22050, 16, Mono))});
  R.push_back({"stereo16-48k.wav", MakeWav(Spec(2, 48000, 16, Stereo))});
  R.push_back({"mono8.wav", MakeWav(Spec(1, 8000, 8, TBytes(Mono.begin(), Mono.begin() + 301)))});
  TTestWavSpec Chunks = Spec(2, 44100, 16, Stereo);
  Chunks.Before = {{"LIST", TBytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0, 't', 'e', 's', 't', 0}}, {"junk", TBytes(3, 0)}};
  Chunks.After = {{"id3 ", TBytes(11, 0x49)}};
  R.push_back({"chunks.wav", MakeWav(Chunks)});
  TTestWavSpec Float = Spec(2, 44100, 32, TBytes(64, 0));
  Float.FormatTag = 3;
  R.push_back({"float.wav", MakeWav(Float)});
  TTestWavSpec Past = Spec(2, 44100, 16, Stereo);
  Past.DataSize = static_cast<uint32_t>(Stereo.size() + 100);
  R.push_back({"data-past-end.wav", MakeWav(Past)});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TMemoryStream> S = StreamOf(Data, Size);
  TWavInfo Info;
  const uint16_t Tag = ParseWavHeader(S, Info);
  if (Tag == 0) {
    Check(S->GetPosition() == 0, "a refused header moved the stream");
  } else {
    Check(Info.DataStart >= 0 && Info.DataSize >= 0 && Info.DataStart + Info.DataSize <= S->GetSize(),
          "the data chunk lies outside the stream");
    Check(Info.Format.SampleRate > 0 && BlockAlign(Info.Format) > 0, "a format without frames was accepted");
  }

  S->SetPosition(0);
  double Ms = -1;
  const bool HasDuration = GetAudioDuration(S, u"fuzz.wav", Ms);
  Check(S->GetPosition() == 0, "the duration query moved the stream");
  Check(HasDuration == (Tag == 1), "the duration query disagrees with the header");

  // The whole data, in whole frames, and nothing beyond it.
  if (RefPtr<TAudioSource> A = CreateAudioSource(S, u"fuzz.wav", 0)) {
    const int64_t Whole = Info.DataSize - Info.DataSize % A->BlockAlign;
    Check(Drain(A, int64_t(1) << 31) == Whole, "the source did not deliver exactly the data chunk");
  }

  // Conversion to the output format; a far rate can multiply the data, so reading is capped.
  S->SetPosition(0);
  TAudioFormat Out;
  Out.SampleRate = 44100;
  Out.SetSampleFormat({16, asf_Signed});
  Out.SetLayout(StereoLayout);
  if (RefPtr<TAudioSource> C = ConvertAudioSource(CreateAudioSource(S, u"fuzz.wav", 3), Out)) {
    Check(SameAudioFormat(C->Format, Out), "the conversion gave another format");
    Drain(C, 1 << 20);
  }
}

}  // namespace app::fuzz
