// TWinControl: class registration, creation and the message route of native child windows.
#include "winapp/win/winControls.h"

#include "foundation/kxExceptions.h"

namespace app {

namespace {
// The control whose window CreateWindowExW is making; its first message picks it up.
constinit TWinControl* CreationSlot = nullptr;
}  // namespace

LRESULT CALLBACK ControlWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  try {
    APP_ASSERT(GetCurrentThreadId() == MainThreadId);
    // Taking the pointer empties the slot at once, so a control created while this message is
    // handled can use it for itself.
    TWinControl* Control = std::exchange(CreationSlot, nullptr);
    if (!Control) {
      // Only the window's last message comes back here, after its subclass left at WM_DESTROY.
      return DefWindowProcW(Window, Message, WParam, LParam);
    }
    Control->Handle = Window;
    // From here on the hook brings messages to HookedProc. This first one has already been
    // dispatched, so it is handed to WindowProc directly below.
    Control->OldWndProc = WndAPI->HookWindow(Window, BindMethod<&TWinControl::HookedProc>(Control));
    TWndMessage M{Window, Message, WParam, LParam, 0};
    Control->WindowProc(M);
    return M.Result;
  } catch (...) {
    // An exception must not pass through the system's code that called this procedure. It is
    // stored, and CreateHandle raises it once CreateWindowExW has returned.
    StoreWndException(std::current_exception());
    return 0;
  }
}

// Creation waits until construction is over because it calls the virtual GetClassParams,
// GetCreateParams and WindowProc, which must reach the derived class.
void TWinControl::AfterConstruction() {
  inherited::AfterConstruction();
  FClassName = ClassName();
  CreateHandle(CreationParent);
  SetParentWindow(CreationParent);
}

// The window is destroyed before the inherited part is disposed of, as WM_DESTROY still runs
// through this object's WindowProc.
void TWinControl::Dispose() {
  DestroyHandle();
  inherited::Dispose();
}

void TWinControl::DestroyHandle() {
  if (Handle) WndAPI->DestroyWindow(Handle);
  Handle = nullptr;
}

void TWinControl::GetCreateParams(TCreateParams& Params) {
  Params = TCreateParams();
  Params.Style = WS_CHILD;
}

void TWinControl::CreateHandle(HWND ParentWindow) {
  WNDCLASSW Info = {};
  GetClassParams(Info);
  // Read before Info.lpfnWndProc is overwritten below; WindowProc passes messages on to it. It is
  // needed even when the class is already registered.
  ClassWindowProc = Info.lpfnWndProc;
  HINSTANCE Instance = GetModuleHandleW(nullptr);
  WNDCLASSW Registered = {};
  if (!GetClassInfoW(Instance, AsWide(FClassName), &Registered) || Registered.lpfnWndProc != &ControlWindowProc) {
    // A class of that name made with another procedure (a class of an earlier generation).
    UnregisterClassW(AsWide(FClassName), Instance);
    Info.hInstance = Instance;
    Info.lpfnWndProc = &ControlWindowProc;
    Info.lpszClassName = AsWide(FClassName);
    if (WndAPI->RegisterClass(Info) == 0) RaiseLastError();
  }
  TCreateParams P;
  GetCreateParams(P);
  CreationSlot = this;
  HWND W = CreateWindowExW(P.ExStyle, AsWide(FClassName), AsWide(P.Caption), P.Style, P.X, P.Y, P.Width, P.Height,
                           ParentWindow, nullptr, Instance, P.Param);
  // Read at once, because the calls that follow may change the thread's last error.
  const DWORD Error = GetLastError();
  // If creation failed before any message came, the slot would still point here and the next
  // window of such a class would be bound to the wrong object.
  CreationSlot = nullptr;
  // An exception stored while the window was being made takes precedence over the system's error
  // code.
  RaisePendingWndException();
  if (!W) {
    SetLastError(Error);
    RaiseLastError();
  }
  Handle = W;
}

void TWinControl::WindowProc(TWndMessage& Message) {
  if (Message.Message == WM_SETFONT) Font = reinterpret_cast<HFONT>(Message.WParam);
  // A class built on DefWindowProcW remembers no font, so the one recorded from WM_SETFONT is
  // answered here. Without one the class procedure answers.
  if (Message.Message == WM_GETFONT && Font) {
    Message.Result = reinterpret_cast<LRESULT>(Font);
    return;
  }
  Message.Result = CallWindowProcW(ClassWindowProc, Message.Window, Message.Message, Message.WParam, Message.LParam);
  // The window store lets go of the window at WM_DESTROY; the window is gone for this object.
  if (Message.Message == WM_DESTROY || Message.Message == WM_NCDESTROY) Handle = nullptr;
}

LRESULT TWinControl::HookedProc(TWndMessage& Message) {
  WindowProc(Message);
  return Message.Result;
}

// Gives the restored position, for a child window in its parent's client coordinates, and an empty
// result without a window.
TRect TWinControl::GetBounds() {
  WINDOWPLACEMENT P = {};
  P.length = sizeof(P);
  if (!Handle || !GetWindowPlacement(Handle, &P)) return {};
  return RectFromWin(P.rcNormalPosition);
}

void TWinControl::SetBounds(const TRect& Rect) {
  if (!Handle) return;
  SetWindowPos(Handle, nullptr, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top,
               SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
}

void TWinControl::SetText(const std::u16string& S) {
  if (Handle) WndAPI->SetWindowText(Handle, S);
}

// With no parent, or a parent that reports no font, WM_SETFONT carries null, which stands for the
// system font and also clears Font.
void TWinControl::SetParentWindow(HWND Parent) {
  if (!Handle) return;
  SetParent(Handle, Parent);
  const LRESULT ParentFont = Parent ? WndAPI->SendMessage(Parent, WM_GETFONT, 0, 0) : 0;
  WndAPI->SendMessage(Handle, WM_SETFONT, static_cast<WPARAM>(ParentFont), 0);
}

void TWinControl::SetVisible(bool Show) {
  if (Handle) ::ShowWindow(Handle, Show ? SW_SHOW : SW_HIDE);
}

}  // namespace app
