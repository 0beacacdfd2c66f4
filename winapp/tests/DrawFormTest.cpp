// Drawn forms on the portable build: the paint pass and its dirty rectangle, clipping of every
// primitive against the paint clip, the surface factory chain, and the form's life (closing
// hides it, the last one ends the application).
#include "winapp/kvDrawForm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kxExceptions.h"
#include "winapp/kvImageTextElement.h"
#include "winapp/tests/DrawTestSupport.h"
#include "winapp/tests/FormTestSupport.h"
#include "winapp/tests/TestQueue.h"

namespace app {
namespace drawform_test {

using testsupport::MakeNoWindowController;
using testsupport::MakeSolidImage;
using testsupport::TFontServiceScope;
using testsupport::TMemoryDrawer;
using testsupport::TTestApplication;

// A form whose Paint runs the test's steps on the surface it is given.
class TTestDrawForm : public TDrawForm {
public:
  int32_t Paints = 0;
  int32_t MovedCalls = 0;
  // May be empty; the pass is then only counted.
  std::function<void(TDevDrawSurface*)> OnPaintSteps;
  explicit TTestDrawForm(bool UseDirect3D = false) : TDrawForm(UseDirect3D, &MakeNoWindowController) {}
  void Paint(TDevDrawSurface* S) override {
    ++Paints;
    if (OnPaintSteps) OnPaintSteps(S);
  }
  void Moved() override { ++MovedCalls; }
};

// A drawer that says it draws with Direct3D.
class TFakeDirect3DDrawer : public TMemoryDrawer {
public:
  // Still a TMemoryDrawer underneath, so DrawFormTest::Drawer can cast either kind.
  bool IsDirect3D() override { return true; }
};

// The test factory: a memory drawer, or a "Direct3D" one when asked for.
int32_t FactoryCalls = 0;
// Has the signature of DrawSurfaceFactory, a plain function pointer without a context, which is
// why the call count is a global that SetUp resets.
bool MakeTestSurface(TDrawForm* Form, bool UseDirect3D) {
  ++FactoryCalls;
  RefPtr<TDevDrawer> Drawer;
  if (UseDirect3D)
    Drawer = New<TFakeDirect3DDrawer>();
  else
    Drawer = New<TMemoryDrawer>();
  AttachDrawSurface(Form, New<TDevDrawSurface>(std::move(Drawer)));
  return true;
}

// A text element that is not an image text element.
class TOtherElement : public TTextElement {
public:
  // Only its type matters: the overrides make the class concrete and return neutral values.
  TOtherElement() : TTextElement(TFontParams(), 0) {}
  void GetMetrics(TFontMetrics&) override {}
  TCaretPos GetCaretPos(int32_t) override { return {}; }
  bool IsClusterContinuation(int32_t) override { return false; }
  int32_t GetUnderlineSize() override { return 0; }
  int32_t GetUnderlinePosition() override { return 0; }
  int32_t MeasureRange(int32_t, int32_t) override { return 0; }
  void GetTextExtent(TTextExtent&) override {}
  RefPtr<TTextElement> CopyRange(int32_t, int32_t) override { return nullptr; }
};

class DrawFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_imaging();
    // Comes before any form is made, because a surface derives its default font from the form
    // colour when it is constructed.
    ClearDefaultFormColor();
    FactoryCalls = 0;
    SavedFactory = std::exchange(DrawSurfaceFactory, &MakeTestSurface);
  }
  void TearDown() override {
    // The forms go first, while the test's factory and colour are still in force; only then is the
    // global state put back for other tests.
    Forms.clear();
    DrawSurfaceFactory = SavedFactory;
    ClearDefaultFormColor();
  }
  // The pointer is borrowed from Forms and stays good when the vector grows, since only the
  // references move. It dies when the test erases its entry or TearDown clears the list.
  TTestDrawForm* MakeForm(bool UseDirect3D = false) {
    Forms.push_back(New<TTestDrawForm>(UseDirect3D));
    TTestDrawForm* F = Forms.back().Get();
    F->SetBoundsRect({0, 0, 100, 100});  // client area 100 x 100
    F->UpdateSurface(false);
    return F;
  }
  // The cast holds because MakeTestSurface hands out nothing but memory drawers. The form must
  // have a surface, so this is not for tests that clear the factory.
  static TMemoryDrawer* Drawer(TDrawForm* F) { return static_cast<TMemoryDrawer*>(F->Surface->Drawer.Get()); }
  TDrawSurfaceFactory SavedFactory = nullptr;
  std::vector<RefPtr<TTestDrawForm>> Forms;
};

TEST_F(DrawFormTest, TwoInvalidationsInOnePassPresentTheirUnion) {
  TTestDrawForm* F = MakeForm();
  // The pass starts with an empty rectangle, so what is presented comes from these two calls
  // alone: one rectangle around both, including the area between them that neither named.
  F->OnPaintSteps = [](TDevDrawSurface* S) {
    S->InvalidateRect({0, 0, 10, 10});
    S->InvalidateRect({20, 20, 30, 30});
  };
  F->Surface->Paint(TRect());
  EXPECT_EQ(F->Paints, 1);
  EXPECT_EQ(Drawer(F)->Presented, (std::vector<TRect>{{0, 0, 30, 30}}));
}

TEST_F(DrawFormTest, AnEmptyPassStillPaintsButSkipsEveryPrimitiveAndPresentsNothing) {
  TTestDrawForm* F = MakeForm();
  RefPtr<TImage> Image = MakeSolidImage(4, 4, PixelFormatR8G8B8, {0, 0, 255});
  // Starts as true so that the false below can only come from the surface's answer inside the
  // pass.
  bool Visible = true;
  F->OnPaintSteps = [&](TDevDrawSurface* S) {
    Visible = S->IsRectVisible({0, 0, 100, 100});
    S->FillRect({0, 0, 100, 100}, 0xFFFFFFFFu);
    S->DrawImage(Image.Get(), {0, 0, 100, 100}, 0, 0);
  };
  // A known black buffer: a fill or image that slipped through would change pixel (0, 0).
  Drawer(F)->Clear(0);
  F->Surface->Paint(TRect());
  EXPECT_EQ(F->Paints, 1);
  EXPECT_FALSE(Visible);
  EXPECT_EQ(Drawer(F)->Pixel(0, 0), (TFColor{0, 0, 0}));
  EXPECT_TRUE(Drawer(F)->Presented.empty());
  EXPECT_EQ(F->Surface->ClipRect, TRect());  // the clip ends with the pass
}

TEST_F(DrawFormTest, PrimitivesAreClippedToThePaintRectangleAndMovedByOrigin) {
  TTestDrawForm* F = MakeForm();
  RefPtr<TImage> Image = MakeSolidImage(4, 4, PixelFormatR8G8B8, {0, 0, 255});
  F->OnPaintSteps = [&](TDevDrawSurface* S) {
    S->FillRect({0, 0, 100, 100}, 0xFF00FF00u);  // green, only inside (10, 10, 20, 20)
    // From here on coordinates and the caller's clip are relative to (5, 5); the fill above was
    // made without an offset.
    S->Origin = {5, 5};
    S->DrawImage(Image.Get(), {0, 0, 100, 100}, 5, 5);  // lands at (10, 10)
    // A caller's clip narrows what reaches beyond it.
    S->DrawImage(Image.Get(), {0, 0, 12, 100}, 10, 5);   // image (15..19), clip up to 17
  };
  // Black marks what nothing touched, so the checks below can tell it from the green fill and the
  // blue image.
  Drawer(F)->Clear(0);
  F->Surface->Paint({10, 10, 20, 20});
  TMemoryDrawer* D = Drawer(F);
  EXPECT_EQ(D->Pixel(9, 9), (TFColor{0, 0, 0}));
  EXPECT_EQ(D->Pixel(19, 19), (TFColor{0, 255, 0}));
  // Right and bottom sides are exclusive: 19 is the last column painted.
  EXPECT_EQ(D->Pixel(20, 19), (TFColor{0, 0, 0}));
  EXPECT_EQ(D->Pixel(10, 10), (TFColor{0, 0, 255}));
  EXPECT_EQ(D->Pixel(13, 13), (TFColor{0, 0, 255}));
  EXPECT_EQ(D->Pixel(14, 14), (TFColor{0, 255, 0}));
  // The second image starts at 10 + 5 = 15 and the clip's right side is 12 + 5 = 17, so column 16
  // is blue and column 17 keeps the green.
  EXPECT_EQ(D->Pixel(16, 10), (TFColor{0, 0, 255}));
  EXPECT_EQ(D->Pixel(17, 10), (TFColor{0, 255, 0}));
  EXPECT_EQ(D->Presented, (std::vector<TRect>{{10, 10, 20, 20}}));
  // The surface's state is where it was after the pass: the origin was only lent.
  EXPECT_EQ(F->Surface->DrawState.Origin.X, 10.0f);
}

TEST_F(DrawFormTest, InvalidationsAreClampedToTheDrawer) {
  TTestDrawForm* F = MakeForm();
  // On a 100 x 100 drawer this becomes (90, 0, 100, 10).
  F->OnPaintSteps = [](TDevDrawSurface* S) { S->InvalidateRect({90, -5, 130, 10}); };
  F->Surface->Paint(TRect());
  // Begins at the right edge, so nothing is left after clamping and the second pass presents
  // nothing; the list below keeps its single entry.
  F->OnPaintSteps = [](TDevDrawSurface* S) { S->InvalidateRect({100, 0, 120, 10}); };
  F->Surface->Paint(TRect());
  EXPECT_EQ(Drawer(F)->Presented, (std::vector<TRect>{{90, 0, 100, 10}}));
}

TEST_F(DrawFormTest, ImagesDrawnThroughACallersStateComeBackUnmoved) {
  TTestDrawForm* F = MakeForm();
  RefPtr<TImage> Image = MakeSolidImage(2, 2, PixelFormatR8G8B8, {0, 0, 255});
  TDrawState State;
  State.Origin = {1.25f, 2};
  // Doubles both axes: the 2 x 2 image covers 4 x 4 pixels. With the surface's origin added it
  // starts at (31.25, 42) and fills columns 31 to 34 and rows 42 to 45.
  SetDrawStateAxes(State, {2, 0}, {0, 2});
  F->OnPaintSteps = [&](TDevDrawSurface* S) {
    S->Origin = {30, 40};
    S->DrawImageEx(Image.Get(), {0, 0, 100, 100}, State);
  };
  Drawer(F)->Clear(0);
  F->Surface->Paint({0, 0, 100, 100});
  // The surface's (30, 40) applies only while drawing; the caller gets back exactly the origin it
  // passed, so the state can be used again in the next pass.
  EXPECT_EQ(State.Origin.X, 1.25f);
  EXPECT_EQ(State.Origin.Y, 2.0f);
  EXPECT_NE(State.Cache, nullptr);  // the drawer's scaled copy stays with the caller
  EXPECT_EQ(Drawer(F)->Pixel(31, 42), (TFColor{0, 0, 255}));
  EXPECT_EQ(Drawer(F)->Pixel(34, 45), (TFColor{0, 0, 255}));
  EXPECT_EQ(Drawer(F)->Pixel(35, 42), (TFColor{0, 0, 0}));
}

TEST_F(DrawFormTest, FloatFillsReachTheBufferThroughTheSurface) {
  TTestDrawForm* F = MakeForm();
  // Columns 0 and 2 are half covered, giving alpha 255 * 128 div 256 = 127; column 1 is whole.
  F->OnPaintSteps = [](TDevDrawSurface* S) { S->FillFloatRect({0.5f, 0, 2.5f, 1}, 0xFFFF0000u); };
  Drawer(F)->Clear(0);
  F->Surface->Paint({0, 0, 100, 100});
  const TMemoryDrawer* D = Drawer(F);
  EXPECT_EQ(D->Pixel(0, 0).R, 126);  // alpha 127: 127 * 255 div 256
  EXPECT_EQ(D->Pixel(1, 0).R, 255);
  EXPECT_EQ(D->Pixel(2, 0).R, 126);
  EXPECT_EQ(D->Pixel(3, 0).R, 0);
}

TEST_F(DrawFormTest, TextElementsOfOtherKindsAreRefused) {
  TFontServiceScope Fonts;
  TTestDrawForm* F = MakeForm();
  RefPtr<TOtherElement> Other = New<TOtherElement>();
  std::string Message;
  F->OnPaintSteps = [&](TDevDrawSurface* S) {
    // Caught inside the step, so the paint pass itself ends normally and the message can be
    // examined after it.
    try {
      S->DrawTextElement(Other.Get(), {0, 0}, {0, 0, 100, 100});
    } catch (const EAssertionFailed& E) {
      Message = E.what();
    }
  };
  F->Surface->Paint({0, 0, 100, 100});
  // Searching backwards from position 0 tests only for a prefix, which leaves the line number in
  // the message free to change.
  EXPECT_EQ(Message.rfind("Wrong TextElement type: TOtherElement (kvDrawForm.cpp, line ", 0), 0u) << Message;
  // Outside a pass the clip is empty and nothing is looked at.
  EXPECT_NO_THROW(F->Surface->DrawTextElement(Other.Get(), {0, 0}, {0, 0, 100, 100}));
}

TEST_F(DrawFormTest, TextIsDrawnAsTheElementsImageAtItsOffset) {
  TFontServiceScope Fonts;
  TTestDrawForm* F = MakeForm();
  TFontParams Font = MakeFontParams(u"Test", 9, 0, MakeFColor(255, 0, 0), MakeFColor(255, 255, 255), true);
  // The start position counts from 1: position 2, length 1 picks the middle letter.
  RefPtr<TTextElement> Text = F->Surface->CreateTextElement(u"xAy", 2, 1, Font, 0);  // "A"
  RefPtr<TTextElement> Empty = F->Surface->CreateTextElement(u"xAy", 2, 0, Font, 0);
  ASSERT_NE(Text, nullptr);
  F->OnPaintSteps = [&](TDevDrawSurface* S) {
    S->Origin = {2, 0};
    // The image's left side is 10 + 2 - 1 = 11, so it covers columns 11 to 20 and rows 20 to 29;
    // the checks below take the pixels at and just outside these edges.
    S->DrawTextElement(Text.Get(), {10, 20}, {0, 0, 100, 100});  // image 10 x 10 one pixel left
    S->DrawTextElement(Empty.Get(), {50, 50}, {0, 0, 100, 100});
  };
  Drawer(F)->Clear(0);
  F->Surface->Paint({0, 0, 100, 100});
  const TMemoryDrawer* D = Drawer(F);
  EXPECT_EQ(D->Pixel(10, 20), (TFColor{0, 0, 0}));
  EXPECT_EQ(D->Pixel(11, 20).R, 254);  // red at alpha 255: 255 * 255 div 256
  EXPECT_EQ(D->Pixel(20, 29).R, 254);
  EXPECT_EQ(D->Pixel(21, 29).R, 0);
  EXPECT_EQ(D->Pixel(50, 50), (TFColor{0, 0, 0}));
  EXPECT_EQ(Fonts.Fake->Renders, 1);  // the empty element renders nothing
}

TEST_F(DrawFormTest, TheDefaultFontContrastsWithTheFormColour) {
  TFontServiceScope Fonts;  // black text on white
  TTestDrawForm* F = MakeForm();
  EXPECT_TRUE(F->Surface->DefaultFont.Transparent);
  EXPECT_EQ(F->Surface->DefaultFont.Color, MakeFColor(0, 0, 0));  // form white: text stays black
  SetDefaultFormColor(MakeFColor(20, 20, 20));
  // A new surface is needed to see the changed colour, since the default font is chosen at
  // construction.
  RefPtr<TDevDrawSurface> Dark = New<TDevDrawSurface>(New<TMemoryDrawer>());
  EXPECT_EQ(Dark->DefaultFont.Color, MakeFColor(255, 255, 255));  // swapped with the background
  EXPECT_EQ(Dark->DefaultFont.BkColor, MakeFColor(0, 0, 0));
  TFontMetrics M;
  Dark->GetFontMetrics(M, Dark->DefaultFont);
  EXPECT_EQ(M.Height, 10);
}

TEST_F(DrawFormTest, WithoutAFontServiceThereIsNoTextAndNoMetrics) {
  TTestDrawForm* F = MakeForm();
  // No TFontServiceScope is alive in this test, and a caller of CreateTextElement must therefore
  // be ready for null.
  EXPECT_EQ(F->Surface->CreateTextElement(u"abc", 1, 3, TFontParams(), 0), nullptr);
  // Filled with nonzero values first, so the zeros below prove that the metrics are overwritten
  // and not merely left alone.
  TFontMetrics M{1, 2, 3};
  F->Surface->GetFontMetrics(M, TFontParams());
  EXPECT_EQ(M.Height, 0);
  EXPECT_EQ(M.Ascent, 0);
}

TEST_F(DrawFormTest, FormStateChangesReachTheSurface) {
  TTestDrawForm* F = MakeForm();
  F->Show();  // visible: the surface is pointed at the window and painted
  EXPECT_EQ(F->Paints, 1);
  EXPECT_EQ(Drawer(F)->Presented, (std::vector<TRect>{{0, 0, 100, 100}}));
  // A change of size resizes the drawer and paints again, which makes the second pass.
  F->SetBoundsRect({0, 0, 60, 50});
  EXPECT_EQ(Drawer(F)->Size, (TBitmapSize{60, 50}));
  EXPECT_EQ(F->Paints, 2);
  // Earlier steps may have reported moves as well, so only the difference is checked.
  const int32_t MovedBefore = F->MovedCalls;
  // The same 60 x 50 size at another place. Paints stands at 2 before this and at 3 after the
  // repaint below, so the move alone paints nothing.
  F->SetBoundsRect({5, 5, 65, 55});
  EXPECT_EQ(F->MovedCalls, MovedBefore + 1);
  F->Repaint({1, 1, 2, 2});  // the whole client area, whatever the rectangle
  EXPECT_EQ(Drawer(F)->Presented.back(), (TRect{0, 0, 60, 50}));
  F->Hide();
  EXPECT_EQ(F->Paints, 3);  // hidden: retargeted, not painted
}

TEST_F(DrawFormTest, SwitchingToDirect3DReplacesTheSurfaceOnce) {
  TTestDrawForm* F = MakeForm();
  EXPECT_EQ(FactoryCalls, 1);
  EXPECT_FALSE(F->UsesDirect3D());
  // Holds a reference so that the surface can still be examined after the form has let go of it.
  RefPtr<TDevDrawSurface> Old = F->Surface;
  F->SetDirect3D(false);
  EXPECT_EQ(FactoryCalls, 1);  // already so: nothing happens
  F->SetDirect3D(true);
  EXPECT_EQ(FactoryCalls, 2);
  EXPECT_TRUE(F->UsesDirect3D());
  EXPECT_FALSE(Old->OnPaint);  // the outgoing surface no longer reaches the form
  // The replacement takes over the client size without the form being resized again.
  EXPECT_EQ(Drawer(F)->Size, (TBitmapSize{100, 100}));
  F->SetDirect3D(false);
  EXPECT_FALSE(F->UsesDirect3D());
}

TEST_F(DrawFormTest, WithoutAFactoryAFormHasNoSurfaceAndPaintsNothing) {
  // Must be cleared before the form is made, or the form would get a surface; TearDown restores
  // the saved factory.
  DrawSurfaceFactory = nullptr;
  TTestDrawForm* F = MakeForm();
  EXPECT_EQ(F->Surface, nullptr);
  F->Show();
  F->Repaint({0, 0, 10, 10});
  // Asking for Direct3D without a factory changes nothing: with no surface, the form keeps
  // reporting false.
  F->SetDirect3D(true);
  EXPECT_FALSE(F->UsesDirect3D());
  EXPECT_EQ(F->Paints, 0);
}

TEST_F(DrawFormTest, CloseQueryHidesTheFormWithCloseAction2) {
  TTestDrawForm* F = MakeForm();
  F->Show();
  // Starts at another value, so the 2 can only have been written by CloseQuery.
  int32_t Action = 0;
  F->CloseQuery(Action);
  EXPECT_EQ(Action, 2);
  EXPECT_FALSE(F->Visible);
}

TEST_F(DrawFormTest, DisposingTheLastDrawFormTerminatesTheApplication) {
  // A form left over from elsewhere would keep the ones made here from being the last, and the
  // test would mean nothing.
  ASSERT_EQ(FormCount(), 0);
  // The application has to exist before the forms are disposed, since the last one to go tells it
  // to terminate.
  RefPtr<TTestApplication> App = New<TTestApplication>();
  MakeForm();
  MakeForm();
  // Drops the only reference to the first form; the second remains, so the application must keep
  // running.
  Forms.erase(Forms.begin());
  EXPECT_FALSE(App->Terminated());
  Forms.clear();
  EXPECT_TRUE(App->Terminated());
  // The application is finalized and released here because only one may exist at a time; one that
  // stayed would make the next test that creates its own fail.
  App->Finalize();
  App.Reset();
}

}  // namespace drawform_test
}  // namespace app
