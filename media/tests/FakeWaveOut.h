// A sound device for the output tests: its rings play on a virtual millisecond clock that the
// test moves by hand, record what they are given (data, volumes, fades, starts and stops), and
// can hold the channel worker inside any push until the test lets it go, so that the worker is
// caught exactly where a test wants it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Lang.h"
#include "foundation/kvMonitors.h"
#include "media/kvWaveOut.h"

namespace app::media_test {

// GetClockMs runs on a counter the test advances, for the life of the object.
class TVirtualClock {
public:
  explicit TVirtualClock(uint32_t Start = 1000) : FSource(&Read) {
    Counter = Start;
    StartClock();
  }
  TVirtualClock(const TVirtualClock&) = delete;
  TVirtualClock& operator=(const TVirtualClock&) = delete;

  // Steps of 2^31 ms or more would not be told from a wrap of the counter.
  void Advance(uint32_t Ms) { Counter.fetch_add(Ms); }

private:
  static inline std::atomic<uint32_t> Counter{0};
  static uint32_t Read() { return Counter.load(); }
  ScopedClockSource FSource;
};

inline constexpr int32_t FakeRate = 48000;  // 192 bytes per ms of 16-bit stereo
inline constexpr int32_t FakeBytesPerMs = FakeRate * 4 / 1000;

class TFakeWaveOut;

class TFakeRing : public TWaveOutBuf {
  using inherited = TWaveOutBuf;

public:
  std::atomic<int32_t> PlayCount{0};
  std::atomic<int32_t> StopCount{0};
  std::atomic<int64_t> OffsetBytes{0};  // added to every position (a device running ahead)
  std::atomic<int32_t> ThrowOnPush{0};  // the push of this number raises (0: none)
  std::atomic<float> RingVolume{1.0f};

  TFakeRing(TWaveOut* D, const TAudioFormat& F, int32_t Size) : inherited(D, F, Size) {}

  float GetVolume() override { return RingVolume; }
  void SetVolume(float V) override {
    RingVolume = V;
    std::lock_guard L(M);
    Volumes.push_back(V);
  }
  bool PushData() override {
    int32_t Mine;
    {
      std::unique_lock L(M);
      Mine = ++Started;
      Changed.notify_all();
      Changed.wait(L, [&] { return Mine <= Allowed; });
    }
    if (Mine == ThrowOnPush) throw std::runtime_error("push failed");
    if (!OnRead) return false;
    const int64_t Played = PlayedBytes();
    if (Written < Played) Written = Played;  // an underrun: what was not written is lost
    int64_t Free = RingSize - BlockAlign - (Written - Played);
    Free -= Free % BlockAlign;
    if (Free <= 0) return true;
    std::vector<uint8_t> Data(static_cast<size_t>(Free));
    const int32_t N = OnRead(Data.data(), static_cast<int32_t>(Free));
    if (N < 1) return false;
    Written += N;
    std::lock_guard L(M);
    const size_t Old = Captured.size();
    Captured.resize(Old + static_cast<size_t>(N) / 2);
    std::memcpy(Captured.data() + Old, Data.data(), static_cast<size_t>(N) / 2 * 2);
    return true;
  }
  void Play() override {
    std::lock_guard L(M);
    if (FPlaying) return;
    FPlaying = true;
    FPlayStart = GetClockMs();
    ++PlayCount;
  }
  void Stop() override {
    std::lock_guard L(M);
    if (!FPlaying) return;
    FAccumulated = PlayedLocked();
    FPlaying = false;
    ++StopCount;
  }
  int64_t GetPosition() override { return PlayedBytes() + OffsetBytes; }
  int64_t StopWithFade(int32_t FadeMs) override {
    {
      std::lock_guard L(M);
      Fades.push_back(FadeMs);
    }
    return GetPosition() + int64_t(FadeMs) * Format.SampleRate * BlockAlign / 1000;
  }

  // Pushes after the N-th wait until allowed.
  void HoldAfter(int32_t N) {
    std::lock_guard L(M);
    Allowed = N;
    Changed.notify_all();
  }
  void ReleaseAll() { HoldAfter(INT32_MAX); }
  // Holds the worker at its next push and waits until it is there.
  void Freeze() {
    {
      std::lock_guard L(M);
      Allowed = Started;
    }
    WaitBlocked();
  }
  // From a frozen worker: one round of the worker's loop (push, position published, top-up
  // wait), until it is held at the following push.
  void Sync() {
    HoldAfter(Allowed + 1);
    WaitBlocked();
  }
  bool WaitBlocked(int32_t TimeoutMs = 5000) {
    std::unique_lock L(M);
    return Changed.wait_for(L, std::chrono::milliseconds(TimeoutMs), [&] { return Started > Allowed; });
  }
  int32_t Pushes() {
    std::lock_guard L(M);
    return Started;
  }
  std::vector<int16_t> Samples() {
    std::lock_guard L(M);
    return Captured;
  }
  std::vector<int32_t> FadeCalls() {
    std::lock_guard L(M);
    return Fades;
  }
  std::vector<float> VolumeCalls() {
    std::lock_guard L(M);
    return Volumes;
  }
  bool IsPlaying() {
    std::lock_guard L(M);
    return FPlaying;
  }

private:
  std::mutex M;
  std::condition_variable Changed;
  int32_t Started = 0;
  int32_t Allowed = INT32_MAX;
  int64_t Written = 0;  // the worker's
  bool FPlaying = false;
  int64_t FPlayStart = 0;
  int64_t FAccumulated = 0;
  std::vector<int16_t> Captured;
  std::vector<int32_t> Fades;
  std::vector<float> Volumes;

  int64_t PlayedLocked() const {
    if (!FPlaying) return FAccumulated;
    const int64_t Bytes = (GetClockMs() - FPlayStart) * Format.SampleRate * BlockAlign / 1000;
    return FAccumulated + Bytes - Bytes % BlockAlign;
  }
  int64_t PlayedBytes() {
    std::lock_guard L(M);
    return PlayedLocked();
  }
};

// 48000 Hz 16-bit stereo. Keeps every ring it made, so that tests can look at them after
// their channel let them go (a ring the channel released has a reference count of 1).
class TFakeWaveOut : public TWaveOut {
  using inherited = TWaveOut;

public:
  std::atomic<bool> RefuseRings{false};
  // The rings made from now on raise at this push (0: none); set before the channel opens, since
  // its worker may push before the opener's next line.
  std::atomic<int32_t> RingsThrowOnPush{0};
  // The rings made from now on hold their pushes after this many (as HoldAfter; INT32_MAX:
  // none): 0 makes a device that hangs in its first write.
  std::atomic<int32_t> RingsHoldAfter{INT32_MAX};
  std::vector<RefPtr<TFakeRing>> Rings;  // guarded by M

  void GetFormat(TAudioFormat& Format) override {
    inherited::GetFormat(Format);
    Format.SampleRate = FakeRate;
  }
  RefPtr<TWaveOutBuf> CreateBuffer(const TAudioFormat& Format, int32_t SizeBytes) override {
    std::unique_lock L(M);
    ++Asked;
    Changed.notify_all();
    Changed.wait(L, [&] { return !Hanging; });
    if (RefuseRings) return nullptr;
    RefPtr<TFakeRing> R = New<TFakeRing>(this, Format, SizeBytes);
    R->ThrowOnPush = RingsThrowOnPush.load();
    R->HoldAfter(RingsHoldAfter);
    Rings.push_back(R);
    return R;
  }
  // A device that hangs when asked for a ring, until Unhang.
  void Hang() {
    std::lock_guard L(M);
    Hanging = true;
  }
  void Unhang() {
    std::lock_guard L(M);
    Hanging = false;
    Changed.notify_all();
  }
  // Where a device can hang for ever: in making a ring, or in the first write into one.
  enum class THang { InMakingARing, InTheFirstWrite };
  void HangFromNowOn(THang Where) {
    if (Where == THang::InMakingARing)
      Hang();
    else
      RingsHoldAfter = 0;
  }
  // The device answers again: rings are made and written.
  void EndHangs() {
    RingsHoldAfter = INT32_MAX;
    Unhang();
    for (size_t I = 0; I < RingCount(); ++I) Ring(I)->ReleaseAll();
  }
  // Waits (real time) until N rings were asked for, made or not.
  bool WaitAsked(int32_t N, int32_t TimeoutMs = 5000) {
    std::unique_lock L(M);
    return Changed.wait_for(L, std::chrono::milliseconds(TimeoutMs), [&] { return Asked >= N; });
  }
  RefPtr<TFakeRing> Ring(size_t I) {
    std::lock_guard L(M);
    return I < Rings.size() ? Rings[I] : nullptr;
  }
  size_t RingCount() {
    std::lock_guard L(M);
    return Rings.size();
  }
  // Breaks the cycle of rings and device.
  void DropRings() {
    std::vector<RefPtr<TFakeRing>> R;
    {
      std::lock_guard L(M);
      R.swap(Rings);
    }
    for (auto& X : R) X->ReleaseAll();
  }

private:
  std::mutex M;
  std::condition_variable Changed;
  int32_t Asked = 0;
  bool Hanging = false;
};

// Polls until Cond holds or TimeoutMs passed (real time). The limit only ends a wait for what
// never comes: a loaded machine may take seconds for a worker's end.
template <class F>
bool WaitUntil(F Cond, int32_t TimeoutMs = 20000) {
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Cond()) {
    if (std::chrono::steady_clock::now() > End) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs Call on a thread of its own while the device hangs, and waits (real time, TimeoutMs at
// most) for it to return, moving the virtual clock 10 ms on for every real one meanwhile, so that
// waits with a limit on that clock pass. Then the device's hang ends, so that a call that did
// not return does now and the test ends either way. True when Call returned while the device
// hung.
template <class F>
bool ReturnsWhileDeviceHangs(F Call, TFakeWaveOut* Device, TVirtualClock& Clock, int32_t TimeoutMs = 10000) {
  std::atomic<bool> Returned{false};
  std::thread T([&] {
    Call();
    Returned = true;
  });
  const bool InTime = WaitUntil(
      [&] {
        Clock.Advance(10);
        return Returned.load();
      },
      TimeoutMs);
  Device->EndHangs();
  T.join();
  return InTime;
}

// Waits until the channel's worker has returned (real time).
inline bool WorkerEnded(TActiveMonitor* C, int32_t TimeoutMs = 20000) {
  return WaitUntil([&] { return C->State == ams_Done; }, TimeoutMs);
}

// Lets every channel worker started since Baseline finish: the device stops hanging, the rings
// are let go and the virtual clock moves on so that fades end. True when they all ended within
// TimeoutMs.
inline bool DrainWorkers(TFakeWaveOut* Device, TVirtualClock& Clock, int32_t Baseline, int32_t TimeoutMs = 5000) {
  Device->EndHangs();
  return WaitUntil(
      [&] {
        Clock.Advance(20);
        return ActiveMonitorCount() <= Baseline;
      },
      TimeoutMs);
}

}  // namespace app::media_test
