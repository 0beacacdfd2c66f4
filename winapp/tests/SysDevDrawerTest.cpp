// The software drawer's pixel arithmetic on its 24-bit back buffer: translucent fills, images
// placed at an offset, scaled along the axes and faded, the alpha and opacity blends, and the
// back buffer's life with the target's size.
#include "winapp/SysDevDrawer.h"

#include <gtest/gtest.h>

#include "foundation/kxExceptions.h"
#include "testsupport/CountingStore.h"
#include "winapp/tests/DrawTestSupport.h"

namespace app {
namespace sysdevdrawer_test {

using testsupport::MakeImage;
using testsupport::MakeSolidImage;
using testsupport::TMemoryDrawer;

class SysDevDrawerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_imaging();
    D = New<TMemoryDrawer>();
    D->SetTarget(nullptr, {0, 0, 8, 4});
    D->Clear(0);
    D->Invalidate({0, 0, 8, 4});
  }
  // Places Image at Origin with the given axes and opacity, clipped to the whole buffer.
  void Draw(TImage* Image, TFloatPoint Origin, TFloatPoint AxisX = {1, 0}, TFloatPoint AxisY = {0, 1},
            float Opacity = 1.0f) {
    State.Origin = Origin;
    SetDrawStateAxes(State, AxisX, AxisY);
    State.Opacity = Opacity;
    D->DrawImage(Image, {0, 0, 8, 4}, State);
  }
  std::vector<uint8_t> RowRed(int32_t Y) {
    std::vector<uint8_t> R;
    for (int32_t X = 0; X < 8; ++X) R.push_back(D->Pixel(X, Y).R);
    return R;
  }
  RefPtr<TMemoryDrawer> D;
  TDrawState State;
};

struct TFillCase {
  const char* Name;
  uint8_t Under;  // every byte before the fill
  uint32_t Color;
  uint8_t B, G, R;
};

TEST_F(SysDevDrawerTest, FillRectBlendsByAlphaDiv256) {
  const TFillCase Cases[] = {
      {"white 128 over black", 0, 0x80FFFFFFu, 127, 127, 127},  // 0 + (128 * 255) div 256
      {"black 128 over white", 255, 0x80000000u, 128, 128, 128},  // truncated toward zero
      {"channels stay apart", 0, 0x80FF8000u, 0, 64, 127},
      {"alpha 255 replaces", 90, 0xFF102030u, 0x30, 0x20, 0x10},
      {"alpha 0 leaves", 90, 0x00FFFFFFu, 90, 90, 90},
      {"alpha 1", 0, 0x01FFFFFFu, 0, 0, 0},
  };
  for (const TFillCase& C : Cases) {
    D->Clear(C.Under);
    D->FillRect({1, 1, 3, 2}, C.Color);
    EXPECT_EQ(D->Pixel(1, 1), (TFColor{C.B, C.G, C.R})) << C.Name;
    EXPECT_EQ(D->Pixel(2, 1), (TFColor{C.B, C.G, C.R})) << C.Name;
    EXPECT_EQ(D->Pixel(3, 1), (TFColor{C.Under, C.Under, C.Under})) << C.Name;
    EXPECT_EQ(D->Pixel(1, 2), (TFColor{C.Under, C.Under, C.Under})) << C.Name;
  }
}

TEST_F(SysDevDrawerTest, FillRectPartlyLeftOfTheBufferBlendsFromColumnZero) {
  D->FillRect({-3, 0, 2, 1}, 0x80FF0000u);
  EXPECT_EQ(RowRed(0), (std::vector<uint8_t>{127, 127, 0, 0, 0, 0, 0, 0}));
  D->FillRect({-10, -10, -1, 10}, 0x80FF0000u);  // wholly outside
  D->FillRect({6, 3, 20, 20}, 0xFFFF0000u);
  EXPECT_EQ(RowRed(3), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255}));
}

TEST_F(SysDevDrawerTest, TranslucentFillsOnAB8G8R8BufferKeepTheChannels) {
  D->Format = PixelFormatB8G8R8;
  D->SetTarget(nullptr, {0, 0, 4, 4});
  D->Clear(0);
  D->FillRect({0, 0, 1, 1}, 0x80FF0000u);  // red at half alpha
  const TFColor P = D->Pixel(0, 0);         // B8G8R8 lies R, G, B in memory
  EXPECT_EQ(P.B, 127);
  EXPECT_EQ(P.R, 0);
}

TEST_F(SysDevDrawerTest, ImagesLandAtTheRoundedOriginInsideClipAndDirtyRect) {
  RefPtr<TImage> Red = MakeSolidImage(2, 1, PixelFormatR8G8B8, {0, 0, 200});
  Draw(Red.Get(), {2.5f, 0});  // ties to even: column 2
  EXPECT_EQ(RowRed(0), (std::vector<uint8_t>{0, 0, 200, 200, 0, 0, 0, 0}));
  Draw(Red.Get(), {3.5f, 1});  // column 4
  EXPECT_EQ(RowRed(1), (std::vector<uint8_t>{0, 0, 0, 0, 200, 200, 0, 0}));
  // Only the dirty part is drawn.
  TRect Ended;
  D->EndPaint(Ended);
  D->Invalidate({0, 2, 1, 3});
  Draw(Red.Get(), {0, 2});
  EXPECT_EQ(RowRed(2), (std::vector<uint8_t>{200, 0, 0, 0, 0, 0, 0, 0}));
  // Nor outside the caller's clip.
  D->Invalidate({0, 0, 8, 4});
  State.Origin = {6, 3};
  D->DrawImage(Red.Get(), {0, 0, 7, 4}, State);
  EXPECT_EQ(RowRed(3), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 200, 0}));
}

TEST_F(SysDevDrawerTest, NegativeAxisDrawsUnmirroredLeftOfTheOrigin) {
  // Columns 10, 20, 30 from left to right.
  RefPtr<TImage> Ramp = MakeImage(3, 1, PixelFormatR8G8B8, [](int32_t X, int32_t) {
    return std::vector<uint8_t>{0, 0, uint8_t(10 * (X + 1))};
  });
  Draw(Ramp.Get(), {6, 0}, {-1, 0}, {0, 1});
  EXPECT_EQ(RowRed(0), (std::vector<uint8_t>{0, 0, 0, 10, 20, 30, 0, 0}));
  Draw(Ramp.Get(), {1, 3}, {1, 0}, {0, -1});  // the row above Y
  EXPECT_EQ(RowRed(2), (std::vector<uint8_t>{0, 10, 20, 30, 0, 0, 0, 0}));
}

TEST_F(SysDevDrawerTest, ScaledImagesAreResampledOnceAndKeptInTheState) {
  RefPtr<TImage> Red = MakeSolidImage(2, 1, PixelFormatR8G8B8, {0, 0, 200});
  Draw(Red.Get(), {0, 0}, {2, 0}, {0, 2});
  EXPECT_EQ(RowRed(0), (std::vector<uint8_t>{200, 200, 200, 200, 0, 0, 0, 0}));
  EXPECT_EQ(RowRed(1), (std::vector<uint8_t>{200, 200, 200, 200, 0, 0, 0, 0}));
  auto* Tag = dynamic_cast<TSysImageTag*>(State.Cache.Get());
  ASSERT_NE(Tag, nullptr);
  TSysBitmap* Copy = Tag->Bitmap.Get();
  EXPECT_EQ(Copy->Width, 4);
  EXPECT_EQ(Copy->Height, 2);
  Draw(Red.Get(), {4, 0}, {2, 0}, {0, 2});
  EXPECT_EQ(Tag->Bitmap.Get(), Copy);  // same image, same size: reused
  Draw(Red.Get(), {0, 2}, {1.5f, 0}, {0, 1});
  EXPECT_EQ(Tag->Bitmap->Width, 3);  // another size: remade
  RefPtr<TImage> Other = MakeSolidImage(2, 1, PixelFormatR8G8B8, {0, 0, 50});
  Draw(Other.Get(), {0, 3}, {1.5f, 0}, {0, 1});
  EXPECT_EQ(Tag->Image.Get(), Other.Get());
  EXPECT_EQ(D->Pixel(0, 3).R, 50);
  // A scale that rounds to no pixel draws nothing.
  Draw(Red.Get(), {7, 3}, {0.2f, 0}, {0, 1});
  EXPECT_EQ(D->Pixel(7, 3).R, 0);
}

// A picture is made at the size it is drawn at, and only as far as the clip lets it be seen: one
// announcing 16384 x 16384 drawn 4 x 4 is made from the level covering 4 x 4, and one of 4000 x
// 3000 drawn at its size from (-100, -50) makes the 8 x 4 pixels of the buffer.
TEST_F(SysDevDrawerTest, OnlyWhatTheClipShowsOfAPictureIsMadeAtTheSizeDrawn) {
  RefPtr<testsupport::TCountingStore> Large = New<testsupport::TCountingStore>(16384, 16384);
  RefPtr<TImage> LargeImage = New<TImage>(Large.Get());
  Draw(LargeImage.Get(), {0, 0}, {4.0f / 16384, 0}, {0, 4.0f / 16384});
  ASSERT_FALSE(Large->Decoded.empty());
  for (int32_t L : Large->Decoded) EXPECT_EQ(L, 12) << "the level of 4 x 4";
  auto* Tag = dynamic_cast<TSysImageTag*>(State.Cache.Get());
  ASSERT_NE(Tag, nullptr);
  ASSERT_TRUE(Tag->Bitmap);
  EXPECT_EQ(Tag->Bitmap->Width, 4);
  EXPECT_EQ(Tag->Bitmap->Height, 4);

  RefPtr<testsupport::TCountingStore> Wide = New<testsupport::TCountingStore>(4000, 3000);
  RefPtr<TImage> WideImage = New<TImage>(Wide.Get());
  State = TDrawState{};
  Draw(WideImage.Get(), {-100, -50});
  EXPECT_EQ(Wide->Parts, std::vector<TRect>{(TRect{100, 50, 108, 54})});
  EXPECT_EQ(Wide->Decoded, std::vector<int32_t>{0}) << "nothing else of it";
  EXPECT_EQ(D->Pixel(7, 3), (TFColor{0x30, 0x20, 0x10}));
  Draw(WideImage.Get(), {-100, -50});
  EXPECT_EQ(Wide->Parts.size(), 1u) << "kept for the next paint";
}

TEST_F(SysDevDrawerTest, ScaledImagesOfAnotherFormatKeepTheirColours) {
  // An image whose channels lie otherwise than the buffer's is fetched in the buffer's format
  // before scaling, instead of leaving the copy blank.
  RefPtr<TImage> Red = MakeSolidImage(2, 1, PixelFormatB8G8R8, {200, 0, 0});  // R, G, B in memory
  Draw(Red.Get(), {0, 0}, {2, 0}, {0, 1});
  EXPECT_EQ(RowRed(0), (std::vector<uint8_t>{200, 200, 200, 200, 0, 0, 0, 0}));
  RefPtr<TImage> Straight = MakeSolidImage(1, 1, PixelFormatA8B8G8R8, {200, 0, 0, 255});
  Draw(Straight.Get(), {0, 1}, {3, 0}, {0, 1});
  EXPECT_EQ(D->Pixel(0, 1).R, 199);  // 200 * 255 div 256: alpha 255 weighs 255/256
}

struct TAlphaCase {
  const char* Name;
  uint8_t Alpha;
  float Opacity;
  uint8_t Red;  // red 200 over black
};

TEST_F(SysDevDrawerTest, AlphaImagesBlendWithTheirAlphaScaledByOpacity) {
  const TAlphaCase Cases[] = {
      {"opaque source", 255, 1.0f, 199},   // 255 * 200 div 256
      {"half alpha", 128, 1.0f, 100},
      {"half opacity halves alpha", 255, 0.5f, 99},  // (255 * 128 div 256) = 127 -> 127 * 200 div 256
      {"both halves", 128, 0.5f, 50},      // 64 * 200 div 256
      {"transparent", 0, 1.0f, 0},
      {"opacity 0", 255, 0.0f, 0},
  };
  for (const TAlphaCase& C : Cases) {
    D->Clear(0);
    RefPtr<TImage> Image = MakeSolidImage(1, 1, PixelFormatA8R8G8B8, {0, 0, 200, C.Alpha});
    Draw(Image.Get(), {1, 1}, {1, 0}, {0, 1}, C.Opacity);
    EXPECT_EQ(D->Pixel(1, 1).R, C.Red) << C.Name;
    EXPECT_EQ(D->Pixel(0, 1).R, 0) << C.Name;
  }
}

TEST_F(SysDevDrawerTest, OpaqueImagesFadeByOpacity) {
  RefPtr<TImage> Image = MakeSolidImage(1, 1, PixelFormatR8G8B8, {0, 0, 200});
  D->Clear(100);
  Draw(Image.Get(), {0, 0}, {1, 0}, {0, 1}, 0.5f);
  EXPECT_EQ(D->Pixel(0, 0).R, 150);  // 100 + 128 * 100 div 256
  EXPECT_EQ(D->Pixel(0, 0).G, 50);   // 100 + 128 * -100 div 256
  Draw(Image.Get(), {1, 0}, {1, 0}, {0, 1}, 1.0f);
  EXPECT_EQ(D->Pixel(1, 0).R, 200);  // full opacity copies
}

TEST_F(SysDevDrawerTest, BlendsCheckTheirRectangles) {
  RefPtr<TSysBitmap> Source = CreateSysBitmap(2, 2, PixelFormatA8R8G8B8);
  EXPECT_THROW(BlendAlphaRect(D->BackBuffer.Get(), Source.Get(), {0, 0, 3, 1}, {0, 0}, 256), EAssertionFailed);
  EXPECT_THROW(BlendAlphaRect(D->BackBuffer.Get(), Source.Get(), {0, 0, 1, 1}, {-1, 0}, 256), EAssertionFailed);
  EXPECT_THROW(BlendAlphaRect(D->BackBuffer.Get(), Source.Get(), {7, 0, 9, 1}, {0, 0}, 256), EAssertionFailed);
  RefPtr<TSysBitmap> Opaque = CreateSysBitmap(2, 2, PixelFormatR8G8B8);
  EXPECT_THROW(BlendOpacityRect(D->BackBuffer.Get(), Opaque.Get(), {0, 3, 1, 5}, {0, 0}, 128), EAssertionFailed);
  EXPECT_NO_THROW(BlendOpacityRect(D->BackBuffer.Get(), Opaque.Get(), {6, 2, 8, 4}, {0, 0}, 128));
}

TEST_F(SysDevDrawerTest, BackBufferFollowsTheTargetSize) {
  TSysBitmap* First = D->BackBuffer.Get();
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(D->Created, 1);
  D->SetTarget(nullptr, {0, 0, 8, 4});
  EXPECT_EQ(D->BackBuffer.Get(), First);  // unchanged target, same buffer
  D->SetTarget(nullptr, {0, 0, 0, 10});
  EXPECT_EQ(D->BackBuffer, nullptr);
  EXPECT_EQ(D->Size, (TBitmapSize{0, 10}));
  D->FillRect({0, 0, 5, 5}, 0xFFFFFFFFu);  // nothing to draw on, nothing happens
  D->SetTarget(nullptr, {0, 0, 5, 6});
  ASSERT_NE(D->BackBuffer, nullptr);
  EXPECT_EQ(D->Created, 2);
  EXPECT_EQ(D->BackBuffer->Width, 5);
  EXPECT_EQ(D->BackBuffer->Height, 6);
  D->SetTarget(nullptr, {3, 3, 8, 9});  // moved: a new buffer as well
  EXPECT_EQ(D->Created, 3);
  EXPECT_EQ(D->GetBounds(), (TRect{3, 3, 8, 9}));
}

TEST_F(SysDevDrawerTest, BackBuffersOfOtherFormatsAreRefused) {
  D->MadeFormat = PixelFormatA8R8G8B8;
  try {
    D->SetTarget(nullptr, {0, 0, 3, 3});
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(std::string(E.what()).find("Usupported Pixel Format (SysDevDrawer.cpp"), std::string::npos) << E.what();
  }
  EXPECT_EQ(D->BackBuffer, nullptr);
  EXPECT_EQ(AlphaFormatOf(PixelFormatR8G8B8), PixelFormatA8R8G8B8);
  EXPECT_EQ(AlphaFormatOf(PixelFormatB8G8R8), PixelFormatA8B8G8R8);
  EXPECT_THROW(AlphaFormatOf(PixelFormatY8), EAssertionFailed);
}

}  // namespace sysdevdrawer_test
}  // namespace app
