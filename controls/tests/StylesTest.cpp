// The style sheet: colour values (literal, shade, role), scheme stores, sections with the light
// scheme's buttons, state lookup with aliases and fall-backs, the state cache and its keys in the
// document, rings of colour roles, and the colour roles of the controls.
#include "controls/kvControlStyles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvFrameControlStyles.h"
#include "controls/kvVectorIcons.h"
#include "raster/tests/RasterTestSupport.h"
#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"

namespace app::testing {
namespace {

class StylesTest : public ::testing::Test {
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
  static uint32_t Resolve(TStylesStore* S, const char* Text, uint32_t Default = 0x12345678u) {
    return S->ResolveColor(TByteString::FromString(Text), Default);
  }
};

std::string SectionName(TStyleItem* I) { return I->Section ? I->Section->Name.ToString() : "?"; }
std::u16string KeyOf(TStyleState* S, const char16_t* Key) { return IniGetString(S->Obj->FindKey(Key)); }

TEST_F(StylesTest, ColourValues) {
  TStylesStore* L = Light();
  const struct {
    const char* Text;
    uint32_t Expected;
  } Cases[] = {
      {"", 0x12345678u},                                // empty: the caller's default
      {"#FF8000", 0xFFFF8000u}, {"#FF8000,64", 0x40FF8000u},
      {"0", 0xFFF0F0F0u}, {"1", 0xFF101010u},           // the scheme's min and max
      {"-0.05", 0xFFFBFBFBu}, {"0.2", 0xFFC3C3C3u},
      {"1.5", 0xFF000000u},                             // beyond max, clamped per channel
      {"-", 0xFFF0F0F0u}, {"0.5xyz", 0xFF808080u}, {"3.", 0xFF000000u}, {"-1e5", 0xFFFFFFFFu},
      {"selfone", 0xFF1080C0u}, {"SELFONE", 0xFF1080C0u},  // roles, without regard to case
      {"+0.5", 0x12345678u},                            // "+" starts no number: an unknown role
      {"nosuchrole", 0x12345678u},
  };
  for (const auto& C : Cases) EXPECT_EQ(Resolve(L, C.Text), C.Expected) << C.Text;
  // A role whose value is a shade; as a colour value its name starts with a digit, so it reads as
  // the shade 3 there, and only GetNamedColor finds the role.
  EXPECT_EQ(L->GetNamedColor(u"3DShadow", 0), L->GetShade(0.4f));
  EXPECT_EQ(Resolve(L, "3DShadow"), L->GetShade(3));
  EXPECT_EQ(L->GetShade(-0.05f), 0xFFFBFBFBu);
  EXPECT_EQ(L->GetShade(0.2f), 0xFFC3C3C3u);
  EXPECT_EQ(L->GetShade(1e30f), 0xFF000000u);
  EXPECT_EQ(L->GetShade(-1e30f), 0xFFFFFFFFu);
  EXPECT_EQ(L->GetNamedColor(u"selfone", 0), 0xFF1080C0u);
  EXPECT_EQ(L->GetNamedColor(u"#010203", 0), 0xFF010203u);  // no such role: the name as a value
  EXPECT_EQ(L->GetNamedColor(u"", 7), 7u);
  EXPECT_EQ(Resolve(Dark(), "selfone"), 0xFF0078D7u);
  EXPECT_EQ(Resolve(Dark(), "0"), 0xFF383838u);
}

TEST_F(StylesTest, RingsOfColourRolesEndInTheDefault) {
  RefPtr<TStylesStore> S = Sheet(
      "[lightcolors]\r\nself=self\r\nping=pong\r\npong=ping\r\na=b\r\nb=c\r\nc=d\r\nd=#102030\r\n"
      "empty=\r\n[default]\r\nobject def\r\ncolor=ping\r\nfone=self\r\nend\r\n");
  EXPECT_EQ(Resolve(S.Get(), "self"), 0x12345678u);
  EXPECT_EQ(Resolve(S.Get(), "ping"), 0x12345678u);
  EXPECT_EQ(S->GetNamedColor(u"pong", 0xFF00FF00u), 0xFF00FF00u);
  EXPECT_EQ(Resolve(S.Get(), "a"), 0xFF102030u);  // a chain without a ring resolves
  EXPECT_EQ(Resolve(S.Get(), "empty"), 0x12345678u);
  // The store's own defaults come through the same rule: white and black of the empty scheme.
  EXPECT_EQ(S->DefColor, 0xFF000000u);
  EXPECT_EQ(S->DefFone, 0xFFFFFFFFu);
  // A ring as deep as the limit allows still ends.
  std::string Long = "[lightcolors]\r\n";
  for (int I = 0; I < 100; ++I) Long += "r" + std::to_string(I) + "=r" + std::to_string(I + 1) + "\r\n";
  Long += "r100=r0\r\n";
  EXPECT_EQ(Resolve(Sheet(Long).Get(), "r0"), 0x12345678u);
}

TEST_F(StylesTest, StoresOfTheTwoSchemes) {
  TStylesStore* L = Light();
  TStylesStore* D = Dark();
  EXPECT_EQ(GetStylesStore(0), L);  // kept for the life of the process
  EXPECT_FALSE(L->Dark);
  EXPECT_TRUE(D->Dark);
  EXPECT_EQ(L->MinColor, 0xFFF0F0F0u);
  EXPECT_EQ(L->MaxColor, 0xFF101010u);
  EXPECT_EQ(L->DefFone, 0xFFF0F0F0u);
  EXPECT_EQ(L->DefColor, 0xFF101010u);
  EXPECT_EQ(D->DefFone, 0xFF383838u);
  EXPECT_EQ(L->ColorSection->Name.ToString(), "lightcolors");
  EXPECT_EQ(D->ColorSection->Name.ToString(), "darkcolors");
  EXPECT_FALSE(AssertionText([] { GetStylesStore(2); }).empty());
  // A document that is not a style sheet still gives a store of defaults.
  RefPtr<TStylesStore> Empty = Sheet("");
  EXPECT_EQ(Empty->MinColor, 0xFFFFFFFFu);
  EXPECT_EQ(Empty->MaxColor, 0xFF000000u);
  ASSERT_TRUE(Empty->DefaultDef);
  EXPECT_EQ(Empty->GetStateOf(u"btn", u"hot", 0)->Obj, Empty->DefaultDef);
}

TEST_F(StylesTest, TheSheetBesideTheProgramElseTheBuiltInOne) {
  const std::filesystem::path Dir = std::filesystem::path(APP_TEST_TMP) / "styles";
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir / "folder" / "styles.txt");
  { std::ofstream(Dir / "styles.txt", std::ios::binary) << "[lightcolors]\r\nmin=#123456\r\n"; }
  auto Name = [&](const std::filesystem::path& P) {
    const std::string U = P.string();
    return std::u16string(U.begin(), U.end());
  };
  auto MinOf = [](RefPtr<TStream> S) { return New<TStylesStore>(S.Get(), u"lightcolors")->MinColor; };
  const std::u16string Missing = Name(Dir / "none" / "styles.txt");
  const std::u16string Folder = Name(Dir / "folder" / "styles.txt");
  const std::u16string File = Name(Dir / "styles.txt");
  EXPECT_EQ(MinOf(OpenStyleSheet(std::vector<std::u16string>{Missing, Folder, File})), 0xFF123456u);
  EXPECT_EQ(MinOf(OpenStyleSheet(std::vector<std::u16string>{Missing, Folder})), 0xFFF0F0F0u);  // built in
  EXPECT_EQ(MinOf(OpenStyleSheet(std::vector<std::u16string>{})), 0xFFF0F0F0u);
}

TEST_F(StylesTest, SectionsAndTheLightButtons) {
  EXPECT_EQ(SectionName(Light()->GetStyleItem(u"btn")), "light_btn");
  EXPECT_EQ(SectionName(Light()->GetStyleItem(u"spdbtn")), "light_spdbtn");
  EXPECT_EQ(SectionName(Dark()->GetStyleItem(u"btn")), "btn");
  EXPECT_EQ(SectionName(Light()->GetStyleItem(u"scroll")), "scroll");
  EXPECT_EQ(SectionName(Light()->GetStyleItem(u"nosuch")), "default");
  EXPECT_EQ(Light()->GetStyleItem(u"BTN"), Light()->GetStyleItem(u"btn"));  // one item per name
  RefPtr<TStylesStore> NoLight = Sheet("[lightcolors]\r\nmin=#FFFFFF\r\n[btn]\r\ndef_w=85\r\n");
  EXPECT_EQ(SectionName(NoLight->GetStyleItem(u"btn")), "btn");
  EXPECT_EQ(LightSectionHook(Light(), u"Btn"), nullptr);  // exactly "btn" or "spdbtn"
}

TEST_F(StylesTest, StateLookupAliasesAndFallBacks) {
  TStylesStore* L = Light();
  // "press" of "radiobtn" is an alias of "radiobtn.hot": the same state object at one scale.
  TStyleState* Hot = L->GetStateOf(u"radiobtn", u"hot", 1);
  EXPECT_EQ(L->GetStateOf(u"radiobtn", u"press", 1), Hot);
  EXPECT_EQ(Hot->FrameColor, 0xFF1080C0u);
  // The light speed button's states are aliases into "light_btn".
  EXPECT_EQ(L->GetStyleItem(u"spdbtn")->GetState(u"down", 1), L->GetStyleItem(u"btn")->GetState(u"down", 1));
  // Missing in the section: the "default" section; missing everywhere: "default"."def".
  EXPECT_EQ(L->GetStateOf(u"scroll", u"focused", 1), L->GetStateOf(u"default", u"focused", 1));
  TStyleState* Def = L->GetStateOf(u"default", u"def", 1);
  EXPECT_EQ(L->GetStateOf(u"btn", u"hittest", 1), Def);
  EXPECT_EQ(L->GetStateOf(u"nosuch", u"hittest", 1), Def);
  EXPECT_EQ(L->GetState(nullptr, u"hittest", 1), Def);
  // The dark store's buttons use "btn", whose states fall back to "default".
  EXPECT_EQ(Dark()->GetStyleItem(u"btn")->GetState(u"hot", 1)->Obj->Name.ToString(), "hot");
  EXPECT_EQ(Dark()->GetStyleItem(u"btn")->GetState(u"hot", 1)->Obj->Parent, Dark()->DefaultSection);
  // An alias whose target is no object block does not count.
  RefPtr<TStylesStore> S = Sheet("[x]\r\nhot=x.def_w\r\ndef_w=3\r\ncold=nosuch\r\nobject hot\r\nfone=#010101\r\nend\r\n");
  EXPECT_EQ(S->GetStateOf(u"x", u"hot", 0)->Fone, 0xFF010101u);
  EXPECT_EQ(S->GetStateOf(u"x", u"cold", 0), S->GetStateOf(u"default", u"def", 0));
}

TEST_F(StylesTest, StateValues) {
  TStylesStore* L = Light();
  TStyleState* Dlg = L->GetStateOf(u"default", u"dlg", 0);
  EXPECT_EQ(Dlg->Fone, 0xFFFBFBFBu);
  EXPECT_EQ(Dlg->FrameColor, 0xFF101010u);
  EXPECT_TRUE(Dlg->Font.Transparent);
  EXPECT_EQ(Dlg->Font.Color, MakeFColor(0x10, 0x10, 0x10));
  EXPECT_EQ(Dlg->Font.BkColor, MakeFColor(0xFB, 0xFB, 0xFB));
  TStyleState* Txt = L->GetStateOf(u"txt", u"def", 0);
  EXPECT_EQ(Txt->FrameColor, L->GetShade(0.8f));  // "framecolor" apart from "color"
  EXPECT_EQ(Txt->Font.Color, MakeFColor(0x10, 0x10, 0x10));
  EXPECT_EQ(Dark()->GetStateOf(u"txt", u"sel", 0)->Fone, 0xFF0078D7u);
  EXPECT_EQ(L->GetStateOf(u"default", u"info", 0)->Typ, 0);
  // "color" naming no role gives the store's default colour.
  RefPtr<TStylesStore> S = Sheet("[default]\r\nobject def\r\ncolor=#223344\r\nend\r\nobject odd\r\ncolor=norole\r\nend\r\n");
  EXPECT_EQ(S->GetStateOf(u"default", u"odd", 0)->FrameColor, 0xFF223344u);
}

TEST_F(StylesTest, StateCacheAndItsKeys) {
  RefPtr<TStylesStore> S = Sheet("[default]\r\nobject def\r\nend\r\nobject hot\r\nframe=2\r\nend\r\n");
  // Colours only at scale 0; the same object gains its generator at 1.25.
  TStyleState* Zero = S->GetStateOf(u"default", u"hot", 0);
  EXPECT_EQ(Zero->Scale, 0);
  EXPECT_FALSE(Zero->Generator);
  EXPECT_TRUE(Contains(AssertionText([&] { Zero->CreateGenerator(); }), "TStyleState.Scale=0"));
  TStyleState* Scaled = S->GetStateOf(u"default", u"hot", 1.25f);
  EXPECT_EQ(Scaled, Zero);
  EXPECT_EQ(Scaled->Scale, 1.25f);
  EXPECT_TRUE(Scaled->Generator);
  EXPECT_FALSE(KeyOf(Scaled, u"%idx0").empty());
  EXPECT_EQ(KeyOf(Scaled, u"%idx125"), KeyOf(Scaled, u"%idx0"));
  EXPECT_EQ(S->GetStateOf(u"default", u"hot", 1.25f), Scaled);
  // Scale 1 has the key "%idx" and a state of its own.
  TStyleState* One = S->GetStateOf(u"default", u"hot", 1);
  EXPECT_NE(One, Scaled);
  EXPECT_EQ(One->Obj, Scaled->Obj);
  EXPECT_EQ(KeyOf(One, u"%idx"), u"1");
  EXPECT_EQ(S->GetStateOf(u"default", u"hot", 0), Scaled);  // "%idx0" keeps the first one
  EXPECT_EQ(S->GetStateOf(u"default", u"hot", 1.5f)->Scale, 1.5f);
  // A state made first at a positive scale is also the block's colours-only state.
  TStyleState* Def = S->GetStateOf(u"default", u"def", 2);
  EXPECT_EQ(S->GetStateOf(u"default", u"def", 0), Def);

  // Keys that a sheet brings itself name no state: they are read afresh and overwritten.
  RefPtr<TStylesStore> Forged = Sheet(
      "[default]\r\nobject a\r\nfone=#0000AA\r\nend\r\nobject b\r\nfone=#0000BB\r\n%idx=0\r\n%idx0=0\r\n"
      "%idx150=999999\r\nend\r\nobject c\r\n%idx=-4\r\n%idx0=x\r\nfone=#0000CC\r\nend\r\n");
  TStyleState* A = Forged->GetStateOf(u"default", u"a", 1);
  TStyleState* B = Forged->GetStateOf(u"default", u"b", 1);
  EXPECT_NE(A, B);
  EXPECT_EQ(B->Fone, 0xFF0000BBu);
  EXPECT_EQ(Forged->GetStateOf(u"default", u"b", 1.5f)->Fone, 0xFF0000BBu);
  EXPECT_EQ(Forged->GetStateOf(u"default", u"c", 1)->Fone, 0xFF0000CCu);
  EXPECT_EQ(Forged->GetStateOf(u"default", u"b", 1), B);
}

TEST_F(StylesTest, ColourRolesOfTheControls) {
  RefPtr<TColorStyles> C = New<TColorStyles>(Light(), 0.0f);
  EXPECT_EQ(C->Store, Light());
  EXPECT_EQ(C->DefState, Light()->GetStateOf(u"default", u"def", 0));
  EXPECT_EQ(C->DefFone, 0xFFF0F0F0u);
  EXPECT_EQ(C->DefColor, 0xFF101010u);
  EXPECT_EQ(C->TextFone, Light()->GetShade(-0.1f));
  EXPECT_EQ(C->SelFone, 0xFF1080C0u);
  EXPECT_EQ(C->SelColor, 0xFFF0F0F0u);
  EXPECT_EQ(C->Light3D, Light()->GetShade(0.8f));
  EXPECT_EQ(C->DkShadow3D, Light()->GetShade(0.3f));
  EXPECT_EQ(C->InfoFone, 0xFFFFFFE0u);
  EXPECT_EQ(C->DlgColor, 0xFFFBFBFBu);
  EXPECT_EQ(C->DimColor, Light()->GetShade(0.2f));
  EXPECT_EQ(C->MutedSelColor, BlendColorA(0xFF1080C0u, 0xFFF0F0F0u, 96));
  const TFColor Link = BlendFColor(MakeFColor(0x10, 0x80, 0xC0), MakeFColor(0x10, 0x10, 0x10), 96);
  EXPECT_EQ(C->LinkFont.Color, Link);
  EXPECT_EQ(C->DlgLinkFont.Color, Link);
  EXPECT_EQ(C->DlgLinkFont.BkColor, MakeFColor(0xFB, 0xFB, 0xFB));
  EXPECT_EQ(C->LinkFont.BkColor, C->Font.BkColor);
  EXPECT_FALSE(C->IsDark());
  EXPECT_EQ(C->GetStyleItem(u"btn"), Light()->GetStyleItem(u"btn"));

  RefPtr<TColorStyles> D = New<TColorStyles>(Dark(), 0.0f);
  EXPECT_TRUE(D->IsDark());
  EXPECT_EQ(D->DimColor, Dark()->GetShade(-0.2f));
  EXPECT_EQ(D->MutedSelColor, Dark()->GetShade(0.5f));

  // The root control's styles: colours first, then everything at the horizontal scale factor,
  // which promotes the colours-only states.
  RefPtr<TStylesStore> S = Sheet(BuiltInStyleSheet());
  RefPtr<TControlStyles> R = New<TControlStyles>(S.Get(), 144.0f, 120.0f);
  EXPECT_EQ(R->ScaleFactorX, 1.5);
  EXPECT_EQ(R->ScaleFactorY, 1.25);
  EXPECT_EQ(R->DefState->Scale, 1.5f);
  EXPECT_TRUE(R->DefState->Generator);
  EXPECT_EQ(R->DefState, S->GetStateOf(u"default", u"def", 0));
}

}  // namespace
}  // namespace app::testing
