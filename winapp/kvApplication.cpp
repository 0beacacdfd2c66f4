// The application object's platform-neutral half and deferred calls.
#include "winapp/kvApplication.h"

namespace app {

constinit TApplication* Application = nullptr;
constinit TCreateApplicationProc CreateApplicationProc = nullptr;
constinit std::atomic<int32_t> NativeModalDepth{0};

namespace {
constinit std::atomic<uint32_t> ApplicationSerials{0};
}

void TCallHandle::Dispose() {
  Method = {};
  Data.Reset();
  inherited::Dispose();
}

TApplication::TApplication() : TPostEventListEx(1024, 1) {
  APP_ASSERT(Application == nullptr);
  Serial = ++ApplicationSerials;
  EventId = RegisterHandler(BindMethod<&TApplication::RunQueuedCall>(this));
  Application = this;
}

void TApplication::Dispose() {
  RemoveHandler(EventId, BindMethod<&TApplication::RunQueuedCall>(this));
  if (Application == this) Application = nullptr;
  inherited::Dispose();
}

void TApplication::Terminate() {
  if (FTerminated.exchange(true)) return;
  if (OnTerminate) OnTerminate(this);
}

TCallHandle* TApplication::QueueCall(TQueuedCallMethod AMethod, TRefObject* ASender, int32_t AValue,
                                     RefPtr<TRefObject> AData) {
  TApplication* App = Application;
  APP_ASSERT(App != nullptr);
  RefPtr<TCallHandle> H = New<TCallHandle>();
  H->Method = AMethod;
  H->Sender = ASender;
  H->Value = AValue;
  H->Data = std::move(AData);
  // The holder's reference; H stays as a guard, because from another thread the call may
  // run before this function has decided what to return.
  TCallHandle* Holder = RefPtr<TCallHandle>(H).Detach();
  if (!App->TryPost(App->EventId, RefPtr<TRefObject>(H))) {
    Release(Holder);  // refused: the queue has dropped its reference already
    return nullptr;
  }
  int32_t Pending = 0;
  if (H->HandOut.compare_exchange_strong(Pending, 1)) return Holder;
  Release(Holder);  // it ran already and left the holder's reference to us
  return nullptr;
}

void TApplication::RunQueuedCall(TRefObject* Sender, int32_t Id, TRefObject* Data) {
  APP_ASSERT(Sender == this);
  APP_ASSERT(Id == EventId);
  APP_ASSERT(Is<TCallHandle>(Data));
  auto* H = static_cast<TCallHandle*>(Data);
  if (H->RefCount.load() < 2) return;  // the holder cancelled it
  if (H->Method) H->Method(H->Sender, H->Value, H->Data.Get());
  int32_t Pending = 0;
  if (H->HandOut.compare_exchange_strong(Pending, 2)) return;  // QueueCall drops it
  if (H->RefCount.load() >= 2) Release(H);
}

}  // namespace app
