// The level a picture is made at for the size it is shown at, the part of it that is made, and
// the stores' ceiling at the texture limit whoever asks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ImagingTestMain.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysImage.h"
#include "testsupport/CountingStore.h"
#include "testsupport/LogLines.h"

namespace app::imaging_test {

struct TLevelCase {
  int32_t W, H;
  double ShownW, ShownH;
  int32_t Level;
};

class ShownLevels : public ImagingTest, public ::testing::WithParamInterface<TLevelCase> {};
TEST_P(ShownLevels, CoarsestLevelStillCoveringTheShownSize) {
  const TLevelCase& C = GetParam();
  EXPECT_EQ(LevelForShownSize({C.W, C.H}, C.ShownW, C.ShownH), C.Level);
}
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownLevels,
    ::testing::Values(TLevelCase{1000, 600, 1000, 600, 0}, TLevelCase{1000, 600, 500, 300, 1},
                      TLevelCase{1000, 600, 500.5, 300, 0}, TLevelCase{1000, 600, 499, 299, 1},
                      TLevelCase{1000, 600, 125, 75, 3}, TLevelCase{1000, 600, 124, 74, 3},
                      TLevelCase{1000, 600, 2000, 10, 0}, TLevelCase{1000, 600, 1, 1, 10},
                      TLevelCase{1, 1, 0.25, 0.25, 0},
                      // Not known: the finest level within the texture limit.
                      TLevelCase{1000, 600, 0, 600, 0}, TLevelCase{1000, 600, NaN, NaN, 0},
                      TLevelCase{16384, 16384, Inf, Inf, 1}, TLevelCase{16384, 16384, -5, 10, 1},
                      // Shown larger than a texture holds: the first level within it.
                      TLevelCase{16384, 16384, 100000, 100000, 1}, TLevelCase{40000, 100, 40000, 100, 3},
                      TLevelCase{16384, 16384, 16384, 16384, 1}, TLevelCase{8192, 8192, 8192, 8192, 0}));

TEST_F(ImagingTest, TheVisiblePartIsTakenToTheLevelsPixels) {
  struct TCase {
    const char* What;
    TShownSize Shown;
    int32_t Level;
    TRect Window;
  };
  const TCase Cases[] = {
      {"all of it seen", {500, 500}, 1, {0, 0, 500, 500}},
      {"a quarter, shown twice as large", {2000, 2000, {0, 0, 1000, 1000}}, 0, {0, 0, 500, 500}},
      {"a part at a level, rounded outwards", {250, 250, {10, 11, 20, 21}}, 2, {10, 11, 20, 21}},
      {"a part at a level, blocks touched", {300, 300, {1, 1, 299, 149}}, 1, {1, 1, 499, 249}},
      {"a part reaching outside", {500, 500, {-100, -100, 50, 9000}}, 1, {0, 0, 50, 500}},
      {"nothing seen", {500, 500, {600, 600, 700, 700}}, 1, {0, 0, 0, 0}},
      {"not known: the whole", {0, 0, {0, 0, 5, 5}}, 0, {0, 0, 1000, 1000}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const TPictureLevel P = ChoosePictureLevel({1000, 1000}, C.Shown);
    EXPECT_EQ(P.Level, C.Level);
    EXPECT_EQ(P.Size, ReducedSize({1000, 1000}, C.Level));
    EXPECT_EQ(P.Window, C.Window);
  }
}

using testsupport::TCountingStore;

TEST_F(ImagingTest, ShownPixelsGiveTheLevelOrTheVisiblePartOfIt) {
  RefPtr<TCountingStore> S = New<TCountingStore>(4000, 3000);
  TShownPixels Whole = ShownPixels(S.Get(), {1000, 750});
  ASSERT_NE(Whole.Bitmap, nullptr);
  EXPECT_EQ(Whole.Level, 2);
  EXPECT_EQ(Whole.Bitmap->Width, 1000);
  EXPECT_EQ(Whole.Bitmap.Get(), S->GetBitmap(2, nullptr, nullptr)) << "the store's own level";

  TShownPixels Part = ShownPixels(S.Get(), {8000, 6000, {100, 200, 300, 400}}, PixelFormatA8R8G8B8);
  ASSERT_NE(Part.Bitmap, nullptr);
  EXPECT_EQ(Part.Level, 0);
  EXPECT_EQ(Part.Window, (TRect{50, 100, 150, 200}));
  EXPECT_EQ(Part.Bitmap->Width, 100);
  EXPECT_EQ(Part.Bitmap->Height, 100);
  EXPECT_EQ(Part.Bitmap->PixelFormat, PixelFormatA8R8G8B8);
  ASSERT_EQ(S->Parts.size(), 1u) << "the part decoded by itself";
  EXPECT_EQ(S->Parts[0], (TRect{50, 100, 150, 200}));

  EXPECT_EQ(ShownPixels(S.Get(), {8000, 6000, {9000, 0, 9100, 10}}).Bitmap, nullptr) << "nothing seen";
  EXPECT_EQ(ShownPixels(static_cast<TImage*>(nullptr), {10, 10}).Bitmap, nullptr);
}

// Whoever asks and however, no level with a side over the texture limit is made of a picture:
// the first within it answers, and the log says so once.
TEST_F(ImagingTest, AStoreNeverMakesALevelWiderThanATexture) {
  testsupport::TLogScope Log;
  RefPtr<TCountingStore> S = New<TCountingStore>(30000, 200);
  EXPECT_EQ(S->CeilingLevel(), 2);
  TBitmap* L0 = S->GetBitmap(0, nullptr, nullptr);
  ASSERT_NE(L0, nullptr);
  EXPECT_EQ(L0->Width, 7500);
  EXPECT_EQ(L0->Height, 50);
  EXPECT_EQ(S->GetBitmap(1, nullptr, nullptr), L0);
  RefPtr<TImage> I = New<TImage>(S.Get());
  EXPECT_EQ(I->GetBitmap(), L0);

  RefPtr<TSysBitmap> Part = StoreLevelWindow(S.Get(), 0, {0, 0, 30000, 2});
  ASSERT_NE(Part, nullptr);
  EXPECT_EQ(Part->Width, 7500) << "a part of a finer level is that part of the ceiling's";
  EXPECT_EQ(Part->Height, 1);
  for (int32_t Level : S->Decoded) EXPECT_GE(Level, 2);
  EXPECT_EQ(Log.Log->Count(u"\"counted\" (30000 x 200)"), 1) << "logged once";
  EXPECT_EQ(Log.Log->Count(u"8192"), 1);

  // A picture within the limit is not moved, and a bitmap given whole is its own level 0.
  RefPtr<TCountingStore> Small = New<TCountingStore>(8192, 10);
  EXPECT_EQ(Small->GetBitmap(0, nullptr, nullptr)->Width, 8192);
  RefPtr<TImage> Given = SysImageFromBitmap(New<TUniformBitmap>(TBitmapSize{9000, 2}, PixelFormatR8G8B8), u"given");
  EXPECT_EQ(Given->GetBitmap()->Width, 9000);
  EXPECT_EQ(Log.Log->Lines.size(), 1u);
}

}  // namespace app::imaging_test
