// The tab control and its classic theme: the theme cache, the theme's measures and pixels (bevel
// frame, arrow shape, tabs, page frame), strip and justified layouts, scrolling a row of tabs
// that does not fit by the arrows and by selection, switching pages by mouse and Ctrl+Tab, and
// following the pages' content.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvControlStyles.h"
#include "controls/kvFrameCaption.h"
#include "controls/kvSimpleTabControlTheme.h"
#include "controls/kvThemedControlsTheme.h"
#include "controls/kvThemedTabControl.h"
#include "controls/tests/FrameTestSupport.h"
#include "controls/tests/ListTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "imaging/kvBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "winapp/kvDrawForm.h"
#include "winapp/kvInputTypes.h"
#include "winapp/tests/DrawTestSupport.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TKeyboardData;

constexpr uint16_t TabKey = 9;

// Distinct opaque colours for every role the classic theme paints with.
constexpr uint32_t HiLight = 0xFF0000A1, Light = 0xFF0000A2, Shadow = 0xFF0000A3, DkShadow = 0xFF0000A4,
                   FrameC = 0xFF0000A5, Fill = 0xFF0000A6, Black = 0xFF000000;

RefPtr<TSimpleTabControlTheme> MarkedTheme() {
  RefPtr<TControlStyles> S = New<TControlStyles>();
  S->HiLight3D = HiLight;
  S->Light3D = Light;
  S->Shadow3D = Shadow;
  S->DkShadow3D = DkShadow;
  S->DefColor = FrameC;
  S->DefFone = Fill;
  RefPtr<TSimpleTabControlTheme> T = New<TSimpleTabControlTheme>();
  T->Init(S.Get(), nullptr);
  return T;
}

uint32_t At(TDirectBitmap* B, int32_t X, int32_t Y) { return B->Rows32(Y)[X]; }

// The bitmap as rows of letters: the colour's index in Legend (its letter), "." for transparent
// and "?" for anything else.
std::vector<std::string> Picture(TDirectBitmap* B, const std::vector<std::pair<char, uint32_t>>& Legend) {
  std::vector<std::string> Rows;
  for (int32_t Y = 0; Y < B->Height; ++Y) {
    std::string Row;
    for (int32_t X = 0; X < B->Width; ++X) {
      const uint32_t C = At(B, X, Y);
      char L = (C >> 24) == 0 ? '.' : '?';
      for (const auto& [Letter, Colour] : Legend)
        if (C == Colour) L = Letter;
      Row += L;
    }
    Rows.push_back(Row);
  }
  return Rows;
}

class TabTheme : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_controls();
  }
};

TEST_F(TabTheme, TheBevelFrameLaysTheDarkLinesOverTheLightOnesAndFillsTheInside) {
  RefPtr<TDirectBitmap> B = New<TDirectBitmap>(6, 5, PixelFormatA8R8G8B8);
  DrawBevelFrame(B.Get(), 0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005);
  const std::vector<std::string> Expected = {
      "aaaaac",
      "abbbdc",
      "abffdc",
      "addddc",
      "cccccc",
  };
  EXPECT_EQ(Picture(B.Get(), {{'a', 0xFF000001}, {'b', 0xFF000002}, {'c', 0xFF000003}, {'d', 0xFF000004},
                              {'f', 0xFF000005}}),
            Expected);
}

TEST_F(TabTheme, TheArrowShapeGrowsTowardItsMiddleRowFromTheTopAndTheBottom) {
  struct TCase {
    int32_t Height;
    bool Right;
    std::vector<int32_t> Widths;
  };
  const TCase Cases[] = {
      {10, true, {1, 2, 3, 4, 5, 5, 4, 3, 2, 1}},
      {10, false, {1, 2, 3, 4, 5, 5, 4, 3, 2, 1}},
      {9, true, {1, 2, 3, 4, 4, 4, 3, 2, 1}},
      {2, true, {1, 1}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Height) + (C.Right ? " right" : " left"));
    RefPtr<TDirectBitmap> B = New<TDirectBitmap>(12, 12, PixelFormatA8R8G8B8);
    const int32_t X = 3, Y = 1, N = C.Height / 2;
    DrawArrowShape(B.Get(), X, Y, C.Height, Black, C.Right);
    for (int32_t Row = 0; Row < 12; ++Row) {
      int32_t First = -1, Count = 0;
      for (int32_t Col = 0; Col < 12; ++Col)
        if (At(B.Get(), Col, Row) == Black) {
          if (First < 0) First = Col;
          ++Count;
        }
      const int32_t I = Row - Y;
      if (I < 0 || I >= C.Height) {
        EXPECT_EQ(Count, 0) << "row " << Row;
        continue;
      }
      EXPECT_EQ(Count, C.Widths[size_t(I)]) << "row " << Row;
      // Rows pointing right start at X; rows pointing left end at X + Height / 2.
      EXPECT_EQ(First, C.Right ? X : X + N - Count) << "row " << Row;
    }
  }
}

TEST_F(TabTheme, ATabIsRaisedWithRoundedCornersAndASelectedOneStandsOutAndMergesWithThePage) {
  RefPtr<TSimpleTabControlTheme> T = MarkedTheme();
  const std::vector<std::pair<char, uint32_t>> Legend = {{'H', HiLight}, {'F', FrameC}, {'D', DkShadow}, {'f', Fill}};
  TPoint Offset{9, 9};
  RefPtr<TDirectBitmap> Plain = T->PaintTab(u"", es_First, 0, {8, 5}, Offset);
  EXPECT_EQ(Offset, (TPoint{0, 0}));
  EXPECT_EQ(Picture(Plain.Get(), Legend), (std::vector<std::string>{
                                              "..HHHH..",
                                              ".HffffF.",
                                              "HfffffDF",
                                              "HfffffDF",
                                              "HfffffDF",
                                          }));
  // Selected: two pixels more at each side and at the top; the last two rows are the page's fill.
  RefPtr<TDirectBitmap> Sel = T->PaintTab(u"s", es_Middle, 0, {6, 3}, Offset);
  EXPECT_EQ(Offset, (TPoint{-2, -2}));
  EXPECT_EQ(Picture(Sel.Get(), Legend), (std::vector<std::string>{
                                            "..HHHHHH..",
                                            ".HffffffF.",
                                            "HfffffffDF",
                                            "HfffffffDF",
                                            "HfffffffDF",
                                            "..ffffff..",
                                            "..ffffff..",
                                        }));
  // At the header's left edge the selected tab keeps to its own left side.
  RefPtr<TDirectBitmap> Edge = T->PaintTab(u"s", es_FirstAtEdge, 0, {6, 3}, Offset);
  EXPECT_EQ(Offset, (TPoint{0, -2}));
  EXPECT_EQ(Edge->Width, 6);
  EXPECT_EQ(Edge->Height, 7);
  // Cut at the left: no left side, the top line runs to the edge.
  RefPtr<TDirectBitmap> Cut = T->PaintTab(u"h", es_First, cf_CutLeft, {6, 3}, Offset);
  EXPECT_EQ(Picture(Cut.Get(), Legend), (std::vector<std::string>{
                                            "HHHH..",
                                            "ffffF.",
                                            "ffffDF",
                                        }));
}

TEST_F(TabTheme, ArrowsAreRaisedOrSunkenBevelsWithABlackTriangle) {
  RefPtr<TSimpleTabControlTheme> T = MarkedTheme();
  RefPtr<TDirectBitmap> Up = T->PaintArrow(u"", ad_TowardEnd, {16, 16});
  EXPECT_EQ(At(Up.Get(), 0, 0), Fill);
  EXPECT_EQ(At(Up.Get(), 1, 1), HiLight);
  EXPECT_EQ(At(Up.Get(), 15, 15), DkShadow);
  EXPECT_EQ(At(Up.Get(), 14, 14), Shadow);
  // The glyph: 8 rows from (16 / 2 - 16 / 8, 16 / 4), pointing right, its tip 4 pixels wide.
  EXPECT_EQ(At(Up.Get(), 6, 4), Black);
  EXPECT_EQ(At(Up.Get(), 7, 4), Fill);
  EXPECT_EQ(At(Up.Get(), 9, 8), Black);
  EXPECT_EQ(At(Up.Get(), 10, 8), Fill);
  EXPECT_EQ(At(Up.Get(), 6, 11), Black);
  EXPECT_EQ(At(Up.Get(), 6, 12), Fill);
  RefPtr<TDirectBitmap> Down = T->PaintArrow(u"sh", ad_TowardEnd, {16, 16});
  EXPECT_EQ(At(Down.Get(), 0, 0), Shadow);
  EXPECT_EQ(At(Down.Get(), 1, 1), DkShadow);
  EXPECT_EQ(At(Down.Get(), 15, 15), HiLight);
  EXPECT_EQ(At(Down.Get(), 7, 5), Black) << "pressed, the glyph moves one pixel right and down";
  EXPECT_EQ(At(Down.Get(), 6, 4), Fill);
  // Toward the start: pointing left, one pixel further left, its tip at the glyph's left.
  RefPtr<TDirectBitmap> Back = T->PaintArrow(u"", ad_TowardStart, {16, 16});
  EXPECT_EQ(At(Back.Get(), 8, 4), Black);
  EXPECT_EQ(At(Back.Get(), 7, 4), Fill);
  EXPECT_EQ(At(Back.Get(), 5, 8), Black);
  EXPECT_EQ(At(Back.Get(), 4, 8), Fill);
}

TEST_F(TabTheme, ThePageFrameIsTwo3DFramesBelowTheHeader) {
  RefPtr<TSimpleTabControlTheme> T = MarkedTheme();
  RefPtr<TDirectBitmap> B = T->PaintHeader(4, {10, 10});
  EXPECT_EQ(At(B.Get(), 5, 3) >> 24, 0u) << "the header stays clear";
  EXPECT_EQ(At(B.Get(), 0, 4), HiLight);
  EXPECT_EQ(At(B.Get(), 0, 8), HiLight);
  EXPECT_EQ(At(B.Get(), 9, 4), FrameC);
  EXPECT_EQ(At(B.Get(), 4, 9), FrameC);
  EXPECT_EQ(At(B.Get(), 1, 5), Light);
  EXPECT_EQ(At(B.Get(), 8, 8), Shadow);
  EXPECT_EQ(At(B.Get(), 2, 6), Fill);
  EXPECT_EQ(At(B.Get(), 7, 7), Fill);
}

// The theme's two integers no control asks for, and the control's reserved value.
TEST_F(TabTheme, TheReservedValuesAreOneZeroAndZero) {
  RefPtr<TSimpleTabControlTheme> T = MarkedTheme();
  EXPECT_EQ(T->GetReserved2(), 1);
  EXPECT_EQ(T->GetReserved18(), 0);
}

TEST_F(TabTheme, StateNamesSayBottomSelectedAndHovered) {
  RefPtr<TSimpleTabControlTheme> T = MarkedTheme();
  EXPECT_EQ(T->GetStateName(0, tp_Top), u"");
  EXPECT_EQ(T->GetStateName(tsf_Hover, tp_Top), u"h");
  EXPECT_EQ(T->GetStateName(tsf_Selected, tp_Top), u"s");
  EXPECT_EQ(T->GetStateName(tsf_Selected | tsf_Hover, tp_Bottom), u"bsh");
  EXPECT_EQ(T->GetStateOffset(tsf_Selected | tsf_Hover), (TPoint{0, -2}));
  EXPECT_EQ(T->GetStateOffset(tsf_Hover), (TPoint{0, 0}));
}

// A device whose "Wg" is 16 pixels high.
class TTallTextElement : public TFakeTextElement {
public:
  using TFakeTextElement::TFakeTextElement;
  void GetMetrics(TFontMetrics& M) override { M = {12, 4, 16}; }
};
class TTallTextDevice : public TRecordingDevice {
public:
  RefPtr<TTextElement> CreateTextElement(const std::u16string& Text, int32_t Start, int32_t Count,
                                         const TFontParams& F, uint32_t Flags) override {
    return New<TTallTextElement>(SubStr1(Text, Start, Count), F, Flags);
  }
};

TEST_F(TabTheme, TheHeaderIsTheTabHeightPlusTwoAndTheArrowsAreSquaresOfItLessTwo) {
  RefPtr<TSimpleTabControlTheme> T = MarkedTheme();
  RefPtr<TTallTextDevice> Dev = New<TTallTextDevice>();
  RefPtr<TDrawFrame> Root = TDrawFrame::CreateRoot(Dev);
  EXPECT_EQ(T->GetTabHeight(Root.Get()), 20);
  EXPECT_EQ(T->GetTabHeight(nullptr), 22);
  EXPECT_EQ(T->GetHeaderRect(Root.Get(), {300, 200}, false, tp_Top), (TRect{0, 0, 300, 22}));
  EXPECT_EQ(T->GetHeaderRect(Root.Get(), {300, 200}, true, tp_Top), (TRect{0, 0, 260, 22}));
  EXPECT_EQ(T->GetHeaderRect(Root.Get(), {300, 200}, false, tp_Bottom), (TRect{0, 178, 300, 200}));
  EXPECT_EQ(T->GetArrowRect(Root.Get(), {300, 200}, 0, tp_Top), (TRect{280, 0, 300, 20}));
  EXPECT_EQ(T->GetArrowRect(Root.Get(), {300, 200}, 1, tp_Top), (TRect{260, 0, 280, 20}));
  EXPECT_EQ(T->GetPageRect({300, 200}, tp_Top), (TRect{6, 26, 294, 194}));
  EXPECT_EQ(T->GetPageRect({300, 200}, tp_Bottom), (TRect{6, 4, 294, 172}));
  EXPECT_EQ(T->GetTextInset({50, 20}), (TRect{7, 2, 43, 20}));
  EXPECT_EQ(T->GetTabWidth(30), 44);
  Root.Reset();
}

class TOtherTabTheme : public TSimpleTabControlTheme {};

TEST_F(TabTheme, OneThemeIsSharedPerStyleClassAndScale) {
  RefPtr<TControlStyles> S96 = New<TControlStyles>(GetStylesStore(0), 96.0f, 96.0f);
  RefPtr<TControlStyles> Other96 = New<TControlStyles>(GetStylesStore(0), 96.0f, 96.0f);
  RefPtr<TControlStyles> S120 = New<TControlStyles>(GetStylesStore(0), 120.0f, 120.0f);
  TFrameControlTheme* A = GetControlTheme(S96.Get(), u"tabctrl", TabControlThemeClass);
  ASSERT_NE(A, nullptr);
  EXPECT_NE(dynamic_cast<TSimpleTabControlTheme*>(A), nullptr);
  EXPECT_EQ(GetControlTheme(S96.Get(), u"tabctrl", TabControlThemeClass), A);
  EXPECT_EQ(GetControlTheme(Other96.Get(), u"tabctrl", TabControlThemeClass), A) << "same scheme and scale";
  TFrameControlTheme* B = GetControlTheme(S96.Get(), u"tabctrl", ControlThemeClassOf<TOtherTabTheme>());
  ASSERT_NE(B, nullptr);
  EXPECT_NE(B, A);
  EXPECT_NE(dynamic_cast<TOtherTabTheme*>(B), nullptr);
  TFrameControlTheme* C = GetControlTheme(S120.Get(), u"tabctrl", TabControlThemeClass);
  EXPECT_NE(C, A);
  EXPECT_EQ(C->Scale, 1.25f);
  EXPECT_EQ(GetControlTheme(nullptr, u"tabctrl", TabControlThemeClass), nullptr);
}

// ---------------------------------------------------------------------------------------------

// Tabs of the fixed-advance text: 7 pixels a character plus 7 at each side; tab height 12 + 4,
// header 18, arrows 16 x 16.
class Tabs : public LightSheetTest {
protected:
  TThemedTabControl* T = nullptr;
  TStyledClock SavedClock = nullptr;
  static inline int64_t Now = 0;
  static int64_t TestClock() { return Now; }

  void SetUp() override {
    SavedClock = std::exchange(StyledControlsClock, &TestClock);
    Now = 10000;
    LightSheetTest::SetUp();
    RefPtr<TFrameTabControl> Made = CreateTabControlHook(Root->CreateChildFrame());
    T = dynamic_cast<TThemedTabControl*>(Made.Detach());  // the root's child
    ASSERT_NE(T, nullptr);
    T->SetBoundsRect({0, 0, 300, 200});
  }
  void TearDown() override {
    T = nullptr;
    LightSheetTest::TearDown();
    StyledControlsClock = SavedClock;
  }
  // Pages with the given captions.
  void AddPages(std::initializer_list<const char16_t*> Captions) {
    for (const char16_t* C : Captions) T->AddPage()->GetTabCaption()->SetCaption(C);
  }
  TThemedPage* Page(int32_t I) { return T->Pages[size_t(I)]; }
  TThemedTabButton* Tab(int32_t I) { return Page(I)->TabButton; }
  TRect TabRect(int32_t I) { return Tab(I)->GetBoundsRect(); }
  int32_t Active() {
    for (int32_t I = 0; I < T->GetPageCount(); ++I)
      if (T->ActivePage == Page(I)) return I;
    return -1;
  }
  bool ButtonDown = false;
  void Mouse(int32_t X, int32_t Y, TMouseKind Kind) {
    TPoint P{X, Y};
    const TMouseButton Button = Kind == TMouseKind::Down || Kind == TMouseKind::Up ? TMouseButton::Left : TMouseButton::None;
    if (Kind == TMouseKind::Down) ButtonDown = true;
    if (Kind == TMouseKind::Up) ButtonDown = false;
    Dev->DispatchMouse(Root->Frame, P, {P.X + 1000, P.Y + 500}, uint8_t(ButtonDown ? ss_Left : 0), Kind, Button,
                       true);
  }
  void Click(int32_t X, int32_t Y) {
    Mouse(X, Y, TMouseKind::Move);
    Mouse(X, Y, TMouseKind::Down);
    Mouse(X, Y, TMouseKind::Up);
  }
  bool Press(uint16_t Key, uint8_t Shift, uint8_t Kind = kk_Down) { return SendKey(Root.Get(), Key, Kind, Shift); }
};

TEST_F(Tabs, TheReservedValueIsZero) {
  AddPages({u"AAAA"});
  EXPECT_EQ(static_cast<TFrameTabControl*>(T)->GetReserved(), 0);
}

TEST_F(Tabs, StripTabsSitAtTheirPreferredWidthsOnTheHeadersFoot) {
  AddPages({u"AAAA", u"BBBB", u"CCCC"});
  ASSERT_EQ(Tab(0)->PreferredTabWidth(), 4 * 7 + 14);
  EXPECT_EQ(TabRect(0), (TRect{0, 2, 42, 18}));
  EXPECT_EQ(TabRect(1), (TRect{42, 2, 84, 18}));
  EXPECT_EQ(TabRect(2), (TRect{84, 2, 126, 18}));
  EXPECT_FALSE(T->Arrows[0]->Shown);
  EXPECT_FALSE(T->Arrows[1]->Shown);
  // Pages fill the page rectangle; none is shown until one is selected.
  EXPECT_EQ(Page(0)->GetBoundsRect(), (TRect{6, 26, 294, 194}));
  EXPECT_EQ(T->ActivePage, nullptr);
  // A fixed tab width replaces the preferred one.
  T->SetTabWidth(50);
  EXPECT_EQ(TabRect(2), (TRect{100, 2, 150, 18}));
  // Tabs at the bottom hang from the header's top.
  T->SetTabPosition(tp_Bottom);
  EXPECT_EQ(TabRect(0).Top, 200 - 18);
  EXPECT_EQ(Page(0)->GetBoundsRect(), (TRect{6, 4, 294, 172}));
}

TEST_F(Tabs, CentredTabsThatNoLongerFitAlignLeftBesideBothArrows) {
  AddPages({u"AAAA", u"BBBB", u"CCCC"});
  T->SetTabAlign(ta_Center);
  T->Relayout();
  EXPECT_EQ(TabRect(0).Left, (300 - 126) / 2);
  EXPECT_EQ(TabRect(2).Right, (300 - 126) / 2 + 126);
  EXPECT_FALSE(T->Arrows[0]->Shown);
  T->SetBoundsRect({0, 0, 100, 200});
  EXPECT_TRUE(T->Arrows[0]->Shown);
  EXPECT_TRUE(T->Arrows[1]->Shown);
  EXPECT_EQ(T->Arrows[0]->GetBoundsRect(), (TRect{84, 0, 100, 18}));
  EXPECT_EQ(T->Arrows[1]->GetBoundsRect(), (TRect{68, 0, 84, 18}));
  EXPECT_EQ(TabRect(0).Left, 0) << "left aligned";
  // The row ends where the arrows begin: the second tab is cut there, the third out of view.
  EXPECT_EQ(Tab(0)->ClipFlags, 0);
  EXPECT_EQ(Tab(1)->ClipFlags, cf_CutRight);
  EXPECT_TRUE(Page(2)->OutOfView);
  // Wide enough again: centred, no arrows.
  T->SetBoundsRect({0, 0, 300, 200});
  EXPECT_EQ(TabRect(0).Left, (300 - 126) / 2);
  EXPECT_FALSE(T->Arrows[0]->Shown);
  EXPECT_FALSE(Page(2)->OutOfView);
}

TEST_F(Tabs, EdgeShapesMarkTheFirstAndLastTabsAndALoneOne) {
  AddPages({u"AAAA"});
  EXPECT_EQ(Tab(0)->EdgeShape, es_Single);
  AddPages({u"BBBB", u"CCCC"});
  EXPECT_EQ(Tab(0)->EdgeShape, es_FirstAtEdge) << "touches the header's left edge";
  EXPECT_EQ(Tab(1)->EdgeShape, es_Middle);
  EXPECT_EQ(Tab(2)->EdgeShape, es_Last);
  T->SetTabAlign(ta_Center);
  T->Relayout();
  EXPECT_EQ(Tab(0)->EdgeShape, es_First);
  EXPECT_EQ(Tab(2)->EdgeShape, es_Last);
  T->SetTabAlign(ta_Left);
  T->SetBoundsRect({0, 0, 126, 200});  // the row exactly as wide as the tabs
  EXPECT_EQ(Tab(2)->EdgeShape, es_LastAtEdge);
  // A hidden tab leaves the others to shape the row.
  Page(1)->SetTabVisible(false);
  Page(2)->SetTabVisible(false);
  EXPECT_EQ(Tab(0)->EdgeShape, es_Single);
}

TEST_F(Tabs, JustifiedTabsShareTheRowExactly) {
  for (int32_t N : {3, 6, 7}) {
    SCOPED_TRACE(N);
    while (T->GetPageCount() < N) AddPages({u"Alpha"});
    T->SetTabLayout(tl_Justified);
    T->SetBoundsRect({0, 0, 100, 200});
    T->Relayout();
    int32_t Sum = 0, Right = 0;
    for (int32_t I = 0; I < N; ++I) {
      EXPECT_EQ(TabRect(I).Left, Right) << "tab " << I << " follows the previous one";
      Right = TabRect(I).Right;
      Sum += TabRect(I).Width();
      EXPECT_NEAR(TabRect(I).Width(), 100.0 / N, 1.0) << "tab " << I;
      EXPECT_EQ(Tab(I)->ClipFlags, 0);
    }
    EXPECT_EQ(Sum, 100);
    EXPECT_EQ(Right, 100);
    EXPECT_FALSE(T->Arrows[0]->Shown);
    EXPECT_EQ(Tab(0)->EdgeShape, es_FirstAtEdge);
    EXPECT_EQ(Tab(N - 1)->EdgeShape, es_LastAtEdge);
  }
  EXPECT_EQ(TabRect(0).Width() + TabRect(1).Width() + TabRect(2).Width(), 43) << "33 + 33 + 34 for three";
  // A row wide enough for the preferred widths lays the tabs out as a strip.
  T->SetBoundsRect({0, 0, 600, 200});
  EXPECT_EQ(TabRect(1), (TRect{49, 2, 98, 18}));
}

TEST_F(Tabs, ThreeJustifiedTabsInAHundredPixelsAre33And33And34) {
  AddPages({u"Alpha", u"Beta", u"Gamma"});
  T->SetTabLayout(tl_Justified);
  T->SetBoundsRect({0, 0, 100, 200});
  EXPECT_EQ(TabRect(0), (TRect{0, 2, 33, 18}));
  EXPECT_EQ(TabRect(1), (TRect{33, 2, 66, 18}));
  EXPECT_EQ(TabRect(2), (TRect{66, 2, 100, 18}));
}

TEST_F(Tabs, ClickingATabSelectsItsPageWhichAloneIsShownAndEnabled) {
  AddPages({u"AAAA", u"BBBB", u"CCCC"});
  RefPtr<TEventRecorder> Rec = New<TEventRecorder>();
  T->SetName(u"T");
  Rec->Watch(T, {fc_Changed});
  Click(50, 10);
  EXPECT_EQ(Active(), 1);
  EXPECT_EQ(Rec->Events, (std::vector<std::string>{"T:1"}));
  EXPECT_TRUE(Page(1)->Frame->IsVisible());
  EXPECT_TRUE(Page(1)->IsEnabled());
  EXPECT_FALSE(Page(0)->Frame->IsVisible());
  EXPECT_FALSE(Page(0)->IsEnabled());
  EXPECT_TRUE(Page(1)->Selected);
  // The selected tab's caption is lifted.
  EXPECT_EQ(Tab(1)->Caption->GetPosition().Y, 0);
  EXPECT_EQ(Tab(0)->Caption->GetPosition().Y, 2);
  Click(10, 10);
  EXPECT_EQ(Active(), 0);
  EXPECT_FALSE(Page(1)->Frame->IsVisible());
  EXPECT_FALSE(Page(1)->IsEnabled());
  EXPECT_EQ(Tab(1)->Caption->GetPosition().Y, 2);
  // Clicking the selected tab again changes nothing.
  Rec->Events.clear();
  Click(10, 10);
  EXPECT_TRUE(Rec->Events.empty());
  // Below the tabs nothing is a tab.
  Click(150, 10);
  EXPECT_EQ(Active(), 0);
}

TEST_F(Tabs, CtrlTabStepsThroughVisibleTabsAndWrapsAtBothEnds) {
  AddPages({u"A", u"B", u"C", u"D"});
  Root->SetFocusedChild(T);
  // Without an active page the first tab shown is chosen.
  Page(0)->SetTabVisible(false);
  EXPECT_TRUE(Press(TabKey, ss_Ctrl));
  EXPECT_EQ(Active(), 1);
  Page(0)->SetTabVisible(true);
  Page(2)->SetTabVisible(false);
  struct TStep {
    uint8_t Shift;
    int32_t Then;
  };
  const TStep Steps[] = {{ss_Ctrl, 3}, {ss_Ctrl, 0}, {ss_Ctrl, 1}, {ss_Ctrl | ss_Shift, 0},
                         {ss_Ctrl | ss_Shift, 3}, {ss_Ctrl | ss_Shift, 1}};
  for (const TStep& S : Steps) {
    EXPECT_TRUE(Press(TabKey, S.Shift));
    EXPECT_EQ(Active(), S.Then) << int(S.Shift);
  }
  // Other keys pass: Alt+Ctrl+Tab is nobody's, and the character 9 with Ctrl is Ctrl+I.
  EXPECT_EQ(Active(), 1);
  EXPECT_FALSE(Press(TabKey, ss_Ctrl | ss_Alt));
  EXPECT_FALSE(Press(TabKey, ss_Ctrl, kk_Char));
  EXPECT_EQ(Active(), 1);
}

TEST_F(Tabs, TheFocusFollowsTheSelectedPageWhenThePageHeldIt) {
  AddPages({u"A", u"B"});
  T->SelectPage(Page(0));
  Root->SetFocusedChild(T);
  T->SetFocusedChild(Page(0));
  EXPECT_TRUE(Press(TabKey, ss_Ctrl));
  EXPECT_EQ(Active(), 1);
  EXPECT_EQ(T->FocusedChild, Page(1));
}

TEST_F(Tabs, HoldingAnArrowStepsEvery120MsAndReleasingOverItStepsOnceMore) {
  AddPages({u"AAAA", u"BBBB", u"CCCC", u"DDDD", u"EEEE", u"FFFF"});
  T->SetBoundsRect({0, 0, 100, 200});
  TThemedTabArrow* A = T->Arrows[ad_TowardEnd];
  A->SetName(u"Arrow");
  RefPtr<TEventRecorder> Rec = New<TEventRecorder>();
  Rec->Watch(A, {fc_Click});
  Mouse(92, 8, TMouseKind::Move);
  Mouse(92, 8, TMouseKind::Down);
  EXPECT_TRUE(A->Held);
  EXPECT_TRUE(Rec->Events.empty()) << "pressing does not step";
  const std::pair<int64_t, size_t> Ticks[] = {{60, 0}, {119, 0}, {120, 1}, {200, 1}, {239, 1}, {240, 2}, {361, 3}};
  for (const auto& [Ms, Steps] : Ticks) {
    Now = 10000 + Ms;
    Dev->ProcessTicks();
    EXPECT_EQ(Rec->Events.size(), Steps) << Ms << " ms";
  }
  Now = 10400;
  Mouse(92, 8, TMouseKind::Up);
  EXPECT_EQ(Rec->Events.size(), 4u) << "the release over the arrow steps once more";
  EXPECT_FALSE(A->Held);
  Now = 10800;
  Dev->ProcessTicks();
  EXPECT_EQ(Rec->Events.size(), 4u);
  // Released away from the arrow: no step.
  Mouse(92, 8, TMouseKind::Move);
  Mouse(92, 8, TMouseKind::Down);
  Mouse(40, 100, TMouseKind::Move);
  Mouse(40, 100, TMouseKind::Up);
  EXPECT_EQ(Rec->Events.size(), 4u);
  EXPECT_FALSE(A->Pressed);
  // Released outside the window: the device ends the capture with an up at the first move it
  // sees, which came with no move inside the arrow's reach before it.
  Mouse(92, 8, TMouseKind::Move);
  Mouse(92, 8, TMouseKind::Down);
  ButtonDown = false;
  Mouse(40, 100, TMouseKind::Move);
  EXPECT_EQ(Rec->Events.size(), 4u);
  EXPECT_FALSE(A->Pressed);
  EXPECT_FALSE(A->Held);
}

TEST_F(Tabs, ArrowsScrollTabByTabAndLeaveNoRoomAfterTheLastTab) {
  AddPages({u"AAAA", u"BBBB", u"CCCC"});
  T->SetBoundsRect({0, 0, 100, 200});  // room for 68 pixels of tabs
  const int32_t RowEnd = 68;
  TThemedTabArrow* Next = T->Arrows[ad_TowardEnd];
  TThemedTabArrow* Prev = T->Arrows[ad_TowardStart];
  Next->Click();
  // The cut second tab comes into view with 12 pixels of the third.
  EXPECT_EQ(T->ScrollOffset, 84 - RowEnd + 12);
  EXPECT_EQ(Tab(1)->ClipFlags, 0);
  EXPECT_EQ(Tab(0)->ClipFlags, cf_CutLeft);
  EXPECT_EQ(Tab(2)->ClipFlags, cf_CutRight);
  Next->Click();
  // The last tab ends at the row's end.
  EXPECT_EQ(T->ScrollOffset, 126 - RowEnd);
  EXPECT_EQ(TabRect(2).Right, RowEnd);
  EXPECT_TRUE(Page(0)->OutOfView);
  Next->Click();
  EXPECT_EQ(T->ScrollOffset, 126 - RowEnd) << "nothing beyond the last tab";
  // Widening the control pulls the row back rather than leaving room after the last tab.
  T->SetBoundsRect({0, 0, 110, 200});
  EXPECT_EQ(TabRect(2).Right, RowEnd + 10);
  EXPECT_EQ(T->ScrollOffset, 126 - RowEnd - 10);
  // Back toward the start: the first tab comes whole, at the row's start.
  Prev->Click();
  Prev->Click();
  EXPECT_EQ(T->ScrollOffset, 0);
  EXPECT_EQ(TabRect(0).Left, 0);
  EXPECT_FALSE(Page(0)->OutOfView);
  EXPECT_EQ(Tab(0)->ClipFlags, 0);
}

TEST_F(Tabs, PressingAPartlyHiddenTabScrollsItIntoViewBeforeSelectingIt) {
  AddPages({u"AAAA", u"BBBB", u"CCCC"});
  T->SetBoundsRect({0, 0, 100, 200});
  ASSERT_EQ(Tab(1)->ClipFlags, cf_CutRight);
  Click(60, 10);
  EXPECT_EQ(Active(), 1);
  EXPECT_EQ(Tab(1)->ClipFlags, 0);
  EXPECT_EQ(T->ScrollOffset, 84 - 68 + 12);
  // A tab out of view is not hit, and selecting its page by key scrolls to it.
  Root->SetFocusedChild(T);
  EXPECT_TRUE(Press(TabKey, ss_Ctrl));
  EXPECT_EQ(Active(), 2);
  EXPECT_FALSE(Page(2)->OutOfView);
  EXPECT_EQ(Tab(2)->ClipFlags, 0);
  EXPECT_EQ(TabRect(2).Right, 68);
}

TEST_F(Tabs, AutoSizeFollowsThePagesContentButNotBelowFiftyPixels) {
  AddPages({u"A", u"B"});
  T->SetAutoSize(as_Width | as_Height);
  NewChildControl<TLogControl>(Page(0), u"Big", TRect{0, 0, 300, 150});
  EXPECT_EQ(T->PageRect().Width(), 300);
  EXPECT_EQ(T->PageRect().Height(), 150);
  NewChildControl<TLogControl>(T->CommonPage, u"Wide", TRect{0, 0, 400, 20});
  EXPECT_EQ(T->PageRect().Width(), 400);
  auto* Small = Page(1)->Children.empty() ? NewChildControl<TLogControl>(Page(1), u"S", TRect{0, 0, 5, 5}) : nullptr;
  ASSERT_NE(Small, nullptr);
  EXPECT_EQ(T->Width, 412);
  // Only the content counts: with small content the control shrinks, to 50 x 50 at least.
  Page(0)->Children[0]->SetBoundsRect({0, 0, 5, 5});
  T->CommonPage->Children[0]->SetBoundsRect({0, 0, 5, 5});
  EXPECT_EQ(T->Width, 50);
  EXPECT_EQ(T->Height, 50);
  // A page whose tab is hidden can still be shown: its content counts.
  Page(1)->SetTabVisible(false);
  Small->SetBoundsRect({0, 0, 200, 100});
  EXPECT_EQ(T->PageRect().Width(), 200);
  EXPECT_EQ(T->PageRect().Height(), 100);
}

TEST_F(Tabs, ThePaintDrawsThePageFrameThenTheTabsWithTheSelectedOneLast) {
  AddPages({u"AAAA", u"BBBB"});
  T->SelectPage(Page(0));
  // Records the images drawn and where.
  class TImageCanvas : public TRecordingCanvas {
  public:
    std::vector<std::pair<TImage*, TPoint>> Drawn;
    void DrawImage(TImage* I, const TRect&, int32_t X, int32_t Y) override { Drawn.push_back({I, {X, Y}}); }
  } Canvas;
  Canvas.ClipRect = {0, 0, 600, 400};
  T->Paint(&Canvas);
  ASSERT_EQ(Canvas.Drawn.size(), 3u);
  EXPECT_EQ(Canvas.Drawn[0].first, T->HeaderImage.Get());
  EXPECT_EQ(Canvas.Drawn[1].first, Tab(1)->Image.Get());
  EXPECT_EQ(Canvas.Drawn[1].second, (TPoint{42, 2}));
  EXPECT_EQ(Canvas.Drawn[2].first, Tab(0)->Image.Get());
  EXPECT_EQ(Canvas.Drawn[2].second, (TPoint{0, 0})) << "the selected tab at the edge: 2 pixels up only";
  EXPECT_EQ(Tab(0)->Image->Params.Width, 42);
  EXPECT_EQ(Tab(0)->Image->Params.Height, 20);
  // Hovering a tab draws it anew.
  TImage* Before = Tab(1)->Image.Get();
  Mouse(50, 10, TMouseKind::Move);
  EXPECT_TRUE(Tab(1)->Hover);
  EXPECT_EQ(Tab(1)->Image, nullptr);
  Canvas.Drawn.clear();
  T->Paint(&Canvas);
  EXPECT_NE(Tab(1)->Image.Get(), Before);
}

TEST_F(Tabs, OnScreenTheSelectedTabsFootCoversThePageFrameAndCutTabsEndAtTheArrows) {
  // Captionless tabs of a fixed width: the software drawer takes no fake text.
  AddPages({u"", u"", u""});
  T->SetTabWidth(42);
  T->SelectPage(Page(0));
  T->SetBoundsRect({0, 0, 100, 60});
  const TRect All{0, 0, 100, 60};
  RefPtr<testsupport::TMemoryDrawer> Drawer = New<testsupport::TMemoryDrawer>();
  Drawer->SetTarget(nullptr, All);
  RefPtr<TDevDrawSurface> Surface = New<TDevDrawSurface>(Drawer);
  Drawer->Clear(0);
  Drawer->Invalidate(All);
  Surface->ClipRect = All;
  Dev->UpdateClips(Root->Frame, {0, 0}, All);
  Dev->PaintTree(Surface.Get(), Root->Frame, {0, 0}, All);
  TRect Done;
  Drawer->EndPaint(Done);
  auto Rgb = [&](int32_t X, int32_t Y) { return Drawer->Rgb(X, Y); };
  // The drawer's blend of opaque images may land one step off a colour.
  auto Near = [](uint32_t A, uint32_t B) {
    for (int32_t Shift : {0, 8, 16})
      if (std::abs(int32_t((A >> Shift) & 0xFF) - int32_t((B >> Shift) & 0xFF)) > 2) return false;
    return true;
  };
  TColorStyles* S = T->Theme->Styles.Get();
  const uint32_t HiLightRgb = S->HiLight3D & 0xFFFFFF, FillRgb = S->DefFone & 0xFFFFFF;
  ASSERT_NE(HiLightRgb, FillRgb);
  // The page frame's top line starts at the header's foot (row 18); under the selected first
  // tab (x 0 to 41) its two rows are the tab's fill instead.
  EXPECT_PRED2(Near, Rgb(60, 18), HiLightRgb) << "beside the selected tab";
  EXPECT_PRED2(Near, Rgb(20, 18), FillRgb);
  EXPECT_PRED2(Near, Rgb(20, 19), FillRgb);
  EXPECT_PRED2(Near, Rgb(20, 0), HiLightRgb) << "the selected tab's top line, lifted two pixels";
  EXPECT_PRED2(Near, Rgb(50, 2), HiLightRgb) << "the second tab's top line";
  // The second tab is cut where the arrows begin (x 68); the arrows draw their black glyphs.
  EXPECT_EQ(Tab(1)->ClipFlags, cf_CutRight);
  bool Glyph = false;
  for (int32_t Y = 0; Y < 16; ++Y)
    for (int32_t X = 84; X < 100; ++X) Glyph = Glyph || Rgb(X, Y) == 0;
  EXPECT_TRUE(Glyph);
  Surface.Reset();
  Drawer.Reset();
}

TEST_F(Tabs, APageFreedOnItsOwnTakesItsTabAndTheControlFreesEverything) {
  AddPages({u"A", u"B", u"C"});
  T->SelectPage(Page(1));
  TThemedPage* Gone = Page(1);
  const int32_t Before = T->ChildCount();
  Release(Gone);
  EXPECT_EQ(T->GetPageCount(), 2);
  EXPECT_EQ(T->ActivePage, nullptr);
  EXPECT_EQ(T->ChildCount(), Before - 2);
  EXPECT_EQ(TabRect(1).Left, TabRect(0).Right);
}

}  // namespace
}  // namespace app::testing
