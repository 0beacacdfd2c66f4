// State images: the box generators of the built-in sheet's states at scales 1.0 and 1.5 (smooth
// rounded boxes with their alpha hit tests, crisp boxes, round ends), shared views, the stage
// bitmap blends, and pixel checksums of reviewed images.
#include "controls/kvControlStylesUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "controls/Controls.h"
#include "controls/kvControlStyles.h"
#include "raster/tests/RasterTestSupport.h"
#include "controls/tests/FrameTestSupport.h"
#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"
#include "imaging/kvPixelFormat.h"
#include "winapp/kvDrawSurface.h"

namespace app::testing {
namespace {

class StateImagesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_controls();
  }
  static TStylesStore* Light() { return GetStylesStore(0); }
  static TStylesStore* Dark() { return GetStylesStore(1); }
  static RefPtr<TStylesStore> Sheet(const std::string& Text, const char16_t* Scheme = u"lightcolors") {
    RefPtr<TStringStream> S = New<TStringStream>(Text);
    return New<TStylesStore>(S.Get(), Scheme);
  }
};

// Records where images are drawn.
class TImageCanvas : public TDrawSurface {
public:
  std::vector<std::string> Draws;
  void FillRect(const TRect&, uint32_t) override {}
  void DrawTextElement(TTextElement*, TPoint, const TRect&) override {}
  void DrawImage(TImage* I, const TRect& Clip, int32_t X, int32_t Y) override {
    Draws.push_back(std::to_string(I->Params.Width) + "x" + std::to_string(I->Params.Height) + "@" +
                    std::to_string(X) + "," + std::to_string(Y) + " clip " + RectText(Clip));
  }
  void DrawImageEx(TImage*, const TRect&, TDrawState&) override {}
};

TBitmap* BitmapOf(TStageView* V) { return V->GetImage() ? V->GetImage()->GetBitmap() : nullptr; }

TEST_F(StateImagesTest, DefaultStateIsASmoothRoundedBox) {
  for (float Scale : {1.0f, 1.5f}) {
    TStyleState* S = Light()->GetStateOf(u"default", u"def", Scale);
    const int32_t W = Round32(85 * Scale), H = Round32(25 * Scale);
    RefPtr<TStageView> V = S->GetView(W, H);
    EXPECT_FALSE(V->Rectangular);
    TBitmap* B = BitmapOf(V.Get());
    ASSERT_TRUE(B);
    EXPECT_EQ(B->PixelFormat, PixelFormatA8R8G8B8);
    EXPECT_EQ(B->Width, W);
    // The stroke runs on the edge in the frame colour (shade 1), the fill inside in shade 0.
    EXPECT_EQ(PixelAt(B, W / 2, H / 2), 0xFFF0F0F0u) << Scale;
    EXPECT_EQ(PixelAt(B, W / 2, 0) & 0x00FFFFFFu, 0x101010u) << Scale;
    EXPECT_TRUE(V->HitTest(W / 2, H / 2));
    EXPECT_TRUE(V->HitTest(0, H / 2));
    // The rounded corners leave pixels of alpha 127 or less: clicks there miss.
    for (auto [X, Y] : {std::pair{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}}) {
      EXPECT_LE(AlphaAt(B, X, Y), 127) << X << "," << Y << " at " << Scale;
      EXPECT_FALSE(V->HitTest(X, Y)) << X << "," << Y << " at " << Scale;
    }
    EXPECT_FALSE(V->HitTest(-1, 3));
    EXPECT_FALSE(V->HitTest(W, 3));
    WriteRawRgba(B, "default-def-" + std::to_string(Round32(Scale * 100)));
  }
}

TEST_F(StateImagesTest, LightButtonIsACrispBox) {
  for (float Scale : {1.0f, 1.5f}) {
    TStyleState* S = Light()->GetStyleItem(u"btn")->GetState(u"def", Scale);
    RefPtr<TStageView> V = S->GetView(85, 25);
    EXPECT_TRUE(V->Rectangular);
    TBitmap* B = BitmapOf(V.Get());
    ASSERT_TRUE(B);
    EXPECT_EQ(B->PixelFormat, PixelFormatR8G8B8);  // opaque fill: no alpha channel
    const int32_t F = Round32(1 * Scale);            // 1 at 1.0, 2 (1.5 to even) at 1.5
    for (int32_t I = 0; I < F; ++I) {
      EXPECT_EQ(PixelAt(B, I, 12), 0xFFADADADu) << Scale;
      EXPECT_EQ(PixelAt(B, 84 - I, 12), 0xFFADADADu) << Scale;
      EXPECT_EQ(PixelAt(B, 40, I), 0xFFADADADu) << Scale;
      EXPECT_EQ(PixelAt(B, 40, 24 - I), 0xFFADADADu) << Scale;
    }
    EXPECT_EQ(PixelAt(B, F, F), 0xFFE1E1E1u) << Scale;
    EXPECT_EQ(PixelAt(B, 42, 12), 0xFFE1E1E1u) << Scale;
    EXPECT_EQ(PixelAt(B, 84 - F, 24 - F), 0xFFE1E1E1u) << Scale;
    EXPECT_TRUE(V->HitTest(0, 0));
    WriteRawRgba(B, "light_btn-def-" + std::to_string(Round32(Scale * 100)));
  }
}

TEST_F(StateImagesTest, RoundHundredGivesACircle) {
  // "radiobtn"."def": round 100, frame 1.2; at 20 x 20 the radius is (20 - 1.2) / 2 = 9.4.
  TStyleState* S = Light()->GetStateOf(u"radiobtn", u"def", 1);
  RefPtr<TStageView> V = S->GetView(20, 20);
  TBitmap* B = BitmapOf(V.Get());
  ASSERT_TRUE(B);
  int32_t Inside = 0;
  for (int32_t Y = 0; Y < 20; ++Y)
    for (int32_t X = 0; X < 20; ++X) {
      const uint8_t A = AlphaAt(B, X, Y);
      Inside += A > 127;
      // Turned a quarter and mirrored, the picture is the same: a circle, not a rounded square.
      EXPECT_NEAR(A, AlphaAt(B, 19 - Y, X), 8) << X << "," << Y;
      EXPECT_NEAR(A, AlphaAt(B, Y, X), 8) << X << "," << Y;
      // Quadratic corners with the corner as control point bulge up to 6% beyond the radius.
      const double R = std::hypot(X + 0.5 - 10, Y + 0.5 - 10);
      if (R > 11.3) {
        EXPECT_EQ(A, 0) << X << "," << Y;
      }
      if (R < 9) {
        EXPECT_EQ(A, 255) << X << "," << Y;
      }
    }
  // Between the disc (pi x 10^2) and its bulge; a rounded square would fill nearly all 400.
  EXPECT_GT(Inside, 314);
  EXPECT_LT(Inside, 350);
  WriteRawRgba(B, "radiobtn-def-100");
  // A square box of a larger radius still stops at half the height.
  RefPtr<TStageView> Wide = S->GetView(40, 20);
  EXPECT_EQ(AlphaAt(BitmapOf(Wide.Get()), 20, 0), 255);
  EXPECT_EQ(AlphaAt(BitmapOf(Wide.Get()), 0, 0), 0);
}

TEST_F(StateImagesTest, ViewsAreSharedPerSize) {
  TStyleState* S = Light()->GetStateOf(u"default", u"hot", 1);
  RefPtr<TStageView> A = S->GetView(30, 20);
  RefPtr<TStageView> B = S->GetView(30, 20);
  EXPECT_EQ(A, B);
  EXPECT_EQ(A->GetImage(), B->GetImage());
  // Resizing one control gives it a new view; the other keeps its own.
  TStageView* Before = B.Get();
  EXPECT_TRUE(ReplaceStateView(S, B, 31, 20));
  EXPECT_NE(B.Get(), Before);
  EXPECT_EQ(A.Get(), Before);
  EXPECT_EQ(A->Width, 30);
  EXPECT_FALSE(ReplaceStateView(S, B, 31, 20));  // the same view: only the extra reference goes
  EXPECT_EQ(B->RefCount, 1);
  // Sizes in the same bucket stay apart.
  RefPtr<TStageView> C = S->GetView(20, 30);
  EXPECT_NE(C, A);
  // A view nobody holds is forgotten: the next request makes a new one.
  RefPtr<TStageView> Keep = S->GetView(20, 30);
  C.Reset();
  Keep.Reset();
  for (TStageView* Head : S->Generator->Views)
    for (TStageView* V = Head; V; V = V->NextInBucket) EXPECT_FALSE(V->Width == 20 && V->Height == 30);
  // A null state drops a held view.
  EXPECT_TRUE(ReplaceStateView(nullptr, B, 1, 1));
  EXPECT_FALSE(B);
  EXPECT_FALSE(ReplaceStateView(nullptr, B, 1, 1));
  // Sizes a layout may produce but no bitmap may have give views without an image.
  RefPtr<TStageView> Odd = S->GetView(-5, 40);
  EXPECT_EQ(Odd->GetImage(), nullptr);
  RefPtr<TStageView> Huge = S->GetView(100000, 100000);
  EXPECT_EQ(Huge->GetImage(), nullptr);
  EXPECT_FALSE(Huge->HitTest(10, 10));
}

TEST_F(StateImagesTest, DrawPlacesTheImageByTheViewRect) {
  TStyleState* S = Light()->GetStateOf(u"default", u"def", 1);
  RefPtr<TStageView> V = S->GetView(12, 8);
  RefPtr<TImageCanvas> C = New<TImageCanvas>();
  EXPECT_TRUE(V->Draw(C.Get(), 0, 0, V->Rect));
  V->Rect = TRect{2, 3, 14, 11};
  EXPECT_TRUE(V->Draw(C.Get(), 5, 5, TRect{0, 0, 6, 8}));
  EXPECT_EQ(C->Draws, (std::vector<std::string>{"12x8@0,0 clip (0,0,12,8)", "12x8@3,2 clip (3,2,9,10)"}));
  // A state whose colours are both transparent draws nothing and is hit nowhere.
  RefPtr<TStylesStore> Clear = Sheet("[default]\r\nobject ghost\r\nfone=#000000,0\r\ncolor=#000000,0\r\nround=3\r\nend\r\n");
  RefPtr<TStageView> G = Clear->GetStateOf(u"x", u"ghost", 1)->GetView(10, 10);
  EXPECT_EQ(G->GetImage(), nullptr);
  EXPECT_FALSE(G->HitTest(5, 5));
  EXPECT_FALSE(G->Draw(C.Get(), 0, 0, G->Rect));
  EXPECT_EQ(C->Draws.size(), 2u);
}

TEST_F(StateImagesTest, TranslucentAndNinePatchStates) {
  RefPtr<TStylesStore> St = Sheet(
      "[default]\r\nobject glass\r\nfone=#FF0000,128\r\ncolor=#0000FF\r\nframe=1\r\nend\r\n"
      "object skin\r\ntyp=9Patch\r\nfone=#00FF00\r\nend\r\n");
  // A translucent fill goes into the premultiplied bitmap premultiplied.
  TStyleState* Glass = St->GetStateOf(u"default", u"glass", 1);
  RefPtr<TStageView> GV = Glass->GetView(6, 6);
  TBitmap* B = BitmapOf(GV.Get());
  ASSERT_TRUE(B);
  EXPECT_EQ(B->PixelFormat, PixelFormatA8r8g8b8);
  EXPECT_EQ(PixelAt(B, 3, 3), 0x80800000u);
  EXPECT_EQ(PixelAt(B, 0, 3), 0xFF0000FFu);
  // A nine-patch state resolves its colours and draws as a box instead of stopping the control.
  TStyleState* Skin = St->GetStateOf(u"default", u"skin", 1);
  EXPECT_EQ(Skin->Typ, 1);
  RefPtr<TStageView> SV = Skin->GetView(4, 4);
  TBitmap* S = BitmapOf(SV.Get());
  ASSERT_TRUE(S);
  EXPECT_EQ(PixelAt(S, 2, 2), 0xFF00FF00u);
}

TEST_F(StateImagesTest, FramesOfAnyWidth) {
  RefPtr<TStylesStore> St = Sheet(
      "[default]\r\nobject wide\r\nfone=#FFFFFF\r\ncolor=#0000FF\r\nframe=1e30\r\nend\r\n"
      "object none\r\nfone=#FFFFFF\r\ncolor=#0000FF\r\nframe=-3\r\nend\r\n"
      "object smooth\r\nfone=#FFFFFF\r\ncolor=#0000FF\r\nframe=1e30\r\nround=1e30\r\nend\r\n");
  RefPtr<TStageView> Wide = St->GetStateOf(u"default", u"wide", 1.5f)->GetView(7, 5);
  RefPtr<TStageView> None = St->GetStateOf(u"default", u"none", 1.5f)->GetView(7, 5);
  RefPtr<TStageView> Smooth = St->GetStateOf(u"default", u"smooth", 1.5f)->GetView(7, 5);
  ASSERT_TRUE(BitmapOf(Wide.Get()) && BitmapOf(None.Get()) && BitmapOf(Smooth.Get()));
  EXPECT_EQ(PixelAt(BitmapOf(Wide.Get()), 3, 2), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(BitmapOf(None.Get()), 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(BitmapOf(Smooth.Get())->Width, 7);
}

TEST_F(StateImagesTest, StageBitmapBlends) {
  RefPtr<TDirectBitmap> Rgb = CreateStageBitmap(4, 3, false);
  RefPtr<TDirectBitmap> Pre = CreateStageBitmap(4, 3, true);
  EXPECT_EQ(Rgb->PixelFormat, PixelFormatR8G8B8);
  EXPECT_EQ(Pre->PixelFormat, PixelFormatA8r8g8b8);
  Rgb->FillRect(TRect{0, 0, 4, 3}, 0xFFFFFFFFu);
  Pre->FillRect(TRect{0, 0, 2, 3}, 0xFF202020u);
  const struct {
    uint32_t Colour;
    uint32_t RgbPixel, OverOpaque, OverClear;
  } Cases[] = {
      {0x00FF0000u, 0xFFFFFFFFu, 0xFF202020u, 0x00000000u},  // alpha 0: nothing
      {0xFF336699u, 0xFF336699u, 0xFF336699u, 0xFF336699u},  // alpha 255: plain fill
      // Alpha 128: c (255 - a) >> 8 plus the premultiplied colour; a clear pixel takes the colour.
      {0x80FF0000u, 0xFFFE7E7Eu, 0xFE8F0F0Fu, 0x80800000u},
  };
  for (const auto& C : Cases) {
    RefPtr<TDirectBitmap> R = CreateStageBitmap(2, 1, false);
    R->FillRect(TRect{0, 0, 2, 1}, 0xFFFFFFFFu);
    RefPtr<TDirectBitmap> P = CreateStageBitmap(2, 1, true);
    P->FillRect(TRect{0, 0, 1, 1}, 0xFF202020u);
    BlendStageRect(R.Get(), TRect{-5, -5, 50, 50}, C.Colour);
    BlendStageRect(P.Get(), TRect{0, 0, 2, 1}, C.Colour);
    EXPECT_EQ(PixelAt(R.Get(), 1, 0), C.RgbPixel) << std::hex << C.Colour;
    EXPECT_EQ(PixelAt(P.Get(), 0, 0), C.OverOpaque) << std::hex << C.Colour;
    EXPECT_EQ(PixelAt(P.Get(), 1, 0), C.OverClear) << std::hex << C.Colour;
  }
  RefPtr<TDirectBitmap> Plain = New<TDirectBitmap>(2, 2, PixelFormatA8R8G8B8);
  EXPECT_TRUE(Contains(AssertionText([&] { BlendStageRect(Plain.Get(), TRect{0, 0, 2, 2}, 0x80FFFFFFu); }),
                       "Unsupported format (kvControlStylesUtils.cpp"));
  // The frame: top and bottom bands VWidth high, left and right HWidth wide, nothing inside.
  RefPtr<TDirectBitmap> F = CreateStageBitmap(6, 5, false);
  FillFrameRect(F.Get(), TRect{0, 0, 6, 5}, 2, 1, 0xFF0000FFu);
  std::string Map;
  for (int32_t Y = 0; Y < 5; ++Y) {
    for (int32_t X = 0; X < 6; ++X) Map += PixelAt(F.Get(), X, Y) == 0xFF0000FFu ? '#' : '.';
    Map += '/';
  }
  EXPECT_EQ(Map, "######/##..##/##..##/##..##/######/");
}

}  // namespace
}  // namespace app::testing
