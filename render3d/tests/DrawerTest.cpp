// The scene drawer on the recording back end: the letterbox and fitting arithmetic, the bars
// outside the view, which pass an item's blur value chooses and what the passes hand the
// shaders, group opacity, boxes, parallelograms, frame borders and image levels as drawn, the
// pass bounds, the whole-frame operations, the order in which transitions draw the two slides,
// and the constants of masked drawing.
#include "render3d/tests/SceneTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/kxExceptions.h"
#include "imaging/kvImage.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/DrawerItemPasses.h"
#include "render3d/DrawerPostFilters.h"
#include "render3d/Dev3DFilters2.h"
#include "render3d/Dev3DShaderBlobs.h"

namespace app {
// For the comparisons of this file only.
static bool operator==(const TFloatRect& A, const TFloatRect& B) { return FloatRectsEqual(A, B); }
// Exact comparison without tolerance, so expected points must be values that floats reach exactly;
// a NaN coordinate makes a point unequal even to itself.
static bool operator==(const TFloatPoint& A, const TFloatPoint& B) { return A.X == B.X && A.Y == B.Y; }
}  // namespace app

namespace app::scene_test {

namespace {

// Many literals below are worked from this size, for instance the eye point (320, 240), the
// centred origin (640 - 400) / 2 = 120 and (480 - 300) / 2 = 90, and the bar rectangles. Changing
// it means working those out again.
constexpr int32_t ViewW = 640, ViewH = 480;

// Viewport, View and Size agree, so the view scale is 640 / 640 = 1 and no bars appear. Tests that
// need scaling change Size, and those that need bars change View.
TScreenCamera ViewCamera() {
  TScreenCamera C;
  C.Viewport = {0, 0, ViewW, ViewH};
  C.View = {0, 0, ViewW, ViewH};
  C.Size = {ViewW, ViewH};
  return C;
}

// A draw item whose answers a test sets; its Draw logs its name and the drawer's camera, then
// runs OnDraw.
class TTestItem : public TDrawItem {
public:
  std::string Name;
  std::vector<std::string>* Log = nullptr;  // not owned
  float Blur = 0, Opacity = 100;
  bool NestedOpacity = false, Colorised = false, ScreenAspect = false;
  int32_t BlurMode = 1;
  TColorGradeRec Grade;
  std::function<void(T3DDrawer*)> OnDraw;
  std::vector<TScreenCamera> Cameras;  // CurrentCamera of every Draw
  int32_t Prepared = 0;

  float GetBlur() override { return Blur; }
  float GetOpacity() override { return Opacity; }
  bool IsNestedOpacity() override { return NestedOpacity; }
  bool IsNestedColorisation() override { return Colorised; }
  bool UsesScreenAspect() override { return ScreenAspect; }
  int32_t GetBlurMode() override { return BlurMode; }
  TColorGradeRec GetColorGrade(T3DDrawer*) override { return Grade; }
  // Name and camera are recorded before OnDraw runs. An item whose OnDraw throws has therefore
  // still left its trace, and whatever OnDraw draws comes later in the log. The camera is copied,
  // because the drawer's CurrentCamera changes from item to item.
  void Draw(T3DDrawer* Drawer) override {
    if (Log) Log->push_back(Name);
    Cameras.push_back(Drawer->CurrentCamera);
    if (OnDraw) OnDraw(Drawer);
  }
  // The suffix separates a slide that was prepared from one that was drawn; the Flip cases of the
  // transition table depend on that difference.
  void PrepareFrame(T3DDrawer*, double, double) override {
    ++Prepared;
    if (Log) Log->push_back(Name + ".prepare");
  }
};

// A transition filter that logs each draw, marked "~" while mirrored.
class TLogFilter : public TDrawFilter {
public:
  // Draw uses this pointer without a check, so it must be set before the filter is first drawn;
  // UseFilter does so.
  std::vector<std::string>* Log = nullptr;
  TSlideOrder Order = TSlideOrder::Overlay;
  bool Mirrored = false;

  void Draw(TEffController*) override { Log->push_back(Mirrored ? "F~" : "F"); }
  TSlideOrder SlideOrder() const override { return Order; }
  // Each call toggles the flag, so mirroring has to be undone by a second call. A flag still set
  // after a frame means that the calls were not paired. For orders other than Push the call has no
  // effect.
  void MirrorSlide() override {
    if (Order == TSlideOrder::Push) Mirrored = !Mirrored;
  }
};

class TLogSlideEffFilter : public TSlideEffFilter {
public:
  std::vector<std::string>* Log = nullptr;
  // Starts outside the range 0..1, so a progress that was really set cannot be mistaken for the
  // initial value.
  float Progress = -1;

  void Draw(TEffController*) override {}
  void AttachSlideTargets(TTransitionEffecter*) override { Log->push_back("attach"); }
  void DetachSlideTargets() override { Log->push_back("detach"); }
  void PrepareSlide(T3DDrawer*) override {}
  void SetProgress(float P) override { Progress = P; }
  void CopyBackground(TDrawItem*, TDrawItem*) override { Log->push_back("background"); }
};

// Makes the filters a test asks for and counts them.
class TTestState : public TTransitionState {
public:
  // May stay empty: CreateFilter tests it first, because calling an empty std::function throws,
  // and then answers null, which stands for a transition that makes no filter.
  std::function<RefPtr<TDrawFilter>()> Make;
  std::vector<TRect> Rects;

  RefPtr<TDrawFilter> CreateFilter(const TRect& Rect, TDrawItem*) override {
    // Recorded before the filter is made, so Rects counts the requests, including those answered
    // with null.
    Rects.push_back(Rect);
    return Make ? Make() : nullptr;
  }
};

// An effecter that renders straight through the callback and logs what it is asked.
class TLogEffecter : public TTransitionEffecter {
public:
  std::vector<std::string>* Log = nullptr;
  std::vector<bool> Extends;

  void SetRect(const TRect& Rect) override { EffectRect = Rect; }
  void AcquireTargets(bool Both) override { Log->push_back(Both ? "acquire2" : "acquire1"); }
  void ReleaseTargets() override { Log->push_back("release"); }
  TRenderTargetTexture* GetSlideTarget(int32_t) override { return nullptr; }
  void SwapSlides() override { Log->push_back("swap"); }
  // The callback runs at once and inside this call, so the name of a slide rendered into a target
  // follows "target:" in the log.
  void RenderToTarget(TEffectRenderCallback Callback) override {
    Log->push_back("target:");
    Callback(EmptyEffectClip);
  }
  // Leaves no line of its own in the log: the slide's name appears there because the callback
  // draws it. The null controller goes no further than TLogFilter::Draw, which ignores its
  // argument.
  TEffController* RenderSlide(TEffectRenderCallback Callback, bool ExtendEdges) override {
    Extends.push_back(ExtendEdges);
    Callback(EmptyEffectClip);
    return nullptr;
  }
};

::testing::AssertionResult Near4(const std::vector<float>& Got, std::array<float, 4> Want) {
  // The size is checked first because the loop indexes four values of Got.
  if (Got.size() != 4) return ::testing::AssertionFailure() << Got.size() << " values";
  // The tolerance is 1e-5, absolute for wanted values up to 1 and relative above: a wanted 0.01
  // may be off by 0.00001, a wanted 1.0e6 by 10.
  for (size_t I = 0; I < 4; ++I)
    if (std::fabs(Got[I] - Want[I]) > 1e-5f * std::max(1.0f, std::fabs(Want[I])))
      return ::testing::AssertionFailure() << "value " << I << ": " << Got[I] << " want " << Want[I];
  return ::testing::AssertionSuccess();
}

}  // namespace

// Each test gets a fresh drawer on the recording screen. Tests describe drawing through the items'
// OnDraw, run it with Frame and then inspect the recorded draws, the Events log or the drawer's
// state after the frame.
class DrawerTest : public SceneTest {
protected:
  // The base goes first because the drawer is built on the Screen it provides.
  void SetUp() override {
    SceneTest::SetUp();
    Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
  }
  // The reverse of SetUp: the drawer is let go while the screen it was made from still exists.
  void TearDown() override {
    Drawer.Reset();
    SceneTest::TearDown();
  }

  // Items made here share one log, so Events shows the order between different items. The log
  // belongs to the fixture and the item holds a plain pointer to it, so the item must not draw
  // once the fixture is gone.
  RefPtr<TTestItem> Item(const std::string& Name) {
    RefPtr<TTestItem> I = New<TTestItem>();
    I->Name = Name;
    I->Log = &Events;
    return I;
  }
  // Runs Body inside one frame of the drawer, as the engine's root item does; answers the
  // draws made meanwhile.
  std::vector<TRecordedDraw> Frame(std::function<void(T3DDrawer*)> Body) {
    // The root gets no Log and so stays out of Events: the expected sequences name just the items
    // under test.
    RefPtr<TTestItem> Root = New<TTestItem>();
    Root->OnDraw = std::move(Body);
    // An index is kept and not an iterator, because the list grows during the frame and growing a
    // vector can invalidate its iterators.
    const size_t First = Log()->Draws.size();
    EXPECT_TRUE(Drawer->DrawItemDirect(Root));
    // The draws are copied out, so a result stays as it is when later frames add to the log.
    return {Log()->Draws.begin() + std::ptrdiff_t(First), Log()->Draws.end()};
  }
  static std::string Lib(int32_t Record) { return DrawShaderCode(Record); }
  // The draws made with a library shader.
  static std::vector<TRecordedDraw> WithCode(const std::vector<TRecordedDraw>& Draws, const std::string& Code) {
    std::vector<TRecordedDraw> R;
    for (const TRecordedDraw& D : Draws)
      if (D.Code == Code) R.push_back(D);
    return R;
  }
  // The target pixels a draw covers.
  TFloatRect Covered(const TRecordedDraw& D) const {
    // Starts with inverted extremes, so the first projected vertex sets all four sides. A draw
    // without vertices would come back with these values.
    TFloatRect R{1e30f, 1e30f, -1e30f, -1e30f};
    for (const TVertexParams& V : D.Vertices) {
      const TFloatPoint P = Renderer()->ProjectToTarget(V.Position);
      R = {std::min(R.Left, P.X), std::min(R.Top, P.Y), std::max(R.Right, P.X), std::max(R.Bottom, P.Y)};
    }
    // Projection leaves the last bits of a float; a 1/1024 pixel grid is exact enough.
    auto Snap = [](float V) { return std::round(V * 1024) / 1024; };
    return {Snap(R.Left), Snap(R.Top), Snap(R.Right), Snap(R.Bottom)};
  }
  // An item that draws a 64 x 32 box at (100, 50): something for its passes to work on.
  RefPtr<TTestItem> BoxItem(const std::string& Name) {
    RefPtr<TTestItem> I = Item(Name);
    I->OnDraw = [](T3DDrawer* D) {
      TBoxDrawParams Box = DefaultBoxParams;
      Box.Width = 64;
      Box.Height = 32;
      D->DrawBox({100, 50, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, Box);
    };
    return I;
  }
  int32_t BackBuffer() const { return Renderer()->BackBuffer->Id; }
  // The texture whose level 0 a draw drew into.
  int32_t SurfaceOfDraw(const TRecordedDraw& D) const {
    // Searches the recorded textures for the one whose surface has the draw's target id. The
    // answer is the texture's id and not the surface's, because later draws record what they
    // sample as texture ids; that lets a test follow a result from the draw that made it to the
    // draw that reads it. 0 means that no texture matched, as for the back buffer.
    for (int32_t I = 0; I < Renderer()->Textures->Count; ++I) {
      auto* T = static_cast<TRecordingTexture*>(Renderer()->Textures->Get(I));
      if (TRecordingRenderer::SurfaceId(T->GetSurface(0)) == D.TargetId) return T->Id;
    }
    return 0;
  }

  std::vector<std::string> Events;
  RefPtr<T3DDrawer> Drawer;
};

// ---------------------------------------------------------------------------------------------
// Arithmetic

TEST(DrawerArithmeticTest, TheLetterboxFitsTheContentsAspectIntoTheView) {
  struct Case {
    TFloatPoint Aspect;
    TPoint View;
    TFloatRect Want;
  };
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  // First row: 800 x 9 / 16 = 450 high, leaving (600 - 450) / 2 = 75 above and below. Second row:
  // 1080 x 4 / 3 = 1440 wide, leaving (1920 - 1440) / 2 = 240 on the left and a right edge at
  // 1680.
  const Case Cases[] = {
      {{16, 9}, {800, 600}, {0, 75, 800, 525}},     // wider content: bars above and below
      {{4, 3}, {1920, 1080}, {240, 0, 1680, 1080}},  // taller content: bars left and right
      {{800, 600}, {800, 600}, {0, 0, 800, 600}},
      {{0, 0}, {800, 600}, {NaN, 0, NaN, 600}},  // no aspect: fills the height, width unknown
  };
  for (const Case& C : Cases) {
    const TFloatRect R = LetterboxRect(C.Aspect, C.View);
    EXPECT_EQ(R.Top, C.Want.Top);
    EXPECT_EQ(R.Bottom, C.Want.Bottom);
    // A NaN is not equal to itself, so EXPECT_EQ could not confirm the left and right of the row
    // without an aspect; for that row the comparison ends with top and bottom.
    if (std::isnan(C.Want.Left)) continue;
    EXPECT_EQ(R.Left, C.Want.Left);
    EXPECT_EQ(R.Right, C.Want.Right);
  }
}

TEST(DrawerArithmeticTest, ShrinkToFitNeverEnlargesAndScaleToFitFills) {
  // The smaller of the two ratios decides: min(400 / 100, 400 / 50) = 4. ShrinkToFit holds it to 1
  // and leaves 100 x 50, while ScaleToFit uses it and gives 400 x 200.
  EXPECT_EQ(ShrinkToFit({100, 50}, {400, 400}), (TPoint{100, 50}));
  EXPECT_EQ(ScaleToFit({100, 50}, {400, 400}), (TPoint{400, 200}));
  EXPECT_EQ(ShrinkToFit({1000, 500}, {400, 400}), (TPoint{400, 200}));
  EXPECT_EQ(ShrinkToFit({500, 1000}, {400, 400}), (TPoint{200, 400}));
  // 100 / 3 is the smaller ratio, and the height 2 x 33.33 = 66.67 is rounded to 67, not cut to
  // 66.
  EXPECT_EQ(ScaleToFit({3, 2}, {100, 100}), (TPoint{100, 67}));
  EXPECT_EQ(ScaleToFit({5, 2}, {5, 1}), (TPoint{2, 1}));  // 2.5 rounds to even
}

TEST(DrawerArithmeticTest, FadeColorScalesTheAlphaInSinglePrecision) {
  // The opacity passed is the colour's own alpha as a percentage, so 128 x 128 / 255 = 64.25,
  // which is cut to 64, or 0x40.
  EXPECT_EQ(FadeColor(0x80FFFFFFu, 128.0f / 255 * 100), 0x40FFFFFFu);  // 64: the alpha acts twice
  EXPECT_EQ(FadeColor(0xFF123456u, 100), 0xFF123456u);
  // A NaN opacity leaves the colour as it was.
  EXPECT_EQ(FadeColor(0xFF123456u, std::numeric_limits<float>::quiet_NaN()), 0xFF123456u);
  // 255 x 0.5 = 127.5 becomes 127, or 0x7F: the alpha is cut off, not rounded. The three colour
  // bytes stay untouched.
  EXPECT_EQ(FadeColor(0xFF123456u, 50), 0x7F123456u);
  // An opacity below zero is held at zero instead of wrapping round to a large alpha.
  EXPECT_EQ(FadeColor(0xFF123456u, -10), 0x00123456u);
}

TEST(DrawerArithmeticTest, BoxFillModesPlaceTheTwoColoursAtTheCorners) {
  const uint32_t A = 0xFFFF0000u, B = 0xFF0000FFu, M = AverageColorA(A, B);
  struct Case {
    uint8_t Mode;
    uint32_t C[4];
  };
  // Modes 0 to 3 put A and B at diagonally opposite corners and their average M at the other two.
  // Modes 4 to 7 give two neighbouring corners one colour and the other two the other, which makes
  // a straight gradient. Mode 8 is plain A. Corners 0 and 1 share the top edge: mode 4 gives them
  // B, and the box test below finds the second colour along the top for that mode.
  const Case Cases[] = {{0, {A, M, M, B}}, {1, {M, A, B, M}}, {2, {B, M, M, A}}, {3, {M, B, A, M}},
                        {4, {B, B, A, A}}, {5, {A, A, B, B}}, {6, {A, B, A, B}}, {7, {B, A, B, A}},
                        {8, {A, A, A, A}}};
  for (const Case& C : Cases) {
    uint32_t Got[4];
    ASSERT_TRUE(BoxCornerColors(C.Mode, A, B, Got));
    for (int32_t I = 0; I < 4; ++I) EXPECT_EQ(Got[I], C.C[I]) << "mode " << int(C.Mode) << " corner " << I;
  }
  uint32_t Got[4];
  // Mode 9 is one past the last known mode and answers false. The drawing test with mode 9 further
  // down expects the same case to end in an assertion failure.
  EXPECT_FALSE(BoxCornerColors(9, A, B, Got));
}

// ---------------------------------------------------------------------------------------------
// Set-up and frames

TEST_F(DrawerTest, InitShadersMakesTheNamedShadersFiltersAndPoolsForTheView) {
  EXPECT_EQ(Drawer->ViewRect, (TRect{0, 0, ViewW, ViewH}));
  EXPECT_EQ(Drawer->GeneralPool->Size, (TPoint{ViewW, ViewH}));
  EXPECT_EQ(Drawer->AccumPool->Size, (TPoint{ViewW, ViewH}));
  // The post filters take their targets from the passes' pool.
  EXPECT_EQ(Drawer->PostFilters->BlurFilter->Pool, Drawer->GeneralPool);
  EXPECT_EQ(Drawer->PostFilters->DirectionBlurFilter->Pool, Drawer->GeneralPool);
  // The eye stands over the middle of the view, 640 / 2 and 480 / 2, with a depth of -480.
  // Negative z therefore points towards it, and the box at z = -240 in the pass bounds test is
  // halfway there.
  EXPECT_EQ(Drawer->Frame.EyePoint.X, 320);
  EXPECT_EQ(Drawer->Frame.EyePoint.Y, 240);
  EXPECT_EQ(Drawer->Frame.EyePoint.Z, -480);
  EXPECT_EQ(Drawer->Effecter, nullptr);  // no transition library in this program
  struct Case {
    TShader* Shader;
    int32_t Record;
    uint8_t Option;
  };
  // A row ties a named shader to its library record and to the Option its device shader must
  // carry. A shader added to the drawer needs a row here to be checked.
  const Case Cases[] = {{Drawer->Shaders.Unsharp, dsb_Unsharp, 1},
                        {Drawer->Shaders.ColorGrading, dsb_ColorGrading, 0},
                        {Drawer->Shaders.ColorGradePrem, dsb_ColorGradePrem, 1},
                        {Drawer->Shaders.ColorGradeLinear, dsb_ColorGradeLinear, 0},
                        {Drawer->Shaders.ColorGradeLinearPrem, dsb_ColorGradeLinearPrem, 1},
                        {Drawer->Shaders.MotionBlur, dsb_MotionBlur, 0},
                        {Drawer->Shaders.Premul4, dsb_Premul4, 1},
                        {Drawer->Shaders.Premul3, dsb_Premul3, 0},
                        {Drawer->Shaders.PremulInterval, dsb_PremulInterval, 0},
                        {Drawer->Shaders.HeightMap, dsb_HeightMap, 0},
                        {Drawer->Shaders.ChromaMap, dsb_ChromaMap, 0},
                        {Drawer->Shaders.NormalMap, dsb_NormalMap, 0}};
  for (const Case& C : Cases) {
    // ASSERT and not EXPECT: the lines after it dereference both pointers, so the test must stop
    // here if one is null.
    ASSERT_NE(C.Shader, nullptr);
    ASSERT_NE(C.Shader->DevShader, nullptr);
    EXPECT_EQ(C.Shader->DevShader->Option, C.Option) << Lib(C.Record);
    EXPECT_EQ(static_cast<testsupport::TRecordingDevShader*>(C.Shader->DevShader.Get())->Codes[1], Lib(C.Record));
  }
  // A second call makes nothing new.
  TShader* Before = Drawer->Shaders.Unsharp;
  Drawer->InitShaders();
  // The same address after the second call shows that the shader was kept and not replaced by an
  // equal one.
  EXPECT_EQ(Drawer->Shaders.Unsharp.Get(), Before);
}

TEST_F(DrawerTest, TheOutermostItemBracketsOneFrameAndInnerItemsDrawInIt) {
  RefPtr<TTestItem> Child = Item("child");
  const int32_t Presents = Renderer()->Presents;
  Frame([&](T3DDrawer* D) {
    EXPECT_EQ(D->Frame.DrawDepth, 1);
    EXPECT_TRUE(D->DrawItem(Child, ViewCamera()));
  });
  EXPECT_EQ(Events, (std::vector<std::string>{"child"}));
  // Two items were drawn but one present was made: the inner DrawItem ran at depth 1 and did not
  // open or close a frame of its own.
  EXPECT_EQ(Renderer()->Presents, Presents + 1);
  EXPECT_EQ(Drawer->Frame.DrawDepth, 0);
  // In capture mode the frame is not presented.
  Drawer->CaptureMode = true;
  Frame([](T3DDrawer*) {});
  EXPECT_EQ(Renderer()->Presents, Presents + 1);
}

TEST_F(DrawerTest, AFailingItemStillClosesTheFrame) {
  RefPtr<TTestItem> Root = Item("root");
  Root->OnDraw = [](T3DDrawer*) { throw Exception(u"broken item"); };
  // DrawItemDirect is called without Frame because the exception has to reach this check; inside
  // Frame it would leave the helper before the draws were collected.
  EXPECT_THROW(Drawer->DrawItemDirect(Root), Exception);
  EXPECT_EQ(Drawer->Frame.DrawDepth, 0);
  // Both counters must return to zero while the exception passes through. With a depth left over,
  // the next root would count as an inner item, and no frame would be opened or presented for it.
  EXPECT_EQ(Screen->DrawNesting, 0);
  Frame([](T3DDrawer*) {});  // the next frame opens and presents
}

TEST_F(DrawerTest, FillOutsideViewClearsTheBarsAroundTheView) {
  struct Case {
    TFloatRect View;
    std::vector<TRect> Bars;  // top, left, right, bottom
  };
  // The outer edges lie one pixel beyond the 640 x 480 viewport on each side, so the bars run from
  // -1 to 641 and from -1 to 481. In the second row the view 80..560 widens the left bar to 0..80
  // and the right one to 560..641, while top and bottom stay the same.
  const Case Cases[] = {
      // The view fills the viewport: four bars of one pixel, just outside it.
      {{0, 0, 640, 480}, {{-1, -1, 641, 0}, {-1, 0, 0, 480}, {640, 0, 641, 480}, {-1, 480, 641, 481}}},
      // A narrower view: the letterbox bars to its left and right.
      {{80, 0, 560, 480}, {{-1, -1, 641, 0}, {-1, 0, 80, 480}, {560, 0, 641, 480}, {-1, 480, 641, 481}}},
  };
  for (const Case& C : Cases) {
    // Clears are told apart by position and colour: First skips those of earlier frames, and the
    // unusual colour skips other clears made during this one. The fill colour is given without
    // alpha and is expected to arrive with 255.
    const size_t First = Renderer()->Clears.size();
    Frame([&](T3DDrawer* D) {
      D->CurrentCamera = ViewCamera();
      D->CurrentCamera.View = C.View;
      D->FillOutsideView({0x30, 0x20, 0x10});
    });
    std::vector<TRect> Bars;
    for (size_t I = First; I < Renderer()->Clears.size(); ++I)
      if (Renderer()->Clears[I].Color == (TFColorA{0x30, 0x20, 0x10, 255})) Bars.push_back(Renderer()->Clears[I].Rects[0]);
    EXPECT_EQ(Bars, C.Bars);
  }
}

// ---------------------------------------------------------------------------------------------
// The item pipeline

TEST_F(DrawerTest, TheBlurValueChoosesADirectDrawABlurOrASharpenPass) {
  enum Kind { Direct, Blurred, Sharpened };
  struct Case {
    float Blur;
    Kind Want;
  };
  // 0.00001f is stored slightly below the decimal 0.00001, so it still counts as no blur, while
  // 0.0000101f is above it. Negative values sharpen. NaN has to end as a direct draw, which a
  // plain comparison gives, since comparisons with NaN are false.
  const Case Cases[] = {{0.000005f, Direct}, {0.00001f, Direct},  // as a Single just below 0.00001
                        {0.0000101f, Blurred}, {2.0f, Blurred},   {-50.0f, Sharpened},
                        {std::numeric_limits<float>::quiet_NaN(), Direct}};
  for (const Case& C : Cases) {
    RefPtr<TTestItem> I = BoxItem("item");
    I->Blur = C.Blur;
    const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) { D->DrawItem(I, ViewCamera()); });
    EXPECT_EQ(I->Cameras.size(), 1u) << C.Blur;
    // The box is the first draw: onto the screen, or into the pass's target.
    ASSERT_FALSE(Draws.empty());
    // A blur and a sharpen pass both send the item's box to an off-screen target first, so the
    // first draw separates them from a direct draw. The presence of the unsharp shader then
    // separates sharpening from blurring.
    const bool InTarget = Draws[0].TargetId != BackBuffer();
    const bool Sharp = !WithCode(Draws, Lib(dsb_Unsharp)).empty();
    EXPECT_EQ(InTarget && !Sharp, C.Want == Kind::Blurred) << C.Blur;
    EXPECT_EQ(InTarget && Sharp, C.Want == Sharpened) << C.Blur;
    if (C.Want != Direct) {
      // Whatever a pass does off screen, its last draw has to bring the result to the back buffer.
      EXPECT_EQ(Draws.back().TargetId, BackBuffer());
    }
    if (C.Want == Direct) {
      EXPECT_EQ(I->Cameras[0].Viewport, (TRect{0, 0, ViewW, ViewH}));
    } else {
      EXPECT_FALSE(I->InPass);
    }
  }
}

TEST_F(DrawerTest, TheSharpenPassHandsTheUnsharpShaderItsAmountAndTheLetterboxClamp) {
  RefPtr<TTestItem> I = Item("item");
  I->Blur = -50;
  TScreenCamera C = ViewCamera();
  // The scale is min(640 / 320, 480 / 120) = 2, so the picture is 640 x 240 and starts at (480 -
  // 240) / 2 = 120.
  C.Size = {320, 120};  // a wide picture: 640 x 240 in the middle of the view
  const std::vector<TRecordedDraw> Unsharp =
      WithCode(Frame([&](T3DDrawer* D) { D->DrawItem(I, C); }), Lib(dsb_Unsharp));
  ASSERT_EQ(Unsharp.size(), 1u);
  const TRecordedDraw& U = Unsharp[0];
  ASSERT_EQ(U.Params.size(), 2u);
  // Amount 0.5 at view scale 640 / 320 = 2 gives 1, passed as 0.01.
  EXPECT_TRUE(Near4(U.Params[0], {1.0f / 1024, 1.0f / 512, 0, 0.01f}));
  // The clamp is the letterbox 0..640 by 120..360 drawn in by half a pixel on each side, then
  // divided by the target's 1024 x 512. The half pixel keeps filtered samples from mixing in what
  // lies beyond the picture's edge.
  EXPECT_TRUE(Near4(U.Params[1], {0.5f / 1024, 120.5f / 512, 639.5f / 1024, 359.5f / 512}));
  EXPECT_EQ(U.TargetId, BackBuffer());
  EXPECT_EQ(I->PassTarget, nullptr);
  // The pass pushes its shader for the draw and has to pop it again; one left on the stack would
  // still apply to whatever is drawn next.
  EXPECT_EQ(Drawer->Frame.ShaderStack.size(), 0u);
  // The item was drawn into a target of the pool, with the target's camera.
  ASSERT_EQ(I->Cameras.size(), 1u);
  EXPECT_EQ(I->Cameras[0].Viewport, (TRect{0, 0, ViewW, ViewH}));
}

TEST_F(DrawerTest, MinusFiftyAtViewScaleOneSharpensWithAFiveThousandth) {
  RefPtr<TTestItem> I = Item("item");
  I->Blur = -50;
  const std::vector<TRecordedDraw> U =
      WithCode(Frame([&](T3DDrawer* D) { D->DrawItem(I, ViewCamera()); }), Lib(dsb_Unsharp));
  ASSERT_EQ(U.size(), 1u);
  // 0.5 x view scale 1 / 100 = 0.005, half of what the test before gets at scale 2. Near4 would
  // accept an error of 0.00001 here, so the value is compared with a tighter limit.
  EXPECT_NEAR(U[0].Params[0][3], 0.005f, 1e-9f);
}

TEST_F(DrawerTest, NestedOpacityComposesTheGroupOnceWithItsAlpha) {
  struct Case {
    float Opacity;
    bool Nested, Colorised;
    int32_t WantComposes;
    uint32_t WantAlpha;
  };
  // Opacity 50 gives 255 x 0.5 = 127.5, cut to 127. Nested opacity at 100 needs no group, and at 0
  // there is nothing to compose. Nested colorisation asks for a group even at full opacity, and
  // its alpha is then 255. In the rows that want no compose the alpha is not looked at.
  const Case Cases[] = {{50, true, false, 1, 127}, {100, true, false, 0, 0}, {50, false, false, 0, 0},
                        {0, true, false, 0, 0},    {100, false, true, 1, 255}};
  for (const Case& C : Cases) {
    RefPtr<TTestItem> I = Item("group");
    I->Opacity = C.Opacity;
    I->NestedOpacity = C.Nested;
    I->Colorised = C.Colorised;
    // The texture marks the item's own drawing, so that the count below can leave it out.
    RefPtr<TTestTexture> Box = Texture(64, 64, 0xFF00FF00u);
    I->OnDraw = [&](T3DDrawer*) {
      TCustomTexture* One[1] = {Box.Get()};
      const TFloatRect R[1] = {{0, 0, 64, 64}};
      Screen->DrawColoredQuad(One, 1, {10, 10, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, R, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    };
    const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) { D->DrawItem(I, ViewCamera()); });
    int32_t Composes = 0;
    for (const TRecordedDraw& D : Draws) {
      // A compose is a textured draw onto the back buffer that does not sample the item's own
      // texture, which leaves the group's target as its source.
      if (D.TargetId != BackBuffer() || D.Stages.empty() || D.Stages[0].TextureId == Box->Recorded()->Id) continue;
      ++Composes;
      for (const TVertexParams& V : D.Vertices) EXPECT_EQ(AlphaOf(V.Color), C.WantAlpha);
    }
    EXPECT_EQ(Composes, C.WantComposes) << C.Opacity << " " << C.Nested;
    // The opacity is tested because a fully transparent item may leave the list of draws empty,
    // and back() on an empty vector is undefined.
    if (C.WantComposes == 0 && C.Opacity > 0) {
      EXPECT_EQ(Draws.back().TargetId, BackBuffer());
    }
  }
}

TEST_F(DrawerTest, ABlurredItemsPassBoundsCoverWhatItDrew) {
  RefPtr<TTestItem> I = Item("blurred");
  I->Blur = 4;  // 0.004 x 1000 ... radius 0.004 pixels x view scale 1
  I->OnDraw = [](T3DDrawer* D) {
    TBoxDrawParams Box = DefaultBoxParams;
    Box.Width = 64;
    Box.Height = 32;
    D->DrawBox({100, 50, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, Box);
    // The item is listed as long as its pass is open, and the list has to be empty again after the
    // frame.
    EXPECT_EQ(D->Passes->PassItems.size(), 1u);
  };
  Frame([&](T3DDrawer* D) { D->DrawItem(I, ViewCamera()); });
  // The box starts at (100, 50) and measures 64 x 32, so its far corner is (164, 82). The blur's
  // own spread is not part of these bounds.
  EXPECT_EQ(I->PassBounds, (TRect{100, 50, 164, 82}));
  EXPECT_TRUE(Drawer->Passes->PassItems.empty());
  // A quad reaching towards the eye widens the bounds towards the whole view.
  I->OnDraw = [](T3DDrawer* D) {
    TBoxDrawParams Box = DefaultBoxParams;
    Box.Width = 64;
    Box.Height = 32;
    D->DrawBox({100, 50, -240}, {0, 0}, {1, 0, 0}, {0, 1, 0}, Box);
  };
  Frame([&](T3DDrawer* D) { D->DrawItem(I, ViewCamera()); });
  // Halfway to the eye (k = 0.5): the right and bottom edges move at least halfway to the view's.
  const TRect B = I->PassBounds;
  // At k = 0.5 the left and top edges must come down to half or less, 100 to 50 and 50 to 25.
  // Right and bottom are held to the looser limits 320 and 240, and the last two checks keep the
  // widened bounds inside the view.
  EXPECT_LE(B.Left, 50);
  EXPECT_LE(B.Top, 25);
  EXPECT_GE(B.Right, 320);
  EXPECT_GE(B.Bottom, 240);
  EXPECT_LE(B.Right, ViewW);
  EXPECT_LE(B.Bottom, ViewH);
}

TEST_F(DrawerTest, AnItemThatDrawsNothingInItsBlurPassLeavesNothingToBlur) {
  RefPtr<TTestItem> I = Item("empty");
  I->Blur = 20;
  const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) { D->DrawItem(I, ViewCamera()); });
  // The item was asked to draw once, yet the list of draws is empty: with nothing in the target,
  // the blur quads and the final copy are left out as well.
  EXPECT_EQ(I->Cameras.size(), 1u);
  EXPECT_TRUE(Draws.empty());
  // One entry is the resting depth of the target stack. A pass that pushed its target and returned
  // early without popping it would leave two, and later drawing would go to the wrong target.
  EXPECT_EQ(Screen->TargetStack->Count, 1);
}

TEST_F(DrawerTest, AFailingBlurredItemLeavesNoPassState) {
  RefPtr<TTestItem> I = Item("blurred");
  I->Blur = 10;
  I->OnDraw = [](T3DDrawer*) { throw Exception(u"broken item"); };
  RefPtr<TTestItem> Root = Item("root");
  // The failing item sits inside a root, so the exception crosses the blur pass as well as the
  // frame. The pass has to undo its own state on the way out and still let the exception through.
  Root->OnDraw = [&](T3DDrawer* D) { D->DrawItem(I, ViewCamera()); };
  EXPECT_THROW(Drawer->DrawItemDirect(Root), Exception);
  EXPECT_FALSE(I->InPass);
  EXPECT_TRUE(Drawer->Passes->PassItems.empty());
  EXPECT_EQ(Screen->TargetStack->Count, 1);
}

TEST_F(DrawerTest, BlurModesChooseTheFilterAndItsKind) {
  struct Case {
    int32_t Mode;
    bool Direction;
    uint8_t Kind;
    bool KeepEdges;
  };
  // Modes 0 and 1 use the plain blur filter and differ in whether the edges are kept; their Kind
  // column is not read. Modes 2 to 5 use the direction filter, each with a kind of its own.
  const Case Cases[] = {{0, false, 0, false},
                        {1, false, 0, true},
                        {2, true, BlurKindHexBokeh, true},
                        {3, true, BlurKindDirectional, true},
                        {4, true, BlurKindHexBox, false},
                        {5, true, BlurKindHexBox2, false}};
  for (const Case& C : Cases) {
    RefPtr<TTestItem> I = BoxItem("item");
    I->Blur = 20;
    I->BlurMode = C.Mode;
    Frame([&](T3DDrawer* D) { D->DrawItem(I, ViewCamera()); });
    if (C.Direction) {
      EXPECT_EQ(Drawer->PostFilters->DirectionBlurFilter->BlurKind, C.Kind) << C.Mode;
      EXPECT_EQ(Drawer->PostFilters->DirectionBlurFilter->KeepClipEdges != 0, C.KeepEdges) << C.Mode;
    } else {
      EXPECT_EQ(Drawer->PostFilters->BlurFilter->KeepClipEdges != 0, C.KeepEdges) << C.Mode;
    }
  }
  // Mode 6 reuses the direction filter's last parameters.
  RefPtr<TTestItem> I = BoxItem("item");
  // The amount 900 is far from the 20 used in the loop, so a radius worked out afresh would show.
  // The kind expected below is the one left by mode 5, the last row of the table, so the order of
  // the rows matters here.
  I->Blur = 900;
  I->BlurMode = 6;
  const double Radius = Drawer->PostFilters->DirectionBlurFilter->Radius;
  Frame([&](T3DDrawer* D) { D->DrawItem(I, ViewCamera()); });
  EXPECT_EQ(Drawer->PostFilters->DirectionBlurFilter->BlurKind, BlurKindHexBox2);
  EXPECT_EQ(Drawer->PostFilters->DirectionBlurFilter->Radius, Radius);
}

// ---------------------------------------------------------------------------------------------
// Primitives

TEST_F(DrawerTest, BoxesParallelogramsAndBordersDrawTheirCornerColours) {
  // Fill mode 4: A (red) along the bottom edge, B (blue) along the top.
  TBoxDrawParams Box = DefaultBoxParams;
  Box.FillMode = 4;
  Box.Color1 = 0xFFFF0000u;
  Box.Color2 = 0xFF0000FFu;
  Box.Width = 100;
  Box.Height = 50;
  std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) {
    D->CurrentCamera = ViewCamera();
    D->DrawBox({10, 20, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, Box);
  });
  ASSERT_EQ(Draws.size(), 1u);
  // The box reaches from y = 20 to y = 70, so the level 40 separates its top corners from its
  // bottom ones.
  for (const TVertexParams& V : Draws[0].Vertices)
    EXPECT_EQ(V.Color, Renderer()->ProjectToTarget(V.Position).Y > 40 ? 0xFFFF0000u : 0xFF0000FFu);
  // The parallelogram's alpha counts twice: 128 becomes 64.
  Draws = Frame([&](T3DDrawer* D) { D->FillParallelogram({0, 0}, {10, 0}, {0, 10}, 0x80FFFFFFu); });
  ASSERT_EQ(Draws.size(), 1u);
  for (const TVertexParams& V : Draws[0].Vertices) EXPECT_EQ(V.Color, 0x40FFFFFFu);
  // A box of opacity 0 draws nothing; nor does a border without width.
  Box.Opacity = 0;
  // A position followed by the directions of the x and y axes; with unit axes, one unit of the
  // border is one pixel.
  const T3DPoint Placement[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Draws = Frame([&](T3DDrawer* D) {
    D->DrawBox({10, 20, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, Box);
    // One of the two widths being zero is enough for nothing to be drawn, although the other is 5.
    D->DrawFrameBorder(Placement, {0, 0}, {0, 5}, {100, 100}, 0xFFFFFFFFu, 100, false);
  });
  EXPECT_TRUE(Draws.empty());
  // A border draws its four strips, which share their state: one draw of four quads.
  Draws = Frame([&](T3DDrawer* D) {
    D->DrawFrameBorder(Placement, {0, 0}, {5, 5}, {100, 60}, 0xFFFFFFFFu, 100, false);
  });
  ASSERT_EQ(Draws.size(), 1u);
  // Four strips of two triangles make 8 triangles, or 6 vertices a strip, which is how the loop
  // below cuts the list. It is an ASSERT because the slices would run past the end of a shorter
  // list.
  ASSERT_EQ(Draws[0].Triangles, 8);
  // The left and right strips take the full height 0..60, and the top and bottom ones run between
  // them from 5 to 95. No corner is covered twice, which would show as a darker square with a
  // translucent colour.
  const TFloatRect Strips[4] = {{0, 0, 5, 60}, {95, 0, 100, 60}, {5, 0, 95, 5}, {5, 55, 95, 60}};
  for (size_t I = 0; I < 4; ++I) {
    // The whole draw is copied and its vertices replaced, so that Covered can measure one strip as
    // if it had been drawn alone.
    TRecordedDraw Strip = Draws[0];
    Strip.Vertices.assign(Draws[0].Vertices.begin() + 6 * I, Draws[0].Vertices.begin() + 6 * (I + 1));
    EXPECT_EQ(Covered(Strip), Strips[I]) << I;
  }
}

TEST_F(DrawerTest, AnUnknownFillModeFailsAnAssertionAndDrawsNothing) {
  TBoxDrawParams Box = DefaultBoxParams;
  Box.FillMode = 9;
  // The number of draws is taken by hand, because the assertion's exception would leave Frame
  // before it could return them.
  const size_t Before = Log()->Draws.size();
  RefPtr<TTestItem> Root = Item("root");
  Root->OnDraw = [&](T3DDrawer* D) { D->DrawBox({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, Box); };
  EXPECT_THROW(Drawer->DrawItemDirect(Root), EAssertionFailed);
  EXPECT_EQ(Log()->Draws.size(), Before);
}

TEST_F(DrawerTest, AnImageAtMipLevelOneCoversTheSameArea) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(64, 32, PixelFormatA8R8G8B8);
  B->FillRect({0, 0, 64, 32}, 0xFF808080u);
  RefPtr<TImage> Image = ImageFromBitmap(B, u"level");
  ASSERT_NE(Image, nullptr);
  auto Area = [&](int32_t Level) {
    TImageDrawParams P = DefaultDrawParams;
    P.MipLevel = Level;
    // The source rectangle stays in pixels of the full-size image at either level. If it were read
    // in the pixels of the half-size level, the covered area would change.
    P.SourceRect = {0, 0, 64, 32};
    const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) {
      D->CurrentCamera = ViewCamera();
      D->DrawImage(Image, {100, 100, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, P);
    });
    // The covered area is the union over all draws, so the test holds whether the image goes out
    // as one quad or as several tiles.
    TFloatRect R{1e30f, 1e30f, -1e30f, -1e30f};
    for (const TRecordedDraw& D : Draws) {
      const TFloatRect C = Covered(D);
      R = {std::min(R.Left, C.Left), std::min(R.Top, C.Top), std::max(R.Right, C.Right), std::max(R.Bottom, C.Bottom)};
    }
    return R;
  };
  const TFloatRect Full = Area(0), Half = Area(1);
  // 100 + 64 = 164 and 100 + 32 = 132: level 0 is checked against fixed numbers first, so that two
  // equally wrong areas could not pass the comparison that follows.
  EXPECT_EQ(Full, (TFloatRect{100, 100, 164, 132}));
  EXPECT_EQ(Half, Full);
}

TEST_F(DrawerTest, MarkingATextureMakesItsTilesAheadOfTheFirstDraw) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(100, 60, PixelFormatA8R8G8B8);
  RefPtr<TImage> Image = ImageFromBitmap(B, u"prepared");
  const int32_t Uploads = Log()->LevelUploads;
  Drawer->MarkTextureChanged(Image, DefaultDrawParams);
  // The key is built from the same parameters as the marking above and the draw below, so that all
  // three concern the same texture.
  RefPtr<TMultiTexture6> T = Drawer->TextureSource->GetTexture(Image, MakeTextureKey(DefaultDrawParams));
  ASSERT_NE(T, nullptr);
  EXPECT_TRUE(T->MipMapped);
  EXPECT_GT(T->Tiles->Count, 0);
  // The upload count rose although no frame has been drawn yet, so the marking itself did the work
  // and the first draw does not have to wait for it.
  EXPECT_GT(Log()->LevelUploads, Uploads);
  // The draw that follows uploads nothing more.
  const int32_t Prepared = Log()->LevelUploads;
  Frame([&](T3DDrawer* D) {
    D->CurrentCamera = ViewCamera();
    D->DrawImage(Image, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultDrawParams);
  });
  EXPECT_EQ(Log()->LevelUploads, Prepared);
}

TEST_F(DrawerTest, AnImageCarryingASceneTextureDrawsItDirectlyWithItsOpacity) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(40, 20, PixelFormatA8R8G8B8);
  RefPtr<TImage> Image = ImageFromBitmap(B, u"frame");
  RefPtr<TTestTexture> Frame0 = Texture(40, 20, 0xFF0000FFu);
  // The reference is added for the tag list. Frame0 still holds its own and gives it up at the end
  // of the test; without this line the texture would be released once more than it was referenced.
  AddRef(Frame0);
  Image->GetTagList()->Add(Frame0.Get());  // the list owns one reference
  TImageDrawParams P = DefaultDrawParams;
  P.Opacity = 50;
  P.Filtering = fm_Nearest;
  const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) {
    D->CurrentCamera = ViewCamera();
    D->DrawImage(Image, {10, 10, 0}, {0, 0}, {2, 0, 0}, {0, 2, 0}, P);
  });
  ASSERT_EQ(Draws.size(), 1u);
  EXPECT_EQ(Draws[0].Stages[0].TextureId, Frame0->Recorded()->Id);
  // Opacity 50 turns 255 into 127.5, cut to 127 or 0x7F. The colour stays white, so the texture is
  // faded but not tinted.
  for (const TVertexParams& V : Draws[0].Vertices) EXPECT_EQ(V.Color, 0x7FFFFFFFu);
  // The axes have length 2, so the 40 x 20 picture covers 80 x 40 pixels from (10, 10) and ends at
  // (90, 50).
  EXPECT_EQ(Covered(Draws[0]), (TFloatRect{10, 10, 90, 50}));
  EXPECT_TRUE(Frame0->PointFilter);
}

TEST_F(DrawerTest, ColourGradedImagesSelectTheGradeShaderAndBindTheirLookups) {
  // An opaque picture is drawn as it comes; one with alpha is uploaded premultiplied, so its
  // shaders are the premultiplied ones whatever its own form.
  RefPtr<TImage> Opaque = ImageFromBitmap(CreateSysBitmap(16, 16, PixelFormatR8G8B8), u"opaque");
  RefPtr<TImage> Alpha = ImageFromBitmap(CreateSysBitmap(16, 16, PixelFormatA8R8G8B8), u"alpha");
  RefPtr<TTestTexture> Lut = Texture(32, 32, 0xFF000000u);
  struct Case {
    uint8_t Mode;
    bool Prem;
    int32_t Record;
    TImage* Image;
  };
  // For the opaque picture the Prem flag chooses between the plain and the premultiplied shader.
  // The picture with alpha gets the premultiplied one although its rows leave the flag off. Mode 0
  // grades nothing and uses the plain premultiplied shader.
  const Case Cases[] = {{1, false, dsb_ColorGrading, Opaque},
                        {1, true, dsb_ColorGradePrem, Opaque},
                        {2, false, dsb_ColorGradeLinear, Opaque},
                        {2, true, dsb_ColorGradeLinearPrem, Opaque},
                        {0, true, dsb_Premul4, Opaque},
                        {1, false, dsb_ColorGradePrem, Alpha},
                        {2, false, dsb_ColorGradeLinearPrem, Alpha},
                        {0, false, dsb_Premul4, Alpha}};
  for (const Case& C : Cases) {
    TImage* Image = C.Image;
    TImageDrawParams P = DefaultDrawParams;
    P.Premultiplied = C.Prem;
    P.ColorGrade.Mode = C.Mode;
    P.ColorGrade.Amount = 0.25f;
    P.ColorGrade.Lut1 = Lut;
    const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) {
      D->CurrentCamera = ViewCamera();
      D->DrawImage(Image, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, P);
    });
    ASSERT_FALSE(Draws.empty());
    EXPECT_EQ(Draws.back().Code, Lib(C.Record));
    if (C.Mode != 0) {
      // The lookup is bound to stage 1 before the draw, and both stages are unbound after it.
      const std::vector<std::pair<int32_t, int32_t>>& S = Renderer()->StageBinds;
      // The list is indexed from its end, and with fewer than three entries the unsigned
      // subtraction would wrap round to a huge index.
      ASSERT_GE(S.size(), 3u);
      // StageBinds keeps growing over the cases of this loop, so the binds of the current draw are
      // the last ones. A lookup left bound would stay visible to later draws that never asked for
      // it.
      EXPECT_EQ(S[S.size() - 3], (std::pair<int32_t, int32_t>{1, Lut->Recorded()->Id}));
      EXPECT_EQ(S[S.size() - 2], (std::pair<int32_t, int32_t>{1, 0}));
      EXPECT_EQ(S[S.size() - 1], (std::pair<int32_t, int32_t>{2, 0}));
      EXPECT_TRUE(Near4(Draws.back().Params[0], {0.25f, 0, 0, 0}));
    }
    EXPECT_TRUE(Drawer->Frame.ShaderStack.empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Whole-frame operations

TEST_F(DrawerTest, TheSceneTargetIsDrawnBackThroughTheUnsharpMaskInItsLetterbox) {
  RefPtr<TTestItem> Slide = Item("slide");
  Slide->ScreenAspect = true;
  std::vector<TRecordedDraw> U = WithCode(Frame([&](T3DDrawer* D) {
                                            D->BeginSceneTarget();
                                            EXPECT_NE(D->PostFilters->SceneTarget, nullptr);
                                            D->DrawItem(Slide, ViewCamera());
                                            D->EndSceneTarget(30);
                                          }),
                                          Lib(dsb_Unsharp));
  ASSERT_EQ(U.size(), 1u);
  EXPECT_EQ(U[0].TargetId, BackBuffer());
  // EndSceneTarget(30) arrives in the shader as 30 / 100 = 0.3.
  EXPECT_NEAR(U[0].Params[0][3], 0.3f, 1e-6f);
  EXPECT_EQ(Drawer->PostFilters->SceneTarget, nullptr);
  EXPECT_EQ(Screen->TargetStack->Count, 1);
}

TEST_F(DrawerTest, BlurLayersDoNotNestAndBlurWhatWasDrawnInThem) {
  const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) {
    D->CurrentCamera = ViewCamera();
    D->BeginBlurLayer();
    TRenderTargetTexture* First = D->PostFilters->BlurLayerTarget;
    D->BeginBlurLayer();  // changes nothing
    EXPECT_EQ(D->PostFilters->BlurLayerTarget.Get(), First);
    D->FillParallelogram({20, 30}, {60, 30}, {20, 50}, 0xFFFFFFFFu);
    // The three points given are corners; the fourth follows as (60, 50), so the parallelogram
    // spans 20..60 by 30..50. The second BeginBlurLayer must not have reset these bounds.
    EXPECT_EQ(D->PostFilters->BlurBounds, (TRect{20, 30, 60, 50}));
    D->EndBlurLayer(8, false);
    EXPECT_EQ(D->PostFilters->BlurLayerTarget, nullptr);
    D->EndBlurLayer(8, false);  // the second end has nothing to close
  });
  // The horizontal blur shader among the draws shows that closing the layer really ran the blur
  // and did not just copy the layer back.
  EXPECT_FALSE(WithCode(Draws, Lib(dsb_Blur7Horz)).empty());
  EXPECT_EQ(Screen->TargetStack->Count, 1);
}

TEST_F(DrawerTest, MotionBlurAccumulatesSubFramesWithTheirWeights) {
  std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) {
    D->BeginMotionBlurFrame();
    D->AccumulateMotionBlur(0.5, 1.0);
    // After the first mix there is a previous result for the next one to build on.
    // EndMotionBlurFrame has to let go of both targets, as the checks after it show.
    EXPECT_NE(D->PostFilters->MotionPrev, nullptr);
    D->AccumulateMotionBlur(0.5, 0.25);
    D->EndMotionBlurFrame();
    EXPECT_EQ(D->PostFilters->MotionPrev, nullptr);
    EXPECT_EQ(D->PostFilters->MotionAccum, nullptr);
  });
  const std::vector<TRecordedDraw> Mixes = WithCode(Draws, Lib(dsb_MotionBlur));
  ASSERT_EQ(Mixes.size(), 2u);
  // The two numbers given to AccumulateMotionBlur reach the shader unchanged and in the same
  // order.
  EXPECT_TRUE(Near4(Mixes[0].Params[0], {0.5f, 1.0f, 0, 0}));
  EXPECT_TRUE(Near4(Mixes[1].Params[0], {0.5f, 0.25f, 0, 0}));
  EXPECT_EQ(Mixes[0].Stages.size(), 2u);
  // The result of the second mix is what reaches the screen.
  EXPECT_EQ(Draws.back().TargetId, BackBuffer());
  // The target of the second mix is turned into its texture id and looked for in the final draw.
  // Had the targets not been exchanged between the mixes, the screen would show the older result.
  EXPECT_EQ(Draws.back().Stages[0].TextureId, SurfaceOfDraw(Mixes[1]));
  // Without any sub-frame mixed, the accumulation target itself is drawn.
  Draws = Frame([&](T3DDrawer* D) {
    D->BeginMotionBlurFrame();
    D->EndMotionBlurFrame();
  });
  ASSERT_EQ(Draws.size(), 1u);
  EXPECT_EQ(Draws[0].TargetId, BackBuffer());
  EXPECT_EQ(Screen->TargetStack->Count, 1);
}

TEST_F(DrawerTest, ALayerIsMixedInWithItsOpacityAndGoesBackToThePool) {
  const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) {
    RefPtr<TRenderTargetTexture> L = D->BeginLayer();
    // A failed ASSERT returns from the enclosing function, here the lambda, so the rest of the
    // frame's body is skipped but the frame itself is still closed.
    ASSERT_NE(L, nullptr);
    D->FillParallelogram({0, 0}, {10, 0}, {0, 10}, 0xFFFFFFFFu);
    D->EndLayer();
    D->DrawLayer(L, 0x40, ViewCamera());
    // The opacity 0x40 belongs to this one draw. The target goes back to the pool afterwards, and
    // a value left on it would fade whatever its next user draws.
    EXPECT_EQ(L->Opacity, 255);
  });
  ASSERT_EQ(Draws.size(), 2u);
  EXPECT_EQ(Draws[1].Code, Lib(dsb_Premul4));
  EXPECT_EQ(Draws[1].TargetId, BackBuffer());
  for (const TVertexParams& V : Draws[1].Vertices) EXPECT_EQ(AlphaOf(V.Color), 0x40);
  // L ends with the lambda, so after the frame the one target the layer used is back on the free
  // list.
  EXPECT_EQ(Drawer->GeneralPool->FreeList->Count, 1);
}

TEST_F(DrawerTest, CaptureReadsTheBackBufferOnlyInCaptureMode) {
  // Outside capture mode nothing is read: a blank picture of the device's size.
  RefPtr<TImage> Shot = Drawer->CaptureScreen();
  ASSERT_NE(Shot, nullptr);
  EXPECT_EQ(Shot->Params.Width, ViewW);
  EXPECT_EQ(Shot->Params.Height, ViewH);
  EXPECT_EQ(Shot->GetBitmap()->PixelFormat, PixelFormatR8G8B8);
  // This back end keeps no pixels of its own target: a back buffer that cannot be read gives
  // no picture (the pixels are read back on a real device, in the Windows tests).
  Drawer->CaptureMode = true;
  // A frame in capture mode is not presented, so its picture is still in the back buffer when
  // CaptureScreen asks for it.
  Frame([](T3DDrawer*) {});
  EXPECT_EQ(Drawer->CaptureScreen(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Transitions

class DrawerTransitionTest : public DrawerTest {
protected:
  // The logging effecter takes the empty place that InitShaders leaves, so it has to be set after
  // the base has built the drawer.
  void SetUp() override {
    DrawerTest::SetUp();
    Effecter = New<TLogEffecter>();
    Effecter->Log = &Events;
    Drawer->Effecter = Effecter.Get();
    A = Item("A");
    B = Item("B");
    State = New<TTestState>();
    // With 1000 as the duration, a time of 500 is exactly halfway and 250 is a progress of 0.25.
    State->Duration = 1000;
  }
  // The state, slides and effecter are released first, while the drawer and the log that the
  // slides point to still exist. Resetting the state also drops the filter held by its Make
  // function.
  void TearDown() override {
    State.Reset();
    A.Reset();
    B.Reset();
    Effecter.Reset();
    DrawerTest::TearDown();
  }

  RefPtr<TLogFilter> UseFilter(TSlideOrder Order, bool Reverse) {
    RefPtr<TLogFilter> F = New<TLogFilter>();
    F->Log = &Events;
    F->Order = Order;
    F->Reverse = Reverse;
    F->Setup({0, 0, ViewW, ViewH}, 1000, 0);
    // The lambda holds its own reference, so the filter outlives this function. Each request is
    // answered with the same object, which lets a test look at F after the frame.
    State->Make = [F] { return F; };
    return F;
  }
  // One frame of the transition at Time; answers the events after the effecter's set-up.
  std::vector<std::string> At(double Time, TScreenCamera Camera = ViewCamera(), TFloatPoint Content = {400, 300}) {
    State->Position = Time;
    // Cleared just before the frame, so what is returned belongs to this one transition frame and
    // can be compared as a whole.
    Events.clear();
    Frame([&](T3DDrawer* D) { D->DrawTransition(A, B, State, Camera, Content); });
    return Events;
  }

  RefPtr<TLogEffecter> Effecter;
  RefPtr<TTestItem> A, B;
  RefPtr<TTestState> State;
};

TEST_F(DrawerTransitionTest, EachFilterClassDrawsTheSlidesInItsOrder) {
  using V = std::vector<std::string>;
  struct Case {
    TSlideOrder Order;
    bool Reverse;
    double Time;
    V Want;
  };
  // The names show the order of drawing: a slide's name when it is drawn, F for the filter, F~ for
  // the filter while mirrored. Reverse exchanges the roles of A and B. Flip shows one slide and
  // changes over at the halfway time, merely preparing the other slide before that. Swap draws
  // both with the filter and changes their order at 500, hence the pair 499 and 500. Push mirrors
  // the filter for the outgoing slide, but in reverse it draws like Overlay.
  const Case Cases[] = {
      {TSlideOrder::Overlay, false, 300, {"acquire1", "A", "B", "F", "release"}},
      {TSlideOrder::Overlay, true, 300, {"acquire1", "B", "A", "F", "release"}},
      {TSlideOrder::Flip, false, 300, {"acquire1", "A", "F", "B.prepare", "release"}},
      {TSlideOrder::Flip, false, 500, {"acquire1", "B", "F", "release"}},
      {TSlideOrder::Flip, true, 300, {"acquire1", "B", "F", "A.prepare", "release"}},
      {TSlideOrder::Flip, true, 700, {"acquire1", "A", "F", "release"}},
      {TSlideOrder::Swap, false, 499, {"acquire1", "B", "F", "A", "F", "release"}},
      {TSlideOrder::Swap, false, 500, {"acquire1", "A", "F", "B", "F", "release"}},
      {TSlideOrder::Swap, true, 499, {"acquire1", "A", "F", "B", "F", "release"}},
      {TSlideOrder::Swap, true, 500, {"acquire1", "B", "F", "A", "F", "release"}},
      {TSlideOrder::Push, false, 300, {"acquire1", "A", "F~", "B", "F", "release"}},
      {TSlideOrder::Push, true, 300, {"acquire1", "B", "A", "F", "release"}},
  };
  for (const Case& C : Cases) {
    RefPtr<TLogFilter> F = UseFilter(C.Order, C.Reverse);
    // A state keeps its filter from frame to frame, so without this reset the second case would
    // still run with the filter of the first.
    State->Filter.Reset();
    EXPECT_EQ(At(C.Time), C.Want) << int(C.Order) << " " << C.Reverse << " " << C.Time;
    EXPECT_FALSE(F->Mirrored);  // the push filter is set back after the outgoing slide
    EXPECT_FLOAT_EQ(F->Position, float(C.Time));
  }
}

TEST_F(DrawerTransitionTest, TheEffecterIsSizedToTheViewAndSeesItFromTheFirstFrame) {
  // An empty frame without a transition is enough: the effecter is sized when the frame opens and
  // not when the first transition draws.
  Frame([](T3DDrawer*) {});
  EXPECT_EQ(Effecter->EffectRect, (TRect{0, 0, ViewW, ViewH}));
  EXPECT_EQ(Effecter->ViewRect, (TRect{0, 0, ViewW, ViewH}));
}

TEST_F(DrawerTransitionTest, TheIncomingSlideIsCentredAndTheEffectShownThroughACentredCamera) {
  UseFilter(TSlideOrder::Overlay, false);
  At(300);
  ASSERT_EQ(A->Cameras.size(), 1u);
  ASSERT_EQ(B->Cameras.size(), 1u);
  // The outgoing slide is drawn with the camera as given. The incoming one has its own content
  // size and is centred: (640 - 400) / 2 = 120 and (480 - 300) / 2 = 90.
  EXPECT_EQ(A->Cameras[0].Origin, (TFloatPoint{0, 0}));
  // Rendered into the tile with the target camera of the centred content camera.
  EXPECT_EQ(B->Cameras[0].Origin, (TFloatPoint{120, 90}));
  EXPECT_EQ(B->Cameras[0].Size, (TFloatPoint{400, 300}));
  EXPECT_EQ(Effecter->Extends, (std::vector<bool>{false}));
}

TEST_F(DrawerTransitionTest, OutsideTheTransitionOnlyTheIncomingSlideIsDrawn) {
  UseFilter(TSlideOrder::Overlay, false);
  // 1000 equals the duration and already counts as over, so the end is not part of the transition;
  // -1 lies before its start. The log holds B alone, without an acquire, so the effecter's targets
  // are not touched.
  for (double Time : {1000.0, 1500.0, -1.0}) {
    // Cameras collects over all frames, so it is emptied for the index 0 below to mean the current
    // one.
    A->Cameras.clear();
    B->Cameras.clear();
    EXPECT_EQ(At(Time), (std::vector<std::string>{"B"})) << Time;
    ASSERT_EQ(B->Cameras.size(), 1u);
    EXPECT_EQ(B->Cameras[0].Origin, (TFloatPoint{120, 90}));
  }
  // No state: the outgoing slide alone, with the camera given.
  Events.clear();
  Frame([&](T3DDrawer* D) { D->DrawTransition(A, B, nullptr, ViewCamera(), {400, 300}); });
  EXPECT_EQ(Events, (std::vector<std::string>{"A"}));
  // A transition that makes no filter shows the incoming slide.
  State->Make = nullptr;
  // The filter made earlier has to go as well, or the state would keep using it and never ask
  // Make.
  State->Filter.Reset();
  EXPECT_EQ(At(300), (std::vector<std::string>{"B"}));
}

TEST_F(DrawerTransitionTest, ANewViewRectangleMakesTheFilterAgainButNotASlideEffectFilter) {
  UseFilter(TSlideOrder::Overlay, false);
  At(100);
  At(200);
  // Two frames with the same view led to one request, so the filter is kept as long as the
  // rectangle stays the same.
  EXPECT_EQ(State->Rects, (std::vector<TRect>{{0, 0, ViewW, ViewH}}));
  TScreenCamera Smaller = ViewCamera();
  // Fractional edges on purpose: 0.4 becomes 0 and 320.5 becomes 320, so the filter is made for a
  // rectangle of whole pixels.
  Smaller.View = {0.4f, 0, 320.5f, 240};
  At(300, Smaller);
  EXPECT_EQ(State->Rects, (std::vector<TRect>{{0, 0, ViewW, ViewH}, {0, 0, 320, 240}}));
  EXPECT_EQ(State->Filter->TargetRect, (TRect{0, 0, 320, 240}));

  RefPtr<TLogSlideEffFilter> SF = New<TLogSlideEffFilter>();
  SF->Log = &Events;
  SF->Setup({0, 0, ViewW, ViewH}, 1000, 0);
  // Set directly and not through CreateFilter, so that Rects, emptied next, would show any attempt
  // to replace the filter when the view changes.
  State->Filter = SF.Get();
  State->Rects.clear();
  At(250, ViewCamera());
  At(250, Smaller);
  EXPECT_TRUE(State->Rects.empty());
  EXPECT_EQ(State->Filter.Get(), SF.Get());
}

TEST_F(DrawerTransitionTest, ASlideEffectFilterRendersBothSlidesIntoTheEffectersTargets) {
  RefPtr<TLogSlideEffFilter> SF = New<TLogSlideEffFilter>();
  SF->Log = &Events;
  SF->SlideMode = 2;
  SF->Setup({0, 0, ViewW, ViewH}, 1000, 0);
  RefPtr<TTestItem> Shown = Item("effect");
  SF->EffectItem = Shown.Get();
  State->Filter = SF.Get();
  // The flag is looked at while a slide is being rendered, the one time it has to be set; the
  // check after the frame sees it cleared again.
  A->OnDraw = [](T3DDrawer* D) { EXPECT_TRUE(D->RenderingSlideTargets); };
  B->OnDraw = A->OnDraw;
  // Two swaps bracket the rendering of B, so both slides go through the same call and the targets
  // are back in their first order before the background is copied. The effect item draws between
  // attach and detach, while it has the slide targets, and these are detached before the effecter
  // releases them.
  EXPECT_EQ(At(250, ViewCamera(), {1280, 960}),
            (std::vector<std::string>{"acquire2", "target:", "A", "swap", "target:", "B", "swap", "background", "attach",
                                      "effect", "detach", "release"}));
  EXPECT_FLOAT_EQ(SF->Progress, 0.25f);
  EXPECT_EQ(A->SlideEffectMode, 0);
  EXPECT_FALSE(Drawer->RenderingSlideTargets);
  // The content measures 1280 x 960 and the view 640 x 480, which gives 2 in both directions.
  EXPECT_DOUBLE_EQ(Drawer->ScaleX, 2.0);
  EXPECT_DOUBLE_EQ(Drawer->ScaleY, 2.0);
  // The outgoing slide is rendered with the view's size as its view.
  EXPECT_EQ(A->Cameras[0].View, (TFloatRect{0, 0, ViewW, ViewH}));
}

// ---------------------------------------------------------------------------------------------
// Masked drawing

TEST_F(DrawerTest, MaskModeThreeSlidesTheThresholdWindowAcrossTheMask) {
  RefPtr<TTestItem> Mask = Item("mask"), Content = Item("content");
  struct Case {
    double Opacity;
    float Softness;
    std::array<float, 4> Want;
  };
  // The first two constants are the window's lower and upper edge, the third is 1 / width.
  // Softness 10 is a width of 0.1, so the factor is 10. At opacity 0 the window 1..1.1 lies above
  // all mask values, at 100 the window -0.1..0 lies below them. Softness 0 leaves no width to
  // divide by, and the factor is 1.0e6 instead of infinity.
  const Case Cases[] = {{0, 10, {1, 1.1f, 10, 0}}, {100, 10, {-0.1f, 0, 10, 0}}, {50, 0, {0.5f, 0.5f, 1.0e6f, 0}}};
  for (const Case& C : Cases) {
    const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) {
      D->DrawMaskedItems(Mask, Content, nullptr, C.Opacity, TMaskMode::Threshold, {C.Softness, 0}, {0, 0, 0});
    });
    const std::vector<TRecordedDraw> M = WithCode(Draws, Lib(dsb_PremulInterval));
    ASSERT_EQ(M.size(), 1u);
    EXPECT_TRUE(Near4(M[0].Params[0], C.Want)) << C.Opacity << " " << C.Softness;
    EXPECT_EQ(M[0].Stages.size(), 2u);
    EXPECT_EQ(M[0].TargetId, BackBuffer());
    // The opacity has already gone into the position of the window, so the vertices stay opaque
    // white; a faded vertex colour would apply it twice.
    for (const TVertexParams& V : M[0].Vertices) EXPECT_EQ(V.Color, 0xFFFFFFFFu);
  }
  // Three frames leave one free target in the pool: each gave its target back and the next one
  // took it again.
  EXPECT_EQ(Drawer->AccumPool->FreeList->Count, 1);
  EXPECT_EQ(Screen->TargetStack->Count, 1);
}

TEST_F(DrawerTest, MaskModesClearTheMaskAndChooseTheirShader) {
  RefPtr<TTestItem> Mask = Item("mask"), Content = Item("content");
  struct Case {
    int32_t Mode;
    int32_t Record;
    TFColorA Clear;
  };
  const Case Cases[] = {{0, dsb_Premul3, {0, 0, 0, 255}},
                        {1, dsb_NormalMap, {255, 128, 128, 255}},
                        {2, dsb_ChromaMap, {255, 128, 128, 255}},
                        {4, dsb_PremulInterval, {255, 128, 128, 255}}};
  for (const Case& C : Cases) {
    // Marks where this case's clears begin, since the list runs on over all modes and one case
    // could otherwise find the clear of another.
    const size_t Clears = Renderer()->Clears.size();
    Events.clear();
    const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) {
      D->DrawMaskedItems(Mask, Content, nullptr, 40, TMaskMode(C.Mode), {50, 50}, {0.1f, 0.2f, 0.3f});
    });
    // The content is rendered before the mask in each of these modes, although the mask is the
    // first argument.
    EXPECT_EQ(Events, (std::vector<std::string>{"content", "mask"}));
    EXPECT_EQ(Draws.back().Code, Lib(C.Record)) << C.Mode;
    bool Cleared = false;
    for (size_t I = Clears; I < Renderer()->Clears.size(); ++I)
      Cleared = Cleared || (Renderer()->Clears[I].Color == C.Clear && Renderer()->Clears[I].Flags == 3);
    EXPECT_TRUE(Cleared) << C.Mode;
    // Modes 0 to 2 carry the opacity in the vertex alpha. Mode 4 draws with the interval shader
    // that mode 3 uses, and its alpha is not compared here.
    if (C.Mode != 4) {
      EXPECT_EQ(AlphaOf(Draws.back().Vertices[0].Color), 102);  // 40 x 2.55
    }
    if (C.Mode == 2) {
      EXPECT_TRUE(Near4(Draws.back().Params[1], {0.1f, 0.2f, 0.3f, 0}));
    }
  }
  EXPECT_EQ(Drawer->AccumPool->FreeList->Count, 0);  // only mode 3 masks in the 16-bit pool
  EXPECT_TRUE(Drawer->Frame.ShaderStack.empty());
}

TEST_F(DrawerTest, NormalMapsCopyWhatLiesOutsideTheViewOnlyForScreenAspectContent) {
  RefPtr<TTestItem> Mask = Item("mask"), Content = Item("content");
  TScreenCamera C = ViewCamera();
  C.View = {80, 0, 560, 480};  // bars left and right of the view
  for (const bool ScreenAspect : {false, true}) {
    Content->ScreenAspect = ScreenAspect;
    const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) {
      Screen->SetCamera(C);
      D->DrawMaskedItems(Mask, Content, nullptr, 100, TMaskMode::NormalMap, {20, 20}, {0, 0, 0});
    });
    // Copies straight onto the screen before the displaced content: the left and right bars.
    std::vector<TRect> Copies;
    // The loop stops before the last draw, which is the displaced content and not a copy. Written
    // as I + 1 < size, it is also correct for an empty list, where size - 1 would wrap round.
    for (size_t I = 0; I + 1 < Draws.size(); ++I)
      if (Draws[I].TargetId == BackBuffer()) Copies.push_back(Draws[I].Viewport);
    if (ScreenAspect) EXPECT_EQ(Copies, (std::vector<TRect>{{0, 0, 80, 480}, {560, 0, 640, 480}}));
    else EXPECT_TRUE(Copies.empty());
    // Worked out for the constants below: across, 480 x 20 / 640 = 15 and 15 / 640 = 0.0234; down,
    // 480 x 20 / 480 = 20 and 20 / 480 = 0.0417. The strength 20 is thus reduced across, where the
    // view is narrower than the target, and kept in full down.
    const TRecordedDraw& Last = Draws.back();
    EXPECT_EQ(Last.Code, Lib(dsb_NormalMap));
    // Displacement scale: view width x (20 / target width) / scene width.
    EXPECT_TRUE(Near4(Last.Params[0], {480.0f * (20.0f / ViewW) / ViewW, 480.0f * (20.0f / ViewH) / ViewH, 0, 0}));
    // Content with the screen's aspect is drawn inside the view, so the bars have to be copied
    // separately. Other content covers the whole viewport, which makes the copies unnecessary.
    EXPECT_EQ(Last.Viewport, ScreenAspect ? (TRect{80, 0, 560, 480}) : (TRect{0, 0, ViewW, ViewH}));
  }
}

TEST_F(DrawerTest, APatternIsRepeatedOverTheWholeContentTarget) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(256, 256, PixelFormatA8R8G8B8);
  RefPtr<TImage> Pattern = ImageFromBitmap(B, u"pattern");
  RefPtr<TTestTexture> Tx = Texture(256, 256, 0xFF00FF00u);
  // One reference for the pattern's tag list, as Tx keeps its own until the test ends.
  AddRef(Tx);
  Pattern->GetTagList()->Add(Tx.Get());  // the list owns one reference
  RefPtr<TTestItem> Mask = Item("mask"), Content = Item("content");
  const std::vector<TRecordedDraw> Draws = Frame([&](T3DDrawer* D) {
    D->DrawMaskedItems(Mask, Content, Pattern, 100, TMaskMode::Alpha, {0, 0}, {0, 0, 0});
  });
  // The tiles of one pattern share their texture: they go to the device in one draw.
  int32_t Tiles = 0, TileDraws = 0;
  for (const TRecordedDraw& D : Draws)
    if (!D.Stages.empty() && D.Stages[0].TextureId == Tx->Recorded()->Id) {
      // A tile is a quad of two triangles, so half the triangle count gives the tiles even when
      // many of them share one draw.
      Tiles += D.Triangles / 2;
      ++TileDraws;
    }
  // The content target is the view's 640 x 480: columns 0 to 3, rows 0 to 2.
  EXPECT_EQ(Tiles, 4 * 3);
  EXPECT_EQ(TileDraws, 1);
}

TEST_F(DrawerTest, MaskedDrawingNeedsADeviceLevel) {
  Scope->Engine()->DeviceLevel = 0;
  RefPtr<TTestItem> Mask = Item("mask"), Content = Item("content");
  const std::vector<TRecordedDraw> Draws =
      Frame([&](T3DDrawer* D) { D->DrawMaskedItems(Mask, Content, nullptr, 100, TMaskMode::Alpha, {0, 0}, {0, 0, 0}); });
  // With device level 0 the call ends before either item is asked to draw: no draws are recorded
  // and the log stays empty, so not even the unmasked content appears.
  EXPECT_TRUE(Draws.empty());
  EXPECT_TRUE(Events.empty());
}

}  // namespace app::scene_test
