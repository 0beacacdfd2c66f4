// Buttons and boxes: the face width from the caption (the two worked cases), a custom button
// that reads no theme file, a missing theme falling back to "Aqua", captions with any number of
// key frames, boxes that are not drawn, a screen-size box following the slide, fill modes, and
// colours nobody sees left unconverted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "imaging/kvColorProfile.h"
#include "show/objects/kvQorBox.h"
#include "show/objects/kvQorButton.h"
#include "show/objects/kvQorText.h"
#include "show/tests/ObjectKindsTestSupport.h"

namespace app::object_model_test {
namespace {

// Builds small object trees from project text, loads them into a slide and checks what the button
// and box objects made of their keys. The button tests follow the caption, the button's first text
// child, into the face width and margin, through a reload, and check which theme files are asked
// for. The box tests cover visibility, fill parameters, layout and colour conversion. Tests that
// need a host create the show before the tree, so the tree is destroyed first.
class ButtonBoxTest : public ObjectKindsTest {};

// The arguments are height, caption margin, minimum width, offset and the caption's width to
// height ratio; margin, minimum and offset are percentages. A margin of 20 leaves a caption height
// of 32 of the 40, and an offset of 100 adds 40, hence 136. At ratio 0.2 the sum is 46.4, below
// the minimum of 150 percent of 40, which is 60. In the last case both 3.2 and the minimum of 4
// are raised to the height.
TEST_F(ButtonBoxTest, FaceWidthFromTheCaption) {
  EXPECT_EQ(ButtonFaceWidth(40, 20, 150, 100, 3), 136) << "40 + 32 x 3";
  EXPECT_EQ(ButtonFaceWidth(40, 20, 150, 100, 0.2), 60) << "the minimum width";
  EXPECT_EQ(ButtonFaceWidth(40, 20, 10, 0, 0.1), 40) << "at least square";
}

// The doubled backslash keeps the line break as two characters inside the one-line Text value;
// decoding it yields two lines. Empty key frame text gives a caption without key frames.
std::string ButtonWithCaption(std::string_view ButtonKeys, std::string_view CaptionKeyFrames) {
  return Block("root", "Frame",
               Block("b", "Button", std::string(ButtonKeys) + Block("c", "Text", "Text=\"One\\nTwo\"\n" + std::string(CaptionKeyFrames))));
}

TEST_F(ButtonBoxTest, ButtonWidthThroughItsCaption) {
  TKindsTree T(ButtonWithCaption("Theme=CustomBtn:{}\n", Kp("ScaleX=80\nScaleY=80\n")));
  auto* B = T.Child<TQorButton>(0);
  ASSERT_NE(B, nullptr);
  ASSERT_NE(B->Caption, nullptr);
  // The margin is what the caption's scale leaves of 100: 100 - 80 = 20.
  EXPECT_FLOAT_EQ(B->GetCaptionMargin(), 20);
  B->ButtonHeight = 40;
  B->SetMinWidth(150);
  B->SetOffsetX(100);
  // Takes the caption's ratio; with the height, margin, minimum and offset set above, these are
  // the same figures as in the direct test of ButtonFaceWidth.
  B->ComputeButtonWidth(3);
  EXPECT_EQ(B->ButtonWidth, 136);
  B->ComputeButtonWidth(0.2);
  EXPECT_EQ(B->ButtonWidth, 60);
  EXPECT_EQ(B->Caption->Lines->Count(), 1) << "a caption keeps its first line";
  EXPECT_EQ(B->Caption->Lines->Get(0), u"One");
  EXPECT_TRUE(B->Caption->TranspForClick) << "clicks go to the button";
  EXPECT_FALSE(B->Caption->ShadowEnable);
}

TEST_F(ButtonBoxTest, CaptionScaleChangesOnlyACaptionWithOneKeyFrame) {
  struct TCase {
    const char* KeyFrames;
    float ScaleAfter;  // of key frame 0, or of the evaluated node without key frames
  };
  const std::string Two = Kp("ScaleX=70\nScaleY=70\n") + "object K2:KeyPoint\nTime=500\nScaleX=90\nScaleY=90\nend\n";
  // A null pointer selects the text with two key frames; the empty string is a case of its own, a
  // caption with none.
  const TCase Cases[] = {{"", 100}, {nullptr, 70}};
  for (const TCase& C : Cases) {
    const std::string KeyFrames = C.KeyFrames ? C.KeyFrames : Two;
    SCOPED_TRACE(KeyFrames);
    TKindsTree T(ButtonWithCaption("Theme=CustomBtn:{}\n", KeyFrames));
    auto* B = T.Child<TQorButton>(0);
    ASSERT_NE(B->Caption, nullptr);
    B->SetCaptionScale(30);  // neither fails nor changes the caption
    TQorObjectProps* Node = B->Caption->Props;
    // Without key frames there is no stored scale to read, so the node is evaluated at time 0 and
    // shows the default of 100.
    if (Node->GetKeyFrameCount() == 0) {
      Node->SetTime(0, false);
      EXPECT_FLOAT_EQ(Node->Values[kp_ScaleX], C.ScaleAfter);
    } else {
      float X = 0;
      TQorKeyFrame::GetValue(Node->GetKeyFrame(0), kp_ScaleX, X);
      EXPECT_FLOAT_EQ(X, C.ScaleAfter);
    }
  }
  TKindsTree One(ButtonWithCaption("Theme=CustomBtn:{}\n", Kp("ScaleX=70\nScaleY=70\n")));
  auto* B = One.Child<TQorButton>(0);
  B->SetCaptionScale(30);
  // Starting from 0 makes a GetValue that writes nothing fail the checks.
  float X = 0, Y = 0;
  TQorKeyFrame::GetValue(B->Caption->Props->GetKeyFrame(0), kp_ScaleX, X);
  TQorKeyFrame::GetValue(B->Caption->Props->GetKeyFrame(0), kp_ScaleY, Y);
  EXPECT_FLOAT_EQ(X, 70);
  EXPECT_FLOAT_EQ(Y, 70);
  // The argument is the margin, not the scale itself: 25 is stored as 100 - 25 = 75, just as 30
  // above corresponds to the 70 already there.
  B->SetCaptionScale(25);
  TQorKeyFrame::GetValue(B->Caption->Props->GetKeyFrame(0), kp_ScaleX, X);
  EXPECT_FLOAT_EQ(X, 75);
}

TEST_F(ButtonBoxTest, ACaptionRemovedOnAReloadIsNoLongerUsed) {
  const std::string Text = ButtonWithCaption("Theme=CustomBtn:{}\n", Kp("ScaleX=80\nScaleY=80\n"));
  TKindsTree T(Text);
  auto* B = T.Child<TQorButton>(0);
  ASSERT_NE(B->GetCaption(), nullptr);
  // The new text has the same button without its text child. Loading with the reload flag keeps
  // the button object, so B stays usable while its caption must be dropped.
  T.Tree.Reread(Block("root", "Frame", Block("b", "Button", "Theme=CustomBtn:{}\n")), Slide2s);
  T.Slide->Load(T.Tree.Root.Get(), true);
  EXPECT_EQ(B->GetCaption(), nullptr);
  B->ButtonHeight = 40;
  B->LoadImage();  // measures no caption
  EXPECT_FLOAT_EQ(B->GetCaptionMargin(), 0);
}

TEST_F(ButtonBoxTest, CustomButtonReadsNoThemeFile) {
  TTestShow Show;
  TKindsTree T(ButtonWithCaption("Theme=CustomBtn:{\"shape\":1}\n", ""), Show.Host.Get());
  auto* B = T.Child<TQorButton>(0);
  EXPECT_EQ(B->Theme, u"CustomBtn:{\"shape\":1}");
  // The source records the names it was asked for, so a lookup of a theme file would show up here
  // even if the file did not exist.
  for (const std::u16string& N : Show.Source->Opened) EXPECT_EQ(N.find(u"btn.ini"), std::u16string::npos);
}

TEST_F(ButtonBoxTest, MissingThemeFallsBackToAqua) {
  TTestShow Show;
  TKindsTree T(ButtonWithCaption("Theme=Lost\n", ""), Show.Host.Get());
  auto* B = T.Child<TQorButton>(0);
  EXPECT_EQ(B->Theme, u"Aqua");
  const std::vector<std::u16string>& Opened = Show.Source->Opened;
  // These checks show that both themes were asked for; they say nothing about the order.
  EXPECT_NE(std::find(Opened.begin(), Opened.end(), u"buttons\\Lost\\btn.ini"), Opened.end());
  EXPECT_NE(std::find(Opened.begin(), Opened.end(), u"buttons\\Aqua\\btn.ini"), Opened.end());
  EXPECT_EQ(B->ButtonHeight, 0) << "without the fall-back theme the face keeps what it had";
}

TEST_F(ButtonBoxTest, BoxesThatAreNotDrawn) {
  struct TCase {
    const char* Keys;
    bool Invisible;
  };
  // A gradient is invisible only when both alphas are 0, while a solid fill looks at Alpha1 alone:
  // with Alpha2 at 255 it still counts as invisible.
  const TCase Cases[] = {
      {"FillMode=HGradient\nAlpha1=0\nAlpha2=0\n", true},  {"FillMode=HGradient\nAlpha1=0\nAlpha2=1\n", false},
      {"FillMode=Solid\nAlpha1=0\nAlpha2=255\n", true},    {"FillMode=Solid\nAlpha1=1\nAlpha2=0\n", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Keys);
    TKindsTree T(Block("root", "Frame", Block("a", "Box", C.Keys)));
    EXPECT_EQ(T.Child<TQorBox>(0)->IsBoxInvisible(), C.Invisible);
  }
  TKindsTree Faint(Block("root", "Frame", Block("a", "Box", Kp("Opacity=0.001\n"))));
  // The opacity comes from a key frame, so the slide has to be set to a time before the box can
  // report it.
  Faint.Slide->SetTime(100, false, true);
  EXPECT_TRUE(Faint.Child<TQorBox>(0)->IsBoxInvisible()) << "an opacity below 0.2 % of a byte";
}

TEST_F(ButtonBoxTest, FillModesAndColours) {
  const std::pair<const char*, uint8_t> Modes[] = {
      {"Solid", 8}, {"HGradient", 6}, {"VGradient", 5}, {"TLBRGradient", 0}, {"TRBLGradient", 1}, {"Other", 8}};
  // An unknown name falls back to the solid mode, 8. Colours are packed with alpha in the top
  // byte: 255,0,0 at alpha 128 becomes 0x80FF0000, and a colour without an alpha key counts as
  // opaque, 0xFF.
  for (auto [Name, Mode] : Modes) {
    TKindsTree T(Block("root", "Frame",
                       Block("a", "Box", "FillMode=" + std::string(Name) + "\nColor1=255,0,0\nAlpha1=128\nColor2=0,0,255\n")));
    TBoxDrawParams P;
    auto* B = T.Child<TQorBox>(0);
    B->NestedColorisation = true;
    B->ShadowEnable = true;
    B->Children.clear();
    B->GetBoxFillParams(P, nullptr);
    EXPECT_EQ(P.FillMode, Mode) << Name;
    EXPECT_EQ(P.Color1, 0x80FF0000u);
    EXPECT_EQ(P.Color2, 0xFF0000FFu);
  }
}

TEST_F(ButtonBoxTest, SplitterAndScreenSizeBoxes) {
  TTestShow Show;
  TKindsTree T(Block("root", "Frame",
                     Block("s", "Splitter", "Size=1000,500\n") + Block("b", "Box", "Size=1000,500\n") +
                         Block("c", "Box", "Size=40,30\n")),
               Show.Host.Get());
  // A splitter is loaded as an ordinary box object with a flag set; children are numbered in the
  // order of the text.
  EXPECT_TRUE(T.Child<TQorBox>(0)->IsSplitter);
  EXPECT_FALSE(T.Child<TQorBox>(1)->IsSplitter);
  T.Slide->SetSize({640, 360});
  // The new size reaches the boxes through the layout pass, so it must run after SetSize and
  // before the sizes are read.
  T.Slide->UpdateLayout(true);
  EXPECT_FLOAT_EQ(T.Child<TQorBox>(1)->Size.X, 640) << "a box of the show's screen size follows the slide";
  EXPECT_FLOAT_EQ(T.Child<TQorBox>(1)->Size.Y, 360);
  EXPECT_FLOAT_EQ(T.Child<TQorBox>(2)->Size.X, 40);
  EXPECT_FLOAT_EQ(T.Child<TQorBox>(2)->GetSize().Y, 30);
}

TEST_F(ButtonBoxTest, ColoursNobodySeesAreNotConverted) {
  const bool Saved = ColorManagementOff;
  // The switch is global, so a destructor puts it back even if the test ends early. Being declared
  // before the show and the tree, it runs after both are gone.
  struct TRestore {
    bool V;
    ~TRestore() { ColorManagementOff = V; }
  } Restore{Saved};
  ColorManagementOff = false;
  TTestShow Show;
  // Set before the tree is loaded, because the drawing colours are checked straight after loading.
  // Both ends of the gradient use the same green, so only their alpha can explain a different
  // result.
  Show.Host->SetColorProfile(RefPtr<TColorProfile>(AdobeRGBProfile()));
  TKindsTree T(Block("root", "Frame",
                     Block("a", "Box", "FillMode=HGradient\nColor1=0,200,0\nAlpha1=0\nColor2=0,200,0\nAlpha2=255\n")),
               Show.Host.Get());
  auto* B = T.Child<TQorBox>(0);
  EXPECT_EQ(B->DrawColor1, B->Color1) << "alpha 0: kept as read";
  EXPECT_NE(B->DrawColor2, B->Color2) << "a visible colour goes into the display's profile";
}

}  // namespace
}  // namespace app::object_model_test
