// The slide loader and the windows it delivers.
#include "player/kvQorSlideLoader2.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxLog.h"
#include "player/kvQorEngineUtils2.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// TSlidesCache

int32_t TSlidesCache::Count(const TSlidesCache* C) { return C ? C->SlideCount : 0; }

// A null list or an index outside 0 to SlideCount - 1 gives null, so callers can probe neighbours
// without checking first.
TDrawContainer* TSlidesCache::Item(const TSlidesCache* C, int32_t Index) {
  return C && Index >= 0 && Index < C->SlideCount ? C->Slides[Index] : nullptr;
}

// HighIndex is the last valid index of Src, so N is cut to what Src holds: HighIndex 4 with N 8
// reads five entries. Null entries are skipped and the rest close up, so SlideCount can end below
// N.
void TSlidesCache::Assign(TDrawContainer* const* Src, int32_t HighIndex, int32_t N, bool AddRef) {
  N = std::min(N, HighIndex + 1);
  APP_ASSERT(SlideCount + std::max(N, 0) <= MaxSlides);
  Clear();
  for (int32_t I = 0; I < N; ++I)
    if (TDrawContainer* S = Src[I]) {
      if (AddRef) app::AddRef(S);
      Slides[SlideCount++] = S;
    }
}

void TSlidesCache::AssignFrom(TSlidesCache* Other, bool AddRef) {
  Clear();
  Assign(Other->Slides, MaxSlides - 1, Other->SlideCount, AddRef);
}

// Forgets the slides without releasing them: for a list whose references have passed to someone
// else. A list that still owns its slides needs ReleaseAll, or they leak.
void TSlidesCache::Clear() {
  std::fill(std::begin(Slides), std::end(Slides), nullptr);
  SlideCount = 0;
}

// The count and each slot are emptied before the slide is released, so code run by a release never
// finds a dying slide here.
void TSlidesCache::ReleaseAll() {
  const int32_t N = std::exchange(SlideCount, 0);
  for (int32_t I = 0; I < N; ++I) Release(std::exchange(Slides[I], nullptr));
}

// True when one slide fills time T alone or at least two overlap there in transition. With Start
// 1000, TransIn 500, End 4000 and TransOut 500, a slide suffices from 1500 to 4000; at 4200 it
// counts as one in transition, and needs a second, say one starting at 4000.
bool TSlidesCache::Covers(double T) const {
  int32_t InTransition = 0;
  for (int32_t I = 0; I < SlideCount; ++I) {
    const TDrawContainer* S = Slides[I];
    if (S->Start + S->TransIn <= T && T <= S->End) return true;
    if (S->Start <= T && T <= S->End + S->TransOut) ++InTransition;
  }
  return InTransition >= 2;
}

// Each node frees its Next, so freeing the head of a chain frees all of it.
void TSlidesCache::Dispose() {
  Free(std::exchange(Next, nullptr));
  ReleaseAll();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TQorSlideLoader

namespace {
constinit std::atomic<int32_t> LoaderCounter{0};
}

TQorSlideLoader::TQorSlideLoader(RefPtr<TQorSource> ASource, RefPtr<TQorDrawController> ADrawController,
                                 TQorSlideHost::TGetEffectResource ProducerHook,
                                 TQorSlideHost::TOwnerCallback VideoFactoryGetter, TSlideCache::TAddEvent PrepareSlide,
                                 TSlideWindowEvent AOnWindow, double StartTime, int32_t AWindowSize)
    : TAppPostMonitor(false) {
  APP_ASSERT(ASource != nullptr);
  APP_ASSERT(static_cast<bool>(AOnWindow));
  APP_ASSERT(ADrawController != nullptr);
  LoaderNumber = LoaderCounter.fetch_add(1) + 1;
  OnWindow = AOnWindow;
  Position = New<TTiming>(StartTime);
  Source = std::move(ASource);
  Project = Source->Project.Get();
  DrawController = std::move(ADrawController);
  RefPtr<TSlideProducer> P = New<TSlideProducer>(Source, false, ProducerHook, VideoFactoryGetter);
  P->CurrentTiming = Position.Get();
  // A plain pointer: the cache takes over the only counted reference on the next line, so Producer
  // is valid only as long as Cache.
  Producer = P.Get();
  Cache = New<TSlideCache>(std::move(P), AWindowSize);
  Cache->OnAdd = PrepareSlide;
  Cache->OnChanged = BindMethod<&TQorSlideLoader::OnCacheWindow>(this);
  WindowSize = Cache->WindowSize;
}

// The thread starts here, once the constructor has set the fields Execute uses and the producer
// knows its view size.
void TQorSlideLoader::AfterConstruction() {
  inherited::AfterConstruction();
  UpdateViewSize();
  Start();
}

void TQorSlideLoader::Execute() {
  while (!Terminated) {
    UpdateViewSize();
    if (Terminated) break;
    try {
      Cache->Update(Position->GetTime());
    } catch (const std::exception& E) {
      // A slide that cannot be made must not end the loader: the others still play.
      GetGlobalLog()->Add(u"TQorSlideLoader.Execute: " + ExceptionReportText(E));
    }
    // Outside the try block, so an update that keeps failing is retried after a pause and not in a
    // tight loop.
    SleepMs(10);
  }
}

void TQorSlideLoader::UpdateViewSize() {
  // Without a controller the rectangle is inside out, its width is negative, and the lower limit
  // makes the view 10 x 10.
  const TRect R = DrawController ? DrawController->GetViewRect() : TRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  // Widened: the empty rectangle's extents do not fit in 32 bits.
  const int64_t W = std::max<int64_t>(int64_t(R.Right) - R.Left, 10);
  const int64_t H = std::max<int64_t>(int64_t(R.Bottom) - R.Top, 10);
  const TPoint Size{int32_t(std::min<int64_t>(W, INT32_MAX)), int32_t(std::min<int64_t>(H, INT32_MAX))};
  const bool Cover = CoverMode;
  if (Size == Producer->ViewportSize && Producer->IsCoverMode() == Cover) return;
  Producer->SetViewSize(Size, 100.0f, 100.0f, Cover);
}

void TQorSlideLoader::OnCacheWindow(TSlideCache*, TDrawContainer* const* Slides, int32_t HighIndex, int32_t N) {
  if (!OnWindow) return;
  RefPtr<TSlidesCache> Node = New<TSlidesCache>(this);
  // The node holds its own references, as the cache may drop these slides before the message is
  // handled.
  Node->Assign(Slides, HighIndex, N, true);
  ScopedEnter<TMonitor> Guard(*this);
  const bool WasEmpty = PendingWindows == nullptr;
  Node->Next = PendingWindows;
  PendingWindows = Node.Detach();
  // One message stands for the whole chain.
  if (WasEmpty) PostBox->Post(MsgWindows, nullptr);
}

void TQorSlideLoader::HandleMessage(int32_t MsgID, TRefObject* Data) { PostCallback(MsgID, Data); }

// The chain is detached under the lock but delivered outside it, so the loader can queue more
// windows meanwhile; finding the list empty, it posts a new message.
void TQorSlideLoader::PostCallback(int32_t MsgID, TRefObject*) {
  APP_ASSERT(MsgID == MsgWindows, u"TQorSlideLoader.PostCallback: Unknown EventID");
  TSlidesCache* Chain = nullptr;
  {
    ScopedEnter<TMonitor> Guard(*this);
    Chain = std::exchange(PendingWindows, nullptr);
  }
  if (Chain) Deliver(Chain);
}

void TQorSlideLoader::Deliver(TSlidesCache* Node) {
  // The chain is newest first; windows arrive oldest first. Unlinked before any is delivered,
  // so a handler that raises leaves every node with an owner.
  std::vector<RefPtr<TSlidesCache>> Oldest;
  for (TSlidesCache* N = Node; N;) {
    TSlidesCache* Older = std::exchange(N->Next, nullptr);
    // Adopt takes over the reference that Detach left in the chain, without counting another.
    Oldest.push_back(RefPtr<TSlidesCache>::Adopt(N));
    N = Older;
  }
  for (auto I = Oldest.rbegin(); I != Oldest.rend(); ++I) {
    if (OnWindow) OnWindow(I->Get());
    I->Reset();  // an accepted window is empty by now; an ignored one releases its slides
  }
}

void TQorSlideLoader::Dispose() {
  Free(std::exchange(PendingWindows, nullptr));
  // Unbound before the cache goes, so its teardown cannot queue another window.
  if (Cache) Cache->OnChanged = {};
  Producer = nullptr;
  Cache.Reset();
  Source.Reset();
  Position.Reset();
  DrawController.Reset();
  inherited::Dispose();
}

}  // namespace app
