// The window API layer: every Win32 window call of the framework goes through the replaceable
// TWndAPI object, so a descendant put into WndAPI takes them all over; plus the program's
// window subclassing (TWndHook), which routes a window's messages to a method of an object.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/win/WinApi.h"

// TWndAPI's operations carry the Win32 names; the A/W macros would rename them.
#undef CallWindowProc
#undef DefWindowProc
#undef DispatchMessage
#undef GetWindowLongPtr
#undef PeekMessage
#undef PostMessage
#undef RegisterWindowMessage
#undef SendMessage
#undef SendNotifyMessage
#undef SetWindowLongPtr

namespace app {

// The program's rectangles and the system's, field for field.
inline TRect RectFromWin(const RECT& R) { return {R.left, R.top, R.right, R.bottom}; }
inline RECT RectToWin(const TRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }

// Whether Window exists and belongs to the calling thread (its messages are this thread's).
inline bool IsThreadWindow(HWND Window) {
  return Window && GetWindowThreadProcessId(Window, nullptr) == GetCurrentThreadId();
}

// Message record handed to window methods; Result is what the window procedure returns.
struct TWndMessage {
  HWND Window = nullptr;
  uint32_t Message = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// A window method: handles one message of a window and answers the procedure's result.
using TWndMethod = Method<LRESULT(TWndMessage& Msg)>;

// Window creation record.
struct TWndCreateRec {
  std::u16string ClassName;
  std::u16string WindowName;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  HWND Parent = nullptr;
  HINSTANCE Instance = nullptr;
};

// The window calls. It holds no data and is never created per use: WndAPI points at one
// instance for the program's life, and a test or a special host may point it at a descendant.
class TWndAPI {
public:
  constexpr TWndAPI() = default;

  virtual char16_t* AllocWideBuffer(int32_t Count);
  virtual void FreeBuffer(void* Buffer);
  // A new zero-terminated copy of S; null for an empty string.
  virtual char16_t* StrToWideBuffer(const std::u16string& S);
  // S := Length units of Buffer, or up to the terminating zero when Length < 0.
  virtual void WideBufferToStr(std::u16string& S, const char16_t* Buffer, int32_t Length);
  virtual uint16_t RegisterClass(const WNDCLASSW& WndClass);
  virtual bool UnregisterClass(const std::u16string& Name, HINSTANCE Instance);
  virtual HWND CreateWindow(const TWndCreateRec& Rec, void* Param);
  virtual bool DestroyWindow(HWND Window);
  // ShowIndex 0..11 maps to SW_HIDE .. SW_SHOWNORMAL (see ShowIndexToCommand).
  virtual bool ShowWindow(HWND Window, int32_t ShowIndex, bool Direct);
  virtual LRESULT CallWindowProc(WNDPROC OldProc, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  virtual LRESULT DefWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  virtual bool GetMessage(MSG& Msg, HWND Window, UINT Min, UINT Max);
  virtual bool PeekMessage(MSG& Msg, HWND Window, UINT Min, UINT Max, UINT RemoveFlags);
  virtual bool PostMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  virtual LRESULT SendMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  virtual bool SendNotifyMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  virtual bool TranslateMessage(const MSG& Msg);
  virtual LRESULT DispatchMessage(const MSG& Msg);
  virtual void GetWindowText(std::u16string& S, HWND Window);
  virtual bool SetWindowText(HWND Window, const std::u16string& S);
  virtual LONG_PTR GetWindowLongPtr(HWND Window, int32_t Index);
  virtual LONG_PTR SetWindowLongPtr(HWND Window, int32_t Index, LONG_PTR Value);
  virtual void GetWindowBounds(TRect& Rect, HWND Window);
  virtual int32_t MessageBox(HWND Window, const std::u16string& Text, const std::u16string& Caption, uint32_t Type);
  virtual uint32_t RegisterWindowMessage(const std::u16string& Name);

  // Subclasses Window so that its messages go to Method; returns the replaced procedure.
  WNDPROC HookWindow(HWND Window, TWndMethod AMethod);
  // Undoes HookWindow; OldProc must be the procedure HookWindow returned.
  void UnhookWindow(HWND Window, WNDPROC OldProc);
};

int32_t ShowIndexToCommand(int32_t ShowIndex);

// One subclassed window. All hooks form one chain, newest first.
class TWndHook : public TRefObject {
  using inherited = TRefObject;

public:
  TWndHook* Next = nullptr;
  HWND Window = nullptr;
  TWndMethod Method;
  WNDPROC OldProc = nullptr;
};

extern TWndAPI* WndAPI;
// The thread that ran the program's start-up.
extern uint32_t MainThreadId;
extern TWndHook* WndHooks;

LRESULT CALLBACK HookedWndProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

// Window procedures are C frames: an exception escaping a window method is kept here and
// raised again by TWndAPI::DispatchMessage / SendMessage once the system call has returned.
void StoreWndException(std::exception_ptr E);
void RaisePendingWndException();

void Initialize_winWndAPI();

}  // namespace app
