// What a slide's pictures cost once it is produced, prepared and drawn as the engine does it: a
// picture, the mask made of it, a height map, a mask asked for by name and every kind of
// generated mask is decoded, generated and uploaded at the level its object is shown at, whatever
// size the file or the name announces, with or without key frames on its object, and so is a
// slide's background picture. The checks read what was made (the finest level of each picture's
// store and the texels of every texture the device was given), never the time it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/kvUTF8.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "imaging/SysImage.h"
#include "render3d/Render3D.h"
#include "show/kvQorImageCache.h"
#include "show/objects/kvQorButton.h"
#include "show/objects/kvQorImage.h"
#include "show/tests/SlideTestSupport.h"
#include "testsupport/RecordedDrawer.h"
#include "testsupport/RecordingBackEnd.h"
#include "testsupport/ShowComposer.h"
#include "text/tests/FakeVectorizer.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"
#ifdef APP_FFMPEG_LIB_DIR
#include "media/ffmpeg/FFMpegStillLoader.h"
#include "media/tests/FFTestSupport.h"
#endif

namespace app::show_test {
namespace {

using testsupport::TProjectBuilder;

// An 8-bit run-length BMP that announces Width x Height and whose data is the end-of-bitmap code.
std::string RunLengthBmpEndingAtOnce(int32_t Width, int32_t Height) {
  imagefiles_test::TBmpSpec S;
  S.Width = Width;
  S.Height = Height;
  S.BitCount = 8;
  S.Compression = 1;
  S.ColorsUsed = 2;
  S.Colors = {0x00405060, 0x00FFFFFF};
  S.Pixels = {0, 1};
  const auto Bytes = imagefiles_test::MakeBmp(S);
  return std::string(Bytes.begin(), Bytes.end());
}

class SlideDrawCostTest : public SlideTest {
protected:
  static void SetUpTestSuite() {
    SlideTest::SetUpTestSuite();
    Initialize_winapp();
    Initialize_render3d();
    Initialize_transitions();
#ifdef APP_FFMPEG_LIB_DIR
    // As the player does at start-up: the formats only FFmpeg reads, tried after every other loader.
    ff_test::StartFFmpeg();
    static const bool Registered = [] {
      const std::u16string Extensions[] = {u"tif", u"tiff", u"webp"};
      RegisterFFmpegImageTypes(Extensions);
      return true;
    }();
    (void)Registered;
#endif
  }
};

// The finest level a store made ({0, 0} when none was made).
TBitmapSize FinestLevelOf(const TBitmapStore* Store) {
  for (size_t L = 0; Store && L < Store->Levels.size(); ++L)
    if (Store->Levels[L].Count > 0 && Store->Levels[L].Bitmaps[0]) {
      const TBitmap* B = Store->Levels[L].Bitmaps[0];
      return {B->Width, B->Height};
    }
  return {0, 0};
}

TBitmapSize Larger(const TBitmapSize& A, const TBitmapSize& B) {
  return {std::max(A.Width, B.Width), std::max(A.Height, B.Height)};
}

// The finest level any picture of the tree made (a button's three faces each).
TBitmapSize FinestLevelMade(TQorObject* O) {
  TBitmapSize Finest{0, 0};
  if (auto* I = dynamic_cast<TQorImage*>(O); I && I->Image) Finest = FinestLevelOf(I->Image->Store.Get());
  if (auto* B = dynamic_cast<TQorButton*>(O))
    for (TImage* Face : {B->NormalImage.Get(), B->HoverImage.Get(), B->PressedImage.Get()})
      if (Face) Finest = Larger(Finest, FinestLevelOf(Face->Store.Get()));
  for (TQorObject* C : O->Children) Finest = Larger(Finest, FinestLevelMade(C));
  return Finest;
}

int64_t TexelsOnDevice(T3DScreen* Screen) {
  auto* R = static_cast<testsupport::TRecordingRenderer*>(Screen->Renderer.Get());
  int64_t N = 0;
  for (int32_t I = 0; R && I < R->Textures->Count; ++I) {
    auto* T = static_cast<testsupport::TRecordingTexture*>(R->Textures->Get(I));
    N += int64_t(T->Width) * T->Height * T->Depth;
  }
  return N;
}

// The picture of the tree's first image object (its announced size; null size when none).
TBitmapSize FirstPicture(TQorObject* O) {
  if (auto* I = dynamic_cast<TQorImage*>(O); I && I->Image) return {I->Image->Params.Width, I->Image->Params.Height};
  for (TQorObject* C : O->Children)
    if (const TBitmapSize S = FirstPicture(C); S.Width > 0) return S;
  return {0, 0};
}

struct TDrawn {
  TBitmapSize Finest;
  int64_t Texels = 0;
  TBitmapSize Picture;
};

// Slide 0 of the show produced for a View-sized window, prepared and drawn at its middle. The
// finest level made counts that of File's own picture too (a mask is made of it).
TDrawn ProduceAndDraw(TTestShow& Show, const TPoint& View, const std::u16string& File = {}) {
  testsupport::TRecordingEngineScope Engine;
  Engine.Log()->KeepDraws = false;
  testsupport::TRecordedDrawer D(View.X, View.Y);
  RefPtr<TSlideProducer> P = Show.Producer(View);
  RefPtr<TDrawContainer> C = P->Produce(0);
  EXPECT_TRUE(C->Slide);
  if (!C->Slide) return {};
  C->Slide->PrepareDraw(D.Drawer.Get());
  C->SetTime((C->Start + C->End) / 2, true);
  D.Drawer->DrawItemDirect(C->Slide.Get());
  EXPECT_TRUE(Engine.Log()->Misuses.empty());
  TBitmapSize Finest = FinestLevelMade(C->Slide.Get());
  if (!File.empty())
    if (RefPtr<TImage> Picture = AccessorGetImage(C->Slide->SlideHost->FileAccessor, File))
      Finest = Larger(Finest, FinestLevelOf(Picture->Store.Get()));
  return {Finest, TexelsOnDevice(D.Screen.Get()), FirstPicture(C->Slide.Get())};
}

struct TPictureCase {
  const char* What;
  const char16_t* ImageName;
  int32_t RestoreAlpha;
};

// Each picture announces at least 8192 pixels a side and is shown in a 320 x 180 view: never more
// than a few times the view's texels may be made or uploaded for it.
const TPictureCase PictureCases[] = {
    {"a run-length BMP", u"p.bmp", 0},
    {"the mask of it", u"p.bmp", 1},
    {"it as a height map", u"p.bmp", 2},
    {"a mask asked for by name", u"Mask: p.bmp", 0},
    {"a wide BMP's mask", u"w.bmp", 1},
    {"generated noise", u"PresetedMask:8192:8192:5:50:8:1:0:0:0", 0},
    {"generated ripples", u"PresetedMask:8192:8192:4:0:30:0:0:0:0", 0},
    {"generated waves", u"PresetedMask:16384:4096:3:0:30:0:1:45:2", 0},
    {"a generated dome", u"PresetedMask:8192:8192:2:30:0:0:0:0:0", 0},
    {"a generated rounded rectangle", u"PresetedMask:8192:8192:0:20:50:0:0:0:0", 1},
    {"a generated ellipse", u"PresetedMask:4096:16384:1:20:0:0:0:0:0", 2},
    {"a placeholder of the largest size", u"TextWithSize:30000:30000:x", 0},
    {"a placeholder as a mask", u"TextWithSize:8192:8192:mask", 1},
};

TEST_F(SlideDrawCostTest, PicturesAreMadeAndUploadedAtTheSizeTheyAreShownAt) {
  const TPoint View{320, 180};
  for (const bool KeyFrame : {false, true})
      for (const TPictureCase& Case : PictureCases) {
        SCOPED_TRACE(std::string(Case.What) + (KeyFrame ? ", with a key frame" : ", without key frames"));
        TTestSlide Slide;
        Slide.Objects = [&](TProjectBuilder& B) {
          B.Object(u"Picture", u"Image").Key(u"GUID", u"{PICTURE}").Key(u"ImageName", Case.ImageName);
          B.Key(u"RestoreAlpha", Case.RestoreAlpha);
          if (KeyFrame) B.Object(u"k1", u"KeyPoint").EndObject();
          B.EndObject();
        };
        TTestShow Show(SlideShowProject({4000}, {Slide}));
        Show.Files->Files[u"p.bmp"] = RunLengthBmpEndingAtOnce(16384, 16384);
        Show.Files->Files[u"w.bmp"] = RunLengthBmpEndingAtOnce(16384, 2048);
        // The picture a mask or a height map is made of counts too.
        const TDrawn D = ProduceAndDraw(Show, View, Case.ImageName);
        // The object fits into the view: its level is at most twice the view's larger side
        // (levels halve, and the level chosen still covers the shown size a third over).
        const int32_t Side = 2 * std::max(View.X, View.Y);
        EXPECT_GT(D.Finest.Width, 0) << "no picture was made";
        EXPECT_LE(D.Finest.Width, 2 * Side);
        EXPECT_LE(D.Finest.Height, 2 * Side);
        EXPECT_LE(D.Texels, int64_t(4) * Side * Side);
      }
}

TEST_F(SlideDrawCostTest, ABackgroundPictureIsDecodedAtTheLevelItIsTiledAt) {
  TTestSlide Slide;
  Slide.Keys = [](TProjectBuilder& B) { B.Key(u"bstyle", 2).Key(u"bfn", u"p.bmp").Key(u"bsize", 100); };
  TTestShow Show(SlideShowProject({4000}, {Slide}));
  Show.Files->Files[u"p.bmp"] = RunLengthBmpEndingAtOnce(16384, 16384);
  testsupport::TRecordingEngineScope Engine;
  testsupport::TRecordedDrawer D(320, 180);
  RefPtr<TDrawContainer> C = Show.Producer({320, 180})->Produce(0);
  ASSERT_TRUE(C->Slide);
  C->Slide->PrepareDraw(D.Drawer.Get());
  C->SetTime(1000, true);
  ASSERT_TRUE(D.Drawer->DrawItemDirect(C->Slide.Get()));
  float TW = 0, TH = 0;
  RefPtr<TImage> Shown = C->Slide->GetBackgroundImage(C->Slide->Background, TW, TH);
  ASSERT_NE(Shown, nullptr);
  // Tiles of 320 x 320 on a 320 x 180 slide: the picture is kept at 512 x 512, the first level
  // below twice the tile, and nothing finer of the file was decoded for it.
  EXPECT_EQ(Shown->Params.Width, 512);
  RefPtr<TImage> File = AccessorGetImage(C->Slide->SlideHost->FileAccessor, u"p.bmp");
  ASSERT_NE(File, nullptr);
  for (int32_t L = 0; L < 5 && L < int32_t(File->Store->Levels.size()); ++L)
    EXPECT_EQ(File->Store->Levels[size_t(L)].Count, 0) << "level " << L << " of the file was decoded";
  EXPECT_LE(TexelsOnDevice(D.Screen.Get()), int64_t(1024) * 1024);
}

std::string LogText(TKeptLog& Log) {
  std::lock_guard G(Log.Lock);
  std::string Text;
  for (const std::u16string& L : Log.Lines) Text += UnicodeToUtf8(L) + "\n";
  return Text;
}

std::string AsString(const std::vector<uint8_t>& B) { return std::string(B.begin(), B.end()); }

struct TFormatCase {
  const char* What;
  std::u16string File;
  std::function<std::string()> Make;
  TBitmapSize Announced;
  bool Animated = false;  // the object asks for the file's frames as an atlas ("AnimEnable")
  // The show's picture path gives the placeholder for it: no loader of the show's pictures
  // reads the format, or its decoder holds the whole picture and it is beyond what may be held.
  bool Placeholder = false;
  bool NeedsFFmpeg = false;
};

std::vector<TFormatCase> FormatCases() {
  using namespace imagefiles_test;
  auto Png = [](int32_t W, int32_t H, uint8_t Type, uint8_t Depth, bool Interlace, bool Trns = false) {
    return [=] { return AsString(AnnouncingPng(W, H, Type, Depth, Interlace, Trns)); };
  };
  auto Jpeg = [](int32_t Components, bool Progressive) {
    return [=] { return AsString(AnnouncingJpeg(8192, 8192, Components, Progressive)); };
  };
  return {
      {"a PNG", u"p.png", Png(16384, 16384, 2, 8, false), {16384, 16384}},
      {"an interlaced PNG", u"p.png", Png(16384, 16384, 2, 8, true), {16384, 16384}},
      {"a 16-bit PNG", u"p.png", Png(16384, 8192, 2, 16, false), {16384, 8192}},
      {"an interlaced 16-bit PNG with alpha", u"p.png", Png(8192, 8192, 6, 16, true), {8192, 8192}},
      {"a PNG with alpha", u"p.png", Png(16384, 16384, 6, 8, false), {16384, 16384}},
      {"a grey PNG of one bit", u"p.png", Png(65535, 4096, 0, 1, false), {65535, 4096}},
      {"a grey PNG with alpha", u"p.png", Png(16384, 16384, 4, 8, false), {16384, 16384}},
      {"a palette PNG with tRNS", u"p.png", Png(16384, 16384, 3, 8, false, true), {16384, 16384}},
      {"an interlaced palette PNG with tRNS", u"p.png", Png(16384, 16384, 3, 4, true, true), {16384, 16384}},
      {"a grey PNG with a colour key", u"p.png", Png(16384, 16384, 0, 8, false, true), {16384, 16384}},
      {"a baseline JPEG", u"p.jpg", Jpeg(3, false), {8192, 8192}},
      {"a progressive JPEG", u"p.jpg", Jpeg(3, true), {8192, 8192}},
      {"a grey JPEG", u"p.jpg", Jpeg(1, false), {8192, 8192}},
      {"a CMYK JPEG", u"p.jpg", Jpeg(4, false), {8192, 8192}},
      {"a GIF", u"p.gif", [] { return AsString(AnnouncingGif(16384, 16384, false)); }, {16384, 16384}},
      {"an interlaced GIF", u"p.gif", [] { return AsString(AnnouncingGif(16384, 16384, true)); }, {16384, 16384}},
      {"an animated GIF too large for an atlas", u"p.gif", [] { return AsString(AnnouncingGif(8192, 8192, false, 2)); },
       {8192, 8192}, true},
      {"an 8-bit run-length BMP", u"p.bmp", [] { return AsString(RunLengthBmp(16384, 16384, 8)); }, {16384, 16384}},
      {"a 4-bit run-length BMP", u"p.bmp", [] { return AsString(RunLengthBmp(16384, 16384, 4)); }, {16384, 16384}},
      {"a top-down run-length BMP", u"p.bmp", [] { return AsString(RunLengthBmp(16384, -16384, 8)); }, {16384, 16384}},
      {"a 1-bit BMP", u"p.bmp", [] { return AsString(PlainBmp(2048, 1024, 1)); }, {2048, 1024}},
      {"a 4-bit BMP", u"p.bmp", [] { return AsString(PlainBmp(2048, 1024, 4)); }, {2048, 1024}},
      {"an 8-bit BMP", u"p.bmp", [] { return AsString(PlainBmp(2048, 1024, 8)); }, {2048, 1024}},
      {"a 16-bit BMP", u"p.bmp", [] { return AsString(PlainBmp(2048, 1024, 16)); }, {2048, 1024}},
      {"a 16-bit BMP of bit fields", u"p.bmp", [] { return AsString(PlainBmp(2048, 1024, 16, {0xF800, 0x7E0, 0x1F})); }, {2048, 1024}},
      {"a 24-bit BMP", u"p.bmp", [] { return AsString(PlainBmp(2048, 1024, 24)); }, {2048, 1024}},
      {"a top-down 24-bit BMP", u"p.bmp", [] { return AsString(PlainBmp(2048, -1024, 24)); }, {2048, 1024}},
      {"a 32-bit BMP", u"p.bmp", [] { return AsString(PlainBmp(2048, 1024, 32)); }, {2048, 1024}},
      {"a 32-bit BMP of bit fields", u"p.bmp", [] { return AsString(PlainBmp(2048, 1024, 32, {0xFF0000, 0xFF00, 0xFF})); },
       {2048, 1024}},
      {"a .kvgfx picture", u"p.kvgfx", [] { return AsString(AnnouncingGfx(16384, 16384)); }, {16384, 16384}},
      {"an icon file", u"p.ico", [] { return AsString(AnnouncingIcon(16384, 16384, false)); }, {16384, 16384}, false,
       true},
      {"a cursor file", u"p.cur", [] { return AsString(AnnouncingIcon(16384, 16384, true)); }, {16384, 16384}, false,
       true},
      {"a TIFF", u"p.tif", [] { return AsString(AnnouncingTiff(8192, 8192, 3)); }, {8192, 8192}, false, true, true},
      {"a grey TIFF", u"p.tiff", [] { return AsString(AnnouncingTiff(8192, 8192, 1)); }, {8192, 8192}, false, true, true},
      {"a TIFF with alpha", u"p.tif", [] { return AsString(AnnouncingTiff(8192, 8192, 4)); }, {8192, 8192}, false, true,
       true},
      {"a lossy WebP", u"p.webp", [] { return AsString(AnnouncingWebP(8192, 8192, false)); }, {8192, 8192}, false, true,
       true},
      {"a lossless WebP", u"p.webp", [] { return AsString(AnnouncingWebP(8192, 8192, true)); }, {8192, 8192}, false,
       true, true},
  };
}

struct TWay {
  const char* What;
  const char16_t* Prefix;
  int32_t RestoreAlpha;
};
const TWay Ways[] = {{"as a picture", u"", 0}, {"as a mask", u"", 1}, {"as a mask by name", u"Mask: ", 0},
                     {"as a height map", u"", 2}};

// Every format the program reads, announcing a picture tens of times the view's size and shown
// in a 320 x 180 view by an object without key frames, as a picture, a mask, a mask by name and
// a height map: what is made and uploaded for it is the level it is shown at. Every picture
// above a few thousand pixels is decoded when it is first drawn, and no decoder may hold more
// than a whole picture of a megapixel, so a decoder that makes the whole announced picture on
// the way to a small level cannot take the file: it gives the placeholder instead.
TEST_F(SlideDrawCostTest, EveryFormatIsMadeAtTheLevelItIsShownAt) {
  const ScopedValue<int64_t> Eager(EagerDecodeArea, int64_t(1) << 16);
  const ScopedValue<int64_t> Whole(MaxWholePictureArea, int64_t(1) << 20);
  const TPoint View{320, 180};
  const int32_t Side = 2 * std::max(View.X, View.Y);
  for (const TFormatCase& Case : FormatCases()) {
#ifndef APP_FFMPEG_LIB_DIR
    if (Case.NeedsFFmpeg) continue;
#endif
    const std::string File = Case.Make();
    for (const TWay& Way : Ways) {
      SCOPED_TRACE(std::string(Case.What) + ", " + Way.What);
      TTestSlide Slide;
      Slide.Objects = [&](TProjectBuilder& B) {
        B.Object(u"Picture", u"Image").Key(u"GUID", u"{PICTURE}").Key(u"ImageName", Way.Prefix + Case.File);
        B.Key(u"RestoreAlpha", Way.RestoreAlpha);
        if (Case.Animated) B.Key(u"AnimEnable", 1);
        B.EndObject();
      };
      TTestShow Show(SlideShowProject({4000}, {Slide}));
      Show.Files->Files[Case.File] = File;
      TLogCapture Log;
      const TDrawn D = ProduceAndDraw(Show, View, Case.Animated ? Case.File + u"|framesatlas" : Case.File);
      // These files hold a few rows of what they announce: the PNG decoder refuses a file whose
      // image data ends early, and a JPEG's data ends within its first row of blocks (both then
      // show empty, the log saying why); every other decoder shows what there is.
      if (!Case.File.ends_with(u".png") && !Case.File.ends_with(u".jpg"))
        EXPECT_FALSE(Log.Log->Has(u"not decoded")) << "the picture shows empty: " << LogText(*Log.Log);
      if (Case.Placeholder) {
        EXPECT_FALSE(D.Picture == Case.Announced) << "the file was taken";
      } else {
        EXPECT_EQ(D.Picture.Width, Case.Announced.Width) << "the file was not taken";
        EXPECT_EQ(D.Picture.Height, Case.Announced.Height);
      }
      EXPECT_GT(D.Finest.Width, 0) << "no picture was made";
      EXPECT_LE(D.Finest.Width, 2 * Side);
      EXPECT_LE(D.Finest.Height, 2 * Side);
      EXPECT_LE(D.Texels, int64_t(4) * Side * Side);
    }
  }
}

TEST_F(SlideDrawCostTest, AnAtlasIsDrawnWholeAndAPictureTooLargeForOneAtTheLevelItIsShownAt) {
  struct TCase {
    const char* What;
    int32_t Side, Frames, Columns;
    int32_t AtlasWidth;  // the picture the object gets
    bool Whole;          // drawn from level 0
    int32_t Level;       // else the level drawn at (-1: any that fits the view)
  };
  const TCase Cases[] = {
      {"three frames of 64 pixels", 64, 3, 3, 192, true, 0},
      {"two frames of 8192 pixels, beyond any atlas", 8192, 2, 2, 8192, false, -1},
      {"a still beyond any atlas in 4096 columns", 8192, 2, 4096, 8192, false, 1},
  };
  const TPoint View{320, 180};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TTestSlide Slide;
    Slide.Objects = [&](TProjectBuilder& B) {
      B.Object(u"Picture", u"Image").Key(u"GUID", u"{PICTURE}").Key(u"ImageName", u"p.gif");
      B.Key(u"AnimEnable", 1).Key(u"AnimColumns", C.Columns).Key(u"AnimCount", C.Frames).Key(u"AnimInterval", 100);
      B.EndObject();
    };
    TTestShow Show(SlideShowProject({4000}, {Slide}));
    Show.Files->Files[u"p.gif"] = AsString(imagefiles_test::AnnouncingGif(C.Side, C.Side, false, C.Frames));
    testsupport::TRecordingEngineScope Engine;
    Engine.Log()->KeepDraws = false;
    testsupport::TRecordedDrawer D(View.X, View.Y);
    RefPtr<TDrawContainer> Container = Show.Producer(View)->Produce(0);
    ASSERT_TRUE(Container->Slide);
    Container->Slide->PrepareDraw(D.Drawer.Get());
    Container->SetTime(1000, true);
    ASSERT_TRUE(D.Drawer->DrawItemDirect(Container->Slide.Get()));
    EXPECT_TRUE(Engine.Log()->Misuses.empty());
    TQorImage* Image = nullptr;
    for (TQorObject* O = Container->Slide.Get(); O && !Image; O = O->Children.empty() ? nullptr : O->Children[0])
      Image = dynamic_cast<TQorImage*>(O);
    ASSERT_TRUE(Image && Image->Image);
    EXPECT_EQ(Image->Image->Params.Width, C.AtlasWidth);
    const TBitmapSize Finest = FinestLevelOf(Image->Image->Store.Get());
    if (C.Whole) {
      EXPECT_EQ(Image->MipLevel, 0);
      EXPECT_EQ(Finest.Width, C.AtlasWidth);
    } else if (C.Level >= 0) {
      EXPECT_EQ(Image->MipLevel, C.Level) << "each cell keeps a pixel";
    } else {
      EXPECT_GT(Image->MipLevel, 0);
      EXPECT_LE(Finest.Width, 4 * std::max(View.X, View.Y));
      EXPECT_LE(TexelsOnDevice(D.Screen.Get()), int64_t(16) * View.X * View.X);
    }
  }
}

// A placeholder shown larger than the size its name asks for is made at that size, its text
// rendered whole: what a level-by-level placeholder shows at full size is what it always showed.
TEST_F(SlideDrawCostTest, APlaceholderShownAtItsSizeIsMadeAtItsSize) {
  TTestSlide Slide;
  Slide.Objects = [&](TProjectBuilder& B) {
    B.Object(u"Picture", u"Image").Key(u"GUID", u"{PICTURE}").Key(u"ImageName", u"TextWithSize:200:100:full");
    B.EndObject();
  };
  TTestShow Show(SlideShowProject({4000}, {Slide}));
  const TDrawn D = ProduceAndDraw(Show, {320, 180});
  EXPECT_EQ(D.Picture.Width, 200);
  EXPECT_EQ(D.Finest.Width, 200);
  EXPECT_EQ(D.Finest.Height, 100);
}

// Buttons whose faces are large, drawn small by a key frame of their scale and drawn at their
// full size: every face and the pictures they are composed of are made at the level the button
// is shown at, and at full size when it is shown at full size.
TEST_F(SlideDrawCostTest, ButtonFacesAreMadeAtTheLevelTheButtonIsShownAt) {
  struct TCase {
    const char* What;
    const char16_t* Theme;
    int32_t MinWidth;      // percent of the face's height
    int32_t Scale;         // the button's height in percent of the slide's
    TPoint View;
    TBitmapSize Face;      // the face the button's width and theme give
    const char16_t* Part;  // a picture the faces are made of
    bool Full;             // drawn at its full size
  };
  const TCase Cases[] = {
      {"a wide custom face, drawn small", u"CustomBtn:{}", 2000, 10, {320, 180}, {8040, 402}, u"CustomBtn:0:{}", false},
      {"a skin of 8192 x 4096, drawn small", u"Big", 200, 10, {320, 180}, {8192, 4096}, u"buttons\\Big\\face.bmp",
       false},
      {"a custom face at its full size", u"CustomBtn:{}", 300, 40, {1920, 1080}, {1206, 402}, u"CustomBtn:0:{}", true},
      {"a skin face at its full size", u"Small", 100, 40, {1920, 1080}, {300, 300}, u"buttons\\Small\\face.bmp", true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TTestSlide Slide;
    Slide.Objects = [&](TProjectBuilder& B) {
      B.Object(u"Button", u"Button").Key(u"GUID", u"{BUTTON}").Key(u"Theme", Case.Theme);
      B.Key(u"BtnMinWidth", Case.MinWidth).Key(u"BtnOffsetX", 0);
      B.Object(u"k1", u"KeyPoint").Key(u"ScaleX", Case.Scale).Key(u"ScaleY", Case.Scale).EndObject();
      B.Object(u"Caption", u"Text").Key(u"GUID", u"{CAPTION}").Key(u"Text", u"i");
      B.Object(u"k1", u"KeyPoint").Key(u"ScaleX", 80).Key(u"ScaleY", 80).EndObject();
      B.EndObject();
      B.EndObject();
    };
    TTestShow Show(SlideShowProject({4000}, {Slide}, [](TProjectBuilder& B) { B.Key(u"PathToButtons", u"buttons\\"); }));
    Show.Files->Files[u"buttons\\Big\\btn.ini"] = testsupport::SkinButtonTheme("face.bmp", 8192, 4096);
    Show.Files->Files[u"buttons\\Big\\face.bmp"] = RunLengthBmpEndingAtOnce(8192, 4096);
    Show.Files->Files[u"buttons\\Small\\btn.ini"] = testsupport::SkinButtonTheme("face.bmp", 300, 300);
    Show.Files->Files[u"buttons\\Small\\face.bmp"] = RunLengthBmpEndingAtOnce(300, 300);
    const TDrawn D = ProduceAndDraw(Show, Case.View, Case.Part);
    EXPECT_EQ(D.Picture.Width, Case.Face.Width) << "the face the button asked for";
    EXPECT_EQ(D.Picture.Height, Case.Face.Height);
    if (Case.Full) {
      EXPECT_EQ(D.Finest.Width, Case.Face.Width) << "a face shown at its full size keeps it";
      EXPECT_EQ(D.Finest.Height, Case.Face.Height);
      continue;
    }
    // 18 pixels high: the level chosen covers the shown size a third over, within a halving.
    const int32_t Shown = Case.View.Y * Case.Scale / 100;
    const int32_t Wide = Shown * Case.Face.Width / Case.Face.Height;
    EXPECT_GT(D.Finest.Width, 0) << "no face was made";
    EXPECT_LE(D.Finest.Height, 4 * Shown);
    EXPECT_LE(D.Finest.Width, std::max(4 * Wide, 1202 / 8));
    const int32_t Side = 2 * std::max(Case.View.X, Case.View.Y);
    EXPECT_LE(D.Texels, int64_t(4) * Side * Side);
  }
}

// A text whose largest appearance is wider than a device texture is rendered within one: it is
// drawn from its whole picture, and a wider one would be drawn from a coarser level of it.
TEST_F(SlideDrawCostTest, ATextWiderThanADeviceTextureIsRenderedWithinOne) {
  testing::FakeVectorizerScope Fake;
  TTestSlide Slide;
  Slide.Objects = [&](TProjectBuilder& B) {
    B.Object(u"Caption", u"Text").Key(u"GUID", u"{TEXT}").Key(u"Text", u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    B.Object(u"k1", u"KeyPoint").Key(u"ScaleX", 100).Key(u"ScaleY", 100).EndObject();
    B.EndObject();
  };
  TTestShow Show(SlideShowProject({4000}, {Slide}));
  testsupport::TRecordingEngineScope Engine;
  Engine.Log()->KeepDraws = false;
  testsupport::TRecordedDrawer D(1920, 1080);
  RefPtr<TDrawContainer> C = Show.Producer({1920, 1080})->Produce(0);
  ASSERT_TRUE(C->Slide);
  C->Slide->PrepareDraw(D.Drawer.Get());
  C->SetTime(2000, true);
  ASSERT_TRUE(D.Drawer->DrawItemDirect(C->Slide.Get()));
  const TBitmapSize Finest = FinestLevelMade(C->Slide.Get());
  EXPECT_GT(Finest.Width, 4096) << "rendered at the largest size a texture takes";
  EXPECT_LE(Finest.Width, MaxLevelSide);
  auto* R = static_cast<testsupport::TRecordingRenderer*>(D.Screen->Renderer.Get());
  for (int32_t I = 0; I < R->Textures->Count; ++I)
    EXPECT_LE(static_cast<testsupport::TRecordingTexture*>(R->Textures->Get(I))->Width, MaxLevelSide);
}

}  // namespace
}  // namespace app::show_test
