// The video bar drawn with GDI text: the time read-out's glyphs come from the program's own
// vector-text font through the system's outlines, sit centred between the track and the sound
// button within the digit height, and change with the show's second. Each run writes the bar as
// raw RGBA under build/<preset>/testtmp/player/ (convert -size 800x40 -depth 8 rgba:FILE out.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "player/Player.h"
#include "player/VideoNavBar.h"
#include "player/tests/NavSkinWriter.h"
#include "text/Text.h"

namespace app {
namespace {

using namespace app::testing;

class VideoNavBarWinTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_text();
    Initialize_player();
  }
};

// Columns of the bar holding a read-out pixel (near white over the dark background).
struct TInk {
  int32_t Left = INT32_MAX, Right = INT32_MIN, Top = INT32_MAX, Bottom = INT32_MIN, Count = 0;
};
TInk FindInk(TSysBitmap* B) {
  TInk I;
  for (int32_t Y = 0; Y < B->Height; ++Y)
    for (int32_t X = 0; X < B->Width; ++X) {
      const uint32_t P = B->Row32(Y)[X];
      if (((P >> 16) & 0xFF) > 0xC0 && ((P >> 8) & 0xFF) > 0xC0 && (P & 0xFF) > 0xC0) {
        I.Left = std::min(I.Left, X);
        I.Right = std::max(I.Right, X + 1);
        I.Top = std::min(I.Top, Y);
        I.Bottom = std::max(I.Bottom, Y + 1);
        ++I.Count;
      }
    }
  return I;
}

void Save(TSysBitmap* B, const char* Name) {
  const std::filesystem::path Dir = std::filesystem::path(APP_TEST_TMP) / "player";
  std::filesystem::create_directories(Dir);
  std::ofstream F(Dir / Name, std::ios::binary);
  for (int32_t Y = 0; Y < B->Height; ++Y)
    for (int32_t X = 0; X < B->Width; ++X) {
      const uint32_t P = B->Row32(Y)[X];
      const char RGBA[4] = {char(P >> 16), char(P >> 8), char(P), char(P >> 24)};
      F.write(RGBA, 4);
    }
}

TEST_F(VideoNavBarWinTest, ReadOutDrawnWithGdiText) {
  TNavHost Host;
  TVideoSkin::AddFiles(Host, u"skin/");
  Host.Duration = 3600000;
  RefPtr<TCustomNavBar> Made = CreateNavBar(u"video");
  auto* Bar = dynamic_cast<TVideoNavBar*>(Made.Get());
  ASSERT_NE(Bar, nullptr);
  Host.Wire(Bar);
  Bar->LoadLayout(ReadSkin(TVideoSkin().Text()), u"skin/");
  Bar->SetWidth(800);
  Bar->SetHeight(40);
  const int32_t Buttons[] = {0, 1};
  Bar->SetButtons(Buttons);
  Bar->Update(3600000.0 + 123000.0);  // wraps to 00:02:03 of 01:00:00
  ASSERT_TRUE(Bar->Bitmap);
  Save(Bar->Bitmap, "videobar-0123.rgba");
  const TVideoNavBar::TLayout L = Bar->GetLayout();
  ASSERT_EQ(Bar->Glyphs.size(), 12u);
  for (const RefPtr<TImage>& G : Bar->Glyphs) {
    ASSERT_TRUE(G && G->GetBitmap());
    EXPECT_LE(G->GetBitmap()->Height, L.DigitH + 2) << "glyphs scaled to the digit height";
  }
  const TInk Ink = FindInk(Bar->Bitmap);
  ASSERT_GT(Ink.Count, 50) << "the read-out is drawn";
  EXPECT_GE(Ink.Left, L.TrackEnd + 5);
  EXPECT_LE(Ink.Right, L.DigitsEnd);
  EXPECT_GE(Ink.Top, (40 - L.DigitH) / 2 - 1);
  EXPECT_LE(Ink.Bottom, (40 + L.DigitH) / 2 + 2);
  const int32_t Middle = (L.TrackEnd + 5 + L.DigitsEnd) / 2;
  EXPECT_LE(std::abs((Ink.Left + Ink.Right) / 2 - Middle), 8) << "centred between the track and the sound button";

  std::vector<uint32_t> Before(Bar->Bitmap->Row32(20), Bar->Bitmap->Row32(20) + 800);
  Bar->Update(3600000.0 + 128000.0);
  std::vector<uint32_t> After(Bar->Bitmap->Row32(20), Bar->Bitmap->Row32(20) + 800);
  int32_t Changed = 0;
  for (int32_t X = L.TrackEnd; X < L.DigitsEnd; ++X) Changed += Before[size_t(X)] != After[size_t(X)];
  EXPECT_GT(Changed, 0) << "a new second repaints the read-out";
  EXPECT_EQ(FindInk(Bar->Bitmap).Count > 0, true);
  EXPECT_EQ(Bar->Bitmap->Row32(20)[20], StripColor(0, 1)) << "pause while the show plays";
}

}  // namespace
}  // namespace app
