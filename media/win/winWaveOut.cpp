// DirectSound output: the device, its looping rings and the module's start.
#include "media/win/winWaveOut.h"

#include <algorithm>
#include <cstring>

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxExceptions.h"
#include "media/kvWaveOutRing.h"
#include "media/win/DirectSoundLoader.h"
#include "winapp/win/winDumbWindow.h"
#include "winapp/win/winWndAPI.h"

namespace app {

namespace {

constinit TDumbWindow* DirectSoundWindow = nullptr;
constinit bool WinWaveOutInitialized = false;

// Where the hidden window sits: off screen, never shown.
constexpr TRect DirectSoundWindowBounds{-16, -16, 12, 12};
constexpr DWORD RingBufferFlags =
    DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE;
static_assert(RingBufferFlags == 0x18088);
// The default device, DirectSound 8 first, on Window; empty when there is none.
ComPtr<IDirectSound> OpenDeviceOn(HWND Window) {
  ComPtr<IDirectSound> Device;
  if (DirectSoundCreate8Func) {
    IDirectSound8* D8 = nullptr;
    // IDirectSound8 begins with the methods of IDirectSound: the device is used through those.
    if (SUCCEEDED(DirectSoundCreate8Func(nullptr, &D8, nullptr)) && D8)
      Device.Attach(reinterpret_cast<IDirectSound*>(D8));
  }
  if (!Device && DirectSoundCreateFunc) {
    IDirectSound* D = nullptr;
    if (SUCCEEDED(DirectSoundCreateFunc(nullptr, &D, nullptr)) && D) Device.Attach(D);
  }
  if (Device) Device->SetCooperativeLevel(Window, DSSCL_PRIORITY);
  return Device;
}

// One opening of the default device on a worker of its own, which the caller waits for with a
// limit: an opening can hang for ever (a driver that never answers; under Wine, ALSA's file
// device writing into a FIFO that nobody reads). The worker keeps the opening alive until the
// system answers; a device that comes after its caller gave up is let go by the worker.
class TDeviceOpening : public TActiveMonitor {
  using inherited = TActiveMonitor;

public:
  explicit TDeviceOpening(HWND AWindow) : Window(AWindow) {}

  // The device, when the opening answered within LimitMs; empty otherwise (given up for good).
  ComPtr<IDirectSound> Wait(uint32_t LimitMs) {
    WaitForTimeout(static_cast<int32_t>(LimitMs));
    ScopedEnter<TMonitor> Guard(*this);
    GivenUp = true;
    return std::move(Device);
  }
  void Open() {
    ComPtr<IDirectSound> Opened = OpenDeviceOn(Window);
    ScopedEnter<TMonitor> Guard(*this);
    if (!GivenUp) Device = std::move(Opened);
  }

private:
  const HWND Window;  // made and owned by the caller's thread
  // In the monitor.
  ComPtr<IDirectSound> Device;
  bool GivenUp = false;
};

ComPtr<IDirectSound> OpenDefaultDevice(uint32_t LimitMs) {
  // The window belongs to the thread that makes it, which must outlive the device: the caller's.
  const HWND Window = GetDirectSoundWindow()->Handle;
  RefPtr<TDeviceOpening> Opening = New<TDeviceOpening>(Window);
  if (!Opening->StartThread(BindMethod<&TDeviceOpening::Open>(Opening.Get()), false)) return OpenDeviceOn(Window);
  return Opening->Wait(LimitMs);
}

}  // namespace

std::u16string DSErrorText(HRESULT Code) {
  switch (Code) {
    case DSERR_INVALIDPARAM: return u"DSERR_INVALIDPARAM";
    case DSERR_INVALIDCALL: return u"DSERR_INVALIDCALL";
    case DSERR_PRIOLEVELNEEDED: return u"DSERR_PRIOLEVELNEEDED";
    case DSERR_BUFFERLOST: return u"DSERR_BUFFERLOST";
    default:
      // The code sign-extended to 64 bits.
      return u"Unknown DSERR_ERROR = $" + IntToHexStr(static_cast<uint64_t>(static_cast<int64_t>(Code)), 8);
  }
}

TDumbWindow* GetDirectSoundWindow() {
  if (!DirectSoundWindow) {
    RefPtr<TDumbWindow> W = New<TDumbWindow>();
    W->SetBounds(DirectSoundWindowBounds);
    DirectSoundWindow = W.Detach();
  }
  return DirectSoundWindow;
}

// ---------------------------------------------------------------------------------------------
// TDSWaveOut

TDSWaveOut::TDSWaveOut(uint32_t AOpenLimitMs) : OpenLimitMs(AOpenLimitMs), DirectSound(OpenDefaultDevice(AOpenLimitMs)) {}

RefPtr<TWaveOutBuf> TDSWaveOut::CreateBuffer(const TAudioFormat& Format, int32_t SizeBytes) {
  ComPtr<IDirectSound> Current;
  int32_t Gen;
  {
    std::lock_guard<std::mutex> Guard(DeviceLock);
    Current = DirectSound;
    Gen = Generation;
  }
  if (!Current) return nullptr;
  RefPtr<TDSWaveOutBuf> B = New<TDSWaveOutBuf>(this, Format, SizeBytes);
  if (!B->Init(std::move(Current), Gen)) return nullptr;
  return B;
}

ComPtr<IDirectSound> TDSWaveOut::Reopen(int32_t LostGeneration, int32_t& Gen) {
  std::lock_guard<std::mutex> Guard(DeviceLock);
  Gen = Generation;
  if (Generation != LostGeneration && DirectSound) return DirectSound;
  const int64_t Now = GetClockMs();
  if (Reopened && Now - LastReopenMs < ReopenPauseMs) return {};
  Reopened = true;
  LastReopenMs = Now;
  ComPtr<IDirectSound> Device = OpenDefaultDevice(OpenLimitMs);
  if (!Device) return {};
  DirectSound = Device;
  Gen = ++Generation;
  return Device;
}

void TDSWaveOut::Dispose() {
  std::lock_guard<std::mutex> Guard(DeviceLock);
  DirectSound.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TDSWaveOutBuf

TDSWaveOutBuf::TDSWaveOutBuf(TDSWaveOut* ADevice, const TAudioFormat& AFormat, int32_t SizeBytes)
    : inherited(ADevice, AFormat, SizeBytes) {}

bool TDSWaveOutBuf::Init(ComPtr<IDirectSound> Device, int32_t Gen) {
  VolumeCache = -1;
  DeviceObject = std::move(Device);
  DeviceGeneration = Gen;
  if (RingSize <= 0 || BlockAlign <= 0) return false;
  Staging.assign(static_cast<size_t>(RingSize), 0);
  WaveFormat = {};
  WaveFormat.wFormatTag = WAVE_FORMAT_PCM;
  WaveFormat.nChannels = static_cast<WORD>(Format.Channels);
  WaveFormat.nSamplesPerSec = static_cast<DWORD>(Format.SampleRate);
  WaveFormat.nAvgBytesPerSec =
      static_cast<DWORD>(static_cast<int64_t>(Format.SampleRate) * Format.Channels * Format.BitsPerSample / 8);
  WaveFormat.nBlockAlign = static_cast<WORD>(BlockAlign);
  WaveFormat.wBitsPerSample = static_cast<WORD>(Format.BitsPerSample);
  WaveFormat.cbSize = 0;
  DSBUFFERDESC D = {};
  D.dwSize = sizeof(D);
  D.dwFlags = RingBufferFlags;
  D.dwBufferBytes = static_cast<DWORD>(RingSize);
  D.lpwfxFormat = &WaveFormat;
  return DeviceObject->CreateSoundBuffer(&D, SoundBuffer.ReleaseAndGetAddressOf(), nullptr) == DS_OK && SoundBuffer;
}

void TDSWaveOutBuf::Play() {
  if (BufferPlaying) return;
  // A buffer that will not play is restored, or the device taken for gone: the ring plays once
  // it is on a new one.
  if (!DeviceLost) {
    HRESULT H = SoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (H == DSERR_BUFFERLOST && RestoreLost()) H = SoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(H)) LoseDevice();
  }
  BufferPlaying = true;
  // The time the ring stood still is no time it played: the unseen rings count from now.
  CursorStamp = GetClockMs();
}

void TDSWaveOutBuf::Stop() {
  if (!BufferPlaying) return;
  SoundBuffer->Stop();
  BufferPlaying = false;
}

float TDSWaveOutBuf::GetVolume() {
  if (VolumeCache >= 0) return VolumeCache;
  LONG Level = 0;
  if (FAILED(SoundBuffer->GetVolume(&Level))) return 0;
  VolumeCache = LevelToVolume(Level);
  return VolumeCache;
}

void TDSWaveOutBuf::SetVolume(float V) {
  VolumeCache = ClampVolume(V);
  SoundBuffer->SetVolume(VolumeToLevel(VolumeCache));
}

int64_t TDSWaveOutBuf::GetPosition() {
  // Without a device the sound's time goes on with the clock, as it will when the ring is
  // back.
  if (DeviceLost) return PlayedByClock();
  int32_t PlayCursor, WriteCursor;
  // A cursor that cannot be read leaves the position where it was (counting it as 0 would
  // look like a wrap of the ring and move the position a whole ring ahead).
  GetCursors(PlayCursor, WriteCursor);
  return WrapBytes + LastPlayCursor;
}

int64_t TDSWaveOutBuf::PlayedByClock() {
  int64_t Played = WrapBytes + LastPlayCursor;
  if (BufferPlaying && CursorStamp >= 0)
    Played += (GetClockMs() - CursorStamp) * Format.SampleRate / 1000 * BlockAlign;
  return Played;
}

HRESULT TDSWaveOutBuf::GetCursors(int32_t& PlayCursor, int32_t& WriteCursor) {
  PlayCursor = 0;
  WriteCursor = 0;
  DWORD P = 0, W = 0;
  const HRESULT H = SoundBuffer->GetCurrentPosition(&P, &W);
  if (FAILED(H)) return H;
  PlayCursor = static_cast<int32_t>(P);
  WriteCursor = static_cast<int32_t>(W);
  const int64_t Now = GetClockMs();
  if (BufferPlaying && CursorStamp >= 0) {
    // Rings the cursor went round while nobody read it (a long stall of the worker).
    const int64_t Elapsed = (Now - CursorStamp) * Format.SampleRate / 1000 * BlockAlign;
    WrapBytes += UnseenRingBytes(Elapsed, RingDistance(LastPlayCursor, PlayCursor, RingSize), RingSize);
  }
  CursorStamp = Now;
  AdvanceRingPosition(PlayCursor, LastPlayCursor, WrapBytes, RingSize);
  return DS_OK;
}

int32_t TDSWaveOutBuf::FreeSpace() {
  int32_t PlayCursor, WriteCursor;
  if (FAILED(GetCursors(PlayCursor, WriteCursor))) return 0;
  return RingFreeSpace(PlayCursor, WritePos, RingSize, BlockAlign);
}

bool TDSWaveOutBuf::LockRegions(int32_t Offset, int32_t Count, TLockedRegions& R) {
  R = {};
  LastError = SoundBuffer->Lock(static_cast<DWORD>(Offset), static_cast<DWORD>(Count), &R.Data1, &R.Bytes1, &R.Data2,
                                &R.Bytes2, 0);
  if (LastError == DS_OK) return true;
  ErrorText = DSErrorText(LastError);
  return false;
}

void TDSWaveOutBuf::LoseDevice() { DeviceLost = true; }

bool TDSWaveOutBuf::MoveToNewDevice() {
  int32_t Gen = DeviceGeneration;
  ComPtr<IDirectSound> Device = static_cast<TDSWaveOut*>(this->Device.Get())->Reopen(DeviceGeneration, Gen);
  if (!Device) return false;
  const int64_t Played = PlayedByClock();
  const float Volume = VolumeCache;
  ComPtr<IDirectSoundBuffer> Old = std::move(SoundBuffer);
  ComPtr<IDirectSound> OldDevice = std::move(DeviceObject);
  if (!Init(std::move(Device), Gen)) {
    // The new device refuses the ring too: the next try opens yet another one, and the old
    // buffer stands in meanwhile (every call on it fails).
    SoundBuffer = std::move(Old);
    DeviceObject = std::move(OldDevice);
    return false;
  }
  Old.Reset();
  OldDevice.Reset();
  DeviceLost = false;
  ++Reopens;
  // The new ring's cursor starts at 0 where the sound's time has come to.
  WrapBytes = Played - Played % BlockAlign;
  LastPlayCursor = 0;
  WritePos = 0;
  CursorStamp = GetClockMs();
  Stale = true;
  if (Volume >= 0) SetVolume(Volume);
  if (BufferPlaying && FAILED(SoundBuffer->Play(0, 0, DSBPLAY_LOOPING))) LoseDevice();
  return !DeviceLost;
}

bool TDSWaveOutBuf::RestoreLost() {
  if (FAILED(SoundBuffer->Restore())) return false;
  ++Restores;
  Stale = true;  // a restored buffer's memory holds nothing worth playing
  if (BufferPlaying) SoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
  return true;
}

void TDSWaveOutBuf::Realign(int32_t PlayCursor, int32_t WriteCursor) {
  TLockedRegions All;
  if (LockRegions(0, RingSize, All)) {
    std::memset(All.Data1, 0, All.Bytes1);
    if (All.Data2) std::memset(All.Data2, 0, All.Bytes2);
    SoundBuffer->Unlock(All.Data1, All.Bytes1, All.Data2, All.Bytes2);
  }
  const int64_t Played = WrapBytes + PlayCursor;
  int32_t Ahead = (WriteCursor + BlockAlign - 1) / BlockAlign * BlockAlign;
  if (Ahead >= RingSize) Ahead -= RingSize;
  const int64_t Resume = Played + RingDistance(PlayCursor, Ahead, RingSize);
  // The source skips what the device played without it, so that what comes next is heard when
  // the clock says.
  int64_t Skip = std::min<int64_t>(Resume - Written, FadeBytes(MaxSkipMs, Format.SampleRate, BlockAlign));
  Skip -= Skip % BlockAlign;
  while (Skip > 0 && OnRead) {
    const int32_t N = OnRead(Staging.data(), static_cast<int32_t>(std::min<int64_t>(Skip, RingSize)));
    if (N < 1) break;
    Skip -= N;
  }
  // A source ahead of the device (what it had queued went with the buffer) is written after as
  // much silence, within half a ring.
  int64_t Gap = std::clamp<int64_t>(Written - Resume, 0, RingSize / 2);
  Gap -= Gap % BlockAlign;
  WritePos = static_cast<int32_t>((Ahead + Gap) % RingSize);
  Written = Resume + Gap;
  Stale = false;
  ++Underruns;
}

bool TDSWaveOutBuf::Write(const uint8_t* Data, int32_t Count) {
  LastError = 0;
  ErrorText.clear();
  TLockedRegions R;
  if (!LockRegions(WritePos, Count, R)) return false;
  const DWORD First = std::min<DWORD>(R.Bytes1, static_cast<DWORD>(Count));
  std::memcpy(R.Data1, Data, First);
  if (First < static_cast<DWORD>(Count) && R.Data2)
    std::memcpy(R.Data2, Data + First, std::min<DWORD>(R.Bytes2, static_cast<DWORD>(Count) - First));
  WritePos += Count;
  if (WritePos >= RingSize) WritePos -= RingSize;
  Written += Count;
  SoundBuffer->Unlock(R.Data1, R.Bytes1, R.Data2, R.Bytes2);
  return true;
}

bool TDSWaveOutBuf::PushData() {
  if (!OnRead) return false;
  if (DeviceLost && !MoveToNewDevice()) return true;
  int32_t PlayCursor, WriteCursor;
  const HRESULT H = GetCursors(PlayCursor, WriteCursor);
  if (FAILED(H)) {
    // Nothing can be written now; a lost buffer is restored for the next top-up, a device that
    // is gone opened anew. The worker goes on either way.
    if (!(H == DSERR_BUFFERLOST && RestoreLost())) LoseDevice();
    return true;
  }
  if (Stale || (BufferPlaying && RingUnderrun(WrapBytes + PlayCursor, Written))) Realign(PlayCursor, WriteCursor);
  const int32_t Free = RingFreeSpace(PlayCursor, WritePos, RingSize, BlockAlign);
  if (Free == 0) return true;
  const int32_t N = std::min(OnRead(Staging.data(), Free), Free);
  if (N < 1) return false;
  if (Write(Staging.data(), N)) return true;
  // A buffer lost since the cursors were read: restored, it is written anew at the next top-up
  // (what was read for it is skipped then, as after an underrun).
  if (!(LastError == DSERR_BUFFERLOST && RestoreLost())) LoseDevice();
  return true;
}

int64_t TDSWaveOutBuf::StopWithFade(int32_t FadeMs) {
  if (!PushData()) return GetPosition();
  // Without a length there is no ramp: the caller stops at once.
  if (FadeMs < 1) return GetPosition();
  int32_t PlayCursor, WriteCursor;
  // Cursors that cannot be read leave nothing to fade: the stop is at once (the failing code is
  // no position).
  if (FAILED(GetCursors(PlayCursor, WriteCursor))) return GetPosition();
  const int64_t PlayedAtCursor = WrapBytes + LastPlayCursor;
  // What lies before the write cursor is already committed to the device: the fade starts
  // there and runs over everything queued after it.
  int32_t Start = (WriteCursor + BlockAlign - 1) / BlockAlign * BlockAlign;
  if (Start >= RingSize) Start -= RingSize;
  const int32_t Span = RingDistance(Start, WritePos, RingSize);
  TLockedRegions R;
  if (Span == 0 || !LockRegions(Start, Span, R)) return PlayedAtCursor;
  int64_t Gain = FadeStartGain;
  const int64_t Step = FadeStep(FadeMs, Format.SampleRate, BlockAlign);
  FadeSamples16(static_cast<uint8_t*>(R.Data1), static_cast<int32_t>(R.Bytes1), Gain, Step);
  if (R.Data2) FadeSamples16(static_cast<uint8_t*>(R.Data2), static_cast<int32_t>(R.Bytes2), Gain, Step);
  SoundBuffer->Unlock(R.Data1, R.Bytes1, R.Data2, R.Bytes2);
  // The ramp has been heard once the play cursor has passed the write cursor by the fade's
  // length.
  return PlayedAtCursor + RingDistance(PlayCursor, Start, RingSize) + FadeBytes(FadeMs, Format.SampleRate, BlockAlign);
}

void TDSWaveOutBuf::Dispose() {
  if (SoundBuffer) Stop();
  SoundBuffer.Reset();
  DeviceObject.Reset();
  Staging.clear();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------

void Initialize_winWaveOut() {
  Initialize_kvWaveOut();
  Initialize_winWndAPI();
  Initialize_DirectSoundLoader();
  if (WinWaveOutInitialized) return;
  WinWaveOutInitialized = true;
  BeginTimerPeriod(1);
  RefPtr<TDSWaveOut> D = New<TDSWaveOut>();
  if (D->DirectSound) SetWaveOut(std::move(D));
  RegisterModuleFinalizer(&Finalize_winWaveOut);
}

void Finalize_winWaveOut() {
  if (!WinWaveOutInitialized) return;
  WinWaveOutInitialized = false;
  // The device goes before its window and before DirectSound's library.
  if (Is<TDSWaveOut>(GetWaveOut())) SetWaveOut(nullptr);
  Release(std::exchange(DirectSoundWindow, nullptr));
  EndTimerPeriod(1);
}

}  // namespace app
