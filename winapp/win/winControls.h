// Real Win32 child windows where drawn controls will not do (the picture preview of the classic
// open dialog). A TWinControl owns one child window of a class named after the object's class,
// registered once per program with ControlWindowProc; every message reaches the object's
// virtual WindowProc, which passes it on to the procedure the class was made from.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/win/WinApi.h"
#include "winapp/win/winWndAPI.h"

namespace app {

struct TCreateParams {
  std::u16string Caption;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  void* Param = nullptr;  // passed to CreateWindowExW
};

class TWinControl : public TRefObject {
  using inherited = TRefObject;

public:
  HWND Handle = nullptr;              // null once the window is destroyed
  HFONT Font = nullptr;               // the font last set with WM_SETFONT
  WNDPROC ClassWindowProc = nullptr;  // the procedure GetClassParams gave; every message ends there
  WNDPROC OldWndProc = nullptr;       // the procedure replaced when the window was subclassed
  std::u16string FClassName;          // the object's class name, used as the window class name

  // The window is created on ParentWindow once the object exists as a whole.
  explicit TWinControl(HWND ParentWindow) : CreationParent(ParentWindow) {}
  void AfterConstruction() override;

  virtual void GetCreateParams(TCreateParams& Params);
  virtual void GetClassParams(WNDCLASSW& ClassInfo) = 0;
  virtual void WindowProc(TWndMessage& Message);

  // Registers the class when needed and creates the window; raises the system's error on failure.
  void CreateHandle(HWND ParentWindow);
  TRect GetBounds();
  void SetBounds(const TRect& Rect);
  void SetText(const std::u16string& S);
  // Reparents the window and gives it the parent's font.
  void SetParentWindow(HWND Parent);
  void SetVisible(bool Show);

protected:
  void Dispose() override;
  // Destroys the window when it still exists.
  void DestroyHandle();

private:
  HWND CreationParent = nullptr;
  LRESULT HookedProc(TWndMessage& Message);
  friend LRESULT CALLBACK ControlWindowProc(HWND, UINT, WPARAM, LPARAM);
};

// The procedure of every TWinControl class: binds the window being created to its object.
LRESULT CALLBACK ControlWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

}  // namespace app
