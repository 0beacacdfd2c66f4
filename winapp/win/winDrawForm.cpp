/*
 * Brings a form's back buffer to its Win32 window by way of WM_PAINT. PresentRect invalidates the
 * changed area and forces the message; HandleWmPaint then copies the buffer through the drawer, or
 * runs a paint pass when no finished picture is waiting. Areas whose WM_PAINT did not come are
 * remembered in UnshownRect for a later one. CreateGdiDrawSurface binds surface and controller
 * together, reusing the drawer of a surface the form already has, and Initialize_winDrawForm puts
 * it at the head of the factory chain.
 */
#include "winapp/win/winDrawForm.h"

#include <algorithm>
#include <utility>

namespace app {

namespace {
// The factory that was installed before this one; null when there was none.
constinit TDrawSurfaceFactory NextFactory = nullptr;
constinit bool Installed = false;
}  // namespace

// ---------------------------------------------------------------------------------------------
// TWinDevDrawer

TDibBitmap* TWinDevDrawer::GetDib() const { return dynamic_cast<TDibBitmap*>(BackBuffer.Get()); }

RefPtr<TSysBitmap> TWinDevDrawer::CreateBitmap(int32_t Width, int32_t Height) {
  return CreateDibBitmap(Width, Height, 24);
}

bool TWinDevDrawer::Present(TRefreshParams* Params) {
  TDibBitmap* Dib = GetDib();
  // A false result sends HandleWmPaint on to a paint pass, so the area is still drawn when the
  // buffer cannot be copied.
  if (!Params || Params->Window != Window || !Dib || !Dib->DIB || !Dib->DIB->DC) return false;
  HWND Wnd = static_cast<HWND>(Window);
  auto* WinParams = dynamic_cast<TWinRefreshParams*>(Params);
  // The context from BeginPaint is preferred, as it is clipped to the update region. One taken
  // with GetDC is released here; the other is left to EndPaint.
  HDC DC = WinParams && WinParams->DC ? WinParams->DC : nullptr;
  const bool OwnDC = DC == nullptr;
  if (OwnDC) DC = GetDC(Wnd);
  if (!DC) return false;
  ScopeExit Release([&] {
    if (OwnDC) ReleaseDC(Wnd, DC);
  });
  const TRect& R = Params->Rect;
  // Rect is in window coordinates and the buffer begins at Origin: with Origin.X = 100, a
  // Rect.Left of 110 reads from buffer column 10.
  BitBlt(DC, R.Left, R.Top, R.Width(), R.Height(), static_cast<HDC>(Dib->DIB->DC), R.Left - Origin.X,
         R.Top - Origin.Y, SRCCOPY);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TWinDrawSurface

TWinDrawSurface::TWinDrawSurface(RefPtr<TDevDrawer> ADrawer) : TDevDrawSurface(std::move(ADrawer)) {
  RefreshParams = New<TWinRefreshParams>();
}

void TWinDrawSurface::Dispose() {
  // The controller's handler points here without a reference.
  if (Controller && Controller->PaintHandler == BindMethod<&TWinDrawSurface::HandleWmPaint>(this))
    Controller->PaintHandler = {};
  Controller = nullptr;
  RefreshParams.Reset();
  inherited::Dispose();
}

void TWinDrawSurface::SetTarget(void* Window, const TRect& Rect) {
  // Must be read before the inherited call changes the drawer's target.
  const TRect Before = Drawer ? Drawer->GetBounds() : TRect();
  inherited::SetTarget(Window, Rect);
  // A moved or resized target has a new back buffer: nothing of the old one is left to show.
  if (!Drawer || Drawer->GetBounds() != Before) UnshownRect = TRect();
}

void TWinDrawSurface::PresentRect(const TRect& Rect) {
  if (IsRectEmpty(Rect) || !Drawer) return;
  // In a buffer 60 pixels wide, a rectangle from 10 to 50 grows to -22 and 82 and is clamped to 0
  // and 60.
  const TRect Grown{std::max(Rect.Left - PresentMargin, 0), std::max(Rect.Top - PresentMargin, 0),
                    std::min(Rect.Right + PresentMargin, Drawer->Size.Width),
                    std::min(Rect.Bottom + PresentMargin, Drawer->Size.Height)};
  if (IsRectEmpty(Grown)) return;
  HWND Wnd = static_cast<HWND>(Drawer->Window);
  const TRect Shown = MoveRect(Grown, Drawer->Origin);
  const RECT R = RectToWin(Shown);
  ::InvalidateRect(Wnd, &R, FALSE);
  ForcedPaintCame = false;
  {
    // UpdateWindow sends WM_PAINT before it returns, so the raised count tells HandleWmPaint that
    // the buffer is ready to be copied.
    ++PendingPresent;
    ScopeExit Done([this] { --PendingPresent; });
    UpdateWindow(Wnd);
  }
  // A window that is not visible yet gets no WM_PAINT now; the one it gets when it shows is
  // served from the back buffer rather than by painting the same again.
  if (!ForcedPaintCame) UnshownRect = UnionRects(UnshownRect, Shown);
}

void TWinDrawSurface::HandleWmPaint(TWinFormController* /*AController*/, HWND Window, TMessageRec* Msg,
                                    bool& Handled) {
  // A paint pass may replace the form's surface; this reference keeps the object alive until the
  // handler returns.
  RefPtr<TWinDrawSurface> KeepSelf(this);
  PAINTSTRUCT Ps;
  RefreshParams->DC = BeginPaint(Window, &Ps);
  // Runs on every return below. The context is no longer valid after EndPaint, so the record must
  // not keep it.
  ScopeExit End([&] {
    EndPaint(Window, &Ps);
    RefreshParams->DC = nullptr;
    Msg->Result = 0;
    Handled = true;
  });
  if (PendingPresent > 0) ForcedPaintCame = true;
  // This WM_PAINT takes the window's whole update region, what an earlier present left included.
  const TRect Unshown = std::exchange(UnshownRect, TRect());
  const TRect Bounds = Drawer ? Drawer->GetBounds() : TRect();
  TRect PaintRect = RectFromWin(Ps.rcPaint);
  if (IsRectEmpty(PaintRect)) PaintRect = Bounds;
  RefreshParams->Rect = IntersectRects(Bounds, PaintRect);
  // Without a drawer Bounds is empty, so this return also guards the uses of Drawer below.
  if (IsRectEmpty(RefreshParams->Rect)) return;
  RefreshParams->Window = Window;
  // If 0 to 100 is unshown on both axes, a paint of 20 to 60 is copied from the buffer, while one
  // reaching 120 needs a paint pass.
  const bool Ready = PendingPresent > 0 || RectInside(RefreshParams->Rect, Unshown);
  if (Ready && Drawer->Present(RefreshParams.Get())) return;
  // A WM_PAINT arriving during a paint pass starts no second one; BeginPaint has already validated
  // its region.
  if (PaintDepth != 0) return;
  ++PaintDepth;
  ScopeExit Done([this] { --PaintDepth; });
  const TRect R = RefreshParams->Rect;  // a nested WM_PAINT reuses the record
  Paint(R);
}

// ---------------------------------------------------------------------------------------------
// Factory

bool CreateGdiDrawSurface(TDrawForm* Form, bool UseDirect3D) {
  bool Result = false;
  // The earlier factory is asked only when the form has no surface. Whatever it makes is wrapped
  // below, unless it is a TWinDrawSurface already or the form has no Win32 controller.
  if (!Form->Surface && NextFactory) Result = NextFactory(Form, UseDirect3D);
  auto* Controller = dynamic_cast<TWinFormController*>(Form->Controller.Get());
  if (!Controller || Is<TWinDrawSurface>(Form->Surface.Get())) return Result;
  RefPtr<TDevDrawer> Drawer;
  if (Form->Surface) Drawer = Form->Surface->Drawer;  // one more reference, kept across the swap
  if (!Drawer) Drawer = New<TWinDevDrawer>();
  // The old surface is detached before the new one takes the controller's handler. Drawer, held by
  // the local reference, survives this.
  AttachDrawSurface(Form, nullptr);
  RefPtr<TWinDrawSurface> Surface = New<TWinDrawSurface>(std::move(Drawer));
  Surface->Controller = Controller;
  Controller->PaintHandler = BindMethod<&TWinDrawSurface::HandleWmPaint>(Surface.Get());
  AttachDrawSurface(Form, std::move(Surface));
  return true;
}

void Initialize_winDrawForm() {
  // A second run would store CreateGdiDrawSurface as its own NextFactory, and it would then call
  // itself without end.
  if (Installed) return;
  Installed = true;
  Initialize_winForms();
  NextFactory = std::exchange(DrawSurfaceFactory, &CreateGdiDrawSurface);
}

}  // namespace app
