// Navigation-bar skins read from a show: the input is a skin description among the show's files,
// read and laid out by the navigation panel as the overlay has it (within the description's
// bounds of 1 MB and 16,384 lines, which the fuzzer's inputs reach; a larger one is refused).
// Any description gives a bar that loads, lays out, paints, follows the pointer and the show's
// state, or leaves the panel without a bar (or is refused with the program's own assertion),
// never a fault, an allocation beyond the bar's limits or a cost that follows what a texture's
// file announces (the memory ceilings of the show targets). The textures are files of the show,
// read by the program's loaders: the test skins' textures, and files announcing 16384 x 16384
// pictures and more under their own names ("rle16k.bmp", "png16k.png", ...). Bounds: one area of
// at most 1,600 x 900 pixels, six pointer steps.
#include <algorithm>
#include <map>
#include <string>

#include "foundation/kvStream.h"
#include "foundation/kxStringUtils.h"
#include "player/Player.h"
#include "player/QorNavigationPanel3.h"
#include "player/tests/NavSkinWriter.h"
#include "player/tests/ShowFileMap.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "testsupport/fuzzing/LargePictureShows.h"
#include "testsupport/fuzzing/PictureRouteShows.h"
#include "testsupport/fuzzing/SlideDrawing.h"

namespace app::fuzz {
namespace {

using namespace app::testing;

// The textures of both test skins, and the announcing files, at the root of the show's files.
const std::map<std::u16string, std::string>& TextureFiles() {
  static const std::map<std::u16string, std::string> Files = [] {
    TNavHost Textures;
    TGridSkin::AddFiles(Textures, u"");
    TVideoSkin::AddFiles(Textures, u"");
    std::map<std::u16string, std::string> F = SkinFiles(Textures);
    for (const testsupport::TTestShowEntry& E : AnnouncingPictureFiles()) {
      const std::u16string Name = LowerCase(E.Name);
      F[Name.substr(Name.rfind(u'\\') + 1)] = std::string(E.Data.begin(), E.Data.end());
    }
    // The routes' skins name their textures in their own folder (PictureRouteShows.h).
    for (const testsupport::TTestShowEntry& E : PictureRouteFiles()) {
      const std::u16string Name = LowerCase(E.Name);
      if (Name.rfind(LowerCase(RouteSkinFolder), 0) == 0) F[Name.substr(Name.rfind(u'\\') + 1)] = std::string(E.Data.begin(), E.Data.end());
    }
    return F;
  }();
  return Files;
}

// The overlay's side of the panel: the bar's images get a layer (nothing is drawn here).
struct TLayers {
  int32_t Placed = 0;
  void Place(TImage*, const TImageDrawParams&, const TRect&, int32_t& Index) {
    Index = 0;
    ++Placed;
  }
};

void Exercise(TNavPanel* Panel, TNavHost& Host) {
  const TRect R = Panel->BarRect;
  for (int32_t Step = 0; Step < 6; ++Step) {
    const int32_t X = R.Left + R.Width() * Step / 5, Y = (R.Top + R.Bottom) / 2;
    TQorActionInfo Action;
    Panel->MouseMove(0, X, Y, Action);
    Panel->MouseDown(TMouseButton::Left, 0, X, Y, Action);
    Panel->MouseMove(NavShiftLeftButton, X + 3, Y, Action);
    Panel->MouseUp(TMouseButton::Left, 0, X + 3, Y, Action);
    if (!Panel->Bar) return;  // a click's action may not take the bar away, but nothing says so
    Host.Playing = Step % 2 == 0;
    Panel->Update(Step * 1000.0);
    Panel->Bar->SetVolume(Step / 5.0);
  }
}

}  // namespace

void SetUp() {
  SetUpSlideDrawing();
  Initialize_player();
  (void)TextureFiles();
  SetMaxInputSize(MaxSkinDescriptionSize + 4096);
  SetMemoryCeilings(PictureAllocationCeilingMb, ShowResidentCeilingMb);
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  TGridSkin Wide;
  Wide.ObjectsExtra = "GrayNormal=1\nGrayDisabled=1\nShiftPressed=2\n";
  // Skins whose textures announce large pictures, in each format the program reads by itself.
  const std::string LargeGrid = RenamedTextures(Wide.Text(), {{"Cells.bmp", "rle16k.bmp"},
                                                             {"buttons.bmp", "png16k.png"},
                                                             {"play.bmp", "progressive16k.jpg"},
                                                             {"bg.bmp", "gif16k.gif"}});
  const std::string LargeVideo = RenamedTextures(TVideoSkin().Text(), {{"back.bmp", "baseline65k.jpg"},
                                                                      {"line.bmp", "rle16k.bmp"},
                                                                      {"normal.bmp", "gfx16k.kvgfx"},
                                                                      {"hover.bmp", "icon16k.ico"},
                                                                      {"click.bmp", "frames16k.gif"}});
  const std::string LargeGridOthers = RenamedTextures(TGridSkin().Text(), {{"Cells.bmp", "interlaced16k.png"},
                                                                          {"buttons.bmp", "gfx16k.kvgfx"},
                                                                          {"bg.bmp", "icon16k.ico"}});
  return {{"grid.ini", BytesOf(TGridSkin().Text())},
          {"grey.ini", BytesOf(Wide.Text())},
          {"video.ini", BytesOf(TVideoSkin().Text())},
          {"large-grid.ini", BytesOf(LargeGrid)},
          {"large-grid-others.ini", BytesOf(LargeGridOthers)},
          {"large-video.ini", BytesOf(LargeVideo)},
          // The picture routes' skins, whose textures announce 16384 x 16384 (PictureRouteShows.h).
          {"route-grid.ini", BytesOf(RouteSkinText(TRouteBar::Grid))},
          {"route-video.ini", BytesOf(RouteSkinText(TRouteBar::Video))}};
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TShowFileMap> Files = New<TShowFileMap>();
  Files->Files = TextureFiles();
  Files->Files[u"skin.ini"] = std::string(reinterpret_cast<const char*>(Data), Size);
  TNavHost Host;
  Host.Duration = double(Size) * 10000.0;
  RefPtr<TNavPanel> Panel = New<TNavPanel>();
  Panel->FileAccessor = New<TFileAccessor>(RefPtr<TFileSource>(Files.Get()));
  Panel->ButtonNames = New<TStringList>();
  for (const char16_t* Name : {u"backward", u"forward", u"pause", u"forward"}) Panel->ButtonNames->Add(Name);
  Panel->ShowBg = true;
  Panel->Hue = 30;
  Panel->IsPlaying = BindMethod<&TNavHost::IsPlaying>(&Host);
  Panel->OnSeek = BindMethod<&TNavHost::Seek>(&Host);
  Panel->OnVolume = BindMethod<&TNavHost::Volume>(&Host);
  Panel->OnPlayPause = BindMethod<&TNavHost::PlayPause>(&Host);
  TLayers Layers;
  Panel->OnLayerA = BindMethod<&TLayers::Place>(&Layers);
  Panel->OnLayerB = BindMethod<&TLayers::Place>(&Layers);
  const int32_t Width = int32_t(Size % 1500) + 100, Height = int32_t(Size % 800) + 100;
  Panel->SetPlacement(float(Size % 40) + 5, TFloatPoint{50, 100}, TFloatPoint{50, 100}, TRect{0, 0, Width, Height});
  // As the overlay loads it: the video bar's height from the area when the show asks so.
  Panel->Load(u"skin.ini", Host.Duration, 0.5, Size % 2 == 0, Size % 3 == 0);
  if (Panel->Bar) Exercise(Panel.Get(), Host);
}

}  // namespace app::fuzz
