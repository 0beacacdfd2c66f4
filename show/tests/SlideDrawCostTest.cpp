// What a slide's pictures cost once it is produced, prepared and drawn as the engine does it: a
// picture, the mask made of it, a height map, a mask asked for by name and every kind of
// generated mask is decoded, generated and uploaded at the level its object is shown at, whatever
// size the file or the name announces, with or without key frames on its object, and so is a
// slide's background picture; a clip's frames are decoded, kept and uploaded at the level its
// object is shown at, never coarser. The checks read what was made (the finest level of each
// picture's store, the frames' planes and the texels of every texture the device was given),
// never the time it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/kvUTF8.h"
#include "imagefiles/SysJpegLoader.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/TileBitmap.h"
#include "media/Media.h"
#include "media/kvVideoFrameUtils.h"
#include "render3d/Render3D.h"
#include "show/kvQorImageCache.h"
#include "show/objects/QorVideoObject2.h"
#include "show/objects/kvQorButton.h"
#include "show/objects/kvQorImage.h"
#include "show/objects/kvQorText.h"
#include "transitions/generators/ShadowGenerator2.h"
#include "show/tests/DrawnBackground.h"
#include "show/tests/SlideTestSupport.h"
#include "testsupport/AllocationProbe.h"
#include "testsupport/BitmapProbes.h"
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
#ifdef APP_TEST_CLIPS
#include "show/tests/ClipShowSupport.h"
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
    Initialize_media();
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
  return R ? R->TexelsHeld() : 0;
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
  int32_t JpegRows = 0;  // the rows the JPEG decoder made of the file in its last decode
};

// Slide 0 of the show produced for a View-sized window, prepared when it arrives, its time set
// (its middle unless given) and drawn, as the engine does; what was made stays to be looked at.
// Held: a picture of the show fetched before the slide is prepared and kept, so that the levels
// its store made can be looked at (released, the accessor's cache may let it go).
struct TDrawnSlide {
  testsupport::TRecordingEngineScope Engine;
  testsupport::TRecordedDrawer D;
  RefPtr<TDrawContainer> C;
  RefPtr<TImage> Held;

  TDrawnSlide(TTestShow& Show, const TPoint& View, double Time = -1, const std::u16string& Hold = {})
      : D(View.X, View.Y) {
    Engine.Log()->KeepDraws = false;
    C = Show.Producer(View)->Produce(0);
    EXPECT_TRUE(C->Slide);
    if (!C->Slide) return;
    if (!Hold.empty()) Held = Picture(Hold);
    C->Slide->PrepareDraw(D.Drawer.Get());
    C->SetTime(Time < 0 ? (C->Start + C->End) / 2 : Time, true);
    EXPECT_TRUE(D.Drawer->DrawItemDirect(C->Slide.Get()));
    EXPECT_TRUE(Engine.Log()->Misuses.empty());
  }
  TQorSlide* Slide() const { return C->Slide.Get(); }
  int64_t Texels() const { return TexelsOnDevice(D.Screen.Get()); }
  // The picture of that name through the slide's accessor.
  RefPtr<TImage> Picture(const std::u16string& Name) const {
    return AccessorGetImage(C->Slide->SlideHost->FileAccessor, Name);
  }
};

// Slide 0 drawn (TDrawnSlide). The finest level made counts that of File's own picture too (a
// mask is made of it).
TDrawn ProduceAndDraw(TTestShow& Show, const TPoint& View, const std::u16string& File = {}) {
  const TDrawnSlide Drawn(Show, View);
  const RefPtr<TDrawContainer>& C = Drawn.C;
  const testsupport::TRecordedDrawer& D = Drawn.D;
  if (!C->Slide) return {};
  TBitmapSize Finest = FinestLevelMade(C->Slide.Get());
  int32_t JpegRows = 0;
  if (!File.empty())
    if (RefPtr<TImage> Picture = AccessorGetImage(C->Slide->SlideHost->FileAccessor, File)) {
      Finest = Larger(Finest, FinestLevelOf(Picture->Store.Get()));
      if (auto* J = dynamic_cast<TJpegBitmapStore*>(Picture->Store.Get())) JpegRows = J->Loader->RowsDecoded;
    }
  return {Finest, TexelsOnDevice(D.Screen.Get()), FirstPicture(C->Slide.Get()), JpegRows};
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

// The shadow of the tree's first image object that has one (null when none).
TShadow* FirstShadow(TQorObject* O) {
  if (auto* I = dynamic_cast<TQorImage*>(O); I && I->Shadow) return I->Shadow.Get();
  for (TQorObject* C : O->Children)
    if (TShadow* S = FirstShadow(C)) return S;
  return nullptr;
}

struct TShadowCase {
  const char* What;
  const char16_t* ImageName;
  int32_t RestoreAlpha;
};

// A shadow, whether an object casts it or names it as its picture, reads its shape at the level
// the object is shown at and below (its mask is at most a few hundred thousand pixels): never
// the level 0 of a picture that announces 16384 pixels a side.
const TShadowCase ShadowCases[] = {
    {"a picture named as the shadow of a large BMP", u"Shadow: 0:0:16384:16384:20:20:255:16:0:8:255:255:0:0:p.bmp", 0},
    {"the shadow of a large BMP", u"p.bmp", 0},
    {"the shadow of its mask", u"p.bmp", 1},
    {"the shadow of its height map", u"p.bmp", 2},
    {"the shadow of a mask asked for by name", u"Mask: p.bmp", 0},
    {"the shadow of a mask of generated noise", u"Mask: PresetedMask:8192:8192:5:50:8:1:0:0:0", 0},
    {"the shadow of a generated dome", u"PresetedMask:8192:8192:2:30:0:0:0:0:0", 0},
};

TEST_F(SlideDrawCostTest, ShadowsAreMadeAtTheLevelTheirObjectIsShownAt) {
  const TPoint View{320, 180};
  const int32_t Side = 2 * std::max(View.X, View.Y);
  for (const bool KeyFrame : {false, true})
    for (const TShadowCase& Case : ShadowCases) {
      SCOPED_TRACE(std::string(Case.What) + (KeyFrame ? ", with a key frame" : ", without key frames"));
      TTestSlide Slide;
      Slide.Objects = [&](TProjectBuilder& B) {
        B.Object(u"Picture", u"Image").Key(u"GUID", u"{PICTURE}").Key(u"ImageName", Case.ImageName);
        B.Key(u"RestoreAlpha", Case.RestoreAlpha).Key(u"ShadowEnable", 1);
        if (KeyFrame) B.Object(u"k1", u"KeyPoint").EndObject();
        B.EndObject();
      };
      TTestShow Show(SlideShowProject({4000}, {Slide}));
      Show.Files->Files[u"p.bmp"] = RunLengthBmpEndingAtOnce(16384, 16384);
      const TDrawnSlide D(Show, View, 2000);
      ASSERT_TRUE(D.Slide());
      TBitmapSize Finest = FinestLevelMade(D.Slide());
      if (RefPtr<TImage> File = D.Picture(u"p.bmp")) Finest = Larger(Finest, FinestLevelOf(File->Store.Get()));
      EXPECT_GT(Finest.Width, 0) << "no picture was made";
      EXPECT_LE(Finest.Width, 2 * Side);
      EXPECT_LE(Finest.Height, 2 * Side);
      EXPECT_LE(D.Texels(), int64_t(4) * Side * Side);
      if (TShadow* Shadow = FirstShadow(D.Slide()); Shadow && Shadow->Image) {
        EXPECT_GT(Shadow->Params.ImageIndex, 0) << "the shadow was made at the picture's full size";
        EXPECT_LE(int64_t(Shadow->Image->Params.Width) * Shadow->Image->Params.Height, int64_t(4) * Side * Side);
      } else if (Case.ImageName[0] != u'S') {
        ADD_FAILURE() << "no shadow was made";
      }
    }
}

// A shadow of a picture shown at its full size is made from the picture's full size, as sharp
// as it ever was: the level follows what is drawn, it is never coarser.
TEST_F(SlideDrawCostTest, AShadowOfAPictureShownWholeIsMadeAtFullSize) {
  TTestSlide Slide;
  Slide.Objects = [&](TProjectBuilder& B) {
    B.Object(u"Picture", u"Image").Key(u"GUID", u"{PICTURE}").Key(u"ImageName", u"p.bmp");
    B.Key(u"ShadowEnable", 1).Key(u"ShadowSize", 4).EndObject();
  };
  TTestShow Show(SlideShowProject({4000}, {Slide}));
  const auto Bmp = imagefiles_test::PlainBmp(256, 192, 24);
  Show.Files->Files[u"p.bmp"] = std::string(Bmp.begin(), Bmp.end());
  const TDrawnSlide D(Show, {1280, 720}, 2000);
  ASSERT_TRUE(D.Slide());
  TShadow* Shadow = FirstShadow(D.Slide());
  ASSERT_TRUE(Shadow && Shadow->Image);
  EXPECT_EQ(Shadow->Params.ImageIndex, 0);
  // The mask is the whole picture, unreduced; the blur widens it.
  EXPECT_GE(Shadow->Image->Params.Width, 256);
  EXPECT_GE(Shadow->Image->Params.Height, 192);
}

TEST_F(SlideDrawCostTest, ABackgroundPictureIsDecodedAtTheLevelItIsTiledAt) {
  TTestSlide Slide;
  Slide.Keys = [](TProjectBuilder& B) { B.Key(u"bstyle", 2).Key(u"bfn", u"p.bmp").Key(u"bsize", 100); };
  TTestShow Show(SlideShowProject({4000}, {Slide}));
  Show.Files->Files[u"p.bmp"] = RunLengthBmpEndingAtOnce(16384, 16384);
  const TDrawnSlide D(Show, {320, 180}, 1000, u"p.bmp");
  ASSERT_TRUE(D.Slide() && D.Held);
  float TW = 0, TH = 0;
  RefPtr<TImage> Shown = D.Slide()->GetBackgroundImage(D.Slide()->Background, TW, TH);
  ASSERT_NE(Shown, nullptr);
  // Tiles of 320 x 320 on a 320 x 180 slide: the picture is kept at 512 x 512, the first level
  // below twice the tile, and nothing finer of the file was decoded for it.
  EXPECT_EQ(Shown->Params.Width, 512);
  for (int32_t L = 0; L < 5 && L < int32_t(D.Held->Store->Levels.size()); ++L)
    EXPECT_EQ(D.Held->Store->Levels[size_t(L)].Count, 0) << "level " << L << " of the file was decoded";
  EXPECT_LE(D.Texels(), int64_t(1024) * 1024);
}

// A background tiled far larger than the slide (a large "bsize") keeps and uploads only the part
// the slide shows, at the level its tile is shown at: no level of the file is kept, and what is
// uploaded is a few times the view, however large the tile.
TEST_F(SlideDrawCostTest, AHugeBackgroundTileKeepsWhatTheSlideShows) {
  struct TCase {
    int32_t SizePercent;
    TPoint View;
  };
  for (const TCase C : {TCase{1000, {320, 180}}, TCase{1000, {1280, 720}}, TCase{5000, {320, 180}},
                        TCase{100000, {320, 180}}}) {
    SCOPED_TRACE(std::to_string(C.SizePercent) + "% at " + std::to_string(C.View.X));
    TTestSlide Slide;
    Slide.Keys = [&](TProjectBuilder& B) { B.Key(u"bstyle", 2).Key(u"bfn", u"p.bmp").Key(u"bsize", C.SizePercent); };
    TTestShow Show(SlideShowProject({4000}, {Slide}));
    Show.Files->Files[u"p.bmp"] = RunLengthBmpEndingAtOnce(16384, 16384);
    const TDrawnSlide D(Show, C.View, 1000, u"p.bmp");
    ASSERT_TRUE(D.Slide() && D.Held);
    const TBackgroundPicture P = D.Slide()->GetBackgroundPicture(D.Slide()->Background);
    ASSERT_NE(P.Image, nullptr);
    // The level covers the tile's size on screen within a halving.
    EXPECT_LE(P.Image->Params.Width, 2 * C.View.X + 16);
    EXPECT_LE(P.Image->Params.Height, 2 * C.View.Y + 16);
    // Never coarser than it is shown: the part holds at least the slide's pixels.
    const double Shown = double(P.Image->Params.Width) * P.TileWidth / P.Whole.Width;
    EXPECT_GE(Shown, C.View.X) << "the part covers the slide";
    EXPECT_LE(FinestLevelOf(D.Held->Store.Get()).Width, 0) << "a whole level of the file was kept";
    EXPECT_LE(D.Texels(), int64_t(4) * C.View.X * C.View.X);
  }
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
  // The data ends within the picture's first row of blocks, in a decoder that shows nothing then
  // (a PNG's, a single Huffman-coded JPEG scan's): the level shows empty, and the log says why.
  bool ShowsEmpty = false;
};

std::vector<TFormatCase> FormatCases() {
  using namespace imagefiles_test;
  auto Png = [](int32_t W, int32_t H, uint8_t Type, uint8_t Depth, bool Interlace, bool Trns = false) {
    return [=] { return AsString(AnnouncingPng(W, H, Type, Depth, Interlace, Trns)); };
  };
  auto Jpeg = [](int32_t Components, bool Progressive, bool Arithmetic = false, int32_t RestartInterval = 0,
                 uint8_t FrameMarker = 0) {
    return [=] {
      TJpegSpec J;
      J.Components = Components;
      J.Progressive = Progressive;
      J.Arithmetic = Arithmetic;
      J.RestartInterval = RestartInterval;
      const Bytes File = AnnouncingJpeg(8192, 8192, J);
      return AsString(FrameMarker ? WithJpegFrameMarker(File, FrameMarker) : File);
    };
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
      {"a baseline JPEG", u"p.jpg", Jpeg(3, false), {8192, 8192}, false, false, false, true},
      {"an extended sequential JPEG", u"p.jpg", Jpeg(3, false, false, 0, 0xC1), {8192, 8192}, false, false, false, true},
      {"a JPEG with restart intervals", u"p.jpg", Jpeg(3, false, false, 4), {8192, 8192}, false, false, false, true},
      {"a grey JPEG", u"p.jpg", Jpeg(1, false), {8192, 8192}, false, false, false, true},
      {"a progressive JPEG", u"p.jpg", Jpeg(3, true), {8192, 8192}},
      {"a progressive grey JPEG", u"p.jpg", Jpeg(1, true), {8192, 8192}},
      {"a progressive JPEG with restart intervals", u"p.jpg", Jpeg(3, true, false, 2), {8192, 8192}},
      {"an arithmetic-coded JPEG", u"p.jpg", Jpeg(3, false, true), {8192, 8192}},
      {"an arithmetic-coded grey JPEG", u"p.jpg", Jpeg(1, false, true), {8192, 8192}},
      {"an arithmetic-coded JPEG with restart intervals", u"p.jpg", Jpeg(3, false, true, 4), {8192, 8192}},
      {"a progressive arithmetic-coded JPEG", u"p.jpg", Jpeg(3, true, true), {8192, 8192}},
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
      // image data ends early, and a single Huffman-coded JPEG scan whose data ends within its
      // first row of blocks shows nothing (both then show empty, the log saying why); every other
      // decoder shows what there is, and no decoder makes much more than the rows its data holds.
      if (!Case.File.ends_with(u".png") && !Case.ShowsEmpty)
        EXPECT_FALSE(Log.Log->Has(u"not decoded")) << "the picture shows empty: " << LogText(*Log.Log);
      EXPECT_LE(D.JpegRows, 64) << "rows of the JPEG decoder's making";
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

// A background of every format tiled far larger than the slide (a "bsize" of 10 and 50 times it)
// makes only the part of its level that the slide shows, decoded by itself: nothing larger than a
// few times the view is allocated while the slide is produced, prepared and drawn (the probe sees
// every allocation), where the level the tile is shown at is many times the view. Beside the part
// the decoders hold their own buffers, which follow the picture's width or its data, not the
// level: a band of rows (a JPEG decoder's 48), and libjpeg's coefficients of the rows of blocks
// a progressive file's data reaches; none is a sixteenth of the level here.
TEST_F(SlideDrawCostTest, ABackgroundOfEveryFormatTiledFarLargerThanTheSlideMakesNoBitmapOfItsLevel) {
  if (!testsupport::TAllocationProbe::Available()) GTEST_SKIP() << "no allocation counts in this build";
  const ScopedValue<int64_t> Eager(EagerDecodeArea, int64_t(1) << 16);
  const ScopedValue<int64_t> Whole(MaxWholePictureArea, int64_t(1) << 20);
  const TPoint View{320, 180};
  const int64_t ViewBytes = int64_t(View.X) * View.Y * 4;
  for (const TFormatCase& Case : FormatCases()) {
    if (Case.Animated || Case.Placeholder) continue;
#ifndef APP_FFMPEG_LIB_DIR
    if (Case.NeedsFFmpeg) continue;
#endif
    const std::string File = Case.Make();
    for (const int32_t SizePercent : {1000, 5000}) {
      SCOPED_TRACE(std::string(Case.What) + ", bsize " + std::to_string(SizePercent));
      TTestSlide Slide;
      Slide.Keys = [&](TProjectBuilder& B) { B.Key(u"bstyle", 2).Key(u"bfn", Case.File).Key(u"bsize", SizePercent); };
      TTestShow Show(SlideShowProject({4000}, {Slide}));
      Show.Files->Files[Case.File] = File;
      testsupport::TRecordingEngineScope Engine;
      testsupport::TRecordedDrawer D(View.X, View.Y);
      RefPtr<TDrawContainer> Made = Show.Producer(View)->Produce(0);
      ASSERT_TRUE(Made->Slide);
      // The file opened (its data read) and held, so that what is counted is what is made of it.
      RefPtr<TImage> Opened = AccessorGetImage(Made->Slide->SlideHost->FileAccessor, Case.File);
      ASSERT_NE(Opened, nullptr);
      const TDrawnBackground Drawn = DrawBackgroundCounted(Made.Get(), D.Drawer.Get(), 1000);
      const TBackgroundPicture& P = Drawn.Picture;
      const int64_t Largest = Drawn.LargestBytes;
      ASSERT_NE(P.Image, nullptr) << "no background was made";
      EXPECT_TRUE(P.CutX || P.CutY) << "the whole level was kept";
      const int64_t LevelBytes = int64_t(P.Whole.Width) * P.Whole.Height * 3;
      ASSERT_GT(LevelBytes, 4 * ViewBytes) << "the case cannot tell";
      EXPECT_LE(Largest, std::max(4 * ViewBytes, LevelBytes / 16))
          << Largest << " bytes were allocated at once; the level holds " << LevelBytes;
    }
  }
}

// An animation atlas, a GIF's frames side by side or any picture cut into cells, is drawn at the
// level it is shown at like any picture, its cells reduced with it, but never so coarse that a
// cell is less than a pixel; shown at its full size it is drawn from level 0, as sharp as ever.
TEST_F(SlideDrawCostTest, AnAtlasIsDrawnAtTheLevelItIsShownAt) {
  struct TCase {
    const char* What;
    const char16_t* File;
    std::function<std::string()> Make;
    int32_t Frames, Columns, Rows;
    int32_t AtlasWidth;  // the picture the object gets
    int32_t Level;       // the level drawn at (-1: any coarser than 0)
    bool ReducedWhenDecoded;  // the file is decoded at the level drawn
  };
  const TCase Cases[] = {
      {"three frames of 64 pixels, shown larger", u"p.gif",
       [] { return AsString(imagefiles_test::AnnouncingGif(64, 64, false, 3)); }, 3, 3, 1, 192, 0, false},
      {"twelve frames of 512 pixels", u"p.gif",
       [] { return AsString(imagefiles_test::AnnouncingGif(512, 512, false, 12)); }, 12, 12, 1, 6144, 1, false},
      {"two frames of 8192 pixels, beyond any atlas", u"p.gif",
       [] { return AsString(imagefiles_test::AnnouncingGif(8192, 8192, false, 2)); }, 2, 2, 1, 8192, -1, true},
      {"a still beyond any atlas in 4096 columns", u"p.gif",
       [] { return AsString(imagefiles_test::AnnouncingGif(8192, 8192, false, 2)); }, 2, 4096, 1, 8192, 1, false},
      {"a run-length BMP of 7240 pixels in four cells", u"p.bmp",
       [] { return RunLengthBmpEndingAtOnce(7240, 7240); }, 4, 2, 2, 7240, 3, true},
      {"a run-length BMP of 7240 pixels, one cell", u"p.bmp",
       [] { return RunLengthBmpEndingAtOnce(7240, 7240); }, 1, 1, 1, 7240, -1, true},
  };
  const TPoint View{320, 180};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TTestSlide Slide;
    Slide.Objects = [&](TProjectBuilder& B) {
      B.Object(u"Picture", u"Image").Key(u"GUID", u"{PICTURE}").Key(u"ImageName", C.File);
      B.Key(u"AnimEnable", 1).Key(u"AnimColumns", C.Columns).Key(u"AnimRows", C.Rows).Key(u"AnimCount", C.Frames);
      B.Key(u"AnimInterval", 100).EndObject();
    };
    TTestShow Show(SlideShowProject({4000}, {Slide}));
    Show.Files->Files[C.File] = C.Make();
    const TDrawnSlide D(Show, View, 1000);
    ASSERT_TRUE(D.Slide());
    TQorImage* Image = nullptr;
    for (TQorObject* O = D.Slide(); O && !Image; O = O->Children.empty() ? nullptr : O->Children[0])
      Image = dynamic_cast<TQorImage*>(O);
    ASSERT_TRUE(Image && Image->Image);
    EXPECT_EQ(Image->Image->Params.Width, C.AtlasWidth);
    const TBitmapSize Finest = FinestLevelOf(Image->Image->Store.Get());
    if (C.Level == 0) {
      EXPECT_EQ(Image->MipLevel, 0);
      EXPECT_EQ(Finest.Width, C.AtlasWidth);
      continue;
    }
    // A cell is shown 180 pixels high: the level is the deepest whose cells still cover that
    // (a third over, as every picture's level).
    if (C.Level > 0) EXPECT_EQ(Image->MipLevel, C.Level);
    else EXPECT_GT(Image->MipLevel, 0);
    const int32_t CellHeight = ReducedExtent(Image->Image->Params.Height, Image->MipLevel) / C.Rows;
    const double Shown = std::nearbyint(Image->ScreenSize.Y * SlideHostMipScale);
    if (C.Columns < 4096) EXPECT_GE(CellHeight, std::min(Shown, double(Image->Image->Params.Height) / C.Rows))
        << "a cell is coarser than it is shown";
    if (C.ReducedWhenDecoded) EXPECT_LE(Finest.Width, 4 * std::max(View.X, View.Y));
    const TBitmapSize Drawn = ReducedSize({C.AtlasWidth, Image->Image->Params.Height}, Image->MipLevel);
    EXPECT_LE(D.Texels(), std::max<int64_t>(int64_t(4) * Drawn.Width * Drawn.Height, 512 * 512));
  }
}

// An atlas of any grid over a picture up to a texture's side: its texture holds the whole atlas
// when that fits a texture with every cell's border, else the page of cells around the frame
// drawn; no texture's picture is wider than MaxLevelSide, and drawing the slide allocates about a
// page, never the level. (4096 x 4096 cells of an 8190-pixel picture drew from a tile atlas of
// 16382 pixels a side over the whole level 0: 8.1 s and 1.67 GB.)
TEST_F(SlideDrawCostTest, AnAtlasOfAnyGridCostsThePageItShows) {
  if (!testsupport::TAllocationProbe::Available()) GTEST_SKIP() << "no allocation counts in this build";
  struct TCase {
    const char* What;
    int32_t Width, Height, Columns, Rows, Frames;
  };
  const TCase Cases[] = {
      {"4096 x 4096 cells of two pixels", 8190, 8190, 4096, 4096, 65536},
      {"a column of 4096 cells", 8190, 8190, 1, 4096, 4096},
      {"a row of 4096 cells", 8190, 8190, 4096, 1, 4096},
      {"a grid finer than the picture's pixels", 1000, 600, 4096, 4096, 65536},
      {"the largest frame count", 8190, 8190, 256, 256, 2000000000},
      {"two cells of 4096 x 8192", 8192, 8192, 2, 1, 2},
      {"one cell of 8192 pixels", 8192, 8192, 1, 1, 1},
  };
  const TPoint View{320, 180};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TTestSlide Slide;
    Slide.Objects = [&](TProjectBuilder& B) {
      B.Object(u"Picture", u"Image").Key(u"GUID", u"{PICTURE}").Key(u"ImageName", u"p.bmp");
      B.Key(u"AnimEnable", 1).Key(u"AnimColumns", C.Columns).Key(u"AnimRows", C.Rows).Key(u"AnimCount", C.Frames);
      B.Key(u"AnimInterval", 100).EndObject();
    };
    TTestShow Show(SlideShowProject({4000}, {Slide}));
    Show.Files->Files[u"p.bmp"] = RunLengthBmpEndingAtOnce(C.Width, C.Height);
    testsupport::TAllocationProbe Probe;
    const TDrawnSlide D(Show, View, 1000);
    ASSERT_TRUE(D.Slide());
    const int64_t Peak = Probe.PeakBytes();
    TList* Textures = D.D.Drawer->TextureSource->Manager->Textures;
    EXPECT_GT(Textures->Count, 0) << "nothing was drawn";
    for (int32_t I = 0; I < Textures->Count; ++I) {
      const TBitmap* Source = static_cast<TMultiTexture6*>(Textures->Get(I))->Source.Get();
      ASSERT_NE(Source, nullptr);
      EXPECT_LE(Source->Width, MaxLevelSide);
      EXPECT_LE(Source->Height, MaxLevelSide);
    }
    EXPECT_LE(Peak, int64_t(64) << 20) << "bytes held at once while the slide was made and drawn";
    EXPECT_LE(D.Texels(), 4 * AtlasPageTexels);
  }
}

// The engine's frame factory on the drawer's screen, handed to clip objects as the player's
// owner of the slides' hosts does.
struct TClipFrames {
  RefPtr<TVideoFrameFactory3D> Factory;
  explicit TClipFrames(T3DScreen* Screen) : Factory(New<TVideoFrameFactory3D>(Screen, true)) {}
  ~TClipFrames() { Factory->ReapExtractors(true); }
  TClipFrames(const TClipFrames&) = delete;
  TClipFrames& operator=(const TClipFrames&) = delete;
  void* Owner(TQorSlideHost*) { return Factory.Get(); }
};

struct TClipDrawn {
  bool Placeholder = true;
  TBitmapSize Clip;       // the clip's own size
  TFloatPoint OnScreen;   // the object's size on screen
  TBitmapSize Frames;     // the largest frame picture the clip's extractor holds
  int32_t Made = 0;       // frames holding a picture
  int64_t Texels = 0;
};

// Slide 0 with its one clip object produced for a View-sized window, prepared, set to the middle
// of the slide, its frame prepared and drawn as a capture does (waiting for the clip's frame).
TClipDrawn ProduceAndDrawClip(TTestShow& Show, const TPoint& View) {
  testsupport::TRecordingEngineScope Engine;
  Engine.Log()->KeepDraws = false;
  testsupport::TRecordedDrawer D(View.X, View.Y);
  D.Drawer->CaptureMode = true;
  TClipFrames Frames(D.Screen.Get());
  TClipDrawn R;
  {
    RefPtr<TDrawContainer> C =
        Show.Producer(View, false, BindMethod<&TClipFrames::Owner>(&Frames))->Produce(0);
    EXPECT_TRUE(C->Slide);
    if (!C->Slide) return R;
    C->Slide->PrepareDraw(D.Drawer.Get());
    const double T = (C->Start + C->End) / 2;
    C->SetTime(T, true);
    C->Slide->PrepareFrame(D.Drawer.Get(), T - C->Start, T - C->Start);
    EXPECT_TRUE(D.Drawer->DrawItemDirect(C->Slide.Get()));
    EXPECT_TRUE(Engine.Log()->Misuses.empty());
    TQorVideo* V = nullptr;
    for (TQorObject* O = C->Slide.Get(); O && !V; O = O->Children.empty() ? nullptr : O->Children[0])
      V = dynamic_cast<TQorVideo*>(O);
    EXPECT_TRUE(V);
    if (!V) return R;
    R.Placeholder = V->Placeholder != nullptr;
    R.Clip = {V->GetContentPixelSize().X, V->GetContentPixelSize().Y};
    R.OnScreen = V->ScreenSize;
    if (RefPtr<TVideoFrameExtractor> E = V->Extractor ? V->Extractor->GetExtractor() : nullptr) {
      ScopedEnter Guard(*E);
      for (const auto* Q : {&E->FreeFrames, &E->DecodedFrames, &E->ReadyFrames})
        for (const RefPtr<TVideoFrame>& F : *Q)
          if (auto* F3 = dynamic_cast<TVideoFrame3D*>(F.Get()); F3 && F3->Image3D) {
            ++R.Made;
            R.Frames = Larger(R.Frames, {F3->Image3D->Width, F3->Image3D->Height});
          }
    }
    R.Texels = TexelsOnDevice(D.Screen.Get());
  }
  return R;
}

// An animation of W x H pixels in two frames of runs of colours.
std::string AnimatedGif(int32_t W, int32_t H) {
  imagefiles_test::TGifSpec S;
  S.Width = W;
  S.Height = H;
  S.GlobalTable = imagefiles_test::Greys(16);
  S.Loop = 0;
  for (int32_t I = 0; I < 2; ++I) {
    imagefiles_test::TGifFrame F;
    F.Width = W;
    F.Height = H;
    F.Delay = 10;
    F.Compressed = true;
    F.Indices.resize(size_t(W) * size_t(H));
    for (size_t P = 0; P < F.Indices.size(); ++P) F.Indices[P] = uint8_t((P / 4096 + I) % 16);
    S.Frames.push_back(std::move(F));
  }
  return AsString(imagefiles_test::MakeGif(S));
}

// A clip object showing each clip in a view of 320 x 180 and of 1920 x 1080: its frames are made,
// kept and uploaded at the level it is shown at (a few times the view's texels at most), and
// never coarser than the size it is drawn at.
TEST_F(SlideDrawCostTest, AClipsFramesAreMadeKeptAndUploadedAtTheSizeTheyAreShownAt) {
  struct TClipCase {
    const char* What;
    std::u16string File;
    std::function<std::string()> Make;
  };
  std::vector<TClipCase> Cases = {
      {"a GIF announcing 16384 x 16384 in a few bytes", u"c.gif",
       [] { return AsString(imagefiles_test::AnnouncingGif(16384, 16384, false, 3)); }},
      {"a GIF of 2048 x 1024", u"c.gif", [] { return AnimatedGif(2048, 1024); }},
  };
#ifdef APP_TEST_CLIPS
  Cases.push_back({"interlaced MPEG-2 of 720 x 576", u"c.ts", [] { return media_test::TestClipBytes("interlaced.ts"); }});
#endif
  for (const TClipCase& Case : Cases) {
    const std::string File = Case.Make();
    for (const TPoint View : {TPoint{320, 180}, TPoint{1920, 1080}}) {
      SCOPED_TRACE(std::string(Case.What) + " in a view of " + std::to_string(View.X));
      TTestSlide Slide;
      Slide.Objects = [&](TProjectBuilder& B) {
        B.Object(u"Clip", u"Video").Key(u"GUID", u"{CLIP}").Key(u"FileName", Case.File).Key(u"Duration", 1000);
        B.EndObject();
      };
      TTestShow Show(SlideShowProject({4000}, {Slide}));
      Show.Files->Files[Case.File] = File;
      const TClipDrawn D = ProduceAndDrawClip(Show, View);
      EXPECT_FALSE(D.Placeholder) << "the clip does not play";
      if (D.Placeholder) continue;
      ASSERT_GT(D.Made, 0) << "no frame was made";
      ASSERT_GT(D.OnScreen.X, 0);
      // Sharp: no frame is coarser than the clip is shown (or the clip itself).
      EXPECT_GE(D.Frames.Width, std::min<double>(D.Clip.Width, std::floor(D.OnScreen.X)));
      EXPECT_GE(D.Frames.Height, std::min<double>(D.Clip.Height, std::floor(D.OnScreen.Y)));
      // Cheap: the clip itself, or the deepest level still covering the shown size a third over.
      if (D.Frames.Width != D.Clip.Width) EXPECT_LE(D.Frames.Width, 2 * std::ceil(D.OnScreen.X * 4 / 3) + 1);
      if (View.X == 320) {
        const int32_t Side = 2 * std::max(View.X, View.Y);
        EXPECT_LE(D.Texels, int64_t(4) * Side * Side);
      }
    }
  }
}

// An animated GIF drawn as an atlas: the store keeps the file and composes the level the object
// draws from, and any level asked of it afterwards is composed from the file at that level, each
// frame in its own cell, never halved from the whole atlas (whose halving would spread one
// frame into the next where a cell's side is odd).
TEST_F(SlideDrawCostTest, AnAtlasComposesEachLevelItIsAskedForFromTheFile) {
  imagefiles_test::TGifSpec S;
  S.Width = 50;
  S.Height = 20;
  S.GlobalTable = imagefiles_test::Greys(16);
  S.Loop = 0;
  for (int32_t I = 0; I < 3; ++I) {
    imagefiles_test::TGifFrame F;
    F.Width = 50;
    F.Height = 20;
    F.Delay = 10;
    F.Indices.assign(1000, uint8_t(1 + 4 * I));
    S.Frames.push_back(std::move(F));
  }
  TTestSlide Slide;
  Slide.Objects = [&](TProjectBuilder& B) {
    B.Object(u"Picture", u"Image").Key(u"GUID", u"{PICTURE}").Key(u"ImageName", u"p.gif");
    B.Key(u"AnimEnable", 1).Key(u"AnimColumns", 3).Key(u"AnimCount", 3).Key(u"AnimInterval", 100);
    B.EndObject();
  };
  TTestShow Show(SlideShowProject({4000}, {Slide}));
  Show.Files->Files[u"p.gif"] = AsString(imagefiles_test::MakeGif(S));
  const TDrawn D = ProduceAndDraw(Show, {320, 180}, u"p.gif|framesatlas");
  EXPECT_EQ(D.Picture.Width, 150);
  RefPtr<TImage> Atlas;
  {
    testsupport::TRecordingEngineScope Engine;
    RefPtr<TDrawContainer> C = Show.Producer({320, 180})->Produce(0);
    ASSERT_TRUE(C->Slide);
    Atlas = AccessorGetImage(C->Slide->SlideHost->FileAccessor, u"p.gif|framesatlas");
  }
  ASSERT_TRUE(Atlas);
  // Level 2: 38 x 5, cells of 12 columns (each frame's level has 13, cut at its cell's edge).
  TBitmap* L2 = Atlas->Store->GetBitmap(2, nullptr, nullptr);
  ASSERT_TRUE(L2);
  EXPECT_EQ(L2->Width, 38);
  EXPECT_EQ(L2->Height, 5);
  uint32_t Row[38];
  L2->GetPixels32(std::span<uint32_t>(Row, 38), 0, 0, 2, 38);
  for (int32_t I = 0; I < 3; ++I)
    for (int32_t X = I * 12; X < I * 12 + 12; ++X) {
      const uint32_t G = uint32_t((1 + 4 * I) * 16);
      EXPECT_EQ(Row[X], 0xFF000000u | G << 16 | (G + 1) << 8 | (G + 2)) << "frame " << I << ", column " << X;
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
    const TDrawnSlide D(Show, Case.View);
    // The faces and the picture they are made of; the caption's text is rendered at its own size.
    auto* Button = dynamic_cast<TQorButton*>(D.Slide()->Children.empty() ? nullptr : D.Slide()->Children[0]);
    ASSERT_TRUE(Button && Button->Image);
    EXPECT_EQ(Button->Image->Params.Width, Case.Face.Width) << "the face the button asked for";
    EXPECT_EQ(Button->Image->Params.Height, Case.Face.Height);
    TBitmapSize Finest = FinestLevelOf(Button->Image->Store.Get());
    for (TImage* Face : {Button->NormalImage.Get(), Button->HoverImage.Get(), Button->PressedImage.Get()})
      if (Face) Finest = Larger(Finest, FinestLevelOf(Face->Store.Get()));
    if (RefPtr<TImage> Part = D.Picture(Case.Part)) Finest = Larger(Finest, FinestLevelOf(Part->Store.Get()));
    if (Case.Full) {
      EXPECT_EQ(Finest.Width, Case.Face.Width) << "a face shown at its full size keeps it";
      EXPECT_EQ(Finest.Height, Case.Face.Height);
      continue;
    }
    // 18 pixels high: the level chosen covers the shown size a third over, within a halving.
    const int32_t Shown = Case.View.Y * Case.Scale / 100;
    const int32_t Wide = Shown * Case.Face.Width / Case.Face.Height;
    EXPECT_GT(Finest.Width, 0) << "no face was made";
    EXPECT_LE(Finest.Height, 4 * Shown);
    EXPECT_LE(Finest.Width, std::max(4 * Wide, 1202 / 8));
    const int32_t Side = 2 * std::max(Case.View.X, Case.View.Y);
    EXPECT_LE(D.Texels(), int64_t(4) * Side * Side);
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

// The lines of a text value: Count times Line, a line break ("\\n" in the project) between them.
std::u16string RepeatedTextLines(const std::u16string& Line, int32_t Count) {
  std::u16string R = u"\"";
  for (int32_t I = 0; I < Count; ++I) R += (I ? u"\\n" : u"") + Line;
  return R + u"\"";
}

// The pixels of a text store's glyph pictures.
int64_t GlyphPixels(TTextBitmapStore* Store) {
  int64_t N = 0;
  for (int32_t I = 0; I < TxtBmpListCount(Store->GlyphItems); ++I)
    if (TTxtBmpItem* G = TxtBmpListItem(Store->GlyphItems, I); G && G->Bitmap) N += int64_t(G->Bitmap->Width) * G->Bitmap->Height;
  return N;
}

// Texts whose glyphs cost more than their picture shows: lines laid on one another (line spacing
// -200, each line over the one before), animated glyph by glyph or drawn as one picture; lines far
// apart; one long line of as many glyphs as are moved one by one, and one of more, which is drawn
// as one picture; a button's caption. Each fills the slide's height, without a shadow (the
// shadows of glyphs are the shadow generator's to bound). Every one is rendered at
// a scale at which its glyphs paint at most MaxTextInkPixels, what reaches the device stays
// within that (its textures rounded up), and each still shows its glyphs.
TEST_F(SlideDrawCostTest, ATextCostsItsGlyphsWithinTheInkBound) {
  testing::FakeVectorizerScope Fake;
  struct TCase {
    const char* What;
    std::u16string Text;
    std::u16string Transform;  // the TextTransform value; empty: none
    bool PerGlyph;             // what the value says
    int32_t Spacing;
    bool Caption;
  };
  const size_t Most = size_t(MaxMovingGlyphs);
  const TCase Cases[] = {
      {"300 lines on one another, glyph by glyph", RepeatedTextLines(u"W", 300), u"1", true, -200, false},
      {"the same with a TextTransform value that is no flag", RepeatedTextLines(u"W", 300), u"7", false, -200, false},
      {"300 lines on one another, as one picture", RepeatedTextLines(u"W", 300), u"", false, -200, false},
      {"300 lines far apart, glyph by glyph", RepeatedTextLines(u"W", 300), u"1", true, 100000, false},
      {"one line of as many glyphs as are moved, glyph by glyph", RepeatedTextLines(std::u16string(Most, u'W'), 1),
       u"1", true, 0, false},
      {"a caption of as many glyphs as are moved, glyph by glyph", RepeatedTextLines(std::u16string(Most, u'W'), 1),
       u"1", true, -200, true},
      {"one line of 3000 glyphs, more than are moved: one picture", RepeatedTextLines(std::u16string(3000, u'W'), 1),
       u"1", false, 0, false},
  };
  const TPoint View{640, 360};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TTestSlide Slide;
    Slide.Objects = [&](TProjectBuilder& B) {
      if (Case.Caption) {
        B.Object(u"Button", u"Button").Key(u"GUID", u"{BUTTON}").Key(u"Theme", u"CustomBtn:{}");
        B.Object(u"k1", u"KeyPoint").Key(u"ScaleX", 100).Key(u"ScaleY", 100).EndObject();
      }
      // The glyphs' own cost: the shadows made of them are the shadow generator's.
      B.Object(u"Words", u"Text").Key(u"GUID", u"{TEXT}").Key(u"Text", Case.Text).Key(u"LineSpacing", Case.Spacing);
      B.Key(u"ShadowEnable", 0);
      if (!Case.Transform.empty()) B.Key(u"TextTransform", Case.Transform);
      B.Object(u"k1", u"KeyPoint").Key(u"ScaleX", 100).Key(u"ScaleY", 100).EndObject();
      B.EndObject();
      if (Case.Caption) B.EndObject();
    };
    TTestShow Show(SlideShowProject({4000}, {Slide}));
    const TDrawnSlide D(Show, View);
    ASSERT_TRUE(D.Slide() && !D.Slide()->Children.empty());
    TQorObject* Object = D.Slide()->Children[0];
    if (Case.Caption) Object = Object->Children.empty() ? nullptr : Object->Children[0];
    auto* Text = dynamic_cast<TQorText*>(Object);
    ASSERT_TRUE(Text && Text->Image && Text->VectorText.VectorText);
    auto* Store = dynamic_cast<TTextBitmapStore*>(Text->Image->Store.Get());
    ASSERT_NE(Store, nullptr);
    EXPECT_GT(Text->RenderScale, 0);
    EXPECT_LE(Text->VectorText.VectorText->InkPixels(Text->RenderScale), MaxTextInkPixels)
        << "rendered at a scale whose glyphs paint more than the bound";
    EXPECT_EQ(Store->CeilingLevel(), 0) << "the object's own scale is one the store renders whole";
    if (!Case.PerGlyph) {
      EXPECT_EQ(Text->TextTransformer, nullptr);
      TBitmap* Finest = nullptr;
      for (size_t L = 0; !Finest && L < Store->Levels.size(); ++L)
        if (Store->Levels[L].Count > 0) Finest = Store->Levels[L].Bitmaps[0];
      ASSERT_NE(Finest, nullptr);
      EXPECT_GT(testsupport::InkedPixels(Finest), 0) << "the text shows";
    } else {
      ASSERT_NE(Text->TextTransformer, nullptr);
      EXPECT_GT(TxtBmpListCount(Store->GlyphItems), 0) << "the glyphs show";
      EXPECT_LE(GlyphPixels(Store), MaxTextInkPixels);
    }
    // A glyph's texture is its picture's sides rounded up to powers of two, at least 32 (the
    // device's textures of a glyph: 4096 texels at least, whatever its size).
    const int64_t Glyphs = TxtBmpListCount(Store->GlyphItems);
    EXPECT_LE(D.Texels(), int64_t(4 * MaxTextInkPixels) + Glyphs * 4096 + int64_t(8) * View.X * View.Y);
  }
}

}  // namespace
}  // namespace app::show_test
