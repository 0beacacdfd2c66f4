// Playable slides: the producer knows the show's design size and the area slides are shown in,
// computes the size slides are rendered at, and turns a slide index into a container (the
// slide's object tree, its timing, the transition leading into it); it also makes the custom
// dialogs and the slides of custom transitions. The cache keeps a window of up to three
// containers around the show time: the slide-loader thread calls Update on every pass and hands
// new containers to the engine.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "show/kvQorSource2.h"
#include "show/kvQorTimings2.h"
#include "show/objects/kvQorSlide.h"
#include "show/objects/kvQorSlideGenerators.h"
#include "show/objects/kvQorSlideHost.h"

namespace app {

class TIniList;
class TIniSection;
class TQorDialog;

// One produced slide with its place on the show's time line.
class TDrawContainer : public TRefObject {
  using inherited = TRefObject;

public:
  TFloatPoint SlideSize;  // the full-view size the slide was laid out at
  // The output profile's change count when the slide was made: its colours, pictures' tables
  // and grades are for that profile.
  uint32_t OutputProfileChanges = 0;
  ITiming* Timing = nullptr;  // not owned: the producer's CurrentTiming when it was made
  RefPtr<TQorSlide> Slide;    // nil when the index has no (readable) slide
  double Start = 0, End = 0, TransIn = 0, TransOut = 0;  // ms, shifted to the slide's pass
  double PassOffset = 0;  // pass number x total show time
  TQorFilter* Transition = nullptr;  // the slide's own transition holder, or nil
  int32_t Index = 0;  // as requested: may be -1 or beyond the slide count

  // ShowTime - PassOffset to the slide; the transition's position becomes ShowTime - Start.
  void SetTime(double ShowTime, bool Jump);

protected:
  void Dispose() override;
};

class TSlideProducer : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TQorSource> Source;
  bool OwnsHost = false;  // the host was made here (its callbacks point at this producer)
  TPoint ViewportSize;
  TFloatPoint ViewPercent{100, 100};
  double Aspect = 1.333333333;
  bool Cover = false;
  TFloatPoint Centre;
  TPoint RenderSize;
  TPoint ScreenSize{1920, 1080};
  bool FullFixedSize = false;
  int32_t Cursor = 0;  // slide index of the last window search (loader thread)
  RefPtr<TQorSlideHost> Host;
  RefPtr<TSlideHostGenerators> Generators;  // installed into a host made here
  bool WaitForFrames = false;
  ITiming* CurrentTiming = nullptr;  // set by the engine; not owned

  // Without a Host one is made over the source's accessor, with this producer's size and
  // section callbacks; a given Host is shared.
  TSlideProducer(RefPtr<TQorSource> ASource, bool AWaitForFrames, TQorSlideHost::TGetEffectResource GetEffectResource,
                 TQorSlideHost::TOwnerCallback OwnerCallback, RefPtr<TQorSlideHost> AHost = nullptr);

  // Geometry; called by the engine on the UI thread while the loader thread reads it.
  void SetViewSize(const TPoint& Size, float WidthPercent, float HeightPercent, bool ACover);
  bool IsCoverMode();
  void SetScreenSize(const TPoint& Size);
  TRect CalcViewPlacement(const TPoint& AreaSize);
  // The pixel size of the show at a full view; false (and a 32-pixel-wide stand-in) when the
  // area is too small to lay slides out in.
  bool GetFullViewSize(TFloatPoint& Size);
  TPoint GetRenderSize();
  TPoint VisibleSize();

  // A new container. Show data that cannot be read gives a container without a slide (the
  // reason is logged); only a missing CurrentTiming raises.
  RefPtr<TDrawContainer> Produce(int32_t Index);
  RefPtr<TQorDialog> CreateDialog(const std::u16string& Name);
  // The slide of a custom transition's definition; nil for no node. Raises what reading raises.
  RefPtr<TQorSlide> CreateEffectSlide(TIniList* Node);
  // The cache's window at time T: the first slide to hold and, during a transition, the next.
  void FindWindow(double T, int32_t& First, int32_t& Second);
  // The host's section lookup: a project section by name.
  TIniSection* FindSection(const std::u16string& Name);

protected:
  void Dispose() override;

private:
  // Guards the geometry fields between the UI thread and the loader thread.
  std::mutex GeometryLock;

  void UpdateRenderSize();
  // Hands the current output profile to the host for the slides made next; answers the
  // profile's change count, read first so that a swap in between leaves the slide marked old.
  uint32_t TakeOutputProfile();
  RefPtr<TQorSlide> CreateSlide(int32_t Index, int32_t Pass);
  TPoint SlideRenderSize(TFloatPoint& FullView);
  void ApplyScale(TQorSlide* Slide, const TPoint& Render);
  double OutEnd(int32_t Index);
  double StartOf(int32_t Index);
};

class TSlideCache : public TRefObject {
  using inherited = TRefObject;

public:
  using TAddEvent = Method<void(TSlideCache* Cache, TDrawContainer* Container)>;
  using TChangedEvent = Method<void(TSlideCache* Cache, TDrawContainer* const* Items, int32_t HighSlot, int32_t Count)>;
  static constexpr int32_t NoIndex = static_cast<int32_t>(0x80000001u);
  static constexpr int32_t MaxWindow = 3;

  RefPtr<TSlideProducer> Producer;
  int32_t IndexMarker = NoIndex;
  std::vector<RefPtr<TDrawContainer>> Items;  // sorted by Index, at most MaxWindow
  int32_t WindowSize = 1;
  int64_t LastRemakeMs = 0;  // clock of the last re-made container
  TAddEvent OnAdd;
  TChangedEvent OnChanged;

  TSlideCache(RefPtr<TSlideProducer> AProducer, int32_t AWindowSize);

  // True when the entries changed. At most one container is made per call.
  bool Update(double ShowTime);
  void Clear();
  int32_t Count() const { return Length(Items); }

protected:
  void Dispose() override;

private:
  void Changed();
  bool RemakeStale();
};

}  // namespace app
