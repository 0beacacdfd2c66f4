// The navigation bar as the navigation panel sees it: a strip painted into one 32-bit bitmap
// from a skin description among the show's files, reporting clicks, seeks and volume changes
// through its callbacks; and the replaceable factory through which the panel obtains one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "foundation/kvStrings.h"
#include "imaging/SysBitmap.h"
#include "winapp/kvInputTypes.h"

namespace app {

class TCustomNavBar;

// The largest bar bitmap a skin may lead to: a bar is a strip, made in one piece.
inline constexpr int64_t NavBarMaxPixels = 4096 * 1024;
// Sizes and offsets a skin gives are kept within this magnitude, so that the sums of a bar's
// layout stay far from the integer limits.
inline constexpr int32_t MaxSkinLength = 65536;
inline int32_t SkinLength(int32_t V) { return V < -MaxSkinLength ? -MaxSkinLength : V > MaxSkinLength ? MaxSkinLength : V; }
inline int32_t SkinSize(int32_t V) { return V < 0 ? 0 : V > MaxSkinLength ? MaxSkinLength : V; }

using TNavBarChanged = Method<void(TCustomNavBar* Bar, const TRect& Rect)>;
using TNavBarButton = Method<void(TCustomNavBar* Bar, int32_t Index)>;
using TNavBarQuery = Method<bool(TCustomNavBar* Bar)>;
// Gives a private 32-bit bitmap of a skin file, or null when there is none.
using TNavBarLoadBitmap = Method<void(TCustomNavBar* Bar, const std::u16string& FileName, RefPtr<TSysBitmap>& Bitmap)>;
using TNavBarDuration = Method<double(TCustomNavBar* Bar)>;
using TNavBarValue = Method<void(TCustomNavBar* Bar, double Value)>;
using TNavBarNotify = Method<void(TCustomNavBar* Bar)>;

// Shift bit of a held left button.
inline constexpr uint32_t NavShiftLeftButton = 16;

class TCustomNavBar : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TStringList> Names;    // the buttons the skin defines (made by the subclass)
  std::vector<int32_t> Buttons;  // the buttons to show: indices into Names, in display order
  RefPtr<TSysBitmap> Bitmap;     // "A8R8G8B8"
  RefPtr<TSysBitmap> ExitBitmap;
  float NaturalScale = 0;
  TNavBarChanged OnChanged;
  TNavBarChanged OnExitChanged;
  TNavBarButton OnButton;  // Index: the position in Buttons; -1 play/pause, -2 exit
  TNavBarQuery IsPlaying;
  TNavBarLoadBitmap OnLoadBitmap;
  TNavBarDuration GetDuration;
  TNavBarValue OnSeek;    // milliseconds
  TNavBarValue OnVolume;  // 0..1
  TNavBarNotify OnPlayPause;
  TNavBarQuery IsExitZone;
  bool ShowBg = false;
  int32_t Hue = 0;  // degrees
  RefPtr<TIniFile> Layout;
  std::u16string SkinDir;  // "" or ending with a delimiter

  virtual void LoadLayout(RefPtr<TIniFile> ALayout, const std::u16string& ASkinDir) = 0;
  virtual void SetButtons(std::span<const int32_t> Indices);
  // Pointer input in bitmap pixels: moves, down and up events; the left button presses the
  // bar's buttons.
  virtual void MouseEvent(TMouseButton Button, uint32_t Shift, int32_t X, int32_t Y, TMouseKind Kind) = 0;
  virtual void Update(double ShowTime) = 0;
  virtual void SetVolume(double Volume) = 0;
  virtual void SetWidth(int32_t Width) = 0;
  virtual void SetHeight(int32_t Height) = 0;
  virtual void SetScale(float Scale) = 0;

protected:
  void Dispose() override;
};

// Makes a bar of the kind the skin asks for ("video" or anything else).
using TNavBarCreator = RefPtr<TCustomNavBar> (*)(const std::u16string& Kind);
extern constinit TNavBarCreator CreateNavBarHook;
// A new bar through the installed creator; null when none is installed.
RefPtr<TCustomNavBar> CreateNavBar(const std::u16string& Kind);

}  // namespace app
