// Output devices, rings and the channel worker.
#include "media/kvWaveOut.h"

#include <algorithm>
#include <cstring>

#include "foundation/Clock.h"
#include "foundation/Lang.h"
#include "foundation/kxExceptions.h"

namespace app {

namespace {

// Plays an audio source per channel on a worker thread that keeps a looping device ring topped up.
// Callers set flags and signal an event; the worker makes the ring, starts it, publishes its
// position for GetPositionMs, and fades and stops it on a pause or a stop. Sound is pulled: the
// ring's PushData calls back through OnRead into ReadForOutput, which reads the source. The global
// device is kept here too and replaced through SetWaveOut.
constinit TWaveOut* GlobalWaveOut = nullptr;
constinit bool WaveOutInitialized = false;

// The ring is never set to true silence through the volume: the quietest level it is handed.
constexpr float MinRingVolume = 0.00001f;
// How long past its fade a stop waits for the device to play the fade (a cursor that stopped
// moving must not keep the worker alive).
constexpr int32_t FadeWaitSlackMs = 1000;
constexpr uint32_t FadePollMs = 10;

float RingVolume(float V) { return V < MinRingVolume ? MinRingVolume : V; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TWaveOut, TWaveOutBuf

void TWaveOut::GetFormat(TAudioFormat& Format) {
  Format = {};
  Format.SampleRate = 44100;
  Format.SetSampleFormat({16, asf_Signed});
  Format.SetLayout(StereoLayout);
}

TWaveOutBuf::TWaveOutBuf(TWaveOut* ADevice, const TAudioFormat& AFormat, int32_t SizeBytes)
    : Device(ADevice), Format(AFormat), RingSize(SizeBytes), BlockAlign(app::BlockAlign(AFormat)) {
  APP_ASSERT(ADevice != nullptr);
}

int64_t TWaveOutBuf::StopWithFade(int32_t) { return GetPosition(); }

void TWaveOutBuf::Dispose() {
  OnRead = {};
  Device.Reset();
  inherited::Dispose();
}

TWaveOut* GetWaveOut() { return GlobalWaveOut; }

void SetWaveOut(RefPtr<TWaveOut> Device) {
  // The plain pointer owns one reference. The new device is in place before the old one is
  // released, so the global does not point at a device being destroyed.
  TWaveOut* Old = std::exchange(GlobalWaveOut, Device.Detach());
  Release(Old);
}

uint32_t ChannelClockMs() { return static_cast<uint32_t>(GetClockMs()); }

// ---------------------------------------------------------------------------------------------
// TWaveOutChannel

TWaveOutChannel::TWaveOutChannel(TWaveOut* ADevice, const TAudioFormat& AFormat, RefPtr<TAudioSource> ASource)
    : Device(ADevice), Format(AFormat) {
  WakeEvent = New<TEvent>();
  if (!Device) {
    Source = std::move(ASource);
    return;
  }
  Source = ConvertAudioSource(std::move(ASource), Format);
  // Multiplied in 64 bits: 44100 Hz, 16-bit stereo gives 44100 x 2 x 2 x 16 / 8 = 352800 bytes.
  BufferBytes = static_cast<int32_t>(static_cast<int64_t>(Format.SampleRate) * 2 * Format.Channels *
                                     Format.BitsPerSample / 8);
}

void TWaveOutChannel::AfterConstruction() {
  inherited::AfterConstruction();
  if (!Device) return;
  Running = StartThread(BindMethod<&TWaveOutChannel::ChannelWorker>(this), false);
}

bool TWaveOutChannel::WaitReady(uint32_t LimitMs) {
  ScopedEnter<TMonitor> Guard(*this);
  const int64_t Start = GetClockMs();
  // State is tested as well, so a worker that ended without a first fill does not hold the caller
  // for the full limit. The remainder is recomputed after each wake: with a limit of 1000 and 300
  // ms gone, the next wait is at most 700.
  while (!Prebuffered && !Terminated && State == ams_Running) {
    const int64_t Elapsed = GetClockMs() - Start;
    if (Elapsed >= LimitMs) break;
    WaitUpTo(static_cast<uint32_t>(LimitMs - Elapsed));
  }
  return Prebuffered;
}

void TWaveOutChannel::SetPlaying(bool Value) {
  if (Playing == Value) return;
  ScopedEnter<TMonitor> Guard(*this);
  Playing = Value;
  WakeEvent->SetEvent();
}

void TWaveOutChannel::SetVolume(float Value) {
  if (Volume == Value) return;
  ScopedEnter<TMonitor> Guard(*this);
  Volume = Value;
}

void TWaveOutChannel::Stop(int32_t FadeMs) {
  ScopedEnter<TMonitor> Guard(*this);
  // Stored before the worker can see the termination, because FadeOut reads it once on the way
  // out.
  StopFadeMs = FadeMs;
  Playing = false;
  Terminate();
}

void TWaveOutChannel::Terminate() {
  ScopedEnter<TMonitor> Guard(*this);
  inherited::Terminate();
  if (WakeEvent) WakeEvent->SetEvent();
}

int64_t TWaveOutChannel::GetPositionMs() {
  int64_t Bytes;
  uint32_t Stamp;
  bool Valid;
  {
    ScopedEnter<TMonitor> Guard(*this);
    Bytes = PlayedBytes;
    Stamp = PlayedStamp;
    Valid = PlayedValid;
  }
  const int64_t BitsPerSecond = static_cast<int64_t>(Format.BitsPerSample) * Format.Channels * Format.SampleRate;
  if (BitsPerSecond <= 0) return 0;
  // Bytes x 8 bits x 1000 ms: 176400 bytes at 1411200 bits per second are 1000 ms.
  int64_t Ms = Bytes * 8000 / BitsPerSecond;
  // The unsigned 32-bit difference stays right when the clock wraps: a stamp of 0xFFFFFFF0 read at
  // 0x10 gives 32 ms.
  if (Valid) Ms += static_cast<uint32_t>(ChannelClockMs() - Stamp);
  return Ms;
}

int32_t TWaveOutChannel::ReadForOutput(void* Data, int32_t Count) {
  if (Count <= 0) return 0;
  // A missing source or a negative result counts as 0 bytes. With 4096 asked and 1000 read, 3096
  // zero bytes follow and 4096 is reported, so the ring sees no end of data.
  int32_t N = Source ? Source->Read(Data, Count) : 0;
  N = std::clamp(N, 0, Count);
  // A finished source plays silence until the channel is stopped.
  if (N < Count) std::memset(static_cast<uint8_t*>(Data) + N, 0, static_cast<size_t>(Count - N));
  return Count;
}

void TWaveOutChannel::ChannelWorker() {
  try {
    Buffer = Device->CreateBuffer(Format, BufferBytes);
    // A device that gives no ring: nothing plays, and the waiters see the worker end.
    if (!Buffer) {
      EndWorker();
      return;
    }
    TWaveOutBuf* Buf = Buffer.Get();
    Buf->OnRead = BindMethod<&TWaveOutChannel::ReadForOutput>(this);
    // Applied holds the volume as asked, not as raised by RingVolume; otherwise a volume of 0
    // would differ on every pass and be set again each time.
    float Applied = Volume;
    if (RingVolume(Applied) != Buf->GetVolume()) Buf->SetVolume(RingVolume(Applied));
    Buf->PushData();
    while (!Terminated) {
      float Asked;
      {
        ScopedEnter<TMonitor> Guard(*this);
        Prebuffered = true;
        while (!Terminated && !Playing) Wait();
        Asked = Volume;
      }
      if (Terminated) break;
      // A volume set while the channel waited is heard from the first sample played.
      if (Asked != Applied) {
        Applied = Asked;
        Buf->SetVolume(RingVolume(Asked));
      }
      Buf->Play();
      while (!Terminated && Playing) {
        Buf->PushData();
        const int64_t P = Buf->GetPosition();
        const uint32_t T = ChannelClockMs();
        float V;
        bool Woken;
        {
          ScopedEnter<TMonitor> Guard(*this);
          V = Volume;
          PlayedBytes = P;
          PlayedStamp = T;
          PlayedValid = true;
          // Reset and flag test share the monitor with SetPlaying and Terminate. A signal sent
          // earlier shows in the flags; one sent later leaves the event set, so the wait below
          // returns at once.
          WakeEvent->ResetEvent();
          // A start, pause or stop that came since the loop's test is not waited for.
          Woken = Terminated || !Playing;
        }
        if (V != Applied) {
          Applied = V;
          Buf->SetVolume(RingVolume(V));
        }
        if (!Woken) WakeEvent->WaitFor(TopUpMs);
      }
      // A pause passes through here too, with StopFadeMs at 0 unless Stop has set it, and then
      // goes back to waiting for Playing.
      FadeOut(Buf);
      Buf->Stop();
      ScopedEnter<TMonitor> Guard(*this);
      // From here GetPositionMs returns the last published position without adding clock time.
      PlayedValid = false;
    }
  } catch (...) {
    // Releasing the ring stops it; the error ends the worker.
    EndWorker();
    throw;
  }
  EndWorker();
}

void TWaveOutChannel::FadeOut(TWaveOutBuf* Buf) {
  const int32_t FadeMs = StopFadeMs;
  const int64_t Target = Buf->StopWithFade(FadeMs);
  // A fade of 200 ms allows (200 + 1000) / 10 = 120 polls.
  const int32_t Polls = (std::max(FadeMs, 0) + FadeWaitSlackMs) / static_cast<int32_t>(FadePollMs);
  for (int32_t I = 0; I < Polls && Buf->GetPosition() < Target; ++I) SleepMs(FadePollMs);
}

bool TWaveOutChannel::PrepareAhead(double AheadMs) {
  RefPtr<TAudioSource> S;
  {
    ScopedEnter<TMonitor> Guard(*this);
    // The extra reference keeps the source alive outside the monitor, even if EndWorker lets go of
    // it meanwhile.
    S = Source;
  }
  return S && S->PrepareAhead(AheadMs);
}

void TWaveOutChannel::EndWorker() {
  RefPtr<TAudioSource> Gone;
  {
    ScopedEnter<TMonitor> Guard(*this);
    PlayedValid = false;
    // Moved out in the monitor but released after it, so the source's destruction does not block
    // callers.
    Gone = std::move(Source);
  }
  // The callback is bound to this channel, so it is cut in case someone else still holds the ring.
  if (Buffer) Buffer->OnRead = {};
  Gone.Reset();
  Buffer.Reset();
}

void TWaveOutChannel::Dispose() {
  WakeEvent.Reset();
  Source.Reset();
  Buffer.Reset();
  Device.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------

void Initialize_kvWaveOut() {
  Initialize_kvMonitors();
  if (WaveOutInitialized) return;
  WaveOutInitialized = true;
  RegisterModuleFinalizer(&Finalize_kvWaveOut);
}

void Finalize_kvWaveOut() {
  // Cleared so that a later Initialize_kvWaveOut registers the finalizer again.
  WaveOutInitialized = false;
  SetWaveOut(nullptr);
}

}  // namespace app
