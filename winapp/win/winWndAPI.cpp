// The window API layer and window subclassing.
#include "winapp/win/winWndAPI.h"

#include <cstring>

namespace app {

namespace {
// Constant-initialized, as is WndAPI below, so window calls work even from other files' static
// constructors.
constinit TWndAPI DefaultWndAPI;
constinit bool WndAPIInitialized = false;
// One slot per thread: an exception is raised again on the thread whose window procedure caught
// it.
thread_local std::exception_ptr PendingWndException;
}  // namespace

constinit TWndAPI* WndAPI = &DefaultWndAPI;
constinit uint32_t MainThreadId = 0;
// Head of the hook chain. It has no lock, which is why hooking and unhooking assert the main
// thread.
constinit TWndHook* WndHooks = nullptr;

void StoreWndException(std::exception_ptr E) {
  // The first one wins: it is the cause, later ones are usually consequences.
  if (!PendingWndException) PendingWndException = std::move(E);
}

void RaisePendingWndException() {
  // The slot is emptied before the throw, so an exception is raised once and the next one can be
  // stored. With nothing pending this does nothing.
  if (PendingWndException) std::rethrow_exception(std::exchange(PendingWndException, nullptr));
}

// A plain table lookup: 3 gives SW_RESTORE, while -1 or 12 fall outside the table and give
// SW_SHOWNORMAL.
int32_t ShowIndexToCommand(int32_t ShowIndex) {
  static constexpr int32_t Commands[12] = {SW_HIDE,         SW_SHOWMAXIMIZED,   SW_MINIMIZE,  SW_RESTORE,
                                           SW_SHOW,         SW_SHOWDEFAULT,     SW_MAXIMIZE,  SW_SHOWMINIMIZED,
                                           SW_SHOWMINNOACTIVE, SW_SHOWNA,       SW_SHOWNOACTIVATE, SW_SHOWNORMAL};
  return (ShowIndex >= 0 && ShowIndex < 12) ? Commands[ShowIndex] : SW_SHOWNORMAL;
}

// ---------------------------------------------------------------------------------------------
// TWndAPI

char16_t* TWndAPI::AllocWideBuffer(int32_t Count) {
  // At least one unit is allocated, so a zero or negative Count still gives a buffer that can be
  // freed.
  return new char16_t[static_cast<size_t>(Count < 1 ? 1 : Count)];
}

// The array delete matches AllocWideBuffer's new char16_t[]; a descendant that replaces one of the
// two must replace the other.
void TWndAPI::FreeBuffer(void* Buffer) { delete[] static_cast<char16_t*>(Buffer); }

char16_t* TWndAPI::StrToWideBuffer(const std::u16string& S) {
  if (S.empty()) return nullptr;
  // One unit more than the text, for the terminating zero. The caller owns the buffer and gives it
  // back through FreeBuffer.
  char16_t* P = AllocWideBuffer(Length(S) + 1);
  std::memcpy(P, S.data(), S.size() * sizeof(char16_t));
  P[S.size()] = 0;
  return P;
}

void TWndAPI::WideBufferToStr(std::u16string& S, const char16_t* Buffer, int32_t Len) {
  // Null reads as the empty string, the counterpart of StrToWideBuffer's null for an empty one.
  if (!Buffer) {
    S.clear();
    return;
  }
  if (Len < 0) {
    Len = 0;
    while (Buffer[Len] != 0) ++Len;
  }
  S.assign(Buffer, static_cast<size_t>(Len));
}

uint16_t TWndAPI::RegisterClass(const WNDCLASSW& WndClass) { return ::RegisterClassW(&WndClass); }

bool TWndAPI::UnregisterClass(const std::u16string& Name, HINSTANCE Instance) {
  return ::UnregisterClassW(AsWide(Name), Instance) != 0;
}

HWND TWndAPI::CreateWindow(const TWndCreateRec& Rec, void* Param) {
  return ::CreateWindowExW(Rec.ExStyle, AsWide(Rec.ClassName), AsWide(Rec.WindowName), Rec.Style, Rec.X, Rec.Y,
                         Rec.Width, Rec.Height, Rec.Parent, nullptr, ::GetModuleHandleW(nullptr), Param);
}

bool TWndAPI::DestroyWindow(HWND Window) {
  const bool R = ::DestroyWindow(Window) != 0;
  // WM_DESTROY and WM_NCDESTROY are handled inside the system call, so an exception stored by
  // their handlers surfaces here.
  RaisePendingWndException();
  return R;
}

// The answer depends on Direct: with it, whether the window was visible before; without it,
// whether the placement could be read and written. The second way changes only the show command
// and writes the rest of the placement back as read.
bool TWndAPI::ShowWindow(HWND Window, int32_t ShowIndex, bool Direct) {
  const int32_t Cmd = ShowIndexToCommand(ShowIndex);
  if (Direct) return ::ShowWindow(Window, Cmd) != 0;
  WINDOWPLACEMENT P = {};
  P.length = sizeof(P);
  if (!::GetWindowPlacement(Window, &P)) return false;
  P.showCmd = static_cast<UINT>(Cmd);
  return ::SetWindowPlacement(Window, &P) != 0;
}

LRESULT TWndAPI::CallWindowProc(WNDPROC OldProc, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  return ::CallWindowProcW(OldProc, Window, Message, WParam, LParam);
}

LRESULT TWndAPI::DefWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  return ::DefWindowProcW(Window, Message, WParam, LParam);
}

// WM_QUIT makes the system call return 0, so false ends a message loop.
bool TWndAPI::GetMessage(MSG& Msg, HWND Window, UINT Min, UINT Max) {
  // -1 (an invalid window filter) is not a message either.
  return ::GetMessageW(&Msg, Window, Min, Max) > 0;
}

bool TWndAPI::PeekMessage(MSG& Msg, HWND Window, UINT Min, UINT Max, UINT RemoveFlags) {
  const bool R = ::PeekMessageW(&Msg, Window, Min, Max, RemoveFlags) != 0;
  RaisePendingWndException();  // sent messages are handled inside the peek
  return R;
}

bool TWndAPI::PostMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  return ::PostMessageW(Window, Message, WParam, LParam) != 0;
}

LRESULT TWndAPI::SendMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  const LRESULT R = ::SendMessageW(Window, Message, WParam, LParam);
  RaisePendingWndException();
  return R;
}

bool TWndAPI::SendNotifyMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  return ::SendNotifyMessageW(Window, Message, WParam, LParam) != 0;
}

bool TWndAPI::TranslateMessage(const MSG& Msg) { return ::TranslateMessage(&Msg) != 0; }

LRESULT TWndAPI::DispatchMessage(const MSG& Msg) {
  const LRESULT R = ::DispatchMessageW(&Msg);
  RaisePendingWndException();
  return R;
}

void TWndAPI::GetWindowText(std::u16string& S, HWND Window) {
  const int N = ::GetWindowTextLengthW(Window);
  if (N <= 0) {
    S.clear();
    return;
  }
  // Room for the terminating zero as well. The reported length may exceed the real text, so the
  // buffer is cut to what was actually copied.
  std::u16string Buf(static_cast<size_t>(N) + 1, u'\0');
  const int Got = ::GetWindowTextW(Window, AsWide(Buf), N + 1);
  Buf.resize(static_cast<size_t>(Got < 0 ? 0 : Got));
  S = std::move(Buf);
}

bool TWndAPI::SetWindowText(HWND Window, const std::u16string& S) { return ::SetWindowTextW(Window, AsWide(S)) != 0; }

LONG_PTR TWndAPI::GetWindowLongPtr(HWND Window, int32_t Index) { return ::GetWindowLongPtrW(Window, Index); }

LONG_PTR TWndAPI::SetWindowLongPtr(HWND Window, int32_t Index, LONG_PTR Value) {
  return ::SetWindowLongPtrW(Window, Index, Value);
}

void TWndAPI::GetWindowBounds(TRect& Rect, HWND Window) {
  RECT R = {};
  WINDOWPLACEMENT P = {};
  P.length = sizeof(P);
  // A minimized window's own rectangle is that of its icon state, so the restored position is used
  // instead.
  if (::IsIconic(Window) && ::GetWindowPlacement(Window, &P))
    R = P.rcNormalPosition;
  else
    ::GetWindowRect(Window, &R);
  // Child bounds are given in the parent's client coordinates: with the parent's client origin at
  // screen (100, 50), a child at (110, 70)-(210, 120) becomes (10, 20)-(110, 70).
  if ((::GetWindowLongPtrW(Window, GWL_STYLE) & WS_CHILD) != 0) {
    POINT Pts[2] = {{R.left, R.top}, {R.right, R.bottom}};
    HWND Parent = ::GetParent(Window);
    ::ScreenToClient(Parent, &Pts[0]);
    ::ScreenToClient(Parent, &Pts[1]);
    R = {Pts[0].x, Pts[0].y, Pts[1].x, Pts[1].y};
  }
  Rect = RectFromWin(R);
}

int32_t TWndAPI::MessageBox(HWND Window, const std::u16string& Text, const std::u16string& Caption, uint32_t Type) {
  return ::MessageBoxW(Window, AsWide(Text), AsWide(Caption), Type);
}

uint32_t TWndAPI::RegisterWindowMessage(const std::u16string& Name) { return ::RegisterWindowMessageW(AsWide(Name)); }

// ---------------------------------------------------------------------------------------------
// Subclassing

namespace {

// Searches from the newest hook; null when Window has none.
TWndHook* FindHook(HWND Window) {
  for (TWndHook* H = WndHooks; H; H = H->Next)
    if (H->Window == Window) return H;
  return nullptr;
}

// P walks the links themselves, so removing the head needs no special case. The chain's hold on
// Hook ends here, and callers must not use it afterwards.
void UnlinkHook(TWndHook* Hook) {
  for (TWndHook** P = &WndHooks; *P; P = &(*P)->Next)
    if (*P == Hook) {
      *P = Hook->Next;
      Free(Hook);
      return;
    }
}

// True only while our procedure is the topmost one; a later subclass makes it false.
bool IsHookedProcOf(HWND Window) {
  return reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(Window, GWLP_WNDPROC)) == &HookedWndProc;
}

// The hook leaves the window: the old procedure goes back unless another subclass sits on top,
// in which case the hook stays in the chain and only forwards from now on.
void TryTakeOut(TWndHook* Hook) {
  const bool Exists = ::IsWindow(Hook->Window) != 0;
  if (Exists && !IsHookedProcOf(Hook->Window)) return;
  // The old procedure goes back while the hook is still linked, because HookedWndProc answers 0
  // for a window it cannot find. A window that no longer exists has nothing to restore.
  if (Exists) ::SetWindowLongPtrW(Hook->Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Hook->OldProc));
  UnlinkHook(Hook);
}

}  // namespace

WNDPROC TWndAPI::HookWindow(HWND Window, TWndMethod AMethod) {
  APP_ASSERT(::GetCurrentThreadId() == MainThreadId);
  APP_ASSERT(::IsWindow(Window) != 0);
  RefPtr<TWndHook> H = New<TWndHook>();
  H->Window = Window;
  H->Method = AMethod;
  // Linked before the switch so that messages sent during SetWindowLongPtr find it.
  H->Next = WndHooks;
  // The chain takes over the reference; UnlinkHook gives it up.
  TWndHook* Raw = H.Detach();
  WndHooks = Raw;
  Raw->OldProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookedWndProc)));
  return Raw->OldProc;
}

void TWndAPI::UnhookWindow(HWND Window, WNDPROC OldProc) {
  APP_ASSERT(::GetCurrentThreadId() == MainThreadId);
  APP_ASSERT(OldProc != nullptr);
  TWndHook* H = FindHook(Window);
  // The hook may already be gone, for example taken out after WM_DESTROY.
  if (!H) return;
  APP_ASSERT(H->OldProc == OldProc);
  // Without a method the hook merely forwards, which keeps messages flowing if TryTakeOut has to
  // leave it under another subclass.
  H->Method = {};
  TryTakeOut(H);
}

LRESULT CALLBACK HookedWndProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  TWndHook* H = FindHook(Window);
  if (!H) return 0;
  try {
    if (H->Method) {
      TWndMessage M{Window, Message, WParam, LParam, 0};
      // The method's return value is the final answer. The old procedure is not called here, so a
      // method that wants it must pass the message on itself, using the procedure HookWindow
      // returned.
      const LRESULT R = H->Method(M);
      if (Message == WM_DESTROY) {
        // The method's object may be gone after its window; look the hook up again.
        if (TWndHook* Again = FindHook(Window)) {
          Again->Method = {};
          TryTakeOut(Again);
        }
      }
      return R;
    }
    const WNDPROC Old = H->OldProc;
    // H may be freed during this call, so it is not touched again; the hook is looked up anew. A
    // hook still without a method then tries to leave, as the subclass above it may have gone.
    const LRESULT R = ::CallWindowProcW(Old, Window, Message, WParam, LParam);
    if (TWndHook* Again = FindHook(Window); Again && !Again->Method) {
      // The last message of the window: it is as good as gone, so a hook left under a foreign
      // subclass leaves too, rather than wait for a later window with the same handle.
      if (Message == WM_NCDESTROY)
        UnlinkHook(Again);
      else
        TryTakeOut(Again);
    }
    return R;
  } catch (...) {
    // Kept for DispatchMessage, SendMessage, PeekMessage or DestroyWindow to raise once the system
    // call is over.
    StoreWndException(std::current_exception());
    return 0;
  }
}

void Initialize_winWndAPI() {
  if (WndAPIInitialized) return;
  WndAPIInitialized = true;
  // Must run on the main thread before the first HookWindow, whose assertion compares against this
  // id; later calls leave it unchanged.
  MainThreadId = ::GetCurrentThreadId();
}

}  // namespace app
