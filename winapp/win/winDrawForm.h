// GDI presentation of drawn forms: the factory that gives every form with a Win32 window a
// surface painting on WM_PAINT, and, when no other drawer was made, the software drawer whose
// back buffer is a 24-bit DIB section copied to the window with BitBlt. The Direct3D drawer is
// wrapped in the same surface, so both share the WM_PAINT path.
#pragma once

#include <cstdint>

#include "foundation/win/WinApi.h"
#include "imaging/FastDIB.h"
#include "winapp/SysDevDrawer.h"
#include "winapp/kvDrawForm.h"
#include "winapp/win/winForms.h"

namespace app {

// Pixels added on each side of a rectangle a surface presents, clamped to the surface.
inline constexpr int32_t PresentMargin = 32;

class TWinDevDrawer : public TSysDevDrawer {
  using inherited = TSysDevDrawer;

public:
  // The back buffer as the DIB section CreateBitmap made; null while there is none.
  TDibBitmap* GetDib() const;

  // Copies Params.Rect of the back buffer to the window; false for another window, without a
  // DIB back buffer or without a device context.
  bool Present(TRefreshParams* Params) override;
  RefPtr<TSysBitmap> CreateBitmap(int32_t Width, int32_t Height) override;
};

// The presentation of one WM_PAINT: its device context.
class TWinRefreshParams : public TRefreshParams {
  using inherited = TRefreshParams;

public:
  HDC DC = nullptr;
};

class TWinDrawSurface : public TDevDrawSurface {
  using inherited = TDevDrawSurface;

public:
  RefPtr<TWinRefreshParams> RefreshParams;  // reused for every WM_PAINT
  int32_t PaintDepth = 0;      // > 0 while a WM_PAINT runs a paint pass
  int32_t PendingPresent = 0;  // > 0 while PresentRect forces the WM_PAINT that shows the buffer
  // The controller whose WM_PAINT this surface handles (its form owns both); not owned.
  TWinFormController* Controller = nullptr;
  // What the last presents could not show because their WM_PAINT did not come (the window was
  // not visible yet), in window coordinates; the next WM_PAINT inside it shows the back buffer.
  TRect UnshownRect;

  explicit TWinDrawSurface(RefPtr<TDevDrawer> ADrawer);

  void SetTarget(void* Window, const TRect& Rect) override;
  // Invalidates Rect grown by PresentMargin and has the window paint it at once.
  void PresentRect(const TRect& Rect) override;
  // The controller's WM_PAINT: presents the back buffer when a present is pending, otherwise
  // runs a paint pass, unless one is running already.
  void HandleWmPaint(TWinFormController* AController, HWND Window, TMessageRec* Msg, bool& Handled);

protected:
  void Dispose() override;

private:
  bool ForcedPaintCame = false;  // the WM_PAINT PresentRect asked for arrived
};

// The GDI factory of the drawer chain.
bool CreateGdiDrawSurface(TDrawForm* Form, bool UseDirect3D);

void Initialize_winDrawForm();

}  // namespace app
