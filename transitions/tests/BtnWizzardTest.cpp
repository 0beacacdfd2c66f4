// Button faces from JSON styles: styles, caption rectangles and face pixels.
#include "transitions/generators/kvBtnWizzard.h"

#include <gtest/gtest.h>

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
