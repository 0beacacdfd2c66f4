// Colour filters of key frames: the pixel arithmetic of every filter against the worked values
// (single-precision angles, truncation, luma weights), binding by "id" and "$rev", chains
// applied in document order with disabled filters skipped, and the editor's parameter texts.
#include "show/objects/kvQorObjectFilters.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/kxExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "show/objects/kvQorObjectMods.h"
#include "transitions/generators/ColorGradeGenerator.h"
#include "show/tests/ObjectModelTestSupport.h"

namespace app::object_model_test {
namespace {

class ObjectFiltersTest : public ObjectModelTest {};

// A lookup bitmap whose row 0 holds the given pixels (A8R8G8B8); further rows hold Fill.
RefPtr<TSysBitmap> Lut(const std::vector<uint32_t>& Row0, int32_t Rows = 1, uint32_t Fill = 0x11223344) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(static_cast<int32_t>(Row0.size()), Rows, PixelFormatA8R8G8B8);
  for (int32_t X = 0; X < B->Width; ++X) {
    B->Row32(0)[X] = Row0[static_cast<size_t>(X)];
    // Rows below the first get a value of their own so that a test can tell whether a filter
    // computed them, copied row 0 into them or left them.
    for (int32_t Y = 1; Y < Rows; ++Y) B->Row32(Y)[X] = Fill;
  }
  return B;
}

// V must fit in 8 bits, since it is placed in the colour bytes unmasked. Alpha is 0 by default, so
// an alpha of 255 in a result shows that a filter wrote the pixel.
uint32_t Grey(uint32_t V, uint32_t A = 0) { return A << 24 | V << 16 | V << 8 | V; }

// The filter made from one "Filter" block given as project text.
struct TFilterDoc {
  // Declared before Filter because members are initialised in this order and Filter is made from a
  // block of Ini. Destruction runs the other way, so the filter's reference goes before the
  // document's.
  RefPtr<TIniFile> Ini;
  RefPtr<TObjectFilter> Filter;
  explicit TFilterDoc(std::string_view Text) : Ini(ReadIni(Text)), Filter(CreateObjectFilter(RootBlock(Ini))) {}
};

// Per-channel filters: each grey input goes through, one row computed; the answers per input.
std::vector<uint32_t> GreyOutputs(TObjectFilter* F, const std::vector<uint32_t>& Inputs) {
  std::vector<uint32_t> Row;
  for (uint32_t V : Inputs) Row.push_back(Grey(V));
  RefPtr<TSysBitmap> B = Lut(Row);
  TObjectFilter::ApplyChain(F, B, B->Width, 1);
  std::vector<uint32_t> Out;
  for (int32_t X = 0; X < B->Width; ++X) {
    const uint32_t P = B->Row32(0)[X];
    EXPECT_EQ(P >> 24, 255u) << "alpha is written as 255";
    EXPECT_EQ(P & 0xFF, (P >> 8) & 0xFF) << "grey stays grey";
    EXPECT_EQ(P & 0xFF, (P >> 16) & 0xFF) << "grey stays grey";
    Out.push_back(P & 0xFF);
  }
  return Out;
}

TEST_F(ObjectFiltersTest, PerChannelFilterTables) {
  // Results are cut, not rounded. Levels with Min=100 spreads 155 steps over 255, so 101 gives 255
  // / 155 = 1.6, stored as 1. Med=-100 means the exponent 10: 230 gives (230 / 255)^10 x 255 =
  // 90.9, stored as 90. Med=50 means 1/3: 32 gives 127.7, stored as 127. In the clamped contrast
  // case the factor is 0, so even a brightness of 900 cannot move the result from 127.
  const struct {
    const char* Title;
    const char* Text;
    std::vector<uint32_t> In, Out;
  } Cases[] = {
      {"invert", "object Invert:Filter\nend\n", {0, 200, 255}, {255, 55, 0}},
      // The single-precision angle makes K 0.99999994: 128 stays, 200 drops to 199.
      {"neutral brightness and contrast", "object BrightContrast:Filter\nbright=0\ncontrast=0\nend\n",
       {0, 128, 200, 255}, {0, 128, 199, 254}},
      // The cotangent of the rounded right angle is slightly negative: K 0, all 127.5, truncated.
      {"no contrast", "object BrightContrast:Filter\ncontrast=-100\nend\n", {0, 100, 255}, {127, 127, 127}},
      {"full contrast", "object BrightContrast:Filter\nContrast=100\nend\n", {127, 128, 129}, {0, 255, 255}},
      {"contrast clamped", "object BrightContrast:Filter\ncontrast=-900\nbright=900\nend\n", {0, 255}, {127, 127}},
      {"brightness", "object BrightContrast:Filter\nbright=50\nend\n", {0, 100}, {50, 150}},
      // Truncation lowers some values by one.
      {"neutral levels", "object Levels:Filter\nMin=0\nMed=0\nMax=255\nend\n", {0, 33, 255}, {0, 32, 255}},
      {"levels from 100", "object Levels:Filter\nMin=100\nend\n", {0, 100, 101, 255}, {0, 0, 1, 255}},
      {"levels exponent 10", "object Levels:Filter\nMed=-100\nend\n", {128, 230, 255}, {0, 90, 255}},
      {"levels exponent 1/3", "object Levels:Filter\nMed=50\nend\n", {0, 32, 255}, {0, 127, 255}},
      // "Max" below "Min": the base of the power is held in 0..1, so every value stays in range.
      {"levels with Max below Min", "object Levels:Filter\nMin=200\nMed=50\nMax=100\nend\n",
       {0, 100, 150, 200, 255}, {0, 0, 0, 0, 0}},
  };
  for (const auto& C : Cases) {
    TFilterDoc D(C.Text);
    ASSERT_TRUE(D.Filter) << C.Title;
    EXPECT_EQ(D.Filter->GetFilterKind(), ofk_Channel) << C.Title;
    EXPECT_EQ(GreyOutputs(D.Filter, C.In), C.Out) << C.Title;
  }
}

TEST_F(ObjectFiltersTest, BrightContrastFactors) {
  TFilterDoc D("object BrightContrast:Filter\nend\n");
  // The cast is unchecked; the block's name settles the class. K and D hold a value per channel,
  // and the checks below look at different channels.
  auto* F = static_cast<TBrightContrastGenerator*>(D.Filter.Get());
  EXPECT_EQ(F->K[0], 0.99999994f);
  TFilterDoc Flat("object BrightContrast:Filter\ncontrast=-100\nend\n");
  // Contrast -100 gives exactly 0, not the slightly negative cotangent, and the offset of 127.5 is
  // then the whole result. At the other end the factor is 10000, so 127 and 128, half a step
  // either side of 127.5, go to 0 and 255.
  EXPECT_EQ(static_cast<TBrightContrastGenerator*>(Flat.Filter.Get())->K[1], 0.0f);
  EXPECT_EQ(static_cast<TBrightContrastGenerator*>(Flat.Filter.Get())->D[2], 127.5f);
  TFilterDoc Steep("object BrightContrast:Filter\ncontrast=100\nend\n");
  EXPECT_EQ(static_cast<TBrightContrastGenerator*>(Steep.Filter.Get())->K[2], 10000.0f);
  TFilterDoc Levels("object Levels:Filter\nMed=-100\nend\n");
  EXPECT_EQ(static_cast<TLevelsGenerator*>(Levels.Filter.Get())->Gamma[0], 10.0);
}

TEST_F(ObjectFiltersTest, PerChannelFiltersComputeOneRowAndRepeatIt) {
  TFilterDoc D("object Invert:Filter\nend\n");
  RefPtr<TSysBitmap> B = Lut({Grey(0), Grey(10)}, 4);
  // One row is asked for in a bitmap of four. The other rows hold the fill 0x11223344, whose
  // inverse has the colour DDCCBB, so finding row 0's results there shows that they were copied.
  TObjectFilter::ApplyChain(D.Filter, B, 2, 1);
  for (int32_t Y = 0; Y < 4; ++Y) {
    EXPECT_EQ(B->Row32(Y)[0], 0xFFFFFFFFu) << Y;
    EXPECT_EQ(B->Row32(Y)[1], Grey(245, 255)) << Y;
  }
  // Asked for every row, each row is computed from its own input.
  RefPtr<TSysBitmap> All = Lut({Grey(0)}, 2, Grey(10));
  TObjectFilter::ApplyChain(D.Filter, All, 1, 2);
  EXPECT_EQ(All->Row32(1)[0], Grey(245, 255));
  // Sizes beyond the bitmap are cut to it.
  RefPtr<TSysBitmap> Small = Lut({Grey(0)}, 1);
  TObjectFilter::ApplyChain(D.Filter, Small, 100, 100);
  EXPECT_EQ(Small->Row32(0)[0], 0xFFFFFFFFu);
}

TEST_F(ObjectFiltersTest, ChannelMixingFilters) {
  const uint32_t White = 0xFFFFFFFF;
  const uint32_t Grey123 = Grey(123);
  // The neutral HSL case turns green 100 into 99: the way to hue, saturation and lightness and
  // back loses a step. Desaturating gives (200 + 50) / 2 = 125, the middle of the largest and the
  // smallest channel.
  const uint32_t Px = 0x00C86432;  // red 200, green 100, blue 50
  // Colorisation2 multiplies Px by the tint #FF8000: 200 x 255 / 256 = 199, 100 x 128 / 256 = 50
  // and 50 x 0 = 0, giving C73200. At half amount the red step is -1 x 50 / 100, which floors to
  // -1 and gives 199; cutting towards zero would leave 200. Colorisation3 doubles the product, so
  // red is capped at 255.
  const struct {
    const char* Title;
    const char* Text;
    std::vector<uint32_t> In, Out;
  } Cases[] = {
      {"colorization off", "object Colorization:Filter\nAmount=0\nColor=#FF8040\nend\n", {Grey123, Px}, {Grey(123, 255), Px | 0xFF000000}},
      // Grey 123 has the luma 128, so the full amount gives exactly the tint.
      {"colorization grey to tint", "object Colorization:Filter\nColor=#FF8040\nend\n", {Grey123}, {0xFFFF8040}},
      // White's weighted sum is 265 before the division; the tint is scaled beyond it and capped.
      {"colorization white", "object Colorization:Filter\nColor=#406080\nend\n", {White}, {0xFF84C6FF}},
      {"colorization half", "object Colorization:Filter\nAmount=50\nColor=#FF0000\nend\n", {Grey123}, {0xFFBD3E3E}},
      {"colorisation2 multiply", "object Colorisation2:Filter\nColor=#FF8000\nend\n", {Px}, {0xFFC73200}},
      // Floor division: a negative step rounds down.
      {"colorisation2 half", "object Colorisation2:Filter\nAmount=50\nColor=#FF8000\nend\n", {Px}, {0xFFC74B19}},
      {"colorisation3 double", "object Colorisation3:Filter\nColor=#FF8000\nend\n", {Px}, {0xFFFF6400}},
      {"colorisation3 half", "object Colorisation3:Filter\nAmount=50\nColor=#FF8000\nend\n", {Px}, {0xFFE36419}},
      {"colorization without colour", "object Colorization:Filter\nend\n", {Px}, {0xFF000000}},
      {"hsl neutral", "object HSL:Filter\nHue=0\nSaturation=0\nLightness=0\nend\n", {Px, White}, {0xFFC86332, White}},
      {"hsl half turn", "object HSL:Filter\nHue=180\nend\n", {0x00FF0000}, {0xFF01FCFF}},
      {"hsl lightness", "object HSL:Filter\nLightness=100\nend\n", {Px}, {White}},
      {"hsl desaturate", "object HSL:Filter\nSaturation=-100\nend\n", {Px}, {0xFF7D7D7D}},
  };
  for (const auto& C : Cases) {
    TFilterDoc D(C.Text);
    ASSERT_TRUE(D.Filter) << C.Title;
    EXPECT_EQ(D.Filter->GetFilterKind(), ofk_Mixing) << C.Title;
    RefPtr<TSysBitmap> B = Lut(C.In);
    TObjectFilter::ApplyChain(D.Filter, B, B->Width, 1);
    for (int32_t X = 0; X < B->Width; ++X)
      EXPECT_EQ(B->Row32(0)[X], C.Out[static_cast<size_t>(X)]) << C.Title << " pixel " << X << " " << std::hex << B->Row32(0)[X];
  }
  // The settings are scaled to steps of 256: hue 180 x 256 / 360 = 128, saturation 50 x 256 / 100
  // = 128, and lightness -100 becomes -256.
  TFilterDoc Hsl("object HSL:Filter\nHue=180\nSaturation=50\nLightness=-100\nend\n");
  const auto* H = static_cast<THSLGenerator*>(Hsl.Filter.Get());
  EXPECT_EQ(H->HueShift, 128);
  EXPECT_EQ(H->SatShift, 128);
  EXPECT_EQ(H->LightShift, -256);
}

TEST_F(ObjectFiltersTest, RegistryAndBinding) {
  RefPtr<TIniFile> Ini = ReadIni(
      "object hsl:Filter\nHue=10\nend\n"
      "object Sepia:Filter\nend\n"
      "object Invert:Filter\nid={ABC}\n$rev=4\nDisable=1\nend\n");
  TIniObject* HslBlock = Ini->FirstObject();
  TIniObject* Unknown = Ini->NextObject(HslBlock);
  TIniObject* InvertBlock = Ini->NextObject(Unknown);

  EXPECT_FALSE(CreateObjectFilter(Unknown)) << "a name nobody registered makes no filter";
  // The block spells the name in lower case, so the registry must be searched ignoring case.
  RefPtr<TObjectFilter> Hsl = CreateObjectFilter(HslBlock);
  ASSERT_TRUE(Is<THSLGenerator>(Hsl));
  EXPECT_EQ(Hsl->Caption, u"HSL") << "the registered caption";
  // The 38 characters are 32 hex digits, 4 dashes and 2 braces. The id has to reach the block as
  // well, because a later Load accepts the block by its id.
  EXPECT_EQ(Hsl->Id.Length(), 38) << "a new GUID text as id";
  EXPECT_EQ(HslBlock->FindKey(u"id")->Value.ToString(), Hsl->Id.ToString()) << "written into the block";
  EXPECT_EQ(Hsl->Revision, 0);
  EXPECT_EQ(Hsl->LoadedRevision, 1);

  RefPtr<TObjectFilter> Inv = CreateObjectFilter(InvertBlock);
  ASSERT_TRUE(Is<TInvertColor>(Inv));
  EXPECT_EQ(Inv->Id.ToString(), "{ABC}");
  EXPECT_EQ(Inv->Revision, 4);
  EXPECT_TRUE(Inv->Disabled);

  // A bound filter accepts only its own id at its own revision, and loads parameters once per revision.
  HslBlock->FindKey(u"Hue")->SetString(u"90");
  EXPECT_TRUE(Hsl->Load(HslBlock));
  EXPECT_EQ(static_cast<THSLGenerator*>(Hsl.Get())->HueShift, 7) << "same revision: parameters kept";
  EXPECT_FALSE(Hsl->Load(InvertBlock)) << "another id";
  EXPECT_FALSE(Hsl->Load(nullptr));
  // BumpRevision raises the filter's revision and writes it into the block, so the two still agree
  // and Load now reads 90, which gives 64. Writing 7 into $rev by hand leaves the filter at 1, and
  // the block is refused.
  Hsl->BumpRevision();
  EXPECT_EQ(HslBlock->FindKey(u"$rev")->Value.ToString(), "1");
  EXPECT_TRUE(Hsl->Load(HslBlock));
  EXPECT_EQ(static_cast<THSLGenerator*>(Hsl.Get())->HueShift, 64) << "a new revision reloads";
  HslBlock->FindKey(u"$rev")->SetString(u"7");
  EXPECT_FALSE(Hsl->Load(HslBlock)) << "another revision";
}

TEST_F(ObjectFiltersTest, ChainsInDocumentOrderSkippingDisabled) {
  RefPtr<TIniFile> Ini = ReadIni(
      "object Levels:Filter\nMin=100\nend\n"
      "object Invert:Filter\nend\n"
      "object HSL:Filter\nLightness=100\nDisable=1\nend\n");
  TIniObject* B1 = Ini->FirstObject();
  TIniObject* B2 = Ini->NextObject(B1);
  TIniObject* B3 = Ini->NextObject(B2);
  // Stored newest first, as a key frame keeps them.
  RefPtr<TObjectFilter> Head = CreateObjectFilter(B3);
  // ApplyChain works from the tail to the head, so the newest filter acts last. Run the other way,
  // 150 would first be inverted to 105 and Levels would turn that into 8, not 173.
  Head->Next = CreateObjectFilter(B2);
  Head->Next->Next = CreateObjectFilter(B1);
  // Levels first (100 -> 0, 150 -> 50 x 255 / 155), then invert; the disabled lightness is skipped.
  EXPECT_EQ(GreyOutputs(Head, {100, 150}), (std::vector<uint32_t>{255, 173}));
  EXPECT_EQ(TObjectFilter::GetChainKind(Head), ofk_Channel) << "the disabled mixing filter does not count";
  EXPECT_EQ(Head->GetFilterKind(), ofk_Channel) << "a disabled filter answers for the rest of its chain";
  Head->Disabled = false;
  // One enabled mixing filter is enough to make the whole chain mixing, although the other two
  // work per channel.
  EXPECT_EQ(TObjectFilter::GetChainKind(Head), ofk_Mixing);
  Head->Next->Disabled = true;
  Head->Next->Next->Disabled = true;
  Head->Disabled = true;
  EXPECT_EQ(TObjectFilter::GetChainKind(Head), 0) << "only disabled filters";
  EXPECT_EQ(TObjectFilter::GetChainKind(nullptr), 0);
  RefPtr<TSysBitmap> Untouched = Lut({Grey(100)});
  TObjectFilter::ApplyChain(Head, Untouched, 1, 1);
  EXPECT_EQ(Untouched->Row32(0)[0], Grey(100)) << "nothing applied";
  Head->Next->Next->Disabled = false;

  EXPECT_EQ(GetChainRevisionText(Head).ToString(), "");
  // The two filters changed here are disabled, yet their revisions count: the text is the sum 3 +
  // 4. With a sum of 0 it is empty.
  Head->Revision = 3;
  Head->Next->Revision = 4;
  EXPECT_EQ(GetChainRevisionText(Head).ToString(), "7");

  // A value modifier ahead of a colour filter in one chain is a programming error.
  RefPtr<TQorObjectMod> Mod = New<TQorObjectMod>(TPropsResolver());
  Mod->Next = Head->Next->Next;
  // Caught by hand instead of with EXPECT_THROW because the message is checked too; without
  // ADD_FAILURE the test would pass if nothing were raised.
  try {
    TObjectFilter::GetChainKind(Mod);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(std::string(E.what()).find("Error: Value filters can`t be combined"), std::string::npos) << E.what();
    EXPECT_NE(std::string(E.what()).find("kvQorObjectFilters"), std::string::npos) << E.what();
  }
}

TEST_F(ObjectFiltersTest, GradeTablesRunTheirChainsThroughTheInstalledHook) {
  ASSERT_NE(ApplyGradeFilterChainHook, nullptr);
  RefPtr<TIniFile> Ini = ReadIni("object Invert:Filter\nend\n");
  RefPtr<TObjectFilter> Head = CreateObjectFilter(Ini->FirstObject());
  // Pixel 1 lies outside the width of 1 passed to the hook, while both rows lie inside the height.
  // Row 1 starts from the fill, so 22, 33 and 44 become DD, CC and BB under alpha FF.
  RefPtr<TSysBitmap> B = Lut({Grey(100), Grey(7)}, 2);
  ApplyGradeFilterChainHook(Head, B, 1, 2);
  EXPECT_EQ(B->Row32(0)[0], Grey(155, 255));
  EXPECT_EQ(B->Row32(0)[1], Grey(7)) << "only Width pixels";
  EXPECT_EQ(B->Row32(1)[0], 0xFFDDCCBBu);
  // Anything but a filter chain is left alone.
  RefPtr<TSysBitmap> Other = Lut({Grey(100)});
  // The bitmap itself is passed in place of a chain, so the hook has to look at the object's class
  // before treating it as a filter.
  ApplyGradeFilterChainHook(Other, Other, 1, 1);
  EXPECT_EQ(Other->Row32(0)[0], Grey(100));
}

TEST_F(ObjectFiltersTest, LongChainsAreWalkedAndFreedWithoutRecursion) {
  RefPtr<TObjectFilter> Head;
  // New filters go in front, and moving the pointers leaves one owner for each link. Dropping the
  // head then releases 200001 objects, where destructors calling one another down the chain would
  // need stack space for each link.
  for (int32_t I = 0; I < 200001; ++I) {
    RefPtr<TObjectFilter> F = New<TInvertColor>();
    F->LoadParams();
    F->Next = std::move(Head);
    Head = std::move(F);
  }
  EXPECT_EQ(GreyOutputs(Head, {10}), (std::vector<uint32_t>{245})) << "an odd number of inversions";
  Head.Reset();
}

TEST_F(ObjectFiltersTest, ParameterTexts) {
  TFilterDoc D("object Colorization:Filter\nid={X}\nColor=#FF0000\nPreset=Warm\nend\n");
  TObjectFilter* F = D.Filter;
  const TFilterParamInfos Infos = F->GetParamInfos();
  ASSERT_EQ(Infos.size(), 2u);
  EXPECT_EQ(Infos[0].Name.ToString(), "Color");
  EXPECT_EQ(Infos[0].Kind, fpk_Color);
  EXPECT_EQ(Infos[1].Name.ToString(), "Amount");
  EXPECT_EQ(Infos[1].DefaultValue, 100);
  EXPECT_EQ(F->GetParamCount(), 2);
  EXPECT_EQ(F->GetName(), u"Colorization: Warm");
  EXPECT_EQ(F->GetParamText(0), u"#FF0000");
  EXPECT_EQ(F->GetParamText(5), u"");
  EXPECT_EQ(F->SetParamText(0, u"#FF0000"), 0) << "unchanged";
  EXPECT_EQ(F->GetName(), u"Colorization: Warm");
  // The answer is 0 when nothing was stored, as for an equal text or an index out of range, and
  // non-zero after a change. A change also raises Revision and $rev by one: the two edits here
  // bring them to 2, and the equal text set before did not count.
  EXPECT_EQ(F->SetParamText(1, u"50"), 2) << "a new key";
  EXPECT_EQ(F->Node->FindKey(u"Preset"), nullptr) << "an edited colour is no longer its preset";
  EXPECT_EQ(F->GetName(), u"Colorization");
  EXPECT_EQ(F->SetParamText(0, u"#00FF00"), 2);
  EXPECT_EQ(F->Revision, 2);
  EXPECT_EQ(F->Node->FindKey(u"$rev")->Value.ToString(), "2");
  EXPECT_EQ(F->SetParamText(9, u"x"), 0);

  TFilterDoc B("object BrightContrast:Filter\nbright=5\nend\n");
  const TFilterParamInfos BI = B.Filter->GetParamInfos();
  ASSERT_EQ(BI.size(), 2u);
  EXPECT_EQ(BI[0].Caption, u"Brightness");
  EXPECT_EQ(B.Filter->GetParamText(0), u"5") << "keys are found ignoring case";
  EXPECT_EQ(B.Filter->SetParamText(0, u"6"), 1);
  EXPECT_EQ(B.Filter->Node->FindKey(u"$rev")->Value.ToString(), "1");
}

}  // namespace
}  // namespace app::object_model_test
