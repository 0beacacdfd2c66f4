// The output device on DirectSound: one device per process (installed as the global device at
// start), one looping secondary buffer per playing channel. Start-up also raises the system
// timer resolution to 1 ms, which every thread that sleeps or waits briefly relies on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/win/WinApi.h"

#include <mmsystem.h>
#include <dsound.h>

#include "foundation/win/ComPtr.h"
#include "media/kvWaveOut.h"

namespace app {

class TDumbWindow;

class TDSWaveOut : public TWaveOut {
  using inherited = TWaveOut;

public:
  ComPtr<IDirectSound> DirectSound;  // empty when no device could be opened

  // Opens the default device, DirectSound 8 first; its cooperative level is set on the hidden
  // utility window.
  TDSWaveOut();

  RefPtr<TWaveOutBuf> CreateBuffer(const TAudioFormat& Format, int32_t SizeBytes) override;

protected:
  void Dispose() override;
};

// A lost buffer (the device taken by another program, or gone) is restored and written anew;
// a stall of the worker longer than the sound it had queued (an underrun: the device played
// stale sound, or the ring a whole loop late) is found by the play cursor passing what was
// written: the ring is silenced and writing goes on just ahead of the device, the source skipping
// what was not heard, so that the sound stays on the clock. Neither ends the worker.
class TDSWaveOutBuf : public TWaveOutBuf {
  using inherited = TWaveOutBuf;

public:
  // At most this much of the source is skipped after an underrun (ms): a longer stall is not
  // caught up with.
  static constexpr int32_t MaxSkipMs = 60000;

  WAVEFORMATEX WaveFormat{};
  ComPtr<IDirectSoundBuffer> SoundBuffer;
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
  HRESULT LastError = 0;  // of the last lock
  std::u16string ErrorText;

  TDSWaveOutBuf(TDSWaveOut* ADevice, const TAudioFormat& AFormat, int32_t SizeBytes);
  // Makes the secondary buffer; false when DirectSound refuses it.
  bool Init(IDirectSound* DirectSound);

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
  // The ring silenced, writing moved just ahead of the device's write cursor, and the source
  // advanced over what was not heard.
  void Realign(int32_t PlayCursor, int32_t WriteCursor);
};

// The text of a DirectSound lock error.
std::u16string DSErrorText(HRESULT Code);

// The hidden window DirectSound's cooperative level is set on (made on first use).
TDumbWindow* GetDirectSoundWindow();

void Initialize_winWaveOut();
void Finalize_winWaveOut();

}  // namespace app
