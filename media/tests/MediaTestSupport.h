// Helpers of the media tests: memory streams of fixture bytes, sources over them, reading a
// source to its end, and small sources whose data the test controls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kvStream.h"
#include "media/kvAudioSource.h"
#include "testsupport/TestWavWriter.h"

namespace app::media_test {

using testsupport::TBytes;

// The built-in audio chain alone (the WAV reader and the built-in adapters) while it lives,
// whatever decoders start-up put in front of it: the tests of the chain itself hold, in any order,
// after other tests of the program have loaded FFmpeg.
struct TBuiltInAudioChain {
  ScopedValue<TCreateAudioSourceHook> Create{CreateAudioSourceHook, nullptr};
  ScopedValue<TConvertAudioSourceHook> Convert{ConvertAudioSourceHook, nullptr};
};

inline RefPtr<TMemoryStream> StreamOf(const TBytes& B) {
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (!B.empty()) S->WriteData(B.data(), static_cast<int32_t>(B.size()));
  S->SetPosition(0);
  return S;
}

inline TAudioFormat Format16(int32_t Rate, int32_t Channels) {
  TAudioFormat F;
  F.SampleRate = Rate;
  F.SetSampleFormat({16, asf_Signed});
  F.SetLayout(Channels == 1 ? MonoLayout : StereoLayout);
  return F;
}

// A WAV of 16-bit samples at Rate.
inline TBytes Wav16(std::span<const int16_t> Samples, int32_t Channels, int32_t Rate) {
  return testsupport::MakeWav(testsupport::WavSpecOf(static_cast<uint16_t>(Channels), static_cast<uint32_t>(Rate),
                                                     16, testsupport::Pcm16Bytes(Samples)));
}

inline RefPtr<TAudioSource> WavSource(std::span<const int16_t> Samples, int32_t Channels, int32_t Rate,
                                      double StartMs = 0) {
  return CreateAudioSource(StreamOf(Wav16(Samples, Channels, Rate)), u"test.wav", StartMs);
}

// Everything the source delivers, read through Read in pieces of Chunk bytes; stops after
// Limit bytes (a source that never ends).
inline TBytes ReadAll(TAudioSource* S, int32_t Chunk = 1000, size_t Limit = 64 << 20) {
  TBytes R;
  std::vector<uint8_t> Buf(static_cast<size_t>(Chunk));
  while (R.size() < Limit) {
    const int32_t N = S->Read(Buf.data(), Chunk);
    if (N <= 0) break;
    R.insert(R.end(), Buf.begin(), Buf.begin() + N);
  }
  return R;
}

inline std::vector<int16_t> Samples16(const TBytes& B) {
  std::vector<int16_t> S(B.size() / 2);
  std::memcpy(S.data(), B.data(), S.size() * 2);
  return S;
}

inline std::vector<int16_t> ReadSamples(TAudioSource* S, size_t LimitBytes = 64 << 20) {
  return Samples16(ReadAll(S, 4096, LimitBytes));
}

// A 16-bit source of one constant value in every sample that claims DurationMs and never ends.
class TConstantSource : public TBlockAudioSource {
  using inherited = TBlockAudioSource;

public:
  TConstantSource(const TAudioFormat& F, double DurationMs, double StartMs, int16_t Value)
      : inherited(F, DurationMs, StartMs), FBlock(4096, Value) {}
  int32_t GetNextBlock(const uint8_t*& Data) override {
    Data = reinterpret_cast<const uint8_t*>(FBlock.data());
    return static_cast<int32_t>(FBlock.size() * 2);
  }

private:
  std::vector<int16_t> FBlock;
};

}  // namespace app::media_test
