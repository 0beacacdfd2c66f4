// The colour-grade tables: identity levels and layout, the cache of video colour-management
// tables (by destination profile, with colour management on and off) through a colour-transform
// factory that marks what it converts, and grade textures on the recording back end (volume and
// curve textures, base tables, filter chains, device loss and a device that is not ready).
#include "transitions/generators/ColorGradeGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/kvColorProfile.h"
#include "render3d/DX11Wrapper.h"
#include "render3d/tests/SceneTestSupport.h"
#include "transitions/Transitions.h"

namespace app::scene_test {
namespace {

// Marks what it converts: every entry of a 32-bit table, as a number, goes up by 1. The factory
// notes the two profiles' names.
class TMarkingTransform : public TColorTransform {
public:
  using TColorTransform::TColorTransform;
  void TransformBitmap(TBitmap* Bitmap) override {
    auto* S = static_cast<TSysBitmap*>(Bitmap);
    for (int32_t Y = 0; Y < S->Height; ++Y)
      for (int32_t X = 0; X < S->Width; ++X) S->Row32(Y)[X] += 1;
  }
  void TransformBitmapTo(TBitmap*, TBitmap*) override {}
};

std::vector<std::u16string> Conversions;  // "source>destination" per transform made

RefPtr<TColorTransform> MarkingFactory(TColorProfile* Source, TColorProfile* Dest) {
  Conversions.push_back(Source->Name + u">" + Dest->Name);
  return New<TMarkingTransform>(Source, Dest);
}

// The process-wide colour settings a test changes, restored however it ends; the tables it
// cached are let go with them.
class ColourSettings {
public:
  ColourSettings() : Factory(ColorTransformFactory), Off(ColorManagementOff.load()) {
    ColorTransformFactory = &MarkingFactory;
    Conversions.clear();
  }
  ~ColourSettings() {
    ColorTransformFactory = Factory;
    ColorManagementOff = Off;
    SetOutputColorProfile(nullptr, true);
    Finalize_ColorGradeGenerator();
    Initialize_ColorGradeGenerator();
  }

private:
  TColorTransformFactory Factory;
  bool Off;
};

uint32_t IdentityEntry(int32_t R, int32_t G, int32_t B) {
  return MakeColorA(IdentityLutLevel(R), IdentityLutLevel(G), IdentityLutLevel(B), 255);
}

// Every entry of a 32-bit table is the identity's plus Added.
::testing::AssertionResult IsIdentityPlus(const RefPtr<TSysBitmap>& T, uint32_t Added) {
  for (int32_t B = 0; B < 32; ++B)
    for (int32_t G = 0; G < 32; ++G)
      for (int32_t R = 0; R < 32; ++R)
        if (T->Row32(B * 32 + G)[R] != IdentityEntry(R, G, B) + Added)
          return ::testing::AssertionFailure() << "entry r " << R << " g " << G << " b " << B;
  return ::testing::AssertionSuccess();
}

// A chain stand-in: the installed hook inverts the rows it is given and, as the object model's
// per-channel filters do, repeats the first row into the bitmap's rows below them.
class TInvertChain : public TRefObject {};

void InvertRows(TRefObject* Chain, TSysBitmap* Bitmap, int32_t Width, int32_t Rows) {
  if (!dynamic_cast<TInvertChain*>(Chain)) return;
  for (int32_t Y = 0; Y < Rows; ++Y)
    for (int32_t X = 0; X < Width; ++X) Bitmap->Row32(Y)[X] ^= 0x00FFFFFFu;
  for (int32_t Y = Rows; Y < Bitmap->Height; ++Y)
    std::copy(Bitmap->Row32(0), Bitmap->Row32(0) + Width, Bitmap->Row32(Y));
}

class GradeHook {
public:
  GradeHook() : Saved(ApplyGradeFilterChainHook) { ApplyGradeFilterChainHook = &InvertRows; }
  ~GradeHook() { ApplyGradeFilterChainHook = Saved; }

private:
  TGradeFilterChainHook Saved;
};

class ColorGradeTest : public SceneTest {
protected:
  static void SetUpTestSuite() {
    SceneTest::SetUpTestSuite();
    Initialize_transitions();
    // Made on first request and kept for the process: made here, not inside a test that counts
    // the objects it leaves alive.
    AdobeRGBProfile();
    BT2020G24Profile();
  }

  RefPtr<TCustomColorGradeTexture> Grade(uint8_t Kind) { return New<TCustomColorGradeTexture>(Screen.Get(), Kind); }
  static TRecordingTexture* Recorded(TCustomColorGradeTexture* G) {
    return static_cast<TRecordingTexture*>(G->DeviceTexture.Get());
  }
  // The level of a grade texture as a bitmap (a volume's slices one below the other).
  static RefPtr<TSysBitmap> Level(TCustomColorGradeTexture* G) {
    TRecordingTexture* T = Recorded(G);
    const int32_t H = T->Height * T->Depth;
    RefPtr<TSysBitmap> B = CreateSysBitmap(T->Width, H, PixelFormatA8R8G8B8);
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < T->Width; ++X) B->Row32(Y)[X] = T->PixelAt(0, X, Y);
    return B;
  }
  static uint32_t Ramp(int32_t I) { return MakeColorA(uint32_t(I), uint32_t(I), uint32_t(I), 255); }
};

TEST_F(ColorGradeTest, IdentityLevelsAreNotTheRoundedRamp) {
  const std::pair<int32_t, uint8_t> Levels[] = {{0, 0},    {1, 8},    {3, 24},   {4, 33},   {7, 57},
                                                {16, 132}, {24, 198}, {28, 231}, {30, 247}, {31, 255}};
  for (const auto& [Index, Value] : Levels) EXPECT_EQ(IdentityLutLevel(Index), Value) << Index;
}

TEST_F(ColorGradeTest, TheThirtyTwoBitIdentityHasRedAcrossGreenDownAndBlueBySlice) {
  RefPtr<TSysBitmap> T = CreateSysBitmap(32, 1024, PixelFormatA8R8G8B8);
  FillIdentityLut32(T.Get());
  EXPECT_EQ(T->Row32(0)[0], 0xFF000000u);
  EXPECT_EQ(T->Row32(1023)[31], 0xFFFFFFFFu);
  EXPECT_EQ(T->Row32(5 * 32 + 9)[13], MakeColorA(107, 74, 41, 255));
  EXPECT_TRUE(IsIdentityPlus(T, 0));
  // The same grid as the 24-bit form.
  RefPtr<TSysBitmap> T24 = CreateSysBitmap(32, 1024, PixelFormatR8G8B8);
  FillIdentityLut24(T24.Get());
  for (int32_t Y = 0; Y < 1024; Y += 31)
    for (int32_t X = 0; X < 32; X += 3) EXPECT_EQ(T->Row32(Y)[X], FColorToColorA(T24->Row24(Y)[X], 255));
}

TEST_F(ColorGradeTest, AskingTwiceGivesTheSameTableAndANewDisplayProfileRebuildsIt) {
  ColourSettings Restore;
  RefPtr<TSysBitmap> First = GetIdentityLutBitmap(false, nullptr, 0);
  EXPECT_EQ(GetIdentityLutBitmap(false, nullptr, 0), First);
  EXPECT_TRUE(IsIdentityPlus(First, 0)) << "sRGB to an sRGB display needs no transform";
  RefPtr<TColorProfile> Display = CreateColorProfileFromConstant(std::string(AdobeRGBProfile()->Data.begin(),
                                                                             AdobeRGBProfile()->Data.end()),
                                                                 u"Display A");
  SetOutputColorProfile(Display, false);
  RefPtr<TSysBitmap> Second = GetIdentityLutBitmap(false, nullptr, 0);
  EXPECT_NE(Second, First);
  EXPECT_TRUE(IsIdentityPlus(Second, 1));
  EXPECT_EQ(GetIdentityLutBitmap(false, nullptr, 0), Second);
  // The same name is the same destination, whatever the object.
  RefPtr<TColorProfile> SameName = New<TColorProfile>(Display->Data, u"Display A");
  EXPECT_EQ(GetIdentityLutBitmap(false, SameName, 0), Second);
  // A table handed out earlier stays readable after its entry was rebuilt.
  EXPECT_TRUE(IsIdentityPlus(First, 0));
  // The four entries are apart: BT.2020 sources convert from BT.2020 with gamma 2.4.
  RefPtr<TSysBitmap> Wide = GetIdentityLutBitmap(false, nullptr, 1);
  EXPECT_NE(Wide, Second);
  EXPECT_EQ(GetIdentityLutBitmap(true, nullptr, 1), GetIdentityLutBitmap(true, nullptr, 1));
  EXPECT_EQ(Conversions, (std::vector<std::u16string>{u"sRGB>Display A", u"BT2020_G24>Display A",
                                                       u"sRGB>Display A"}));
}

TEST_F(ColorGradeTest, WithColourManagementOffOnlyBT2020IsConverted) {
  ColourSettings Restore;
  RefPtr<TColorProfile> Display = New<TColorProfile>(AdobeRGBProfile()->Data, u"Display B");
  SetOutputColorProfile(Display, false);
  ColorManagementOff = true;
  RefPtr<TSysBitmap> Plain = GetIdentityLutBitmap(true, Display, 0);
  EXPECT_TRUE(IsIdentityPlus(Plain, 0));
  EXPECT_TRUE(IsIdentityPlus(GetIdentityLutBitmap(false, nullptr, 0), 0));
  RefPtr<TSysBitmap> Wide = GetIdentityLutBitmap(false, Display, 1);
  EXPECT_TRUE(IsIdentityPlus(Wide, 1));
  EXPECT_EQ(Conversions, (std::vector<std::u16string>{u"BT2020_G24>sRGB"})) << "to sRGB, not to the display";
  // Kept like any other table: asked again, nothing is made anew.
  EXPECT_EQ(GetIdentityLutBitmap(false, nullptr, 1), Wide);
  EXPECT_EQ(GetIdentityLutBitmap(true, nullptr, 0), Plain);
  EXPECT_EQ(Conversions.size(), 1u);
  // Turned on again, the display counts.
  ColorManagementOff = false;
  EXPECT_NE(GetIdentityLutBitmap(true, nullptr, 0), Plain);
  EXPECT_EQ(Conversions.back(), u"sRGB>Display B");
}

TEST_F(ColorGradeTest, AVolumeWithoutBaseTableIsTheIdentity) {
  RefPtr<TCustomColorGradeTexture> G = Grade(GradeKindVolume);
  EXPECT_EQ(G->DeviceTexture, nullptr) << "made on first use";
  ASSERT_NE(G->GetDeviceTexture(), nullptr);
  TRecordingTexture* T = Recorded(G);
  EXPECT_EQ(T->Format, TexVolume);
  EXPECT_EQ(T->Width, 32);
  EXPECT_EQ(T->Depth, 32);
  EXPECT_TRUE(IsIdentityPlus(Level(G), 0));
  EXPECT_EQ(G->GetDeviceTexture(), T) << "kept";
}

TEST_F(ColorGradeTest, ACurveTextureHasTheRampInEveryRowAndFiltersOnlyTheFirst) {
  GradeHook Hook;
  RefPtr<TCustomColorGradeTexture> G = Grade(2);
  ASSERT_NE(G->GetDeviceTexture(), nullptr);
  EXPECT_EQ(Recorded(G)->Format, TexOrdinary);
  RefPtr<TSysBitmap> L = Level(G);
  ASSERT_EQ(L->Width, 256);
  ASSERT_EQ(L->Height, 16);
  for (int32_t Y : {0, 7, 15})
    for (int32_t I : {0, 1, 128, 255}) EXPECT_EQ(L->Row32(Y)[I], Ramp(I)) << Y << " " << I;
  G->SetFilterChain(New<TInvertChain>());
  ASSERT_NE(G->DeviceTexture, nullptr) << "made again at once";
  L = Level(G);
  for (int32_t I : {0, 100, 255}) {
    EXPECT_EQ(L->Row32(0)[I], Ramp(255 - I));
    for (int32_t Y = 1; Y < 16; ++Y) EXPECT_EQ(L->Row32(Y)[I], Ramp(I)) << "row " << Y << " stays unfiltered";
  }
}

TEST_F(ColorGradeTest, AVolumeTakesItsBaseTableAndTheWholeTableIsFiltered) {
  GradeHook Hook;
  RefPtr<TSysBitmap> Base = CreateSysBitmap(32, 1024, PixelFormatR8G8B8);
  Base->FillRect({0, 0, 32, 1024}, 0xFF102030u);
  RefPtr<TCustomColorGradeTexture> G = Grade(GradeKindVolume);
  G->SetOwnedBitmap(Base);
  G->GetDeviceTexture();
  RefPtr<TSysBitmap> L = Level(G);
  EXPECT_EQ(L->Row32(0)[0], 0xFF102030u);
  EXPECT_EQ(L->Row32(1023)[31], 0xFF102030u);
  G->SetFilterChain(New<TInvertChain>());
  L = Level(G);
  EXPECT_EQ(L->Row32(0)[0], 0xFFEFDFCFu);
  EXPECT_EQ(L->Row32(1023)[31], 0xFFEFDFCFu);
  // A chain the hook does not know changes nothing.
  G->SetFilterChain(New<TRefObject>());
  EXPECT_EQ(Level(G)->Row32(512)[3], 0xFF102030u);
}

TEST_F(ColorGradeTest, ADeviceLossDropsTheTextureAndTheNextUseMakesItFromTheSameTable) {
  ColourSettings Restore;
  RefPtr<TCustomColorGradeTexture> G = Grade(GradeKindVolume);
  SetOutputColorProfile(New<TColorProfile>(AdobeRGBProfile()->Data, u"Display C").Detach(), true);
  G->SetOwnedBitmap(GetIdentityLutBitmap(false, nullptr, 0));
  ASSERT_NE(G->GetDeviceTexture(), nullptr);
  // The display changes: the cache lets its table go, the texture still holds it.
  SetOutputColorProfile(New<TColorProfile>(AdobeRGBProfile()->Data, u"Display D").Detach(), true);
  GetIdentityLutBitmap(false, nullptr, 0);
  Screen->ReleaseDeviceObjects();
  EXPECT_EQ(G->DeviceTexture, nullptr);
  ASSERT_NE(G->GetDeviceTexture(), nullptr);
  EXPECT_TRUE(IsIdentityPlus(Level(G), 1));
}

TEST_F(ColorGradeTest, NothingIsMadeWhileTheDeviceIsNotReady) {
  RefPtr<TCustomColorGradeTexture> G = Grade(GradeKindVolume);
  const int32_t Made = Log()->TexturesMade;
  Renderer()->DeviceState = 1;
  EXPECT_EQ(G->GetDeviceTexture(), nullptr);
  G->SetFilterChain(nullptr);
  EXPECT_EQ(Log()->TexturesMade, Made);
  Renderer()->DeviceState = 0;
  EXPECT_NE(G->GetDeviceTexture(), nullptr);
  EXPECT_EQ(Log()->TexturesMade, Made + 1);
}

}  // namespace
}  // namespace app::scene_test
