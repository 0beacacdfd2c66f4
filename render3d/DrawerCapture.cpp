// The screenshot read back from the device.
#include "render3d/DrawerCapture.h"

#include <algorithm>

#include "imaging/SysBitmap.h"

namespace app {

// Takes the size from the draw device when there is one, else from the screen, and fails with null
// if a requested read of the back buffer fails at any step.
RefPtr<TImage> CaptureScreenImage(T3DScreen& Screen, bool ReadBack) {
  const TRect R = Screen.DrawDevice ? Screen.DrawDevice->Rect : Screen.Rect;
  // A side of zero or less becomes 1, so an empty rectangle still gives a bitmap.
  RefPtr<TSysBitmap> Bitmap = CreateSysBitmap(std::max(R.Width(), 1), std::max(R.Height(), 1), PixelFormatR8G8B8);
  if (ReadBack) {
    T3DSurface* Back = nullptr;
    T3DRenderer* Renderer = Screen.DrawingRenderer();
    const bool Read = Renderer && Renderer->GetBackBuffer(Back) && Back && Back->ReadToBitmap(Bitmap);
    if (!Read) return nullptr;
  }
  return ImageFromBitmap ? ImageFromBitmap(Bitmap, u"") : nullptr;
}

}  // namespace app
