// The plane textures on an off-screen Direct3D 11 device under Wine: one-channel textures of 8
// and 16 bits and the RGBA texture, read back through a staging copy.
#include "media/tests/YUVImageTests.h"

#include <cstring>

#include "render3d/dx11/DX11Buffers.h"
#include "render3d/dx11/DX11Textures.h"
#include "render3d/dx11/DX11Renderer.h"

namespace app::media_test {

// Runs the shared YUVImageTest cases against Direct3D 11: SetUp puts a device behind a screen, the
// cases fill plane textures, and ReadPlane brings their bytes back for comparison. ReadPlane takes
// the device and context from the texture's own renderer, not from the members here. A plane that
// cannot be read comes back as a default TPlaneBytes, so the size is filled in only once mapping
// has succeeded.
struct D3DBackEnd {
  void SetUp() {
    Device = Global3DEngine()->CreateOffscreenDevice(64, 64);
    ASSERT_NE(Device, nullptr);
    Screen = New<T3DScreen>();
    Screen->FrameInterval = 0;
    Screen->SetDrawDevice(Device);
    ASSERT_TRUE(Screen->IsDeviceReady());
    ASSERT_NE(dynamic_cast<TDX11Renderer*>(Screen->Renderer.Get()), nullptr);
  }
  void TearDown() {
    // The screen draws on the device, so it lets go first.
    Screen.Reset();
    Device.Reset();
  }
  // Level 0 of the plane's device texture, through a staging copy.
  TPlaneBytes ReadPlane(TYUVLockTexture* T) {
    TPlaneBytes P;
    auto* D = dynamic_cast<TDX11Texture*>(T ? T->DeviceTexture.Get() : nullptr);
    if (!D || !D->Texture2D || !D->HasDevice()) return P;
    TDeviceLockGuard Lock;
    D3D11_TEXTURE2D_DESC Desc = {};
    D->Texture2D->GetDesc(&Desc);
    Desc.MipLevels = 1;
    // The CPU can map only a staging copy, and Direct3D refuses a staging texture that has bind
    // flags.
    Desc.Usage = D3D11_USAGE_STAGING;
    Desc.BindFlags = 0;
    Desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> Staging;
    ID3D11Device* Dev = D->Renderer->DXDevice->Device.Get();
    ID3D11DeviceContext* C = D->Renderer->DXDevice->Context.Get();
    if (FAILED(Dev->CreateTexture2D(&Desc, nullptr, Staging.ReleaseAndGetAddressOf()))) return P;
    C->CopySubresourceRegion(Staging.Get(), 0, 0, 0, 0, D->Texture2D.Get(), 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE M = {};
    if (FAILED(C->Map(Staging.Get(), 0, D3D11_MAP_READ, 0, &M))) return P;
    P.Width = int32_t(Desc.Width);
    P.Height = int32_t(Desc.Height);
    P.Bytes = SurfacePixelFormat(D->Format)->BytesPerPixel;
    const size_t Row = size_t(P.Width) * P.Bytes;
    P.Data.resize(Row * P.Height);
    for (int32_t Y = 0; Y < P.Height; ++Y)
      std::memcpy(P.Data.data() + Row * Y, static_cast<const uint8_t*>(M.pData) + size_t(M.RowPitch) * Y, Row);
    C->Unmap(Staging.Get(), 0);
    return P;
  }

  RefPtr<TRendererDevice> Device;
  RefPtr<T3DScreen> Screen;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Direct3D, YUVImageTest, D3DBackEnd);

}  // namespace app::media_test
