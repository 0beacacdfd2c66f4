// Ring arithmetic of the sound output.
#include "media/kvWaveOutRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/Lang.h"

namespace app {

int32_t RingFreeSpace(int32_t PlayCursor, int32_t WritePos, int32_t RingSize, int32_t BlockAlign) {
  if (RingSize <= 0 || BlockAlign <= 0) return 0;
  int32_t Free = PlayCursor - PlayCursor % BlockAlign - WritePos;
  if (Free <= 0) Free += RingSize;
  // One frame always stays unwritten: a ring written up to its play cursor would look empty
  // to the next call, which would then overwrite sound not yet played.
  Free -= BlockAlign;
  return Free > 0 ? Free : 0;
}

int64_t AdvanceRingPosition(int32_t Cursor, int32_t& LastPlayCursor, int64_t& WrapBytes, int32_t RingSize) {
  if (Cursor < LastPlayCursor) WrapBytes += RingSize;
  LastPlayCursor = Cursor;
  return WrapBytes + Cursor;
}

int64_t UnseenRingBytes(int64_t ElapsedBytes, int32_t Advance, int32_t RingSize) {
  // Read within a ring's time, the cursor cannot have gone round unseen: a device that played
  // slower than the clock (starved along with the worker) is no unseen ring.
  if (RingSize <= 0 || ElapsedBytes < RingSize || ElapsedBytes <= Advance) return 0;
  const int64_t Rings = (ElapsedBytes - Advance + RingSize / 2) / RingSize;
  return Rings * RingSize;
}

int32_t RingDistance(int32_t From, int32_t To, int32_t RingSize) {
  int32_t D = To - From;
  if (D < 0) D += RingSize;
  return D;
}

int64_t FadeBytes(int32_t FadeMs, int32_t SampleRate, int32_t BlockAlign) {
  return static_cast<int64_t>(FadeMs) * SampleRate * BlockAlign / 1000;
}

int64_t FadeStep(int32_t FadeMs, int32_t SampleRate, int32_t BlockAlign) {
  APP_ASSERT(FadeMs >= 1 && SampleRate >= 1 && BlockAlign >= 1);
  return FadeStartGain * 2000 / (static_cast<int64_t>(FadeMs) * SampleRate * BlockAlign);
}

void FadeSamples16(uint8_t* Data, int32_t Bytes, int64_t& Gain, int64_t Step) {
  for (int32_t I = 0; I + 1 < Bytes; I += 2) {
    int16_t S;
    std::memcpy(&S, Data + I, 2);
    if (Gain <= 0) {
      S = 0;
    } else {
      S = static_cast<int16_t>((Gain >> 16) * S / 16384);
      Gain -= Step;
    }
    std::memcpy(Data + I, &S, 2);
  }
}

float ClampVolume(float V) {
  if (!(V > 0)) return 0;
  if (V >= 1) return 1;
  return V;
}

int32_t VolumeToLevel(float V) {
  const float C = ClampVolume(V);
  if (C <= 0) return MinVolumeLevel;
  return std::clamp(Round32(600.0 * std::log2(static_cast<double>(C))), MinVolumeLevel, MaxVolumeLevel);
}

float LevelToVolume(int32_t Level) {
  if (Level >= MaxVolumeLevel) return 1;
  if (Level <= MinVolumeLevel) return 0;
  return static_cast<float>(std::exp2(Level / 600.0));
}

}  // namespace app
