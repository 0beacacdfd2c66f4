// The Direct3D drawer of drawn forms and its factory.
#include "render3d/kvDev3DDrawer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/kvRectUtils.h"
#include "render3d/kvDev3DImageUtils.h"

namespace app {

namespace {

// The factory that was installed before this one, called after it for each form; null when there
// was none.
constinit TDrawSurfaceFactory NextFactory = nullptr;
constinit bool Installed = false;

// Two empty rectangles count as the same wherever they lie: {5, 5, 5, 9} matches {0, 0, 0, 0}.
bool SameRect(const TRect& A, const TRect& B) { return A == B || (IsRectEmpty(A) && IsRectEmpty(B)); }

void* FormWindow(TDrawForm* Form) { return Form && Form->Controller ? Form->Controller->GetHandle() : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDrawDevice2

TDrawDevice2::TDrawDevice2(TDrawForm* AForm) : TDrawDevice(FormWindow(AForm)), Form(AForm) {}

// ---------------------------------------------------------------------------------------------
// TDev3DDrawer

TDev3DDrawer::TDev3DDrawer(RefPtr<TDrawDevice> ADevice) {
  APP_ASSERT(ADevice != nullptr);
  Device = std::move(ADevice);
  Screen = New<T3DScreen>();
  Screen->SetDrawDevice(Device);
}

void TDev3DDrawer::Dispose() {
  // Released in reverse order of making: the texture manager was built on the screen, and the
  // screen is bound to the device.
  TextureManager.Reset();
  Screen.Reset();
  Device.Reset();
  inherited::Dispose();
}

// The manager is part of the key under which TImageTexStore::GetTexture finds a texture, so it is
// kept between passes; a new one would mean uploading the images again.
TTextureManager6* TDev3DDrawer::GetTextureManager() {
  if (!TextureManager) TextureManager = New<TTextureManager6>(Screen.Get());
  return TextureManager;
}

void TDev3DDrawer::SetTarget(void* AWindow, const TRect& Rect) {
  inherited::SetTarget(AWindow, Rect);
  if (auto* D = dynamic_cast<TDrawDevice2*>(Device.Get())) {
    D->Handle = AWindow;
    TPoint At{Rect.Left, Rect.Top};
    if (D->Form && D->Form->Controller) At = D->Form->Controller->ClientToScreen(At);
    D->SetGeometry(Rect, At, 0);
  }
  // The whole target stays in PresentAccum for two passes. The first EndPaint asks for it again
  // and only lowers FullFrames from 1 to 0; the second asks once more and then empties it.
  PresentAccum = {0, 0, Size.Width, Size.Height};
  FullFrames = 1;
}

void TDev3DDrawer::SetClipRect(const TRect& R) {
  if (SameRect(R, ClipRect)) return;
  ClipRect = {std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, Size.Width), std::min(R.Bottom, Size.Height)};
  // An empty result leaves the camera as it was, so a caller must test ClipRect before drawing, as
  // DrawImage does.
  if (IsRectEmpty(ClipRect)) {
    ClipRect = TRect();
    return;
  }
  // Viewport and view get the same size, so one view unit covers one pixel.
  const float W = float(ClipRect.Width()), H = float(ClipRect.Height());
  TScreenCamera C;
  C.Viewport = ClipRect;
  C.View = {0, 0, W, H};
  C.Size = {W, H};
  C.Origin = {0, 0};
  Screen->SetCamera(C);
}

void TDev3DDrawer::ResetClip() { SetClipRect({0, 0, Size.Width, Size.Height}); }

void TDev3DDrawer::Invalidate(const TRect& Rect) {
  inherited::Invalidate(Rect);
  if (SwapHistory) PresentAccum = UnionRects(PresentAccum, Rect);
}

void TDev3DDrawer::BeginPaint() {
  Screen->BeginDraw();
  Screen->BeginQuadBatch();
  // Emptying ClipRect defeats the early return of SetClipRect, so the camera is set again even
  // when the last pass ended on the whole target.
  ClipRect = TRect();
  ResetClip();
  // The renderer's answer tells whether its swap chain keeps the previous frame.
  SwapHistory = Screen->Renderer && Screen->Renderer->IsAvailable();
}

void TDev3DDrawer::EndPaint(TRect& Rect) {
  Screen->EndQuadBatch();
  Screen->EndDraw(false);
  inherited::EndPaint(Rect);
  if (!SwapHistory) return;
  // What was invalidated for this pass is requested once more, for the other buffer; the inherited
  // call leaves PresentAccum alone.
  if (!IsRectEmpty(PresentAccum)) inherited::Invalidate(PresentAccum);
  if (FullFrames <= 0) PresentAccum = TRect();
  else --FullFrames;
}

void TDev3DDrawer::FillRect(const TRect& Rect, uint32_t Color) {
  const uint32_t Alpha = Color >> 24;
  if (Alpha == 0) return;
  if (!RectInside(Rect, ClipRect)) ResetClip();
  // Only an opaque fill of the whole target may become a clear, which overwrites instead of
  // blending: 0x80FFFFFF over everything still goes through the quad.
  if (Alpha == 255 && Rect.Left <= 0 && Rect.Top <= 0 && Rect.Right >= Size.Width && Rect.Bottom >= Size.Height) {
    Screen->ClearRect(Color, Rect);
    return;
  }
  const float L = float(Rect.Left), T = float(Rect.Top), R = float(Rect.Right), B = float(Rect.Bottom);
  Screen->FillQuad({L, T, 0}, {R, T, 0}, {L, B, 0}, {R, B, 0}, Color, Color, Color, Color);
}

void TDev3DDrawer::DrawImage(TImage* Image, const TRect& Clip, TDrawState& State) {
  if (!Image) return;
  if (!SameRect(Clip, ClipRect)) SetClipRect(Clip);
  // Without a camera on the clip the image would be drawn outside it.
  if (IsRectEmpty(ClipRect)) return;
  TImageTexStore* Store = GetImageTexStore(Image);
  if (!Store) return;
  // The axes carry a pixel of the image to the form: the whole image takes its size times
  // their lengths there, and the texture of the level made for that size is stretched back.
  const TFloatPoint Picture{float(Image->Params.Width), float(Image->Params.Height)};
  // Lengths ignore rotation and mirroring: a 1000 x 800 image with axes (0, 0.5) and (-0.5, 0) is
  // shown at 500 x 400.
  const double LX = std::hypot(State.AxisX.X, State.AxisX.Y), LY = std::hypot(State.AxisY.X, State.AxisY.Y);
  TImageTex* T = Store->GetTexture(GetTextureManager(), Image, TShownSize{Picture.X * LX, Picture.Y * LY});
  // The texture is cached and shared by all draws of this image level, so its drawing state is
  // written before every use; an opacity of 0.2 becomes 51.
  T->Opacity = std::clamp(Round32(double(State.Opacity) * 255), 0, 255);
  T->Antialias = State.EdgeFlag != 0;
  T->PointFilter = false;
  T->MipMapped = false;
  T->Tinted = false;
  const float W = float(Clip.Width()), H = float(Clip.Height());
  const TRect& Held = T->SourceRect;
  // Scales the axes from image pixels to texture pixels: an image 4000 wide held at 1000 gives KX
  // = 4, so an axis of 0.25 becomes 1. An empty source keeps the factor 1.
  const float KX = Held.Width() > 0 ? Picture.X / float(Held.Width()) : 1;
  const float KY = Held.Height() > 0 ? Picture.Y / float(Held.Height()) : 1;
  T->DrawOnPlane(State.Origin, {0, 0}, {W * 0.5f, H * 0.5f, -H}, {State.AxisX.X * KX, State.AxisX.Y * KX},
                 {State.AxisY.X * KY, State.AxisY.Y * KY});
}

bool TDev3DDrawer::Present(TRefreshParams* Params) {
  if (!Params) return false;
  return Screen->Present(Params->Rect, nullptr, 1);
}

// ---------------------------------------------------------------------------------------------
// The factory

bool CreateDirect3DDrawSurface(TDrawForm* Form, bool UseDirect3D) {
  if (!Form) return false;
  // At most two rounds: the second comes only when the caller did not ask for Direct3D and the
  // first made nothing, and it runs with UseDirect3D set.
  for (bool Retried = false;; Retried = true) {
    bool Made = false;
    if (UseDirect3D && Is3DAvailable()) {
      AttachDrawSurface(Form, New<TDevDrawSurface>(New<TDev3DDrawer>(New<TDrawDevice2>(Form))));
      Made = true;
    }
    // The next factory adapts the surface to the window (or makes one of its own); a surface
    // made here counts even when it cannot.
    bool Result = Made;
    // NextFactory stands left of the || so that it runs even when a surface was made here.
    if (NextFactory) Result = NextFactory(Form, UseDirect3D) || Made;
    if (Result || UseDirect3D || Retried) return Result;
    UseDirect3D = true;
  }
}

void Initialize_kvDev3DDrawer() {
  // A second installation would store this factory as its own NextFactory, and creating a surface
  // would recurse without end.
  if (Installed) return;
  Installed = true;
  NextFactory = std::exchange(DrawSurfaceFactory, &CreateDirect3DDrawSurface);
}

}  // namespace app
