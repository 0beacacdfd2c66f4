// The frame pacer driving the show viewer for 10 s of the generated four-slide show (repeating,
// slide actions off so that it never holds) on a real Direct3D form of 640 x 360 under Wine, the
// fake sound device playing in real time. Counters: the frames painted, the pacer's held frames
// (ResyncCount: frames of at least three intervals and 50 ms, whose time is not played) and the
// longest frame.
#include <benchmark/benchmark.h>

#include <windows.h>
// The system headers name a function CreateDialog by a macro, which would rename the show
// producer's method of that name.
#undef CreateDialog

#include <algorithm>

#include "controls/Controls.h"
#include "controls/kvDrawFormServices.h"
#include "foundation/Clock.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "player/kvQorEngine2.h"
#include "player/kvQorShowViewer.h"
#include "player/tests/PlayerTestShows.h"
#include "render3d/Render3D.h"
#include "show/kvQorFileAccessor2.h"
#include "text/Text.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"
#include "winapp/kvAppPostman.h"
#include "winapp/kvTimer2.h"
#include "winapp/winDesktops.h"
#include "winapp/win/winApplication.h"

namespace {

using namespace app;

constexpr int64_t PlayMs = 10000;

struct TRun {
  TQorShowViewer* Viewer = nullptr;
  int64_t Start = 0, Last = 0, Longest = 0;
  int32_t Frames = 0;
  void OnCamera(T3DScreen*, const TRect&) {
    const int64_t Now = GetClockMs();
    if (Frames > 0) Longest = std::max(Longest, Now - Last);
    Last = Now;
    ++Frames;
    if (Now - Start >= PlayMs) Viewer->SetPaused(true);
  }
};

void Pump(int32_t Ms) {
  const int64_t End = GetClockMs() + Ms;
  do {
    Application->ProcessMessages();
    SleepMs(2);
  } while (GetClockMs() < End);
}

void BM_PacedShowForTenSeconds(benchmark::State& State) {
  player_test::StartLibraries();
  Initialize_kxThreads2();
  Initialize_kvMonitors();
  Initialize_winapp();
  Initialize_render3d();
  Initialize_text();
  Initialize_transitions();
  Initialize_controls();
  Initialize_kvAppPostman();
  CreateApplicationProc();
  {
    player_test::TFakeSoundScope Sound;
    for (auto _ : State) {
      RefPtr<TDrawFormServices> Services = New<TDrawFormServices>(uint8_t{0});
      Services->SetBounds({20, 20, 660, 380});
      TRun Run;
      Run.Viewer = NewFormComponent<TQorShowViewer>(Services->Root);
      Run.Viewer->OnSetupCamera = BindMethod<&TRun::OnCamera>(&Run);
      Services->SetFlag(sf_Visible, true);
      Pump(100);
      player_test::TFourSlideShow Show;
      Show.Repeat = u"repeat";
      Show.Width = 640;
      Show.Height = 360;
      RefPtr<TIniFile> Project = Show.Project();
      RefPtr<TFileAccessor> Files = CreateDiskFileAccessor();
      Run.Viewer->OpenShow(Files.Get(), Project.Get(), 0);
      // Until the first slides are in: the clock would otherwise wait for them while paced.
      const int64_t Ready = GetClockMs() + 10000;
      while (!Run.Viewer->Engine->WindowPrepared() && GetClockMs() < Ready) Pump(10);
      if (!Run.Viewer->Engine->WindowPrepared()) State.SkipWithError("the show's first slides never came");
      Run.Start = Run.Last = GetClockMs();
      Run.Viewer->SetPaused(false);
      while (!Run.Viewer->Paused || Run.Viewer->Animator->Running) Pump(1);
      const double Seconds = double(GetClockMs() - Run.Start) / 1000.0;
      State.counters["frames"] = Run.Frames;
      State.counters["fps"] = Seconds > 0 ? Run.Frames / Seconds : 0;
      State.counters["held_frames"] = Run.Viewer->Animator->ResyncCount;
      State.counters["longest_frame_ms"] = double(Run.Longest);
      State.counters["show_ms"] = Run.Viewer->Time;
      Services.Reset();
      Pump(50);
    }
    Sound.Drain(nullptr);
  }
  Finalize_kvTimer2();
  Finalize_winDesktops();
  Finalize_kvAppPostman();
  if (!WinApplication->Finalized) WinApplication->Finalize();
  Free(WinApplication);
}
BENCHMARK(BM_PacedShowForTenSeconds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
