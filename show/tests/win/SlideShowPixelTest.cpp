// From a show program to pixels under Wine: a container written by the test-show writer with
// four slides (a plain, a gradient and a picture background, each with a box and a picture, the
// second reached through a custom transition; the fourth has a block without its GUID) is opened,
// its slides are produced by the cache on a loader thread, and each is drawn by the scene drawer
// on an off-screen Direct3D 11 device of 64 x 64 and read back.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "imagefiles/tests/ImageFileMakers.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/tests/win/D3DTestSupport.h"
// The system headers above name a function CreateDialog by a macro, which would rename the
// producer's method of that name.
#undef CreateDialog
#include "show/kvQorLoader2.h"
#include "show/kvQorSlideUtils3.h"
#include "show/kvQorUnpack.h"
#include "show/tests/ShowTestSupport.h"
#include "text/Text.h"
#include "transitions/Transitions.h"

namespace app::show_test {
namespace {

using d3d_test::Near;
using d3d_test::RGBA;
using testsupport::TTestShowEntry;

class TRootItem : public TDrawItem {
public:
  std::function<void(T3DDrawer*)> OnDraw;
  void Draw(T3DDrawer* Drawer) override { OnDraw(Drawer); }
};

// A 24-bit BMP of one colour.
TBytes SolidBmp(int32_t W, int32_t H, uint8_t R, uint8_t G, uint8_t B) {
  imagefiles_test::TBmpSpec S;
  S.Width = W;
  S.Height = H;
  for (int32_t Y = 0; Y < H; ++Y) {
    for (int32_t X = 0; X < W; ++X) S.Pixels.insert(S.Pixels.end(), {B, G, R});
    while (S.Pixels.size() % 4 != 0) S.Pixels.push_back(0);
  }
  return imagefiles_test::MakeBmp(S);
}

// A blue 16 x 16 box left of the centre and the green 8 x 8 picture right of it.
std::string BoxAndPicture(const std::string& Prefix) {
  return "object " + Prefix + "box:Box\r\nGUID={" + Prefix + "box}\r\nFitMode=none\r\nSize=16,16\r\nColor1=0,0,255\r\n"
         "object k:KeyPoint\r\nPosition=-50,0\r\nend\r\nend\r\n"
         "object " + Prefix + "pic:Image\r\nGUID={" + Prefix + "pic}\r\nFitMode=none\r\nImageName=C:\\pics\\green.bmp\r\n"
         "object k:KeyPoint\r\nPosition=50,0\r\nend\r\nend\r\n";
}

std::string Project() {
  std::string T = "\xEF\xBB\xBF[Main]\r\nQorVersion=9.1\r\nminorversion=14\r\nopt_scr_width=64\r\nopt_scr_height=64\r\n"
                  "object TheEffect:AnEffect\r\ntime=2000\r\n"
                  "object fx:custom\r\nsectionfield=form\r\nform=1\r\nslide_1={FX}\r\nbstyle=4\r\nCustomEffBg=1\r\n"
                  "end\r\nend\r\n"
                  "[Times]\r\nopt_slidescount=4\r\nopt_synchpos1=1000\r\nopt_synchpos2=2000\r\nopt_synchpos3=3000\r\n"
                  "opt_synchpos4=4000\r\n";
  const std::string Quick = "object TheEffect:AnEffect\r\nref=quick\r\nend\r\n";
  T += "[Slide1]\r\nbstyle=1\r\nbcolor=255\r\n" + Quick + "object Container:Root\r\n" + BoxAndPicture("a") + "end\r\n";
  T += "[Slide2]\r\nbstyle=3\r\nbcolorstyle=1\r\nbcolor1=65280\r\nbcolor2=16711680\r\n"
       "object TheEffect:AnEffect\r\nref=fx\r\ntime=500\r\nend\r\nobject Container:Root\r\n" + BoxAndPicture("b") +
       "end\r\n";
  T += "[Slide3]\r\nbstyle=2\r\nbfn=C:\\pics\\yellow.bmp\r\nbsize=100\r\n" + Quick + "object Container:Root\r\n" +
       BoxAndPicture("c") + "end\r\n";
  T += "[Slide4]\r\nbstyle=1\r\nbcolor=255\r\n" + Quick + "object Container:Root\r\n" + BoxAndPicture("d") +
       "object broken:Box\r\nSize=4,4\r\nend\r\nend\r\n";
  // The custom transition's slide takes the outgoing slide's background (the effect's own
  // background keys say so) and shows nothing else.
  T += "[effect_{FX}]\r\nCustomEffTime=500\r\nobject Container:Root\r\nend\r\n";
  return T;
}

class SlideShowPixelTest : public d3d_test::SceneDeviceTest {
protected:
  static void SetUpTestSuite() {
    SceneDeviceTest::SetUpTestSuite();
    Initialize_imagefiles();
    Initialize_show();
    Initialize_text();
    Initialize_transitions();
  }
};

TEST_F(SlideShowPixelTest, AContainerShowPlaysSlideBySlide) {
  TBytes File = testsupport::ToBytes("MZ\x90 dummy program ");
  File.resize(3000, 0xCC);
  const std::string Text = Project();
  const std::vector<TTestShowEntry> Entries = {{SProjectFileName, TBytes(Text.begin(), Text.end()), 1},
                                               {u"C:\\pics\\green.bmp", SolidBmp(8, 8, 0, 255, 0), 0},
                                               {u"C:\\pics\\yellow.bmp", SolidBmp(16, 16, 255, 255, 0), 1}};
  const TBytes Show = testsupport::BuildTestShow(Entries, {});
  File.insert(File.end(), Show.begin(), Show.end());
  const std::u16string Path = ShowTest::TempFile("pixels.exe");
  ASSERT_TRUE(testsupport::WriteBytesFile(Path, File));
  std::u16string Error;
  RefPtr<TQorShowLocator> Locator = OpenContainerShow(Path, Error);
  ASSERT_NE(Locator, nullptr) << ExceptionTextToUtf8(Error);
  RefPtr<TQorSource> Source(Locator->GetSource());
  Source->DeterministicTransitions = true;
  RefPtr<TTiming> Timing = New<TTiming>();
  RefPtr<TSlideProducer> Producer =
      New<TSlideProducer>(Source, false, TQorSlideHost::TGetEffectResource(), TQorSlideHost::TOwnerCallback());
  Producer->SetViewSize({Size, Size}, 100, 100, false);
  Producer->CurrentTiming = Timing.Get();
  RefPtr<TSlideCache> Cache = New<TSlideCache>(Producer, 2);

  RefPtr<T3DDrawer> Drawer = New<T3DDrawer>(Screen.Get());
  Drawer->InitShaders();
  TScreenCamera C;
  C.Viewport = {0, 0, Size, Size};
  C.View = {0, 0, float(Size), float(Size)};
  C.Size = {float(Size), float(Size)};
  // Produces the window at T on a loader thread, then draws what plays at T.
  auto Frame = [&](double T) -> RefPtr<TSysBitmap> {
    std::thread Loader([&] {
      for (int32_t I = 0; I < 10 && Cache->Update(T); ++I) {
      }
    });
    Loader.join();
    Timing->SetTime(T);
    TDrawContainer* A = nullptr;
    TDrawContainer* B = nullptr;
    for (const RefPtr<TDrawContainer>& X : Cache->Items) {
      if (X->Start <= T && T <= X->End + X->TransOut && !A) A = X.Get();
      else if (X->Start <= T && T <= X->End + X->TransOut) B = X.Get();
    }
    EXPECT_NE(A, nullptr);
    for (TDrawContainer* X : {A, B})
      if (X) {
        X->SetTime(T, true);
        if (X->Slide) X->Slide->PrepareDraw(Drawer.Get());
      }
    RefPtr<TRootItem> Root = New<TRootItem>();
    Root->OnDraw = [&](T3DDrawer* D) {
      Screen->Clear(0, false);
      D->CurrentCamera = C;
      Screen->SetCamera(C);
      TDrawItem* SA = A && A->Slide ? A->Slide.Get() : nullptr;
      TDrawItem* SB = B && B->Slide ? B->Slide.Get() : nullptr;
      if (B && SA && SB)
        D->DrawTransition(SA, SB, B->Transition, C, C.Size);
      else if (SA)
        D->DrawItem(SA, C);
    };
    Drawer->CaptureMode = true;
    EXPECT_TRUE(Drawer->DrawItemDirect(Root));
    return ReadFrame(Screen->Renderer, Size, Size);
  };
  const TFColorA Red = RGBA(255, 0, 0, 255), Blue = RGBA(0, 0, 255, 255), Green = RGBA(0, 255, 0, 255);

  RefPtr<TSysBitmap> F = Frame(500);  // slide 1: red, the blue box, the green picture
  EXPECT_TRUE(Near(PixelAt(F, 32, 4), Red, 3));
  EXPECT_TRUE(Near(PixelAt(F, 16, 32), Blue, 3));
  EXPECT_TRUE(Near(PixelAt(F, 48, 32), Green, 3));

  F = Frame(1250);  // the custom transition into slide 2: its slide shows slide 1's background only
  EXPECT_TRUE(Near(PixelAt(F, 32, 4), Red, 3));
  EXPECT_TRUE(Near(PixelAt(F, 16, 32), Red, 3)) << "the effect slide, not a cross-fade";

  F = Frame(1750);  // slide 2: green at the top to blue at the bottom
  const TFColorA Top = PixelAt(F, 32, 1), Bottom = PixelAt(F, 32, 62);
  EXPECT_GT(Top.G, 230);
  EXPECT_LT(Top.B, 25);
  EXPECT_GT(Bottom.B, 230);
  EXPECT_LT(Bottom.G, 25);
  EXPECT_TRUE(Near(PixelAt(F, 16, 32), Blue, 3));

  F = Frame(2500);  // slide 3: the yellow picture covers the background
  EXPECT_TRUE(Near(PixelAt(F, 32, 4), RGBA(255, 255, 0, 255), 3));
  EXPECT_TRUE(Near(PixelAt(F, 48, 32), Green, 3));

  F = Frame(3500);  // slide 4 cannot be read: nothing is drawn
  EXPECT_EQ(PixelAt(F, 32, 4).A, 0);
  EXPECT_EQ(PixelAt(F, 16, 32).A, 0);
  bool Found = false;
  for (const RefPtr<TDrawContainer>& X : Cache->Items)
    if (X->Index == 3) {
      Found = true;
      EXPECT_EQ(X->Slide, nullptr);
    }
  EXPECT_TRUE(Found);

  F = Frame(4500);  // and the show goes on with slide 1 of the next pass
  EXPECT_TRUE(Near(PixelAt(F, 16, 32), Blue, 3));
  Cache.Reset();
  Drawer.Reset();
}

}  // namespace
}  // namespace app::show_test
