#include "winapp/win/winForms.h"

#include "foundation/kxExceptions.h"
#include "foundation/win/WinApi.h"

namespace app {

void ComputeWindowStyles(uint8_t WindowState, uint8_t BorderStyle, uint8_t BorderIcons, bool Visible,
                         bool StayOnTop, uint32_t& Style, uint32_t& ExStyle) {
  constexpr uint32_t Sizeable = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_THICKFRAME;
  uint8_t Icons = BorderIcons;
  switch (BorderStyle) {
    case 0: Style = WS_POPUP; ExStyle = 0; Icons = 0; break;
    case 1: Style = Sizeable; ExStyle = WS_EX_WINDOWEDGE; break;
    case 2:
    case 3: Style = Sizeable; ExStyle = WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW; break;
    case 4: Style = WS_POPUP | WS_BORDER; ExStyle = WS_EX_WINDOWEDGE; Icons = 0; break;
    case 5: Style = WS_CAPTION; ExStyle = WS_EX_WINDOWEDGE; Icons &= ~4u; break;
    case 6: Style = WS_CAPTION; ExStyle = WS_EX_WINDOWEDGE; Icons &= ~6u; break;
    default:
      Style = 0;
      ExStyle = 0;
      APP_ASSERT(false, u"Invalid border style");
  }
  ExStyle |= WS_EX_CONTROLPARENT;
  if (StayOnTop) ExStyle |= WS_EX_TOPMOST;
  if (Visible) Style |= WS_VISIBLE;
  if (WindowState & 1) Style |= WS_MINIMIZE;
  if (WindowState & 2) Style |= WS_MAXIMIZE;
  if (Icons & 1) {
    Style |= WS_SYSMENU;
    if (Icons & 2) Style |= WS_MINIMIZEBOX;
    if (Icons & 4) Style |= WS_MAXIMIZEBOX;
  }
  if (Icons & 8) ExStyle |= WS_EX_CONTEXTHELP;
}

}  // namespace app
