// The cost of the show clock, which the engine reads every frame: a reading of the player's
// clock once it follows the device, and the output channel's position extrapolation under it.
#include <benchmark/benchmark.h>

#include "foundation/Foundation.h"
#include "media/kvMusic.h"
#include "media/tests/FakeWaveOut.h"

namespace {

using namespace app;

void StartUp() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  Initialize_foundation();
  Initialize_kvMusic();
}

// A player whose clock runs on a fake device, calibrated.
struct TClockRig {
  RefPtr<media_test::TFakeWaveOut> Device = New<media_test::TFakeWaveOut>();
  RefPtr<TAudioPlayer> Player;
  TClockRig() {
    StartUp();
    SetWaveOut(RefPtr<TWaveOut>(Device));
    Player = New<TAudioPlayer>(0);
    Player->GetTime();
    // The clock's ring is made and filled on its worker, as in the program.
    Player->ClockChannel->WaitReady();
    // Calibrate now rather than after two seconds of readings.
    Player->ClockStart -= 3000;
    Player->GetTime();
  }
  ~TClockRig() {
    Player.Reset();
    WaitForActiveThreads(5000);
    Device->DropRings();
    SetWaveOut(nullptr);
  }
};

void BM_PlayerGetTime(benchmark::State& State) {
  TClockRig Rig;
  double Sum = 0;
  for (auto _ : State) Sum += Rig.Player->GetTime();
  benchmark::DoNotOptimize(Sum);
}
BENCHMARK(BM_PlayerGetTime);

void BM_ChannelGetPositionMs(benchmark::State& State) {
  TClockRig Rig;
  TWaveOutChannel* C = Rig.Player->ClockChannel.Get();
  int64_t Sum = 0;
  for (auto _ : State) Sum += C->GetPositionMs();
  benchmark::DoNotOptimize(Sum);
}
BENCHMARK(BM_ChannelGetPositionMs);

}  // namespace

BENCHMARK_MAIN();
