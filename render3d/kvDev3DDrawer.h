// The Direct3D drawer of drawn forms: a form that asks for Direct3D, while the renderer has a
// back end, paints through a scene bound to its window. Fills become clears or quads, images
// tiled textures of the image texture cache, and presenting is the scene's paced present. Its
// factory stands in front of the GDI one, which then wraps the surface so that WM_PAINT drives
// it. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Dev3DExt2.h"
#include "winapp/kvDevDrawer.h"
#include "winapp/kvDrawForm.h"

namespace app {

// The render surface of one form: its window.
class TDrawDevice2 : public TDrawDevice {
  using inherited = TDrawDevice;

public:
  TDrawForm* Form = nullptr;  // not owned

  // The device of Form's window (none when the form has no controller).
  explicit TDrawDevice2(TDrawForm* AForm);
};

class TDev3DDrawer : public TDevDrawer {
  using inherited = TDevDrawer;

public:
  RefPtr<TDrawDevice> Device;
  RefPtr<T3DScreen> Screen;
  RefPtr<TTextureManager6> TextureManager;  // made on first use
  TRect ClipRect;      // what the camera maps now (drawer coordinates)
  // The renderer's swap chain keeps the previous frame: every rectangle is drawn in two
  // consecutive passes, so that both buffers hold it.
  bool SwapHistory = false;
  TRect PresentAccum;  // invalidated in this pass (the whole target after SetTarget)
  int32_t FullFrames = 0;  // passes that keep PresentAccum after their end

  // Device must be given; the screen is bound to it.
  explicit TDev3DDrawer(RefPtr<TDrawDevice> ADevice);

  TTextureManager6* GetTextureManager();
  // The camera maps R (clamped to the target); an empty result maps nothing.
  void SetClipRect(const TRect& R);
  void ResetClip();

  bool IsDirect3D() override { return true; }
  void SetTarget(void* AWindow, const TRect& Rect) override;
  void Invalidate(const TRect& Rect) override;
  void BeginPaint() override;
  void FillRect(const TRect& Rect, uint32_t Color) override;
  void DrawImage(TImage* Image, const TRect& Clip, TDrawState& State) override;
  void EndPaint(TRect& Rect) override;
  bool Present(TRefreshParams* Params) override;

protected:
  void Dispose() override;
};

// The Direct3D factory of the drawer chain: a Direct3D surface when UseDirect3D is set and the
// renderer has a back end, then the next factory; a form that got nothing without Direct3D is
// tried once more with it.
bool CreateDirect3DDrawSurface(TDrawForm* Form, bool UseDirect3D);

// Puts the factory in front of the chain; after the GDI factory's installation.
void Initialize_kvDev3DDrawer();

}  // namespace app
