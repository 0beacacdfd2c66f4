// The image object: atlas frames over time (repetitions, the last frame kept, the offset), the
// names pictures are asked by (GIF atlases, masks, effect buffers), a reload that keeps an
// unchanged picture, the colour-profile lookup only under colour management, the frame size
// from the border, and shadows only for a non-empty size.
#include "show/objects/kvQorImage.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/kvColorProfile.h"
#include "show/tests/ObjectKindsTestSupport.h"

namespace app::object_model_test {
namespace {

class ImageObjectTest : public ObjectKindsTest {};

// The grid has 8 cells, but AnimCount uses 6 of them, so at 100 ms a frame one pass lasts 600 ms
// and the two repetitions end at 1200 ms. The string ends in a newline so that a test can append
// further keys.
constexpr const char* Atlas4x2 =
    "ImageName=cells.png\nAnimEnable=1\nAnimColumns=4\nAnimRows=2\nAnimCount=6\nAnimInterval=100\nAnimRepCount=2\n";

TEST_F(ImageObjectTest, AtlasShowsItsFramesTwiceThenStaysOnTheLast) {
  TKindsTree T(Block("root", "Frame", Block("a", "Image", Atlas4x2)));
  auto* A = T.Child<TQorImage>(0);
  ASSERT_NE(A, nullptr);
  // A frame's span includes its end, not its start: 100 still gives frame 0 and 101 gives 1. In
  // the same way 600 closes the first pass on frame 5 and 601 opens the second on frame 0; 750 is
  // 150 ms into that pass, hence frame 1. At 1201 both passes are used up and frame 5 stays.
  const std::pair<double, int32_t> Cases[] = {{0, 0},     {100, 0},   {101, 1},  {250, 2},  {599, 5},
                                              {600, 5},   {601, 0},   {750, 1},  {1150, 5}, {1201, 5},
                                              {1900, 5},  {-50, 0}};
  for (auto [Time, Frame] : Cases) {
    T.Slide->SetTime(Time, false, true);
    EXPECT_EQ(A->CurrentAnimFrame(), Frame) << "at " << Time;
  }
}

TEST_F(ImageObjectTest, AtlasBeforeItsOffsetShowsTheFirstFrame) {
  TKindsTree T(Block("root", "Frame", Block("a", "Image", std::string(Atlas4x2) + "AnimOffset=1000\n")));
  auto* A = T.Child<TQorImage>(0);
  T.Slide->SetTime(900, false, true);
  EXPECT_EQ(A->CurrentAnimFrame(), 0);
  // The offset is taken off first: 1150 - 1000 leaves 150 ms, which lies in the second frame's
  // span.
  T.Slide->SetTime(1150, false, true);
  EXPECT_EQ(A->CurrentAnimFrame(), 1);
}

TEST_F(ImageObjectTest, DamagedAtlasNumbersStayBounded) {
  // Loading limits the numbers: Rows is raised from -5 to 1, and Columns and FrameCount are held
  // under upper bounds. With an interval of 1 ms, the time of 1e9 set below would mean a billion
  // steps for a walk over the frames.
  TKindsTree T(Block("root", "Frame",
                     Block("a", "Image",
                           "AnimEnable=1\nAnimColumns=2147483647\nAnimRows=-5\nAnimCount=2000000000\n"
                           "AnimInterval=1\nAnimRepCount=0\n")));
  auto* A = T.Child<TQorImage>(0);
  EXPECT_LE(A->AnimParams.Columns, 4096);
  EXPECT_EQ(A->AnimParams.Rows, 1);
  EXPECT_LE(A->AnimParams.FrameCount, 65536) << "one delay is allocated per frame";
  T.Slide->SetTime(1e9, false, true);
  EXPECT_GE(A->CurrentAnimFrame(), 0) << "a long time is not walked frame by frame";
}

TEST_F(ImageObjectTest, PicturesAreAskedByTheirResourceNames) {
  struct TCase {
    const char* Keys;
    const char16_t* Asked;
  };
  // The atlas suffix needs both AnimEnable=1 and the extension in lower case: x.GIF is asked for
  // under its plain name although animation is on.
  const TCase Cases[] = {
      {"ImageName=x.gif\nAnimEnable=1\n", u"x.gif|framesatlas"},
      {"ImageName=x.gif\nAnimEnable=0\n", u"x.gif"},
      {"ImageName=x.GIF\nAnimEnable=1\n", u"x.GIF"},
      {"ImageName=m.png\nRestoreAlpha=1\n", u"m.png"},  // the mask maker asks for the picture
      {"ImageName=h.png\nRestoreAlpha=2\n", u"h.png"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Keys);
    // A fresh show for each case, so that a name asked for by an earlier case can't satisfy this
    // one.
    TTestShow Show;
    TKindsTree T(Block("root", "Frame", Block("a", "Image", C.Keys)), Show.Host.Get());
    auto* A = T.Child<TQorImage>(0);
    A->LoadImage();
    EXPECT_TRUE(Show.WasAsked(C.Asked));
  }
  // The object's own resource name is that of the mask, while the name that reaches the show is
  // the plain m.png, as the case above checks.
  TKindsTree T(Block("root", "Frame", Block("a", "Image", "ImageName=m.png\nRestoreAlpha=1\n")));
  EXPECT_EQ(T.Child<TQorImage>(0)->ResourceName(), u"Mask: m.png");
}

// Unlike RestoreAlpha=1, the value 2 leaves the resource name plain and takes effect through the
// draw parameters.
TEST_F(ImageObjectTest, HeightMapIsDrawnInRenderModeTwo) {
  TKindsTree T(Block("root", "Frame", Block("a", "Image", "ImageName=h.png\nRestoreAlpha=2\nNestedColorisation=1\n")));
  auto* A = T.Child<TQorImage>(0);
  TImageDrawParams P;
  A->GetDrawParams(P, nullptr);
  EXPECT_EQ(P.RenderMode, 2);
  EXPECT_EQ(A->ResourceName(), u"h.png");
}

TEST_F(ImageObjectTest, EffectBufferNames) {
  TTestShow Show;
  TKindsTree T(Block("root", "Frame", Block("a", "Image", "ReplaceWithEffectBuffer=2\n")), Show.Host.Get());
  auto* A = T.Child<TQorImage>(0);
  EXPECT_EQ(A->ResourceName(), u"EffectResource:2, 1000, 500, 1000, 500");
  // The name is worked out from the slide's current flag at the time of the call, so no reload is
  // needed between the two checks.
  T.Slide->EffectSlide = true;
  EXPECT_EQ(A->ResourceName(), u"SlideEffectBuffer:2, 1000, 500");
}

const char* const PictureTree = "ImageName=a.png\n";

TEST_F(ImageObjectTest, AnUnchangedNameKeepsThePictureOnAReload) {
  TTestShow Show;
  Show.AddPicture(u"a.png", 40, 20, 0xFF102030u);
  Show.AddPicture(u"b.png", 10, 10, 0xFF102030u);
  const std::string Text = Block("root", "Frame", Block("a", "Image", PictureTree));
  TKindsTree T(Text, Show.Host.Get());
  auto* A = T.Child<TQorImage>(0);
  A->UpdateLayout(false);
  ASSERT_NE(A->Image, nullptr);
  TImage* First = A->Image.Get();
  EXPECT_EQ(A->PixelSize, (TPoint{40, 20}));
  EXPECT_FLOAT_EQ(A->Size.X, 40);
  // A reload takes two steps in this order: the tree rereads the text, then the slide loads from
  // the new root.
  T.Tree.Reread(Text, Slide2s);
  T.Slide->Load(T.Tree.Root.Get(), true);
  EXPECT_EQ(A->Image.Get(), First) << "the same name keeps the loaded picture";
  T.Tree.Reread(Block("root", "Frame", Block("a", "Image", "ImageName=b.png\n")), Slide2s);
  T.Slide->Load(T.Tree.Root.Get(), true);
  EXPECT_EQ(A->Image, nullptr) << "a new name sets the picture aside";
  EXPECT_EQ(A->OldImage.Get(), First) << "drawable until the new one is loaded";
  A->UpdateLayout(false);
  EXPECT_EQ(A->PixelSize, (TPoint{10, 10}));
  EXPECT_EQ(A->OldImage, nullptr);
}

TEST_F(ImageObjectTest, BorderWidensTheFrame) {
  TTestShow Show;
  Show.AddPicture(u"a.png", 100, 50, 0xFF102030u);
  TKindsTree T(Block("root", "Frame", Block("a", "Image", "ImageName=a.png\nEnableBorder=1\nBorderWidth=10\n")),
               Show.Host.Get());
  auto* A = T.Child<TQorImage>(0);
  A->LoadImage();
  EXPECT_GT(A->Margin.X, 0);
  // The margin lies on both sides, so a margin of m turns 100 x 50 into 100 + 2m by 50 + 2m. How m
  // follows from BorderWidth is left open here.
  EXPECT_FLOAT_EQ(A->Size.X, 100 + 2 * A->Margin.X);
  EXPECT_FLOAT_EQ(A->Size.Y, 50 + 2 * A->Margin.Y);
}

// The colour-profile lookup: the picture carries a profile other than the display's.
TEST_F(ImageObjectTest, ProfileLookupOnlyWithColourManagementOn) {
  ASSERT_NE(AdobeRGBProfile(), nullptr);
  const bool Saved = ColorManagementOff;
  // ColorManagementOff is global. The destructor puts it back even when a failed ASSERT leaves the
  // test early, so later tests do not inherit the changed value.
  struct TRestore {
    bool V;
    ~TRestore() { ColorManagementOff = V; }
  } Restore{Saved};
  for (bool Off : {false, true}) {
    SCOPED_TRACE(Off);
    ColorManagementOff = Off;
    TTestShow Show;
    Show.AddPicture(u"wide.png", 8, 8, 0xFF808080u);
    // The profiles of picture and display are set before the object loads its picture; as they
    // differ, the switch alone decides whether there is a lookup.
    Show.Pictures[u"wide.png"]->Store->ColorProfile = RefPtr<TRefObject>(AdobeRGBProfile());
    Show.Host->SetColorProfile(RefPtr<TColorProfile>(SRGBProfile));
    TKindsTree T(Block("root", "Frame", Block("a", "Image", "ImageName=wide.png\n")), Show.Host.Get());
    auto* A = T.Child<TQorImage>(0);
    A->LoadImage();
    ASSERT_NE(A->Image, nullptr);
    if (Off)
      EXPECT_EQ(A->GetProfileLut(), nullptr);
    else {
      ASSERT_NE(A->GetProfileLut(), nullptr);
      EXPECT_EQ(A->GetProfileLut()->Width, 32);
      EXPECT_EQ(A->GetProfileLut()->Height, 1024);
    }
  }
}

TEST_F(ImageObjectTest, NoShadowForAnEmptySize) {
  TTestShow Show;
  Show.AddPicture(u"a.png", 16, 16, 0xFF102030u);
  TKindsTree T(Block("root", "Frame", Block("a", "Image", "ImageName=a.png\nShadowEnable=1\n")), Show.Host.Get());
  auto* A = T.Child<TQorImage>(0);
  A->LoadImage();
  // Set by hand after loading, since loading gives the object its size. A zero in one direction is
  // enough to get no shadow, although the picture is there.
  A->Size = {0, 16};
  A->UpdateShadow();
  EXPECT_EQ(A->Shadow, nullptr);
  A->Size = {16, 16};
  A->UpdateShadow();
  EXPECT_NE(A->Shadow, nullptr);
}

}  // namespace
}  // namespace app::object_model_test
