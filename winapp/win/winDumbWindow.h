// A hidden pop-up window for code that needs a window of its own (the Direct3D device, media
// players): messages go to the virtual WndProc of the object.
#pragma once

#include "winapp/win/winWndAPI.h"

namespace app {

class TDumbWindow : public TRefObject {
  using inherited = TRefObject;

public:
  HWND Handle = nullptr;
  HWND HookWindow = nullptr;
  WNDPROC SavedProc = nullptr;

  // Creates the window when needed and moves it; the window stays hidden.
  void SetBounds(const TRect& Rect);
  void CreateHandle();

  void AfterConstruction() override;

protected:
  virtual void WndProc(TWndMessage& Msg);
  void Dispose() override;

private:
  LRESULT WindowMethod(TWndMessage& Msg);
  friend LRESULT CALLBACK DumbClassProc(HWND, UINT, WPARAM, LPARAM);
};

// The object whose window is being created (read by the class procedure on the first message).
extern TDumbWindow* CreatingDumbWindow;

}  // namespace app
