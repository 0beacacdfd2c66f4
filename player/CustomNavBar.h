// The navigation bar as the navigation panel sees it: a strip painted into one 32-bit bitmap
// from a skin description among the show's files, reporting clicks, seeks and volume changes
// through its callbacks; the replaceable factory through which the panel obtains one; and the
// way a bar gets the pixels of its skin's pictures, which are files of the show of any size:
// through the sizing function, at the size the bar draws each of them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "foundation/kvStrings.h"
#include "imaging/PictureSizing.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvImage.h"
#include "winapp/kvInputTypes.h"

namespace app {

class TCustomNavBar;

// The largest bar bitmap a skin may lead to: a bar is a strip, made in one piece.
inline constexpr int64_t NavBarMaxPixels = 4096 * 1024;
// The most pixels the pieces of its skin's pictures that one bar keeps may hold together: what a
// bar draws of them lands in its bitmap, so a skin needs a few times that at most.
inline constexpr int64_t NavBarMaxTexturePixels = 4 * NavBarMaxPixels;
// Sizes and offsets a skin gives are kept within this magnitude, so that the sums of a bar's
// layout stay far from the integer limits.
inline constexpr int32_t MaxSkinLength = 65536;
inline int32_t SkinLength(int32_t V) { return V < -MaxSkinLength ? -MaxSkinLength : V > MaxSkinLength ? MaxSkinLength : V; }
inline int32_t SkinSize(int32_t V) { return V < 0 ? 0 : V > MaxSkinLength ? MaxSkinLength : V; }

using TNavBarChanged = Method<void(TCustomNavBar* Bar, const TRect& Rect)>;
using TNavBarButton = Method<void(TCustomNavBar* Bar, int32_t Index)>;
using TNavBarQuery = Method<bool(TCustomNavBar* Bar)>;
// Gives the picture of a skin file (its size known, none of its pixels made yet), or null when
// there is none. The bar asks for pixels through SkinPixels or SkinPart at the size it draws.
using TNavBarLoadImage = Method<RefPtr<TImage>(TCustomNavBar* Bar, const std::u16string& FileName)>;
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
  TNavBarLoadImage OnLoadImage;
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

// A skin picture's pixels as a bar draws them: the part Window of its level of size LevelSize,
// "A8R8G8B8" (shared with the picture's store: read, never written); no bitmap when nothing of
// it is shown.
struct TSkinPixels {
  RefPtr<TSysBitmap> Bitmap;
  TRect Window;
  TBitmapSize LevelSize;
  // R, in the pixels of a picture of size Picture, in Bitmap's pixels.
  TRect FromPicture(const TRect& R, const TBitmapSize& Picture) const;
};
// The pixels of Picture shown at Shown, through the sizing function.
TSkinPixels SkinPixels(TImage* Picture, const TShownSize& Shown);
// The part Part of Picture (in its own pixels) as a bar draws it one to one: a bitmap of the part
// of Part inside the picture, at that part's size (a picture wider than a texture gives its first
// level within the limit, stretched back); null when nothing of Part lies in the picture.
RefPtr<TSysBitmap> SkinPart(TImage* Picture, const TRect& Part);

// Makes a bar of the kind the skin asks for ("video" or anything else).
using TNavBarCreator = RefPtr<TCustomNavBar> (*)(const std::u16string& Kind);
extern constinit TNavBarCreator CreateNavBarHook;
// A new bar through the installed creator; null when none is installed.
RefPtr<TCustomNavBar> CreateNavBar(const std::u16string& Kind);

}  // namespace app
