// The mask kinds: the viewport's reading, its two layers and what it hands the masked drawing,
// and the rule that a stencil's colours are never converted into the display's profile, on
// whichever thread it is read while others convert colours through the same host.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "imaging/kvColorProfile.h"
#include "show/objects/QorViewPort.h"
#include "show/objects/kvQorBox.h"
#include "show/tests/ObjectKindsTestSupport.h"

namespace app::object_model_test {
namespace {

// Reads small object trees from show-program text and checks the fields the viewport and its
// layers end up with; nothing is drawn here. ViewPort writes the text, MaskTree turns it into a
// tree on the host of a TTestShow, and the tests reach the result by child index, so the order of
// blocks in the text matters. The show is declared before its trees in each test, so the trees are
// destroyed while the host still exists. The colour tests also depend on a global switch and on
// the profile set on the host, and both must be in place before the tree is read.
class ViewPortTest : public ObjectKindsTest {};

// Colour management is switched on for a test and restored however it ends.
struct TManagedColours {
  // The member initialiser runs before the constructor's body, so this holds the flag as it was
  // before the body clears it. The destructor also runs when an ASSERT returns early from a test.
  bool Saved = ColorManagementOff;
  TManagedColours() { ColorManagementOff = false; }
  ~TManagedColours() { ColorManagementOff = Saved; }
};

// Keys and Layers are joined with no separator, so non-empty Keys must end in a newline. The
// layers become the viewport's children in the order they are written, counted from 0.
std::string ViewPort(std::string_view Keys, std::string_view Layers) {
  return Block("root", "Frame", Block("vp", "ViewPort", std::string(Keys) + std::string(Layers)));
}

TKindsTree MaskTree(std::string_view Text, TQorSlideHost* Host = nullptr) {
  return TKindsTree(Text, Host, Slide2s, Initialize_QorViewPort);
}

TEST_F(ViewPortTest, StrengthsFollowTheMode) {
  TTestShow Show;
  struct Case {
    std::string Keys;
    int32_t Mode;
    float Strength;
    // Expected factor for each channel, where 1 leaves it unchanged and stands for 100 percent.
    T3DPoint Shift;
  };
  // Modes 0 and 2 give a strength of 100, and mode 2 ignores DispStrength=40 in favour of its
  // three channel keys, each divided by 100: 50, 150 and 0 become 0.5, 1.5 and 0. Mode 1 takes
  // DispStrength itself. Mode 3 takes MaskGradW, here 20, and falls back to 100 when that key is
  // absent.
  const Case Cases[] = {
      {"", 0, 100, {1, 1, 1}},
      {"MaskMode=1\nDispStrength=40\n", 1, 40, {1, 1, 1}},
      {"MaskMode=2\nDispStrength=40\nDispStrengthr=50\nDispStrengthg=150\nDispStrengthb=0\n", 2, 100, {0.5f, 1.5f, 0}},
      {"MaskMode=3\nDispStrength=40\nMaskGradW=20\n", 3, 20, {1, 1, 1}},
      {"MaskMode=3\n", 3, 100, {1, 1, 1}},
  };
  // A new tree for each case keeps values read for one mode from reaching the next.
  for (const Case& C : Cases) {
    TKindsTree T = MaskTree(ViewPort(C.Keys + "Size=200,100\n", Block("s", "MaskStencil") + Block("c", "MaskContent")),
                            Show.Host.Get());
    auto* V = dynamic_cast<TQorViewPort*>(T.Child(0));
    ASSERT_NE(V, nullptr) << C.Keys;
    EXPECT_EQ(int32_t(V->MaskMode), C.Mode) << C.Keys;
    EXPECT_FLOAT_EQ(V->DispStrength.X, C.Strength) << C.Keys;
    EXPECT_FLOAT_EQ(V->DispStrength.Y, C.Strength) << C.Keys;
    EXPECT_FLOAT_EQ(V->ChromaShift.X, C.Shift.X) << C.Keys;
    EXPECT_FLOAT_EQ(V->ChromaShift.Y, C.Shift.Y) << C.Keys;
    EXPECT_FLOAT_EQ(V->ChromaShift.Z, C.Shift.Z) << C.Keys;
  }
}

TEST_F(ViewPortTest, TheMapScaleIsTheSoftnessForARevealElseSlidePixels) {
  TTestShow Show;
  TKindsTree Reveal = MaskTree(ViewPort("MaskMode=3\nMaskGradW=20\nSize=200,100\n",
                                        Block("s", "MaskStencil") + Block("c", "MaskContent")),
                               Show.Host.Get());
  auto* R = dynamic_cast<TQorViewPort*>(Reveal.Child(0));
  EXPECT_FLOAT_EQ(R->MapScale().X, 20) << "the softness in percent reaches the drawing as it stands";
  EXPECT_FLOAT_EQ(R->MapScale().Y, 20);
  TKindsTree Shift = MaskTree(ViewPort("MaskMode=1\nDispStrength=100\nSize=200,100\n",
                                       Block("s", "MaskStencil") + Block("c", "MaskContent")),
                              Show.Host.Get());
  auto* S = dynamic_cast<TQorViewPort*>(Shift.Child(0));
  EXPECT_FLOAT_EQ(S->MapScale().X, 50) << "100 is a tenth of the slide's 500 pixel height";
  // Both axes are scaled by the height, 100 * 500 / 1000 = 50. Scaling X by the slide's width of
  // 1000 would give 100 instead.
  EXPECT_FLOAT_EQ(S->MapScale().Y, 50);
}

TEST_F(ViewPortTest, TheDesignSizeFollowsTheSlideAndTheLayersTakeTheViewportsSize) {
  TTestShow Show;  // design size 1000 x 500
  TKindsTree T = MaskTree(Block("root", "Frame",
                                Block("a", "ViewPort", "Size=1000,500\n" + Block("s", "MaskStencil") +
                                                           Block("c", "MaskContent")) +
                                    Block("b", "ViewPort", "Size=300,200\n" + Block("s2", "MaskStencil"))),
                          Show.Host.Get());
  // The new size has the design's proportions, 0.64 of 1000 x 500. Only the first viewport is
  // loaded again afterwards, so that its Size key is resolved against the resized slide; the
  // second keeps what it got from its first reading.
  T.Slide->SetSize({640, 320});
  T.Child(0)->Load(T.Child(0)->Props, true);
  auto* A = dynamic_cast<TQorViewPort*>(T.Child(0));
  EXPECT_FLOAT_EQ(A->Size.X, 640) << "the design size means the slide";
  EXPECT_FLOAT_EQ(A->Size.Y, 320);
  EXPECT_FLOAT_EQ(A->GetChild(0)->Size.X, 640) << "the stencil takes its viewport's size";
  EXPECT_FLOAT_EQ(A->GetChild(1)->Size.Y, 320) << "so does the content";
  auto* B = dynamic_cast<TQorViewPort*>(T.Child(1));
  EXPECT_FLOAT_EQ(B->Size.X, 300);
  EXPECT_FLOAT_EQ(B->Size.Y, 200);
  EXPECT_FALSE(B->FindLayers()) << "without a content the viewport draws nothing";
}

TEST_F(ViewPortTest, TheLastStencilIsUsedAndAnEmptyContentShowsTheMaskBackground) {
  TTestShow Show;
  Show.AddPicture(u"pattern", 8, 8, 0xFF808080);
  Show.Host->MaskBackground = Show.Pictures[u"pattern"];
  // The content stands between the two stencils, so the expected stencil is child 2 and the
  // content child 1; taking the first stencil found would give child 0.
  TKindsTree T = MaskTree(ViewPort("Size=200,100\n", Block("s1", "MaskStencil") + Block("c", "MaskContent") +
                                                         Block("s2", "MaskStencil")),
                          Show.Host.Get());
  auto* V = dynamic_cast<TQorViewPort*>(T.Child(0));
  // FindLayers has to succeed before Stencil, Content and Pattern are looked at.
  ASSERT_TRUE(V->FindLayers());
  EXPECT_EQ(V->Stencil, V->GetChild(2)) << "of two stencils the last";
  EXPECT_EQ(V->Content, V->GetChild(1));
  EXPECT_EQ(V->Pattern, Show.Host->MaskBackground.Get()) << "an empty content shows the host's mask background";

  TKindsTree Full = MaskTree(
      ViewPort("Size=200,100\n", Block("s", "MaskStencil") + Block("c", "MaskContent", Block("b", "Box", "Size=10,10\n"))),
      Show.Host.Get());
  auto* F = dynamic_cast<TQorViewPort*>(Full.Child(0));
  ASSERT_TRUE(F->FindLayers());
  EXPECT_EQ(F->Pattern, nullptr) << "content with children needs no pattern";
  Show.Host->MaskBackground.Reset();
}

TEST_F(ViewPortTest, LayersLetClicksThroughUnlessTold) {
  TTestShow Show;
  // The stencil has no TranspForClick key and shows the layers' default, while the content's
  // explicit 0 must override it.
  TKindsTree T = MaskTree(ViewPort("Size=200,100\n", Block("s", "MaskStencil") +
                                                         Block("c", "MaskContent", "TranspForClick=0\n")),
                          Show.Host.Get());
  TQorObject* V = T.Child(0);
  EXPECT_TRUE(V->GetChild(0)->TranspForClick);
  EXPECT_FALSE(V->GetChild(1)->TranspForClick);
  EXPECT_FALSE(V->TranspForClick) << "the viewport itself keeps the base default";
}

TEST_F(ViewPortTest, AStencilsColoursAreNotConvertedButTheirNeighboursAre) {
  TManagedColours Managed;
  TTestShow Show;
  Show.Host->SetColorProfile(RefPtr<TColorProfile>(AdobeRGBProfile()));
  // Both boxes are read from the same text, so a difference in their drawing colours can only come
  // from the layer they sit in.
  const std::string Box = "Color1=0,200,0\nSize=10,10\nShadowEnable=1\nShadowColor=0,0,200\n";
  TKindsTree T = MaskTree(Block("root", "Frame",
                                Block("vp", "ViewPort",
                                      "Size=200,100\n" + Block("s", "MaskStencil", Block("in", "Box", Box)) +
                                          Block("c", "MaskContent", Block("out", "Box", Box)))),
                          Show.Host.Get());
  TQorObject* V = T.Child(0);
  auto* In = dynamic_cast<TQorBox*>(V->GetChild(0)->GetChild(0));
  auto* Out = dynamic_cast<TQorBox*>(V->GetChild(1)->GetChild(0));
  ASSERT_TRUE(In && Out);
  TFColor Srgb;
  // The expected colours come from the same converter the product uses, so its rounding cannot
  // upset the exact comparisons.
  TColorProfile::ConvertColor(SRGBProfile, Srgb, In->Color1);
  EXPECT_EQ(In->DrawColor1, Srgb) << "the mask's colour stays sRGB";
  EXPECT_NE(Out->DrawColor1, Out->Color1) << "the content is converted into the host's profile";
  TFColor Adobe;
  TColorProfile::ConvertColor(AdobeRGBProfile(), Adobe, Out->Color1);
  EXPECT_EQ(Out->DrawColor1, Adobe);
  EXPECT_NE(In->DrawColor1, Adobe);
  EXPECT_EQ(V->GetChild(0)->GetColorProfile(), SRGBProfile);
  EXPECT_EQ(V->GetColorProfile(), AdobeRGBProfile()) << "the host itself is never switched";
  EXPECT_EQ(Show.Host->GetColorProfile().Get(), AdobeRGBProfile());
}

TEST_F(ViewPortTest, AStencilReadOnOneThreadLeavesAnotherThreadsConversionsAlone) {
  TManagedColours Managed;
  TTestShow Show;
  Show.Host->SetColorProfile(RefPtr<TColorProfile>(AdobeRGBProfile()));
  const std::string Box = "Color1=0,200,0\nSize=10,10\n";
  // The second box hangs directly under the root, outside the viewport, so the two threads work on
  // separate objects and meet only in what the tree and host share.
  TKindsTree T = MaskTree(Block("root", "Frame",
                                Block("vp", "ViewPort", "Size=200,100\n" + Block("s", "MaskStencil", Block("in", "Box", Box)) +
                                                            Block("c", "MaskContent")) +
                                    Block("out", "Box", Box)),
                          Show.Host.Get());
  TQorObject* Stencil = T.Child(0)->GetChild(0);
  auto* In = dynamic_cast<TQorBox*>(Stencil->GetChild(0));
  auto* Out = dynamic_cast<TQorBox*>(T.Child(1));
  ASSERT_TRUE(In && Out);
  TFColor Srgb, Adobe;
  TColorProfile::ConvertColor(SRGBProfile, Srgb, In->Color1);
  TColorProfile::ConvertColor(AdobeRGBProfile(), Adobe, Out->Color1);
  // If both profiles gave the same colour, a mix-up between the threads would go unnoticed.
  ASSERT_NE(Srgb, Adobe);
  // Each thread adds to its own counter, and the totals are checked after the join.
  std::atomic<int32_t> WrongIn{0}, WrongOut{0};
  constexpr int32_t Rounds = 300;
  // The lambda captures locals by reference, and destroying a thread that is still joinable ends
  // the process. No ASSERT may therefore return from the test between here and the join.
  std::thread Loader([&] {
    for (int32_t I = 0; I < Rounds; ++I) {
      // The stencil is read before its box in each round, so the box's colour is converted again
      // under a freshly read stencil.
      Stencil->ReadParams(Stencil->Props, true);
      In->ReadParams(In->Props, true);
      Stencil->UpdateLayout(true);
      if (!(In->DrawColor1 == Srgb)) ++WrongIn;
    }
  });
  // Runs alongside the loader; repeating the reading many times gives the two conversions many
  // chances to overlap.
  for (int32_t I = 0; I < Rounds; ++I) {
    Out->ReadParams(Out->Props, true);
    if (!(Out->DrawColor1 == Adobe)) ++WrongOut;
  }
  Loader.join();
  EXPECT_EQ(WrongIn.load(), 0) << "the stencil's thread saw the host's profile";
  EXPECT_EQ(WrongOut.load(), 0) << "the other thread saw the stencil's sRGB";
}

}  // namespace
}  // namespace app::object_model_test
