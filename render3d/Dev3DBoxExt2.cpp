#include "render3d/Dev3DBoxExt2.h"

#include "imaging/kvPixelFormat.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Dev3DQuads.h"

namespace app {

namespace {
constexpr int32_t WhiteSize = 256;
}

void TBoxAntiTexture::FillContent(TBitmap* Bitmap) {
  // The scene fills levels through system bitmaps.
  if (auto* Level = dynamic_cast<TSysBitmap*>(Bitmap); Level && SourceBitmap)
    Level->CopyRect({0, 0, Level->Width, Level->Height}, SourceBitmap, {0, 0}, 0);
}

TBoxAntialiaser::TBoxAntialiaser(T3DScreen* Screen)
    : WhiteBitmap(CreateSysBitmap(WhiteSize, WhiteSize, PixelFormatA8R8G8B8)) {
  WhiteBitmap->FillRect({0, 0, WhiteSize, WhiteSize}, 0xFFFFFFFFu);
  WhiteTexture = New<TBoxAntiTexture>(Screen);
  WhiteTexture->SetSize({WhiteSize, WhiteSize});
  WhiteTexture->SourceBitmap = WhiteBitmap;
  WhiteTexture->GetDeviceTexture();
}

void TBoxAntialiaser::Dispose() {
  WhiteTexture.Reset();
  WhiteBitmap.Reset();
  inherited::Dispose();
}

void TBoxAntialiaser::Draw(const T3DPoint& P1, const T3DPoint& Eye, const T3DPoint& AX, const T3DPoint& AY,
                           uint32_t C1, uint32_t C2, uint32_t C3, uint32_t C4, uint8_t Flags) {
  // One texel of the white texture per 1/256 of each edge, so that its texels span the box.
  const T3DPoint U = ScaleVector3D(AX, 1.0f / float(WhiteBitmap->Width));
  const T3DPoint V = ScaleVector3D(AY, 1.0f / float(WhiteBitmap->Height));
  T3DBasis Basis;
  Basis.Init(P1, U, V, CrossProduct3D(U, V));
  TQuadGrid Quad;
  BuildAntialiasedQuad(WhiteTexture->Screen, Quad, Basis, {0, 0}, Eye,
                       {0, 0, float(WhiteBitmap->Width), float(WhiteBitmap->Height)}, Flags);
  // The ring of the edges left hard lies on the edge itself: all four strips may be drawn.
  TCustomTexture* Textures[1] = {WhiteTexture};
  WhiteTexture->Screen->DrawAntialiasedQuad(Textures, 1, Quad, C1, C2, C3, C4, 15);
}

}  // namespace app
