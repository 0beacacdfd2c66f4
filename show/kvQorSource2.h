// The show source: what playback needs of the project before any slide is built — the show
// options, every slide's times (start, end, incoming and outgoing transition), each slide's end
// action, and the transition that joins a slide to the one before it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "imaging/kvFColor.h"
#include "show/QorEffManager.h"
#include "show/kvQorFileAccessor2.h"
#include "transitions/kvQorTypes2.h"

namespace app {

// The text of the assertion that refuses end times that go back.
inline constexpr char16_t SIncorrectTime[] = u"Incorrect time";

// Bounds of time-line indices: the slot before the show and the slots before it.
inline constexpr double BeforeShowStart = -1073741823;
inline constexpr double FarBeforeShowStart = -2147483647;

// What the times of a project amount to, checked before a show is opened.
enum class TSlideTimesCheck : uint8_t { Valid, NoSlides, TooManySlides, DecreasingTimes };
TSlideTimesCheck CheckSlideTimes(TIniFile* Project);

class TQorSource : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TQOREffectManager> EffectManager;
  // The source holds its own references on the project and the accessor: a creator that keeps
  // them simply keeps its own as well.
  RefPtr<TIniFile> Project;
  RefPtr<TFileAccessor> Accessor;
  TIniSection* MainSection = nullptr;   // in Project
  TIniSection* TimesSection = nullptr;  // in Project; nil when absent
  std::vector<TSlideTime> Timings;
  int32_t SlideCount = 0;
  uint8_t RepeatMode = 0;  // rm_Repeat, rm_Close or rm_Stop
  double TotalTime = 0;
  bool DeterministicTransitions = false;  // set by the creator
  int32_t Seed = 0;
  bool ParityToggle = false;
  uint32_t PoolCursor = 0;
  TFColor HiderColor;
  float UnsharpAmount = 0;
  int32_t MotionBlurFrames = 0;
  int32_t MotionBlurFade = 0;
  double DefaultTransitionTime = 0;
  std::vector<RefPtr<TQorEffect>> Pool;  // what "default" and "defowntime" slides draw from
  std::vector<int32_t> PoolOrder;
  bool ScreenSaver = false;
  bool PauseWhenInactive = true;
  // Held by everything that reads or writes Project once the show plays: the slide loader
  // thread and the UI thread both read it, choosing a transition may add blocks to it, and even
  // a lookup builds the lists' name tables on first use.
  std::recursive_mutex ProjectLock;

  // Raises the assertion "Incorrect time" when end times go back, and an assertion (empty
  // text) for more slides than any show has.
  TQorSource(RefPtr<TFileAccessor> AAccessor, RefPtr<TIniFile> AProject);

  // The loop number; Record gets the four times of slide Index shifted to that loop (not the
  // name). -1 is the slot before the show, below -1 the slots before it. Indices from 0 need
  // at least one slide (an assertion otherwise).
  int32_t GetSlideTime(int32_t Index, TSlideTime& Record);
  // The first index whose Start <= Time <= End (a boundary belongs to the earlier slide); -1
  // before the show, for a time that is not a number, and where no slide can be.
  int32_t FindSlideAt(double Time);
  // True for "pause" and "loop"; LoopTime is the looping part of a "loop" slide.
  bool GetSlideEndAction(int32_t Index, double& LoopTime);
  bool GetSlideRunApp(int32_t Index, std::u16string& FileName);
  // A new effect owned by the caller, or nil for no transition (Duration 0 then).
  RefPtr<TQorEffect> ChooseTransition(int32_t Index, double& Duration, double& SmoothLine);

  // Steps of construction, public for tests.
  void BuildTransitionPool();
  void ReadTimings();
  int32_t GetTransitionTime(int32_t Index);
  RefPtr<TQorEffect> PickPoolTransition(int32_t Index);

protected:
  void Dispose() override;

private:
  void ShuffleOrder();
  int32_t SlideIndexOf(int32_t Index) const;
};

// The effect of a family (kinds 1 to 11) read from an effect's parameters, or nil when its
// options select nothing.
RefPtr<TQorEffect> ReadFamilyEffect(int32_t Kind, TEffectProp* Prop);
// Kind 1 .. 11 of a family name (case-folded), 0 for any other name.
int32_t FamilyKindOf(const std::u16string& FoldedName);

}  // namespace app
