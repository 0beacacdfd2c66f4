// What a slide's background picture costs beyond the slide that made it: a show that loops makes
// its slides again on every pass, and the background each made of its picture is kept for the
// next instead of being made again; a picture the show turns (its recorded orientation) shows
// only the part of its level the slide shows, turned, never its whole level.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "imagefiles/tests/LargePictureMakers.h"
#include "render3d/Render3D.h"
#include "show/kvQorImageCache.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorSource2.h"
#include "show/objects/kvQorSlide.h"
#include "show/tests/DrawnBackground.h"
#include "show/tests/SlideTestSupport.h"
#include "testsupport/AllocationProbe.h"
#include "testsupport/RecordedDrawer.h"
#include "testsupport/RecordingBackEnd.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"

namespace app::show_test {
namespace {

using testsupport::TProjectBuilder;

class BackgroundPictureTest : public SlideTest {
protected:
  static void SetUpTestSuite() {
    SlideTest::SetUpTestSuite();
    Initialize_winapp();
    Initialize_render3d();
    Initialize_transitions();
  }
};

// A run-length BMP that announces Width x Height and whose data is the end-of-bitmap code.
std::string RunLengthBmpEndingAtOnce(int32_t Width, int32_t Height) {
  const auto Bytes = imagefiles_test::RunLengthBmp(Width, Height);
  return std::string(Bytes.begin(), Bytes.end());
}

TTestSlide BackgroundSlide(int32_t SizePercent) {
  TTestSlide Slide;
  Slide.Keys = [=](TProjectBuilder& B) { B.Key(u"bstyle", 2).Key(u"bfn", u"p.bmp").Key(u"bsize", SizePercent); };
  return Slide;
}

// A show that loops makes its one slide again for every pass; each pass's slide draws the
// background the first one made (it was made again, from the file, every two seconds).
TEST_F(BackgroundPictureTest, ABackgroundIsKeptForTheSlidesMadeAfterIt) {
  for (const int32_t SizePercent : {100, 1000}) {
    SCOPED_TRACE("bsize " + std::to_string(SizePercent));
    TTestShow Show(SlideShowProject({2000}, {BackgroundSlide(SizePercent)}));
    Show.Files->Files[u"p.bmp"] = RunLengthBmpEndingAtOnce(16384, 16384);
    testsupport::TRecordingEngineScope Engine;
    Engine.Log()->KeepDraws = false;
    testsupport::TRecordedDrawer D(320, 180);
    RefPtr<TSlideProducer> Producer = Show.Producer({320, 180});
    RefPtr<TImage> Made;
    for (const int32_t Pass : {0, 1, 2}) {
      SCOPED_TRACE("pass " + std::to_string(Pass));
      RefPtr<TDrawContainer> C = Producer->Produce(Pass);
      ASSERT_TRUE(C->Slide);
      C->Slide->PrepareDraw(D.Drawer.Get());
      const TBackgroundPicture P = C->Slide->GetBackgroundPicture(C->Slide->Background);
      ASSERT_NE(P.Image, nullptr);
      if (Made) EXPECT_EQ(P.Image.Get(), Made.Get()) << "the background was made again";
      Made = P.Image;
    }
  }
}

// Show files in memory behind the file map and the recorded orientations of a show's project.
class TMappedMemorySource : public TMappedFileSource {
public:
  std::map<std::u16string, std::string> Files;
  RefPtr<TStream> OpenFile(const std::u16string& Name) override {
    const auto It = Files.find(Name.substr(0, Name.find(u'|')));
    if (It == Files.end()) return nullptr;
    RefPtr<TMemoryStream> M = New<TMemoryStream>();
    M->WriteData(It->second.data(), static_cast<int32_t>(It->second.size()));
    M->SetPosition(0);
    return M;
  }
};

// A background of a picture the show turns a quarter or half a turn, tiled far larger than the
// slide: the part of the turned level the slide shows is decoded by itself and turned, so nothing
// near the size of that level is allocated while the slide is prepared and drawn (the whole
// turned level was made: 1.46 s and 156 MB for a picture announcing 16384 x 16384).
TEST_F(BackgroundPictureTest, ATurnedBackgroundMakesOnlyThePartTheSlideShows) {
  if (!testsupport::TAllocationProbe::Available()) GTEST_SKIP() << "no allocation counts in this build";
  const TPoint View{320, 180};
  const int64_t ViewBytes = int64_t(View.X) * View.Y * 4;
  for (const int32_t Orientation : {3, 6, 8}) {
    SCOPED_TRACE("orientation " + std::to_string(Orientation));
    TProjectBuilder B = SlideShowProject({4000}, {BackgroundSlide(1000)});
    B.Section(u"RotationState").Line(u";\"p.bmp\"=" + IntToStr(Orientation));
    RefPtr<TMappedMemorySource> Files = New<TMappedMemorySource>();
    Files->Files[u"p.bmp"] = RunLengthBmpEndingAtOnce(16384, 8192);
    RefPtr<TIniFile> Project = ReadProject(B);
    Files->LoadRotationStates(Project->FindSection(u"RotationState"));
    RefPtr<TQorSource> Source = New<TQorSource>(New<TFileAccessor>(Files), Project);
    RefPtr<TTiming> Timing = New<TTiming>();
    RefPtr<TSlideProducer> Producer = New<TSlideProducer>(Source, false, TQorSlideHost::TGetEffectResource(),
                                                          TQorSlideHost::TOwnerCallback());
    Producer->SetViewSize(View, 100, 100, false);
    Producer->CurrentTiming = Timing.Get();
    testsupport::TRecordingEngineScope Engine;
    Engine.Log()->KeepDraws = false;
    testsupport::TRecordedDrawer D(View.X, View.Y);
    RefPtr<TDrawContainer> Made = Producer->Produce(0);
    ASSERT_TRUE(Made->Slide);
    // The file opened (its data read) and held, so that what is counted is what is made of it.
    RefPtr<TImage> Opened = AccessorGetImage(Made->Slide->SlideHost->FileAccessor, u"p.bmp");
    ASSERT_NE(Opened, nullptr);
    const bool Quarter = Orientation != 3;
    EXPECT_EQ(Opened->Params.Width, Quarter ? 8192 : 16384);
    const TDrawnBackground Drawn = DrawBackgroundCounted(Made.Get(), D.Drawer.Get(), 1000);
    const TBackgroundPicture& P = Drawn.Picture;
    const int64_t Largest = Drawn.LargestBytes;
    ASSERT_NE(P.Image, nullptr) << "no background was made";
    EXPECT_TRUE(P.CutX || P.CutY) << "the whole level was kept";
    // The level the part lies in is the turned picture's.
    EXPECT_EQ(P.Whole.Width > P.Whole.Height, !Quarter);
    const int64_t LevelBytes = int64_t(P.Whole.Width) * P.Whole.Height * 3;
    ASSERT_GT(LevelBytes, 16 * ViewBytes) << "the case cannot tell";
    EXPECT_LE(Largest, 4 * ViewBytes) << Largest << " bytes were allocated at once; the level holds " << LevelBytes;
    for (const TLevelCache& Kept : Opened->Store->Levels) EXPECT_EQ(Kept.Count, 0) << "a level of the file was kept";
  }
}

}  // namespace
}  // namespace app::show_test
