// The GIF loaders of the image-loader registry: the first image as a still picture, or every
// frame fully composed side by side in one atlas bitmap with the frame timing in a TTilesTag.
// The atlas keeps the file and composes each level it is asked for at that level, frame by
// frame into its cells (none is halved from a finer one): level L of an atlas of N frames on a
// W x H screen is ReducedSize(N W x H, L), cut into N cells of (its width / N) x its height,
// each the frame composed at level L (its reduction cut to the cell).
#pragma once

#include <string>
#include <vector>

#include "foundation/kvStream.h"
#include "imagefiles/GifComposition.h"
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

// The still of a GIF whose first image is larger than what is decoded at opening: the file is
// kept and the image decoded at the first level asked for, its rows reduced as they come.
class TGifStillStore : public TReducingBitmapStore {
  using inherited = TReducingBitmapStore;

public:
  using TReducingBitmapStore::TReducingBitmapStore;
  RefPtr<TSysBitmap> DecodeLevel(int32_t Level) override;
  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override;
};

// The frames atlas: a scan of the images' descriptors at opening gives the frames, their fills
// and their times; every level asked for is composed from the file.
class TGifAtlasStore : public TReducingBitmapStore {
  using inherited = TReducingBitmapStore;

public:
  TBitmapSize Screen;
  std::vector<TGifFill> Fills;  // one per frame of the atlas

  TGifAtlasStore(const std::u16string& Name, const TBitmapSize& AScreen, std::vector<TGifFill> AFills,
                 const TStoreHook& Hook);
  RefPtr<TSysBitmap> DecodeLevel(int32_t Level) override;
  // The frames composed for the part only: each frame's composition of the part's rows and of the
  // columns it takes of the cells is all that is held, beside those later frames are composed
  // over, and the frames after the part's last cell are not read.
  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override;

private:
  // The frames up to cell Last composed at Level for the rows of Part and columns From .. To - 1
  // of a cell, and what of them lies in Part put into Target (Part's bitmap).
  void ComposeCells(int32_t Level, const TRect& Part, TSysBitmap* Target, int32_t Last, int32_t From, int32_t To);
};

// The first image of the GIF file at Stream's position, reduced by 2^Level while its rows are
// decoded, those of an interlaced image pass by pass, band after band of rows where that holds
// less ("A8R8G8B8"), or the part Window of that level (its data decoded no further than the
// part's rows); null when there is no first image. A damaged image keeps the rows read. Cost,
// when given, tells what the decode held beside the level.
RefPtr<TSysBitmap> DecodeGifStillLevel(TStream* Stream, int32_t Level, TLevelDecodeCost* Cost = nullptr,
                                       const TRect& Window = WholeLevel);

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
