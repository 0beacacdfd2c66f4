// Shadow names, size reduction, gradient shapes and rendered shadows.
#include "transitions/generators/ShadowGenerator2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"

namespace app {
namespace {

class ShadowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
  }
};

TShadowParams ExampleParams() {
  TShadowParams P;
  P.SetSourceRect({0, 0, 200, 100});
  P.SetMargins({20, 20});
  P.SetAlpha(255);
  P.SetSize(16);
  P.SetFillMode(8);
  P.SetAlpha1(255);
  P.SetAlpha2(255);
  P.SourceName = u"N\\A";
  return P;
}

TEST_F(ShadowTest, ExampleEncodesAndParsesBack) {
  TShadowParams P = ExampleParams();
  const std::u16string Name = P.GetResourceName();
  EXPECT_EQ(Name, u"Shadow: 0:0:200:100:20:20:255:16:0:8:255:255:0:0:N\\A");
  TShadowParams Q;
  Q.ParseResourceName(Name);
  EXPECT_EQ(Q.GetResourceName(), Name);
  EXPECT_EQ(Q.SourceRect.Right, 200);
  EXPECT_EQ(Q.Alpha, 255);
  EXPECT_EQ(Q.FillMode, 8);
  EXPECT_EQ(Q.SourceName, u"N\\A");
}

TEST_F(ShadowTest, FloatsCarryAtMostTwoDecimals) {
  TShadowParams P;
  P.SetSourceRect({2.5f, 3.0f, 0.25f, 1.0f / 3.0f});
  P.SourceName = u"x";
  EXPECT_EQ(P.GetResourceName().substr(0, 22), u"Shadow: 2.5:3:0.25:0.3");
}

TEST_F(ShadowTest, SourceNameWithColonsSurvives) {
  TShadowParams P = ExampleParams();
  P.SourceName = u"C:\\show\\a:b.png";
  TShadowParams Q;
  Q.ParseResourceName(P.GetResourceName());
  EXPECT_EQ(Q.SourceName, u"C:\\show\\a:b.png");
}

TEST_F(ShadowTest, MissingFieldsStayZero) {
  TShadowParams Q;
  Q.ParseResourceName(u"Shadow: 1:2");
  EXPECT_EQ(Q.SourceRect.Left, 1);
  EXPECT_EQ(Q.SourceRect.Top, 2);
  EXPECT_EQ(Q.SourceRect.Right, 0);
  EXPECT_EQ(Q.Alpha, 0);
  EXPECT_TRUE(Q.SourceName.empty());
  // Present but malformed fields take their own defaults.
  TShadowParams R;
  R.ParseResourceName(u"Shadow: a:b:c:d:e:f:g:h:i:j:k:l:m:true:");
  EXPECT_EQ(R.Alpha, 255);
  EXPECT_EQ(R.FillMode, 8);
  EXPECT_EQ(R.Size, 0);
  EXPECT_FALSE(R.PerGlyph);
}

TEST_F(ShadowTest, SettersEmptyTheCachedNameOnlyOnChange) {
  TShadowParams P = ExampleParams();
  P.GetResourceName();
  P.SetSize(16);
  EXPECT_FALSE(P.Name.empty());
  P.SetSize(17);
  EXPECT_TRUE(P.Name.empty());
}

TEST_F(ShadowTest, DownscaleHalvesUntilTheMaskFits) {
  struct Case {
    double W, H;
    int32_t Count;
    double RW, RH;
  };
  const Case Cases[] = {{1000, 1000, 1, 500, 500}, {20000, 10, 1, 10000, 5}, {20002, 10, 2, 5000.5, 2.5},
                        {400, 100, 0, 400, 100}};
  for (const Case& C : Cases) {
    double W = C.W, H = C.H;
    EXPECT_EQ(ShadowDownscale(W, H), C.Count) << C.W << "x" << C.H;
    EXPECT_EQ(W, C.RW);
    EXPECT_EQ(H, C.RH);
  }
}

TEST_F(ShadowTest, GradientMode6RunsAcrossColumns) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(100, 50, PixelFormatA8R8G8B8);
  FillShadowGradient(B.Get(), 6, 0, 255, nullptr);
  for (int32_t Y : {0, 49}) {
    EXPECT_EQ(B->Row32(Y)[0] >> 24, 0u);
    EXPECT_EQ(B->Row32(Y)[99] >> 24, 252u);
    EXPECT_EQ(B->Row32(Y)[50] & 0xFFFFFFu, 0u);
  }
}

TEST_F(ShadowTest, NormalisationScalesToTheReferenceArea) {
  TShadowParams P;
  P.SetSourceRect({0, 0, 800, 200});
  NormalizeShadowParams(P);
  EXPECT_EQ(P.SourceRect.Right, 400);
  EXPECT_EQ(P.SourceRect.Bottom, 100);
  P.SetSourceRect({0, 0, 400, 100});
  NormalizeShadowParams(P);
  EXPECT_EQ(P.SourceRect.Right, 400);
  EXPECT_EQ(P.SourceRect.Bottom, 100);
}

TEST_F(ShadowTest, SameParamsIgnoreSourceNameButNotAnimation) {
  TShadowParams A = ExampleParams(), B = ExampleParams();
  B.SourceName = u"other";
  EXPECT_TRUE(SameShadowParams(A, B));
  B.AnimatedSource = true;
  EXPECT_FALSE(SameShadowParams(A, B));
}

uint8_t AlphaAt(TImage* Image, int32_t X, int32_t Y) {
  auto* B = dynamic_cast<TSysBitmap*>(Image->Store->GetBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::Class));
  return uint8_t(B->Row32(Y)[X] >> 24);
}

TEST_F(ShadowTest, RectangleShadowIsSolidInsideAndFadesOut) {
  TShadowParams P = ExampleParams();
  P.SetAlpha(0);
  RefPtr<TShadowGenerator> G = New<TShadowGenerator>(TResampleProgress{});
  RefPtr<TImage> S = G->MakeShadow(P, TNamedImageSource{});
  ASSERT_TRUE(S);
  EXPECT_GT(S->Params.Width, 240);
  EXPECT_GT(S->Params.Height, 140);
  EXPECT_EQ(AlphaAt(S.Get(), S->Params.Width / 2, S->Params.Height / 2), 255);
  EXPECT_EQ(AlphaAt(S.Get(), 0, 0), 0);
}

RefPtr<TImage> HalfOpaqueSquare(void*, const std::u16string& Name) {
  if (Name != u"square") return nullptr;
  RefPtr<TSysBitmap> B = CreateSysBitmap(64, 64, PixelFormatA8R8G8B8);
  B->FillRect({0, 0, 64, 64}, 0x80FFFFFFu);
  return ImageFromBitmap(B, Name);
}

TEST_F(ShadowTest, ImageShadowFollowsTheSourceAlpha) {
  TShadowParams P;
  P.SetSourceRect({0, 0, 64, 64});
  P.SetSize(2);
  P.SourceName = u"square";
  RefPtr<TShadowGenerator> G = New<TShadowGenerator>(TResampleProgress{});
  const TNamedImageSource Images(&HalfOpaqueSquare, nullptr);
  RefPtr<TImage> S = G->MakeShadow(P, Images);
  ASSERT_TRUE(S);
  const uint8_t Centre = AlphaAt(S.Get(), S->Params.Width / 2, S->Params.Height / 2);
  EXPECT_NEAR(Centre, 128, 3);
  P.SourceName = u"missing";
  EXPECT_FALSE(G->MakeShadow(P, Images));
}

TEST_F(ShadowTest, DamagedDescriptionsGiveNoShadow) {
  const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
  const TFloatRect Rects[] = {{0, 0, 0, 0}, {0, 0, -50, 10}, {0, 0, Inf, 10}, {0, 0, NaN, 10}};
  RefPtr<TShadowGenerator> G = New<TShadowGenerator>(TResampleProgress{});
  for (const TFloatRect& R : Rects) {
    TShadowParams P = ExampleParams();
    P.SetSourceRect(R);
    P.SetMargins({0, 0});
    EXPECT_FALSE(G->MakeShadow(P, TNamedImageSource{})) << R.Right;
  }
  // Enormous but finite shapes are reduced, never allocated at full size.
  TShadowParams Huge = ExampleParams();
  Huge.SetSourceRect({0, 0, 3e38f, 3e38f});
  EXPECT_FALSE(Huge.GetResourceName().empty());
  RefPtr<TImage> S = G->MakeShadow(Huge, TNamedImageSource{});
  if (S) {
    EXPECT_LE(int64_t(S->Params.Width) * S->Params.Height, 4000000);
  }
  // A source rectangle outside the source image, or a level beyond it, reads nothing.
  TShadowParams Out;
  Out.SetSourceRect({1000, 1000, 1100, 1100});
  Out.SourceName = u"square";
  EXPECT_FALSE(G->MakeShadow(Out, TNamedImageSource(&HalfOpaqueSquare, nullptr)));
  Out.SetSourceRect({0, 0, 64, 64});
  Out.SetImageIndex(1000000);
  EXPECT_FALSE(G->MakeShadow(Out, TNamedImageSource(&HalfOpaqueSquare, nullptr)));
}

TEST_F(ShadowTest, OffsetAlongScreenOrObjectAxes) {
  const T3DPoint A{2, 0, 0}, B{0, 2, 0};
  EXPECT_FLOAT_EQ(ShadowMeanScale(A, B), 2);
  const T3DPoint Flat = CalcShadowOffset({1, 1, 5}, A, B, 0, 10, 100, false);
  EXPECT_FLOAT_EQ(Flat.X, 21);
  EXPECT_FLOAT_EQ(Flat.Y, 1);
  EXPECT_FLOAT_EQ(Flat.Z, 5);
  const T3DPoint Along = CalcShadowOffset({0, 0, 0}, {0, 3, 0}, {-3, 0, 0}, 0, 10, 50, true);
  EXPECT_NEAR(Along.X, 0, 1e-5);
  EXPECT_NEAR(Along.Y, 15, 1e-4);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

RefPtr<TImage> RenderByName(void* Data, const std::u16string& Name) {
  auto* Names = static_cast<std::vector<std::u16string>*>(Data);
  Names->push_back(Name);
  TShadowParams P;
  P.ParseResourceName(Name);
  return New<TShadowGenerator>(TResampleProgress{})->MakeShadow(P, TNamedImageSource{});
}

TEST_F(ShadowTest, ShapeShadowsAreNormalisedAndMatchTheirParams) {
  std::vector<std::u16string> Names;
  TShadowParams P;
  P.SetSourceRect({0, 0, 800, 200});
  P.SetAlpha1(255);
  P.SetAlpha2(255);
  P.SetFillMode(8);
  P.SetSize(16);
  RefPtr<TShadow> S = MakeShapeShadow(P, TNamedImageSource(&RenderByName, &Names));
  ASSERT_EQ(Names.size(), 1u);
  // 400 x 100 after normalisation; the size for the name is sqrt(400 * 100) * 16 / 400 = 8.
  EXPECT_EQ(Names[0], u"Shadow: 0:0:400:100:0:0:0:8:0:8:255:255:0:0:N\\A");
  ASSERT_TRUE(S->Image);
  EXPECT_EQ(S->Params.Size, 16);
  EXPECT_TRUE(S->Matches(P));
  TShadowParams Other = P;
  Other.SetSize(20);
  EXPECT_FALSE(S->Matches(Other));
  const TShadow::TPlacement Place = S->GetPlacement(400, 100);
  EXPECT_EQ(Place.Scale, 1);
  EXPECT_GT(Place.Offset.X, 0);
}

// A picture that makes each level at its own size when it is asked for (as a decoder that
// reduces rows, or a generator, does) and remembers the levels asked: its left half opaque.
class TLevelRecordingStore : public TSysBitmapStore {
  using inherited = TSysBitmapStore;

public:
  std::vector<int32_t> Asked;

  TLevelRecordingStore(int32_t W, int32_t H)
      : TSysBitmapStore(u"large", {W, H}, PixelFormatA8R8G8B8, TStoreHook{}) {}

  void LoadLevel(TMipLevel& Rec, int32_t Level) override {
    Asked.push_back(Level);
    const TBitmapSize S = ReducedSize({Params.Width, Params.Height}, Level);
    RefPtr<TSysBitmap> B = CreateSysBitmap(S.Width, S.Height, PixelFormatA8R8G8B8);
    B->FillRect({0, 0, S.Width, S.Height}, 0);
    B->FillRect({0, 0, S.Width / 2, S.Height}, 0xFF000000u);
    Rec.Bitmap = std::move(B);
    Rec.Owned = true;
    Rec.Level = Level;
  }
};

RefPtr<TImage> ThePicture(void* Picture, const std::u16string&) { return RefPtr<TImage>(static_cast<TImage*>(Picture)); }

// A shape far larger than a shadow's mask is read at the level the mask is made at, below the
// level the object shows: never at the object's level, whose picture may be gigapixels.
TEST_F(ShadowTest, ALargeSourceIsReadAtTheLevelOfTheMask) {
  struct TCase {
    int32_t Side, ImageIndex;
    float Margin;
  };
  for (const TCase C : {TCase{4096, 0, 20}, TCase{4096, 1, 0}, TCase{3000, 0, 0}}) {
    SCOPED_TRACE(C.Side);
    RefPtr<TLevelRecordingStore> Store = New<TLevelRecordingStore>(C.Side, C.Side);
    RefPtr<TImage> Picture = New<TImage>(Store.Get());
    TShadowParams P;
    const float Side = float(ReducedExtent(C.Side, C.ImageIndex));
    P.SetSourceRect({0, 0, Side, Side});
    P.SetMargins({C.Margin, C.Margin});
    P.SetAlpha(0);
    P.SetSize(1);
    P.SetImageIndex(C.ImageIndex);
    P.SourceName = u"large";
    double W = Side + 2 * C.Margin, H = W;
    const int32_t Halvings = ShadowDownscale(W, H);
    RefPtr<TImage> S = New<TShadowGenerator>(TResampleProgress{})->MakeShadow(P, TNamedImageSource(&ThePicture, Picture.Get()));
    ASSERT_TRUE(S);
    ASSERT_FALSE(Store->Asked.empty());
    EXPECT_EQ(*std::min_element(Store->Asked.begin(), Store->Asked.end()), C.ImageIndex + Halvings);
    // The shape is still the picture's: opaque on the left, clear on the right.
    EXPECT_GT(AlphaAt(S.Get(), S->Params.Width / 4, S->Params.Height / 2), 200);
    EXPECT_LT(AlphaAt(S.Get(), S->Params.Width * 3 / 4, S->Params.Height / 2), 60);
  }
}

// A store that decodes its levels, and a part of one by itself: opaque left of column 200 of the
// picture, clear right of it. It records what it is asked to decode.
class TPartRecordingStore : public TSysBitmapStore {
public:
  std::vector<int32_t> WholeLevels;
  std::vector<TRect> Parts;
  std::vector<int32_t> PartLevels;  // of each part

  TPartRecordingStore(int32_t W, int32_t H) : TSysBitmapStore(u"large", {W, H}, PixelFormatA8R8G8B8, TStoreHook{}) {}

  void LoadLevel(TMipLevel& Rec, int32_t Level) override {
    WholeLevels.push_back(Level);
    const TBitmapSize S = ReducedSize({Params.Width, Params.Height}, Level);
    Rec.Bitmap = Made(Level, {0, 0, S.Width, S.Height});
    Rec.Owned = true;
    Rec.Level = Level;
  }
  bool DecodesLevel(int32_t) override { return true; }
  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override {
    Parts.push_back(Window);
    PartLevels.push_back(Level);
    return Made(Level, Window);
  }

private:
  static RefPtr<TSysBitmap> Made(int32_t Level, const TRect& W) {
    RefPtr<TSysBitmap> B = CreateSysBitmap(W.Right - W.Left, W.Bottom - W.Top, PixelFormatA8R8G8B8);
    B->FillRect({0, 0, B->Width, B->Height}, 0);
    const int32_t Edge = std::clamp((200 >> Level) - W.Left, 0, B->Width);
    B->FillRect({0, 0, Edge, B->Height}, 0xFF000000u);
    return B;
  }
};

// A shadow of a small area of a picture far larger than it reads that area, by itself, at the level
// the sizing function gives for the mask, and not the whole level: a 400 x 300 shadow of a picture
// announcing 16384 x 16384 asked for all of its 805 MB. A picture wider than a device texture
// gives the first level within the limit instead of level 0 (its ceiling): the shadow reads the
// area there and stretches it to the mask, which keeps the picture's shape.
TEST_F(ShadowTest, ASmallAreaOfALargeSourceIsReadByItself) {
  struct TCase {
    int32_t Side;
    float Margin;
  };
  for (const TCase C : {TCase{8192, 0}, TCase{8192, 20}, TCase{16384, 0}, TCase{16384, 20}, TCase{65536, 20}}) {
    SCOPED_TRACE(std::to_string(C.Side) + ", margin " + std::to_string(C.Margin));
    RefPtr<TPartRecordingStore> Store = New<TPartRecordingStore>(C.Side, C.Side);
    RefPtr<TImage> Picture = New<TImage>(Store.Get());
    TShadowParams P;
    P.SetSourceRect({0, 0, 400, 300});
    P.SetMargins({C.Margin, C.Margin});
    P.SetAlpha(0);
    P.SetSize(1);
    P.SourceName = u"large";
    double W = 400 + 2 * C.Margin, H = 300 + 2 * C.Margin;
    const int32_t Wanted = ShadowDownscale(W, H);
    // The level the area is read at: the mask's, or the first within the texture limit.
    const int32_t Level = std::max(Wanted, WithinTextureLimit({C.Side, C.Side}, 0));
    RefPtr<TImage> S = New<TShadowGenerator>(TResampleProgress{})->MakeShadow(P, TNamedImageSource(&ThePicture, Picture.Get()));
    ASSERT_TRUE(S);
    EXPECT_TRUE(Store->WholeLevels.empty()) << "level " << Store->WholeLevels.front() << " was made whole";
    ASSERT_EQ(Store->Parts.size(), 1u);
    const TRect& Part = Store->Parts[0];
    const TRect Area = CoarserWindow({0, 0, ReducedExtent(400, Wanted), ReducedExtent(300, Wanted)}, Level - Wanted);
    EXPECT_EQ(Store->PartLevels[0], Level);
    EXPECT_EQ(Part.Left, Area.Left);
    EXPECT_EQ(Part.Top, Area.Top);
    EXPECT_EQ(Part.Right, Area.Right);
    EXPECT_EQ(Part.Bottom, Area.Bottom);
    // The shape is still the picture's: opaque over its left half, clear over its right.
    EXPECT_GT(AlphaAt(S.Get(), S->Params.Width / 4, S->Params.Height / 2), 200);
    EXPECT_LT(AlphaAt(S.Get(), S->Params.Width * 3 / 4, S->Params.Height / 2), 60);
  }
}

// A blur far beyond the shape (a name's or key's number) is held to the largest one: the shadow
// of a 400 x 300 rectangle blurred by 2000 pixels made a picture of over 10000 pixels a side, and
// one blurred by 88255 asked for 195 GB.
TEST_F(ShadowTest, AHugeBlurIsHeldToTheLargestOne) {
  auto Made = [](float Blur) {
    TShadowParams P;
    P.SetSourceRect({0, 0, 400, 300});
    P.SetMargins({20, 20});
    P.SetAlpha(0);
    P.SetAlpha1(255);
    P.SetAlpha2(255);
    P.SetSize(Blur);
    P.SourceName = std::u16string(ShadowNoSource);
    return New<TShadowGenerator>(TResampleProgress{})->MakeShadow(P, TNamedImageSource{});
  };
  RefPtr<TImage> Largest = Made(256);
  ASSERT_TRUE(Largest);
  for (const float Blur : {2000.0f, 88255.0f, 3e38f}) {
    SCOPED_TRACE(Blur);
    RefPtr<TImage> S = Made(Blur);
    ASSERT_TRUE(S);
    EXPECT_EQ(S->Params.Width, Largest->Params.Width);
    EXPECT_EQ(S->Params.Height, Largest->Params.Height);
    EXPECT_GT(AlphaAt(S.Get(), S->Params.Width / 2, S->Params.Height / 2), 0) << "the shadow is still there";
  }
  RefPtr<TImage> Ordinary = Made(16);
  ASSERT_TRUE(Ordinary);
  EXPECT_LT(Ordinary->Params.Width, Largest->Params.Width) << "an ordinary blur is as it was";
}

TEST_F(ShadowTest, CombinedShadowCarriesOneShadowPerGlyph) {
  RefPtr<TImage> A = HalfOpaqueSquare(nullptr, u"square");
  RefPtr<TImage> B = HalfOpaqueSquare(nullptr, u"square");
  TImage* Glyphs[] = {A.Get(), B.Get()};
  TShadowParams P;
  P.SetSize(2);
  RefPtr<TImage> Combined = New<TShadowGenerator>(TResampleProgress{})->MakeCombinedShadow(P, Glyphs, {1, 1e7});
  auto* List = Combined->Store->FindTag<TShadowList>();
  ASSERT_NE(List, nullptr);
  ASSERT_EQ(List->Items.size(), 2u);
  ASSERT_TRUE(List->Items[0]->Image);
  EXPECT_GT(List->Items[0]->Image->Params.Width, 64);
}

// A text drawn glyph by glyph casts a shadow per glyph. Each is made from the glyph's level that
// covers the size the glyph is shown at, and all of them together stay within the text's pixel
// budget (coarser alike past it, none left out); a glyph shown at its own size or larger keeps
// its shadow's mask at the glyph's full size.
TEST_F(ShadowTest, GlyphShadowsCostWhatTheGlyphsShow) {
  struct TCase {
    const char* What;
    int32_t Side;           // of the square glyph
    int32_t Count;          // of glyphs
    double Scale;           // the glyphs are shown at
    int32_t Level;          // of the glyph each shadow is made from, at least
    int32_t Width;          // of each shadow where it is known, else 0
  };
  // Blur 16: at the glyph's own pixels a shadow reaches ceil(17 * 2.5) = 43 pixels beyond the
  // mask; shown twice as large the blur is 8 glyph pixels, which reach 23.
  const TCase Cases[] = {
      {"many large glyphs shown at an eighth", 1024, 300, 0.125, 3, 0},
      {"many large glyphs shown at their size", 1024, 300, 1, 0, 0},
      {"a few glyphs shown at their size", 256, 4, 1, 0, 256 + 2 * 43},
      {"a few glyphs shown twice as large", 256, 4, 2, 0, 256 + 2 * 23},
  };
  constexpr double Budget = 10000000;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    RefPtr<TSysBitmap> B = CreateSysBitmap(C.Side, C.Side, PixelFormatA8R8G8B8);
    B->FillRect({0, 0, C.Side, C.Side}, 0xFFFFFFFFu);
    RefPtr<TImage> Glyph = ImageFromBitmap(B, u"glyph");
    const std::vector<TImage*> Glyphs(size_t(C.Count), Glyph.Get());
    TShadowParams P;
    P.SetAlpha(255);
    P.SetSize(16);
    RefPtr<TImage> Combined =
        New<TShadowGenerator>(TResampleProgress{})->MakeCombinedShadow(P, Glyphs, {C.Scale, Budget});
    auto* List = Combined->Store->FindTag<TShadowList>();
    ASSERT_NE(List, nullptr);
    ASSERT_EQ(List->Items.size(), size_t(C.Count));
    double Total = 0;
    for (const RefPtr<TShadow>& S : List->Items) {
      ASSERT_TRUE(S->Image) << "every glyph casts its shadow";
      Total += double(S->Image->Params.Width) * S->Image->Params.Height;
      EXPECT_GE(S->Params.ImageIndex, C.Level);
      if (C.Width) EXPECT_EQ(S->Image->Params.Width, C.Width);
      // Placed over the glyph whatever level it was made at: its middle is the glyph's.
      const TShadow::TPlacement Pl = S->GetPlacement();
      EXPECT_NEAR(Pl.Scale * S->Image->Params.Width / 2 - Pl.Offset.X, C.Side / 2.0, Pl.Scale);
    }
    EXPECT_LE(Total, Budget) << "all glyph shadows take " << Total << " pixels";
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(ShadowTest, NumbersBeyondASingleAreNotNumbers) {
  TShadowParams P;
  P.ParseResourceName(u"Shadow: 3E216:-1e39:1e38:0:0:0:0:0:0:0:0:0:0:0:");
  EXPECT_EQ(P.SourceRect.Left, 0);
  EXPECT_EQ(P.SourceRect.Top, 0);
  EXPECT_EQ(P.SourceRect.Right, 1e38f);
  TShadowParams Q;
  Q.ParseResourceName(P.GetResourceName());
  EXPECT_EQ(Q.GetResourceName(), P.GetResourceName());
}

}  // namespace
}  // namespace app
