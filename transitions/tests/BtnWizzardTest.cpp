// Button faces from JSON styles: styles, caption rectangles and face pixels.
#include "transitions/generators/kvBtnWizzard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"

namespace app {
namespace {

class BtnWizzardTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
  }
};

uint32_t PixelAt(TImage* Image, int32_t X, int32_t Y) {
  auto* B = dynamic_cast<TSysBitmap*>(Image->Store->GetBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::Class));
  return B->Row32(Y)[X];
}

TEST_F(BtnWizzardTest, ColourTextIsAlphaBlueGreenRed) {
  EXPECT_EQ(ReadButtonStyleColor(u"80FF0000"), 0x800000FFu);
  EXPECT_EQ(ReadButtonStyleColor(u"FF0000FF"), 0xFFFF0000u);
  EXPECT_EQ(ReadButtonStyleColor(u"FFzz00FF"), 0xFFFF0000u);  // a pair that is not hexadecimal is 0
  EXPECT_EQ(ReadButtonStyleColor(u"FF"), 0xFF000000u);
  EXPECT_EQ(ReadButtonStyleColor(u""), 0u);
}

TEST_F(BtnWizzardTest, DefaultStyleLeavesTheCaptionInsetBy25) {
  RefPtr<TButtonGenerator> G = New<TButtonGenerator>();
  const TRect R = G->GetContentRect(0);
  EXPECT_EQ(R.Left, 25);
  EXPECT_EQ(R.Top, 25);
  EXPECT_EQ(R.Right, 1175);
  EXPECT_EQ(R.Bottom, 375);
  RefPtr<TImage> Face = G->MakeBitmap(0);
  ASSERT_TRUE(Face);
  EXPECT_EQ(Face->Params.Width, 1202);
  EXPECT_EQ(Face->Params.Height, 402);
  EXPECT_EQ(PixelAt(Face.Get(), 600, 200), 0xFF808080u);
  EXPECT_EQ(PixelAt(Face.Get(), 1201, 401) >> 24, 0u);  // outside the face: transparent
}

// A face asked for at a level is painted at that level's size, never at its full size first,
// and looks like its full size reduced.
TEST_F(BtnWizzardTest, AFaceIsPaintedAtTheLevelAskedFor) {
  RefPtr<TButtonGenerator> G = New<TButtonGenerator>();
  G->LoadStyle(u"{\"None\": {\"Border\": {\"Radius\": 0.2, \"Width\": 0.1, \"Color\": \"FFFF0000\"}, "
               u"\"FillColor\": {\"FillType\": 3, \"Color1\": \"FFFF0000\", \"Color2\": \"FF0000FF\"}}}");
  RefPtr<TImage> Small = G->MakeBitmap(0);
  auto* B = dynamic_cast<TSysBitmap*>(Small->Store->GetBitmap(2, PixelFormatA8R8G8B8, &TSysBitmap::Class));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Width, 301);
  EXPECT_EQ(B->Height, 101);
  EXPECT_EQ(Small->Store->Levels[0].Count, 0) << "no full-size face";
  // The same face at full size, reduced: inside its border the two agree within the gradient's
  // steps; only the anti-aliased edges (the border's two rows and columns on each side) differ.
  RefPtr<TImage> Whole = G->MakeBitmap(0);
  ASSERT_EQ(Whole->GetBitmap()->Width, 1202);
  auto* R = dynamic_cast<TSysBitmap*>(Whole->Store->GetBitmap(2, PixelFormatA8R8G8B8, &TSysBitmap::Class));
  ASSERT_NE(R, nullptr);
  int32_t Worst = 0;
  for (int32_t Y = 4; Y < B->Height - 4; ++Y)
    for (int32_t X = 8; X < B->Width - 8; ++X)
      for (int32_t Shift : {0, 8, 16, 24})
        Worst = std::max(Worst, std::abs(int32_t((B->Row32(Y)[X] >> Shift) & 0xFF) - int32_t((R->Row32(Y)[X] >> Shift) & 0xFF)));
  EXPECT_LE(Worst, 8);
  EXPECT_GT(B->Row32(50)[20] & 0xFF, 0xC0u) << "blue on the left";
  EXPECT_GT((B->Row32(50)[280] >> 16) & 0xFF, 0xC0u) << "red on the right";
}

TEST_F(BtnWizzardTest, StyleWithOnlyNoneGivesPlainOtherStates) {
  RefPtr<TButtonGenerator> G = New<TButtonGenerator>();
  G->LoadStyle(u"{\"Name\": \"Blue\", \"None\": {\"Border\": {\"Radius\": 0.2, \"Width\": 0.1, \"Color\": "
               u"\"FFFF0000\"}, \"FillColor\": {\"FillType\": 1, \"Color1\": \"FFFF0000\", \"Color2\": \"FF0000FF\"}}}");
  EXPECT_EQ(G->Name, u"Blue");
  EXPECT_EQ(G->Normal.BorderColor, 0xFF0000FFu);
  EXPECT_EQ(G->Normal.FillType, 1);
  EXPECT_EQ(G->Hot.Radius, 0);
  EXPECT_EQ(G->Hot.BorderColor, 0u);
  EXPECT_EQ(G->Pressed.Color1, 0xFF808080u);
  // Vertical gradient from blue at the top to red at the bottom.
  RefPtr<TImage> Face = G->MakeBitmap(0);
  const uint32_t Top = PixelAt(Face.Get(), 600, 40), Bottom = PixelAt(Face.Get(), 600, 360);
  EXPECT_GT(Top & 0xFF, 0xC0u);
  EXPECT_GT((Bottom >> 16) & 0xFF, 0xC0u);
  // The hovered face: square corners, an invisible border, grey inside.
  RefPtr<TImage> Hot = G->MakeBitmap(1);
  EXPECT_EQ(PixelAt(Hot.Get(), 1201, 200) >> 24, 0u);
  EXPECT_EQ(PixelAt(Hot.Get(), 0, 0), 0xFF808080u);
  EXPECT_EQ(PixelAt(Hot.Get(), 600, 200), 0xFF808080u);
  EXPECT_EQ(G->GetContentRect(1).Left, 0);
}

TEST_F(BtnWizzardTest, SquareCornersDrawTheBorderAsAFrame) {
  RefPtr<TButtonGenerator> G = New<TButtonGenerator>();
  G->LoadStyle(u"{\"None\": {\"Border\": {\"Width\": 0.1, \"Color\": \"FF00FF00\"}, \"FillColor\": {\"Color1\": "
               u"\"FF0000FF\"}}}");
  RefPtr<TImage> Face = G->MakeBitmap(0);
  EXPECT_EQ(PixelAt(Face.Get(), 600, 2), 0xFF00FF00u);  // border of 10 pixels, inner half inside
  EXPECT_EQ(PixelAt(Face.Get(), 600, 200), 0xFFFF0000u);
}

TEST_F(BtnWizzardTest, DamagedStylesFallBackToDefaults) {
  RefPtr<TButtonGenerator> G = New<TButtonGenerator>();
  for (std::u16string_view Text : {u"not json", u"[1, 2]", u"{\"None\": 5}", u"{\"None\": {\"Border\": {\"Radius\": "
                                   u"1e308, \"Width\": -7}}}"}) {
    G->LoadStyle(Text);
    RefPtr<TImage> Face = G->MakeBitmap(0);
    ASSERT_TRUE(Face);
    EXPECT_EQ(Face->Params.Width, 1202);
    const TRect R = G->GetContentRect(0);
    EXPECT_GE(R.Left, 0);
    EXPECT_LE(R.Left, 300);
  }
}

}  // namespace
}  // namespace app
