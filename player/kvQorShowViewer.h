// The show viewer's placement of its window. A show asks for a window when it opens (the
// engine's event 17: width, height, mode); the viewer places the form once per request: full
// screen on the chosen monitor (or the whole desktop), or a window of the show's size, with or
// without a border, shrunk to fit the monitor and centred on it.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/kvIni.h"

namespace app {

// What a show asks of the window. Mode: 0 full screen, 1 window with border, 2 window without.
struct TShowWindowRequest {
  int32_t Width = 1920;
  int32_t Height = 1080;
  int32_t Mode = 0;
};

// From the show's [Main] options: "opt_scr_full" 1 (the default) takes ScreenSize full screen;
// otherwise "opt_scr_width" x "opt_scr_height" (1920 x 1080 by default), bordered only when
// "opt_scr_full" is 0 and "opt_withoutborder" (true by default) is off.
TShowWindowRequest ReadShowWindowRequest(TIniFile* Project, const TPoint& ScreenSize);

struct TShowWindowPlacement {
  TRect Bounds;          // the form's bounds
  bool MoveFirst = false;  // full screen only: the window is first moved, keeping its size, to
  TRect MovedBounds;       // these bounds on the target monitor, then made full screen there
};

// Area: the monitor (or desktop) the show plays on. NonClient: the border's size for mode 1
// (outer size less client size). Current: the form's bounds now.
TShowWindowPlacement PlaceShowWindow(const TShowWindowRequest& Request, const TRect& Area, const TPoint& NonClient,
                                     const TRect& Current);

}  // namespace app
