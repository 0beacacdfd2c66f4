// The plane textures on the recording back end (its textures keep their pixels), and what only
// a back end of one's own can show: an engine that cannot draw planar video, and the preparing
// of every plane.
#include "media/tests/YUVImageTests.h"

#include <memory>

#include "render3d/DX11Wrapper.h"
#include "testsupport/RecordingBackEnd.h"

namespace app::media_test {

using testsupport::TRecordingDevice;
using testsupport::TRecordingEngineScope;
using testsupport::TRecordingTexture;

struct RecordingBackEnd {
  void SetUp() {
    Scope = std::make_unique<TRecordingEngineScope>();
    Live = LiveInstanceCount();
    Device = New<TRecordingDevice>(reinterpret_cast<void*>(uintptr_t(1)), 640, 480);
    Screen = New<T3DScreen>();
    Screen->FrameInterval = 0;
    Screen->SetDrawDevice(Device);
    ASSERT_TRUE(Screen->IsDeviceReady());
  }
  void TearDown() {
    Screen.Reset();
    Device.Reset();
    for (const std::u16string& M : Scope->Log()->Misuses) ADD_FAILURE() << ExceptionTextToUtf8(M);
    EXPECT_EQ(LiveInstanceCount(), Live) << "objects left alive";
    Scope.reset();
  }
  TPlaneBytes ReadPlane(TYUVLockTexture* T) {
    TPlaneBytes P;
    auto* R = dynamic_cast<TRecordingTexture*>(T ? T->DeviceTexture.Get() : nullptr);
    if (!R || R->Levels.empty()) return P;
    P.Width = R->Levels[0].Width;
    P.Height = R->Levels[0].Height;
    P.Bytes = int32_t(R->Levels[0].Pixels.size() / (size_t(P.Width) * P.Height));
    P.Data = R->Levels[0].Pixels;
    return P;
  }

  std::unique_ptr<TRecordingEngineScope> Scope;
  int32_t Live = 0;
  RefPtr<TRecordingDevice> Device;
  RefPtr<T3DScreen> Screen;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Recording, YUVImageTest, RecordingBackEnd);

using YUVImageRecordingTest = YUVImageTest<RecordingBackEnd>;

TEST_F(YUVImageRecordingTest, AnEngineWithoutPlanarVideoGivesAPackedImageWithoutTexture) {
  for (const bool Level : {false, true}) {
    B.Scope->Engine()->DeviceLevel = Level ? 2 : 0;
    B.Scope->Engine()->YUVPlanes = !Level;
    RefPtr<T3DYUV> Img = Image(64, 32);
    EXPECT_TRUE(Img->IsPacked);
    EXPECT_EQ(Img->YPlane, nullptr);
    EXPECT_EQ(Img->RGBATexture, nullptr);
    for (int32_t Index = 0; Index <= 4; ++Index) EXPECT_EQ(Img->LockPlane(Index), nullptr);
    EXPECT_EQ(Img->LockCount, 0);
    // RGB frames keep their RGBA plane on such an engine.
    RefPtr<T3DYUV> Rgb = Image(64, 32, true);
    EXPECT_FALSE(Rgb->IsPacked);
    EXPECT_NE(Rgb->RGBATexture, nullptr);
  }
}

TEST_F(YUVImageRecordingTest, EveryPlaneIsMadeAtOnceAndPreparedOnRequest) {
  const int32_t Made = B.Scope->Log()->TexturesMade;
  RefPtr<T3DYUV> Img = Image(64, 32);
  EXPECT_EQ(B.Scope->Log()->TexturesMade, Made + 3);
  auto* Y = static_cast<TRecordingTexture*>(Img->YPlane->DeviceTexture.Get());
  ASSERT_NE(Y, nullptr);
  EXPECT_EQ(Y->Format, TexAlpha8);
  EXPECT_EQ(Y->Width, 64);
  EXPECT_EQ(static_cast<TRecordingTexture*>(Img->UPlane->DeviceTexture.Get())->Width, 32);
  EXPECT_EQ(Y->Prepares, 0);
  Img->PrepareTextures();
  for (TYUVLockTexture* T : {Img->YPlane.Get(), Img->UPlane.Get(), Img->VPlane.Get()})
    EXPECT_EQ(static_cast<TRecordingTexture*>(T->DeviceTexture.Get())->Prepares, 1);
  // Nothing is ever uploaded from a bitmap: the planes hold only what locks gave them.
  EXPECT_EQ(Y->Levels[0].Uploads, 0);
  RefPtr<T3DYUV> High = Image(64, 32, false, true);
  EXPECT_EQ(static_cast<TRecordingTexture*>(High->VPlane->DeviceTexture.Get())->Format, TexY16);
}

}  // namespace app::media_test
