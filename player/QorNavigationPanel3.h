// The navigation panel: between the overlay and a navigation bar. It reads the bar's skin
// description from the show, makes the right kind of bar, wires its callbacks to the engine and
// to the overlay, places the bar's bitmaps on the screen as overlay layers, maps the pointer
// from window into bitmap pixels, and turns clicks on bar buttons into viewer actions.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kvIni.h"
#include "foundation/kvStream.h"
#include "foundation/kvStrings.h"
#include "imaging/kvImage.h"
#include "player/CustomNavBar.h"
#include "render3d/DrawManager3D3.h"
#include "show/kvQorFileAccessor2.h"
#include "show/objects/kvQorActions.h"

namespace app {


// Publishes Image as an overlay layer over Rect; Index -1 asks for a new layer and receives it.
using TNavLayerEvent = Method<void(TImage* Image, const TImageDrawParams& Params, const TRect& Rect, int32_t& Index)>;

// The folder part of a skin description's name, with its delimiter ("/" for names starting with
// "/", else "\"); empty without one.
std::u16string ExtractSkinDir(const std::u16string& IniFileName);

// A skin description is a short INI text; anything far larger is not one.
inline constexpr int64_t MaxSkinDescriptionSize = 1 << 20;
inline constexpr int32_t MaxSkinDescriptionLines = 16384;
// The skin description in Stream, or nil when it is larger than the bounds above.
RefPtr<TIniFile> ReadSkinDescription(TStream* Stream);

// The picture the accessor gives for Name, or null when the show holds no such file (rather
// than the "not found" placeholder a slide shows in its place).
RefPtr<TImage> FindAccessorImage(TFileAccessor* Accessor, const std::u16string& Name);

class TNavPanel : public TRefObject {
  using inherited = TRefObject;

public:
  bool Pressed = false;  // a left press that went to the bar is held
  RefPtr<TImage> BarImage;   // over the bar's main bitmap, which it does not own
  RefPtr<TImage> ExitImage;  // over the bar's exit-button bitmap
  int32_t LayerA = -1;       // overlay layer of BarImage; -1 until first published
  int32_t LayerB = -1;       // of ExitImage
  RefPtr<TCustomNavBar> Bar;  // null without a usable skin
  TRect BarRect, ExitRect;    // screen rectangles of the two images
  float ViewScale = 10;       // bar height in per cent of the area height
  TFloatPoint AnchorPos, AnchorAlign;
  TRect Area;
  bool Placed = false;
  bool MouseOver = false;
  bool InExitZone = false;
  TQorActionInfo Action;  // produced by the current pointer event
  double Duration = 0;    // ms
  bool VideoStyle = false;
  RefPtr<TStringList> ButtonNames;  // the buttons to show, in order
  bool ShowBg = false;
  int32_t Hue = 0;
  TNavBarQuery IsPlaying;
  TNavBarValue OnSeek;
  TNavBarValue OnVolume;
  TNavBarNotify OnPlayPause;
  RefPtr<TFileAccessor> FileAccessor;
  TNavLayerEvent OnLayerA, OnLayerB;

  TNavPanel();

  void SetPlacement(float AViewScale, const TFloatPoint& AAnchorPos, const TFloatPoint& AAnchorAlign,
                    const TRect& AArea);
  // Makes a new bar from the description IniFileName. A description that cannot be read, or a
  // skin the bar refuses, leaves the panel without a bar (logged), never ends the show.
  void Load(const std::u16string& IniFileName, double ADuration, double Volume, bool UseVideoScale,
            bool ExitButton);
  void Update(double ShowTime);
  // X, Y in window pixels; Action is left alone when the panel ignores the event.
  void MouseDown(TMouseButton Button, uint32_t Shift, int32_t X, int32_t Y, TQorActionInfo& ActionOut);
  void MouseMove(uint32_t Shift, int32_t X, int32_t Y, TQorActionInfo& ActionOut);
  void MouseUp(TMouseButton Button, uint32_t Shift, int32_t X, int32_t Y, TQorActionInfo& ActionOut);
  bool HitTest(int32_t X, int32_t Y) const;

  // The bar's callbacks.
  void OnBarChanged(TCustomNavBar* ABar, const TRect& Rect);
  void OnExitChanged(TCustomNavBar* ABar, const TRect& Rect);
  void OnButton(TCustomNavBar* ABar, int32_t Index);
  // The skin file's picture from the show's files; the bar makes of it what it draws, at the
  // size it draws it.
  RefPtr<TImage> OnLoadImage(TCustomNavBar* ABar, const std::u16string& FileName);
  double GetDuration(TCustomNavBar*) { return Duration; }
  bool IsExitZone(TCustomNavBar*) { return InExitZone; }

protected:
  void Dispose() override;

private:
  RefPtr<TCustomNavBar> MakeBar(const std::u16string& IniFileName, bool ExitButton);
  void LayoutBar(TCustomNavBar* ABar, const std::u16string& IniFileName, double Volume, bool UseVideoScale);
  void MouseEvent(TMouseKind Kind, TMouseButton Button, uint32_t Shift, int32_t X, int32_t Y, TQorActionInfo& ActionOut);
};

}  // namespace app
