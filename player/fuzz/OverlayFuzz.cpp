// The overlay's options come from a show's project description: the input is the text of its
// [Main] section, read as the program reads a project (up to its bounds of 64 MB and two million
// lines, which the fuzzer's inputs may reach; a larger one does not open). Any [Main] section
// gives an overlay (with or without logo and panel) that updates, follows the pointer and the
// window's size, never a fault, a hang or the end of the show. Bounds: eight pointer and time
// steps in a window of at most 1,600 x 720; the skins and the logo are the test skins' files.
#include <map>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "foundation/kxExceptions.h"
#include "foundation/kxStringUtils.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "player/Player.h"
#include "player/QorThirdSlide3.h"
#include "player/kvQorEngineTypes.h"
#include "player/tests/NavSkinWriter.h"
#include "show/Show.h"
#include "show/kvQorLoader2.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "testsupport/fuzzing/PictureRouteShows.h"
#include "text/tests/FakeVectorizer.h"
#include "winapp/WinApp.h"

namespace app::fuzz {
namespace {

using namespace app::testing;

// The show's files: two skin descriptions and, as pictures, their textures and a logo.
class TShowFiles : public TFileSource {
public:
  std::map<std::u16string, std::string> Texts;  // lower-case names
  std::map<std::u16string, RefPtr<TSysBitmap>> Pictures;  // lower-case names
  RefPtr<TStream> OpenFile(const std::u16string& Name) override {
    const auto It = Texts.find(LowerCase(Name));
    return It == Texts.end() ? nullptr : New<TStringStream>(It->second);
  }
  static RefPtr<TImage> Provide(void* Data, TFileSource*, const std::u16string& Name) {
    auto* F = static_cast<TShowFiles*>(Data);
    const auto It = F->Pictures.find(LowerCase(Name));
    return It == F->Pictures.end() ? nullptr : ImageFromBitmap(It->second, Name);
  }
};

// The project as the show locator reads it; nil when it is beyond the reader's bounds.
RefPtr<TIniFile> ReadProject(TShowFiles* Files, const uint8_t* Data, size_t Size) {
  Files->Texts[u"project.qor"] = "[Main]\n" + std::string(reinterpret_cast<const char*>(Data), Size);
  RefPtr<TFileAccessor> Accessor = New<TFileAccessor>(RefPtr<TFileSource>(Files));
  RefPtr<TIniFile> F = LoadProjectIni(Accessor.Get(), SProjectFileName);
  Files->Texts.erase(u"project.qor");
  if (F && !F->FindSection(u"Main")) F->ForceSection(u"Main");
  return F;
}

}  // namespace

void SetUp() {
  static app::testing::FakeVectorizerScope Fonts;  // glyphs of the video bar's read-out
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  Initialize_winapp();
  Initialize_show();
  Initialize_player();
  Initialize_kvQorEngineTypes();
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
                           "opt_logo_offset=5\nopt_scr_width=1280\nopt_scr_height=720\n")}};
  // The overlay's picture routes: the [Main] sections of their shows (PictureRouteShows.h).
  for (const TShowWithFiles& S : {NavigationBarRouteShow(TRouteBar::Grid), NavigationBarRouteShow(TRouteBar::Video),
                                  LogoRouteShow()})
    R.push_back({S.Name + ".ini", BytesOf(MainSectionText(S.Project))});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TShowFiles> Files = New<TShowFiles>();
  Files->Texts[u"skin\\grid.ini"] = TGridSkin().Text();
  Files->Texts[u"skin\\video.ini"] = TVideoSkin().Text();
  TNavHost Textures;
  TGridSkin::AddFiles(Textures, u"skin\\");
  TVideoSkin::AddFiles(Textures, u"skin\\");
  Files->Pictures = Textures.Files;
  Files->Pictures[u"logo.png"] = SolidBitmap(64, 48, 0xFF808080);
  RefPtr<TCallbackHandle> Provider = AddImageProvider(Files.Get(), &TShowFiles::Provide, Files.Get());

  TThirdSlideSetup S;
  S.FileAccessor = New<TFileAccessor>(RefPtr<TFileSource>(Files.Get()));
  S.Project = ReadProject(Files.Get(), Data, Size);
  if (!S.Project) return;  // the show does not open
  S.Duration = 90000;
  S.WindowSize = {1280, 720};
  try {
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
    }
  } catch (const Exception&) {
    Fail("the overlay refused a show's options");
  }
}

}  // namespace app::fuzz
