// Message hooks: outside code looks at and takes over the messages of the framework's windows
// (keyed by the object that owns the window) before they are handled, and sees them afterwards.
// The hook manager also hands out the program's private window message ids (5120 upward).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvStrings.h"
#include "foundation/kxThreads2.h"
#include "foundation/win/WinApi.h"

namespace app {

// One window message as the hooks see it.
struct TMessageRec {
  uint32_t Message = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// Pre-hook: may set Handled (and Msg.Result) to take the message over.
using TMsgHookMethod = Method<void(HWND WindowHandle, TMessageRec* Msg, bool* Handled)>;
// Post-hook: sees the message after it was handled.
using TPostHookMethod = Method<void(HWND WindowHandle, TMessageRec* Msg)>;

class TMsgHook : public TRefObject {
  using inherited = TRefObject;

public:
  TMsgHook* Next = nullptr;
  TRefObject* Window = nullptr;  // the owning object, compared by identity
  uint32_t MessageId = 0;
  TMsgHookMethod Method;
  TPostHookMethod PostMethod;
  // Taken out of its chain while a walk may still stand on it: the walk skips it and moves on
  // through Next, which this hook then keeps alive.
  bool Removed = false;

protected:
  void Dispose() override;
};

class TUserMsgInfo : public TRefObject {
  using inherited = TRefObject;

public:
  TUserMsgInfo* Next = nullptr;
  std::u16string Name;
  uint32_t MessageId = 0;
};

class THookManager : public TRefObject {
  using inherited = TRefObject;

public:
  virtual uint32_t AllocMessageId() = 0;
  virtual uint32_t RegisterMessage(const std::u16string& Name) = 0;
  virtual void AddWindowHook(TRefObject* Window, TMsgHookMethod AMethod) = 0;
  virtual void RemoveWindowHook(TRefObject* Window, TMsgHookMethod AMethod) = 0;
  virtual void AddHook(TRefObject* Window, std::span<const uint32_t> MessageIds, TMsgHookMethod AMethod) = 0;
  virtual void RemoveHook(TRefObject* Window, std::span<const uint32_t> MessageIds, TMsgHookMethod AMethod) = 0;
  virtual void PreDispatch(TRefObject* Window, HWND WindowHandle, TMessageRec* Msg, bool* Handled) = 0;
  virtual void AddPostHook(TRefObject* Window, TPostHookMethod AMethod) = 0;
  virtual void RemovePostHook(TRefObject* Window, TPostHookMethod AMethod) = 0;
  virtual void PostDispatch(TRefObject* Window, HWND WindowHandle, TMessageRec* Msg) = 0;
};

class TPrivateHookManager : public THookManager {
  using inherited = THookManager;

public:
  RefPtr<TCriticalSection> Lock;
  TUserMsgInfo* UserMessages = nullptr;
  uint32_t NextMessageId = 5120;
  RefPtr<TStringList> MessageNames;
  TMsgHook* Buckets[256] = {};
  TMsgHook* WindowHooks = nullptr;
  TMsgHook* PostHooks = nullptr;

  TPrivateHookManager();

  uint32_t AllocMessageId() override;
  uint32_t RegisterMessage(const std::u16string& Name) override;
  void AddWindowHook(TRefObject* Window, TMsgHookMethod AMethod) override;
  void RemoveWindowHook(TRefObject* Window, TMsgHookMethod AMethod) override;
  void AddHook(TRefObject* Window, std::span<const uint32_t> MessageIds, TMsgHookMethod AMethod) override;
  void RemoveHook(TRefObject* Window, std::span<const uint32_t> MessageIds, TMsgHookMethod AMethod) override;
  void PreDispatch(TRefObject* Window, HWND WindowHandle, TMessageRec* Msg, bool* Handled) override;
  void AddPostHook(TRefObject* Window, TPostHookMethod AMethod) override;
  void RemovePostHook(TRefObject* Window, TPostHookMethod AMethod) override;
  void PostDispatch(TRefObject* Window, HWND WindowHandle, TMessageRec* Msg) override;

protected:
  void Dispose() override;

private:
  uint32_t AllocLocked();
};

// The one hook manager, from winHooks' start-up to its finalisation.
extern THookManager* HookManager;

void Initialize_winHooks();
void Finalize_winHooks();

}  // namespace app
