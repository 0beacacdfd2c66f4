// A show's project description read into playable slides: the input is a whole project text
// ([Main], [Times], slide and dialog sections with their backgrounds, timing keys, effect choices
// and object trees). The show source is made from it (it may refuse the times), then the slides
// around the first pass, the blank slide before the show and a later pass are produced, laid out
// at a few show times, and the help dialog and one named dialog are made. Show data never raises
// out of production: an unreadable slide becomes an empty container.
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "show/Show.h"
#include "show/kvQorSlideUtils3.h"
#include "show/kvQorUtils.h"
#include "show/objects/kvQorDialogs.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "text/Text.h"

namespace app::fuzz {
namespace {

// Shows have pictures by name; here no file is found, so every object reads its keys only.
class TNoFiles : public TFileSource {
public:
  RefPtr<TStream> OpenFile(const std::u16string&) override { return nullptr; }
};

RefPtr<TIniFile> ReadDocument(const uint8_t* Data, size_t Size) {
  RefPtr<TIniFile> F = New<TIniFile>();
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (Size != 0) S->WriteData(Data, static_cast<int32_t>(Size));
  S->SetPosition(0);
  IniLoadFromStream(F.Get(), S.Get());
  return F;
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  Initialize_show();
  Initialize_text();
}

std::vector<TSeed> Seeds() {
  const std::string Main =
      "[Main]\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\nopt_bstyle=3\r\nopt_bcolorstyle=1\r\nopt_bcolor1=255\r\n"
      "opt_customdialogscount=1\r\ncustom_dialog1=About\r\nobject TheEffect:AnEffect\r\ntime=2000\r\n"
      "object dissolve:dissolve\r\nchecked=1\r\nend\r\nobject fx:custom\r\nsectionfield=form\r\nform=1\r\n"
      "slide_1={G}\r\nend\r\nend\r\n";
  const std::string Times = "[Times]\r\nopt_slidescount=3\r\nopt_synchpos1=4000\r\nopt_synchpos2=8000\r\nopt_synchpos3=9000\r\n";
  const std::string Slides =
      "[Slide1]\r\nbstyle=2\r\nbfn=a.jpg\r\nbsize=50\r\nScaleMode=1\r\nScaleTimes=4000,1000,1000\r\n"
      "object TheEffect:AnEffect\r\nref=dissolve\r\ntime=700\r\nend\r\nobject Container:Root\r\n"
      "object b:Box\r\nGUID={B}\r\nSize=100,50\r\nColor1=0,0,255\r\nobject k:KeyPoint\r\nPosition=10,20\r\nend\r\n"
      "object k2:KeyPoint\r\nTime=2000\r\nScale=50,50\r\nend\r\nend\r\nobject s:Splitter\r\nGUID={S}\r\nend\r\n"
      "object t:Text\r\nGUID={T}\r\nAction=nextslide\r\nend\r\nend\r\n"
      "[Slide2]\r\nbstyle=1\r\nbcolor=65280\r\nScaleMode=2\r\nScaleTimes=0,0,0\r\nobject TheEffect:AnEffect\r\nref=fx\r\n"
      "time=500\r\nend\r\nobject Container:Root\r\nobject i:Image\r\nGUID={I}\r\nImageName=p.png\r\n"
      "ReplaceWithEffectBuffer=1\r\nend\r\nobject n:Button\r\nGUID={N}\r\nTheme=CustomBtn:{}\r\nend\r\nend\r\n"
      "[Slide3]\r\nbstyle=3\r\nbcolorstyle=2\r\nobject Container:Root\r\nobject nameless:Box\r\nend\r\nend\r\n"
      "[dialog_1_]\r\nhelp=1\r\nDialogPause=0\r\nobject Container:Root\r\nobject b:Box\r\nGUID={D}\r\nend\r\nend\r\n"
      "[effect_{G}]\r\nCustomEffTime=500\r\nCustomEffBg=3\r\nTransparentBg=1\r\nobject Container:Root\r\nend\r\n";
  return {{"show.qor", BytesOf(Main + Times + Slides)},
          {"empty.qor", BytesOf("[Main]\r\n[Times]\r\nopt_slidescount=0\r\n")},
          {"zero.qor", BytesOf("[Times]\r\nopt_slidescount=2\r\n[Slide1]\r\n[Slide2]\r\nbstyle=2\r\nbfn=\r\n")}};
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TIniFile> Project = ReadDocument(Data, Size);
  // What is refused when the show opens.
  if (CheckSlideTimes(Project.Get()) != TSlideTimesCheck::Valid || !ObjectTreesWithinBounds(Project.Get())) return;
  RefPtr<TQorSource> Source;
  try {
    Source = New<TQorSource>(New<TFileAccessor>(New<TNoFiles>()), Project);
  } catch (const Exception&) {
    return;
  }
  Source->DeterministicTransitions = true;
  RefPtr<TTiming> Timing = New<TTiming>();
  RefPtr<TSlideProducer> P =
      New<TSlideProducer>(Source, false, TQorSlideHost::TGetEffectResource(), TQorSlideHost::TOwnerCallback());
  P->SetViewSize({640, 360}, 100, 100, false);
  P->CurrentTiming = Timing.Get();
  for (const int32_t Index : {-1, 0, 1, 2, Source->SlideCount + 1}) {
    RefPtr<TDrawContainer> C = P->Produce(Index);
    if (!C->Slide) continue;
    for (const double T : {C->Start, C->Start + 500, C->End, C->End + C->TransOut}) C->SetTime(T + C->PassOffset, true);
  }
  RefPtr<TSlideCache> Cache = New<TSlideCache>(P, 2);
  for (const double T : {0.0, 4500.0, 1e12, -5.0}) Cache->Update(T);
  RefPtr<TQorDialog> Help = P->CreateDialog(u"help");
  RefPtr<TQorDialog> About = P->CreateDialog(u"About");
}

}  // namespace app::fuzz
