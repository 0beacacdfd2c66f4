// What the player tests and the engine benchmarks share, free of the test framework: the
// libraries started once, the generated four-slide show of the engine tests and the real music
// player on the fake output device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/BaseUtils.h"
#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvMonitors.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/kvMusic.h"
#include "media/kxMusic3.h"
#include "media/tests/FakeWaveOut.h"
#include "show/Show.h"
#include "player/Player.h"
#include "testsupport/ProjectBuilder.h"

namespace app::player_test {

inline void StartLibraries() {
  static bool Started = false;
  if (Started) return;
  Started = true;
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  Initialize_show();
  Initialize_FFMpegDll2();
  Initialize_player();
}

// Four slides of 5 s with plain backgrounds of SlideColors; slide 1 runs "prog.exe", slide 2
// ends with "pause", slide 3 with "loop".
struct TFourSlideShow {
  // As the show stores them (0x00BBGGRR): red, green, blue, yellow.
  static constexpr uint32_t SlideColors[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};

  std::u16string Repeat = u"stop";  // "opt_repeat"
  int32_t ScreenFull = 0;           // "opt_scr_full"
  int32_t Width = 0, Height = 0;    // "opt_scr_width" x "opt_scr_height", when not 0
  int32_t WithoutBorder = -1;       // "opt_withoutborder", when not -1
  int32_t FadeIntoSlideTwo = 0;     // ms of a dissolve from slide 1 into slide 2
  std::function<void(testsupport::TProjectBuilder& B)> MainKeys;  // more keys of [Main]
  // Blocks inside slide Slide's root (1 to 4).
  std::function<void(testsupport::TProjectBuilder& B, int32_t Slide)> Objects;

  std::string Text() const {
    testsupport::TProjectBuilder B;
    B.Section(u"Main").Key(u"opt_repeat", Repeat).Key(u"opt_scr_full", ScreenFull);
    if (Width) B.Key(u"opt_scr_width", Width).Key(u"opt_scr_height", Height);
    if (WithoutBorder >= 0) B.Key(u"opt_withoutborder", WithoutBorder);
    if (MainKeys) MainKeys(B);
    B.Object(u"TheEffect", u"AnEffect").Key(u"time", 0);
    B.Object(u"dissolve", u"dissolve").Key(u"checked", 1).EndObject();
    B.EndObject();
    B.Section(u"Times").Key(u"opt_slidescount", 4);
    for (int32_t I = 1; I <= 4; ++I) B.Key(u"opt_synchpos" + IntToStr(I), 5000 * I);
    for (int32_t I = 1; I <= 4; ++I) {
      B.Section(u"Slide" + IntToStr(I)).Key(u"bstyle", 1).Key(u"bcolor", int64_t{SlideColors[I - 1]});
      if (I == 1) B.Key(u"Pers_RunApp", 1).Key(u"RunAppFN", u"prog.exe");
      if (I == 2) B.Key(u"Pers_EndAction", u"pause");
      if (I == 3) B.Key(u"Pers_EndAction", u"loop");
      B.Object(u"TheEffect", u"AnEffect");
      if (I == 2 && FadeIntoSlideTwo > 0)
        B.Key(u"ref", u"dissolve").Key(u"time", FadeIntoSlideTwo);
      else
        B.Key(u"ref", u"quick");
      B.EndObject();
      B.Object(u"Container", u"Root");
      if (Objects) Objects(B, I);
      B.EndObject();
    }
    return B.Text();
  }
  RefPtr<TIniFile> Project() const {
    const std::string T = Text();
    RefPtr<TMemoryStream> M = New<TMemoryStream>();
    M->WriteData(T.data(), static_cast<int32_t>(T.size()));
    M->SetPosition(0);
    RefPtr<TIniFile> F = New<TIniFile>();
    IniLoadFromStream(F.Get(), M.Get());
    return F;
  }
};

// The real music player on the fake output device for as long as the object lives. The device
// plays on the program's clock: a test's virtual clock, or real time.
class TFakeSoundScope {
public:
  RefPtr<media_test::TFakeWaveOut> Device;

  TFakeSoundScope() {
    Initialize_kvMusic();
    Baseline = ActiveMonitorCount();
    Device = New<media_test::TFakeWaveOut>();
    Old = RefPtr<TWaveOut>(GetWaveOut());
    SetWaveOut(RefPtr<TWaveOut>(Device));
  }
  ~TFakeSoundScope() {
    Device->DropRings();
    SetWaveOut(std::move(Old));
  }
  TFakeSoundScope(const TFakeSoundScope&) = delete;
  TFakeSoundScope& operator=(const TFakeSoundScope&) = delete;

  // Lets every channel worker started since the scope began finish (Clock, when given, moves on
  // so that fades end). True when they all ended within TimeoutMs.
  bool Drain(media_test::TVirtualClock* Clock, int32_t TimeoutMs = 5000) {
    if (Clock) return media_test::DrainWorkers(Device.Get(), *Clock, Baseline, TimeoutMs);
    for (size_t I = 0; I < Device->RingCount(); ++I) Device->Ring(I)->ReleaseAll();
    return media_test::WaitUntil([&] { return ActiveMonitorCount() <= Baseline; }, TimeoutMs);
  }

private:
  int32_t Baseline = 0;
  RefPtr<TWaveOut> Old;
  ScopedValue<TCreateMusicPlayerHook> Hook{CreateMusicPlayerHook, CreateMusicPlayerHook};
};

}  // namespace app::player_test
