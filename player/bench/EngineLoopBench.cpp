// One iteration of the engine's main loop on the generated four-slide show of the engine tests,
// repeating, with the recording drawer and the clock 1 ms further every iteration: what every
// painted frame costs the user-interface thread besides the drawer's own work.
#include <benchmark/benchmark.h>

#include <memory>

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "player/kvQorEngine2.h"
#include "player/kvQorMusicPlayer2.h"
#include "player/tests/PlayerTestShows.h"
#include "render3d/Render3D.h"
#include "show/kvQorFileAccessor2.h"
#include "testsupport/RecordingBackEnd.h"
#include "text/Text.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"
#include "winapp/kvAppPostman.h"
#include "winapp/tests/TestQueue.h"

namespace {

using namespace app;

// Argument 1: every iteration is told the view changed, so that it draws whatever the loader has
// delivered (at this speed the loader falls behind and unforced iterations mostly redraw nothing).
void BM_EngineMainLoop(benchmark::State& State) {
  const bool Forced = State.range(0) != 0;
  player_test::StartLibraries();
  Initialize_winapp();
  Initialize_render3d();
  Initialize_text();
  Initialize_transitions();
  Initialize_kvAppPostman();
  {
    media_test::TVirtualClock Clock;
    testsupport::TRecordingEngineScope Scope;
    testsupport::TTestApplicationScope App;
    player_test::TFakeSoundScope Sound;
    {
      RefPtr<testsupport::TRecordingDevice> Target =
          New<testsupport::TRecordingDevice>(reinterpret_cast<void*>(uintptr_t(1)), 640, 480);
      RefPtr<T3DScreen> Screen = New<T3DScreen>();
      Screen->FrameInterval = 0;
      Screen->SetDrawDevice(Target);
      RefPtr<TQorEngine> Engine = New<TQorEngine>(App.App, Screen, true, false);
      // The schedules are searched on open and seek, not per frame; with them off the clock
      // never holds, so that every iteration plays and draws.
      Engine->SlideActions = false;
      Engine->DrawController->SetViewRect({0, 0, 640, 480});
      player_test::TFourSlideShow Show;
      Show.Repeat = u"repeat";
      Engine->OpenShow(Show.Project(), CreateDiskFileAccessor(), 0);
      Engine->SetPauseEvent(false);
      // Until the clock runs.
      for (int32_t I = 0; I < 5000 && !Engine->Active; ++I) {
        App.App->Pump();
        Engine->RunFrame(false);
        SleepMs(1);
      }
      if (!Engine->Active) State.SkipWithError("the show did not start");
      for (auto _ : State) {
        Clock.Advance(1);
        Engine->RunFrame(Forced);
        App.App->Pump();
      }
      State.counters["show_ms"] = Engine->Position();
      State.counters["drawn"] = Engine->FrameDrawn ? 1 : 0;
      Engine.Reset();
    }
    Sound.Drain(&Clock, 2000);
  }
  Finalize_kvAppPostman();
}
BENCHMARK(BM_EngineMainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
