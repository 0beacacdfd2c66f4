// Navigation-bar skins made by the tests and the fuzz targets: the INI text of a skin and its
// textures (plain colour blocks whose colours tell where a pixel came from), a host that serves
// the textures to a bar and records what the bar reports, and the textures as files of a show.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "foundation/kxStringUtils.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"
#include "imaging/kvPixelFormat.h"
#include "player/CustomNavBar.h"
#include "player/QorNavigationPanel3.h"

namespace app::testing {

// A skin description as the navigation panel reads it: nil when it is too large.
inline RefPtr<TIniFile> ReadSkin(std::string_view Text) {
  RefPtr<TStringStream> S = New<TStringStream>(std::string(Text));
  return ReadSkinDescription(S.Get());
}

inline RefPtr<TSysBitmap> SolidBitmap(int32_t W, int32_t H, uint32_t Color) {
  RefPtr<TSysBitmap> B = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
  B->FillRect(TRect{0, 0, W, H}, Color);
  return B;
}

// Serves skin files by name (any case) and records what a bar reports.
class TNavHost {
public:
  std::map<std::u16string, RefPtr<TSysBitmap>> Files;  // lower-case full names
  std::map<std::u16string, RefPtr<TImage>> Pictures;   // served as they are, before Files
  std::map<std::u16string, int32_t> Loads;
  std::vector<int32_t> Clicks;
  std::vector<double> Seeks, Volumes;
  int32_t Changes = 0, ExitChanges = 0, PlayPauses = 0;
  TRect LastChanged;
  bool Playing = true;
  bool ExitZone = false;
  double Duration = 0;

  void Add(const std::u16string& Name, RefPtr<TSysBitmap> B) { Files[LowerCase(Name)] = std::move(B); }

  RefPtr<TImage> LoadImage(TCustomNavBar*, const std::u16string& FileName) {
    ++Loads[FileName];
    if (auto P = Pictures.find(LowerCase(FileName)); P != Pictures.end()) return P->second;
    auto It = Files.find(LowerCase(FileName));
    return It == Files.end() ? nullptr : ImageFromBitmap(It->second, FileName);
  }
  void Changed(TCustomNavBar*, const TRect& R) {
    ++Changes;
    LastChanged = R;
  }
  void ExitChanged(TCustomNavBar*, const TRect&) { ++ExitChanges; }
  void Button(TCustomNavBar*, int32_t Index) { Clicks.push_back(Index); }
  bool IsPlaying(TCustomNavBar*) { return Playing; }
  bool IsExitZone(TCustomNavBar*) { return ExitZone; }
  double GetDuration(TCustomNavBar*) { return Duration; }
  void Seek(TCustomNavBar*, double P) { Seeks.push_back(P); }
  void Volume(TCustomNavBar*, double V) { Volumes.push_back(V); }
  void PlayPause(TCustomNavBar*) { ++PlayPauses; }

  // Wires every callback of Bar to this host; the exit zone only when asked.
  void Wire(TCustomNavBar* Bar, bool WithExitZone = false) {
    Bar->OnLoadImage = BindMethod<&TNavHost::LoadImage>(this);
    Bar->OnChanged = BindMethod<&TNavHost::Changed>(this);
    Bar->OnExitChanged = BindMethod<&TNavHost::ExitChanged>(this);
    Bar->OnButton = BindMethod<&TNavHost::Button>(this);
    Bar->IsPlaying = BindMethod<&TNavHost::IsPlaying>(this);
    Bar->GetDuration = BindMethod<&TNavHost::GetDuration>(this);
    Bar->OnSeek = BindMethod<&TNavHost::Seek>(this);
    Bar->OnVolume = BindMethod<&TNavHost::Volume>(this);
    Bar->OnPlayPause = BindMethod<&TNavHost::PlayPause>(this);
    if (WithExitZone) Bar->IsExitZone = BindMethod<&TNavHost::IsExitZone>(this);
  }
};

// Colours of the grid skin's texture: cell (c, r) of "cells.bmp" is CellColor(c, r).
inline uint32_t CellColor(int32_t Col, int32_t Row) { return 0xFF000000u | uint32_t(Col * 60) << 16 | uint32_t(Row * 60) << 8; }
inline constexpr uint32_t BackwardColor = 0xFFFF0000, ForwardColor = 0xFF0000FF, PauseColor = 0xFFFFFF00,
                          PlayColor = 0xFF00FF00, HoverColor = 0xFF00FFFF, PressedColor = 0xFFFF00FF,
                          BgColor = 0xFF202020;

// A 3 x 3 grid skin: columns 7, 12 and 9 wide, rows 6, 10 and 8 high, the buttons in cell
// (2, 2) with offsets 10, 3, 6, 5. Buttons (backward, forward, pause, help; "Home" is not
// declared) are 20 x 16 textures on a 40 x 24 background, each slot with Space 4. ObjectsExtra
// lines go into the [Object1] and [Object2] sections.
struct TGridSkin {
  std::string Common = "ColsCount=3\nRowsCount=3\n";
  std::string Cell = "Cell=2,2\n";
  std::string ObjectsCount = "Count=5\n";
  std::string ObjectsExtra;
  std::string CellBounds[3][3];
  std::string Extra;  // appended sections

  TGridSkin() {
    const int32_t W[3] = {7, 12, 9}, H[3] = {6, 10, 8}, X[3] = {0, 10, 30}, Y[3] = {0, 10, 30};
    for (int32_t C = 0; C < 3; ++C)
      for (int32_t R = 0; R < 3; ++R)
        CellBounds[C][R] = std::to_string(X[C]) + "," + std::to_string(Y[R]) + "," + std::to_string(W[C]) + "," +
                           std::to_string(H[R]);
  }

  std::string Text() const {
    std::string S = "[Common]\n" + Common + "[CellWithObjects]\n" + Cell +
                    "LeftOffset=10\nTopOffset=3\nRightOffset=6\nBottomOffset=5\n";
    for (int32_t C = 1; C <= 3; ++C)
      for (int32_t R = 1; R <= 3; ++R)
        S += "[Cell(" + std::to_string(C) + ":" + std::to_string(R) + ")]\nTextureType=Repeat\nBounds=" +
             CellBounds[C - 1][R - 1] + "\nflnm_Texture=Cells.bmp\n";
    S += "[Objects]\n" + ObjectsCount;
    for (int32_t I = 1; I <= 5; ++I) S += "[Object" + std::to_string(I) + "]\nSpace=4\n" + (I <= 2 ? ObjectsExtra : "");
    auto Button = [](const std::string& Section, int32_t TexX) {
      return "[" + Section + "]\nBtnTextureNormalBounds=" + std::to_string(TexX) +
             ",0,20,16\nflnm_BtnTextureNormal=buttons.bmp\nBtnTextureHoverBounds=100,0,20,16\n"
             "BtnTexturePressedBounds=120,0,20,16\nBgTextureNormalBounds=0,0,40,24\nflnm_BgTextureNormal=bg.bmp\n";
    };
    S += Button("Action-backward", 0) + Button("action-forward", 20) + Button("Action-pause", 40) +
         "flnm_BtnTextureNormalPlay=play.bmp\n" + Button("action-Home", 60) + Button("  ACTION-help", 80) + Extra;
    return S;
  }

  // The textures, under SkinDir.
  static void AddFiles(TNavHost& Host, const std::u16string& SkinDir) {
    RefPtr<TSysBitmap> Cells = SolidBitmap(40, 40, 0);
    const int32_t X[3] = {0, 10, 30}, Y[3] = {0, 10, 30};
    for (int32_t C = 0; C < 3; ++C)
      for (int32_t R = 0; R < 3; ++R) Cells->FillRect(TRect{X[C], Y[R], X[C] + 10, Y[R] + 10}, CellColor(C + 1, R + 1));
    Host.Add(SkinDir + u"cells.bmp", Cells);
    RefPtr<TSysBitmap> Buttons = SolidBitmap(140, 16, 0);
    const uint32_t Colors[7] = {BackwardColor, ForwardColor, PauseColor, 0xFF808080, 0xFF404040, HoverColor,
                                PressedColor};
    for (int32_t I = 0; I < 7; ++I) Buttons->FillRect(TRect{I * 20, 0, I * 20 + 20, 16}, Colors[I]);
    Host.Add(SkinDir + u"buttons.bmp", Buttons);
    RefPtr<TSysBitmap> Play = SolidBitmap(140, 16, PlayColor);
    Host.Add(SkinDir + u"play.bmp", Play);
    Host.Add(SkinDir + u"bg.bmp", SolidBitmap(40, 24, BgColor));
  }
};

// The video bar's skin: an 800 x 40 bar, 32 x 32 buttons, 10 x 16 digits, an 8-high track, a
// 12 x 20 knob and an 80-long volume line. Each button cell shows StripColor of its strip
// (0 normal, 1 hover, 2 click) and image number; PixelLines replaces [Pixel positions].
inline uint32_t StripColor(int32_t Strip, int32_t Image) {
  return 0xFF000000u | uint32_t((Strip + 1) * 0x40) << 16 | uint32_t((Image + 1) * 0x20) << 8 | 0x11u;
}
inline constexpr uint32_t VideoBackColor = 0xFF303030, LineColor = 0xFF8080FF, KnobColor = 0xFFFFA000;

struct TVideoSkin {
  std::string PixelLines =
      "BarSize=800,40\nBtnSize=32,32\nDigitSize=10,16\nTrackHeight=8\nVolumeControlLength=80\nLeftSpace=4\n"
      "ButtonsTrackSpace=6\nTrackDigitsSpace=5\nDigitsSoundBtnSpace=5\nSoundBtnTrackSpace=5\nRightSpace=4\n";

  std::string Text() const {
    return "[Common]\nVideoStyle=1\nBgLeft=4\nBgRight=4\nTrackLineLeft=2\nTrackLineRight=2\nflnm_back=back.bmp\n"
           "[Pixel positions]\n" + PixelLines +
           "[Trackbar]\nflnm_Line=line.bmp\nflnm_Polzun=knob.bmp\n"
           "[Buttons]\nflnm_Normal=normal.bmp\nflnm_Hover=hover.bmp\nflnm_Click=click.bmp\n";
  }

  static void AddFiles(TNavHost& Host, const std::u16string& SkinDir) {
    Host.Add(SkinDir + u"back.bmp", SolidBitmap(50, 40, VideoBackColor));
    Host.Add(SkinDir + u"line.bmp", SolidBitmap(30, 8, LineColor));
    Host.Add(SkinDir + u"knob.bmp", SolidBitmap(12, 20, KnobColor));
    const char16_t* Strips[3] = {u"normal.bmp", u"hover.bmp", u"click.bmp"};
    for (int32_t S = 0; S < 3; ++S) {
      RefPtr<TSysBitmap> B = SolidBitmap(7 * 32, 32, 0);
      for (int32_t I = 0; I < 7; ++I) B->FillRect(TRect{I * 32, 0, I * 32 + 32, 32}, StripColor(S, I));
      Host.Add(SkinDir + Strips[S], B);
    }
  }
};

// A texture as a file of a show: a 32-bit BMP of its pixels.
inline std::string BmpFile(TSysBitmap* B) {
  imagefiles_test::TBmpSpec S;
  S.Width = B->Width;
  S.Height = B->Height;
  S.BitCount = 32;
  for (int32_t Y = B->Height - 1; Y >= 0; --Y)
    for (int32_t X = 0; X < B->Width; ++X) imagefiles_test::Put32(S.Pixels, B->Row32(Y)[X]);
  const imagefiles_test::Bytes File = imagefiles_test::MakeBmp(S);
  return std::string(File.begin(), File.end());
}

// The textures a host serves, as files of a show under the same (lower-case) names.
inline std::map<std::u16string, std::string> SkinFiles(const TNavHost& Host) {
  std::map<std::u16string, std::string> Files;
  for (const auto& [Name, Bitmap] : Host.Files) Files[Name] = BmpFile(Bitmap.Get());
  return Files;
}

// A skin's text with its texture files named otherwise: each (From, To) replaces the value From
// wherever the skin names it.
inline std::string RenamedTextures(std::string Text, std::initializer_list<std::pair<std::string, std::string>> Names) {
  for (const auto& [From, To] : Names)
    for (size_t At = Text.find("=" + From + "\n"); At != std::string::npos;
         At = Text.find("=" + From + "\n", At + 1 + To.size()))
      Text.replace(At + 1, From.size(), To);
  return Text;
}

}  // namespace app::testing
