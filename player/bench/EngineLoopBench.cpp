// One iteration of the engine's main loop on the generated four-slide show of the engine tests,
// repeating, with the recording drawer and the clock 1 ms further every iteration: what every
// painted frame costs the user-interface thread besides the drawer's own work.
#include <benchmark/benchmark.h>

#include <memory>

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "player/Player.h"
#include "show/Show.h"
#include "media/kvMusic.h"
#include "media/tests/FakeWaveOut.h"
#include "player/kvQorEngine2.h"
#include "player/kvQorMusicPlayer2.h"
#include "render3d/Render3D.h"
#include "show/kvQorFileAccessor2.h"
#include "testsupport/ProjectBuilder.h"
#include "testsupport/RecordingBackEnd.h"
#include "text/Text.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"
#include "winapp/kvAppPostman.h"
#include "winapp/tests/TestQueue.h"

namespace {

using namespace app;

RefPtr<TIniFile> FourSlideShow() {
  testsupport::TProjectBuilder B;
  B.Section(u"Main").Key(u"opt_repeat", u"repeat").Key(u"opt_scr_full", 0);
  B.Object(u"TheEffect", u"AnEffect").Key(u"time", 0).EndObject();
  B.Section(u"Times").Key(u"opt_slidescount", 4);
  for (int32_t I = 1; I <= 4; ++I) B.Key(u"opt_synchpos" + IntToStr(I), 5000 * I);
  for (int32_t I = 1; I <= 4; ++I) {
    B.Section(u"Slide" + IntToStr(I));
    if (I == 1) B.Key(u"Pers_RunApp", 1).Key(u"RunAppFN", u"prog.exe");
    if (I == 2) B.Key(u"Pers_EndAction", u"pause");
    if (I == 3) B.Key(u"Pers_EndAction", u"loop");
    B.Object(u"TheEffect", u"AnEffect").Key(u"ref", u"quick").EndObject();
    B.Object(u"Container", u"Root").EndObject();
  }
  const std::string Text = B.Text();
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  M->WriteData(Text.data(), static_cast<int32_t>(Text.size()));
  M->SetPosition(0);
  RefPtr<TIniFile> F = New<TIniFile>();
  IniLoadFromStream(F.Get(), M.Get());
  return F;
}

// Argument 1: every iteration is told the view changed, so that it draws whatever the loader has
// delivered (at this speed the loader falls behind and unforced iterations mostly redraw nothing).
void BM_EngineMainLoop(benchmark::State& State) {
  const bool Forced = State.range(0) != 0;
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  Initialize_show();
  Initialize_FFMpegDll2();
  Initialize_player();
  Initialize_winapp();
  Initialize_render3d();
  Initialize_text();
  Initialize_transitions();
  Initialize_kvMusic();
  Initialize_kvAppPostman();
  {
    media_test::TVirtualClock Clock;
    testsupport::TRecordingEngineScope Scope;
    testsupport::TTestApplicationScope App;
    const int32_t Baseline = ActiveMonitorCount();
    RefPtr<media_test::TFakeWaveOut> Device = New<media_test::TFakeWaveOut>();
    RefPtr<TWaveOut> OldDevice(GetWaveOut());
    SetWaveOut(RefPtr<TWaveOut>(Device));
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
      Engine->OpenShow(FourSlideShow(), CreateDiskFileAccessor(), 0);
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
    media_test::DrainWorkers(Device.Get(), Clock, Baseline, 2000);
    Device->DropRings();
    SetWaveOut(std::move(OldDevice));
  }
  Finalize_kvAppPostman();
}
BENCHMARK(BM_EngineMainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
