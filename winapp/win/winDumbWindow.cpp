// Hidden pop-up windows: class "TDumbWindow", subclassed onto the object's window method.
#include "winapp/win/winDumbWindow.h"

namespace app {

constinit TDumbWindow* CreatingDumbWindow = nullptr;

namespace {
constinit bool DumbClassRegistered = false;
}

// Serves a window only until the hook takes over. With no object waiting it returns 0, which for
// WM_NCCREATE refuses the window, so windows of this class are made through CreateHandle.
LRESULT CALLBACK DumbClassProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  TDumbWindow* W = CreatingDumbWindow;
  if (!W) return 0;
  // The first message of the window being created: from here on the hook routes messages.
  CreatingDumbWindow = nullptr;
  // Handle is set before WindowMethod runs, so a derived WndProc can use it from the first message
  // on.
  W->Handle = Window;
  W->HookWindow = Window;
  W->SavedProc = WndAPI->HookWindow(Window, BindMethod<&TDumbWindow::WindowMethod>(W));
  try {
    TWndMessage M{Window, Message, WParam, LParam, 0};
    return W->WindowMethod(M);
  } catch (...) {
    StoreWndException(std::current_exception());
    return 0;
  }
}

void TDumbWindow::AfterConstruction() {
  inherited::AfterConstruction();
  CreateHandle();
}

void TDumbWindow::CreateHandle() {
  // A second call does nothing while the window exists. After WM_DESTROY has cleared Handle, the
  // next call, also one from SetBounds, makes a new window.
  if (Handle) return;
  if (!DumbClassRegistered) {
    WNDCLASSW C = {};
    C.lpfnWndProc = &DumbClassProc;
    C.hInstance = GetModuleHandleW(nullptr);
    C.lpszClassName = L"TDumbWindow";
    APP_ASSERT(WndAPI->RegisterClass(C) != 0);
    DumbClassRegistered = true;
  }
  TWndCreateRec R;
  R.ClassName = u"TDumbWindow";
  R.Style = WS_POPUP;
  R.ExStyle = WS_EX_TOOLWINDOW;
  CreatingDumbWindow = this;
  WndAPI->CreateWindow(R, nullptr);
  // Cleared again in case creation failed before any message picked the object up.
  CreatingDumbWindow = nullptr;
  APP_ASSERT(Handle != nullptr);
}

void TDumbWindow::SetBounds(const TRect& Rect) {
  CreateHandle();
  SetWindowPos(Handle, nullptr, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(),
               SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
}

void TDumbWindow::WndProc(TWndMessage& Msg) {
  Msg.Result = WndAPI->DefWindowProc(Msg.Window, Msg.Message, Msg.WParam, Msg.LParam);
}

LRESULT TDumbWindow::WindowMethod(TWndMessage& Msg) {
  Msg.Result = 0;
  WndProc(Msg);
  // Cleared only after WndProc, which may still need the handle while it deals with WM_DESTROY.
  if (Msg.Message == WM_DESTROY) Handle = nullptr;
  return Msg.Result;
}

void TDumbWindow::Dispose() {
  if (Handle) WndAPI->DestroyWindow(Handle);
  Handle = nullptr;
  // HookWindow keeps its value when WM_DESTROY clears Handle, so the binding to this object can
  // still be removed before the object goes.
  if (HookWindow && SavedProc) WndAPI->UnhookWindow(HookWindow, SavedProc);
  HookWindow = nullptr;
  inherited::Dispose();
}

}  // namespace app
