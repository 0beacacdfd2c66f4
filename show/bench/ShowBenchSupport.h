// Shared by the show benchmarks: the memory of the process (its peak and current resident set
// through testsupport's BenchMemory, the input's freed memory returned first; the bytes the
// allocator holds, glibc), the libraries a show needs started once, a slide producer for a
// 1920 x 1080 view (or another), a show opened up to its slide 0, and a scene drawer on the
// recording back end.
#pragma once

#include <malloc.h>

#include <cstdint>

#include "foundation/Foundation.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/Render3D.h"
#include "show/Show.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorSlideUtils3.h"
#include "show/kvQorSource2.h"
#include "show/kvQorTimings2.h"
#include "testsupport/BenchMemory.h"
#include "testsupport/RecordedDrawer.h"
#include "testsupport/RecordingBackEnd.h"
#include "text/Text.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"

namespace app::show_bench {

// Starts the peak resident set afresh from the current one. The memory that making the input
// freed goes back to the system first, so that the peak is what the run itself holds.
inline void ResetPeakResident() {
  malloc_trim(0);
  bench::ResetPeakResident();
}

inline double PeakResidentMB() { return bench::PeakResidentMiB(); }
inline double ResidentMB() { return bench::ResidentMiB(); }

// Bytes the allocator has handed out and not taken back.
inline double AllocatedMB() {
  const struct mallinfo2 M = mallinfo2();
  return double(M.uordblks + M.hblkhd) / (1 << 20);
}

// Everything a show needs to open, produce and draw its slides, started once per process.
inline void StartShowLibraries() {
  static const bool Started = [] {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_imagefiles();
    Initialize_winapp();
    Initialize_render3d();
    Initialize_show();
    Initialize_text();
    Initialize_transitions();
    return true;
  }();
  (void)Started;
}

inline constexpr TPoint FullHdView{1920, 1080};

// The producer of a show's slides for a View-sized window at 100 percent, at Timing; Owner answers
// the slides' hosts (a clip object's frame factory).
inline RefPtr<TSlideProducer> MakeProducer(TQorSource* Source, ITiming* Timing, const TPoint& View = FullHdView,
                                           TQorSlideHost::TOwnerCallback Owner = TQorSlideHost::TOwnerCallback()) {
  RefPtr<TSlideProducer> Producer = New<TSlideProducer>(Source, false, TQorSlideHost::TGetEffectResource(), Owner);
  Producer->SetViewSize(View, 100, 100, false);
  Producer->CurrentTiming = Timing;
  return Producer;
}

// A show opened from its container file, its source read and its slide 0 produced for a
// View-sized window (1920 x 1080 unless said) at TimeMs on a time line of its own, its hosts'
// owner answering through Owner. Error names the step that failed (the
// show refused, its source unreadable, slide 0 not produced); null when the slide is there.
struct TFirstSlide {
  RefPtr<TQorShowLocator> Locator;
  RefPtr<TQorSource> Source;
  RefPtr<TTiming> Timing;
  RefPtr<TSlideProducer> Producer;
  RefPtr<TDrawContainer> Container;
  const char* Error = nullptr;

  TFirstSlide(const std::u16string& File, int32_t TimeMs, const TPoint& View = FullHdView,
              TQorSlideHost::TOwnerCallback Owner = TQorSlideHost::TOwnerCallback()) {
    std::u16string Reason;
    Locator = OpenContainerShow(File, Reason);
    if (!Locator) {
      Error = "the show does not open";
      return;
    }
    try {
      Source = Locator->GetSource();
    } catch (const Exception&) {
      Error = "the show's source cannot be read";
      return;
    }
    Timing = New<TTiming>(TimeMs);
    Producer = MakeProducer(Source.Get(), Timing.Get(), View, Owner);
    Container = Producer->Produce(0);
    if (!Container->Slide) Error = "slide 0 was not produced";
  }
};

// The recording engine of a benchmark, its log keeping no draws, only their count.
struct TCountingEngineScope {
  testsupport::TRecordingEngineScope Scope;
  TCountingEngineScope() { Scope.Log()->KeepDraws = false; }
};

// A scene drawer on a recording device of View's size (1920 x 1080 unless said) whose log keeps
// no draws, only their count.
struct TRecordingDrawer : TCountingEngineScope, testsupport::TRecordedDrawer {
  explicit TRecordingDrawer(const TPoint& View = FullHdView) : testsupport::TRecordedDrawer(View.X, View.Y) {}
};

}  // namespace app::show_bench
