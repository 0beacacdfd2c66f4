// A frame source for the extractor's tests: it counts its decodes and seeks, can hold any decode
// until the test lets it finish (so that the worker is caught exactly where a test wants it),
// can fail or raise from a given frame on, and paints each frame's index into the picture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/kvStream.h"
#include "imaging/SysBitmap.h"
#include "media/kvVideoSource.h"

namespace app::media_test {

class TFakeFrameSource : public TFrameSource {
  using inherited = TFrameSource;

public:
  std::atomic<int32_t> Decodes{0};  // decodes finished
  std::atomic<int32_t> Seeks{0};
  int32_t FailFrom = INT32_MAX;   // frames from this index on fail to decode
  bool RaiseOnFailure = false;    // and raise instead of answering false
  int32_t Current = -1;           // the decoded frame (the worker's)

  TFakeFrameSource(int32_t Count, double Rate, int32_t Width = 4, int32_t Height = 2) {
    Params.Width = Width;
    Params.Height = Height;
    Params.FrameRate = Rate;
    Params.FrameCount = Count;
  }

  bool GoToFrame(int32_t Index) override {
    {
      std::unique_lock L(M);
      LevelsAtDecode.push_back(Level);
      const int32_t Mine = ++Started;
      Changed.notify_all();
      Changed.wait(L, [&] { return Mine <= Allowed; });
    }
    ++Decodes;
    if (Index >= FailFrom) {
      if (RaiseOnFailure) throw EStreamReadError();
      return false;
    }
    // Asked beyond the end, a decoder lands on the last frame.
    Current = std::clamp(Index, 0, std::max(Params.FrameCount - 1, 0));
    return true;
  }

  bool SeekTime(double Ms, TFrameInfo& Info) override {
    {
      std::lock_guard L(M);
      SeekTimes.push_back(Ms);
    }
    ++Seeks;
    return inherited::SeekTime(Ms, Info);
  }

  // The frame's index in the first pixel: red its low byte, green its high byte.
  bool CopyFrameToBitmap(TBitmap* Bitmap) override {
    auto* S = dynamic_cast<TSysBitmap*>(Bitmap);
    if (!S) return false;
    S->FillRect({0, 0, S->Width, S->Height}, 0xFF000000u | uint32_t(Current & 0xFF) << 16 | uint32_t(Current >> 8 & 0xFF) << 8);
    return true;
  }
  bool CopyFrameToImage(TYUVImage*) override { return false; }

  // Decodes beyond the N-th (counted from the source's creation) wait until allowed.
  void HoldAfter(int32_t N) {
    std::lock_guard L(M);
    Allowed = N;
    Changed.notify_all();
  }
  void Open() { HoldAfter(INT32_MAX); }
  // Decodes begun so far (held ones included).
  int32_t StartedCount() {
    std::lock_guard L(M);
    return Started;
  }
  // Waits until the N-th decode has begun; false after 10 s.
  bool WaitStarted(int32_t N) {
    std::unique_lock L(M);
    return Changed.wait_for(L, std::chrono::seconds(10), [&] { return Started >= N; });
  }
  std::vector<double> SeekTimesSoFar() {
    std::lock_guard L(M);
    return SeekTimes;
  }
  // The source's level as each decode began.
  std::vector<int32_t> LevelsSoFar() {
    std::lock_guard L(M);
    return LevelsAtDecode;
  }

private:
  std::mutex M;
  std::condition_variable Changed;
  int32_t Started = 0;
  int32_t Allowed = INT32_MAX;
  std::vector<double> SeekTimes;
  std::vector<int32_t> LevelsAtDecode;
};

// Polls Cond every millisecond until it holds; false after 10 s. Only for waiting on the worker,
// never for measuring it.
template <class F>
bool Eventually(F Cond) {
  for (int32_t I = 0; I < 10000; ++I) {
    if (Cond()) return true;
    SleepMs(1);
  }
  return Cond();
}

}  // namespace app::media_test
