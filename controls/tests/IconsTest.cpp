// Vector icons of the built-in sheet: fitted sizes, quarter turns, layer colours, icons that
// cannot be drawn, and pixel checksums of reviewed pictures of icons and state images at the
// scales 1.0 and 1.5.
#include "controls/kvVectorIcons.h"

#include <gtest/gtest.h>

#include <string>

#include "controls/Controls.h"
#include "controls/kvControlStyles.h"
#include "raster/tests/RasterTestSupport.h"
#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"

namespace app::testing {
namespace {

constexpr uint32_t Ink = 0xFF204060u;

class IconsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_controls();
  }
  static TStylesStore* Light() { return GetStylesStore(0); }
  static RefPtr<TImage> Icon(const char16_t* Name, int32_t W, int32_t H, int32_t Angle = 0) {
    return Light()->GetIcon(Name, W, H, Ink, Angle);
  }
  static RefPtr<TStylesStore> Sheet(const std::string& Text) {
    RefPtr<TStringStream> S = New<TStringStream>(Text);
    return New<TStylesStore>(S.Get(), u"lightcolors");
  }
};

std::string Size(TImage* I) { return I ? std::to_string(I->Params.Width) + "x" + std::to_string(I->Params.Height) : "none"; }

bool Inked(TImage* I, int32_t X, int32_t Y) { return AlphaAt(I->GetBitmap(), X, Y) > 127; }

TEST_F(IconsTest, FittedSizesAndQuarterTurns) {
  const struct {
    const char16_t* Name;
    int32_t W, H, Angle;
    const char* Size;
  } Cases[] = {
      {u"Arrow", 10, 10, 0, "6x10"},    // e = 10/9: round(5.556) x round(10)
      {u"Arrow", 10, 10, 90, "10x6"},   // turned: width and height exchanged
      {u"Arrow", 10, 10, -90, "10x6"},  // three quarter turns
      {u"Arrow", 10, 10, 180, "6x10"},
      {u"Arrow", 10, 10, 450, "10x6"},
      {u"Arrow", 15, 15, 0, "8x15"},    // scale 1.5: e = 15/9
      {u"Check", 13, 13, 0, "13x13"},
      {u"Check", 26, 13, 0, "13x13"},   // the fit factor stays 1
      {u"Check", 20, 20, 0, "20x20"},
      {u"DropDown", 24, 32, 0, "24x32"},
      {u"CheckOpt", 1, 1, 0, "1x1"},
  };
  for (const auto& C : Cases) {
    RefPtr<TImage> I = Icon(C.Name, C.W, C.H, C.Angle);
    EXPECT_EQ(Size(I.Get()), C.Size) << std::string(C.Name, C.Name + 5) << " " << C.W << "x" << C.H << "@" << C.Angle;
  }
  // The arrow points right; a quarter turn points it down, three quarters up.
  RefPtr<TImage> Right = Icon(u"Arrow", 10, 10, 0);
  EXPECT_TRUE(Inked(Right.Get(), 0, 1));
  EXPECT_TRUE(Inked(Right.Get(), 4, 5));
  EXPECT_FALSE(Inked(Right.Get(), 5, 1));
  EXPECT_FALSE(Inked(Right.Get(), 5, 9));
  RefPtr<TImage> Down = Icon(u"Arrow", 10, 10, 90);
  EXPECT_TRUE(Inked(Down.Get(), 5, 4));
  EXPECT_FALSE(Inked(Down.Get(), 1, 5));
  EXPECT_FALSE(Inked(Down.Get(), 9, 5));
  EXPECT_TRUE(Inked(Down.Get(), 1, 0));
  RefPtr<TImage> Up = Icon(u"Arrow", 10, 10, -90);
  EXPECT_TRUE(Inked(Up.Get(), 5, 1));
  EXPECT_FALSE(Inked(Up.Get(), 1, 0));
  EXPECT_TRUE(Inked(Up.Get(), 1, 5));
  RefPtr<TImage> Left = Icon(u"Arrow", 10, 10, 180);
  EXPECT_TRUE(Inked(Left.Get(), 5, 1));
  EXPECT_TRUE(Inked(Left.Get(), 1, 5));
  EXPECT_FALSE(Inked(Left.Get(), 0, 1));
}

TEST_F(IconsTest, LayerColours) {
  // An empty layer colour paints the caller's colour over a transparent background of it.
  RefPtr<TImage> Check = Icon(u"Check", 13, 13);
  TBitmap* B = Check->GetBitmap();
  EXPECT_EQ(PixelAt(B, 5, 8), Ink);
  EXPECT_EQ(PixelAt(B, 0, 0), Ink & 0x00FFFFFFu);
  // "0.4" is the scheme's shade 0.4.
  RefPtr<TImage> Sep = Icon(u"DropDownSep", 16, 21);
  EXPECT_EQ(PixelAt(Sep->GetBitmap(), 0, 10), Light()->GetShade(0.4f));
  EXPECT_EQ(PixelAt(Sep->GetBitmap(), 1, 10) >> 24, 0u);
  // Roles of the scheme reach icons too.
  RefPtr<TStylesStore> S = Sheet(
      "[lightcolors]\r\nmark=#C00000\r\n[icons]\r\nobject Dot: vi\r\nsize=2,2\r\ncolor=#00FF00\r\n"
      "object a: vl\r\npath=M0,0 L2,0 L2,2 L0,2\r\ncolor=mark\r\nend\r\nend\r\n");
  RefPtr<TImage> Dot = S->GetIcon(u"dot", 4, 4, Ink, 0);
  ASSERT_TRUE(Dot);
  EXPECT_EQ(PixelAt(Dot->GetBitmap(), 1, 1), 0xFFC00000u);
}

TEST_F(IconsTest, IconsThatCannotBeDrawn) {
  EXPECT_FALSE(Icon(u"NoSuchIcon", 10, 10));
  const struct {
    const char* Name;
    const char* Body;
    int32_t W, H;
  } Cases[] = {
      {"path stops early", "size=4,4\r\nobject a: vl\r\npath=M0,0 L4,0 X L4,4\r\nend\r\n", 8, 8},
      {"no path", "size=4,4\r\nobject a: vl\r\ncolor=1\r\nend\r\n", 8, 8},
      {"layer of another type", "size=4,4\r\nobject a: VL\r\npath=M0,0 L4,0 L4,4\r\nend\r\n", 8, 8},
      {"size not above 0", "size=0,4\r\nobject a: vl\r\npath=M0,0 L4,0 L4,4\r\nend\r\n", 8, 8},
      {"size no number", "size=-1,x\r\nobject a: vl\r\npath=M0,0 L4,0 L4,4\r\nend\r\n", 8, 8},
      // Fitted sizes that no bitmap can have: nothing rather than a failure.
      {"fits into no pixel", "size=1e-30,1\r\nobject a: vl\r\npath=M0,0 L4,0 L4,4\r\nend\r\n", 8, 8},
      {"infinitely wide", "size=1e39,1\r\nobject a: vl\r\npath=M0,0 L4,0 L4,4\r\nend\r\n", 8, 8},
      {"asked for no pixel", "size=4,4\r\nobject a: vl\r\npath=M0,0 L4,0 L4,4\r\nend\r\n", 0, 8},
      {"asked for too many", "size=4,4\r\nobject a: vl\r\npath=M0,0 L4,0 L4,4\r\nend\r\n", 40000, 40000},
  };
  for (const auto& C : Cases) {
    RefPtr<TStylesStore> S = Sheet(std::string("[icons]\r\nobject T: vi\r\n") + C.Body + "end\r\n");
    EXPECT_EQ(Size(S->GetIcon(u"T", C.W, C.H, Ink, 0).Get()), "none") << C.Name;
  }
  // A broken layer is left out; the others draw.
  RefPtr<TStylesStore> S = Sheet(
      "[icons]\r\nobject T: vi\r\nsize=4,4\r\nobject bad: vl\r\npath=Q\r\nend\r\n"
      "object good: vl\r\npath=M0,0 L4,0 L4,4 L0,4\r\nend\r\nend\r\n");
  RefPtr<TImage> I = S->GetIcon(u"T", 4, 4, Ink, 0);
  ASSERT_TRUE(I);
  EXPECT_EQ(PixelAt(I->GetBitmap(), 2, 2), Ink);
  // Far coordinates in a path are held in range: the icon still draws, covering its bitmap.
  RefPtr<TStylesStore> Far = Sheet(
      "[icons]\r\nobject T: vi\r\nsize=1,1\r\nobject a: vl\r\npath=M-1e30,-1e30 L1e30,-1e30 L1e30,1e30 L-1e30,1e30\r\n"
      "end\r\nend\r\n");
  RefPtr<TImage> F = Far->GetIcon(u"T", 3, 3, Ink, 0);
  ASSERT_TRUE(F);
  EXPECT_EQ(PixelAt(F->GetBitmap(), 1, 1), Ink);
  // Layers are pooled: loading a smaller icon after a larger one reuses them.
  TVectorIcon* Pool = Light()->Icons.Get();
  ASSERT_TRUE(Pool);
  Icon(u"CheckOpt", 13, 13);
  const size_t Layers = Pool->Layers.size();
  Icon(u"Arrow", 10, 10);
  EXPECT_EQ(Pool->Layers.size(), Layers);
  EXPECT_EQ(Pool->LayerCount, 1);
}

// Pixel checksums of pictures reviewed by eye (the test writes each as raw RGBA into the test
// folder, under raster/). A change of any pixel shows here; review the new pictures before
// taking new values.
TEST_F(IconsTest, PicturesMatchTheReviewedGoldens) {
  struct TCase {
    const char* Name;
    uint32_t Checksum;
  };
  std::vector<std::pair<std::string, RefPtr<TImage>>> Pictures;
  for (float Scale : {1.0f, 1.5f}) {
    const std::string Sc = Scale == 1.0f ? "100" : "150";
    auto S = [Scale](int32_t V) { return Round32(V * Scale); };
    const struct {
      const char16_t* Name;
      int32_t W, H, Angle;
    } Icons[] = {
        {u"Arrow", 10, 10, 0},  {u"Arrow", 10, 10, 90},  {u"Check", 13, 13, 0},    {u"CheckBox", 13, 13, 0},
        {u"CheckNet", 13, 13, 0}, {u"CheckOpt", 13, 13, 0}, {u"DropDown", 16, 21, 0}, {u"DropDownSep", 16, 21, 0},
    };
    for (const auto& I : Icons) {
      const std::u16string N = I.Name;
      Pictures.emplace_back("icon-" + std::string(N.begin(), N.end()) + "-" + std::to_string(I.Angle) + "-" + Sc,
                            Icon(I.Name, S(I.W), S(I.H), I.Angle));
    }
    const struct {
      const char16_t *Style, *State;
      int32_t W, H;
    } States[] = {{u"default", u"def", 85, 25}, {u"btn", u"def", 85, 25},      {u"btn", u"focused", 85, 25},
                  {u"radiobtn", u"def", 20, 20}, {u"radiobtn", u"hot", 20, 20}, {u"scroll", u"hot", 17, 40}};
    for (const auto& St : States) {
      RefPtr<TStageView> V = Light()->GetStyleItem(St.Style)->GetState(St.State, Scale)->GetView(S(St.W), S(St.H));
      const std::u16string A = St.Style, B = St.State;
      Pictures.emplace_back("state-" + std::string(A.begin(), A.end()) + "-" + std::string(B.begin(), B.end()) + "-" + Sc,
                            RefPtr<TImage>(V->GetImage()));
    }
  }
  const TCase Goldens[] = {
#include "controls/tests/RasterGoldens.inc"
  };
  ASSERT_EQ(std::size(Goldens), Pictures.size());
  for (size_t I = 0; I < Pictures.size(); ++I) {
    ASSERT_TRUE(Pictures[I].second) << Pictures[I].first;
    TBitmap* B = Pictures[I].second->GetBitmap();
    WriteRawRgba(B, Pictures[I].first);
    const TCase Want = I < std::size(Goldens) ? Goldens[I] : TCase{"", 0};
    EXPECT_EQ(Pictures[I].first, Want.Name);
    EXPECT_EQ(PixelChecksum(B), Want.Checksum)
        << "{\"" << Pictures[I].first << "\", 0x" << std::hex << PixelChecksum(B) << "u},";
  }
}

}  // namespace
}  // namespace app::testing
