// The Win32 application object and its message loop.
#include "winapp/win/winApplication.h"

#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"
#include "winapp/kvThreadTimer.h"
#include "winapp/kvTimer2.h"
#include "winapp/win/kxScreen.h"
#include "winapp/win/winWndAPI.h"
#include "winapp/win/winWndUtils.h"

namespace app {

constinit TCustomWinApplication* CustomWinApplication = nullptr;
constinit TWinApplication* WinApplication = nullptr;
constinit TClipbrdNotifier* ClipboardNotifiers = nullptr;
constinit uint32_t AppMessageId = 0;
constinit std::atomic<int32_t> ProcessExitCode{0};

namespace {
constinit bool WinApplicationInitialized = false;
constexpr const wchar_t* AppClassName = L"TWinApplication";

// Oldest first: the chain is newest first, so the tail is told first.
void TellClipboardNotifiers(TClipbrdNotifier* N) {
  if (!N) return;
  RefPtr<TClipbrdNotifier> Hold(N);
  TellClipboardNotifiers(N->Next);
  N->Changed();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// TCustomWinApplication

TCustomWinApplication::TCustomWinApplication() {
  APP_ASSERT(CustomWinApplication == nullptr);
  CustomWinApplication = this;
  WakeEvent = New<TEvent>();
  Lock = New<TCriticalSection>();
  APP_ASSERT(HookManager != nullptr);
  const uint32_t Ids[] = {AppMessageId};
  HookManager->AddHook(this, Ids, BindMethod<&TCustomWinApplication::HandleAppMessage>(this));
}

void TCustomWinApplication::Dispose() {
  APP_ASSERT(Finalized.load(), u"Application MUST be finalesed before destroy!");
  if (HookManager) {
    const uint32_t Ids[] = {AppMessageId};
    HookManager->RemoveHook(this, Ids, BindMethod<&TCustomWinApplication::HandleAppMessage>(this));
  }
  Listeners.Reset();
  Lock.Reset();
  WakeEvent.Reset();
  if (CustomWinApplication == this) CustomWinApplication = nullptr;
  inherited::Dispose();
}

bool TCustomWinApplication::NotifyPosted(int32_t ASeq) {
  if (Finalized.load()) return false;
  if (Draining.load()) {
    // The utility window is gone or going; the drain dispatches the queue itself.
    WakeEvent->SetEvent();
    return true;
  }
  // Without the utility window the post would land in the calling thread's own queue, where
  // nobody dispatches it; a refused post (the system's quota of queued messages) would strand
  // the event. Either way the caller takes the event back: Post drops it, Send returns.
  HWND Window = GetHandle();
  return Window && WndAPI->PostMessage(Window, AppMessageId, static_cast<WPARAM>(static_cast<intptr_t>(ASeq)), 0);
}

void TCustomWinApplication::Initialize() { CreateUtilityWindow(); }

void TCustomWinApplication::ProcessMessages() { PumpMessages(0, 0); }

int32_t TCustomWinApplication::PumpMessages(uint32_t, uint32_t) { return 0; }

void TCustomWinApplication::AddListener(TRefObject* Obj) {
  ScopedEnter Guard(*Lock);
  if (!Listeners) Listeners = New<TList>();
  Listeners->Add(Obj);
}

void TCustomWinApplication::RemoveListener(TRefObject* Obj) {
  {
    ScopedEnter Guard(*Lock);
    APP_ASSERT(Listeners != nullptr);
    APP_ASSERT(Listeners->Remove(Obj) >= 0);
    if (Listeners->Count == 0) Listeners.Reset();
  }
  // Shortens the drain's wait.
  WakeEvent->SetEvent();
}

void TCustomWinApplication::HandleAppMessage(HWND WindowHandle, TMessageRec* Msg, bool* Handled) {
  *Handled = true;
  APP_ASSERT(DispatchPosted(static_cast<int32_t>(static_cast<uint32_t>(Msg->WParam))));
  // Under a flood of posted events mouse input must still get through.
  if (Msg->Message >= WM_USER && WindowHandle == GetHandle() && NativeModalDepth.load() == 0 &&
      GetCapture() == nullptr)
    PumpMessages(WM_MOUSEFIRST, WM_MOUSELAST);
}

void TCustomWinApplication::WaitPumping(uint32_t TimeoutMs) {
  // Windows keep answering while the drain waits (no "not responding"), and a worker that
  // sends a message to one of them (a Direct3D device changing its display mode does) is
  // served instead of blocking until the drain gives up.
  const int64_t Start = GetClockMs();
  HANDLE Wake = static_cast<HANDLE>(WakeEvent->GetHandle());
  for (;;) {
    const int64_t Elapsed = GetClockMs() - Start;
    if (Elapsed >= TimeoutMs) return;
    const DWORD R =
        MsgWaitForMultipleObjectsEx(1, &Wake, static_cast<DWORD>(TimeoutMs - Elapsed), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (R == WAIT_OBJECT_0) {
      WakeEvent->ResetEvent();
      return;
    }
    if (R != WAIT_OBJECT_0 + 1) return;  // time-out (or a failed wait: the caller polls again)
    PumpMessages(0, 0);
  }
}

void TCustomWinApplication::Finalize() {
  Draining.store(true);
  const int64_t Start = GetClockMs();
  bool TimedOut = true;
  while (GetClockMs() - Start < 30000) {
    DispatchAllPosted();
    {
      ScopedEnter Guard(*Lock);
      if (!Listeners) {
        TimedOut = false;
        break;
      }
    }
    WaitPumping(100);
  }
  Finalized.store(true);
  DispatchAllPosted();
  if (TimedOut) {
    try {
      AssertionFailed(std::u16string(), __FILE__, __LINE__);
    } catch (const EAssertionFailed& E) {
      ShowExceptionMessage(&E);
    }
    ExitProcess(static_cast<UINT>(ProcessExitCode.load()));
  }
}

// ---------------------------------------------------------------------------------------------
// TWinApplication

TWinApplication::TWinApplication() {
  APP_ASSERT(WinApplication == nullptr);
  WinApplication = this;
}

void TWinApplication::Dispose() {
  if (Handle) {
    // Finalize did not run; the window must not outlive its object.
    WndAPI->DestroyWindow(Handle);
    Handle = nullptr;
  }
  if (WinApplication == this) WinApplication = nullptr;
  inherited::Dispose();
}

bool TWinApplication::Terminated() { return QuitReceived.load(); }

std::u16string TWinApplication::GetTitle() { return Title; }

void TWinApplication::SetTitle(const std::u16string& Value) {
  Title = Value;
  if (Handle) WndAPI->SetWindowText(Handle, Title);
}

HWND TWinApplication::GetHandle() { return Handle; }

void TWinApplication::SetClipboardListening(bool Enable) {
  if (!Handle) return;
  if (Enable)
    AddClipboardListener(Handle);
  else
    RemoveClipboardListener(Handle);
}

void TWinApplication::CreateUtilityWindow() {
  WNDCLASSW C = {};
  C.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  C.lpfnWndProc = &AppWindowProc;
  C.hInstance = GetModuleHandleW(nullptr);
  C.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  C.lpszClassName = AppClassName;
  if (WndAPI->RegisterClass(C) == 0) RaiseLastError();
  TWndCreateRec R;
  R.ClassName = u"TWinApplication";
  R.Style = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  R.ExStyle = WS_EX_TOOLWINDOW;
  Handle = WndAPI->CreateWindow(R, nullptr);
  if (!Handle) RaiseLastError();
  if (!Title.empty()) WndAPI->SetWindowText(Handle, Title);
  if (ClipboardNotifiers) SetClipboardListening(true);
}

void TWinApplication::Terminate() {
  TApplication::Terminate();
  if (QuitPosted.load()) return;
  if (GetCurrentThreadId() == MainThreadId) {
    PostQuitMessage(0);
    QuitPosted.store(true);
  } else {
    // A failed post may be retried by a later Terminate.
    QuitPosted.store(PostThreadMessageW(MainThreadId, WM_QUIT, 0, 0) != 0);
  }
}

void TWinApplication::HandleMessage(MSG& Msg) {
  try {
    if (Msg.message == WM_MOUSEWHEEL) {
      const uint32_t Packed = static_cast<uint32_t>(static_cast<uint64_t>(Msg.lParam));
      POINT P = {static_cast<int16_t>(Packed & 0xFFFF), static_cast<int16_t>(Packed >> 16)};
      HWND Under = WindowFromPoint(P);
      if (Under != Msg.hwnd && IsThreadWindow(Under))
        Msg.hwnd = Under;
    }
    WndAPI->TranslateMessage(Msg);
    WndAPI->DispatchMessage(Msg);
  } catch (...) {
    if (HWND Cap = GetCapture()) WndAPI->SendMessage(Cap, WM_CANCELMODE, 0, 0);
    // Where the program wants it (ExceptionReportHook); by default the exception's message.
    ReportCurrentException();
  }
}

void TWinApplication::Run() {
  MSG Msg = {};
  do {
    if (!WndAPI->GetMessage(Msg, nullptr, 0, 0))
      QuitReceived.store(true);
    else
      HandleMessage(Msg);
  } while (!Terminated());
  // The stopping event: its handlers shut down while the queue still works.
  Dispatch(this, 0, nullptr);
  Finalize();
}

int32_t TWinApplication::PumpMessages(uint32_t MinMessage, uint32_t MaxMessage) {
  int32_t Count = 0;
  MSG Msg = {};
  while (WndAPI->PeekMessage(Msg, nullptr, MinMessage, MaxMessage, PM_REMOVE)) {
    ++Count;
    if (Msg.message == WM_QUIT) {
      QuitReceived.store(true);
      break;
    }
    HandleMessage(Msg);
  }
  return Count;
}

void TWinApplication::Finalize() {
  Draining.store(true);  // before the window goes, so that no post is refused meanwhile
  if (ClipboardNotifiers) SetClipboardListening(false);
  if (Handle) WndAPI->DestroyWindow(Handle);
  WndAPI->UnregisterClass(u"TWinApplication", GetModuleHandleW(nullptr));
  Handle = nullptr;
  inherited::Finalize();
}

// ---------------------------------------------------------------------------------------------
// The utility window's procedure

LRESULT CALLBACK AppWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  try {
    if (Message == WM_CLIPBOARDUPDATE && WinApplication && Window == WinApplication->Handle)
      TellClipboardNotifiers(ClipboardNotifiers);
    // Every top-level window hears of it, the hidden one too: monitors came or went.
    if (Message == WM_DISPLAYCHANGE) DisplayChanged();
    TMessageRec Rec{Message, WParam, LParam, 0};
    bool Handled = false;
    if (HookManager) HookManager->PreDispatch(Application, Window, &Rec, &Handled);
    const LRESULT Result = Handled ? Rec.Result : DefWindowProcW(Window, Message, WParam, LParam);
    Rec.Result = Result;
    if (HookManager) HookManager->PostDispatch(Application, Window, &Rec);
    return Result;
  } catch (...) {
    StoreWndException(std::current_exception());
    return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// TClipbrdNotifier

TClipbrdNotifier::TClipbrdNotifier() {
  Next = ClipboardNotifiers;
  ClipboardNotifiers = this;
  if (!Next && CustomWinApplication) CustomWinApplication->SetClipboardListening(true);
}

void TClipbrdNotifier::Changed() {
  if (OnChange) OnChange(this);
}

void TClipbrdNotifier::Dispose() {
  bool Found = false;
  for (TClipbrdNotifier** P = &ClipboardNotifiers; *P; P = &(*P)->Next)
    if (*P == this) {
      *P = Next;
      Found = true;
      break;
    }
  APP_ASSERT(Found);
  Next = nullptr;
  OnChange = {};
  if (!ClipboardNotifiers && CustomWinApplication) CustomWinApplication->SetClipboardListening(false);
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void CreateApplication() {
  if (WinApplication) return;
  Free(std::exchange(Application, nullptr));
  TWinApplication* App = New<TWinApplication>().Detach();
  App->Initialize();
}

void Finalize_winApplication() {
  if (WinApplication) Free(WinApplication);
  CreateApplicationProc = nullptr;
  AppTimerFactory = nullptr;
  WinApplicationInitialized = false;
}

void Initialize_winApplication() {
  if (WinApplicationInitialized) return;
  WinApplicationInitialized = true;
  Initialize_winWndAPI();
  Initialize_winWndUtils();
  Initialize_winHooks();
  AppMessageId = HookManager->AllocMessageId();
  CreateApplicationProc = &CreateApplication;
  AppTimerFactory = &CreateAppTimer;
  RegisterModuleFinalizer(&Finalize_winApplication);
}

}  // namespace app
