// What the overlay costs before its first frame is on screen, from shows whose pictures announce
// huge sizes (run-length BMPs whose data is only the end-of-bitmap code): a navigation bar of
// either kind whose skin's textures announce 16384 x 16384, and a logo announcing 8192 x 8192 at
// 10 % of a design a million pixels high or at ten times its design's height. A run makes the
// overlay from the show's files as the engine makes it when a show opens, lays it out for the
// window as the viewer tells it its size (three times, as at a start) and draws three frames on
// the recording back end with the show's view placed in the window as the engine places it; at
// 320 x 180 and 1920 x 1080. It reports the time of a run and the memory it added: "peak_mb" the
// resident high-water mark (reset before the run), and under the sanitizers "held_mb" the most
// bytes the run held at once. The goal is under 1 s and 200 MB for every show. QOR_OVERLAY_RUNS:
// runs per show and window (3).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/kvIniInterfaces.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "player/Player.h"
#include "player/QorThirdSlide3.h"
#include "player/kvQorEngineTypes.h"
#include "player/tests/NavSkinWriter.h"
#include "player/tests/ShowFileMap.h"
#include "show/bench/ShowBenchSupport.h"
#include "testsupport/AllocationProbe.h"
#include "testsupport/BenchMemory.h"
#include "testsupport/RecordedDrawer.h"
#include "testsupport/RecordingBackEnd.h"
#include "text/tests/FakeVectorizer.h"

namespace {

using namespace app;

std::string Rle(int32_t Side) {
  const auto B = imagefiles_test::RunLengthBmp(Side, Side);
  return std::string(B.begin(), B.end());
}

struct TOverlayShow {
  const char* Key;
  std::string Main;  // the lines of [Main]
  int32_t DesignW = 1920, DesignH = 1080;
};

const std::vector<TOverlayShow>& OverlayShows() {
  static const std::vector<TOverlayShow> Shows = {
      {"navbar-rle16384", "opt_fcp=1\nopt_nav_inifile=skin\\grid.ini\nopt_nav_showbg=1\nopt_cp=Bottom\n"
                          "opt_newnavbuttons_count=3\nopt_newnavbutton1=backward\nopt_newnavbutton2=pause\n"
                          "opt_newnavbutton3=forward\n"},
      {"videobar-rle16384", "opt_fcp=1\nopt_nav_inifile=skin\\video.ini\nopt_nav_usevideoscale=1\n"},
      {"logo-rle8192-design1000000", "opt_logo=1\nopt_logo_fn=logo.bmp\nopt_logo_size=10\nopt_scr_height=1000000\n",
       1920, 1000000},
      {"logo-rle8192-size1000", "opt_logo=1\nopt_logo_fn=logo.bmp\nopt_logo_size=1000\n"},
  };
  return Shows;
}

// The show's files: both test skins, every texture a run-length BMP announcing 16384 x 16384
// (but the video bar's knob, which sizes its bar: 20 x 20), and the logo announcing 8192 x 8192.
const std::map<std::u16string, std::string>& Files() {
  static const std::map<std::u16string, std::string> F = [] {
    std::map<std::u16string, std::string> R;
    R[u"skin\\knob.bmp"] = Rle(20);
    R[u"skin\\grid.ini"] = testing::TGridSkin().Text();
    R[u"skin\\video.ini"] = testing::TVideoSkin().Text();
    const std::string Large = Rle(16384);
    for (const char16_t* Name : {u"cells.bmp", u"buttons.bmp", u"play.bmp", u"bg.bmp", u"back.bmp", u"line.bmp",
                                 u"normal.bmp", u"hover.bmp", u"click.bmp"})
      R[std::u16string(u"skin\\") + Name] = Large;
    R[u"logo.bmp"] = Rle(8192);
    return R;
  }();
  return F;
}

// The show's view in the window, as the engine places it: its design's aspect, fitted and centred.
TFloatRect ViewIn(const TPoint& Window, int32_t DesignW, int32_t DesignH) {
  const double K = std::min(double(Window.X) / DesignW, double(Window.Y) / DesignH);
  const double W = std::max(2.0, DesignW * K), H = std::max(2.0, DesignH * K);
  const double L = (Window.X - W) / 2, T = (Window.Y - H) / 2;
  return {float(L), float(T), float(L + W), float(T + H)};
}

void BM_OverlayCost(benchmark::State& State, const TOverlayShow& Show) {
  static const bool Started = [] {
    show_bench::StartShowLibraries();
    Initialize_player();
    Initialize_kvQorEngineTypes();
    return true;
  }();
  (void)Started;
  const TPoint Window{int32_t(State.range(0)), int32_t(State.range(1))};
  testing::FakeVectorizerScope Fonts;  // the video bar's read-out
  static auto* Engine = new testsupport::TRecordingEngineScope;
  (void)Engine;
  double PeakMb = 0, HeldMb = 0;
  for (auto _ : State) {
    malloc_trim(0);
    bench::ResetPeakResident();
    const double Before = bench::ResidentMiB();
    testsupport::TAllocationProbe Probe;
    const auto T0 = std::chrono::steady_clock::now();
    {
      RefPtr<testing::TShowFileMap> Source = New<testing::TShowFileMap>();
      Source->Files = Files();
      RefPtr<TIniFile> Project = New<TIniFile>();
      RefPtr<TStringStream> Text = New<TStringStream>("[Main]\n" + Show.Main);
      IniLoadFromStream(Project.Get(), Text.Get());
      TThirdSlideSetup S;
      S.FileAccessor = New<TFileAccessor>(RefPtr<TFileSource>(Source.Get()));
      S.Project = Project;
      S.Duration = 60000;
      S.WindowSize = Window;
      testsupport::TRecordedDrawer Screen(Window.X, Window.Y);
      RefPtr<TThirdSlide> O = TThirdSlide::Init(S);
      for (int32_t I = 0; I < 3; ++I) O->SetWindowSize(Window, false, true);
      TScreenCamera C;
      C.Viewport = {0, 0, Window.X, Window.Y};
      C.View = ViewIn(Window, Show.DesignW, Show.DesignH);
      C.Size = {FloatRectWidth(C.View), FloatRectHeight(C.View)};
      for (int32_t Frame = 0; Frame < 3; ++Frame) {
        O->Update(Frame * 1000.0);
        Screen.Drawer->DrawItem(O.Get(), C);
      }
      benchmark::DoNotOptimize(O->Layers.size());
    }
    State.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count());
    PeakMb = std::max(PeakMb, bench::PeakResidentMiB() - Before);
    HeldMb = std::max(HeldMb, double(Probe.PeakBytes()) / (1024.0 * 1024.0));
  }
  State.counters["peak_mb"] = PeakMb;
  if (testsupport::TAllocationProbe::Available()) State.counters["held_mb"] = HeldMb;
}

// Runs per show and window: QOR_OVERLAY_RUNS, 3 unless given.
int64_t Runs() {
  const char* V = std::getenv("QOR_OVERLAY_RUNS");
  return V && std::atoi(V) > 0 ? std::atoi(V) : 3;
}

const bool Registered = [] {
  for (const TOverlayShow& S : OverlayShows())
    benchmark::RegisterBenchmark((std::string("BM_OverlayCost/") + S.Key).c_str(), BM_OverlayCost, S)
        ->Args({320, 180})
        ->Args({1920, 1080})
        ->UseManualTime()
        ->Iterations(Runs())
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
