// The GIF loaders of the image-loader registry: the first image as a still picture, or every
// frame fully composed side by side in one atlas bitmap with the frame timing in a TTilesTag.
#pragma once

#include <string>

#include "foundation/kvStream.h"
#include "imagefiles/kvFPReadGIF.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"

namespace app {

// The atlas holds at most this many pixels; longer animations are cut at the last whole frame.
inline constexpr int64_t MaxGifAtlasPixels = 52428800;

// The record of one frame while an atlas is built.
class TImgStore : public TRefObject {
  using inherited = TRefObject;

public:
  TGifImageDescriptor Descriptor{};
  TGifGraphicsControlExtension GraphicsCtrlExt{};
  RefPtr<TDirectBitmap> Bitmap;

protected:
  void Dispose() override {
    Bitmap.Reset();
    inherited::Dispose();
  }
};

// How GIF frames are composed, shared by the atlas and the clip source so that one file looks
// the same in each: a frame is its image pasted over a transparent screen, with the pixels it
// leaves transparent filled by what the disposal of the frame before it leaves.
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

// A screen-sized window onto a bitmap: a cell of the atlas, or a whole picture.
struct TGifCanvas {
  TDirectBitmap* Bitmap = nullptr;
  int32_t Left = 0;
  int32_t Width = 0, Height = 0;
  uint32_t* Row(int32_t Y) const { return Bitmap->Rows32(Y) + Left; }
};

// The image's pixels replace the canvas's at (Left, Top), alpha included; what falls outside the
// canvas is cut off.
void PasteGifImage(const TGifCanvas& Dest, TDirectBitmap* Image, int32_t Left, int32_t Top);
// The canvas's transparent pixels taken from the source canvas, as the fill says (its From is
// not looked at).
void FillGifTransparent(const TGifCanvas& Dest, const TGifCanvas& Source, const TGifFill& Fill);

// The still of a GIF whose first image is larger than what is decoded at opening: the file is
// kept and the image decoded at the first level asked for, its rows reduced as they come.
class TGifStillStore : public TReducingBitmapStore {
  using inherited = TReducingBitmapStore;

public:
  using TReducingBitmapStore::TReducingBitmapStore;
  RefPtr<TSysBitmap> DecodeLevel(int32_t Level) override;
};

// The first image of the GIF file at Stream's position, reduced by 2^Level while its rows are
// decoded, those of an interlaced image pass by pass, band after band of rows where that holds
// less ("A8R8G8B8"); null when there is no first image. A damaged image keeps the rows read.
// Cost, when given, tells what the decode held beside the level.
RefPtr<TSysBitmap> DecodeGifStillLevel(TStream* Stream, int32_t Level, TLevelDecodeCost* Cost = nullptr);

RefPtr<TBitmapStore> LoadGifStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook, bool Atlas);
RefPtr<TBitmapStore> LoadGifStill(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook);
RefPtr<TBitmapStore> LoadGifFirstFrame(RefPtr<TStream> Stream, const std::u16string& FileName,
                                       const TStoreHook& Hook);
RefPtr<TBitmapStore> LoadGifAtlas(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook);

void Initialize_SysGifLoader();

}  // namespace app
