// The video navigation bar over a skin written by the tests, with the made-up fonts of the
// text tests for its read-out: layout and time format, seeking by the track, muting, wrapped
// positions, navigation images, the exit button, and bars that cannot fit (too narrow, or a skin
// that would halve its scale for ever) staying disabled without a bitmap.
#include "player/VideoNavBar.h"

#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "foundation/kxExceptions.h"
#include "imaging/Imaging.h"
#include "player/NavBar2.h"
#include "player/Player.h"
#include "player/tests/NavSkinWriter.h"
#include "testsupport/AllocationProbe.h"
#include "testsupport/CountingStore.h"
#include "text/tests/FakeVectorizer.h"

namespace app {
namespace {

using namespace app::testing;

class VideoNavBarTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_player();
  }

  FakeVectorizerScope Fonts;
  TNavHost Host;
  RefPtr<TVideoNavBar> Bar = New<TVideoNavBar>();

  // Loads the skin, sizes the bar at scale 1 and shows Buttons.
  void Load(std::initializer_list<int32_t> Buttons, double Duration = 100000, int32_t Width = 800,
            const TVideoSkin& Skin = TVideoSkin(), bool ExitZone = false) {
    TVideoSkin::AddFiles(Host, u"skin/");
    Host.Duration = Duration;
    Host.Wire(Bar, ExitZone);
    Bar->LoadLayout(ReadSkin(Skin.Text()), u"skin/");
    Bar->SetWidth(Width);
    Bar->SetScale(1);
    Bar->SetButtons(std::span<const int32_t>(Buttons.begin(), Buttons.size()));
  }
  uint32_t Px(int32_t X, int32_t Y) const { return Bar->Bitmap->Row32(Y)[X]; }
  void Click(int32_t X, int32_t Y = 20) {
    Bar->MouseEvent(TMouseButton::Left, 0, X, Y, TMouseKind::Down);
    Bar->MouseEvent(TMouseButton::Left, 0, X, Y, TMouseKind::Up);
  }
};

TEST_F(VideoNavBarTest, LayoutAndTimeFormat) {
  const struct {
    double Duration;
    bool Long;
    int32_t TrackEnd;
    std::vector<int32_t> Sequence;  // at 3600 s of the show
  } Cases[] = {
      {3600000, true, 674 - 180, {0, 1, 10, 0, 0, 10, 0, 0, 11, 0, 1, 10, 0, 0, 10, 0, 0}},
      {3599999, false, 674 - 120, {0, 0, 10, 0, 0, 11, 5, 9, 10, 5, 9}},  // 3600 s wrap into minutes
  };
  for (const auto& C : Cases) {
    Bar = New<TVideoNavBar>();
    Load({0, 1}, C.Duration);
    EXPECT_EQ(Bar->LongFormat, C.Long);
    const TVideoNavBar::TLayout L = Bar->GetLayout();
    EXPECT_EQ(L.TrackStart, 3 * 32 + 4 + 6);
    EXPECT_EQ(L.VolEnd, 796);
    EXPECT_EQ(L.VolStart, 716);
    EXPECT_EQ(L.DigitsEnd, 716 - 5 - 32 - 5);
    EXPECT_EQ(L.SoundX, 679);
    EXPECT_EQ(L.TrackEnd, C.TrackEnd);
    EXPECT_EQ(Bar->ReadOutSequence(3600), C.Sequence);
    ASSERT_TRUE(Bar->Bitmap);
    EXPECT_EQ(Bar->Bitmap->Width, 800);
    EXPECT_EQ(Bar->Bitmap->Height, 40);
  }
  EXPECT_EQ(Px(4 + 16, 20), StripColor(0, 1)) << "the pause image while the show plays";
  EXPECT_EQ(Px(2, 2), VideoBackColor);
  EXPECT_EQ(Px(200, 20), LineColor) << "the track";
  EXPECT_EQ(Px(106 + 6, 20), KnobColor) << "the knob at the track's start";
}

// The skin's pictures are made at the sizes the bar draws them, once its scale is known: a back
// picture twice the bar's size at half its size (its margins with it, drawn as the skin gives
// them), and pictures announcing 16384 x 16384 at what the bar draws of them.
TEST_F(VideoNavBarTest, SkinPicturesAreMadeAtTheSizesTheBarDrawsThem) {
  Host.Pictures[u"skin/back.bmp"] = ImageFromBitmap(SolidBitmap(1600, 80, VideoBackColor), u"back");
  Load({0, 1});
  ASSERT_TRUE(Bar->BackImage.Bitmap);
  EXPECT_EQ(Bar->BackImage.Bitmap->Width, 800);
  EXPECT_EQ(Bar->BackImage.Bitmap->Height, 40);
  EXPECT_EQ(Bar->BackImage.Margins, (TRect{2, 0, 2, 0}));
  EXPECT_EQ(Bar->BackImage.DrawnMargins, (TRect{4, 0, 4, 0}));
  EXPECT_EQ(Px(2, 2), VideoBackColor);
  EXPECT_FALSE(Bar->Skin.Back) << "the pictures go once their images are made";

  RefPtr<testsupport::TCountingStore> Store = New<testsupport::TCountingStore>(16384, 16384);
  Bar = New<TVideoNavBar>();
  Host = TNavHost();
  for (const char16_t* Name : {u"back.bmp", u"line.bmp", u"normal.bmp", u"hover.bmp", u"click.bmp"})
    Host.Pictures[std::u16string(u"skin/") + Name] = New<TImage>(Store.Get());
  testsupport::TAllocationProbe Probe;
  Load({0, 1});
  ASSERT_TRUE(Bar->Bitmap);
  EXPECT_FALSE(Store->Decoded.empty());
  for (int32_t Level : Store->Decoded) EXPECT_GE(Level, 1);
  // The square texture stretched into the 800 x 40 strip keeps the strip's pixels across it: the
  // level covering the strip, not one stretched from fewer.
  ASSERT_TRUE(Bar->BackImage.Bitmap);
  EXPECT_EQ(Bar->BackImage.Bitmap->Width, 1024);
  if (Probe.Available()) EXPECT_LT(Probe.PeakBytes(), int64_t(24) << 20);
}

TEST_F(VideoNavBarTest, TrackPressAwayFromTheKnobJumpsToThePointer) {
  Load({0, 1});
  Bar->Update(0);
  const TVideoNavBar::TLayout L = Bar->GetLayout();
  ASSERT_EQ(L.KnobX, 106 + 6);
  const double Span = double(L.TrackEnd - L.TrackStart - L.KnobW);
  Bar->MouseEvent(TMouseButton::Left, 0, 300, 20, TMouseKind::Down);
  EXPECT_TRUE(Bar->DragTrack);
  EXPECT_EQ(Host.PlayPauses, 1) << "the show pauses during the drag";
  EXPECT_TRUE(Host.Seeks.empty()) << "the knob does not move on the press";
  Bar->MouseEvent(TMouseButton::Left, 0, 300, 20, TMouseKind::Up);
  ASSERT_EQ(Host.Seeks.size(), 1u);
  EXPECT_DOUBLE_EQ(Host.Seeks[0], (300 - 106 - 6) / Span * 100000);
  EXPECT_EQ(Host.PlayPauses, 2) << "and resumes after it";
  EXPECT_FALSE(Bar->Paused);

  Bar->Update(0);
  Bar->MouseEvent(TMouseButton::Left, 0, 114, 20, TMouseKind::Down);  // on the knob, 2 right of its centre
  Bar->MouseEvent(TMouseButton::Left, 0, 200, 20, TMouseKind::Move);
  ASSERT_EQ(Host.Seeks.size(), 2u);
  EXPECT_DOUBLE_EQ(Host.Seeks[1], (198 - 106 - 6) / Span * 100000) << "the grab offset is kept";
  Bar->MouseEvent(TMouseButton::Left, 0, 2000, 20, TMouseKind::Up);
  EXPECT_EQ(Host.Seeks.size(), 2u) << "released past the track";
}

TEST_F(VideoNavBarTest, SoundButtonMutesAndRestores) {
  Load({});
  Bar->SetVolume(0.5);
  const TVideoNavBar::TLayout L = Bar->GetLayout();
  Click(L.SoundX + 5);
  EXPECT_EQ(Bar->Volume, 0);
  EXPECT_EQ(Host.Volumes, std::vector<double>{0});
  EXPECT_EQ(Bar->GetLayout().VolKnobX, L.VolStart + 6) << "the knob at the left end of its line";
  EXPECT_EQ(Px(L.SoundX + 16, 20), StripColor(0, 3)) << "sound off";
  EXPECT_EQ(Px(L.VolStart + 6, 20), KnobColor);
  Click(L.SoundX + 5);
  EXPECT_EQ(Bar->Volume, 0.5);
  EXPECT_EQ(Host.Volumes, (std::vector<double>{0, 0.5}));
  EXPECT_EQ(Px(L.SoundX + 16, 20), StripColor(0, 2));
}

TEST_F(VideoNavBarTest, PositionsWrapModuloTheDuration) {
  Load({});
  Bar->Update(50000);
  const int32_t Knob = Bar->GetLayout().KnobX;
  Bar->Update(250000);
  EXPECT_EQ(Bar->GetLayout().KnobX, Knob);
  EXPECT_EQ(Bar->LastSeconds, 50);
  EXPECT_EQ(Px(Knob, 20), KnobColor);
}

TEST_F(VideoNavBarTest, NavigationButtonsAndExit) {
  Load({0, 1, 0}, 100000, 800, TVideoSkin(), true);
  for (int32_t I = 0; I < 3; ++I)
    EXPECT_EQ(Px(4 + (I + 1) * 32 + 16, 20), StripColor(0, I == 1 ? 5 : 4)) << "backward shows image 4";
  Host.ExitZone = false;
  Bar->MouseEvent(TMouseButton::Left, 0, 4 + 2 * 32 + 10, 20, TMouseKind::Down);
  EXPECT_EQ(Host.Clicks, std::vector<int32_t>{1});
  EXPECT_EQ(Px(4 + 2 * 32 + 16, 20), StripColor(2, 5)) << "pressed";
  Bar->MouseEvent(TMouseButton::Left, 0, 4 + 2 * 32 + 10, 20, TMouseKind::Up);
  Click(10);
  EXPECT_EQ(Host.Clicks, (std::vector<int32_t>{1, -1}));
  EXPECT_TRUE(Bar->Paused);
  EXPECT_EQ(Px(20, 20), StripColor(0, 0)) << "the play image while paused";

  ASSERT_TRUE(Bar->ExitBitmap);
  EXPECT_EQ(Bar->ExitBitmap->Width, 40);
  Host.ExitZone = true;
  Bar->MouseEvent(TMouseButton::Left, 0, 20, 20, TMouseKind::Move);
  EXPECT_EQ(Bar->ExitBitmap->Row32(20)[20], StripColor(1, 6)) << "hover over the exit button";
  Bar->MouseEvent(TMouseButton::Left, 0, 20, 20, TMouseKind::Down);
  EXPECT_EQ(Host.Clicks.back(), -2);
  EXPECT_EQ(Bar->ExitBitmap->Row32(20)[20], StripColor(2, 6));
  EXPECT_EQ(Bar->ExitBitmap->Row32(0)[0], 0u) << "transparent around the button";
  EXPECT_GT(Host.ExitChanges, 0);
}

TEST_F(VideoNavBarTest, BarsThatCannotFitAreDisabled) {
  Load({0}, 100000, 200);
  EXPECT_TRUE(Bar->Disabled) << "too narrow";
  EXPECT_FALSE(Bar->Bitmap);
  EXPECT_EQ(Host.Changes, 0);
  Click(10);
  Bar->Update(1000);
  EXPECT_TRUE(Host.Clicks.empty());

  // Gaps that leave 80 pixels of track at any scale: fits at scale 1, never with 100 to spare.
  TVideoSkin Tight;
  Tight.PixelLines = "BarSize=800,40\nBtnSize=2,2\nDigitSize=1,1\nTrackHeight=1\nVolumeControlLength=4\n"
                     "LeftSpace=360\nRightSpace=360\n";
  Bar = New<TVideoNavBar>();
  Host = TNavHost();
  Load({}, 100000, 800, Tight);
  EXPECT_TRUE(Bar->Disabled);
  EXPECT_LT(Bar->Scale, VideoNavBarMinScale);
  EXPECT_FALSE(Bar->Bitmap);

  // Room to spare only at half the size: the scale halves once.
  TVideoSkin Wide;
  Bar = New<TVideoNavBar>();
  Host = TNavHost();
  Load({}, 100000, 400, Wide);
  EXPECT_FALSE(Bar->Disabled);
  EXPECT_EQ(Bar->Scale, 0.5f);

  Bar = New<TVideoNavBar>();
  Load({}, 0, 800);
  Bar->SetHeight(0);
  EXPECT_TRUE(Bar->Disabled);
}

TEST_F(VideoNavBarTest, SkinFoldersAndFactory) {
  TVideoSkin::AddFiles(Host, u"");
  Host.Wire(Bar);
  Bar->LoadLayout(ReadSkin(TVideoSkin().Text()), u"");
  EXPECT_EQ(Host.Loads[u"back.bmp"], 1) << "a skin at the root of the show's files";
  EXPECT_TRUE(Bar->Skin.Back) << "the picture, made at the bar's first paint";
  try {
    Bar->LoadLayout(ReadSkin(TVideoSkin().Text()), u"skin");
    FAIL();
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(std::string(E.what()).find("Path delimiter nof found!"), std::string::npos);
  }
  Bar = New<TVideoNavBar>();
  Load({});
  EXPECT_THROW(Bar->SetButtons(std::vector<int32_t>{2}), EAssertionFailed) << "no third navigation button";
  EXPECT_NE(dynamic_cast<TVideoNavBar*>(CreateNavBar(u"video").Get()), nullptr);
  RefPtr<TCustomNavBar> Other = CreateNavBar(u"Video");
  EXPECT_NE(dynamic_cast<TNavBar*>(Other.Get()), nullptr);
}

TEST_F(VideoNavBarTest, MissingImagesDrawNothing) {
  Host.Wire(Bar);
  Host.Duration = 5000;
  Bar->LoadLayout(ReadSkin(TVideoSkin().Text()), u"none/");
  Bar->SetWidth(800);
  Bar->SetScale(1);
  const int32_t Buttons[] = {0, 1};
  Bar->SetButtons(Buttons);
  ASSERT_TRUE(Bar->Bitmap);
  EXPECT_EQ(Bar->Bitmap->Row32(20)[20], 0u);
  Bar->Update(1000);
  Click(20);
}

}  // namespace
}  // namespace app
