// The arithmetic of a looping output ring, kept apart from the sound API so that it can be
// checked without a sound card: how much may be written ahead of the play cursor, the play
// position across the ring's wraps, the fade ramp written over queued 16-bit samples at a
// stop, and the volume as an attenuation in hundredths of a decibel (6 dB per halving).
#pragma once

#include <cstdint>

namespace app {

// Attenuation levels: 0 is full volume, MinVolumeLevel silence.
inline constexpr int32_t MaxVolumeLevel = 0;
inline constexpr int32_t MinVolumeLevel = -10000;

// Bytes that may be written at WritePos without reaching the play cursor. The cursor is
// aligned down to whole frames first. A write position equal to the cursor means an empty
// ring; one frame (or less) behind the cursor, a full one. One frame before the cursor is
// always left unwritten, so that a full ring never looks empty.
int32_t RingFreeSpace(int32_t PlayCursor, int32_t WritePos, int32_t RingSize, int32_t BlockAlign);

// The bytes played since the ring was created, given a new reading of the play cursor: a
// cursor below the last one means the ring wrapped once (so the cursor must be read at least
// once per ring length).
int64_t AdvanceRingPosition(int32_t Cursor, int32_t& LastPlayCursor, int64_t& WrapBytes, int32_t RingSize);

// The whole rings a cursor reading cannot show: the cursor moved Advance bytes forward (mod
// RingSize) while ElapsedBytes of sound played; what lies beyond Advance is whole rings played
// unseen (a worker that stalled longer than a ring), to the nearest whole ring; none when less
// than a ring's time passed (the cursor cannot have gone round unseen).
int64_t UnseenRingBytes(int64_t ElapsedBytes, int32_t Advance, int32_t RingSize);

// Whether the device has played past what was written (an underrun: it played stale sound).
// Played and Written count bytes since the ring was made.
inline bool RingUnderrun(int64_t Played, int64_t Written) { return Played > Written; }

// Bytes from From forward to To around the ring (0 when they are equal).
int32_t RingDistance(int32_t From, int32_t To, int32_t RingSize);

// Bytes of FadeMs of sound.
int64_t FadeBytes(int32_t FadeMs, int32_t SampleRate, int32_t BlockAlign);

// The fade ramp: a gain in 16.16 fixed point that starts at FadeStartGain (1.0 in the sample
// arithmetic below) and falls by FadeStep per 16-bit sample, so that it reaches 0 after
// exactly FadeMs of sound. FadeMs, SampleRate and BlockAlign must be at least 1.
inline constexpr int64_t FadeStartGain = 0x40000000;
int64_t FadeStep(int32_t FadeMs, int32_t SampleRate, int32_t BlockAlign);
// Applies the ramp to Bytes of 16-bit samples at Data (an odd last byte is left alone): each
// sample becomes (Gain shifted right by 16) x sample / 16384, rounded toward zero, and the
// gain then falls by Step; once the gain is 0 or less every remaining sample is 0. Gain is
// carried over, so a second region continues the ramp of the first.
void FadeSamples16(uint8_t* Data, int32_t Bytes, int64_t& Gain, int64_t Step);

// The volume factor clamped to [0, 1].
float ClampVolume(float V);
// 600 x log2 of the clamped volume, rounded to the nearest level, within
// [MinVolumeLevel, MaxVolumeLevel]; a volume of 0 gives MinVolumeLevel.
int32_t VolumeToLevel(float V);
// The volume factor of a level: 1 at 0 or above, 0 at MinVolumeLevel or below, else
// 2^(Level / 600).
float LevelToVolume(int32_t Level);

}  // namespace app
