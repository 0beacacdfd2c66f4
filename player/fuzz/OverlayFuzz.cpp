// The overlay's options come from a show's project description: the input is the text of its
// [Main] section, read as the program reads a project (up to its bounds of 64 MB and two million
// lines, which the fuzzer's inputs may reach; a larger one does not open). Any [Main] section
// gives an overlay (with or without logo and panel) that updates, follows the pointer and the
// window's size and is drawn on the recording back end, never a fault, a hang, the end of the
// show or a cost that follows what a file announces rather than what is shown (the memory
// ceilings of the show targets). The logo and the skins' textures are files of the show, read by
// the program's loaders: the test skins' textures, and files announcing 16384 x 16384 pictures
// and more (in "large\"), with two skins made of those. Bounds: eight pointer, time and drawing
// steps in a window of at most 1,600 x 720.
#include <map>
#include <string>

#include "foundation/kvStream.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxStringUtils.h"
#include "player/Player.h"
#include "player/QorThirdSlide3.h"
#include "player/kvQorEngineTypes.h"
#include "player/tests/NavSkinWriter.h"
#include "player/tests/ShowFileMap.h"
#include "show/kvQorLoader2.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "testsupport/fuzzing/LargePictureShows.h"
#include "testsupport/fuzzing/PictureRouteShows.h"
#include "testsupport/fuzzing/SlideDrawing.h"

namespace app::fuzz {
namespace {

using namespace app::testing;

// The announcing files the program reads without FFmpeg, by their names in "large\".
const char* const LargeNames[] = {"png16k.png",   "interlaced16k.png", "progressive16k.jpg", "baseline65k.jpg",
                                  "gif16k.gif",   "frames16k.gif",     "rle16k.bmp",         "gfx16k.kvgfx",
                                  "icon16k.ico"};

// Every file of the shows, made once.
const std::map<std::u16string, std::string>& ShowFiles() {
  static const std::map<std::u16string, std::string> Files = [] {
    TNavHost Textures;
    TGridSkin::AddFiles(Textures, u"skin\\");
    TVideoSkin::AddFiles(Textures, u"skin\\");
    Textures.Add(u"logo.png", SolidBitmap(64, 48, 0xFF808080));
    std::map<std::u16string, std::string> F = SkinFiles(Textures);
    F[u"skin\\grid.ini"] = TGridSkin().Text();
    F[u"skin\\video.ini"] = TVideoSkin().Text();
    for (const testsupport::TTestShowEntry& E : AnnouncingPictureFiles()) {
      const std::u16string Name = LowerCase(E.Name);
      F[u"large\\" + Name.substr(Name.rfind(u'\\') + 1)] = std::string(E.Data.begin(), E.Data.end());
    }
    // Skins whose textures are those files (the video skin's knob, which sizes its bar, its own).
    // The picture routes' shows name their files by full path (PictureRouteShows.h).
    for (const testsupport::TTestShowEntry& E : PictureRouteFiles())
      F[LowerCase(E.Name)] = std::string(E.Data.begin(), E.Data.end());
    F[u"large\\knob.bmp"] = F[u"skin\\knob.bmp"];
    F[u"large\\grid.ini"] = RenamedTextures(TGridSkin().Text(), {{"Cells.bmp", "rle16k.bmp"},
                                                                 {"buttons.bmp", "png16k.png"},
                                                                 {"play.bmp", "progressive16k.jpg"},
                                                                 {"bg.bmp", "gif16k.gif"}});
    F[u"large\\video.ini"] = RenamedTextures(TVideoSkin().Text(), {{"back.bmp", "baseline65k.jpg"},
                                                                   {"line.bmp", "rle16k.bmp"},
                                                                   {"normal.bmp", "gfx16k.kvgfx"},
                                                                   {"hover.bmp", "icon16k.ico"},
                                                                   {"click.bmp", "frames16k.gif"}});
    return F;
  }();
  return Files;
}

// The project as the show locator reads it; nil when it is beyond the reader's bounds.
RefPtr<TIniFile> ReadProject(TShowFileMap* Files, const uint8_t* Data, size_t Size) {
  Files->Files[u"project.qor"] = "[Main]\n" + std::string(reinterpret_cast<const char*>(Data), Size);
  RefPtr<TFileAccessor> Accessor = New<TFileAccessor>(RefPtr<TFileSource>(Files));
  RefPtr<TIniFile> F = LoadProjectIni(Accessor.Get(), SProjectFileName);
  Files->Files.erase(u"project.qor");
  if (F && !F->FindSection(u"Main")) F->ForceSection(u"Main");
  return F;
}

}  // namespace

void SetUp() {
  SetUpSlideDrawing();
  Initialize_player();
  Initialize_kvQorEngineTypes();
  (void)RecordingEngine();
  (void)ShowFiles();
  SetMaxInputSize(size_t(MaxProjectSize) + 4096);
  SetMemoryCeilings(PictureAllocationCeilingMb, ShowResidentCeilingMb);
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R = {
      {"panel.ini", BytesOf("opt_fcp=1\nopt_nav_inifile=skin\\grid.ini\nopt_cp=Bottom\nopt_newnavbuttons_count=2\n"
                            "opt_newnavbutton1=backward\nopt_newnavbutton2=forward\nopt_hidenavbar=1\n"
                            "opt_nav_hideinterval=1\n")},
      {"video.ini", BytesOf("opt_fcp=1\nopt_nav_inifile=skin\\video.ini\nopt_nav_usevideoscale=1\n"
                            "opt_nav_viewscale=8\nopt_nav_wndbottom=0\n")},
      {"logo.ini", BytesOf("opt_logo=1\nopt_logo_fn=logo.png\nopt_logo_pos=7\nopt_logo_size=3\n"
                           "opt_logo_offset=5\nopt_scr_width=1280\nopt_scr_height=720\n")},
      {"large-panel.ini", BytesOf("opt_fcp=1\nopt_nav_inifile=large\\grid.ini\nopt_nav_showbg=1\nopt_cp=Bottom\n"
                                  "opt_newnavbuttons_count=3\nopt_newnavbutton1=backward\nopt_newnavbutton2=pause\n"
                                  "opt_newnavbutton3=forward\nopt_nav_viewscale=100\n")},
      {"large-video.ini", BytesOf("opt_fcp=1\nopt_nav_inifile=large\\video.ini\nopt_nav_usevideoscale=1\n"
                                  "opt_nav_viewscale=50\n")},
      {"large-logo-cover.ini", BytesOf("opt_logo=1\nopt_logo_fn=large\\rle16k.bmp\nopt_logo_size=1000\n")},
  };
  for (const char* Name : LargeNames)
    R.push_back({std::string("large-logo-") + Name + ".ini",
                 BytesOf(std::string("opt_logo=1\nopt_logo_fn=large\\") + Name +
                         "\nopt_logo_size=10\nopt_scr_height=1000000\n")});
  // The overlay's picture routes: the [Main] sections of their shows (PictureRouteShows.h).
  for (const TShowWithFiles& S : {NavigationBarRouteShow(TRouteBar::Grid), NavigationBarRouteShow(TRouteBar::Video),
                                  LogoRouteShow()})
    R.push_back({S.Name + ".ini", BytesOf(MainSectionText(S.Project))});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TShowFileMap> Files = New<TShowFileMap>();
  Files->Files = ShowFiles();
  TThirdSlideSetup S;
  S.FileAccessor = New<TFileAccessor>(RefPtr<TFileSource>(Files.Get()));
  S.Project = ReadProject(Files.Get(), Data, Size);
  if (!S.Project) return;  // the show does not open
  S.Duration = 90000;
  S.WindowSize = {1280, 720};
  try {
    TRecordingScreen Screen(S.WindowSize.X, S.WindowSize.Y);
    RefPtr<TThirdSlide> O = TThirdSlide::Init(S);
    for (int32_t Step = 0; Step < 8; ++Step) {
      const int32_t X = 1280 * Step / 7, Y = 720 - 720 * Step / 7;
      int32_t Nudge = 0;
      for (TMouseKind Kind : {TMouseKind::Move, TMouseKind::Down, TMouseKind::Up, TMouseKind::DoubleClick}) {
        TQorActionInfo Action;
        TQorObject* Hit = nullptr;
        bool Handled = false;
        O->MouseEvent(Kind == TMouseKind::Move ? 0 : 16, X + Nudge++, Y, TMouseButton::Left, Kind, Action, Hit, Handled);
      }
      O->Update(Step * 1000.0);
      O->GetNavState();
      if (Step == 4) O->SetWindowSize({800 + int32_t(Size % 800), 600}, Size % 2 == 0, Size % 3 == 0);
      if (Step % 2 == 0) Screen.Drawer->DrawItem(O.Get(), Screen.Camera({float(Screen.Width), float(Screen.Height)}));
    }
    Screen.CheckNoMisuse();
  } catch (const Exception&) {
    Fail("the overlay refused a show's options");
  }
}

}  // namespace app::fuzz
