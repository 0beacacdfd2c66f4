// Preset mask names and the pixels of generated masks and normal maps.
#include "transitions/generators/MaskGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvFColor.h"

namespace app {
namespace {

// Checks generated masks and normal maps by parsing a colon-separated name, making the picture
// from it and reading single pixels back. Two ways of making a picture are used: the generator
// fills a whole image at once, and an on-demand image makes a level, or a window of one, when its
// store is asked. The tests hold the second against the first, byte for byte at full size and
// within a tolerance at a reduced level. The foundation and imaging modules are initialized once,
// before the first test runs.
class MaskTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
  }
  // The test framework builds a new fixture for each test, so a progress handler set on the
  // generator in one test does not reach the next.
  RefPtr<TMaskGenerator> Generator = New<TMaskGenerator>();

  // Fields is the name without its prefix. The result is null when the generator refuses the
  // description, so tests that read pixels assert the image first.
  RefPtr<TImage> Make(std::u16string_view Fields) {
    return Generator->Generate(ParsePresetMaskName(std::u16string(PresetMaskPrefix) + std::u16string(Fields)));
  }
};

// Asks the store for level 0 as 24-bit pixels. The cast gives null for another kind of bitmap, and
// the plain pointer is used only while the caller still holds the image.
TSysBitmap* Pixels(TImage* Image) {
  return dynamic_cast<TSysBitmap*>(Image->Store->GetBitmap(0, PixelFormatR8G8B8, &TSysBitmap::Class));
}

// Nothing here checks X and Y, so callers must stay inside the image. Each call goes to the store
// again.
TFColor At(TImage* Image, int32_t X, int32_t Y) { return Pixels(Image)->Row24(Y)[X]; }

TEST_F(MaskTest, NamesParseToTheirCanonicalForm) {
  struct Case {
    std::u16string_view Fields, Canonical;
  };
  // A width that can't be read becomes 512: "64 " fails for its trailing space, while " 64" with a
  // leading one reads as 64. A third field of 7 or x becomes 0, "true" is no number and gives 0,
  // absent fields are 0 and surplus ones are dropped. The 0.1 comes back as 0.1000000014901161
  // because it is held in single precision and written with more digits.
  const Case Cases[] = {
      {u"64:64:1:10:0:0.1:0:0:0", u"64:64:1:10:0:0.1000000014901161:0:0:0"},
      {u" 64:64:1:10:0:0:0:1:0", u"64:64:1:10:0:0:0:1:0"},
      {u"64 :64:1:10:0:0:0:1:0", u"512:64:1:10:0:0:0:1:0"},
      {u"64:64:7:0:0:0:0:0:0", u"64:64:0:0:0:0:0:0:0"},
      {u"64:64:x:0:0:0:0:0:0", u"64:64:0:0:0:0:0:0:0"},
      {u"64:64:3:0:0:0:0:true:0", u"64:64:3:0:0:0:0:0:0"},
      {u"abc:64:0:0:0:0:0:0:0", u"512:64:0:0:0:0:0:0:0"},
      {u"64:64:3:0.5:10:0:0:1:2:99:extra", u"64:64:3:0.5:10:0:0:1:2"},
      {u"32:16", u"32:16:0:0:0:0:0:0:0"},
  };
  for (const Case& C : Cases) {
    const std::u16string Name = std::u16string(PresetMaskPrefix) + std::u16string(C.Fields);
    EXPECT_EQ(FormatPresetMaskName(ParsePresetMaskName(Name)), std::u16string(PresetMaskPrefix) + std::u16string(C.Canonical))
        << std::string(C.Fields.begin(), C.Fields.end());
  }
  // The image takes the canonical name, not the text it was asked for, so different spellings of
  // one mask end in one name.
  RefPtr<TImage> Image = Make(u"64:64:1:10:0:0.1:0:0:0");
  ASSERT_TRUE(Image);
  EXPECT_EQ(Image->Params.Name, u"PresetedMask:64:64:1:10:0:0.1000000014901161:0:0:0");
}

TEST_F(MaskTest, RoundedRectangleIsBlackAtTheRimAndWhiteInside) {
  RefPtr<TImage> Image = Make(u"300:200:0:20:50:0:0:0:0");
  ASSERT_TRUE(Image);
  ASSERT_EQ(Image->Params.Width, 300);
  ASSERT_EQ(Image->Params.Height, 200);
  // The first and last rows and columns are black along their whole length. The sides are read
  // through different channels, so together the checks cover red, green and blue.
  for (int32_t X = 0; X < 300; ++X) {
    EXPECT_EQ(At(Image.Get(), X, 0).R, 0) << X;
    EXPECT_EQ(At(Image.Get(), X, 199).G, 0) << X;
  }
  for (int32_t Y = 0; Y < 200; ++Y) {
    EXPECT_EQ(At(Image.Get(), 0, Y).B, 0) << Y;
    EXPECT_EQ(At(Image.Get(), 299, Y).B, 0) << Y;
  }
  EXPECT_EQ(At(Image.Get(), 150, 100), (TFColor{255, 255, 255}));
  // The ramp is 11 pixels wide: 11 pixels in from the left edge's centre line it is white.
  EXPECT_EQ(At(Image.Get(), 11, 100).R, 255);
  // Three pixels in lies on the ramp between the black at 0 and the white at 11, so the value must
  // be strictly between them. A hard edge would fail one of the two checks.
  EXPECT_GT(At(Image.Get(), 3, 100).R, 0);
  EXPECT_LT(At(Image.Get(), 3, 100).R, 255);
}

// The fifth field is 0 here and 50 in the test before. With 0 there is no dark rim either: the
// border pixels are white too.
TEST_F(MaskTest, NoCornersGiveAnAllWhiteMask) {
  RefPtr<TImage> Image = Make(u"40:30:0:20:0:0:0:0:0");
  ASSERT_TRUE(Image);
  for (int32_t Y = 0; Y < 30; ++Y)
    for (int32_t X = 0; X < 40; ++X) ASSERT_EQ(At(Image.Get(), X, Y), (TFColor{255, 255, 255})) << X << "," << Y;
}

TEST_F(MaskTest, DomeIsFlatOutsideItsCircleAndAtTheBorder) {
  RefPtr<TImage> Image = Make(u"64:48:2:100:0:0:0:0:0");
  ASSERT_TRUE(Image);
  const TFColor Flat{255, 128, 128};
  for (int32_t X = 0; X < 64; ++X) {
    EXPECT_EQ(At(Image.Get(), X, 0), Flat);
    EXPECT_EQ(At(Image.Get(), X, 47), Flat);
  }
  EXPECT_EQ(At(Image.Get(), 2, 24), Flat);  // outside the circle of radius 22
  // With the middle at (32, 24), this point is 10 pixels from it and so inside the radius of 22,
  // while the one at x 2 is 30 away.
  const TFColor Inside = At(Image.Get(), 22, 24);
  EXPECT_GT(Inside.R, 128);  // the normal leans away from the centre
}

TEST_F(MaskTest, WavesWithTheOptionAreFlatAtTheOrigin) {
  RefPtr<TImage> Image = Make(u"64:32:3:0:2:10:30:1:0");
  ASSERT_TRUE(Image);
  EXPECT_EQ(At(Image.Get(), 0, 0), (TFColor{255, 128, 128}));
}

// The corner is about 22.6 pixels from the middle of a 32 x 32 mask, farther than the half side of
// 16, so no ripple reaches it.
TEST_F(MaskTest, RippleCentreOfAnEvenMaskIsFlat) {
  RefPtr<TImage> Image = Make(u"32:32:4:0:3:10:0:0:0");
  ASSERT_TRUE(Image);
  EXPECT_EQ(At(Image.Get(), 16, 16), (TFColor{255, 128, 128}));
  EXPECT_EQ(At(Image.Get(), 0, 0), (TFColor{255, 128, 128}));  // beyond the rim
}

TEST_F(MaskTest, NoiseDependsOnlyOnItsSeed) {
  // Copies the rows into one vector, so two masks can be compared after their images are gone.
  auto Bytes = [&](std::u16string_view Fields) {
    RefPtr<TImage> Image = Make(Fields);
    std::vector<uint8_t> R;
    TSysBitmap* B = Pixels(Image.Get());
    for (int32_t Y = 0; Y < B->Height; ++Y) R.insert(R.end(), B->Row8(Y), B->Row8(Y) + B->RowBytes());
    return R;
  };
  const auto A = Bytes(u"48:40:5:20:3:0.5:0:0:0");
  // The same generator makes both masks, so equal bytes also show that no random state is carried
  // from one mask to the next. The seed is the sixth field.
  EXPECT_EQ(A, Bytes(u"48:40:5:20:3:0.5:0:0:0"));
  EXPECT_NE(A, Bytes(u"48:40:5:20:3:0.7:0:0:0"));
  // A mask of one even colour could pass the two comparisons above, so some variation is required
  // as well.
  EXPECT_NE(*std::min_element(A.begin(), A.end()), *std::max_element(A.begin(), A.end()));
}

// The refused cases are a zero or negative side, a fifth field below 0 or above 100, a negative
// seed for the noise, and sizes too large. 20000 x 10 has a small area, so the limit applies to a
// single side as well.
TEST_F(MaskTest, DescriptionsOutsideTheModelGiveNoMask) {
  for (std::u16string_view Fields :
       {u"0:64:0:0:0:0:0:0:0", u"64:-3:1:0:0:0:0:0:0", u"64:64:0:0:101:0:0:0:0", u"64:64:0:0:-1:0:0:0:0",
        u"64:64:5:0:1:-0.5:0:0:0", u"100000:100000:0:0:0:0:0:0:0", u"20000:10:0:0:0:0:0:0:0"})
    EXPECT_FALSE(Make(Fields)) << std::string(Fields.begin(), Fields.end());
  // Edge ramps of no or negative width, and enormous seeds, still give a mask.
  EXPECT_TRUE(Make(u"64:64:1:0:0:0:0:0:0"));
  EXPECT_TRUE(Make(u"64:64:0:-300:50:0:0:0:0"));
  // 3e38 is just under the largest single-precision number, about 3.4e38.
  EXPECT_TRUE(Make(u"16:16:5:0:1:3e38:0:0:0"));
}

struct TStopAfter {
  int32_t Rows = 0;
  // Counts down on each call and asks to stop once the count is used up. From 2, the first call
  // leaves 1 and goes on, the second leaves 0 and stops.
  void Progress(TMaskGenerator*, bool& Stop) { Stop = --Rows <= 0; }
};

TEST_F(MaskTest, StopEndsTheFillButTheImageIsReturned) {
  TStopAfter Stopper{2};
  // Stopper is local while the generator belongs to the fixture and outlives it, so nothing may be
  // generated with this handler after the body ends.
  Generator->OnProgress = BindMethod<&TStopAfter::Progress>(&Stopper);
  RefPtr<TImage> Image = Make(u"16:8:1:0:0:0:0:0:0");
  ASSERT_TRUE(Image);
  EXPECT_EQ(Image->Params.Name, u"PresetedMask:16:8:1:0:0:0:0:0:0");
}

TEST_F(MaskTest, MasksMadeOnDemandMatchTheGeneratedOneAtFullSize) {
  for (std::u16string_view Fields :
       {u"300:200:0:20:50:0:0:0:0", u"64:48:1:10:0:0:0:0:0", u"64:64:2:30:0:0:0:0:0", u"80:60:3:0:4:10:30:1:1",
        u"64:64:4:0:5:0:0:0:0", u"70:50:5:10:2:0.25:0:0:0"}) {
    // The six descriptions take the shapes 0 to 5, one each.
    const TPresetMaskParams P = ParsePresetMaskName(std::u16string(PresetMaskPrefix) + std::u16string(Fields));
    RefPtr<TImage> Whole = Generator->Generate(P);
    RefPtr<TImage> Lazy = CreatePresetMaskImage(P);
    ASSERT_TRUE(Whole && Lazy);
    EXPECT_EQ(Lazy->Params.Name, Whole->Params.Name);
    TSysBitmap* A = Pixels(Whole.Get());
    TSysBitmap* B = Pixels(Lazy.Get());
    ASSERT_EQ(A->Width, B->Width);
    for (int32_t Y = 0; Y < A->Height; ++Y)
      ASSERT_EQ(0, std::memcmp(A->Row8(Y), B->Row8(Y), size_t(A->RowBytes()))) << std::string(Fields.begin(), Fields.end());
  }
}

TEST_F(MaskTest, AMaskAnnouncedAtItsLargestSizeIsMadeAtTheLevelDrawn) {
  RefPtr<TImage> Image = CreatePresetMaskImage(ParsePresetMaskName(u"PresetedMask:8192:8192:1:10:0:0:0:0:0"));
  ASSERT_TRUE(Image);
  EXPECT_EQ(Image->Params.Width, 8192);
  // Level 5 halves the side five times: 8192 / 32 = 256.
  auto* L5 = dynamic_cast<TSysBitmap*>(Image->Store->GetBitmap(5, nullptr, nullptr));
  ASSERT_TRUE(L5);
  EXPECT_EQ(L5->Width, 256);
  // An empty level 0 shows that the small level was not made by reducing a full-size mask.
  EXPECT_EQ(Image->Store->Levels[0].Count, 0);
  // The ellipse: white in the middle, black in the corners.
  EXPECT_EQ(L5->Row24(128)[128], (TFColor{255, 255, 255}));
  EXPECT_EQ(L5->Row24(0)[0], (TFColor{0, 0, 0}));
  // A smooth shape at a level is close to the reduction of the full-size mask.
  const TPresetMaskParams Waves = ParsePresetMaskName(u"PresetedMask:256:256:3:0:4:10:30:1:1");
  RefPtr<TImage> Small = CreatePresetMaskImage(Waves);
  // The temporary image lives until the end of this statement, long enough for the reduction to
  // read its bitmap.
  RefPtr<TSysBitmap> Want = ReduceBitmap(Generator->Generate(Waves)->GetBitmap(), 2);
  auto* Got = dynamic_cast<TSysBitmap*>(Small->Store->GetBitmap(2, nullptr, nullptr));
  ASSERT_TRUE(Got && Want);
  int32_t Worst = 0;
  for (int32_t Y = 0; Y < Got->Height; ++Y)
    for (int32_t X = 0; X < Got->Width; ++X)
      Worst = std::max(Worst, std::abs(int32_t(Got->Row24(Y)[X].G) - int32_t(Want->Row24(Y)[X].G)));
  // The level is computed at its own size rather than averaged from finer pixels, so small
  // differences in green, up to 4 of 255, are accepted.
  EXPECT_LE(Worst, 4);
}

// A part of a level of a generated mask (a shadow's shape) is generated by itself and is that
// part of the whole level, for every shape (the dome's, smoothed over its neighbours, too), and
// the store keeps no level for it: a shadow of a small area of a mask of 16384 x 4096 made its
// whole level.
TEST_F(MaskTest, APartOfALevelIsMadeByItselfAndIsThatPartOfTheLevel) {
  for (std::u16string_view Fields :
       {u"300:200:0:20:50:0:0:0:0", u"64:48:1:10:0:0:0:0:0", u"64:64:2:30:0:0:0:0:0", u"80:60:3:0:4:10:30:1:1",
        u"64:64:4:0:5:0:0:0:0", u"70:50:5:10:2:0.25:0:0:0"}) {
    SCOPED_TRACE(std::string(Fields.begin(), Fields.end()));
    const TPresetMaskParams P = ParsePresetMaskName(std::u16string(PresetMaskPrefix) + std::u16string(Fields));
    // Only windows are asked of Parts, and whole levels come from a separate image. Sharing one
    // image would fill the levels that must stay empty.
    RefPtr<TImage> Parts = CreatePresetMaskImage(P);
    ASSERT_TRUE(Parts);
    for (const int32_t Level : {0, 1}) {
      // Each level generated at its size (a finer one held would be halved).
      RefPtr<TImage> Whole = CreatePresetMaskImage(P);
      auto* L = dynamic_cast<TSysBitmap*>(Whole->Store->GetBitmap(Level, PixelFormatR8G8B8, &TSysBitmap::Class));
      ASSERT_TRUE(L);
      // The parts are one off the corner, one reaching the far edges, the whole level, and one
      // running 5 pixels past the right edge, which both functions must treat alike.
      for (const TRect& Part : {TRect{1, 1, L->Width / 2, L->Height / 3}, TRect{L->Width / 3, L->Height / 2, L->Width, L->Height},
                                TRect{0, 0, L->Width, L->Height}, TRect{L->Width - 1, 0, L->Width + 5, 1}}) {
        RefPtr<TSysBitmap> Got = StoreLevelWindow(Parts->Store.Get(), Level, Part);
        RefPtr<TSysBitmap> Want = CopyBitmapWindow(L, Part);
        ASSERT_TRUE(Got && Want);
        ASSERT_EQ(Got->Width, Want->Width);
        ASSERT_EQ(Got->Height, Want->Height);
        for (int32_t Y = 0; Y < Got->Height; ++Y)
          ASSERT_EQ(0, std::memcmp(Got->Row8(Y), Want->Row8(Y), size_t(Got->Width) * 3))
              << "level " << Level << ", part at " << Part.Left << ", " << Part.Top << ", row " << Y;
      }
      // Checked after the window that covers the whole level too, so even that one must not be
      // kept.
      for (const TLevelCache& Kept : Parts->Store->Levels) EXPECT_EQ(Kept.Count, 0) << "a level was made whole";
    }
  }
}

}  // namespace
}  // namespace app
