// Shared set-up of the Direct3D 11 tests: the libraries started once, an off-screen renderer,
// a pixel camera, textures of one colour, operators of the compiled shaders, quads, and frames
// read back as raw premultiplied bytes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/Render3D.h"
#include "render3d/dx11/DX11Engine.h"
#include "render3d/DX11ShaderBlobs.h"
#include "render3d/dx11/DX11Renderer.h"
#include "winapp/WinApp.h"

namespace app::d3d_test {

class D3DTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_winapp();
    Initialize_render3d();
  }
  static T3DEngine* Engine() { return Global3DEngine(); }

  // An off-screen device of W x H and its renderer.
  void MakeOffscreen(int32_t W, int32_t H) {
    Device = Engine()->CreateOffscreenDevice(W, H);
    ASSERT_NE(Device, nullptr);
    Renderer = StaticRefCast<TDX11Renderer>(Engine()->CreateRenderer(Device.Get(), TAdapterInfo()));
    ASSERT_TRUE(Renderer->Initialized);
    ASSERT_TRUE(Renderer->Offscreen);
  }

  // Positions in target pixels (y down) through the camera matrices, as the scene sets them.
  static void PixelCamera(T3DRenderer* R, int32_t W, int32_t H) {
    ASSERT_TRUE(R->SetViewport({0, 0, W, H}, 0, 1));
    TMatrix4 ToClip, Identity;
    ToClip.M[0][0] = 2.0f / float(W);
    ToClip.M[1][1] = -2.0f / float(H);
    ToClip.M[3][0] = -1;
    ToClip.M[3][1] = 1;
    ToClip.M[3][3] = 1;
    for (int I = 0; I < 4; ++I) Identity.M[I][I] = 1;
    ASSERT_TRUE(R->SetMatrix(0, ToClip));
    ASSERT_TRUE(R->SetMatrix(1, Identity));
    ASSERT_TRUE(R->SetMatrix(2, Identity));
  }

  // A W x H texture of one A8R8G8B8 colour, or of the bytes Fill writes.
  RefPtr<T3DTexture> SolidTexture(int32_t W, int32_t H, uint32_t Color) {
    RefPtr<T3DTexture> T = Renderer->CreateTexture(TexOrdinary, {W, H}, {W, H}, false);
    EXPECT_NE(T, nullptr);
    RefPtr<TBitmap> B = T->GetSurface(0)->LockRect({0, 0, W, H}, 0);
    EXPECT_NE(B, nullptr);
    static_cast<TSysBitmap*>(B.Get())->FillRect({0, 0, W, H}, Color);
    EXPECT_TRUE(T->GetSurface(0)->UnlockRect(B));
    EXPECT_EQ(B, nullptr);
    return T;
  }

  // An operator of a compiled pixel shader record with a blend mode.
  RefPtr<TDrawOperator> BlobOperator(int32_t Record, uint8_t BlendMode) {
    RefPtr<TDevShader> S = Engine()->CreateDevShader(BlendMode, 0);
    EXPECT_TRUE(S->LoadCodeBuffer(1, GetShaderBlob(Record)));
    return S->CreateDrawOperator(Renderer);
  }

  // A quad over R (target pixels) with texture coordinates 0..1 and one vertex colour.
  bool DrawQuad(const TRect& R, T3DTexture* Texture, TDrawOperator* Op, uint32_t Color) {
    if (!Quad) Quad = Renderer->CreateVertexList();
    auto V = [&](int32_t X, int32_t Y, float U, float W) {
      TVertexParams P;
      P.Position = {float(X), float(Y), 0};
      P.TexCoords[0] = {U, W};
      P.Color = Color;
      return P;
    };
    const TVertexParams Vs[6] = {V(R.Left, R.Top, 0, 0),     V(R.Left, R.Bottom, 0, 1), V(R.Right, R.Bottom, 1, 1),
                                 V(R.Left, R.Top, 0, 0),     V(R.Right, R.Bottom, 1, 1), V(R.Right, R.Top, 1, 0)};
    EXPECT_TRUE(Quad->SetTriangleCount(0, 2));
    EXPECT_TRUE(Quad->SetVertices(0, Vs, 0, 6));
    T3DTexture* Ts[1] = {Texture};
    return Renderer->DrawVertexList(Ts, Texture ? 1 : 0, Quad, Op);
  }

  // The renderer's frame as raw premultiplied B, G, R, A bytes.
  RefPtr<TSysBitmap> ReadFrame(T3DRenderer* R, int32_t W, int32_t H) {
    RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, PixelFormatA8r8g8b8);
    T3DSurface* S = nullptr;
    EXPECT_TRUE(R->GetBackBuffer(S));
    EXPECT_TRUE(S && S->ReadToBitmap(B));
    return B;
  }

  static TFColorA PixelAt(TSysBitmap* B, int32_t X, int32_t Y) {
    const uint32_t V = B->Row32(Y)[X];
    return {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
  }

  void TearDown() override {
    Quad.Reset();
    Renderer.Reset();
    Device.Reset();
  }

  RefPtr<TRendererDevice> Device;
  RefPtr<TDX11Renderer> Renderer;
  RefPtr<T3DVertexList> Quad;
};

// A scene bound to an off-screen device of Size x Size, without frame pacing.
class SceneDeviceTest : public D3DTest {
protected:
  static constexpr int32_t Size = 64;

  void SetUp() override {
    Device = Engine()->CreateOffscreenDevice(Size, Size);
    ASSERT_NE(Device, nullptr);
    Screen = New<T3DScreen>();
    Screen->FrameInterval = 0;
    Screen->SetDrawDevice(Device);
    ASSERT_TRUE(Screen->IsDeviceReady());
  }
  void TearDown() override {
    Screen.Reset();
    D3DTest::TearDown();
  }
  void Begin(uint32_t Background) {
    Screen->BeginDraw();
    Screen->Clear(Background, false);
  }
  // Ends the frame and reads it back.
  RefPtr<TSysBitmap> Frame() {
    Screen->EndDraw(false);
    return ReadFrame(Screen->Renderer, Size, Size);
  }

  RefPtr<T3DScreen> Screen;
};

// The scene drawer on that scene.
class DrawerDeviceTest : public SceneDeviceTest {
protected:
  void SetUp() override {
    SceneDeviceTest::SetUp();
    Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
  }
  void TearDown() override {
    Drawer.Reset();
    SceneDeviceTest::TearDown();
  }
  RefPtr<T3DDrawer> Drawer;
};

inline uint32_t ColorA(uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  return uint32_t(A) << 24 | uint32_t(R) << 16 | uint32_t(G) << 8 | B;
}

// Bytes equal within Tolerance, channel by channel.
inline ::testing::AssertionResult Near(TFColorA Got, TFColorA Want, int Tolerance) {
  const int D[4] = {Got.B - Want.B, Got.G - Want.G, Got.R - Want.R, Got.A - Want.A};
  for (int I = 0; I < 4; ++I)
    if (std::abs(D[I]) > Tolerance)
      return ::testing::AssertionFailure()
             << "got (R " << int(Got.R) << ", G " << int(Got.G) << ", B " << int(Got.B) << ", A " << int(Got.A)
             << ") want (R " << int(Want.R) << ", G " << int(Want.G) << ", B " << int(Want.B) << ", A "
             << int(Want.A) << ")";
  return ::testing::AssertionSuccess();
}

inline TFColorA RGBA(uint8_t R, uint8_t G, uint8_t B, uint8_t A) { return {B, G, R, A}; }

// A 32 x 32 x 32 volume lookup whose entry (X, Y, Z) is Entry(X, Y, Z), an A8R8G8B8 colour.
inline RefPtr<T3DTexture> LookupVolume(T3DRenderer* R, const std::function<uint32_t(int32_t, int32_t, int32_t)>& Entry) {
  RefPtr<T3DTexture> V = R->CreateVolumeTexture(32, 32, 32);
  auto* S = V ? dynamic_cast<TVolumeSurface*>(V->GetSurface(0)) : nullptr;
  EXPECT_NE(S, nullptr);
  if (!S) return nullptr;
  RefPtr<TBitmap> B = S->LockBox(0, 0, 0, 0, 32, 32, 32);
  auto* Slices = static_cast<TSysBitmap*>(B.Get());
  for (int32_t Z = 0; Z < 32; ++Z)
    for (int32_t Y = 0; Y < 32; ++Y)
      for (int32_t X = 0; X < 32; ++X) Slices->Row32(Z * 32 + Y)[X] = Entry(X, Y, Z);
  EXPECT_TRUE(S->UnlockBox(B));
  return V;
}

// The identity lookup: each entry the colour it is found at, 32 steps from 0 to 255 an axis.
inline uint32_t IdentityLutEntry(int32_t X, int32_t Y, int32_t Z) {
  const auto Step = [](int32_t I) { return uint8_t((I * 255 + 15) / 31); };
  return ColorA(Step(X), Step(Y), Step(Z), 255);
}

}  // namespace app::d3d_test
