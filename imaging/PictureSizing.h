// How large a picture is made: the one place that turns the size a picture is shown at into the
// level of its store and the part of that level to make. Every picture that reaches the screen,
// a printer or a dialog is asked for here, with the size in device pixels it takes there, so
// that no route costs more than what it shows, whatever size the file announces. Stores that
// make their levels from another picture (a mask, a shadow, a rotated or stretched picture) ask
// their source here too, at the size of the level they make.
// tools/check-level-requests.sh fails the build's checks when product code asks a store for a
// level by number instead.
#pragma once

#include <cstdint>

#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/kvImage.h"

namespace app {

// How a picture is shown. Width x Height: the device pixels the whole picture takes, after
// scale, rotation and zoom (not positive or not finite: not known, and the picture is made at
// the finest level within the texture limit). Visible: the part of those pixels that is seen,
// in the same pixels (WholeLevel: all of it); what lies outside it is not made.
struct TShownSize {
  double Width = 0;
  double Height = 0;
  TRect Visible = WholeLevel;
};

// Shown at its own size, all of it: a picture whose pixels are drawn one to one (an icon, a
// glyph), within the texture limit still.
TShownSize NaturalSize(const TBitmapSize& Picture);
// Shown at most Width x Height (a box it is fitted into, its aspect kept): the size it takes
// there, never more than its own.
TShownSize FittedSize(const TBitmapSize& Picture, double Width, double Height);

// The level of a picture to make and the part of it.
struct TPictureLevel {
  int32_t Level = 0;
  TBitmapSize Size;  // the level's size
  TRect Window;      // the visible part, in the level's pixels (the whole level when all is seen)
  bool Whole() const { return Window.Left == 0 && Window.Top == 0 && Window.Right == Size.Width && Window.Bottom == Size.Height; }
};

// The level a picture of size Picture is made at, shown Width x Height: the coarsest whose sides
// still cover that size, moved to the first within MaxLevelSide (level 0 then when the size is
// not known). The only place that chooses a level.
int32_t LevelForShownSize(const TBitmapSize& Picture, double Width, double Height);
// The level and the part of it for Shown.
TPictureLevel ChoosePictureLevel(const TBitmapSize& Picture, const TShownSize& Shown);

// A picture's pixels as asked for: Bitmap is the level Level (held by the store too, in Format
// when one is asked) or, when only a part is seen, that part of it as a bitmap of its own,
// lying at Window in the level. Null Bitmap: nothing of it is seen.
struct TShownPixels {
  RefPtr<TBitmap> Bitmap;
  int32_t Level = 0;
  TRect Window;
};

// The pixels of Store's picture shown at Shown, in Format and of Class when given (null: the
// level's own). A part is decoded by itself where the store can (StoreLevelWindow).
TShownPixels ShownPixels(TBitmapStore* Store, const TShownSize& Shown, TPixelFormat* Format = nullptr,
                         const TBitmapClass* Class = nullptr);
// The same for an image (null: nothing).
TShownPixels ShownPixels(TImage* Image, const TShownSize& Shown, TPixelFormat* Format = nullptr,
                         const TBitmapClass* Class = nullptr);

}  // namespace app
