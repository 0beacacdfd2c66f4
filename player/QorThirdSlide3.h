// The overlay: the draw item the engine draws above the slides of every frame. It carries the
// open custom dialogs (fading in and out over 200 ms), image layers (the show's logo and the two
// images of the navigation panel) and the navigation panel with its show-and-fade logic. It has
// the letterbox bars filled at the right moment, so that they cover the slides, the dialogs and
// the logo but lie under the panel, and it sees every mouse event before the slides do.
// Everything runs on the user-interface thread under the engine's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvIni.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvColorProfile.h"
#include "imaging/kvImage.h"
#include "player/CustomNavBar.h"
#include "player/MouseMoveDetection.h"
#include "player/QorNavigationPanel3.h"
#include "render3d/DrawManager3D3.h"
#include "show/kvQorFileAccessor2.h"
#include "show/objects/kvQorActions.h"
#include "show/objects/kvQorDialogs.h"

namespace app {

class TColorGradeWrapper;
class TQorObject;

// Every dialog fade, in and out, takes this long.
inline constexpr uint32_t DialogFadeMs = 200;
// Index of a panel layer that does not exist.
inline constexpr int32_t NoNavLayer = 999;
// A show may name at most this many navigation buttons.
inline constexpr int32_t MaxNavButtonNames = 4096;

// Fills the letterbox bars (the engine's root item); empty when nothing fills them.
using TDrawBarsEvent = Method<void(T3DDrawer* Drawer)>;

struct TOverlayLayer {
  RefPtr<TImage> Image;  // null: an empty slot, skipped
  TImageDrawParams Params = DefaultDrawParams;
  TFloatPoint Position;  // top-left corner in view coordinates
  TFloatPoint Depth;
  TFloatPoint AxisX, AxisY;
};

// What the engine hands to a new overlay.
struct TThirdSlideSetup {
  RefPtr<TFileAccessor> FileAccessor;
  RefPtr<TIniFile> Project;  // the project description; must have a [Main] section
  double Duration = 0;       // ms
  double Volume = 1;         // 0..1
  TPoint WindowSize;
  TNavBarQuery IsPlaying;
  TNavBarValue OnSeek, OnVolume;
  TNavBarNotify OnPlayPause;
  bool OverlayOption = false;  // no navigation panel
  TDrawBarsEvent RootBars;     // the root item's letterbox fill
  TColorProfile* OutputProfile = nullptr;  // the logo's destination profile; not owned
};

// How a rectangle of the view (in the overlay's view coordinates) shows under Camera, the camera
// the overlay draws its layers with (the scene of Camera.Size centred in Camera.View): the device
// pixels it takes, and the part of them inside the viewport. Nothing is seen under a camera
// without a size.
TShownSize ShownOnCamera(const TRect& Rect, const TScreenCamera& Camera);

class TThirdSlide : public TDrawItem {
  using inherited = TDrawItem;

public:
  bool Dirty = false;  // a value changed (Changed: something was added or removed)
  bool NavOnWindow = true;
  TRect DesignRect;
  TPoint WindowSize;
  TDrawBarsEvent RootBars;
  RefPtr<TIniFile> Project;
  TFloatPoint ViewSize;  // (0, 0) until set
  RefPtr<TNavPanel> NavPanel;
  double Duration = 0;
  double Volume = 1;
  RefPtr<TMouseMoveDetector> Detector;
  TNavBarQuery IsPlaying;
  TNavBarValue OnSeek, OnVolume;
  TNavBarNotify OnPlayPause;
  std::vector<TOverlayLayer> Layers;
  bool HideNavBar = false;
  int32_t FadeOutMs = 1000;
  int32_t FadeInMs = 500;
  float NavOpacity = 100;  // percent
  int32_t NavBarLayer = NoNavLayer, NavExitLayer = NoNavLayer;
  int32_t LogoLayer = -1;  // -1: no logo
  RefPtr<TFileAccessor> FileAccessor;
  // The logo is made at each draw where the screen shows it at another size or another part of
  // it: LogoImage holds that part of the level LogoMade of the file LogoName, placed in LogoRect.
  RefPtr<TImage> LogoImage;
  std::u16string LogoName;
  TBitmapSize LogoSize;     // of the file's picture
  TRect LogoRect;           // the whole logo, in view coordinates
  TPictureLevel LogoMade;   // what LogoImage was made for
  bool LogoTried = false;   // LogoMade holds the last request (also when nothing of it was seen)
  RefPtr<TImage> LogoFile;  // the file's picture, held from the set-up to the first draw
  RefPtr<TSysBitmap> LogoLut;  // the logo's colour-management table, or null
  RefPtr<TColorGradeWrapper> LogoGrade;
  RefPtr<TRefObject> LogoProfile;    // the profile the logo's file carries, or null
  uint32_t LogoProfileChanges = 0;   // the output profile's change count LogoLut was made for
  std::vector<RefPtr<TQorDialog>> Dialogs;  // bottom first
  uint32_t DialogFadeStart = 0, DialogFadeEnd = 0;
  bool DialogFadeRestart = false;
  bool DialogClosing = false;
  int32_t ActiveDialog = -1;
  float DialogFade = 0;
  bool Cover = false;
  bool NavHidden = false;
  uint32_t NavFadeStart = 0, NavFadeEnd = 0;
  bool HideNavigation = false;  // the panel's layers are not drawn (a frame capture)
  // The window SetWindowSize last laid the panel out for.
  struct TPanelWindow {
    TPoint Size;
    bool Cover = false, FullScreen = false;
  };
  std::optional<TPanelWindow> PanelWindow;

  TThirdSlide();
  // A new overlay for an opened show, set up from Setup.
  static RefPtr<TThirdSlide> Init(const TThirdSlideSetup& Setup);
  // Reads the show's options: logo, panel and their placement. Runs once, on a new overlay.
  void Setup(const TThirdSlideSetup& S);

  bool NeedsRedraw() override { return Changed || Dirty; }
  void Draw(T3DDrawer* Drawer) override;
  void Update(double ShowTime);
  void SetWindowSize(const TPoint& Size, bool ACover, bool FullScreen);
  // Shift, Button and Kind as in the form's mouse data; X, Y in window pixels.
  void MouseEvent(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Kind, TQorActionInfo& Action,
                  TQorObject*& HitObject, bool& Handled);

  void ShowDialog(RefPtr<TQorDialog> Dialog);
  void CloseDialog(int32_t Index);
  void RemoveDialog(int32_t Index);
  void ClosePausingDialogs();
  TQorDialog* GetTopDialog() const;
  TQorDialog* FindDialog(const std::u16string& Name, int32_t& Index) const;
  bool HasPausingDialog() const;
  // 0 without a panel, 2 while the pointer is over it, 1 while it is shown, else 0.
  int32_t GetNavState();

  TOverlayLayer MakeLayer(RefPtr<TImage> Image, const TImageDrawParams& Params, const TRect& Rect) const;
  int32_t AddLayer(RefPtr<TImage> Image, const TImageDrawParams& Params, const TRect& Rect);
  void ReplaceLayer(RefPtr<TImage> Image, const TImageDrawParams& Params, const TRect& Rect, int32_t Index);
  void ClearLayer(int32_t Index);
  void OnNavBarImage(TImage* Image, const TImageDrawParams& Params, const TRect& Rect, int32_t& Index);
  void OnNavExitImage(TImage* Image, const TImageDrawParams& Params, const TRect& Rect, int32_t& Index);

protected:
  void Dispose() override;
  // One layer through the drawer (the logo graded by its colour table).
  virtual void DrawLayer(T3DDrawer* Drawer, int32_t Index);
  // Remakes the logo's table when the output profile changed since it was made (the window went
  // to a monitor of another profile); on the drawing thread, which owns the grade texture.
  void FollowOutputProfile();
  // Makes the logo's layer anew when Camera shows it at another level or another part of it.
  void MakeLogo(const TScreenCamera& Camera);

private:
  int32_t AddLogo(const std::u16string& FileName, const TImageDrawParams& Params, const TFloatPoint& AnchorPos,
                  const TFloatPoint& AnchorAlign, float SizePercent, TColorProfile* OutputProfile);
  void CreateNavPanel(const std::u16string& IniFileName, RefPtr<TStringList> ButtonNames, float ViewScale,
                      bool UseVideoScale, const TFloatPoint& AnchorPos, const TFloatPoint& AnchorAlign, int32_t Hue,
                      bool ShowBg, bool ExitButton);
  void PublishNavImage(TImage* Image, const TRect& Rect, int32_t& Index, int32_t& Slot);
  bool ValidLayer(int32_t Index) const { return Index >= 0 && Index < int32_t(Layers.size()); }
  bool ValidDialog(int32_t Index) const { return Index >= 0 && Index < int32_t(Dialogs.size()); }
  void FinishFadeIn();
  void UpdateDialogFade();
  void UpdateNavFade();
  TScreenCamera PanelCamera(const TScreenCamera& Saved) const;
};

}  // namespace app
