// The GPU frame factory, its shaders and the drawing of a frame.
#include "media/kvVideoFrameUtils.h"

#include <algorithm>
#include <cmath>

#include "imaging/kvFColor.h"
#include "render3d/Dev3DQuads.h"
#include "render3d/Dev3DShaderBlobs.h"
#include "render3d/Dev3DShaderBlobs2.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// Parameters

namespace videodraw {

uint8_t OpacityAlpha(float Opacity) {
  // The default rounding mode rounds to nearest with ties to even.
  const double A = std::nearbyint(double(Opacity) * 2.55);
  if (!std::isfinite(A) || std::fabs(A) > 1e15) return 0;
  return uint8_t(int64_t(A) & 0xFF);
}

float BlendWeight(double Weight) {
  if (!(Weight > 0)) return 0;
  return float(std::min(Weight, 1.0));
}

std::array<float, 4> MatrixConstants(uint8_t Matrix) {
  // Each is 2 (1 - Kr), 2 (1 - Kr) Kr / Kg, 2 (1 - Kb) Kb / Kg and 2 (1 - Kb), times 255 / 224
  // for the video range of the chroma.
  if (Matrix == vm_BT2020) return {1.6786741f, 0.6504242f, 0.18732595f, 2.1417723f};
  if (Matrix == vm_BT601) return {1.59602678f, 0.812967658f, 0.391762286f, 2.01723218f};
  return {1.7927411f, 0.53290904f, 0.2132483f, 2.1124017f};  // BT.709
}

std::array<float, 4> FieldConstants(uint8_t FieldMode, float H) {
  const float Inv = H > 0 ? 1.0f / H : 0.0f;
  // The second field reads the odd lines: one line further down, measured from one line up.
  if (FieldMode == 2) return {H, Inv, 1, -1};
  return {H, Inv, 0, 0};
}

std::array<float, 4> KeyConstants(const TVideoDrawParams& P) {
  const float T = P.KeyThreshold;
  return {P.KeyU, P.KeyV, T, T > 0 ? 1.0f / T : 0.0f};
}

TYUVShaderKind ChooseShader(bool Blend, const TVideoDrawParams& P) {
  if (Blend) return ysk_Blend;
  if (P.ChromaKey) return P.FieldMode == 0 ? ysk_Key : ysk_FieldKey;
  return P.FieldMode == 0 ? ysk_Plain : ysk_Field;
}

int32_t ShaderConstantCount(TYUVShaderKind Kind) {
  switch (Kind) {
    case ysk_Field:
    case ysk_Key: return 3;
    case ysk_FieldKey: return 4;
    default: return 2;
  }
}

}  // namespace videodraw

using namespace videodraw;

namespace {

// The YUV shaders read Lut1 and Lut2 at these slots: after the three planes, or after the six
// planes of two frames.
constexpr int32_t GradeSlot = 3;
constexpr int32_t BlendGradeSlot = 6;
// The RGBA grading shaders read the picture at slot 0 and the lookups at 1 and 2.
constexpr int32_t RGBAGradeSlot = 1;

RefPtr<TShader> MakeShader(T3DScreen* Screen, const std::string& Code, int32_t Constants) {
  return New<TShader>(Screen, Code, BlendStraightAlpha, Constants);
}

void SetConstant(T3DRenderer* R, int32_t Index, const std::array<float, 4>& V) { R->SetShaderParam(Index, V); }

// A device texture of a grade lookup, or null.
T3DTexture* LutTexture(TTextureObject* Lut) { return Lut ? Lut->GetDeviceTexture() : nullptr; }

// Undoes the state a draw set on the renderer however the draw ends: the pixel shader and the
// lookup slots.
class TDrawStateGuard {
public:
  TDrawStateGuard(T3DScreen* AScreen, T3DRenderer* R, int32_t FirstSlot) : Screen(AScreen), Renderer(R), Slot(FirstSlot) {}
  ~TDrawStateGuard() {
    // The frame's quads are drawn with the state they were made with, before it is undone.
    Screen->FlushQuads();
    Renderer->SetDrawOperator(nullptr);
    Renderer->SetTexture(Slot, nullptr);
    Renderer->SetTexture(Slot + 1, nullptr);
  }
  TDrawStateGuard(const TDrawStateGuard&) = delete;
  TDrawStateGuard& operator=(const TDrawStateGuard&) = delete;

private:
  T3DScreen* Screen;
  T3DRenderer* Renderer;
  int32_t Slot;
};

// The textures of one image a draw reads, held for the draw: counted, so that a release of the
// image's textures on the decoder's thread cannot free them under it, and each under its
// TexLock, so that no other thread drops or remakes their device textures meanwhile. They are
// taken from the image under its monitor, which is left before any TexLock is entered (the
// monitor comes first, and a decoder holding it waits for a TexLock).
class THeldPlanes {
public:
  explicit THeldPlanes(T3DYUV* Image) {
    if (!Image) return;
    {
      ScopedEnter Guard(*Image);
      if (Image->RGBATexture) {
        Textures[Count++] = Image->RGBATexture.Get();
        RGBA = true;
      } else if (Image->YPlane && Image->UPlane && Image->VPlane) {
        for (TYUVLockTexture* T : {Image->YPlane.Get(), Image->UPlane.Get(), Image->VPlane.Get()})
          Textures[Count++] = T;
      }
    }
    for (int32_t I = 0; I < Count; ++I) Textures[I]->TexLock->Enter();
  }
  ~THeldPlanes() {
    for (int32_t I = Count; I-- > 0;) Textures[I]->TexLock->Leave();
  }
  THeldPlanes(const THeldPlanes&) = delete;
  THeldPlanes& operator=(const THeldPlanes&) = delete;

  bool IsRGBA() const { return RGBA; }
  bool IsPlanar() const { return !RGBA && Count == 3; }
  TYUVLockTexture* operator[](int32_t I) const { return Textures[I]; }

private:
  RefPtr<TYUVLockTexture> Textures[3];
  int32_t Count = 0;
  bool RGBA = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVideoFrameFactory3D

TVideoFrameFactory3D::TVideoFrameFactory3D(T3DScreen* AScreen, bool AllShaders) : Screen(AScreen) {
  APP_ASSERT(Screen != nullptr, u"TVideoFrameFactory3D: no screen");
  PlainShader = MakeShader(Screen, VideoShaderCode(vsb_YUVToRGBShader), ShaderConstantCount(ysk_Plain));
  if (AllShaders) {
    FieldShader = MakeShader(Screen, VideoShaderCode(vsb_YUVToRGBFieldShader), ShaderConstantCount(ysk_Field));
    KeyShader = MakeShader(Screen, VideoShaderCode(vsb_YUVToRGBKeyShader), ShaderConstantCount(ysk_Key));
    FieldKeyShader =
        MakeShader(Screen, VideoShaderCode(vsb_YUVToRGBFieldKeyShader), ShaderConstantCount(ysk_FieldKey));
    BlendShader = MakeShader(Screen, VideoShaderCode(vsb_YUVBlendShader), ShaderConstantCount(ysk_Blend));
    GradeShader = MakeShader(Screen, DrawShaderCode(dsb_ColorGrading), 1);
    LinearGradeShader = MakeShader(Screen, DrawShaderCode(dsb_ColorGradeLinear), 1);
  }
  IdentityLut = New<TCustomColorGradeTexture>(Screen, GradeKindVolume);
}

RefPtr<TVideoFrame> TVideoFrameFactory3D::CreateFrame(TVideoSource* Source) {
  RefPtr<TVideoFrame3D> F = New<TVideoFrame3D>(Source, Screen);
  F->Factory = this;
  return F;
}

TShader* TVideoFrameFactory3D::ShaderOf(TYUVShaderKind Kind) const {
  switch (Kind) {
    case ysk_Field: return FieldShader;
    case ysk_Key: return KeyShader;
    case ysk_FieldKey: return FieldKeyShader;
    case ysk_Blend: return BlendShader;
    default: return PlainShader;
  }
}

void TVideoFrameFactory3D::Dispose() {
  for (RefPtr<TShader>* S :
       {&PlainShader, &FieldShader, &KeyShader, &FieldKeyShader, &BlendShader, &GradeShader, &LinearGradeShader})
    S->Reset();
  IdentityLut.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// TVideoFrame3D

TVideoFrame3D::TVideoFrame3D(TVideoSource* Source, T3DScreen* AScreen) : TVideoFrame(Source), Screen(AScreen) {}

bool TVideoFrame3D::ReadFrame(TVideoSource* Source) {
  // The planes are made at the size of the source's frames at its level, and made anew when
  // the level changes.
  const TBitmapSize Size = Source->LevelSize();
  if (!Image3D || Image3D->Width != Size.Width || Image3D->Height != Size.Height) {
    Image3D.Reset();
    Image3D = New<T3DYUV>(Screen, Size.Width, Size.Height, Params.IsRGB != 0, false);
  }
  TakeLevel(Source);
  // Cleared before the planes are written, so that a loss during the read marks it again.
  Image3D->ContentLost = 0;
  const bool Read = Source->CopyFrameToImage(Image3D);
  if (!Read) Image3D->ContentLost = 1;
  return Read;
}

void TVideoFrame3D::Dispose() {
  Image3D.Reset();
  inherited::Dispose();
}

void TVideoFrame3D::DrawQuad(std::span<TCustomTexture* const> Textures, int32_t Count, const T3DPoint& Origin,
                             const TFloatPoint& Offset, const T3DPoint& AxisX, const T3DPoint& AxisY,
                             std::span<const TFloatRect> Rects, const TVideoDrawParams& P, uint32_t Color) {
  if (!P.Antialias) {
    Screen->DrawColoredQuad(Textures, Count, Origin, Offset, AxisX, AxisY, Rects, Color, Color, Color, Color);
    return;
  }
  const TRect& V = Screen->Camera.Viewport;
  const T3DPoint Eye{float(V.Left + V.Right) / 2, float(V.Top + V.Bottom) / 2, -float(V.Bottom - V.Top)};
  T3DBasis Basis;
  Basis.Init(Origin, AxisX, AxisY, CrossProduct3D(AxisX, AxisY));
  TQuadGrid Quad;
  BuildAntialiasedQuad(Screen, Quad, Basis, Offset, Eye, P.SourceRect, 15);
  Screen->DrawAntialiasedQuad(Textures, Count, Quad, Color, Color, Color, Color, 15);
}

void TVideoFrame3D::DrawFrame(TVideoFrame3D* Second, const T3DPoint& Origin, const TFloatPoint& Offset,
                              const T3DPoint& AxisX, const T3DPoint& AxisY, TVideoDrawParams& Params) {
  APP_ASSERT(Factory != nullptr, u"TVideoFrame3D.DrawFrame: no factory");
  const uint32_t Color = MakeColorA(255, 255, 255, OpacityAlpha(Params.Opacity));
  const TFloatRect& R = Params.SourceRect;
  APP_ASSERT(R.Right > R.Left && R.Bottom > R.Top, u"TVideoFrame3D.DrawFrame: empty source rectangle");
  if (!Screen || !Screen->IsDeviceReady()) return;
  // The planes hold the picture at the frame's level: the rectangle and the offset are taken to
  // its texels and the axes stretched as much, so that the quad covers the same place.
  const float Sx = Scale.X, Sy = Scale.Y;
  TVideoDrawParams P = Params;
  P.SourceRect = {R.Left * Sx, R.Top * Sy, R.Right * Sx, R.Bottom * Sy};
  const TFloatPoint O{Offset.X * Sx, Offset.Y * Sy};
  const T3DPoint Ax{AxisX.X / Sx, AxisX.Y / Sx, AxisX.Z / Sx}, Ay{AxisY.X / Sy, AxisY.Y / Sy, AxisY.Z / Sy};
  const THeldPlanes Planes(Image3D);
  if (Planes.IsRGBA()) {
    DrawRGBA(Planes[0], Origin, O, Ax, Ay, P, Color);
  } else if (Planes.IsPlanar()) {
    // Only a second frame with planes of its own, of the same level, can be blended in.
    const bool SameLevel = Second && Second->Level == Level && Second->Scale.X == Sx && Second->Scale.Y == Sy;
    const THeldPlanes SecondPlanes(SameLevel ? Second->Image3D.Get() : nullptr);
    TCustomTexture* Textures[6] = {Planes[0], Planes[1], Planes[2]};
    const bool Blend = SecondPlanes.IsPlanar();
    if (Blend)
      for (int32_t I = 0; I < 3; ++I) Textures[3 + I] = SecondPlanes[I];
    DrawPlanes({Textures, size_t(Blend ? 6 : 3)}, Origin, O, Ax, Ay, P, Color);
  }
  // A packed image has no texture on this engine: nothing to draw.
}

void TVideoFrame3D::DrawRGBA(TCustomTexture* Texture, const T3DPoint& Origin, const TFloatPoint& Offset,
                             const T3DPoint& AxisX, const T3DPoint& AxisY, const TVideoDrawParams& P,
                             uint32_t Color) {
  TCustomTexture* Textures[1] = {Texture};
  const TFloatRect Rects[1] = {P.SourceRect};
  const TColorGradeInfo& G = P.Grade;
  TShader* Shader = nullptr;
  if (G.Kind == 1) Shader = Factory->GradeShader;
  else if (G.Kind != 0) Shader = Factory->LinearGradeShader;
  T3DTexture* Lut1 = LutTexture(G.Lut1);
  T3DTexture* Lut2 = LutTexture(G.Lut2);
  TDrawOperator* Op = Shader && Lut1 && Lut2 ? Shader->GetDeviceShader() : nullptr;
  if (!Op) {
    // Not graded: the screen's own textured shader.
    DrawQuad(Textures, 1, Origin, Offset, AxisX, AxisY, Rects, P, Color);
    return;
  }
  T3DRenderer* Renderer = Screen->DrawingRenderer();
  TDrawStateGuard Restore(Screen, Renderer, RGBAGradeSlot);
  Renderer->SetDrawOperator(Op);
  Renderer->SetTexture(RGBAGradeSlot, Lut1);
  Renderer->SetTexture(RGBAGradeSlot + 1, Lut2);
  SetConstant(Renderer, 0, {G.Mix, 0, 0, 0});
  DrawQuad(Textures, 1, Origin, Offset, AxisX, AxisY, Rects, P, Color);
}

void TVideoFrame3D::DrawPlanes(std::span<TCustomTexture* const> Planes, const T3DPoint& Origin,
                               const TFloatPoint& Offset, const T3DPoint& AxisX, const T3DPoint& AxisY,
                               const TVideoDrawParams& P, uint32_t Color) {
  bool Blend = Planes.size() == 6;
  TYUVShaderKind Kind = ChooseShader(Blend, P);
  TShader* Shader = Factory->ShaderOf(Kind);
  if (!Shader) {
    // A factory made without all shaders draws every frame plainly.
    Kind = ysk_Plain;
    Blend = false;
    Shader = Factory->PlainShader;
  }
  TDrawOperator* Op = Shader->GetDeviceShader();
  if (!Op) return;  // no shader on this device: planes cannot be shown
  // The YUV shaders read only volume lookups; any other grade (or none) leaves the colours as
  // they are through the identity.
  const TColorGradeInfo& G = P.Grade;
  T3DTexture* Lut1 = G.Kind == 1 ? LutTexture(G.Lut1) : nullptr;
  T3DTexture* Lut2 = G.Kind == 1 ? LutTexture(G.Lut2) : nullptr;
  if (!Lut1 || !Lut2) Lut1 = Lut2 = LutTexture(Factory->IdentityLut);

  T3DRenderer* Renderer = Screen->DrawingRenderer();
  const int32_t Slot = Kind == ysk_Blend ? BlendGradeSlot : GradeSlot;
  TDrawStateGuard Restore(Screen, Renderer, Slot);
  Renderer->SetDrawOperator(Op);
  Renderer->SetTexture(Slot, Lut1);
  Renderer->SetTexture(Slot + 1, Lut2);
  // In register order: the renderer builds a shader's constants from its first settings in order.
  SetConstant(Renderer, 0, MatrixConstants(P.Matrix));
  SetConstant(Renderer, 1, {G.Mix, Kind == ysk_Blend ? BlendWeight(P.BlendWeight) : 0.0f, 0, 0});
  if (Kind == ysk_Field || Kind == ysk_FieldKey)
    SetConstant(Renderer, 2, FieldConstants(P.FieldMode, float(Planes[0]->AllocHeight)));
  if (Kind == ysk_Key || Kind == ysk_FieldKey) SetConstant(Renderer, Kind == ysk_Key ? 2 : 3, KeyConstants(P));

  const TFloatRect& S = P.SourceRect;
  const TFloatRect H{S.Left * 0.5f, S.Top * 0.5f, S.Right * 0.5f, S.Bottom * 0.5f};
  const TFloatRect Rects[6] = {S, H, H, S, H, H};
  DrawQuad(Planes, Blend ? 6 : 3, Origin, Offset, AxisX, AxisY, Rects, P, Color);
}

}  // namespace app
