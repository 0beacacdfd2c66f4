// Test tool: WAV files assembled byte by byte.
#include "testsupport/TestWavWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace app::testsupport {

namespace {

// Low byte first; the casts drop whatever lies above bit 15, so 0x1234 becomes 34 12.
void Put16(TBytes& B, uint32_t V) {
  B.push_back(static_cast<uint8_t>(V));
  B.push_back(static_cast<uint8_t>(V >> 8));
}
void Put32(TBytes& B, uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}
// A shorter Id is filled up with spaces and a longer one cut, which keeps the chunk header at
// eight bytes.
void PutId(TBytes& B, const std::string& Id) {
  for (size_t I = 0; I < 4; ++I) B.push_back(I < Id.size() ? static_cast<uint8_t>(Id[I]) : ' ');
}
// SizeField is written as given, never compared with Data. The pad byte follows the real length
// and is not counted in SizeField.
void PutChunk(TBytes& B, const std::string& Id, const TBytes& Data, uint32_t SizeField, bool Pad) {
  PutId(B, Id);
  Put32(B, SizeField);
  B.insert(B.end(), Data.begin(), Data.end());
  if (Pad && Data.size() % 2 == 1) B.push_back(0);
}

}  // namespace

TTestWavSpec WavSpecOf(uint16_t Channels, uint32_t Rate, uint16_t Bits, TBytes Samples) {
  TTestWavSpec S;
  S.Channels = Channels;
  S.SampleRate = Rate;
  S.BitsPerSample = Bits;
  S.Samples = std::move(Samples);
  return S;
}

TBytes MakeWav(const TTestWavSpec& Spec) {
  TBytes B;
  PutId(B, "RIFF");
  Put32(B, 0);  // patched below
  PutId(B, "WAVE");
  TBytes Fmt;
  // Bytes per frame, rounded up: two channels of 16 bits give 4, one channel of 12 bits gives 2.
  const uint32_t Align = (uint32_t(Spec.Channels) * Spec.BitsPerSample + 7) / 8;
  Put16(Fmt, Spec.FormatTag);
  Put16(Fmt, Spec.Channels);
  Put32(Fmt, Spec.SampleRate);
  Put32(Fmt, Spec.SampleRate * Align);
  Put16(Fmt, Align);
  Put16(Fmt, Spec.BitsPerSample);
  PutChunk(B, "fmt ", Fmt, static_cast<uint32_t>(Fmt.size()), true);
  for (const TTestWavChunk& C : Spec.Before)
    PutChunk(B, C.Id, C.Data, static_cast<uint32_t>(C.Data.size()), Spec.PadOddChunks);
  // A false DataSize changes only the size field; all sample bytes still follow, so the chunks in
  // After keep their true places.
  PutChunk(B, Spec.DataId, Spec.Samples, Spec.DataSize.value_or(static_cast<uint32_t>(Spec.Samples.size())),
           Spec.PadOddChunks);
  for (const TTestWavChunk& C : Spec.After)
    PutChunk(B, C.Id, C.Data, static_cast<uint32_t>(C.Data.size()), Spec.PadOddChunks);
  // Measured from the bytes written, so pads count and a false DataSize has no effect. With no
  // samples or extra chunks, 44 bytes give 36.
  const uint32_t RiffSize = static_cast<uint32_t>(B.size() - 8);
  for (int I = 0; I < 4; ++I) B[4 + size_t(I)] = static_cast<uint8_t>(RiffSize >> (8 * I));
  return B;
}

TBytes Pcm16Bytes(std::span<const int16_t> Samples) {
  TBytes B;
  B.reserve(Samples.size() * 2);
  for (const int16_t S : Samples) Put16(B, static_cast<uint16_t>(S));
  return B;
}

std::vector<int16_t> Tone16(int32_t Frames, int32_t Channels, int32_t Rate, double Hz, int32_t Amplitude,
                            int32_t Spread) {
  std::vector<int16_t> S;
  S.reserve(size_t(Frames) * size_t(Channels));
  for (int32_t I = 0; I < Frames; ++I) {
    const double V = Amplitude * std::sin(2 * std::numbers::pi * Hz * I / Rate);
    for (int32_t C = 0; C < Channels; ++C) {
      // Clamped before the cast, since converting an out-of-range double is undefined: 32767 plus
      // a Spread of 10 stays 32767 in channel 1.
      const double W = std::clamp(std::nearbyint(V) + C * Spread, -32768.0, 32767.0);
      S.push_back(static_cast<int16_t>(W));
    }
  }
  return S;
}

std::vector<int16_t> Ramp16(int32_t Frames, int32_t Channels, int32_t Step) {
  std::vector<int16_t> S;
  S.reserve(size_t(Frames) * size_t(Channels));
  // The product is unsigned so that it wraps instead of overflowing: sample 40000 with Step 1
  // becomes -25536.
  for (int32_t I = 0; I < Frames * Channels; ++I)
    S.push_back(static_cast<int16_t>(static_cast<uint16_t>(uint32_t(I) * uint32_t(Step))));
  return S;
}

}  // namespace app::testsupport
