// Shows that each reach one route by which a show's picture gets to the screen, with a file that
// announces a large picture and holds none of it (a run-length BMP whose data is only the
// end-of-bitmap code): navigation bars whose skin textures are such files (both kinds of bar),
// a shadow of a mask, an animation atlas of 4096 x 4096 cells, the overlay's logo in a design
// a million pixels high, a text of 20,000 lines drawn glyph by glyph at a negative line spacing,
// and a slide background turned by its stored orientation. What each costs must follow the size
// it is shown at, never the size its files announce.
//
// The fuzz targets that play shows take them as seeds (their files are among the fuzz sample
// show's, FuzzSampleShow.h); benchmarks and tests build the same shows from the project text and
// the files each function returns.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/kvUTF8.h"
#include "imagefiles/tests/LargePictureMakers.h"
#include "testsupport/ProjectBuilder.h"
#include "testsupport/ShowComposer.h"
#include "testsupport/TestShowWriter.h"

namespace app::fuzz {

// A show's project text and the files it names (pictures, skins), as the container stores them.
struct TShowWithFiles {
  std::string Name;  // of the seed, without extension
  std::string Project;
  std::vector<testsupport::TTestShowEntry> Files;
};

// A show of one slide of 2 s at the design size Width x Height, its slide's keys and objects
// written by Slide (called with the slide's builder and the composer), [Main]'s extra keys by
// Main.
template <class TSlide, class TMain>
std::string OneSlideProject(int32_t Width, int32_t Height, TSlide&& Slide, TMain&& Main) {
  testsupport::TShowComposer C(Width, Height);
  Main(C.Project());
  testsupport::TProjectBuilder& S = C.AddSlide(2000);
  S.Key(u"bstyle", 1).Key(u"bcolor", 0);
  Slide(S, C);
  return C.ProjectText();
}

// The files of the routes, by their names in the shows.
inline constexpr char16_t RouteBmp16k[] = u"C:\\p\\a.bmp";            // announces 16384 x 16384
inline constexpr char16_t RouteAtlasBmp[] = u"C:\\p\\atlas8190.bmp";  // announces 8190 x 8190
inline constexpr char16_t RouteLogoBmp[] = u"C:\\p\\logo8192.bmp";    // announces 8192 x 8192
inline constexpr char16_t RouteSkinFolder[] = u"C:\\p\\skin\\";
inline constexpr char RouteSkinTexture[] = "big.bmp";                 // in the skin's folder: the 16384 BMP

inline testsupport::TTestShowEntry RouteFile(const std::u16string& Name, testsupport::TBytes Data) {
  return {Name, std::move(Data), 1};
}
inline testsupport::TTestShowEntry RouteFile(const std::u16string& Name, const std::string& Text) {
  return {Name, testsupport::TBytes(Text.begin(), Text.end()), 1};
}

// The two kinds of navigation bar a skin describes.
enum class TRouteBar { Grid, Video };

// A skin whose every texture is the skin folder's 16384 x 16384 BMP, cut into small pieces
// (a grid bar: one cell, two buttons; a video bar: background, track, knob and button strips).
inline std::string RouteSkinText(TRouteBar Kind) {
  const std::string Texture = RouteSkinTexture;
  if (Kind == TRouteBar::Video)
    return "[Common]\nVideoStyle=1\nBgLeft=4\nBgRight=4\nTrackLineLeft=2\nTrackLineRight=2\nflnm_back=" + Texture +
           "\n[Pixel positions]\nBarSize=800,40\nBtnSize=32,32\nDigitSize=10,16\nTrackHeight=8\n"
           "VolumeControlLength=80\nLeftSpace=4\nButtonsTrackSpace=6\nTrackDigitsSpace=5\nDigitsSoundBtnSpace=5\n"
           "SoundBtnTrackSpace=5\nRightSpace=4\n[Trackbar]\nflnm_Line=" + Texture + "\nflnm_Polzun=" + Texture +
           "\n[Buttons]\nflnm_Normal=" + Texture + "\nflnm_Hover=" + Texture + "\nflnm_Click=" + Texture + "\n";
  std::string S = "[Common]\nColsCount=1\nRowsCount=1\n[CellWithObjects]\nCell=1,1\nLeftOffset=2\nTopOffset=2\n"
                  "RightOffset=2\nBottomOffset=2\n[Cell(1:1)]\nTextureType=Repeat\nBounds=0,0,16,16\nflnm_Texture=" +
                  Texture + "\n[Objects]\nCount=2\n[Object1]\nSpace=4\n[Object2]\nSpace=4\n";
  for (const char* Action : {"backward", "forward"})
    S += std::string("[Action-") + Action + "]\nBtnTextureNormalBounds=0,0,20,16\nflnm_BtnTextureNormal=" + Texture +
         "\nBtnTextureHoverBounds=20,0,20,16\nBtnTexturePressedBounds=40,0,20,16\nBgTextureNormalBounds=0,0,40,24\n"
         "flnm_BgTextureNormal=" + Texture + "\n";
  return S;
}

inline std::u16string RouteSkinName(TRouteBar Kind) {
  return std::u16string(RouteSkinFolder) + (Kind == TRouteBar::Video ? u"video.ini" : u"grid.ini");
}

// A navigation bar (opt_fcp=1) of a skin in the show whose textures announce 16384 x 16384.
inline TShowWithFiles NavigationBarRouteShow(TRouteBar Kind) {
  TShowWithFiles S;
  S.Name = Kind == TRouteBar::Video ? "route-navbar-video" : "route-navbar-grid";
  S.Project = OneSlideProject(
      1920, 1080, [](testsupport::TProjectBuilder&, testsupport::TShowComposer&) {},
      [&](testsupport::TProjectBuilder& M) {
        M.Key(u"opt_fcp", 1).Key(u"opt_nav_inifile", RouteSkinName(Kind)).Key(u"opt_cp", u"bottom");
        M.Key(u"opt_newnavbuttons_count", 2);
        M.Key(u"opt_newnavbutton1", u"backward").Key(u"opt_newnavbutton2", u"forward");
      });
  S.Files = {RouteFile(RouteSkinName(Kind), RouteSkinText(Kind)),
             RouteFile(RouteSkinFolder + Utf8ToUnicodeStr(RouteSkinTexture),
                       imagefiles_test::RunLengthBmp(16384, 16384))};
  return S;
}

// An image object of the picture (or generated picture) Name, with more keys.
inline void PutRouteImage(testsupport::TProjectBuilder& B, const std::u16string& Object, const std::u16string& Name,
                          const testsupport::TKeyList& Keys = {}) {
  B.Object(Object, u"Image").Key(u"GUID", u"{" + Object + u"}").Key(u"ImageName", Name);
  for (const auto& [K, V] : Keys) B.Key(K, V);
  B.EndObject();
}

// A show of one image object (Name, Keys) over the files Files.
inline TShowWithFiles ImageRouteShow(std::string ShowName, const std::u16string& Name,
                                     std::vector<testsupport::TTestShowEntry> Files,
                                     const testsupport::TKeyList& Keys = {}) {
  TShowWithFiles S;
  S.Name = std::move(ShowName);
  S.Project = OneSlideProject(
      1920, 1080,
      [&](testsupport::TProjectBuilder&, testsupport::TShowComposer& C) {
        PutRouteImage(C.OpenRoot(), u"Route", Name, Keys);
      },
      [](testsupport::TProjectBuilder&) {});
  S.Files = std::move(Files);
  return S;
}

// The shadow fields of the routes' generated pictures (a 400 x 300 shadow of its source).
inline constexpr char16_t RouteShadowFields[] = u"Shadow: 0:0:400:300:20:20:255:16:0:8:255:255:0:0:";

// The generated pictures of the routes over the 16384 x 16384 BMP, by show name: a shadow of a
// mask (a shadow of a derived picture), and the other shapes of the route, a mask of a shadow and
// a shadow of a shadow.
inline std::vector<std::pair<std::string, std::u16string>> PictureRouteNames() {
  const std::u16string Shadow = RouteShadowFields;
  return {{"route-shadow-of-mask", Shadow + u"Mask: " + RouteBmp16k},
          {"route-mask-of-shadow", u"Mask: " + Shadow + RouteBmp16k},
          {"route-shadow-of-shadow", Shadow + Shadow + RouteBmp16k}};
}

inline std::vector<testsupport::TTestShowEntry> RouteBmp16kFiles() {
  return {RouteFile(RouteBmp16k, imagefiles_test::RunLengthBmp(16384, 16384))};
}

// An image named "Shadow: ...:Mask: " over the 16384 x 16384 BMP.
inline TShowWithFiles ShadowOfMaskRouteShow() {
  const auto [Show, Name] = PictureRouteNames()[0];
  return ImageRouteShow(Show, Name, RouteBmp16kFiles());
}

// An animation atlas of 4096 x 4096 cells over a BMP announcing 8190 x 8190.
inline TShowWithFiles AtlasRouteShow() {
  return ImageRouteShow("route-atlas-4096", RouteAtlasBmp,
                        {RouteFile(RouteAtlasBmp, imagefiles_test::RunLengthBmp(8190, 8190))},
                        {{u"AnimEnable", u"1"}, {u"AnimColumns", u"4096"}, {u"AnimRows", u"4096"}});
}

// The overlay's logo, a BMP announcing 8192 x 8192 at 10 per cent of a design a million pixels
// high (other designs and sizes for other shapes of the route).
inline TShowWithFiles LogoRouteShow(int32_t DesignWidth = 1920, int32_t DesignHeight = 1000000,
                                    int32_t SizePercent = 10) {
  TShowWithFiles S;
  S.Name = "route-logo-" + std::to_string(DesignWidth) + "x" + std::to_string(DesignHeight) + "-" +
           std::to_string(SizePercent);
  S.Project = OneSlideProject(
      DesignWidth, DesignHeight, [](testsupport::TProjectBuilder&, testsupport::TShowComposer&) {},
      [&](testsupport::TProjectBuilder& M) {
        M.Key(u"opt_logo", 1).Key(u"opt_logo_fn", RouteLogoBmp).Key(u"opt_logo_size", SizePercent);
      });
  S.Files = {RouteFile(RouteLogoBmp, imagefiles_test::RunLengthBmp(8192, 8192))};
  return S;
}

// A text of 20,000 lines of "W", animated glyph by glyph (TextTransform) at line spacing -200.
inline TShowWithFiles TransformedTextRouteShow() {
  std::u16string Lines;
  for (int32_t I = 0; I < 20000; ++I) Lines += I == 0 ? u"W" : u"\\nW";
  TShowWithFiles S;
  S.Name = "route-text-transform";
  S.Project = OneSlideProject(
      1920, 1080,
      [&](testsupport::TProjectBuilder&, testsupport::TShowComposer& C) {
        testsupport::TProjectBuilder& B = C.OpenRoot();
        B.Object(u"Lines", u"Text").Key(u"GUID", u"{Lines}").Key(u"Text", Lines);
        B.Key(u"TextTransform", 1).Key(u"LineSpacing", -200).EndObject();
      },
      [](testsupport::TProjectBuilder&) {});
  return S;
}

// A slide background (style 2, 1000 per cent) of the 16384 x 16384 BMP, turned by its stored
// orientation ([RotationState]; 6: a quarter turn; other orientations and sizes for other shapes
// of the route).
inline TShowWithFiles RotatedBackgroundRouteShow(int32_t Orientation = 6, int32_t SizePercent = 1000) {
  TShowWithFiles S;
  S.Name = "route-background-rotated-" + std::to_string(Orientation) + "-" + std::to_string(SizePercent);
  S.Project = OneSlideProject(
      1920, 1080,
      [&](testsupport::TProjectBuilder& Slide, testsupport::TShowComposer&) {
        Slide.Key(u"bstyle", 2).Key(u"bfn", RouteBmp16k).Key(u"bsize", SizePercent);
      },
      [](testsupport::TProjectBuilder&) {});
  S.Project += "\r\n[RotationState]\r\n;\"" + UnicodeToUtf8(RouteBmp16k) + "\"=" + std::to_string(Orientation) + "\r\n";
  S.Files = RouteBmp16kFiles();
  return S;
}

// The lines of a project's [Main] section (what the overlay reads), without its head.
inline std::string MainSectionText(const std::string& Project) {
  const size_t Head = Project.find("[Main]");
  if (Head == std::string::npos) return {};
  const size_t Start = Project.find('\n', Head);
  if (Start == std::string::npos) return {};
  const size_t End = Project.find("\n[", Start);
  return Project.substr(Start + 1, End == std::string::npos ? std::string::npos : End + 1 - (Start + 1));
}

// Every route show, the ones above first.
inline std::vector<TShowWithFiles> PictureRouteShows() {
  std::vector<TShowWithFiles> R;
  R.push_back(NavigationBarRouteShow(TRouteBar::Grid));
  R.push_back(NavigationBarRouteShow(TRouteBar::Video));
  R.push_back(ShadowOfMaskRouteShow());
  R.push_back(AtlasRouteShow());
  R.push_back(LogoRouteShow());
  R.push_back(TransformedTextRouteShow());
  R.push_back(RotatedBackgroundRouteShow());
  return R;
}

// Other shapes of the same routes: derived pictures nested the other way round and twice, an
// atlas of one long row over the 16384 BMP, the logo in a design a million pixels wide at full
// size, backgrounds turned the other way and tiled small.
inline std::vector<TShowWithFiles> PictureRouteVariantShows() {
  std::vector<TShowWithFiles> R;
  const std::vector<std::pair<std::string, std::u16string>> Names = PictureRouteNames();
  for (size_t I = 1; I < Names.size(); ++I)
    R.push_back(ImageRouteShow(Names[I].first, Names[I].second, RouteBmp16kFiles()));
  R.push_back(ImageRouteShow("route-shadow-enabled-of-mask", std::u16string(u"Mask: ") + RouteBmp16k,
                             RouteBmp16kFiles(), {{u"ShadowEnable", u"1"}}));
  R.push_back(ImageRouteShow("route-atlas-row", RouteBmp16k, RouteBmp16kFiles(),
                             {{u"AnimEnable", u"1"}, {u"AnimColumns", u"4096"}, {u"AnimRows", u"1"}}));
  R.push_back(LogoRouteShow(1000000, 1080, 100));
  R.push_back(RotatedBackgroundRouteShow(8, 5000));
  R.push_back(RotatedBackgroundRouteShow(3, 10));
  return R;
}

// The route shows and their other shapes.
inline std::vector<TShowWithFiles> AllPictureRouteShows() {
  std::vector<TShowWithFiles> R = PictureRouteShows();
  for (TShowWithFiles& S : PictureRouteVariantShows()) R.push_back(std::move(S));
  return R;
}

// The files of every route show, each once: what a show must hold to play any of their projects.
inline std::vector<testsupport::TTestShowEntry> PictureRouteFiles() {
  std::vector<testsupport::TTestShowEntry> R;
  for (TShowWithFiles& S : AllPictureRouteShows())
    for (testsupport::TTestShowEntry& E : S.Files) {
      bool Known = false;
      for (const testsupport::TTestShowEntry& K : R) Known = Known || K.Name == E.Name;
      if (!Known) R.push_back(std::move(E));
    }
  return R;
}

}  // namespace app::fuzz
