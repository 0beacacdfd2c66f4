// The device drawer behind a drawn form's surface: it keeps the target rectangle in the window
// and the rectangle made dirty since the last paint, fills and places images, and shows a
// rectangle of what it drew. The software drawer and the Direct3D drawer implement it.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvRectUtils.h"
#include "imaging/kvBitmap.h"
#include "winapp/kvDrawSurface.h"

namespace app {

class TImage;

// What a presentation is to show: a rectangle of a window, in its client coordinates.
class TRefreshParams : public TRefObject {
  using inherited = TRefObject;

public:
  void* Window = nullptr;
  TRect Rect;
};

class TDevDrawer : public TRefObject {
  using inherited = TRefObject;

public:
  TPoint Origin;           // the target's top-left in window client coordinates
  TBitmapSize Size;        // the target's width and height
  void* Window = nullptr;  // the native window presented to
  TRect DirtyRect;         // the union of what was invalidated since the last EndPaint

  virtual bool IsDirect3D() { return false; }
  virtual void SetTarget(void* AWindow, const TRect& Rect);
  virtual void Invalidate(const TRect& Rect);
  virtual void BeginPaint() {}
  virtual void FillRect(const TRect& Rect, uint32_t Color) = 0;
  virtual void DrawImage(TImage* Image, const TRect& ClipRect, TDrawState& State) = 0;
  // Hands out the dirty rectangle and empties it.
  virtual void EndPaint(TRect& Rect);
  // Shows Params.Rect; true when it was shown.
  virtual bool Present(TRefreshParams* /*Params*/) { return false; }

  TRect GetBounds() const;
};

}  // namespace app
