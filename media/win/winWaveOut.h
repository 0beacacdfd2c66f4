// The output device on DirectSound: one device per process (installed as the global device at
// start), one looping secondary buffer per playing channel. Start-up also raises the system
// timer resolution to 1 ms, which every thread that sleeps or waits briefly relies on.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/win/WinApi.h"

#include <mmsystem.h>
#include <dsound.h>

#include "foundation/win/ComPtr.h"
#include "media/kvWaveOut.h"

namespace app {

class TDumbWindow;

// A device that goes away (a headset unplugged) is opened anew by the first ring that finds it
// gone; the other rings move to the new one. Rings keep the device object they were made on
// alive (releasing a DirectSound object frees its buffers).
class TDSWaveOut : public TWaveOut {
  using inherited = TWaveOut;

public:
  // A device that cannot be opened again is tried again after this long (ms), however many
  // rings ask.
  static constexpr int64_t ReopenPauseMs = 500;
  // An opening of the device that has not answered after this long (ms) is given up: the
  // device hangs (the program's start, which opens it, must not).
  static constexpr uint32_t OpenWaitMs = 10000;

  const uint32_t OpenLimitMs;  // the limit of this device's openings
  // Empty when no device could be opened. Under DeviceLock once rings play (they replace it).
  ComPtr<IDirectSound> DirectSound;
  int32_t Generation = 0;  // counts the openings after the first (under DeviceLock)

  // Opens the default device, DirectSound 8 first, waiting for it at most AOpenLimitMs (on a
  // thread of its own); its cooperative level is set on the hidden utility window.
  explicit TDSWaveOut(uint32_t AOpenLimitMs = OpenWaitMs);

  RefPtr<TWaveOutBuf> CreateBuffer(const TAudioFormat& Format, int32_t SizeBytes) override;
  // The device for a ring whose device of generation LostGeneration is gone: the one opened
  // since by another ring, or a new one opened now (within OpenLimitMs); empty when none can be
  // had (or the last try was less than ReopenPauseMs ago). Gen receives the answer's generation.
  ComPtr<IDirectSound> Reopen(int32_t LostGeneration, int32_t& Gen);

protected:
  void Dispose() override;

private:
  std::mutex DeviceLock;
  int64_t LastReopenMs = 0;
  bool Reopened = false;  // LastReopenMs holds a try
};

// A lost buffer (the device taken by another program, or gone) is restored and written anew;
// a stall of the worker longer than the sound it had queued (an underrun: the device played
// stale sound, or the ring a whole loop late) is found by the play cursor passing what was
// written: the ring is silenced and writing goes on just ahead of the device, the source skipping
// what was not heard, so that the sound stays on the clock. A buffer that cannot be restored, or
// a device that answers with another failure (gone: DSERR_NODRIVER and the like), makes the ring
// move to the device opened anew (retried at each top-up until one comes): its position goes on
// with the clock meanwhile, and the source skips what was not heard. None of it ends the worker.
class TDSWaveOutBuf : public TWaveOutBuf {
  using inherited = TWaveOutBuf;

public:
  // At most this much of the source is skipped after an underrun (ms): a longer stall is not
  // caught up with.
  static constexpr int32_t MaxSkipMs = 60000;

  WAVEFORMATEX WaveFormat{};
  ComPtr<IDirectSound> DeviceObject;  // the device SoundBuffer was made on
  int32_t DeviceGeneration = 0;       // its generation
  ComPtr<IDirectSoundBuffer> SoundBuffer;
  bool DeviceLost = false;  // the device is gone: the ring waits for a new one
  bool BufferPlaying = false;
  float VolumeCache = -1;      // linear volume last set or read; below 0: ask DirectSound
  int32_t WritePos = 0;        // ring offset of the next data
  std::vector<uint8_t> Staging;  // what OnRead fills before the copy into the ring
  int32_t LastPlayCursor = 0;
  int64_t WrapBytes = 0;  // RingSize once per wrap of the play cursor (seen or timed)
  int64_t CursorStamp = -1;  // GetClockMs at the last cursor reading; -1 before the first
  int64_t Written = 0;       // bytes written since the ring was made
  bool Stale = false;        // the ring's sound is lost (a restored buffer): write it anew
  int32_t Underruns = 0;     // realignments after the device played past what was written
  int32_t Restores = 0;      // buffers restored after a loss
  int32_t Reopens = 0;       // moves to a device opened anew
  HRESULT LastError = 0;  // of the last lock
  std::u16string ErrorText;

  TDSWaveOutBuf(TDSWaveOut* ADevice, const TAudioFormat& AFormat, int32_t SizeBytes);
  // Makes the secondary buffer on the device of generation Gen; false when DirectSound refuses
  // it.
  bool Init(ComPtr<IDirectSound> Device, int32_t Gen);

  float GetVolume() override;
  void SetVolume(float V) override;
  bool PushData() override;
  void Play() override;
  void Stop() override;
  int64_t GetPosition() override;
  int64_t StopWithFade(int32_t FadeMs) override;

  // Both cursors, with the wrap count brought up to date; the failing HRESULT otherwise.
  HRESULT GetCursors(int32_t& PlayCursor, int32_t& WriteCursor);
  // Bytes that may be written now (0 when the cursors cannot be read).
  int32_t FreeSpace();

protected:
  void Dispose() override;

private:
  struct TLockedRegions {
    void* Data1 = nullptr;
    DWORD Bytes1 = 0;
    void* Data2 = nullptr;
    DWORD Bytes2 = 0;
  };
  bool LockRegions(int32_t Offset, int32_t Count, TLockedRegions& R);
  bool Write(const uint8_t* Data, int32_t Count);
  // After a loss: the buffer restored (true when it is usable again).
  bool RestoreLost();
  // After a failure a restore cannot mend: the device is taken for gone.
  void LoseDevice();
  // The ring made anew on the device opened since; false while there is none.
  bool MoveToNewDevice();
  // The bytes played by now: the last cursor reading, advanced by the clock while playing.
  int64_t PlayedByClock();
  // The ring silenced, writing moved just ahead of the device's write cursor, and the source
  // advanced over what was not heard; a source ahead of that (its queued sound lost with the
  // buffer) leaves silence before it instead, so that it still plays on time.
  void Realign(int32_t PlayCursor, int32_t WriteCursor);
};

// The text of a DirectSound lock error.
std::u16string DSErrorText(HRESULT Code);

// The hidden window DirectSound's cooperative level is set on (made on first use).
TDumbWindow* GetDirectSoundWindow();

void Initialize_winWaveOut();
void Finalize_winWaveOut();

}  // namespace app
