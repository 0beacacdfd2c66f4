// The plane textures of T3DYUV, written once for any back end: the recording back end in the
// portable build (YUVImageTest.cpp) and an off-screen Direct3D 11 device under Wine
// (win/YUVImageD3DTest.cpp). A back end gives the scene, reads a plane's device texture back as
// bytes, and marks its renderer lost and found again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Foundation.h"
#include "foundation/kxExceptions.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "media/YUVImage.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Render3D.h"
#include "winapp/WinApp.h"

namespace app::media_test {

// A plane's device texture as bytes: Width x Height texels of Bytes each, row after row.
struct TPlaneBytes {
  int32_t Width = 0, Height = 0, Bytes = 1;
  std::vector<uint8_t> Data;
  uint8_t At8(int32_t X, int32_t Y) const { return Data[size_t(Y) * Width + X]; }
  uint16_t At16(int32_t X, int32_t Y) const {
    const size_t I = (size_t(Y) * Width + X) * 2;
    return uint16_t(Data[I] | Data[I + 1] << 8);
  }
};

// What the plane textures need started, on either back end.
inline void StartVideoLibraries() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_winapp();
  Initialize_render3d();
}

template <class BackEnd>
class YUVImageTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartVideoLibraries(); }
  void SetUp() override { B.SetUp(); }
  void TearDown() override { B.TearDown(); }

  RefPtr<T3DYUV> Image(int32_t W, int32_t H, bool RGB = false, bool HighBitDepth = false) {
    return New<T3DYUV>(B.Screen.Get(), W, H, RGB, HighBitDepth);
  }
  static TSysBitmap* Rows(const RefPtr<TBitmap>& Bitmap) { return dynamic_cast<TSysBitmap*>(Bitmap.Get()); }

  // The picture's own texels of an 8-bit plane of W x H, and a marker in the border the lock
  // adds; the plane locked, filled and unlocked.
  static uint8_t Texel(int32_t X, int32_t Y) { return uint8_t(X + 3 * Y + 1); }
  static constexpr uint8_t Marker = 0xEE;
  void Fill8(T3DYUV* Img, int32_t Index, int32_t W, int32_t H) {
    RefPtr<TBitmap> L = Img->LockPlane(Index);
    ASSERT_NE(L, nullptr);
    TSysBitmap* S = Rows(L);
    ASSERT_NE(S, nullptr);
    for (int32_t Y = 0; Y < S->Height; ++Y)
      for (int32_t X = 0; X < S->Width; ++X) S->Row8(Y)[X] = X < W && Y < H ? Texel(X, Y) : Marker;
    ASSERT_TRUE(Img->UnlockPlane(Index, std::move(L)));
  }

  BackEnd B;
};

TYPED_TEST_SUITE_P(YUVImageTest);

TYPED_TEST_P(YUVImageTest, TheLockCoversThePictureAndUpToEightBorderTexels) {
  struct Case {
    int32_t Size, Lock;
  };
  // 1920 + 8 is below 2048; the power of two 64 is below 60 + 8; 64 is its own power of two.
  const Case Cases[] = {{1920, 1928}, {1000, 1008}, {60, 64}, {64, 64}};
  for (const Case& C : Cases) {
    RefPtr<T3DYUV> Img = this->Image(C.Size, 36);
    EXPECT_EQ(Img->LockWidth, C.Lock) << C.Size;
    EXPECT_EQ(Img->LockHeight, 44);
    RefPtr<TBitmap> Y = Img->LockPlane(YUVPlaneY);
    ASSERT_NE(Y, nullptr) << C.Size;
    EXPECT_EQ(Y->Width, C.Lock);
    EXPECT_EQ(Y->Height, 44);
    EXPECT_EQ(Y->PixelFormat, PixelFormatA8);
    RefPtr<TBitmap> U = Img->LockPlane(YUVPlaneU);
    ASSERT_NE(U, nullptr);
    EXPECT_EQ(U->Width, C.Lock / 2);
    EXPECT_EQ(U->Height, 22);
    EXPECT_EQ(Img->LockCount, 2);
    EXPECT_TRUE(Img->UnlockPlane(YUVPlaneY, std::move(Y)));
    EXPECT_TRUE(Img->UnlockPlane(YUVPlaneU, std::move(U)));
    EXPECT_EQ(Img->LockCount, 0);
  }
}

TYPED_TEST_P(YUVImageTest, ChromaPlanesOfOddSizesTakeTheLowerHalf) {
  RefPtr<T3DYUV> Img = this->Image(1921, 1081);
  EXPECT_FALSE(Img->IsPacked);
  EXPECT_FALSE(Img->IsRGB);
  ASSERT_NE(Img->UPlane, nullptr);
  EXPECT_EQ(Img->YPlane->TexSize, (TPoint{1921, 1081}));
  EXPECT_EQ(Img->UPlane->TexSize, (TPoint{960, 540}));
  EXPECT_EQ(Img->VPlane->TexSize, (TPoint{960, 540}));
  EXPECT_EQ(Img->LockWidth, 1929);
  RefPtr<TBitmap> V = Img->LockPlane(YUVPlaneV);
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->Width, 1929 / 2);
  EXPECT_EQ(V->Height, 1089 / 2);
  EXPECT_TRUE(Img->UnlockPlane(YUVPlaneV, std::move(V)));
}

TYPED_TEST_P(YUVImageTest, EightBitPlanesRepeatTheirEdgeIntoTheBorder) {
  RefPtr<T3DYUV> Img = this->Image(60, 30);  // Y locked as 64 x 32, U and V (30 x 15) as 32 x 16
  for (const int32_t Index : {YUVPlaneY, YUVPlaneU}) {
    const int32_t W = Index == YUVPlaneY ? 60 : 30, H = Index == YUVPlaneY ? 30 : 15;
    const int32_t LW = Index == YUVPlaneY ? 64 : 32, LH = Index == YUVPlaneY ? 32 : 16;
    this->Fill8(Img, Index, W, H);
    const TPlaneBytes P = this->B.ReadPlane(Index == YUVPlaneY ? Img->YPlane : Img->UPlane);
    ASSERT_GE(P.Width, LW);
    ASSERT_GE(P.Height, LH);
    for (int32_t Y = 0; Y < H; ++Y) {
      EXPECT_EQ(P.At8(W - 1, Y), this->Texel(W - 1, Y));
      for (int32_t X = W; X < LW; ++X) ASSERT_EQ(P.At8(X, Y), this->Texel(W - 1, Y)) << X << "," << Y;
    }
    for (int32_t Y = H; Y < LH; ++Y) {
      for (int32_t X = 0; X < W; ++X) ASSERT_EQ(P.At8(X, Y), this->Texel(X, H - 1)) << X << "," << Y;
      // The corner below the right border repeats the picture's corner: a bilinear sample there
      // must not blend in what the decoder left.
      for (int32_t X = W; X < LW; ++X) ASSERT_EQ(P.At8(X, Y), this->Texel(W - 1, H - 1)) << X << "," << Y;
    }
  }
}

TYPED_TEST_P(YUVImageTest, PlanesSmallerThanTheirTextureStillGetABorder) {
  // A device texture has at least 32 texels a side, so a plane whose given lock ends at the
  // picture (a power of two below 32) would leave the texels past its edge stale: its lock goes
  // on up to 8 texels, within the texture, and the border is filled there.
  struct Case {
    int32_t W, H, Index;
    int32_t PW, PH;  // the plane's picture
    int32_t LW, LH;  // its lock
  };
  const Case Cases[] = {
      {32, 32, YUVPlaneU, 16, 16, 24, 24},  // the chroma of a 32 x 32 frame
      {16, 8, YUVPlaneY, 16, 8, 24, 16},
      {16, 8, YUVPlaneV, 8, 4, 16, 12},
      {64, 64, YUVPlaneU, 32, 32, 32, 32},  // the texture ends with the picture: nothing to add
      {40, 20, YUVPlaneU, 20, 10, 24, 14},  // the given lock already has a border
  };
  for (const Case& C : Cases) {
    RefPtr<T3DYUV> Img = this->Image(C.W, C.H);
    {
      RefPtr<TBitmap> L = Img->LockPlane(C.Index);
      ASSERT_NE(L, nullptr) << C.W;
      EXPECT_EQ(L->Width, C.LW) << C.W << " plane " << C.Index;
      EXPECT_EQ(L->Height, C.LH) << C.W << " plane " << C.Index;
      ASSERT_TRUE(Img->UnlockPlane(C.Index, std::move(L)));
    }
    this->Fill8(Img, C.Index, C.PW, C.PH);
    const TPlaneBytes P = this->B.ReadPlane(C.Index == YUVPlaneY ? Img->YPlane : C.Index == YUVPlaneU ? Img->UPlane : Img->VPlane);
    for (int32_t Y = 0; Y < C.LH; ++Y)
      for (int32_t X = 0; X < C.LW; ++X)
        ASSERT_EQ(P.At8(X, Y), this->Texel(std::min(X, C.PW - 1), std::min(Y, C.PH - 1)))
            << C.W << " plane " << C.Index << " at " << X << "," << Y;
  }
}

TYPED_TEST_P(YUVImageTest, SixteenBitPlanesAreLockedAlikeButGetNoBorder) {
  RefPtr<T3DYUV> Img = this->Image(60, 30, false, true);
  ASSERT_TRUE(Img->HighBitDepth);
  RefPtr<TBitmap> L = Img->LockPlane(YUVPlaneY);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Width, 64);
  EXPECT_EQ(L->Height, 32);
  EXPECT_EQ(L->PixelFormat, PixelFormatY16);
  TSysBitmap* S = this->Rows(L);
  for (int32_t Y = 0; Y < 32; ++Y)
    for (int32_t X = 0; X < 64; ++X) S->Row16(Y)[X] = X < 60 && Y < 30 ? uint16_t(1000 + X + 64 * Y) : 0xBEEF;
  ASSERT_TRUE(Img->UnlockPlane(YUVPlaneY, std::move(L)));
  const TPlaneBytes P = this->B.ReadPlane(Img->YPlane);
  EXPECT_EQ(P.At16(59, 29), 1000 + 59 + 64 * 29);
  EXPECT_EQ(P.At16(60, 0), 0xBEEF);
  EXPECT_EQ(P.At16(63, 29), 0xBEEF);
  EXPECT_EQ(P.At16(0, 30), 0xBEEF);
  RefPtr<TBitmap> U = Img->LockPlane(YUVPlaneU);
  ASSERT_NE(U, nullptr);
  EXPECT_EQ(U->Width, 32);
  EXPECT_TRUE(Img->UnlockPlane(YUVPlaneU, std::move(U)));
}

TYPED_TEST_P(YUVImageTest, RGBFramesHaveOnlyTheRGBAPlane) {
  RefPtr<T3DYUV> Img = this->Image(40, 20, true);
  EXPECT_TRUE(Img->IsRGB);
  EXPECT_FALSE(Img->IsPacked);
  EXPECT_EQ(Img->YPlane, nullptr);
  for (const int32_t Index : {YUVPlaneY, YUVPlaneU, YUVPlaneV, YUVPlanePacked}) EXPECT_EQ(Img->LockPlane(Index), nullptr);
  EXPECT_EQ(Img->LockCount, 0);
  RefPtr<TBitmap> L = Img->LockPlane(YUVPlaneRGBA);
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Width, 48);
  EXPECT_EQ(L->Height, 28);
  EXPECT_EQ(L->PixelFormat->BitsPerPixel, 32);
  TSysBitmap* S = this->Rows(L);
  for (int32_t Y = 0; Y < 28; ++Y)
    for (int32_t X = 0; X < 48; ++X) S->Row32(Y)[X] = X < 40 && Y < 20 ? 0xFF102030u : 0xFFEEEEEEu;
  EXPECT_EQ(Img->LockCount, 1);
  ASSERT_TRUE(Img->UnlockPlane(YUVPlaneRGBA, std::move(L)));
  EXPECT_EQ(Img->LockCount, 0);
  // No border for RGB frames either: the texel past the picture keeps what was written.
  const TPlaneBytes P = this->B.ReadPlane(Img->RGBATexture);
  EXPECT_EQ(P.Data[(size_t(5) * P.Width + 39) * 4 + 2], 0x10);
  EXPECT_EQ(P.Data[(size_t(5) * P.Width + 40) * 4 + 2], 0xEE);
}

TYPED_TEST_P(YUVImageTest, PlanesThatDoNotExistLockAsNothing) {
  RefPtr<T3DYUV> Img = this->Image(32, 16);
  EXPECT_EQ(Img->LockPlane(YUVPlanePacked), nullptr);
  EXPECT_EQ(Img->LockPlane(YUVPlaneRGBA), nullptr);
  EXPECT_EQ(Img->LockCount, 0);
  for (const int32_t Index : {-1, 5}) {
    try {
      Img->LockPlane(Index);
      ADD_FAILURE() << "no assertion for index " << Index;
    } catch (const EAssertionFailed& E) {
      EXPECT_NE(std::string(E.what()).find("YUVImage.cpp"), std::string::npos) << E.what();
    }
  }
  EXPECT_EQ(Img->LockCount, 0);
}

TYPED_TEST_P(YUVImageTest, DisposingWithALockOpenIsAnAssertionFailure) {
  RefPtr<T3DYUV> Img = this->Image(32, 16);
  RefPtr<TBitmap> L = Img->LockPlane(YUVPlaneY);
  ASSERT_NE(L, nullptr);
  EXPECT_THROW(Img.Reset(), EAssertionFailed);
}

TYPED_TEST_P(YUVImageTest, ReleasingTheTexturesWaitsForTheOpenLock) {
  RefPtr<T3DYUV> Img = this->Image(32, 16);
  RefPtr<TBitmap> L = Img->LockPlane(YUVPlaneY);
  ASSERT_NE(L, nullptr);
  std::atomic<bool> Released{false};
  std::thread Releaser([&] {
    Img->ReleaseTextures();
    Released = true;
  });
  SleepMs(50);
  EXPECT_FALSE(Released.load()) << "textures freed under an open lock";
  EXPECT_NE(Img->YPlane, nullptr);
  const bool Unlocked = Img->UnlockPlane(YUVPlaneY, std::move(L));
  Releaser.join();
  EXPECT_TRUE(Unlocked);
  EXPECT_TRUE(Released.load());
  EXPECT_EQ(Img->YPlane, nullptr);
  EXPECT_EQ(Img->UPlane, nullptr);
  EXPECT_EQ(Img->LockPlane(YUVPlaneY), nullptr);
}

TYPED_TEST_P(YUVImageTest, ALostDeviceLosesThePictureAndTheNextLockMakesThePlaneAgain) {
  RefPtr<T3DYUV> Img = this->Image(32, 16);
  this->Fill8(Img, YUVPlaneY, 32, 16);
  EXPECT_EQ(Img->ContentLost.load(), 0);
  this->B.Screen->ReleaseDeviceObjects();
  EXPECT_EQ(Img->ContentLost.load(), 1);
  EXPECT_EQ(Img->YPlane->DeviceTexture, nullptr);
  this->Fill8(Img, YUVPlaneY, 32, 16);
  ASSERT_NE(Img->YPlane->DeviceTexture, nullptr);
  EXPECT_EQ(this->B.ReadPlane(Img->YPlane).At8(31, 15), this->Texel(31, 15));
}

TYPED_TEST_P(YUVImageTest, ALockWhoseDeviceWentAwayStillEnds) {
  RefPtr<T3DYUV> Img = this->Image(32, 16);
  RefPtr<TBitmap> L = Img->LockPlane(YUVPlaneY);
  ASSERT_NE(L, nullptr);
  this->B.Screen->Renderer->DeviceState = 1;  // lost: no device texture can be made
  this->B.Screen->ReleaseDeviceObjects();
  EXPECT_EQ(Img->LockPlane(YUVPlaneU), nullptr) << "no lock without a device";
  EXPECT_FALSE(Img->UnlockPlane(YUVPlaneY, std::move(L)));
  EXPECT_EQ(Img->LockCount, 0);
  Img->ReleaseTextures();  // returns: nothing is locked any more
  EXPECT_EQ(Img->YPlane, nullptr);
  this->B.Screen->Renderer->DeviceState = 0;
}

REGISTER_TYPED_TEST_SUITE_P(YUVImageTest, TheLockCoversThePictureAndUpToEightBorderTexels,
                            ChromaPlanesOfOddSizesTakeTheLowerHalf, EightBitPlanesRepeatTheirEdgeIntoTheBorder,
                            PlanesSmallerThanTheirTextureStillGetABorder,
                            SixteenBitPlanesAreLockedAlikeButGetNoBorder, RGBFramesHaveOnlyTheRGBAPlane,
                            PlanesThatDoNotExistLockAsNothing, DisposingWithALockOpenIsAnAssertionFailure,
                            ReleasingTheTexturesWaitsForTheOpenLock,
                            ALostDeviceLosesThePictureAndTheNextLockMakesThePlaneAgain,
                            ALockWhoseDeviceWentAwayStillEnds);

}  // namespace app::media_test
