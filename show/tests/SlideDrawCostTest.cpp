// What a slide's pictures cost once it is produced, prepared and drawn as the engine does it: a
// picture, the mask made of it, a height map, a mask asked for by name and every kind of
// generated mask is decoded, generated and uploaded at the level its object is shown at, whatever
// size the file or the name announces, with or without key frames on its object, and so is a
// slide's background picture. The checks read what was made (the finest level of each picture's
// store and the texels of every texture the device was given), never the time it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "imagefiles/tests/ImageFileMakers.h"
#include "render3d/Render3D.h"
#include "show/kvQorImageCache.h"
#include "show/objects/kvQorImage.h"
#include "show/tests/SlideTestSupport.h"
#include "testsupport/RecordedDrawer.h"
#include "testsupport/RecordingBackEnd.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"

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
  }
};

// The finest level any picture of the tree made (the size of its level 0 when none was made).
TBitmapSize FinestLevelMade(TQorObject* O) {
  TBitmapSize Finest{0, 0};
  if (auto* I = dynamic_cast<TQorImage*>(O); I && I->Image && I->Image->Store) {
    const TBitmapStore* Store = I->Image->Store.Get();
    for (size_t L = 0; L < Store->Levels.size(); ++L)
      if (Store->Levels[L].Count > 0 && Store->Levels[L].Bitmaps[0]) {
        const TBitmap* B = Store->Levels[L].Bitmaps[0];
        Finest = {std::max(Finest.Width, B->Width), std::max(Finest.Height, B->Height)};
        break;
      }
  }
  for (TQorObject* C : O->Children) {
    const TBitmapSize S = FinestLevelMade(C);
    Finest = {std::max(Finest.Width, S.Width), std::max(Finest.Height, S.Height)};
  }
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

struct TDrawn {
  TBitmapSize Finest;
  int64_t Texels = 0;
};

// Slide 0 of the show produced for a View-sized window, prepared and drawn at its middle.
TDrawn ProduceAndDraw(TTestShow& Show, const TPoint& View) {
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
  return {FinestLevelMade(C->Slide.Get()), TexelsOnDevice(D.Screen.Get())};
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
        const TDrawn D = ProduceAndDraw(Show, View);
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

}  // namespace
}  // namespace app::show_test
