// The skinned navigation bar over skins written by the tests: the grid and button layout, the
// declared names, play textures following the show's state, derived grey copies, clicks and
// hover, the factory hook, and damaged skins that end in a clear assertion instead of a crash.
#include "player/NavBar2.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/Foundation.h"
#include "foundation/kxExceptions.h"
#include "imaging/Imaging.h"
#include "player/Player.h"
#include "player/tests/NavSkinWriter.h"
#include "testsupport/AllocationProbe.h"
#include "testsupport/CountingStore.h"

namespace app {
namespace {

using namespace app::testing;

// Drives a real TNavBar through a TNavHost that serves generated textures and records loads,
// clicks and changes. Tests call Load first, then send events or updates, and read the result from
// the bar's own bitmap and object states. Host is declared before Bar, so the bar is released
// first and its bound callbacks still have a live host behind them.
class NavBarTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_player();
  }

  TNavHost Host;
  RefPtr<TNavBar> Bar = New<TNavBar>();

  // Wiring comes before LoadLayout and SetButtons because the textures reach the bar through the
  // OnLoadImage callback. Buttons holds indices into the names the skin declares (0 backward, 1
  // forward, 2 pause, 3 help), while Objects is indexed by position on the bar, so Load(Skin, {2})
  // puts "pause" at Objects->Items[0].
  void Load(const TGridSkin& Skin, std::initializer_list<int32_t> Buttons, const std::u16string& Dir = u"skin\\") {
    TGridSkin::AddFiles(Host, Dir);
    Host.Wire(Bar);
    Bar->ShowBg = true;
    Bar->LoadLayout(ReadSkin(Skin.Text()), Dir);
    Bar->SetButtons(std::span<const int32_t>(Buttons.begin(), Buttons.size()));
  }
  // Reads the composed bitmap without checking that it exists or that X lies inside it, so Load
  // must have produced a bitmap and the point must be on the bar.
  uint32_t Px(int32_t X, int32_t Y) const { return Bar->Bitmap->Row32(Y)[X]; }
  // The centre of button I.
  TPoint Centre(int32_t I) const {
    TNavObject* O = Bar->Objects->Items[size_t(I)].Get();
    return TPoint{O->X + O->Width / 2, O->Y + O->Height / 2};
  }
  void Mouse(TMouseKind Kind, TPoint P, uint32_t Shift = 0) { Bar->MouseEvent(TMouseButton::Left, Shift, P.X, P.Y, Kind); }
};

TEST_F(NavBarTest, GridAndButtonLayout) {
  Load(TGridSkin(), {0, 1});
  ASSERT_EQ(Bar->Objects->Count, 2);
  TNavCell* C = Bar->Cells->Cell(2, 2);
  // A button takes the size of its 40 x 24 background and not that of its 20 x 16 texture; with
  // Space 4 that makes 44 for each of the two buttons. The second one therefore starts at 10 + 44
  // = 54.
  EXPECT_EQ(C->Width, 10 + 6 + 44 + 44) << "offsets plus each button's width and space";
  EXPECT_EQ(C->Height, 3 + 5 + 24) << "offsets plus the first button's height";
  EXPECT_EQ(Bar->Objects->Items[0]->X, C->X + 10);
  EXPECT_EQ(Bar->Objects->Items[1]->X, C->X + 54);
  EXPECT_EQ(Bar->Objects->Items[1]->Y, C->Y + 3);
  EXPECT_EQ(C->X, 7);
  EXPECT_EQ(C->Y, 6);
  EXPECT_EQ(Bar->Cells->Cell(2, 1)->Width, 104) << "the whole column takes the cell's width";
  EXPECT_EQ(Bar->Cells->Cell(1, 2)->Height, 32) << "the whole row takes the cell's height";
  EXPECT_EQ(Bar->Cells->Cell(3, 3)->Width, 9) << "corners keep their texture sizes";
  EXPECT_EQ(Bar->Cells->Cell(3, 3)->Height, 8);
  ASSERT_TRUE(Bar->Bitmap);
  EXPECT_EQ(Bar->Bitmap->Width, 7 + 104 + 9);
  EXPECT_EQ(Bar->Bitmap->Height, 6 + 32 + 8);
  EXPECT_EQ(Host.LastChanged, (TRect{0, 0, 120, 46}));

  EXPECT_EQ(Px(0, 0), CellColor(1, 1));
  EXPECT_EQ(Px(119, 45), CellColor(3, 3));
  // Column 2 starts at x = 7, so x = 60 is 53 pixels in, the fifth repeat at offset 53 - 4 * 12 =
  // 5. The block painted in cells.bmp is 10 wide while the cell's bounds take 12, so offsets 10
  // and 11 of a repeat would show unpainted pixels instead.
  EXPECT_EQ(Px(60, 1), CellColor(2, 1)) << "the middle column repeats its 12-wide texture";
  EXPECT_EQ(Px(C->X + 1, C->Y + 1), CellColor(2, 2)) << "the button cell behind the offsets";
  const TPoint B0 = Centre(0), B1 = Centre(1);
  EXPECT_EQ(Px(B0.X, B0.Y), BackwardColor);
  EXPECT_EQ(Px(B1.X, B1.Y), ForwardColor);
  EXPECT_EQ(Px(Bar->Objects->Items[0]->X + 1, B0.Y), BgColor) << "the background around the texture";
  EXPECT_EQ(Host.Loads.size(), 3u) << "cells, buttons and background (no play button shown)";
  for (const auto& [Name, Count] : Host.Loads) EXPECT_EQ(Count, 1) << "one load per file";
}

// Each part of a texture the bar draws is made once, only as far as the bar draws it, and the
// file goes once its parts are made: the grid's cells take 7 to 12 pixels of a 40 x 40 texture.
TEST_F(NavBarTest, TexturesAreMadeOnlyAsFarAsTheBarDrawsThem) {
  Load(TGridSkin(), {0, 1});
  TNavCell* Corner = Bar->Cells->Cell(1, 1);
  ASSERT_TRUE(Corner->Bitmap);
  EXPECT_EQ(Corner->Bitmap->Width, 7);
  EXPECT_EQ(Corner->Bitmap->Height, 6);
  TNavCell* Middle = Bar->Cells->Cell(2, 2);
  ASSERT_TRUE(Middle->Bitmap);
  EXPECT_EQ(Middle->Bitmap->Width, 12) << "one repeat of the texture, repeated over 104 pixels";
  EXPECT_EQ(Middle->Bitmap->Height, 10);
  // The cache entry is asked for by the bare lower-case file name, without the skin folder,
  // although the skin spells it "Cells.bmp". An empty Picture here means the 40 x 40 source is no
  // longer held, while the cells keep their own small bitmaps.
  EXPECT_FALSE(Bar->BmpCache->GetItem(u"cells.bmp")->Picture);
  EXPECT_EQ(Px(60, 1), CellColor(2, 1));
}

// Textures that announce 16384 x 16384 pixels (wider than a texture: their first level within the
// limit, in parts) cost what the bar draws of them.
TEST_F(NavBarTest, TexturesOfLargePicturesCostWhatTheBarDraws) {
  RefPtr<testsupport::TCountingStore> Store = New<testsupport::TCountingStore>(16384, 16384);
  // The host looks in Pictures before Files, so these large images win over the small textures
  // that Load adds under the same names. The keys are lower-case because the host lowers a name
  // before searching.
  for (const char16_t* Name : {u"cells.bmp", u"buttons.bmp", u"bg.bmp", u"play.bmp"})
    Host.Pictures[std::u16string(u"skin\\") + Name] = New<TImage>(Store.Get());
  testsupport::TAllocationProbe Probe;
  // The pause button is included so that play.bmp is wanted too; with backward and forward alone
  // that file is not loaded.
  Load(TGridSkin(), {0, 1, 2});
  ASSERT_TRUE(Bar->Bitmap);
  EXPECT_FALSE(Store->Parts.empty());
  for (int32_t Level : Store->Decoded) EXPECT_EQ(Level, 1);
  // The limit of 5520 pixels is the area of a two-button bar. Three buttons make the bar 7 + (16 +
  // 3 * 44) + 9 = 164 wide, so this bound is tighter than the bar's own area.
  for (const TRect& P : Store->Parts) EXPECT_LE(int64_t(P.Width()) * P.Height(), 120 * 46);
  EXPECT_EQ(Px(0, 0), 0xFF102030u) << "the texture's pixels";
  // One whole picture at level 1 would be 8192 x 8192 x 4 bytes, or 256 MB, so the 8 MB limit
  // fails as soon as a single texture is decoded in full. Where the probe cannot measure, this
  // check is skipped.
  if (Probe.Available()) EXPECT_LT(Probe.PeakBytes(), int64_t(8) << 20);
}

TEST_F(NavBarTest, DeclaredNamesAndButtonCount) {
  Load(TGridSkin(), {0, 1, 2});
  ASSERT_EQ(Bar->Names->Count(), 4);
  EXPECT_EQ(Bar->Names->Get(0), u"backward");
  EXPECT_EQ(Bar->Names->Get(1), u"forward") << "a lower-case prefix counts";
  EXPECT_EQ(Bar->Names->Get(2), u"pause");
  EXPECT_EQ(Bar->Names->Get(3), u"help") << "the section name is trimmed";
  EXPECT_EQ(Bar->Objects->Count, 3) << "[Objects] Count 5, three buttons shown";
}

TEST_F(NavBarTest, PlayTexturesFollowTheShowFromTheNextUpdate) {
  Load(TGridSkin(), {2});
  const TPoint P = Centre(0);
  EXPECT_EQ(Px(P.X, P.Y), PauseColor);
  // The bar asks IsPlaying during Update, so changing Host.Playing has no effect on the pixels by
  // itself. The host starts with Playing true, which is why the pause texture is the first one
  // shown.
  Bar->Update(0);
  Host.Playing = false;
  EXPECT_EQ(Px(P.X, P.Y), PauseColor) << "nothing changes before the next update";
  Bar->Update(10);
  EXPECT_EQ(Px(P.X, P.Y), PlayColor);
  Host.Playing = true;
  Bar->Update(20);
  EXPECT_EQ(Px(P.X, P.Y), PauseColor);
}

TEST_F(NavBarTest, GreyCopiesAreDerivedOncePerRectangle) {
  TGridSkin Skin;
  Skin.ObjectsExtra = "GrayNormal=1\n";
  // ObjectsExtra reaches only [Object1] and [Object2], so the third button's option has to be
  // added through Extra. That button shows "backward" again, with the same texture rectangle as
  // the first.
  Skin.Extra = "[Object3]\nGrayNormal=1\n";
  Load(Skin, {0, 1, 0});
  TBmpCacheItem* Item = Bar->BmpCache->GetItem(u"buttons.bmp");
  int32_t Grey = 0;
  // Tiles are keyed by text, and a key ending in 'G' marks a grey copy. Counting those keys shows
  // how many copies were derived, whatever number of buttons use them.
  for (int32_t I = 0; I < Item->Tiles->Count(); ++I) Grey += Item->Tiles->Get(I).back() == u'G' ? 1 : 0;
  EXPECT_EQ(Grey, 2) << "two rectangles, one of them used twice";
  EXPECT_EQ(Host.Loads[u"skin\\buttons.bmp"], 1);
  const TPoint P = Centre(0);
  EXPECT_EQ(Px(P.X, P.Y), 0xFF555555u) << "red turned grey: (255 + 0 + 0) / 3";
}

TEST_F(NavBarTest, ClicksAndHover) {
  Load(TGridSkin(), {0, 1});
  const TPoint B0 = Centre(0), B1 = Centre(1);
  Mouse(TMouseKind::Move, B0);
  EXPECT_EQ(Bar->Objects->Items[0]->State, ns_Hover);
  EXPECT_EQ(Px(B0.X, B0.Y), HoverColor);
  Mouse(TMouseKind::Down, B0);
  EXPECT_EQ(Bar->Objects->Items[0]->State, ns_Pressed);
  EXPECT_EQ(Px(B0.X, B0.Y), PressedColor);
  Mouse(TMouseKind::Up, B0);
  EXPECT_EQ(Host.Clicks, std::vector<int32_t>{0});
  EXPECT_EQ(Bar->Objects->Items[0]->State, ns_Hover) << "the move after the release";

  Mouse(TMouseKind::Down, B0);
  Mouse(TMouseKind::Move, B1, NavShiftLeftButton);
  EXPECT_EQ(Bar->Objects->Items[0]->State, ns_Normal);
  EXPECT_EQ(Bar->Objects->Items[1]->State, ns_Normal) << "another button is not pressed by a drag";
  // Clicks still holds the one entry from the complete press and release above, so an unchanged
  // list proves that this release added nothing.
  Mouse(TMouseKind::Up, B1);
  EXPECT_EQ(Host.Clicks, std::vector<int32_t>{0}) << "released away from the pressed button";

  Mouse(TMouseKind::Move, TPoint{500, 500});
  EXPECT_EQ(Bar->Objects->Items[1]->State, ns_Normal) << "leaving the bar clears the hover";
  Bar->MouseEvent(TMouseButton::Right, 0, B0.X, B0.Y, TMouseKind::Down);
  EXPECT_FALSE(Bar->Pressed) << "only the left button presses";
  EXPECT_THROW(Bar->MouseEvent(TMouseButton::Left, 0, 0, 0, TMouseKind::DoubleClick), EAssertionFailed);
}

TEST_F(NavBarTest, FactoryAndEmptySkinFolder) {
  RefPtr<TCustomNavBar> B = CreateNavBar(u"anything");
  EXPECT_NE(dynamic_cast<TNavBar*>(B.Get()), nullptr);
  Load(TGridSkin(), {0}, u"");
  // The host counts loads under the name exactly as the bar asked for it, so this key also shows
  // that the skin's spelling is passed on unchanged.
  EXPECT_EQ(Host.Loads[u"Cells.bmp"], 1) << "an empty folder is no prefix";
  EXPECT_TRUE(Bar->Bitmap);
}

// Changes the first match only. This matters for lines the skin repeats: BgTextureNormalBounds
// appears in every action section, and just the one of "backward" is altered. If From is missing
// the test is marked failed and the text comes back unchanged, so a case cannot pass quietly on an
// undamaged skin.
std::string ReplaceFirst(std::string S, const std::string& From, const std::string& To) {
  const size_t At = S.find(From);
  EXPECT_NE(At, std::string::npos) << From;
  if (At != std::string::npos) S.replace(At, From.size(), To);
  return S;
}

TEST_F(NavBarTest, MissingFilesDrawNothing) {
  TGridSkin::AddFiles(Host, u"x/");
  Host.Wire(Bar);
  Bar->ShowBg = true;
  Bar->LoadLayout(ReadSkin(ReplaceFirst(TGridSkin().Text(), "Cells.bmp", "nothing.bmp")), u"x/");
  const int32_t Buttons[] = {0};
  Bar->SetButtons(Buttons);
  ASSERT_TRUE(Bar->Bitmap);
  // Cell (1, 1) is the first to name Cells.bmp, so it alone loses its texture. Its column keeps
  // its place, and x = 8 already belongs to column 2, which starts at 7.
  EXPECT_EQ(Px(0, 0), 0u) << "cell (1, 1) has no texture";
  EXPECT_EQ(Px(8, 0), CellColor(2, 1));
}

TEST_F(NavBarTest, DamagedSkinsEndInAnAssertion) {
  const struct {
    const char *From, *To, *Message;
  } Cases[] = {
      {"Cell=2,2\n", "", "Incorrect number of parameters in field \"Cell\""},
      {"Cell=2,2\n", "Cell=1\n", "Incorrect number of parameters in field \"Cell\""},
      {"Cell=2,2\n", "Cell=1,2,3\n", "Incorrect number of parameters in field \"Cell\""},
      {"ColsCount=3\nRowsCount=3\n", "ColsCount=100000\nRowsCount=100000\n", "Incorrect grid size"},
      {"BtnTextureNormalBounds=0,0,20,16\n", "",
       "Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. But QOR found only 0 values."},
      {"BgTextureNormalBounds=0,0,40,24\n", "BgTextureNormalBounds=1,2\n", "But QOR found only 2 values."},
      {"Bounds=10,30,12,8\n", "Bounds=1,2,3\n", "Incorrect number of parameters in field \"Bounds\" in [Cell(2:3)]"},
      {"Bounds=0,0,7,6\n", "Bounds=0,0,5000,5000\n", "Navigation bar too large"},
  };
  // Each case gets a fresh bar and host, so nothing left by one damaged skin reaches the next.
  // Both LoadLayout and SetButtons stand inside the try because either may be the call that
  // notices the damage; an exception of another type escapes and fails the test.
  for (const auto& C : Cases) {
    RefPtr<TNavBar> B = New<TNavBar>();
    TNavHost H;
    TGridSkin::AddFiles(H, u"");
    H.Wire(B);
    try {
      B->LoadLayout(ReadSkin(ReplaceFirst(TGridSkin().Text(), C.From, C.To)), u"");
      const int32_t Buttons[] = {0, 1};
      B->SetButtons(Buttons);
      ADD_FAILURE() << "no assertion for " << C.To;
    } catch (const EAssertionFailed& E) {
      EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << E.what();
    }
  }
}

TEST_F(NavBarTest, OddValuesOfASkinDrawWithoutFault) {
  const struct {
    const char *From, *To;
  } Cases[] = {
      {"Bounds=0,0,7,6\n", "Bounds=-50,-50,-7,-6\n"},           // negative sizes
      {"Bounds=0,0,7,6\n", "Bounds=2147483647,2147483647,9,9\n"},  // far outside its file
      {"LeftOffset=10\n", "LeftOffset=-2000000000\n"},
      {"Space=4\n", "Space=2147483647\n"},
      {"BtnTextureNormalBounds=0,0,20,16\n", "BtnTextureNormalBounds=-5,-5,1000,1000\n"},
      {"ColsCount=3\n", "ColsCount=-3\n"},
      {"Cell=2,2\n", "Cell=9,x\n"},
  };
  for (const auto& C : Cases) {
    TGridSkin Skin;
    // Grey copies, a negative press shift and the hue below send the odd rectangles through the
    // derived textures as well as the plain ones.
    Skin.ObjectsExtra = "GrayNormal=1\nGrayDisabled=1\nShiftPressed=-3\n";
    RefPtr<TNavBar> B = New<TNavBar>();
    TNavHost H;
    TGridSkin::AddFiles(H, u"");
    H.Wire(B);
    B->ShowBg = true;
    B->Hue = 90;
    B->LoadLayout(ReadSkin(ReplaceFirst(Skin.Text(), C.From, C.To)), u"");
    const int32_t Buttons[] = {0, 1, 2};
    B->SetButtons(Buttons);
    // In the undamaged layout (20, 12) lies on the first button, which covers x 17 to 57 and y 9
    // to 33. The loop makes no claim about pixels: a case passes when nothing throws or crashes
    // through layout, drawing, a click and an update.
    for (TMouseKind Kind : {TMouseKind::Move, TMouseKind::Down, TMouseKind::Move, TMouseKind::Up}) B->MouseEvent(TMouseButton::Left, 0, 20, 12, Kind);
    B->Update(0);
  }
}

}  // namespace
}  // namespace app
