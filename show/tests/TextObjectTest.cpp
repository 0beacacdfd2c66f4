// The text object over made-up fonts: one blank line for an empty text, colours baked into the
// picture or tinted, one comment text per slide, the slide number and a photograph's IPTC
// by-line through the macros, the render scale halved into the picture limits before anything
// is rendered, and clicks beside the lines passing through.
#include "show/objects/kvQorText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "render3d/tests/SceneTestSupport.h"
#include "show/objects/kvQorImage.h"
#include "show/objects/kvQorSlideGenerators.h"
#include "show/tests/ObjectKindsTestSupport.h"
#include "testsupport/TestMetadataWriter.h"
#include "text/kvGlyphCache.h"
#include "text/tests/FakeVectorizer.h"
#include "textobjects/kvQorTextThread.h"
#include "textobjects/kvTextTransformer.h"

namespace app::object_model_test {
namespace {

class TextObjectTest : public ObjectKindsTest {
protected:
  void SetUp() override {
    static int32_t Round = 0;
    // Each test starts from an empty glyph cache.
    GetGlyphCache()->SetName(u"text object test " + std::u16string(1, char16_t(u'A' + ++Round % 26)));
  }
  testing::FakeVectorizerScope Fake;
};

std::string TextBlock(std::string_view Keys) { return Block("root", "Frame", Block("t", "Text", Keys)); }

// The slide's frame: its centre is the origin of its children, its axes the screen's.
void PlaceSlide(TKindsTree& T) {
  T.Slide->Basis.Init({T.Slide->Size.X / 2, T.Slide->Size.Y / 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  T.Slide->BasisValid = true;
  T.Slide->ScreenSize = T.Slide->Size;
}

TEST_F(TextObjectTest, AnEmptyTextIsOneBlankLine) {
  for (const char* Keys : {"Text=\n", "Text=\"\"\n", "Text=\\n\n"}) {
    SCOPED_TRACE(Keys);
    TKindsTree T(TextBlock(Keys));
    auto* X = T.Child<TQorText>(0);
    ASSERT_EQ(X->Lines->Count(), 1);
    EXPECT_EQ(X->Lines->Get(0), u" ");
  }
  TKindsTree Two(TextBlock("Text=\"a\\nb\"\n"));
  EXPECT_EQ(Two.Child<TQorText>(0)->Lines->Count(), 2);
}

TEST_F(TextObjectTest, EqualColoursGoIntoTheTextParamsAndTheStateColourAlwaysTints) {
  TKindsTree Same(TextBlock("Text=a\nTextColor=255,0,0\n"));
  auto* S = Same.Child<TQorText>(0);
  S->FillTextParams();
  EXPECT_EQ(S->TextParams.TextColor, 0xFFFF0000u) << "rendered in its colour";
  TImageDrawParams P;
  S->NestedColorisation = true;
  S->GetDrawParams(P, nullptr);
  EXPECT_EQ(P.TintColor, (TFColor{0, 0, 255})) << "the stored picture is white whatever the name's colour: it is tinted";

  TKindsTree Hover(TextBlock("Text=a\nTextColor=255,0,0\nTextColorHover=0,255,0\n"));
  auto* H = Hover.Child<TQorText>(0);
  H->FillTextParams();
  EXPECT_EQ(H->TextParams.TextColor, 0xFFFFFFFFu) << "rendered white";
  H->GetDrawParams(P, nullptr);
  EXPECT_EQ(P.TintColor, (TFColor{0, 0, 255})) << "tinted with the normal colour (bytes B, G, R)";
  H->SetTextState(1);
  H->GetDrawParams(P, nullptr);
  EXPECT_EQ(P.TintColor, (TFColor{0, 255, 0}));
  H->TextChanged = false;
  H->SetClickColor(TFColor{0, 0, 9});
  EXPECT_FALSE(H->TextChanged) << "another tint needs no new picture";
  H->SetHoverColor(H->TextColor);
  H->SetClickColor(H->TextColor);
  EXPECT_TRUE(H->TextChanged) << "all equal again: the colour goes into the picture";
}

TEST_F(TextObjectTest, ASecondCommentClearsTheFirst) {
  TKindsTree T(Block("root", "Frame",
                     Block("a", "Text", "IsComment=1\n") + Block("g", "Frame", Block("b", "Text", "IsComment=1\n"))));
  auto* A = T.Child<TQorText>(0);
  auto* B = dynamic_cast<TQorText*>(T.Slide->GetChild(1)->GetChild(0));
  EXPECT_FALSE(A->IsComment);
  EXPECT_TRUE(B->IsComment);
  A->SetIsComment(true);
  EXPECT_TRUE(A->IsComment);
  EXPECT_FALSE(B->IsComment);
}

TEST_F(TextObjectTest, SlideNumberMacro) {
  TKindsTree T(TextBlock("Text=<%SlideIndex%> of <%SlidesCount%>\n"));
  auto* X = T.Child<TQorText>(0);
  X->FillTextParams();
  EXPECT_EQ(X->ExpandedLines->Get(0), u"1 of 0") << "the first slide";
  T.Slide->Index = 4;
  X->FillTextParams();
  EXPECT_EQ(X->ExpandedLines->Get(0), u"5 of 0");
}

TEST_F(TextObjectTest, MainImageMacrosReadThePhotographsMetadata) {
  TTestShow Show;
  Show.Host->SlideCount = 7;
  const std::string Iptc = test::IptcDataset(2, 80, "Ann ") + test::IptcDataset(2, 80, "Bob") +
                           test::IptcDataset(2, 90, " Porto ");
  // A photograph with both blocks: Exif in APP1, then IPTC in APP13 before the end marker.
  const std::string Exif = test::WriteTestExifJpeg(
      test::WriteTestTiff(false, {test::TTestIfdEntry::Ascii(270, " Harbour ")},
                          {test::TTestIfdEntry::Ascii(36867, "2024:05:06 07:08:09")}),
      16);
  const std::string App13 = test::WriteTestIptcJpeg(Iptc);
  Show.Source->Files[u"photo.jpg"] = Exif.substr(0, Exif.size() - 2) + App13.substr(2);
  TKindsTree T(Block("root", "Frame",
                     Block("t", "Text",
                           "Text=\"<%MainImg.IPTC.AuthorByline%>|<%MainImg.IPTC.City%>|<%SlidesCount%>\\n"
                           "<%MainImg.Exif.Description%>|<%MainImg.Exif.Date%>\"\n") +
                         Block("p", "Image", "ImageName=photo.jpg\nImageIndex=0\n")),
               Show.Host.Get());
  auto* X = T.Child<TQorText>(0);
  X->FillTextParams();
  ASSERT_EQ(X->ExpandedLines->Count(), 2);
  EXPECT_EQ(X->ExpandedLines->Get(0), u"Ann|Porto|7") << "the first of two by-lines";
  EXPECT_EQ(X->ExpandedLines->Get(1), u"Harbour|2024:05:06");
  TKindsTree None(TextBlock("Text=<%MainImg.IPTC.City%>\n"), Show.Host.Get());
  auto* Y = None.Child<TQorText>(0);
  Y->FillTextParams();
  EXPECT_EQ(Y->ExpandedLines->Get(0), u" ") << "no main image: an empty value";
}

// A text longer than the object shows is cut with an ellipsis: whole characters only, line
// breaks counted; only the part that can reach the cut is decoded, and an escape is never cut
// in two.
TEST_F(TextObjectTest, ATextBeyondTheBoundIsCutWithAnEllipsis) {
  ScopedValue<int32_t> Bound(MaxShownTextLength, 6);
  struct TCase {
    std::string Value;
    std::u16string Shown;
  };
  const std::string Long(100, 'x');
  const std::string Smile = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16
  const TCase Cases[] = {
      {"abcdef", u"abcdef"},
      {"abcdefg", u"abcde\u2026"},
      {"ab\\ncdefg", u"ab\r\nc\u2026"},  // a line break is two characters
      {"abcd" + Smile, u"abcd\U0001F600"},   // a pair that fits stays whole
      {"abcd" + Smile + "f", u"abcd\u2026"},  // the pair is not cut in two
      {"\"" + Long + "\"", u"\"xxxx\u2026"},
      {std::string(27, 'y') + "\\\\" + Long, u"yyyyy\u2026"},  // an escape at the end of the part read
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Value);
    EXPECT_EQ(ShownTextOf(TByteString::FromString(C.Value)), C.Shown);
  }
  TKindsTree T(TextBlock("Text=ab\\ncdefgh\n"));
  auto* X = T.Child<TQorText>(0);
  ASSERT_EQ(X->Lines->Count(), 2);
  EXPECT_EQ(X->Lines->Get(1), u"c\u2026");
}

// The encoded lines, the resource name and the measurement are made once for as long as the
// text and its parameters stay; a new text or new parameters make them anew.
TEST_F(TextObjectTest, TheMeasurementIsKeptUntilTheTextChanges) {
  TTestShow Show;
  TKindsTree T(TextBlock("Text=Kept\n"), Show.Host.Get());
  auto* X = T.Child<TQorText>(0);
  const TFloatPoint S = X->MeasureText();
  ASSERT_GT(S.X, 0);
  TVectorText* Measured = X->VectorText.VectorText.Get();
  const int32_t Reads = testing::FakePathReads;
  const std::u16string Name = X->TextResourceName();
  EXPECT_EQ(X->MeasureText().X, S.X);
  EXPECT_EQ(X->VectorText.VectorText.Get(), Measured) << "not laid out again";
  EXPECT_EQ(testing::FakePathReads, Reads);
  X->TextParams.Scale = 2;
  const std::u16string Scaled = X->TextResourceName();
  EXPECT_NE(Scaled, Name);
  X->FillTextParams();
  EXPECT_EQ(X->TextResourceName(), Name) << "both names kept";
  X->TextParams.Scale = 2;
  EXPECT_EQ(X->TextResourceName(), Scaled);
  X->SetFontName(u"Other");
  EXPECT_NE(X->MeasureText().X, 0);
  EXPECT_NE(X->VectorText.VectorText.Get(), Measured) << "another face: measured again";
  Measured = X->VectorText.VectorText.Get();
  TKindsTree Longer(TextBlock("Text=Kept longer\n"), Show.Host.Get());
  auto* Y = Longer.Child<TQorText>(0);
  EXPECT_GT(Y->MeasureText().X, S.X);
  T.Slide->Index = 3;
  EXPECT_EQ(X->MeasureText().X, X->MeasureText().X);
  EXPECT_EQ(X->VectorText.VectorText.Get(), Measured) << "a slide number that no macro uses changes nothing";
}

TEST_F(TextObjectTest, RenderScaleIsHalvedIntoThePictureLimits) {
  struct TCase {
    double Scale;
    TFloatPoint Size;
    double Want;
  };
  const TCase Cases[] = {
      {100, {10, 400}, 12.5},      // 40000 pixels high: halved to 5000, within a device texture
      {100, {3, 300}, 25},         // 30000 high: within the picture limits, not a texture's
      {100, {80, 10}, 100},        // 8000 x 1000: within a texture's side and ten million pixels
      {1, {20000, 20000}, 0.125},  // 400 million pixels: under ten million at an eighth
      {1e300 * 1e300, {10, 10}, 0},
  };
  for (const TCase& C : Cases) EXPECT_DOUBLE_EQ(LimitTextRenderScale(C.Scale, C.Size), C.Want) << C.Scale;
}

TEST_F(TextObjectTest, ATextOfFortyThousandPixelsIsRenderedAtHalfScaleOrLess) {
  TTestShow Show;
  TKindsTree T(TextBlock("Text=Tall\n" + Kp("ScaleX=100\nScaleY=100\n")), Show.Host.Get());
  PlaceSlide(T);
  auto* X = T.Child<TQorText>(0);
  const TFloatPoint S = X->MeasureText();
  ASSERT_GT(S.Y, 0);
  // The parent's largest appearance makes the text 40000 pixels high.
  T.Slide->ScreenSize = {1000, 40000};
  X->RequestTextImage();
  EXPECT_GE(T.Slide->ExtentPasses, 1) << "the sizes are found first";
  const double R = X->RenderScale;
  EXPECT_LE(R * X->TextSize.Y, 30000.0);
  EXPECT_LE(R * R * X->TextSize.X * X->TextSize.Y, 10000000.0);
  EXPECT_LE(R * X->TextSize.Y, 20000.0 * 1.0001) << "at half the scale of its largest appearance or less";
  EXPECT_GT(R, 0);
  ASSERT_NE(X->Image, nullptr);
  EXPECT_LE(X->Image->Params.Height, 30000 + 4);
}

TEST_F(TextObjectTest, ClicksBesideTheLinesPassThrough) {
  TTestShow Show;
  TKindsTree T(TextBlock("Text=\"WWWWWWWWWW\\ni\"\n" + Kp("ScaleX=40\nScaleY=40\n")), Show.Host.Get());
  PlaceSlide(T);
  auto* X = T.Child<TQorText>(0);
  X->SetTime(0, false, false);
  X->UpdateLayout(false);
  ASSERT_NE(X->Image, nullptr);
  ASSERT_TRUE(X->BasisValid);
  // Points of the object's box in its own units, taken to the slide.
  auto Screen = [&](float U, float V) {
    const T3DPoint P = X->Basis.PointAt(X->Position.X + U, X->Position.Y + V, 0);
    return TFloatPoint{P.X, P.Y};
  };
  X->Image->GetBitmap();  // rendered, as for its first frame: the lines' rectangles come with it
  float U = 0, V = 0;
  EXPECT_TRUE(X->LocatePoint(Screen(X->Size.X / 2, X->Size.Y * 0.25f), U, V)) << "on the wide first line";
  EXPECT_TRUE(X->LocatePoint(Screen(X->Size.X / 2, X->Size.Y * 0.75f), U, V)) << "on the short second line";
  EXPECT_FALSE(X->LocatePoint(Screen(X->Size.X * 0.05f, X->Size.Y * 0.75f), U, V)) << "beside the short line";
}

// Makes a task's pictures through the show's accessor, as the slide host's owner does.
struct TAccessorMaker {
  TFileAccessor* Accessor = nullptr;
  void Make(TImageTask* Task) {
    Task->Results[0] = AccessorGetImage(Accessor, Task->ImageName);
    if (!Task->SecondName.empty()) Task->Results[1] = AccessorGetImage(Accessor, Task->SecondName);
  }
};

TEST_F(TextObjectTest, ANewTextIsRenderedInTheBackgroundWhileTheOldOneShows) {
  TTestShow Show;
  TAccessorMaker Maker{Show.Accessor.Get()};
  Show.Host->ImageTasks = CreateImageTaskQueue(BindMethod<&TAccessorMaker::Make>(&Maker));
  TKindsTree T(TextBlock("Text=Old\n" + Kp("ScaleX=20\nScaleY=20\n")), Show.Host.Get());
  PlaceSlide(T);
  auto* X = T.Child<TQorText>(0);
  X->UpdateLayout(false);
  ASSERT_NE(X->Image, nullptr) << "the first picture is made at once";
  RefPtr<TImage> Old = X->Image;
  T.Tree.Reread(TextBlock("Text=New words\n" + Kp("ScaleX=20\nScaleY=20\n")), Slide2s);
  T.Slide->Load(T.Tree.Root.Get(), true);
  X->Image = Old;  // as drawn meanwhile: a picture is on screen, so the next one is queued
  X->UpdateLayout(false);
  EXPECT_EQ(X->Image, Old) << "the old picture stays until the task is done";
  for (int32_t I = 0; I < 500 && T.Slide->Notifications == 0; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(T.Slide->Notifications, 0) << "the slide hears of the new picture";
  EXPECT_TRUE(X->NeedsRedraw());
  EXPECT_NE(X->Image, Old) << "installed on the object's own thread";
  EXPECT_GT(X->TextBounds.Right - X->TextBounds.Left, 0);
  StopImageTasks(Show.Host->ImageTasks.Get());
}

// Drawn glyph by glyph on the recording back end (the show's caches of pictures and glyphs
// outlive a test, so no count of live objects is taken).
class TextGlyphDrawTest : public ObjectKindsTest {
protected:
  void SetUp() override {
    scene_test::StartLibraries();
    Scope = std::make_unique<scene_test::TRecordingEngineScope>();
    Device = New<scene_test::TRecordingDevice>(scene_test::Handle(1), 640, 480);
    Screen = New<T3DScreen>();
    Screen->FrameInterval = 0;
    Screen->SetDrawDevice(Device);
  }
  void TearDown() override {
    Screen.Reset();
    Device.Reset();
    Scope.reset();
  }
  scene_test::TRecordingLog* Log() const { return Scope->Log(); }

  // "abc" with its glyphs animated over a second, at scale 20, with the given shadow keys.
  static std::string AnimatedTextBlock(const std::string& ShadowKeys) {
    return TextBlock("Text=abc\nTextTransform=1\n" + ShadowKeys + Kp("ScaleX=20\nScaleY=20\n") +
                     "object K2:KeyPoint\nTime=1000\nScaleX=20\nScaleY=20\nend\n");
  }
  // The slide placed on a 640 x 480 screen and its text laid out half way through.
  static TQorText* LayOutHalfway(TKindsTree& T) {
    PlaceSlide(T);
    T.Slide->SetSize({640, 480});
    auto* X = T.Child<TQorText>(0);
    T.Slide->SetTime(500, false, true);
    T.Slide->LastTime = 500;
    X->UpdateLayout(false);
    return X;
  }

  testing::FakeVectorizerScope Fake;
  std::unique_ptr<scene_test::TRecordingEngineScope> Scope;
  RefPtr<scene_test::TRecordingDevice> Device;
  RefPtr<T3DScreen> Screen;
};

TEST_F(TextGlyphDrawTest, AnAnimatedTextDrawsEveryGlyph) {
  TTestShow Show;
  {
    TKindsTree T(AnimatedTextBlock("ShadowEnable=0\n"), Show.Host.Get());
    TQorText* X = LayOutHalfway(T);
    ASSERT_NE(X->Image, nullptr);
    ASSERT_NE(X->TextTransformer, nullptr) << "the node's text animation is on";
    EXPECT_EQ(X->TextTransformer->GlyphCount(), 3);
    RefPtr<T3DDrawer> Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
    const size_t Before = Log()->Draws.size();
    EXPECT_TRUE(Drawer->DrawItemDirect(T.Slide));
    EXPECT_GE(Log()->Draws.size() - Before, 3u) << "one draw per glyph at least";
    Drawer.Reset();
  }
}

// A text with more glyphs than are moved one by one is drawn as one picture, its shadow one
// shadow: tens of thousands of glyphs, each a picture, a texture and a shadow of its own, took
// minutes and gigabytes to prepare. White space is no glyph.
TEST_F(TextGlyphDrawTest, ATextOfMoreGlyphsThanAreMovedIsDrawnAsOnePicture) {
  const int32_t Saved = MaxMovingGlyphs;
  MaxMovingGlyphs = 3;
  TTestShow Show;
  RefPtr<TSlideHostGenerators> Generators = New<TSlideHostGenerators>(Show.Host.Get());
  const struct {
    const char* Text;
    bool Moves;
  } Cases[] = {{"abc", true}, {"a b\\nc", true}, {"abcd", false}, {"ab\\ncd", false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TKindsTree T(TextBlock(std::string("Text=") + C.Text + "\nTextTransform=1\nShadowEnable=1\n" +
                           Kp("ScaleX=20\nScaleY=20\n") + "object K2:KeyPoint\nTime=1000\nScaleX=20\nScaleY=20\nend\n"),
                 Show.Host.Get());
    TQorText* X = LayOutHalfway(T);
    ASSERT_NE(X->Image, nullptr);
    EXPECT_EQ(X->TextTransformer != nullptr, C.Moves);
    if (!C.Moves) {
      EXPECT_GT(X->Image->Params.Width, 0) << "the text's own picture holds its glyphs";
      if (X->Shadow) EXPECT_TRUE(X->Shadow->Parts.empty()) << "one shadow for the whole text";
    }
    RefPtr<T3DDrawer> Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
    const size_t Before = Log()->Draws.size();
    EXPECT_TRUE(Drawer->DrawItemDirect(T.Slide));
    EXPECT_GT(Log()->Draws.size(), Before) << "the text is drawn";
    Drawer.Reset();
  }
  MaxMovingGlyphs = Saved;
}

// The shadow of a text whose glyphs move apart is one shadow per glyph, drawn under each glyph
// in the shadow's colour.
TEST_F(TextGlyphDrawTest, AnAnimatedTextCastsAShadowPerGlyph) {
  TTestShow Show;
  RefPtr<TSlideHostGenerators> Generators = New<TSlideHostGenerators>(Show.Host.Get());
  {
    TKindsTree T(AnimatedTextBlock("ShadowEnable=1\nShadowColor=255,0,0\nShadowOpacity=100\n"), Show.Host.Get());
    TQorText* X = LayOutHalfway(T);
    ASSERT_NE(X->TextTransformer, nullptr);
    ASSERT_NE(X->Shadow, nullptr);
    ASSERT_EQ(X->Shadow->Parts.size(), 3u) << "a shadow for each glyph";
    for (TShadow* Part : X->Shadow->Parts) {
      ASSERT_NE(Part->Image, nullptr);
      EXPECT_GT(Part->Image->Params.Width, 0);
    }
    RefPtr<T3DDrawer> Drawer = New<T3DDrawer>(Screen.Get());
    Drawer->InitShaders();
    const size_t Before = Log()->Draws.size();
    EXPECT_TRUE(Drawer->DrawItemDirect(T.Slide));
    int32_t Red = 0, Others = 0;
    for (size_t I = Before; I < Log()->Draws.size(); ++I) {
      const std::vector<TVertexParams>& V = Log()->Draws[I].Vertices;
      if (V.empty()) continue;
      ((V[0].Color & 0xFFFFFFu) == 0xFF0000u ? Red : Others) += 1;
    }
    EXPECT_EQ(Red, 3) << "the glyphs' shadows, in the shadow's colour";
    EXPECT_GE(Others, 3) << "and the glyphs";
    Drawer.Reset();
  }
  Generators->Uninstall();
}

}  // namespace
}  // namespace app::object_model_test
