// The device-independent half of sound output: the abstract output device and the looping
// ring buffer it makes, the one global device, and the output channel that plays one audio
// source on a worker thread of its own by keeping a two-second ring filled. The DirectSound
// device (win/winWaveOut) implements the device and the ring.
//
// Threads: one worker per channel, owned by the channel (an active monitor). The caller and the
// worker meet only inside the channel's monitor, except for the flags a caller may test
// without it (Playing, Volume), which are atomic. The worker alone reads from Source and
// makes and touches Buffer; PrepareAhead takes Source (in the monitor, where the worker lets
// it go) for the source's own work ahead, which is safe beside its reads. Stop path: Stop (or
// Terminate) wakes the worker, which fades out, stops the ring, releases Source and Buffer and
// ends; it holds a reference to the channel until then.
//
// A device can hang in any call (a driver that never answers; under Wine, a sound server whose
// reader went away): every call into the device is the worker's, the making of the ring
// included, and nobody waits for a worker without a limit. A channel's owner (the engine's
// thread reading the clock, the soundtrack's threads) is never held by a device that hangs.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "media/kvAudioSource.h"

namespace app {

class TWaveOutBuf;

class TWaveOut : public TRefObject {
  using inherited = TRefObject;

public:
  // The format the device plays: 44100 Hz, 16-bit signed stereo (channel mask 3).
  virtual void GetFormat(TAudioFormat& Format);
  // A new stopped ring of SizeBytes in Format; null when none can be made.
  virtual RefPtr<TWaveOutBuf> CreateBuffer(const TAudioFormat& Format, int32_t SizeBytes) = 0;
};

// A looping ring of sound that the device plays. Used by one thread at a time (its channel's
// worker).
class TWaveOutBuf : public TRefObject {
  using inherited = TRefObject;

public:
  // Fills Buffer with up to Count bytes; returns the bytes supplied.
  using TReadEvent = Method<int32_t(void* Buffer, int32_t Count)>;

  RefPtr<TWaveOut> Device;
  TAudioFormat Format;
  int32_t RingSize = 0;    // bytes
  int32_t BlockAlign = 0;  // bytes per frame of Format
  TReadEvent OnRead;       // set by the channel's worker

  // Device must not be null (an assertion failure).
  TWaveOutBuf(TWaveOut* ADevice, const TAudioFormat& AFormat, int32_t SizeBytes);

  virtual float GetVolume() = 0;
  virtual void SetVolume(float V) = 0;
  // Tops the ring up through OnRead; false when no data could be had.
  virtual bool PushData() = 0;
  virtual void Play() = 0;
  virtual void Stop() = 0;
  // Bytes played since the ring was created.
  virtual int64_t GetPosition() = 0;
  // Fades the queued sound out over FadeMs; returns the position at which the fade has been
  // played (this one ignores the fade and returns GetPosition).
  virtual int64_t StopWithFade(int32_t FadeMs);

protected:
  void Dispose() override;
};

// The global device: null when no device could be opened.
TWaveOut* GetWaveOut();
// Installs Device (taking over the caller's reference) and releases the previous one.
void SetWaveOut(RefPtr<TWaveOut> Device);

// Plays one source on its own worker thread. Created stopped: the worker fills the ring once
// and sleeps until SetPlaying(true).
class TWaveOutChannel : public TActiveMonitor {
  using inherited = TActiveMonitor;

public:
  // The worker tops the ring up at least this often while playing.
  static constexpr uint32_t TopUpMs = 100;
  // WaitReady waits at most this long (ms): a device that has not taken the first fill by then
  // hangs, or is too slow to wait for; the channel plays once the fill is in.
  static constexpr uint32_t ReadyWaitMs = 1000;

  // Set by the constructor and AfterConstruction, before the worker starts.
  RefPtr<TWaveOut> Device;      // until the worker made the ring, which then holds it too
  TAudioFormat Format;
  int32_t BufferBytes = 0;      // two seconds of Format
  bool Running = false;         // the worker was started
  // Manual reset; wakes the worker from its top-up wait. (The monitor's own wake signal is a
  // different thing: it wakes threads waiting inside the monitor.)
  RefPtr<TEvent> WakeEvent;

  // The worker's alone once it runs.
  RefPtr<TAudioSource> Source;  // in Format; null when it could not be converted
  RefPtr<TWaveOutBuf> Buffer;   // the ring, made by the worker; null when the device gave none

  // In the monitor.
  bool Prebuffered = false;     // the worker made its first fill
  int64_t PlayedBytes = 0;    // last ring position (with the two below)
  uint32_t PlayedStamp = 0;   // ChannelClockMs when PlayedBytes was taken
  bool PlayedValid = false;   // PlayedBytes and PlayedStamp describe a playing ring

  // Any thread, atomic.
  std::atomic<bool> Playing{false};
  std::atomic<float> Volume{1.0f};
  std::atomic<int32_t> StopFadeMs{0};

  // Takes over Source. With a device: converts Source to Format; the worker starts once the
  // channel is complete and makes the ring (a device that gives none ends it: nothing plays).
  // Without a device nothing plays.
  TWaveOutChannel(TWaveOut* ADevice, const TAudioFormat& AFormat, RefPtr<TAudioSource> ASource);

  // Waits until the worker made its first fill, at most LimitMs; returns at once when no worker
  // runs any more. True when the fill is in.
  bool WaitReady(uint32_t LimitMs = ReadyWaitMs);
  void SetPlaying(bool Value);
  // The worker applies a new volume within TopUpMs.
  void SetVolume(float Value);
  // Fades out over FadeMs, stops and ends the worker; the owner may then drop the channel.
  void Stop(int32_t FadeMs);
  void Terminate() override;
  // The source's work ahead of its reads (PrepareAhead of the source), on the caller's thread;
  // false when none is left.
  bool PrepareAhead(double AheadMs);
  // The played time: the last published ring position, advanced by the clock since it was
  // taken while the ring plays. 0 before the first play.
  int64_t GetPositionMs();

  void AfterConstruction() override;

protected:
  void Dispose() override;

private:
  void ChannelWorker();
  int32_t ReadForOutput(void* Data, int32_t Count);
  void FadeOut(TWaveOutBuf* Buf);
  void EndWorker();
};

// The clock the channels stamp their positions with: the low 32 bits of GetClockMs.
uint32_t ChannelClockMs();

void Initialize_kvWaveOut();
void Finalize_kvWaveOut();

// Installs the platform's output device as the global one: DirectSound on Windows
// (win/kvWaveOut.cpp); the native build has none (std/kvWaveOut.cpp).
void Initialize_SoundOutput();

}  // namespace app
