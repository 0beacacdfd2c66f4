// Engine events and the engine base.
#include "player/kvQorEngineTypes.h"

#include <algorithm>

#include "foundation/kxExceptions.h"

namespace app {

TQorEventData::TQorEventData(int32_t Kind, std::span<const int32_t> Ints, int32_t HighIndex,
                             RefPtr<TRefObject> Object)
    : EventKind(Kind), EventObject(std::move(Object)) {
  // HighIndex is the index of the last integer wanted, so the count is one more, held between 0
  // and the size of Ints. With four integers, HighIndex 2 copies three, 9 copies all four and -1
  // copies none.
  const size_t N = std::min(Ints.size(), static_cast<size_t>(std::max(HighIndex + 1, 0)));
  EventInts.assign(Ints.begin(), Ints.begin() + static_cast<std::ptrdiff_t>(N));
}

void TQorEventData::Dispose() {
  EventObject.Reset();
  inherited::Dispose();
}

TCustomQorEngine::TCustomQorEngine(TPostEventListEx* AEventList) : EventList(AEventList) {
  APP_ASSERT(EventList != nullptr);
}

void TCustomQorEngine::AfterConstruction() {
  inherited::AfterConstruction();
  // The id must exist before the handler is added, because Dispose removes the handler by the same
  // id and method.
  EventId = EventList->AllocEventId();
  EventList->AddHandler(EventId, BindMethod<&TCustomQorEngine::DispatchEvent>(this));
}

void TCustomQorEngine::Dispose() {
  EventList->RemoveHandler(EventId, BindMethod<&TCustomQorEngine::DispatchEvent>(this));
  inherited::Dispose();
}

void TCustomQorEngine::PostEvent(int32_t Kind, std::span<const int32_t> Ints, int32_t HighIndex,
                                 RefPtr<TRefObject> Object) {
  EventList->Post(EventId, New<TQorEventData>(Kind, Ints, HighIndex, std::move(Object)));
}

void TCustomQorEngine::DispatchEvent(TRefObject*, int32_t Id, TRefObject* Data) {
  auto* E = dynamic_cast<TQorEventData*>(Data);
  if (Id != EventId || !E) return;
  // A time event ends here whether or not it is delivered, so OnEvent never sees one. The integers
  // 5, 12000, 60000, 0 reach OnTime as 12000, 60000 and false, and only while Sequence is 5.
  if (E->EventKind == qev_Time) {
    // Stamped before the last seek: that time is no longer the show's.
    if (OnTime && E->EventInts.size() >= 4 && E->EventInts[0] == Sequence)
      OnTime(this, E->EventInts[1], E->EventInts[2], E->EventInts[3] != 0);
    return;
  }
  if (E->EventKind == qev_FirstFrame && OnStateChanged) OnStateChanged(this);
  if (OnEvent) OnEvent(this, E);
}

namespace {
constinit TLog* EngineLog = nullptr;
constinit bool EngineTypesInitialized = false;
}  // namespace

TLog* GetEngineLog() { return EngineLog; }

void Initialize_kvQorEngineTypes() {
  if (EngineTypesInitialized) return;
  EngineTypesInitialized = true;
  // Detach leaves the raw pointer holding the reference, which Finalize_kvQorEngineTypes gives
  // back.
  EngineLog = New<TDumpLog>().Detach();
  RegisterModuleFinalizer(&Finalize_kvQorEngineTypes);
}

void Finalize_kvQorEngineTypes() {
  EngineTypesInitialized = false;
  // The pointer is nulled before the log is freed, so GetEngineLog gives null from here on. With
  // the flag cleared too, a later Initialize makes a new log.
  Free(std::exchange(EngineLog, nullptr));
}

}  // namespace app
