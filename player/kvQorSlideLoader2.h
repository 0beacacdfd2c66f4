// The slide loader: on a thread of its own it keeps the slides around the show position
// produced, telling the producer the current view size and asking the prefetch cache to bring
// its window up to date every 10 ms, and it hands every new window of produced slides to the
// engine on the user-interface thread. Windows travel in TSlidesCache, a fixed list of at most
// three produced slides; windows made before the user-interface thread ran wait in a chain and
// arrive together, oldest first, through one posted message.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/SysObj.h"
#include "show/kvQorSlideUtils3.h"
#include "show/kvQorSource2.h"
#include "show/kvQorTimings2.h"
#include "show/objects/kvQorSlideHost.h"
#include "winapp/kvAppPostman.h"

namespace app {

class TQorDrawController;
class TQorSlideLoader;

class TSlidesCache : public TRefObject {
  using inherited = TRefObject;

public:
  static constexpr int32_t MaxSlides = 3;

  int32_t SlideCount = 0;
  TDrawContainer* Slides[MaxSlides] = {};  // one reference each, ascending slide order
  TQorSlideLoader* Owner = nullptr;        // not counted
  TSlidesCache* Next = nullptr;            // the next older window of a pending chain; owned

  explicit TSlidesCache(TQorSlideLoader* AOwner) : Owner(AOwner) {}

  // Takes the non-null entries of Src[0 .. min(N, HighIndex + 1) - 1], with a reference each
  // when AddRef. More than three slides in all is an assertion failure.
  void Assign(TDrawContainer* const* Src, int32_t HighIndex, int32_t N, bool AddRef);
  void AssignFrom(TSlidesCache* Other, bool AddRef);
  // Empties without releasing (the references moved elsewhere).
  void Clear();
  void ReleaseAll();
  // True when T lies inside a slide outside its transitions, or inside a transition whose two
  // slides are both present.
  bool Covers(double T) const;
  // Null-safe: 0 slides for no window; null outside 0 .. SlideCount - 1.
  static int32_t Count(const TSlidesCache* C);
  static TDrawContainer* Item(const TSlidesCache* C, int32_t Index);

protected:
  void Dispose() override;
};

using TSlideWindowEvent = Method<void(TSlidesCache* Window)>;

class TQorSlideLoader : public TAppPostMonitor {
  using inherited = TAppPostMonitor;

public:
  static constexpr int32_t MsgWindows = 1;

  RefPtr<TQorSource> Source;
  RefPtr<TQorDrawController> DrawController;
  TIniFile* Project = nullptr;   // the source's
  RefPtr<TSlideCache> Cache;     // owns the producer
  TSlideProducer* Producer = nullptr;
  TSlidesCache* PendingWindows = nullptr;  // newest first; owned; inside the monitor
  int32_t WindowSize = 0;
  TSlideWindowEvent OnWindow;
  int32_t LoaderNumber = 0;
  std::atomic<bool> CoverMode{false};  // written by the engine, read by the loader thread
  RefPtr<TTiming> Position;  // the show position: the engine writes it, the loader thread reads it

  // Starts the worker thread at once. OnWindow must be set; the draw controller must be given.
  TQorSlideLoader(RefPtr<TQorSource> ASource, RefPtr<TQorDrawController> ADrawController,
                  TQorSlideHost::TGetEffectResource ProducerHook, TQorSlideHost::TOwnerCallback VideoFactoryGetter,
                  TSlideCache::TAddEvent PrepareSlide, TSlideWindowEvent AOnWindow, double StartTime,
                  int32_t AWindowSize);
  void AfterConstruction() override;

  // The worker: view size, cache update, 10 ms pause, until terminated.
  void Execute() override;
  // The producer's view := the draw controller's view rectangle, at least 10 x 10.
  void UpdateViewSize();
  // The cache's window callback, on the loader thread.
  void OnCacheWindow(TSlideCache* Sender, TDrawContainer* const* Slides, int32_t HighIndex, int32_t Count);
  // Delivery of the pending chain, on the user-interface thread.
  void HandleMessage(int32_t MsgID, TRefObject* Data) override;
  void PostCallback(int32_t MsgID, TRefObject* Data);
  void Deliver(TSlidesCache* Node);

protected:
  void Dispose() override;
};

}  // namespace app
