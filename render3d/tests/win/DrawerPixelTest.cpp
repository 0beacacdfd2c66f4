// The scene drawer on an off-screen Direct3D 11 device of 64 x 64 under Wine, frames read back:
// a slide's items (images, boxes, a group at half opacity), parallelograms whose alpha counts
// twice, box fill modes, empty borders, images drawn from a smaller level, a masked item, and a
// screenshot of a hidden window's frame.
#include "render3d/tests/win/D3DTestSupport.h"

#include <functional>

#include "imaging/kvImage.h"
#include "render3d/DrawManager3D3.h"
#include "winapp/win/winDumbWindow.h"

namespace app::d3d_test {

namespace {

constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu, White = 0xFFFFFFFFu;

// Draws what OnDraw says; the drawer's answers as a test sets them.
class TPixelItem : public TDrawItem {
public:
  float Opacity = 100;
  bool NestedOpacity = false;
  std::function<void(T3DDrawer*)> OnDraw;

  float GetOpacity() override { return Opacity; }
  bool IsNestedOpacity() override { return NestedOpacity; }
  void Draw(T3DDrawer* Drawer) override {
    if (OnDraw) OnDraw(Drawer);
  }
};

RefPtr<TPixelItem> ItemDrawing(std::function<void(T3DDrawer*)> OnDraw) {
  RefPtr<TPixelItem> I = New<TPixelItem>();
  I->OnDraw = std::move(OnDraw);
  return I;
}

TScreenCamera PixelCameraOf(int32_t Size) {
  TScreenCamera C;
  C.Viewport = {0, 0, Size, Size};
  C.View = {0, 0, float(Size), float(Size)};
  C.Size = {float(Size), float(Size)};
  return C;
}

// A box of one colour, W x H pixels at (X, Y).
void Box(T3DDrawer* D, float X, float Y, float W, float H, uint32_t Color) {
  TBoxDrawParams B = DefaultBoxParams;
  B.Color1 = Color;
  B.Width = W;
  B.Height = H;
  D->DrawBox({X, Y, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, B);
}

// An image of W x H pixels whose left half is Left and right half Right.
RefPtr<TImage> TwoColourImage(int32_t W, int32_t H, uint32_t Left, uint32_t Right) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
  B->FillRect({0, 0, W / 2, H}, Left);
  B->FillRect({W / 2, 0, W, H}, Right);
  return ImageFromBitmap(B, u"two colours");
}

}  // namespace

class DrawerPixelTest : public DrawerDeviceTest {
protected:

  // One frame whose root clears to Background and runs Body; read back.
  RefPtr<TSysBitmap> DrawFrame(uint32_t Background, std::function<void(T3DDrawer*)> Body) {
    RefPtr<TPixelItem> Root = ItemDrawing([&](T3DDrawer* D) {
      Screen->Clear(Background, false);
      D->CurrentCamera = PixelCameraOf(Size);
      Screen->SetCamera(D->CurrentCamera);
      Body(D);
    });
    Drawer->CaptureMode = true;  // keeps the frame for reading
    EXPECT_TRUE(Drawer->DrawItemDirect(Root));
    return ReadFrame(Screen->Renderer, Size, Size);
  }
  // The smallest rectangle holding every pixel of alpha above 128.
  static TRect Covered(TSysBitmap* F) {
    TRect R{Size, Size, 0, 0};
    for (int32_t Y = 0; Y < Size; ++Y)
      for (int32_t X = 0; X < Size; ++X)
        if (PixelAt(F, X, Y).A > 128) R = {std::min(R.Left, X), std::min(R.Top, Y), std::max(R.Right, X + 1), std::max(R.Bottom, Y + 1)};
    return R;
  }
};

TEST_F(DrawerPixelTest, ASlidesItemsAreDrawnInOrder) {
  RefPtr<TImage> Picture = TwoColourImage(16, 16, Red, Blue);
  RefPtr<TPixelItem> Slide = ItemDrawing([&](T3DDrawer* D) {
    Box(D, 0, 0, 64, 64, 0xFF808080u);  // the background
    D->DrawImage(Picture, {8, 8, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultDrawParams);
    Box(D, 40, 40, 16, 16, White);
  });
  RefPtr<TSysBitmap> F = DrawFrame(0, [&](T3DDrawer* D) { D->DrawItem(Slide, PixelCameraOf(Size)); });
  EXPECT_TRUE(Near(PixelAt(F, 2, 2), RGBA(128, 128, 128, 255), 1));
  EXPECT_TRUE(Near(PixelAt(F, 10, 16), RGBA(255, 0, 0, 255), 1));
  EXPECT_TRUE(Near(PixelAt(F, 21, 16), RGBA(0, 0, 255, 255), 1));
  EXPECT_TRUE(Near(PixelAt(F, 48, 48), RGBA(255, 255, 255, 255), 0));
  EXPECT_TRUE(Near(PixelAt(F, 60, 30), RGBA(128, 128, 128, 255), 1));
}

TEST_F(DrawerPixelTest, NestedOpacityFiftyComposesTheGroupAtAlpha127) {
  // Two overlapping opaque boxes: as a group at half opacity the overlap is not darker.
  RefPtr<TPixelItem> Group = ItemDrawing([](T3DDrawer* D) {
    Box(D, 8, 8, 32, 32, White);
    Box(D, 24, 24, 32, 32, White);
  });
  Group->Opacity = 50;
  Group->NestedOpacity = true;
  RefPtr<TSysBitmap> F = DrawFrame(0, [&](T3DDrawer* D) { D->DrawItem(Group, PixelCameraOf(Size)); });
  for (auto [X, Y] : {std::pair{12, 12}, {30, 30}, {50, 50}}) EXPECT_TRUE(Near(PixelAt(F, X, Y), RGBA(127, 127, 127, 127), 1)) << X;
  EXPECT_EQ(PixelAt(F, 4, 60).A, 0);
}

TEST_F(DrawerPixelTest, AParallelogramsAlphaActsTwice) {
  RefPtr<TSysBitmap> F = DrawFrame(0, [](T3DDrawer* D) { D->FillParallelogram({8, 8}, {56, 8}, {8, 56}, 0x80FFFFFFu); });
  EXPECT_NEAR(PixelAt(F, 32, 32).A, 64, 1);
  EXPECT_EQ(PixelAt(F, 4, 4).A, 0);
}

TEST_F(DrawerPixelTest, FillModeFourPutsTheFirstColourAtTheBottom) {
  TBoxDrawParams B = DefaultBoxParams;
  B.FillMode = 4;
  B.Color1 = Red;
  B.Color2 = Blue;
  B.Width = 64;
  B.Height = 64;
  RefPtr<TSysBitmap> F = DrawFrame(0, [&](T3DDrawer* D) { D->DrawBox({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, B); });
  const TFColorA Top = PixelAt(F, 32, 0), Bottom = PixelAt(F, 32, 63);
  EXPECT_GT(Top.B, 240);
  EXPECT_LT(Top.R, 15);
  EXPECT_GT(Bottom.R, 240);
  EXPECT_LT(Bottom.B, 15);
}

TEST_F(DrawerPixelTest, ABorderWithoutWidthDrawsNothing) {
  const T3DPoint Placement[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  RefPtr<TSysBitmap> F = DrawFrame(0, [&](T3DDrawer* D) {
    D->DrawFrameBorder(Placement, {-4, -4}, {0, 5}, {56, 56}, White, 100, false);
  });
  EXPECT_EQ(Covered(F), (TRect{Size, Size, 0, 0}));
  // With a width it draws the four strips.
  F = DrawFrame(0, [&](T3DDrawer* D) { D->DrawFrameBorder(Placement, {-4, -4}, {5, 5}, {56, 56}, White, 100, false); });
  EXPECT_EQ(Covered(F), (TRect{4, 4, 60, 60}));
  EXPECT_EQ(PixelAt(F, 32, 32).A, 0);
  EXPECT_EQ(PixelAt(F, 6, 32).A, 255);
}

TEST_F(DrawerPixelTest, AnImageAtMipLevelOneCoversTheSameArea) {
  RefPtr<TImage> Picture = TwoColourImage(64, 32, Red, Blue);
  auto Drawn = [&](int32_t Level) {
    TImageDrawParams P = DefaultDrawParams;
    P.MipLevel = Level;
    P.SourceRect = {0, 0, 64, 32};
    return DrawFrame(0, [&](T3DDrawer* D) { D->DrawImage(Picture, {0, 16, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, P); });
  };
  RefPtr<TSysBitmap> Full = Drawn(0), Half = Drawn(1);
  EXPECT_EQ(Covered(Full), (TRect{0, 16, 64, 48}));
  EXPECT_EQ(Covered(Half), Covered(Full));
  EXPECT_TRUE(Near(PixelAt(Half, 8, 32), RGBA(255, 0, 0, 255), 2));
  EXPECT_TRUE(Near(PixelAt(Half, 56, 32), RGBA(0, 0, 255, 255), 2));
}

TEST_F(DrawerPixelTest, AMaskShowsTheContentOnlyWhereItIsWhite) {
  RefPtr<TPixelItem> Mask = ItemDrawing([](T3DDrawer* D) { Box(D, 0, 0, 32, 64, White); });
  RefPtr<TPixelItem> Content = ItemDrawing([](T3DDrawer* D) { Box(D, 0, 0, 64, 64, Red); });
  RefPtr<TSysBitmap> F = DrawFrame(0xFF0000FFu, [&](T3DDrawer* D) {
    D->DrawMaskedItems(Mask, Content, nullptr, 100, TMaskMode::Alpha, {0, 0}, {0, 0, 0});
  });
  EXPECT_TRUE(Near(PixelAt(F, 10, 30), RGBA(255, 0, 0, 255), 1));
  EXPECT_TRUE(Near(PixelAt(F, 50, 30), RGBA(0, 0, 255, 255), 1));
  EXPECT_EQ(Screen->TargetStack->Count, 1);
}

TEST_F(DrawerPixelTest, AThresholdMaskWithoutSoftnessHasAHardEdge) {
  // The mask's left half is white, its right half grey 64: at progress 50 with no softness the
  // threshold is 0.5, so the white half shows the content and the grey half does not.
  RefPtr<TPixelItem> Mask = ItemDrawing([](T3DDrawer* D) {
    Box(D, 0, 0, 32, 64, White);
    Box(D, 32, 0, 32, 64, 0xFF404040u);
  });
  RefPtr<TPixelItem> Content = ItemDrawing([](T3DDrawer* D) { Box(D, 0, 0, 64, 64, Red); });
  RefPtr<TSysBitmap> F = DrawFrame(0xFF0000FFu, [&](T3DDrawer* D) {
    D->DrawMaskedItems(Mask, Content, nullptr, 50, TMaskMode::Threshold, {0, 0}, {0, 0, 0});
  });
  EXPECT_TRUE(Near(PixelAt(F, 10, 30), RGBA(255, 0, 0, 255), 1));
  EXPECT_TRUE(Near(PixelAt(F, 50, 30), RGBA(0, 0, 255, 255), 1));
}

// A lookup texture made by the test: the grade's first and second lookup.
class TFixedLookup : public TTextureObject {
public:
  RefPtr<T3DTexture> Texture;
  using TTextureObject::TTextureObject;
  T3DTexture* GetDeviceTexture() override { return Texture; }
  void ReleaseDeviceTexture() override { Texture.Reset(); }
};

// A picture drawn with nearest filtering is graded through the lookups' own linear sampler: an
// identity lookup gives its colours back, where nearest lookups posterised them into 32 steps
// (red 20 came out 16).
TEST_F(DrawerPixelTest, ANearestFilteredPictureIsGradedThroughLinearLookups) {
  RefPtr<TFixedLookup> Lut = New<TFixedLookup>(Screen.Get());
  Lut->Texture = LookupVolume(Screen->Renderer, IdentityLutEntry);
  RefPtr<TSysBitmap> B = CreateSysBitmap(16, 16, PixelFormatR8G8B8);
  B->FillRect({0, 0, 16, 16}, 0xFF1468E8u);  // red 20, green 104, blue 232
  RefPtr<TImage> Picture = ImageFromBitmap(B, u"graded");
  TImageDrawParams P = DefaultDrawParams;
  P.Filtering = fm_Nearest;
  P.ColorGrade.Mode = 1;
  P.ColorGrade.Lut1 = Lut;
  P.ColorGrade.Lut2 = Lut;
  RefPtr<TSysBitmap> F =
      DrawFrame(0xFF000000u, [&](T3DDrawer* D) { D->DrawImage(Picture, {8, 8, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, P); });
  EXPECT_TRUE(Near(PixelAt(F, 16, 16), RGBA(20, 104, 232, 255), 1));
}

// A screenshot of a hidden window: the frame drawn in capture mode is read from the window's
// back buffer.
class DrawerWindowTest : public D3DTest {};

TEST_F(DrawerWindowTest, CaptureScreenReturnsTheFrameDrawnInCaptureMode) {
  RefPtr<TDumbWindow> Window = New<TDumbWindow>();
  Window->SetBounds({0, 0, 48, 32});
  RefPtr<TDrawDevice> WindowDevice = New<TDrawDevice>(Window->Handle);
  WindowDevice->SetGeometry({0, 0, 48, 32}, {0, 0}, 0);
  RefPtr<T3DScreen> S = New<T3DScreen>();
  S->FrameInterval = 0;
  S->SetDrawDevice(WindowDevice);
  RefPtr<T3DDrawer> D = New<T3DDrawer>(S.Get());
  D->InitShaders();
  RefPtr<TPixelItem> Root = ItemDrawing([&](T3DDrawer* Dr) {
    S->Clear(0xFF204080u, false);
    Box(Dr, 24, 0, 24, 32, 0xFFFFFF00u);
  });
  D->CaptureMode = true;
  ASSERT_TRUE(D->DrawItemDirect(Root));
  RefPtr<TImage> Shot = D->CaptureScreen();
  D->CaptureMode = false;
  ASSERT_NE(Shot, nullptr);
  TBitmap* B = Shot->GetBitmap();
  ASSERT_EQ(B->Width, 48);
  ASSERT_EQ(B->Height, 32);
  auto* Bits = static_cast<TSysBitmap*>(B);
  const TFColor Left = Bits->Row24(16)[4], Right = Bits->Row24(16)[40];
  EXPECT_EQ(Left, (TFColor{0x80, 0x40, 0x20}));
  EXPECT_EQ(Right, (TFColor{0x00, 0xFF, 0xFF}));
  Shot.Reset();
  D.Reset();
  S.Reset();
  WindowDevice.Reset();
  Window.Reset();
}

}  // namespace app::d3d_test
