// The slide object: timing from [Times], backgrounds from the slide or the show-wide keys,
// stretching of authored key times ("ScaleTimes"), the background picture reduced for its tile
// and tiled from the slide's centre, the extent pass, objects that fail to prepare (logged, the
// others prepared), and the drawing of backgrounds, under-objects and children by the scene
// drawer on the recording back end, for slides, dialogs and the custom-transition filter; and
// slides with graded pictures prepared on a loading thread while the renderer is replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "imaging/kvColorProfile.h"
#include "render3d/tests/SceneTestSupport.h"
#include "show/objects/QorSlideEffect.h"
#include "show/kvQorUtils.h"
#include "show/objects/kvQorButton.h"
#include "show/objects/kvQorDialogs.h"
#include "show/objects/kvQorImage.h"
#include "show/tests/SlideTestSupport.h"
#include "transitions/generators/ColorGradeGenerator.h"

namespace app::show_test {
namespace {

using testsupport::TProjectBuilder;

class SlideObjectTest : public SlideTest {};

TEST_F(SlideObjectTest, TimePointsFromTheTimesSection) {
  TTestShow Show(SlideShowProject({5000, 9000, 12000}, {{}, {}, {}}));
  RefPtr<TSlideProducer> P = Show.Producer();
  TIniFile* Project = Show.Source->Project.Get();
  struct TCase {
    int32_t Index;
    double Start, End;
  };
  for (const TCase& C : {TCase{0, 0, 5000}, TCase{1, 5000, 9000}, TCase{2, 9000, 12000}, TCase{3, 12000, 12000},
                         TCase{-1, 0, 0}}) {
    SCOPED_TRACE(C.Index);
    RefPtr<TQorSlide> S = New<TQorSlide>(P->Host.Get(), 0, P.Get());
    S->ReadSlide(Project->FindSection(u"Main"), Project->FindSection(u"Slide1"), Project->FindSection(u"Times"), false,
                 C.Index, 300, 700, false);
    EXPECT_DOUBLE_EQ(S->GetTimePoint(0), C.Start);
    EXPECT_DOUBLE_EQ(S->GetTimePoint(1), C.Start + 300);
    EXPECT_DOUBLE_EQ(S->GetTimePoint(2), C.End);
    EXPECT_DOUBLE_EQ(S->GetTimePoint(3), C.End + 700);
    EXPECT_THROW(S->GetTimePoint(4), EAssertionFailed);
  }
  EXPECT_THROW(New<TQorSlide>(nullptr, 0, P.Get()), EAssertionFailed);
}

TEST_F(SlideObjectTest, BackgroundKeys) {
  struct TCase {
    const char16_t* Name;
    std::function<void(TProjectBuilder&)> Main, Slide;
    uint8_t Style;
    TFColor Color1, Color2;
    std::u16string File;
    float Size;
  };
  const TFColor Black{}, Red{0, 0, 255}, Blue{255, 0, 0};
  const TCase Cases[] = {
      {u"show-wide gradient",
       [](TProjectBuilder& B) {
         B.Key(u"opt_bstyle", 3).Key(u"opt_bcolorstyle", 1).Key(u"opt_bcolor1", 0x0000FF).Key(u"opt_bcolor2", 0xFF0000);
       },
       [](TProjectBuilder& B) { B.Key(u"bstyle", 0); }, bs_VGradient, Red, Blue, u"", 100},
      {u"own plain colour", {}, [](TProjectBuilder& B) { B.Key(u"bstyle", 1).Key(u"bcolor", 0xFF0000); }, bs_Color,
       Blue, Black, u"", 100},
      {u"picture without a name", {}, [](TProjectBuilder& B) { B.Key(u"bstyle", 2).Key(u"bfn", u"").Key(u"bsize", u"50"); },
       bs_Color, Black, Black, u"", 50},
      {u"picture", {}, [](TProjectBuilder& B) { B.Key(u"bstyle", 2).Key(u"bfn", u"a.png"); }, bs_Image, Black, Black,
       u"a.png", 100},
      {u"gradient style 0", {}, [](TProjectBuilder& B) { B.Key(u"bstyle", 3).Key(u"bcolorstyle", 0).Key(u"bcolor1", 255); },
       bs_Color, Black, Black, u"", 100},
      {u"horizontal gradient", {},
       [](TProjectBuilder& B) { B.Key(u"bstyle", 3).Key(u"bcolorstyle", 2).Key(u"bcolor2", 255); }, bs_HGradient, Black,
       Red, u"", 100},
      {u"unknown style", {}, [](TProjectBuilder& B) { B.Key(u"bstyle", 9).Key(u"bcolor", 255); }, bs_Color, Black,
       Black, u"", 100},
      {u"damaged size", {}, [](TProjectBuilder& B) { B.Key(u"bstyle", 2).Key(u"bfn", u"a.png").Key(u"bsize", u"x"); },
       bs_Image, Black, Black, u"a.png", 100},
  };
  const bool SavedOff = ColorManagementOff.exchange(true);
  ScopeExit Restore([SavedOff] { ColorManagementOff = SavedOff; });
  for (const TCase& C : Cases) {
    SCOPED_TRACE(ExceptionTextToUtf8(C.Name));
    TTestSlide Slide;
    Slide.Keys = C.Slide;
    TTestShow Show(SlideShowProject({5000}, {Slide}, C.Main));
    RefPtr<TDrawContainer> Made = Show.Producer()->Produce(0);
    ASSERT_NE(Made->Slide, nullptr);
    const TSlideBackground& B = Made->Slide->Background;
    EXPECT_EQ(B.Style, C.Style);
    EXPECT_EQ(B.Color1, C.Color1);
    EXPECT_EQ(B.Color2, C.Color2);
    EXPECT_EQ(B.DrawColor1, C.Color1);
    EXPECT_EQ(B.FileName, C.File);
    EXPECT_FLOAT_EQ(B.SizePercent, C.Size);
  }
}

// The extent pass sets every object to each key time it visits: all of them, in the order
// found, while that stays within its bound; else as many as the bound allows, from the first
// to the last in ascending order, evenly spread (a time that is not a number is never one).
TEST_F(SlideObjectTest, TheExtentPassVisitsABoundedNumberOfKeyTimes) {
  const std::vector<double> Few = {500, 0, 2000, 1000};
  EXPECT_EQ(ExtentPassTimes(Few, 3), Few);
  EXPECT_EQ(ExtentPassTimes(Few, MaxExtentPassUpdates / 4), Few);
  EXPECT_EQ(ExtentPassTimes(Few, MaxExtentPassUpdates / 3), (std::vector<double>{0, 1000, 2000}));
  EXPECT_EQ(ExtentPassTimes(Few, MaxExtentPassUpdates * 10), (std::vector<double>{0, 2000}));
  std::vector<double> Many;
  for (int32_t I = 1000; I >= 0; --I) Many.push_back(I);
  Many.push_back(std::nan(""));
  const std::vector<double> Eleven = ExtentPassTimes(Many, MaxExtentPassUpdates / 11);
  ASSERT_EQ(Eleven.size(), 11u);
  for (size_t I = 0; I < Eleven.size(); ++I) EXPECT_EQ(Eleven[I], double(I * 100));
  // A slide within the bound visits every key time of its tree.
  TTestShow Show(SlideShowProject({5000}, {TTestSlide(u"quick", 0)}));
  RefPtr<TSlideProducer> P = Show.Producer();
  TIniFile* Project = Show.Source->Project.Get();
  TIniObject* Root = GetObjectRoot(Project->FindSection(u"Slide1"));
  for (int32_t I = 0; I < 3; ++I) {
    RefPtr<TIniObject> Box = New<TIniObject>(Root, u"b" + IntToStr(I), u"Box");
    Box->WriteString(u"GUID", u"{b" + IntToStr(I) + u"}");
    for (int32_t K = 0; K < 4; ++K) New<TIniObject>(Box.Get(), u"K", u"KeyPoint")->WriteString(u"Time", IntToStr(K * 100 + I));
  }
  RefPtr<TDrawContainer> C = P->Produce(0);
  ASSERT_TRUE(C->Slide);
  C->Slide->RunSlideExtentPass();
  EXPECT_EQ(C->Slide->KeyTimes.size(), 12u);
  EXPECT_EQ(C->Slide->ExtentTimes, C->Slide->KeyTimes);
}

TEST_F(SlideObjectTest, ScaleTimesStretchesAuthoredKeyTimes) {
  struct TCase {
    int32_t Mode;
    const char16_t* Times;
    double Factor;
  };
  // A 6000 ms slide with a 2000 ms outgoing transition: 8000 ms in all.
  for (const TCase& C : {TCase{1, u"4000,1000,1000", 1.6}, TCase{2, u"4000, 1000, 1000", 1.5}, TCase{1, u"0,0,0", 1},
                         TCase{0, u"4000,1000,1000", 1}, TCase{2, u"x", 1}}) {
    SCOPED_TRACE(C.Mode);
    TTestSlide S;
    S.Keys = [&C](TProjectBuilder& B) { B.Key(u"ScaleMode", C.Mode).Key(u"ScaleTimes", C.Times); };
    S.Objects = [](TProjectBuilder& B) {
      ObjectBlock(B, u"a", u"Box", [](TProjectBuilder& K) {
        K.Object(u"k1", u"KeyPoint").EndObject().Object(u"k2", u"KeyPoint").Key(u"Time", 4000).EndObject();
      });
    };
    TTestSlide Next{u"dissolve", 2000};
    TTestShow Show(SlideShowProject({6000, 9000}, {S, Next}));
    TFactoryScope Factory;
    RefPtr<TDrawContainer> Made = Show.Producer()->Produce(0);
    ASSERT_NE(Made->Slide, nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(Made->Slide->Props->TimeScale), static_cast<float>(C.Factor));
    EXPECT_EQ(Made->Slide->Props->Times.SlideDuration, 8000);
  }
}

// The middle of an object's quad on the slide.
TPoint MiddleOf(TQorObject* O) {
  T3DPoint C[4];
  O->GetCorners(C, 3, 0);
  return {static_cast<int32_t>((C[0].X + C[2].X) / 2), static_cast<int32_t>((C[0].Y + C[2].Y) / 2)};
}

// A custom-style button whose action goes to the next slide, over a box without an action.
struct TMouseSlide {
  TTestShow Show;
  RefPtr<TDrawContainer> Made;
  TQorSlide* Slide = nullptr;
  TQorButton* Button = nullptr;

  static TProjectBuilder Project() {
    TTestSlide S;
    S.Objects = [](TProjectBuilder& B) {
      ObjectBlock(B, u"box", u"Box", [](TProjectBuilder& K) { K.Key(u"Action", u"prevslide"); });
      ObjectBlock(B, u"btn", u"Button", [](TProjectBuilder& K) {
        K.Key(u"Action", u"nextslide").Key(u"Theme", u"CustomBtn:{}");
        K.Object(u"k", u"KeyPoint").Key(u"Scale", u"20,20").EndObject();
      });
    };
    return SlideShowProject({5000}, {S});
  }
  TMouseSlide() : Show(Project()) {
    Made = Show.Producer({1000, 1000})->Produce(0);
    Slide = Made->Slide.Get();
    if (!Slide) return;
    Made->SetTime(1000, true);
    Button = dynamic_cast<TQorButton*>(Slide->GetChild(1));
  }
};

TEST_F(SlideObjectTest, AButtonsActionNeedsAPressAndAReleaseOnIt) {
  TMouseSlide T;
  ASSERT_NE(T.Slide, nullptr);
  ASSERT_NE(T.Button, nullptr) << "made by the installed factory";
  const TPoint At = MiddleOf(T.Button);
  TQorActionInfo Action;
  // A release without a press on the button does nothing.
  EXPECT_EQ(ProcessObjectMouseEvent(T.Slide, 0, At.X, At.Y, TMouseButton::Left, TMouseKind::Up, Action, true), T.Button);
  EXPECT_EQ(Action.Kind, TQorActionKind::None);
  EXPECT_EQ(ProcessObjectMouseEvent(T.Slide, 0, At.X, At.Y, TMouseButton::Left, TMouseKind::Down, Action, true), T.Button);
  EXPECT_EQ(T.Button->ButtonState, 2);
  EXPECT_EQ(Action.Kind, TQorActionKind::None);
  EXPECT_EQ(ProcessObjectMouseEvent(T.Slide, 0x10, At.X, At.Y, TMouseButton::Left, TMouseKind::Up, Action, true), T.Button);
  EXPECT_EQ(Action.Kind, TQorActionKind::NextSlide);
  EXPECT_EQ(T.Button->ButtonState, 1);
  // Disabled routing only resets the faces.
  EXPECT_EQ(ProcessObjectMouseEvent(T.Slide, 0, At.X, At.Y, TMouseButton::Left, TMouseKind::Down, Action, false), nullptr);
  EXPECT_EQ(T.Button->ButtonState, 0);
}

TEST_F(SlideObjectTest, AModifierKeyOnlyResetsTheHoverStates) {
  TMouseSlide T;
  ASSERT_NE(T.Button, nullptr);
  const TPoint At = MiddleOf(T.Button);
  TQorActionInfo Action;
  ProcessObjectMouseEvent(T.Slide, 0, At.X, At.Y, TMouseButton::None, TMouseKind::Move, Action, true);
  EXPECT_EQ(T.Button->ButtonState, 1) << "hovered";
  ProcessObjectMouseEvent(T.Slide, 0x10, At.X, At.Y, TMouseButton::None, TMouseKind::Move, Action, true);
  EXPECT_EQ(T.Button->ButtonState, 2) << "moved with the left button held";
  EXPECT_EQ(ProcessObjectMouseEvent(T.Slide, 0x14, At.X, At.Y, TMouseButton::None, TMouseKind::Move, Action, true), nullptr);
  EXPECT_EQ(T.Button->ButtonState, 0);
  EXPECT_EQ(Action.Kind, TQorActionKind::None);
}

// A slide of 1920 x 1080 in a view of that size.
class SlideDrawTest : public scene_test::SceneTest {
protected:
  static void SetUpTestSuite() {
    SceneTest::SetUpTestSuite();
    SlideTest::SetUpTestSuite();
  }
  void SetUp() override {
    SceneTest::SetUp();
    Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
  }
  void TearDown() override {
    Drawer.Reset();
    SceneTest::TearDown();
  }
  // Fills (draws without texture) in drawing order, by their first vertex colour.
  std::vector<uint32_t> FillColors(size_t From = 0) {
    std::vector<uint32_t> R;
    for (size_t I = From; I < Log()->Draws.size(); ++I) {
      const scene_test::TRecordedDraw& D = Log()->Draws[I];
      if (!D.Vertices.empty() && (D.Stages.empty() || D.Stages[0].TextureId == 0)) R.push_back(D.Vertices[0].Color);
    }
    return R;
  }
  RefPtr<T3DDrawer> Drawer;
};

TEST_F(SlideDrawTest, ABigBackgroundIsHalvedOnceAndTiledThreeByThree) {
  TTestSlide S;
  S.Keys = [](TProjectBuilder& B) { B.Key(u"bstyle", 2).Key(u"bfn", u"big.png").Key(u"bsize", 100); };
  TTestShow Show(SlideShowProject({5000}, {S}));
  Show.Pictures.Table[u"big.png"] = {{4000, 3000}, 0xFF336699};
  {
    RefPtr<TDrawContainer> Made = Show.Producer({1920, 1080})->Produce(0);
    TQorSlide* Slide = Made->Slide.Get();
    ASSERT_NE(Slide, nullptr);
    EXPECT_FLOAT_EQ(Slide->Size.X, 1920);
    float TW = 0, TH = 0;
    RefPtr<TImage> I = Slide->GetBackgroundImage(Slide->Background, TW, TH);
    ASSERT_NE(I, nullptr);
    EXPECT_FLOAT_EQ(TW, 1920);
    EXPECT_FLOAT_EQ(TH, 1440);
    EXPECT_EQ(I->Params.Width, 2000);
    EXPECT_EQ(I->Params.Height, 1500);
    EXPECT_EQ(Slide->GetBackgroundImage(Slide->Background, TW, TH), I) << "kept in the slide's cache";
    Made->SetTime(1000, true);
    const float SX = 1, SY = 1;  // the scene's units are the screen's pixels
    const size_t Before = Log()->Draws.size();
    ASSERT_TRUE(Drawer->DrawItemDirect(Slide));
    // Nine tiles, the middle one centred on the slide: together they reach one and a half tiles
    // out from its centre on each side (each image draws in pieces of its texture).
    TFloatRect U{1e30f, 1e30f, -1e30f, -1e30f};
    int32_t Pieces = 0;
    for (size_t K = Before; K < Log()->Draws.size(); ++K) {
      const scene_test::TRecordedDraw& D = Log()->Draws[K];
      if (D.Stages.empty() || D.Stages[0].TextureId == 0) continue;
      const TFloatRect R = scene_test::Bounds(D);
      U = {std::min(U.Left, R.Left), std::min(U.Top, R.Top), std::max(U.Right, R.Right), std::max(U.Bottom, R.Bottom)};
      ++Pieces;
    }
    EXPECT_EQ(Pieces % 9, 0) << Pieces;
    EXPECT_NEAR((U.Left + U.Right) / 2, 960 * SX, 1) << U.Left << " " << U.Right;
    EXPECT_NEAR((U.Top + U.Bottom) / 2, 540 * SY, 1) << U.Top << " " << U.Bottom;
    EXPECT_NEAR(U.Right - U.Left, 3 * 1920 * SX, 2);
    EXPECT_NEAR(U.Bottom - U.Top, 3 * 1440 * SY, 2);
  }
}

// A background tiled ten times the slide's size keeps only the middle of its picture that the
// slide shows, drawn where the whole tile would put it: one piece, no neighbours (they lie
// beyond the slide), covering the slide and its grown edge.
TEST_F(SlideDrawTest, AHugeBackgroundKeepsTheMiddleTheSlideShows) {
  TTestSlide S;
  S.Keys = [](TProjectBuilder& B) { B.Key(u"bstyle", 2).Key(u"bfn", u"big.png").Key(u"bsize", 1000); };
  TTestShow Show(SlideShowProject({5000}, {S}));
  Show.Pictures.Table[u"big.png"] = {{4000, 3000}, 0xFF336699};
  RefPtr<TDrawContainer> Made = Show.Producer({1920, 1080})->Produce(0);
  TQorSlide* Slide = Made->Slide.Get();
  ASSERT_NE(Slide, nullptr);
  const TBackgroundPicture P = Slide->GetBackgroundPicture(Slide->Background);
  ASSERT_NE(P.Image, nullptr);
  EXPECT_FLOAT_EQ(P.TileWidth, 19200);
  EXPECT_FLOAT_EQ(P.TileHeight, 14400);
  EXPECT_TRUE(P.CutX && P.CutY);
  EXPECT_EQ(P.Whole.Width, 4000);
  // The slide shows 1920 of 19200: a tenth of the picture and a little more on each side.
  EXPECT_LE(P.Image->Params.Width, 410);
  EXPECT_GE(P.Image->Params.Width, 400);
  EXPECT_LE(P.Image->Params.Height, 235);
  EXPECT_GE(P.Image->Params.Height, 225);
  EXPECT_EQ(P.Origin.X + P.Image->Params.Width / 2, 2000);
  Made->SetTime(1000, true);
  const size_t Before = Log()->Draws.size();
  ASSERT_TRUE(Drawer->DrawItemDirect(Slide));
  TFloatRect U{1e30f, 1e30f, -1e30f, -1e30f};
  for (size_t K = Before; K < Log()->Draws.size(); ++K) {
    const scene_test::TRecordedDraw& D = Log()->Draws[K];
    if (D.Stages.empty() || D.Stages[0].TextureId == 0) continue;
    const TFloatRect R = scene_test::Bounds(D);
    U = {std::min(U.Left, R.Left), std::min(U.Top, R.Top), std::max(U.Right, R.Right), std::max(U.Bottom, R.Bottom)};
  }
  EXPECT_LE(U.Left, -2);
  EXPECT_LE(U.Top, -2);
  EXPECT_GE(U.Right, 1922);
  EXPECT_GE(U.Bottom, 1082);
  EXPECT_LE(U.Right - U.Left, 1960) << "only the middle tile's part is drawn";
}

TEST_F(SlideDrawTest, ObjectsThatFailToPrepareAreLoggedAndTheOthersPrepared) {
  TLogCapture Log;
  TFactoryScope Factory;
  TTestSlide S;
  S.Objects = [](TProjectBuilder& B) {
    ObjectBlock(B, u"broken", u"Box");
    ObjectBlock(B, u"fine", u"Box");
  };
  TTestShow Show(SlideShowProject({5000}, {S}));
  RefPtr<TDrawContainer> Made = Show.Producer()->Produce(0);
  ASSERT_NE(Made->Slide, nullptr);
  auto* Broken = dynamic_cast<TCountingObject*>(Made->Slide->GetChild(0));
  ASSERT_NE(Broken, nullptr);
  Broken->FailPrepare = true;
  Made->Slide->PrepareDraw(Drawer.Get());
  EXPECT_TRUE(Log.Log->Has(u"picture broken"));
  EXPECT_EQ(Made->Slide->PreparedFor, Drawer.Get());
  Made->Slide->PrepareDraw(Drawer.Get());
  EXPECT_EQ(Broken->Prepares, 1) << "once per drawer";
}

TEST_F(SlideDrawTest, ADialogAtOpacityZeroDrawsItsChildrenAtZero) {
  TFactoryScope Factory;
  TProjectBuilder B = SlideShowProject({5000}, {{}});
  B.Section(u"dialog_1_").Key(u"help", 1).Key(u"bstyle", 1).Key(u"bcolor", 255).Object(u"Container", u"Root");
  ObjectBlock(B, u"text", u"Box");
  B.EndObject();
  TTestShow Show(B);
  RefPtr<TQorDialog> D = Show.Producer()->CreateDialog(u"help");
  ASSERT_NE(D, nullptr);
  auto* Child = dynamic_cast<TCountingObject*>(D->GetChild(0));
  ASSERT_NE(Child, nullptr);
  EXPECT_FLOAT_EQ(Child->GetOpacity(), 0);
  const size_t Before = Log()->Draws.size();
  ASSERT_TRUE(Drawer->DrawItemDirect(D.Get()));
  EXPECT_EQ(Child->Draws, 1);
  EXPECT_FLOAT_EQ(Child->LastOpacity, 0);
  EXPECT_TRUE(FillColors(Before).empty()) << "a dialog draws no background";
  D->DialogOpacity = 40;
  EXPECT_FLOAT_EQ(Child->GetOpacity(), 40);
}

// Two slides with plain backgrounds (red going out, blue coming in), the first with an object
// under its splitter and one over it, and the description of a custom transition's slide.
struct TCustomTransition {
  TTestShow Show;
  RefPtr<TSlideProducer> Producer;
  RefPtr<TDrawContainer> A, B;
  RefPtr<TIniSection> Node = New<TIniSection>();

  static TProjectBuilder Project() {
    TTestSlide SA, SB;
    SA.Keys = [](TProjectBuilder& P) { P.Key(u"bstyle", 1).Key(u"bcolor", 0x0000FF); };
    SA.Objects = [](TProjectBuilder& P) {
      ObjectBlock(P, u"under", u"Box");
      ObjectBlock(P, u"split", u"Splitter");
      ObjectBlock(P, u"over", u"Box");
    };
    SB.Keys = [](TProjectBuilder& P) { P.Key(u"bstyle", 1).Key(u"bcolor", 0xFF0000); };
    SB.Objects = [](TProjectBuilder& P) { ObjectBlock(P, u"incoming", u"Box"); };
    return SlideShowProject({5000, 10000}, {SA, SB});
  }
  TCustomTransition(int32_t CustomEffBg, int32_t TransparentBg) : Show(Project()) {
    Producer = Show.Producer({1920, 1080});
    A = Producer->Produce(0);
    B = Producer->Produce(1);
    Node->WriteString(u"CustomEffBg", IntToStr(CustomEffBg));
    Node->WriteString(u"TransparentBg", IntToStr(TransparentBg));
    Node->WriteString(u"CustomEffTime", u"1000");
    Node->WriteString(u"bstyle", u"1");
    Node->WriteString(u"bcolor", u"65280");  // green: the effect slide's own
  }
  TCountingObject* Child(TDrawContainer* C, int32_t I) { return dynamic_cast<TCountingObject*>(C->Slide->GetChild(I)); }
};

constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu, Green = 0xFF00FF00u;

TEST_F(SlideDrawTest, CustomEffBgThreeFadesFromTheOutgoingToTheIncomingBackground) {
  TFactoryScope Factory;
  TCustomTransition T(3, 0);
  ASSERT_NE(T.A->Slide, nullptr);
  ASSERT_NE(T.B->Slide, nullptr);
  RefPtr<TDrawFilter> F = CreateSlideEffectFilter(T.B->Slide.Get(), T.Node.Get());
  auto* R = dynamic_cast<TRealSlideFilter*>(F.Get());
  ASSERT_NE(R, nullptr);
  TQorSlide* E = R->EffectSlide();
  EXPECT_TRUE(E->IsEffectSlide);
  EXPECT_DOUBLE_EQ(E->EndTime, 1000);
  EXPECT_FLOAT_EQ(E->Size.X, 1920);
  EXPECT_EQ(R->SlideMode, 0);

  size_t Before = Log()->Draws.size();
  ASSERT_TRUE(Drawer->DrawItemDirect(E));
  EXPECT_EQ(FillColors(Before), (std::vector<uint32_t>{Green})) << "before the first frame: its own background";

  R->SetProgress(0);
  R->CopyBackground(T.A->Slide.Get(), T.B->Slide.Get());
  EXPECT_EQ(E->UnderObjects, (std::vector<TQorObject*>{T.A->Slide->GetChild(0)}));
  Before = Log()->Draws.size();
  ASSERT_TRUE(Drawer->DrawItemDirect(E));
  EXPECT_EQ(FillColors(Before), (std::vector<uint32_t>{Red})) << "progress 0: only the outgoing background";
  EXPECT_EQ(T.Child(T.A.Get(), 0)->Draws, 1) << "the outgoing slide's object under its splitter";
  EXPECT_EQ(T.Child(T.A.Get(), 2)->Draws, 0);

  R->SetProgress(1);
  R->CopyBackground(T.A->Slide.Get(), T.B->Slide.Get());
  EXPECT_DOUBLE_EQ(E->SlideTime, 1000);
  Before = Log()->Draws.size();
  ASSERT_TRUE(Drawer->DrawItemDirect(E));
  EXPECT_EQ(FillColors(Before), (std::vector<uint32_t>{Red, Blue})) << "progress 1: the incoming one covers it";
}

TEST_F(SlideDrawTest, TransparentBgRendersOnlyWhatLiesOverTheSplitter) {
  TFactoryScope Factory;
  TCustomTransition T(0, 1);
  RefPtr<TDrawFilter> F = CreateSlideEffectFilter(T.B->Slide.Get(), T.Node.Get());
  auto* R = dynamic_cast<TRealSlideFilter*>(F.Get());
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->SlideMode, 1);
  TQorSlide* A = T.A->Slide.Get();
  // As the drawer renders the slides into the effecter's targets.
  A->SlideEffectMode = R->SlideMode;
  Drawer->RenderingSlideTargets = true;
  size_t Before = Log()->Draws.size();
  ASSERT_TRUE(Drawer->DrawItemDirect(A));
  EXPECT_TRUE(FillColors(Before).empty());
  EXPECT_EQ(T.Child(T.A.Get(), 0)->Draws, 0);
  EXPECT_EQ(T.Child(T.A.Get(), 1)->Draws, 0);
  EXPECT_EQ(T.Child(T.A.Get(), 2)->Draws, 1);
  // Outside the effecter's targets the same slide draws whole.
  A->SlideEffectMode = 0;
  Drawer->RenderingSlideTargets = false;
  Before = Log()->Draws.size();
  ASSERT_TRUE(Drawer->DrawItemDirect(A));
  EXPECT_EQ(FillColors(Before), (std::vector<uint32_t>{Red}));
  EXPECT_EQ(T.Child(T.A.Get(), 0)->Draws, 1);
  // CustomEffBg 0 leaves the effect slide's own background.
  R->CopyBackground(A, T.B->Slide.Get());
  EXPECT_EQ(R->EffectSlide()->Background.Color1, (TFColor{0, 255, 0}));
}

TEST_F(SlideDrawTest, ACustomTransitionIsPreparedWithItsSlide) {
  TFactoryScope Factory;
  TCustomTransition T(1, 0);
  TQorSlide* B = T.B->Slide.Get();
  ASSERT_NE(B->Transition, nullptr);
  B->Transition->Effect = New<TQorEffect>(qe_Custom);
  B->Transition->Effect->CustomSlide = T.Node;
  B->Transition->Duration = 1000;
  B->PrepareDraw(Drawer.Get());
  auto* R = dynamic_cast<TRealSlideFilter*>(B->Transition->Filter.Get());
  ASSERT_NE(R, nullptr) << "made through the transition library's hook";
  EXPECT_EQ(R->EffectSlide()->PreparedFor, Drawer.Get());
  EXPECT_EQ(R->TargetRect.Right, Drawer->GetViewRect().Right);
  // Without a node a custom transition cross-fades; a damaged one as well, and says why.
  EXPECT_EQ(dynamic_cast<TRealSlideFilter*>(CreateSlideEffectFilter(B, nullptr).Get()), nullptr);
  TLogCapture Log;
  RefPtr<TIniSection> Damaged = New<TIniSection>();
  TIniObject* Root = GetObjectRoot(Damaged.Get());
  New<TIniObject>(Root, u"x", u"Box");  // no GUID
  RefPtr<TDrawFilter> F = CreateSlideEffectFilter(B, Damaged.Get());
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(dynamic_cast<TRealSlideFilter*>(F.Get()), nullptr);
  EXPECT_TRUE(Log.Log->Has(u"QorObject GUID not Assigned"));
}

// Slides are produced and prepared on the slide loader's thread while the drawing thread goes
// on with its frames. The grade lookups of a slide's pictures that have a device texture.
std::vector<TCustomColorGradeTexture*> GradeTextures(TQorSlide* Slide) {
  std::vector<TCustomColorGradeTexture*> R;
  for (int32_t I = 0; I < Slide->ChildCount(); ++I)
    for (const RefPtr<TColorGradeWrapper>& W : Slide->GetChild(I)->GradeWrappers)
      if (W && W->Texture && W->Texture->DeviceTexture) R.push_back(W->Texture.Get());
  return R;
}

// Two pictures, one inverted (a lookup of curves), one coloured (a volume lookup).
TProjectBuilder GradedShow() {
  TTestSlide S;
  S.Objects = [](TProjectBuilder& B) {
    ObjectBlock(B, u"inverted", u"Image", [](TProjectBuilder& K) {
      K.Key(u"ImageName", u"a.png");
      K.Object(u"k", u"KeyPoint").Object(u"Invert", u"Filter").EndObject().EndObject();
    });
    ObjectBlock(B, u"coloured", u"Image", [](TProjectBuilder& K) {
      K.Key(u"ImageName", u"b.png");
      K.Object(u"k", u"KeyPoint").Object(u"Colorization", u"Filter").Key(u"Color", 255).EndObject().EndObject();
    });
  };
  return SlideShowProject({5000, 10000}, {S, S});
}

TEST_F(SlideDrawTest, PreparingGradedPicturesMakesTheirLookupsForTheLiveRenderer) {
  TTestShow Show(GradedShow());
  Show.Pictures.Table[u"a.png"] = {{64, 48}, 0xFF336699};
  Show.Pictures.Table[u"b.png"] = {{40, 30}, 0x80CC8844};
  RefPtr<TDrawContainer> Made = Show.Producer()->Produce(0);
  ASSERT_NE(Made->Slide, nullptr);
  const int32_t Before = Log()->TexturesMade;
  Made->Slide->PrepareDraw(Drawer.Get());
  const std::vector<TCustomColorGradeTexture*> Grades = GradeTextures(Made->Slide.Get());
  ASSERT_EQ(Grades.size(), 2u) << "both pictures are graded";
  for (TCustomColorGradeTexture* G : Grades)
    EXPECT_EQ(static_cast<scene_test::TRecordingTexture*>(G->DeviceTexture.Get())->RendererId, Renderer()->Id);
  EXPECT_GE(Log()->TexturesMade, Before + 4) << "two lookups and two pictures";
}

// The player makes and prepares each slide for the output profile of the moment: a picture
// carrying another profile gets a lookup into the output's, and shadow and frame colours are
// converted into it; a picture already in the output's profile is drawn as it is.
TEST_F(SlideDrawTest, PicturesShadowsAndFramesAreMadeForTheOutputProfile) {
  const bool SavedOff = ColorManagementOff;
  ScopeExit Restore([SavedOff] {
    ColorManagementOff = SavedOff;
    SetOutputColorProfile(nullptr, false);
  });
  ColorManagementOff = false;
  struct TCase {
    const char* Name;
    TColorProfile* Output;
    TColorProfile* Picture;
    bool Lookup, ColoursConverted;
  };
  const TCase Cases[] = {
      {"AdobeRGB picture, sRGB output", SRGBProfile, AdobeRGBProfile(), true, false},
      {"sRGB picture, sRGB output", SRGBProfile, SRGBProfile, false, false},
      {"sRGB picture, AdobeRGB output", AdobeRGBProfile(), SRGBProfile, true, true},
      {"AdobeRGB picture, AdobeRGB output", AdobeRGBProfile(), AdobeRGBProfile(), false, true},
  };
  TTestSlide S;
  S.Objects = [](TProjectBuilder& B) {
    ObjectBlock(B, u"photo", u"Image", [](TProjectBuilder& K) {
      K.Key(u"ImageName", u"photo.jpg").Key(u"ShadowEnable", 1).Key(u"ShadowColor", u"0,0,200");
      K.Key(u"EnableBorder", 1).Key(u"BorderColor", u"0,200,0");
    });
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    SetOutputColorProfile(C.Output, false);
    TTestShow Show(SlideShowProject({5000}, {S}));
    Show.Pictures.Table[u"photo.jpg"] = {{64, 48}, 0xFF336699};
    Show.Pictures.Profiles[u"photo.jpg"] = C.Picture;
    RefPtr<TDrawContainer> Made = Show.Producer()->Produce(0);
    ASSERT_NE(Made->Slide, nullptr);
    Made->Slide->PrepareDraw(Drawer.Get());
    auto* Photo = dynamic_cast<TQorImage*>(Made->Slide->GetChild(0));
    ASSERT_NE(Photo, nullptr);
    ASSERT_NE(Photo->Image, nullptr);
    EXPECT_EQ(Photo->GetProfileLut() != nullptr, C.Lookup);
    EXPECT_EQ(Photo->DrawShadowColor != Photo->ShadowColor, C.ColoursConverted);
    EXPECT_EQ(Photo->DrawBorderColor != Photo->Border.BorderColor, C.ColoursConverted);
  }
}

// The drawing thread replaces the renderer before every frame (the window changed, the device
// was lost) while the loader prepares slides whose pictures are colour graded, so that the
// loader makes grade lookups and picture textures at the very moments the renderer goes. The
// address sanitizer watches the freed renderers and textures; the recording back end logs any
// object used with a renderer that did not make it.
TEST_F(SlideDrawTest, SlidesPreparedOnALoadingThreadWhileTheRendererIsReplacedMeetNoFreedRenderer) {
  constexpr int32_t Swaps = 60;
  TTestShow Show(GradedShow());
  Show.Pictures.Table[u"a.png"] = {{64, 48}, 0xFF336699};
  Show.Pictures.Table[u"b.png"] = {{40, 30}, 0x80CC8844};
  std::atomic<bool> Stop{false};
  std::atomic<int64_t> Rounds{0};
  RefPtr<TDrawContainer> Last;  // the loader's last slide, looked at after it stopped
  std::thread Loader([&] {
    RefPtr<TSlideProducer> Producer = Show.Producer();
    for (int32_t I = 0; !Stop; ++I) {
      // A new slide every round: its pictures make their lookups at their first preparation.
      RefPtr<TDrawContainer> Made = Producer->Produce(I % 2);
      if (Made->Slide) Made->Slide->PrepareDraw(Drawer.Get());
      Last = std::move(Made);
      ++Rounds;
    }
  });
  for (int32_t I = 0; I < Swaps; ++I) {
    // Let the loader prepare (or be preparing) with the renderer about to go; bounded, so a
    // stuck loader fails the test instead of hanging it.
    const int64_t Before = Rounds;
    for (int32_t Spin = 0; Rounds == Before && Spin < 2'000'000; ++Spin) std::this_thread::yield();
    Device->Handle = scene_test::Handle(uintptr_t(2 + I % 2));
    Screen->BeginDraw();
    Screen->EndDraw(false);
  }
  Stop = true;
  Loader.join();
  EXPECT_EQ(Log()->RenderersMade, Swaps + 1);
  EXPECT_GT(Rounds, Swaps / 2);
  ASSERT_NE(Last, nullptr);
  ASSERT_NE(Last->Slide, nullptr);
  for (TCustomColorGradeTexture* G : GradeTextures(Last->Slide.Get()))
    EXPECT_EQ(static_cast<scene_test::TRecordingTexture*>(G->DeviceTexture.Get())->RendererId, Renderer()->Id);
  Last.Reset();
}

}  // namespace
}  // namespace app::show_test
