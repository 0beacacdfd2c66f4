// Navigation-bar skins read from a show: the input is a skin description, read as the
// navigation panel reads it (within its bounds of 1 MB and 16,384 lines, which the fuzzer's
// inputs reach; a larger one is refused). Any description gives a bar that loads, lays out,
// paints, follows the pointer and the show's state, or is refused with the program's own
// assertion, never a fault or an allocation beyond the bar's limits. Bounds: the bar is
// exercised at one width of at most 1,600 pixels with six pointer steps; its bitmaps are the
// test skins' textures.
#include <string>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "player/NavBar2.h"
#include "player/QorNavigationPanel3.h"
#include "player/Player.h"
#include "player/VideoNavBar.h"
#include "text/tests/FakeVectorizer.h"
#include "player/tests/NavSkinWriter.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "testsupport/fuzzing/PictureRouteShows.h"

namespace app::fuzz {
namespace {

using namespace app::testing;

void Exercise(TCustomNavBar* Bar, TNavHost& Host, int32_t Width) {
  Bar->SetWidth(Width);
  Bar->SetHeight(40);
  const int32_t Buttons[] = {0, 1, 2, 1};
  const int32_t N = std::min<int32_t>(4, Bar->Names ? Bar->Names->Count() : 0);
  Bar->SetButtons(std::span<const int32_t>(Buttons, size_t(N)));
  const int32_t W = Bar->Bitmap ? Bar->Bitmap->Width : 50, H = Bar->Bitmap ? Bar->Bitmap->Height : 20;
  for (int32_t Step = 0; Step < 6; ++Step) {
    const int32_t X = W * Step / 5, Y = H / 2;
    Bar->MouseEvent(TMouseButton::Left, 0, X, Y, TMouseKind::Move);
    Bar->MouseEvent(TMouseButton::Left, 0, X, Y, TMouseKind::Down);
    Bar->MouseEvent(TMouseButton::Left, NavShiftLeftButton, X + 3, Y, TMouseKind::Move);
    Bar->MouseEvent(TMouseButton::Left, 0, X + 3, Y, TMouseKind::Up);
    Host.Playing = Step % 2 == 0;
    Bar->Update(Step * 1000.0);
    Bar->SetVolume(Step / 5.0);
  }
}

}  // namespace

void SetUp() {
  static app::testing::FakeVectorizerScope Fonts;  // glyphs of the video bar's read-out
  Initialize_foundation();
  Initialize_imaging();
  Initialize_player();
  SetMaxInputSize(MaxSkinDescriptionSize + 4096);
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  TGridSkin Wide;
  Wide.ObjectsExtra = "GrayNormal=1\nGrayDisabled=1\nShiftPressed=2\n";
  return {{"grid.ini", BytesOf(TGridSkin().Text())},
          {"grey.ini", BytesOf(Wide.Text())},
          {"video.ini", BytesOf(TVideoSkin().Text())},
          // The picture routes' skins, whose textures announce 16384 x 16384 (PictureRouteShows.h).
          {"route-grid.ini", BytesOf(RouteSkinText(TRouteBar::Grid))},
          {"route-video.ini", BytesOf(RouteSkinText(TRouteBar::Video))}};
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  TNavHost Host;
  TGridSkin::AddFiles(Host, u"");
  TVideoSkin::AddFiles(Host, u"");
  Host.Duration = Size * 10000.0;
  RefPtr<TIniFile> Skin = ReadSkin(std::string_view(reinterpret_cast<const char*>(Data), Size));
  if (!Skin) return;  // too large: the panel shows no bar
  // As the panel chooses: the video bar when the skin asks for it.
  const bool Video = IniReadBool(Skin, u"Common", u"VideoStyle", false);
  RefPtr<TCustomNavBar> Bar = Video ? RefPtr<TCustomNavBar>(New<TVideoNavBar>()) : RefPtr<TCustomNavBar>(New<TNavBar>());
  Host.Wire(Bar, Video && Size % 2 == 0);
  Bar->ShowBg = true;
  Bar->Hue = 30;
  Bar->LoadLayout(Skin, u"");
  Exercise(Bar, Host, int32_t(Size % 1500) + 100);
}

}  // namespace app::fuzz
