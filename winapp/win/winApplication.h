// The Win32 application: the message loop, the hidden utility window "TWinApplication" that
// receives the queue's wake-up messages, the orderly drain at the end of Run, and the
// clipboard-change notifiers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/kvLists.h"
#include "foundation/win/WinApi.h"
#include "winapp/kvApplication.h"
#include "winapp/win/winHooks.h"

namespace app {

class TCustomWinApplication : public TApplication {
  using inherited = TApplication;

public:
  RefPtr<TCriticalSection> Lock;  // guards Listeners only
  RefPtr<TEvent> WakeEvent;
  RefPtr<TList> Listeners;        // created on first use, freed when it becomes empty
  std::atomic<bool> Finalized{false};
  // Set when Finalize begins: from then on the drain, not the utility window, runs the queue.
  std::atomic<bool> Draining{false};

  TCustomWinApplication();

  bool NotifyPosted(int32_t ASeq) override;
  void Finalize() override;
  void Initialize() override;
  void ProcessMessages() override;
  void AddListener(TRefObject* Obj) override;
  void RemoveListener(TRefObject* Obj) override;

  // Handles waiting messages with ids in Min .. Max (0, 0: all); the number taken.
  virtual int32_t PumpMessages(uint32_t MinMessage, uint32_t MaxMessage);
  virtual void CreateUtilityWindow() = 0;
  virtual HWND GetHandle() = 0;
  virtual void SetClipboardListening(bool Enable) = 0;

  // The hook of AppMessageId: runs the queued event whose sequence number is WParam.
  void HandleAppMessage(HWND WindowHandle, TMessageRec* Msg, bool* Handled);

protected:
  void Dispose() override;

private:
  // Waits up to TimeoutMs for WakeEvent (reset when it came), handling window messages meanwhile.
  void WaitPumping(uint32_t TimeoutMs);
};

class TWinApplication : public TCustomWinApplication {
  using inherited = TCustomWinApplication;

public:
  HWND Handle = nullptr;
  std::u16string Title;
  std::atomic<bool> QuitReceived{false};  // WM_QUIT was taken from the queue
  std::atomic<bool> QuitPosted{false};

  TWinApplication();

  void Finalize() override;
  bool Terminated() override;
  std::u16string GetTitle() override;
  void SetTitle(const std::u16string& Value) override;
  // Pumps window messages until WM_QUIT, then fires the stopping event (id 0) and finalises.
  void Run() override;
  // Callable from any thread; ends Run through WM_QUIT.
  void Terminate() override;
  int32_t PumpMessages(uint32_t MinMessage, uint32_t MaxMessage) override;
  void CreateUtilityWindow() override;
  HWND GetHandle() override;
  void SetClipboardListening(bool Enable) override;

protected:
  void Dispose() override;

private:
  // Re-targeting, translation and dispatch of one message; exceptions are reported
  // (ReportCurrentException), not raised.
  void HandleMessage(MSG& Msg);
};

class TClipbrdNotifier : public TRefObject {
  using inherited = TRefObject;

public:
  TClipbrdNotifier* Next = nullptr;
  TNotifyEvent OnChange;

  TClipbrdNotifier();
  virtual void Changed();

protected:
  void Dispose() override;
};

extern TCustomWinApplication* CustomWinApplication;
extern TWinApplication* WinApplication;
extern TClipbrdNotifier* ClipboardNotifiers;
// The private message that wakes the utility window (the first private id, 5120).
extern uint32_t AppMessageId;
// Exit code used when the drain gives up on listeners that never unregister.
extern std::atomic<int32_t> ProcessExitCode;

// Creates the TWinApplication (once) and initialises it.
void CreateApplication();

LRESULT CALLBACK AppWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

void Initialize_winApplication();
void Finalize_winApplication();

}  // namespace app
