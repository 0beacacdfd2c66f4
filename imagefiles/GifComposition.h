// How GIF frames are composed, shared by the atlas and the clip source so that one file looks
// the same in each, at any level: a frame is its image laid over what the disposal of the frame
// before it leaves. At level 0 an image's pixels replace the screen's, a transparent one leaving
// what it is filled from; at level L (each side halved L times, rounded up) the image's rows are
// box-reduced on the screen's grid of 2^L-pixel blocks as they are decoded, and each reduced
// pixel, as transparent as the part of its block the image leaves clear, is laid over what is
// below it. No image is ever held at more than the level's size.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/kvStream.h"
#include "imagefiles/kvFPReadGIF.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"

namespace app {

struct TGifRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(int32_t X, int32_t Y) const { return X >= Left && X < Right && Y >= Top && Y < Bottom; }
};

// Where a frame's transparent pixels come from.
struct TGifFill {
  int32_t From = -1;     // the frame whose composed picture fills them; -1 none
  bool Exclude = false;  // Rect stays transparent (the frame before was restored to background)
  TGifRect Rect;
};

// The disposal rules, frame after frame in file order: 0 or 1 keep the frame before, 2 restores
// its rectangle to the background, 3 restores what the latest kept frame (disposal exactly 1)
// showed.
class TGifDisposalRule {
public:
  // The fill of the next frame, whose descriptor and graphic control are given.
  TGifFill Next(const TGifImageDescriptor& Descriptor, const TGifGraphicsControlExtension& Control);

private:
  int32_t Index = 0;
  int32_t PrevDisposal = -1;
  TGifRect PrevRect;
  int32_t LatestKept = -1;
  int32_t RestoreSource = -1;
};

// A window onto a 32-bit bitmap (a TDirectBitmap or a TSysBitmap): a cell of an atlas, or a
// whole screen, at the level it is composed at, or a part of one: its pixel (0, 0) is pixel
// (X0, Y0) of the screen at that level, and what is composed outside it is left out.
struct TGifCanvas {
  TBitmap* Bitmap = nullptr;
  int32_t Left = 0;
  int32_t Width = 0, Height = 0;
  int32_t Top = 0;          // the bitmap's row of the canvas's first
  int32_t X0 = 0, Y0 = 0;   // the screen's pixel the canvas starts at
  uint32_t* Row(int32_t Y) const;
  void Clear() const;
};

// Where the reduction of one image lies: its pixels start at (ImageX, ImageY) of a box of
// Width x Height pixels, transparent elsewhere, whose top-left pixel is (Left, Top) of the
// screen (a corner of the level's block grid, so that the box's reduction is the screen's).
struct TGifBox {
  int32_t Left = 0, Top = 0;
  int32_t Width = 0, Height = 0;
  int32_t ImageX = 0, ImageY = 0;
  int32_t Columns = 0, Rows = 0;  // the image's pixels within the box (the screen cuts the rest)
  bool Empty() const { return Columns <= 0 || Rows <= 0; }
};

// The box of an image that is a picture of its own (a still), and of one on a screen at Level.
TGifBox GifStillBox(int32_t Width, int32_t Height);
TGifBox GifScreenBox(const TGifImageDescriptor& Descriptor, const TBitmapSize& Screen, int32_t Level);

// Reduces the image a reader decodes next by 2^Level while its rows come (the reader's row sink
// is this object's until it is destroyed): those of an interlaced image pass by pass, their sums
// kept for the whole level (20 bytes a pixel of it), or, at a level of more than a sixteenth of
// the image's pixels, where that is more, the image's indices (a byte a pixel) until the last
// pass, then reduced in order. Only the part of the box's reduction within Part (pixels of the
// screen at the level; the whole box by default) is made, the rows and columns outside it not
// summed nor kept. The target is "A8R8G8B8" (straight alpha), made at the first row.
class TGifImageReducer {
public:
  // Screen: null for a still (the box is the image), else the screen the image lies on.
  TGifImageReducer(TFPReaderGif* Reader, int32_t Level, const TBitmapSize* Screen, const TRect& Part = WholeLevel);
  ~TGifImageReducer();
  TGifImageReducer(const TGifImageReducer&) = delete;
  TGifImageReducer& operator=(const TGifImageReducer&) = delete;

  // The reduction of what came; null when no row came (or nothing of the box lies in the part).
  // Complete: every row of the image came, and the box's rows past it are transparent (otherwise
  // the blocks keep what they got).
  RefPtr<TSysBitmap> Finish(bool Complete);
  const TGifBox& Box() const { return FBox; }
  // The pixel of the screen at the level where the reduction's first lies.
  TPoint Origin() const { return {(FBox.Left >> Level) + FPart.Left, (FBox.Top >> Level) + FPart.Top}; }

private:
  TFPReaderGif* Reader;
  int32_t Level;
  std::optional<TBitmapSize> Screen;
  TRect FAsked;  // the part asked for, of the screen at the level
  TGifBox FBox;
  TRect FPart;    // the part of the box's reduction made
  TRect FSource;  // and the box's pixels it takes
  bool Started = false;
  RefPtr<TSysBitmap> Target;
  std::optional<TBoxReducer> Ordered;
  std::optional<TScatteredBoxReducer> Scattered;
  bool KeepIndices = false;
  // The indices of an interlaced image kept until its last pass: its rows from KeptTop on, of the
  // columns the part takes.
  std::vector<uint8_t> Kept, Came;
  int32_t KeptTop = 0;
  std::vector<uint32_t> Line;       // a row of the box, transparent around the image
  int32_t NextRow = 0;              // the next box row an ordered reducer takes

  void Start();
  void Take(int32_t Y, const uint8_t* Indices);
  void Add(int32_t Y, const uint8_t* Indices);
  void AddClearRows(int32_t From, int32_t To);
  // The image's columns whose indices are kept: First .. First + Count - 1.
  int32_t KeptFirst() const;
  int32_t KeptCount() const;
};

// Composes the image the reader reads next (the stream is where it starts) onto Dest at Level,
// in place: when HasBase Dest holds the picture Fill says the image's transparent pixels come
// from, else it is cleared first. An image that cannot be read or decoded leaves what its fill
// leaves. Only Dest's part of the screen is made: what the image holds for it is all that is
// kept while it is decoded. False when no image was there (the trailer, or a descriptor the
// reader refuses).
bool ComposeGifImage(TFPReaderGif* Reader, TStream* Stream, const TGifCanvas& Dest, bool HasBase, const TGifFill& Fill,
                     int32_t Level, const TBitmapSize& Screen);

}  // namespace app
