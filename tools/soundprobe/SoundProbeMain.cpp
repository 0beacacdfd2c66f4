// soundprobe SECONDS: opens the sound device as the player does at its start, reads the show
// clock of an audio player on it every 10 ms for SECONDS of real time (the clock plays silence
// on the device, as in a show), then shuts the player down and prints what the device played:
//   device <ms played> ms in <ms of real time> ms, clock <clock reading> ms
// Exit code 0 when the device played, 1 when there was no device, 2 when it played nothing, 3 on
// a bad argument. A device that blocks shows as a probe that does not end: its caller bounds it.
#include <cstdio>
#include <cwchar>

#include "foundation/Clock.h"
#include "foundation/Foundation.h"
#include "foundation/Lang.h"
#include "media/kvMusic.h"
#include "media/kvWaveOut.h"

namespace {

using namespace app;

constexpr uint32_t ReadingPauseMs = 10;

int Run(int32_t Seconds) {
  Initialize_foundation();
  Initialize_SoundOutput();
  Initialize_kvMusic();
  RefPtr<TAudioPlayer> Player = New<TAudioPlayer>(0);
  if (!Player->IsAvailable()) {
    std::printf("no sound device\n");
    return 1;
  }
  const int64_t Start = GetClockMs();
  double Clock = 0;
  while (GetClockMs() - Start < int64_t(Seconds) * 1000) {
    Clock = Player->GetTime();
    SleepMs(ReadingPauseMs);
  }
  const int64_t Played = Player->ClockChannel ? Player->ClockChannel->GetPositionMs() : 0;
  const int64_t Elapsed = GetClockMs() - Start;
  Player->Shutdown();
  Player.Reset();
  std::printf("device %lld ms in %lld ms, clock %.0f ms\n", static_cast<long long>(Played),
              static_cast<long long>(Elapsed), Clock);
  std::fflush(stdout);
  return Played > 0 ? 0 : 2;
}

}  // namespace

// Built for Windows only (the native build has no sound device).
int wmain(int argc, wchar_t** argv) {
  wchar_t* End = nullptr;
  const long Seconds = argc == 2 ? std::wcstol(argv[1], &End, 10) : 0;
  if (argc != 2 || *End != 0 || Seconds < 1 || Seconds > 3600) {
    std::fprintf(stderr, "usage: soundprobe SECONDS\n");
    return 3;
  }
  return Run(static_cast<int32_t>(Seconds));
}
