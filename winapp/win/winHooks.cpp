// The hook manager: private message ids and the pre-, single-message and post-hook chains.
#include "winapp/win/winHooks.h"

namespace app {

constinit THookManager* HookManager = nullptr;

namespace {

constinit bool HooksInitialized = false;

// Puts the new hook at the head, so the newest hook runs first and a walk already under way does
// not meet it. Detach passes the creating reference to the chain, which holds one on each linked
// hook.
void PushHook(TMsgHook*& Head, TRefObject* Window, uint32_t MessageId, TMsgHookMethod M, TPostHookMethod PM) {
  RefPtr<TMsgHook> H = New<TMsgHook>();
  H->Window = Window;
  H->MessageId = MessageId;
  H->Method = M;
  H->PostMethod = PM;
  H->Next = Head;
  Head = H.Detach();
}

// Takes Hook out of its chain. A walk may still stand on it, so it keeps its successor alive
// and is marked so the walk skips it; the chain's reference is dropped.
void UnlinkHook(TMsgHook*& Head, TMsgHook* Hook) {
  // P points at the link itself, be it Head or some hook's Next, so removing the first hook needs
  // no separate case.
  for (TMsgHook** P = &Head; *P; P = &(*P)->Next)
    if (*P == Hook) {
      *P = Hook->Next;
      Hook->Removed = true;
      // This must come before the Release, which may destroy Hook at once; its Dispose then gives
      // this reference back because Removed is set.
      AddRef(Hook->Next);
      Release(Hook);
      return;
    }
}

// Walks a chain: each hook is held while it is called, and the next link is read after the
// call, so hooks may add and remove hooks (themselves included) while they run.
template <class F>
void WalkChain(TMsgHook* Head, F Call) {
  TMsgHook* H = Head;
  AddRef(H);
  while (H) {
    try {
      // A walk can reach a removed hook: in a chain A, B, C, if A's call removes A and then B, A
      // still points to B. B is skipped here and its own Next leads on to C.
      if (!H->Removed) Call(H);
    } catch (...) {
      // The walk's own reference has to go before the exception leaves, or the hook would never be
      // freed.
      Release(H);
      throw;
    }
    TMsgHook* N = H->Next;
    // The successor is held before H is released, since that release may destroy H and with it the
    // reference keeping the successor alive.
    AddRef(N);
    Release(H);
    H = N;
  }
}

}  // namespace

void TMsgHook::Dispose() {
  // Only an unlinked hook owns a reference to its Next. For a hook still in its chain that
  // reference belongs to the chain and must not be dropped here.
  if (Removed) Release(std::exchange(Next, nullptr));
  inherited::Dispose();
}

TPrivateHookManager::TPrivateHookManager() { Lock = New<TCriticalSection>(); }

// The caller must hold Lock. The new record becomes the head of UserMessages, and ids count up
// without reuse: 5120, then 5121.
uint32_t TPrivateHookManager::AllocLocked() {
  RefPtr<TUserMsgInfo> Info = New<TUserMsgInfo>();
  Info->MessageId = NextMessageId++;
  Info->Next = UserMessages;
  UserMessages = Info.Detach();
  return UserMessages->MessageId;
}

uint32_t TPrivateHookManager::AllocMessageId() {
  ScopedEnter Guard(*Lock);
  return AllocLocked();
}

// The same name gives the same id each time. Lock covers both the lookup and the insertion, so two
// threads asking for a new name cannot get different ids.
uint32_t TPrivateHookManager::RegisterMessage(const std::u16string& Name) {
  ScopedEnter Guard(*Lock);
  if (!MessageNames) {
    MessageNames = New<TStringList>();
    MessageNames->SetSorted(true);
  }
  int32_t Index = 0;
  if (MessageNames->Find(Name, Index))
    return static_cast<TUserMsgInfo*>(MessageNames->GetObject(Index))->MessageId;
  const uint32_t Id = AllocLocked();
  // AllocLocked has just put the record for Id at the head, and Lock keeps it there.
  UserMessages->Name = Name;
  MessageNames->AddObject(Name, UserMessages);
  return Id;
}

void TPrivateHookManager::AddHook(TRefObject* Window, std::span<const uint32_t> MessageIds, TMsgHookMethod AMethod) {
  // The bucket is the low byte of the id, so 0x0100 and 0x1400 both land in bucket 0. That is why
  // lookups also compare the full MessageId.
  for (uint32_t Id : MessageIds) PushHook(Buckets[Id & 0xFF], Window, Id, AMethod, {});
}

void TPrivateHookManager::RemoveHook(TRefObject* Window, std::span<const uint32_t> MessageIds,
                                     TMsgHookMethod AMethod) {
  for (uint32_t Id : MessageIds) {
    TMsgHook*& Head = Buckets[Id & 0xFF];
    TMsgHook* Found = nullptr;
    for (TMsgHook* H = Head; H; H = H->Next)
      if (H->Window == Window && H->MessageId == Id && H->Method.Code == AMethod.Code) {
        Found = H;
        break;
      }
    // Each removal must pair with an earlier add. A hook added twice needs two removals, each
    // taking the newest match.
    APP_ASSERT(Found != nullptr, u"UnHook error");
    UnlinkHook(Head, Found);
  }
}

void TPrivateHookManager::AddWindowHook(TRefObject* Window, TMsgHookMethod AMethod) {
  PushHook(WindowHooks, Window, 0, AMethod, {});
}

void TPrivateHookManager::RemoveWindowHook(TRefObject* Window, TMsgHookMethod AMethod) {
  TMsgHook* Found = nullptr;
  for (TMsgHook* H = WindowHooks; H; H = H->Next)
    if (H->Window == Window && H->Method.Code == AMethod.Code) {
      Found = H;
      break;
    }
  APP_ASSERT(Found != nullptr);
  UnlinkHook(WindowHooks, Found);
}

void TPrivateHookManager::AddPostHook(TRefObject* Window, TPostHookMethod AMethod) {
  PushHook(PostHooks, Window, 0, {}, AMethod);
}

void TPrivateHookManager::RemovePostHook(TRefObject* Window, TPostHookMethod AMethod) {
  TMsgHook* Found = nullptr;
  for (TMsgHook* H = PostHooks; H; H = H->Next)
    if (H->Window == Window && H->PostMethod.Code == AMethod.Code) {
      Found = H;
      break;
    }
  APP_ASSERT(Found != nullptr);
  UnlinkHook(PostHooks, Found);
}

// General window hooks run before those for a single message. Setting Handled does not stop the
// walks: later hooks are still called and can change it or the result.
void TPrivateHookManager::PreDispatch(TRefObject* Window, HWND WindowHandle, TMessageRec* Msg, bool* Handled) {
  WalkChain(WindowHooks, [&](TMsgHook* H) {
    if (H->Window == Window && H->Method) H->Method(WindowHandle, Msg, Handled);
  });
  // Read after the first walk, so a window hook that rewrites Msg->Message also decides which
  // bucket is searched.
  const uint32_t Id = Msg->Message;
  WalkChain(Buckets[Id & 0xFF], [&](TMsgHook* H) {
    if (H->Window == Window && H->MessageId == Id && H->Method) H->Method(WindowHandle, Msg, Handled);
  });
}

void TPrivateHookManager::PostDispatch(TRefObject* Window, HWND WindowHandle, TMessageRec* Msg) {
  WalkChain(PostHooks, [&](TMsgHook* H) {
    if (H->Window == Window && H->PostMethod) H->PostMethod(WindowHandle, Msg);
  });
}

void TPrivateHookManager::Dispose() {
  while (UserMessages) {
    TUserMsgInfo* Info = UserMessages;
    UserMessages = Info->Next;
    Free(Info);
  }
  MessageNames.Reset();
  Lock.Reset();
  inherited::Dispose();
}

void Finalize_winHooks() {
  // HookManager is already null while the manager is being destroyed.
  Free(std::exchange(HookManager, nullptr));
  HooksInitialized = false;
}

void Initialize_winHooks() {
  if (HooksInitialized) return;
  HooksInitialized = true;
  // Comes before the manager, whose constructor creates a critical section.
  Initialize_kxThreads2();
  HookManager = New<TPrivateHookManager>().Detach();
  RegisterModuleFinalizer(&Finalize_winHooks);
}

}  // namespace app
