// A show's project description read into playable slides and drawn: the input is a whole
// project text ([Main], [Times], slide and dialog sections with their backgrounds, timing keys,
// effect choices and object trees), read as the program reads a project, over the sample
// show's files (its pictures and music; the seeds hold its project). The show source is made
// from it (it may refuse the times), then slides are produced and drawn on the recording back
// end as DrawShowSlides says (the blank slide before the show, a window of the first pass, one
// beyond the last, one of a later pass; each at its start, middle and end and through its
// incoming transition). The slide cache follows a few show times, and the help dialog and one
// named dialog are made. Show data never raises out of production: an unreadable slide becomes
// an empty container. FFmpeg is there as the player has it (clips, and the still formats only it
// reads); the seeds also ask for the sample show's large pictures in each way a show can
// (LargePictureShows.h), and memory beyond the picture targets' ceilings is a finding.
//
// Bounds, and why: the window is three slides, its start chosen by the input (a show may list
// thousands of slides; each costs the same code, and each draw fills its textures anew), in a
// 320 x 180 view; the long loops of loading and drawing are stopped through the program's load
// callback after a fixed number of steps (TLoadBudget), as the viewer stops them.
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "media/fuzz/MediaFuzzSupport.h"
#include "render3d/Render3D.h"
#include "show/Show.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorSlideUtils3.h"
#include "show/kvQorUtils.h"
#include "show/objects/kvQorDialogs.h"
#include "testsupport/fuzzing/FuzzSampleShow.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "testsupport/fuzzing/LoadBudget.h"
#include "testsupport/fuzzing/SlideDrawing.h"
#include "text/Text.h"
#include "text/tests/FakeVectorizer.h"
#include "transitions/Transitions.h"
#include "winapp/WinApp.h"

namespace app::fuzz {
namespace {

constexpr int32_t WindowSlides = 3;
constexpr int32_t BudgetYields = 2000;

// The project over the sample show's files, as the show locator reads it; nil when the reader
// refuses it.
RefPtr<TIniFile> ReadProject(TFuzzFileSource* Files, const uint8_t* Data, size_t Size) {
  Files->Add(SProjectFileName, std::string(reinterpret_cast<const char*>(Data), Size));
  RefPtr<TFileAccessor> Reader = New<TFileAccessor>(RefPtr<TFileSource>(Files));
  RefPtr<TIniFile> Project = LoadProjectIni(Reader.Get(), SProjectFileName);
  Files->Files.erase(UpperCase(SProjectFileName));
  return Project;
}

}  // namespace

void SetUp() {
  SetUpSlideDrawing();
  SetUpProgramsFFmpeg(APP_FFMPEG_LIB_DIR);
  SetMemoryCeilings(PictureAllocationCeilingMb, ShowResidentCeilingMb);
  (void)FuzzSampleShow();
  SetMaxInputSize(size_t(MaxProjectSize) + 4096);
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  const std::string Main =
      "[Main]\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\nopt_bstyle=3\r\nopt_bcolorstyle=1\r\nopt_bcolor1=255\r\n"
      "opt_customdialogscount=1\r\ncustom_dialog1=About\r\nobject TheEffect:AnEffect\r\ntime=2000\r\n"
      "object dissolve:dissolve\r\nchecked=1\r\nend\r\nobject fx:custom\r\nsectionfield=form\r\nform=1\r\n"
      "slide_1={G}\r\nend\r\nend\r\n";
  const std::string Times = "[Times]\r\nopt_slidescount=3\r\nopt_synchpos1=4000\r\nopt_synchpos2=8000\r\nopt_synchpos3=9000\r\n";
  const std::string Slides =
      "[Slide1]\r\nbstyle=2\r\nbfn=C:\\Sample\\landscape.jpg\r\nbsize=50\r\nScaleMode=1\r\nScaleTimes=4000,1000,1000\r\n"
      "object TheEffect:AnEffect\r\nref=dissolve\r\ntime=700\r\nend\r\nobject Container:Root\r\n"
      "object b:Box\r\nGUID={B}\r\nSize=100,50\r\nColor1=0,0,255\r\nobject k:KeyPoint\r\nPosition=10,20\r\nend\r\n"
      "object k2:KeyPoint\r\nTime=2000\r\nScale=50,50\r\nend\r\nend\r\nobject s:Splitter\r\nGUID={S}\r\nend\r\n"
      "object t:Text\r\nGUID={T}\r\nAction=nextslide\r\nend\r\nend\r\n"
      "[Slide2]\r\nbstyle=1\r\nbcolor=65280\r\nScaleMode=2\r\nScaleTimes=0,0,0\r\nobject TheEffect:AnEffect\r\nref=fx\r\n"
      "time=500\r\nend\r\nobject Container:Root\r\nobject i:Image\r\nGUID={I}\r\nImageName=C:\\Sample\\shapes.png\r\n"
      "ReplaceWithEffectBuffer=1\r\nend\r\nobject n:Button\r\nGUID={N}\r\nTheme=CustomBtn:{}\r\nend\r\nend\r\n"
      "[Slide3]\r\nbstyle=3\r\nbcolorstyle=2\r\nobject Container:Root\r\nobject nameless:Box\r\nend\r\nend\r\n"
      "[dialog_1_]\r\nhelp=1\r\nDialogPause=0\r\nobject Container:Root\r\nobject b:Box\r\nGUID={D}\r\nend\r\nend\r\n"
      "[effect_{G}]\r\nCustomEffTime=500\r\nCustomEffBg=3\r\nTransparentBg=1\r\nobject Container:Root\r\nend\r\n";
  std::vector<TSeed> R = {
      {"sample.qor", BytesOf(FuzzSampleShow().Project)},
      {"show.qor", BytesOf(Main + Times + Slides)},
      {"empty.qor", BytesOf("[Main]\r\n[Times]\r\nopt_slidescount=0\r\n")},
      {"zero.qor", BytesOf("[Times]\r\nopt_slidescount=2\r\n[Slide1]\r\n[Slide2]\r\nbstyle=2\r\nbfn=\r\n")}};
  for (const TLargePictureShow& S : LargePictureShows()) R.push_back({S.Name + ".qor", BytesOf(S.Project)});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TFuzzFileSource> Files = New<TFuzzFileSource>();
  Files->Files = FuzzSampleShow().Files;
  RefPtr<TIniFile> Project = ReadProject(Files.Get(), Data, Size);
  // What is refused when the show opens.
  if (!Project || CheckSlideTimes(Project.Get()) != TSlideTimesCheck::Valid || !ObjectTreesWithinBounds(Project.Get())) return;
  RefPtr<TQorSource> Source;
  try {
    Source = New<TQorSource>(New<TFileAccessor>(RefPtr<TFileSource>(Files.Get())), Project);
  } catch (const Exception&) {
    return;
  }
  Source->DeterministicTransitions = true;
  TLoadBudget Budget(BudgetYields);
  RefPtr<TTiming> Timing = New<TTiming>();
  RefPtr<TSlideProducer> P =
      New<TSlideProducer>(Source, false, TQorSlideHost::TGetEffectResource(), TQorSlideHost::TOwnerCallback());
  P->SetViewSize({320, 180}, 100, 100, false);
  P->CurrentTiming = Timing.Get();
  {
    TRecordingScreen Screen(320, 180);
    DrawShowSlides(Screen, P.Get(), Source->SlideCount, WindowStart(Size, Source->SlideCount, WindowSlides),
                   WindowSlides, true);
  }
  RefPtr<TSlideCache> Cache = New<TSlideCache>(P, 2);
  for (const double T : {0.0, 4500.0, 1e12, -5.0}) Cache->Update(T);
  RefPtr<TQorDialog> Help = P->CreateDialog(u"help");
  RefPtr<TQorDialog> About = P->CreateDialog(u"About");
}

}  // namespace app::fuzz
