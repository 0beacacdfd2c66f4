// Test tool: WAV files assembled byte by byte (RIFF header, "fmt " chunk, any chunks before and
// after "data", odd sizes with or without their pad byte, a false data size), and sample
// patterns to fill them, so the audio tests and the WAV fuzz target make their own fixtures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app::testsupport {

using TBytes = std::vector<uint8_t>;

struct TTestWavChunk {
  std::string Id;  // four characters
  TBytes Data;
};

struct TTestWavSpec {
  uint16_t FormatTag = 1;  // 1 PCM, 3 float
  uint16_t Channels = 2;
  uint32_t SampleRate = 44100;
  uint16_t BitsPerSample = 16;
  TBytes Samples;                      // the bytes of the "data" chunk
  std::vector<TTestWavChunk> Before;   // between "fmt " and "data" ("LIST", ...)
  std::vector<TTestWavChunk> After;    // behind "data" ("LIST", "id3 ", ...)
  std::optional<uint32_t> DataSize;    // written in place of the true size of "data"
  std::string DataId = "data";         // another id leaves the file without a "data" chunk
  bool PadOddChunks = true;            // a chunk of odd size is followed by a zero byte
};

// A PCM file of the given layout around Samples, with nothing else in it.
TTestWavSpec WavSpecOf(uint16_t Channels, uint32_t Rate, uint16_t Bits, TBytes Samples);
TBytes MakeWav(const TTestWavSpec& Spec);

// Little-endian bytes of 16-bit samples.
TBytes Pcm16Bytes(std::span<const int16_t> Samples);
// A sine of Hz at Amplitude, Frames frames of Channels interleaved channels (the same value in
// each channel unless Spread is set, which offsets channel c by c x Spread).
std::vector<int16_t> Tone16(int32_t Frames, int32_t Channels, int32_t Rate, double Hz, int32_t Amplitude,
                            int32_t Spread = 0);
// Samples that tell their place: sample i of channel c is (i x Channels + c) x Step, wrapped to
// 16 bits.
std::vector<int16_t> Ramp16(int32_t Frames, int32_t Channels, int32_t Step = 1);

}  // namespace app::testsupport
