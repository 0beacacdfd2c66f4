// The GIF still and frames-atlas loaders.
#include "imagefiles/SysGifLoader.h"

#include "foundation/BaseUtils.h"
#include "foundation/kvByteString.h"
#include "foundation/kvUTF8.h"
#include "imaging/kvImageTags.h"

namespace app {

namespace {

constinit bool Registered = false;

struct TCellRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(int32_t X, int32_t Y) const { return X >= Left && X < Right && Y >= Top && Y < Bottom; }
};

// Every frame in its cell, transparent pixels filled by the disposal of the frame before.
RefPtr<TDirectBitmap> ComposeAtlas(const std::vector<RefPtr<TImgStore>>& Frames, int32_t W, int32_t H) {
  const int32_t N = int32_t(Frames.size());
  RefPtr<TDirectBitmap> Atlas = New<TDirectBitmap>(W * N, H, PixelFormatA8R8G8B8);
  TCellRect PrevRect;
  int32_t PrevDisposal = -1;
  int32_t LatestKept = -1, RestoreSource = -1, NextRestoreSource = -1;
  for (int32_t I = 0; I < N; ++I) {
    TImgStore* F = Frames[size_t(I)].Get();
    const int32_t Cell = I * W;
    if (F->Bitmap) {
      // The frame replaces the pixels of its rectangle, alpha included (clipped to its cell).
      const int32_t L = F->Descriptor.Left, T = F->Descriptor.Top;
      for (int32_t Y = 0; Y < F->Bitmap->Height && T + Y < H; ++Y) {
        const uint32_t* S = F->Bitmap->Rows32(Y);
        uint32_t* D = Atlas->Rows32(T + Y) + Cell;
        for (int32_t X = 0; X < F->Bitmap->Width && L + X < W; ++X) D[L + X] = S[X];
      }
    }
    RestoreSource = NextRestoreSource;
    if (I > 0) {
      int32_t From = -1;
      const TCellRect* Exclude = nullptr;
      switch (PrevDisposal) {
        case 0:
        case 1: From = I - 1; break;
        case 2:
          From = I - 1;
          Exclude = &PrevRect;
          break;
        case 3: From = RestoreSource; break;
        default: break;
      }
      if (From >= 0) {
        for (int32_t Y = 0; Y < H; ++Y) {
          uint32_t* D = Atlas->Rows32(Y) + Cell;
          const uint32_t* S = Atlas->Rows32(Y) + int64_t(From) * W;
          for (int32_t X = 0; X < W; ++X)
            if ((D[X] >> 24) == 0 && !(Exclude && Exclude->Contains(X, Y))) D[X] = S[X];
        }
      }
    }
    PrevRect = {F->Descriptor.Left, F->Descriptor.Top, F->Descriptor.Left + F->Descriptor.Width,
                F->Descriptor.Top + F->Descriptor.Height};
    PrevDisposal = F->GraphicsCtrlExt.Packedbit >> 2;
    if (PrevDisposal == 1) LatestKept = I;
    NextRestoreSource = PrevDisposal == 3 ? LatestKept : -1;
    F->Bitmap.Reset();
  }
  return Atlas;
}

}  // namespace

RefPtr<TBitmapStore> LoadGifStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook, bool Atlas) {
  if (Stream == nullptr) return nullptr;
  RefPtr<TFPReaderGif> Reader = New<TFPReaderGif>();
  if (!Reader->CheckHeader(Stream)) return nullptr;
  RefPtr<TDirectBitmap> First;
  try {
    Reader->ReadFirstImage(Stream, First);
  } catch (...) {
  }
  if (!First) return nullptr;
  const int32_t W = Reader->ScreenWidth(), H = Reader->ScreenHeight();

  RefPtr<TDirectBitmap> Picture;
  RefPtr<TTilesTag> Tag;
  // A screen larger than the whole atlas allowance (a few bytes of header can claim 4 billion
  // pixels) gives the still instead of a one-frame atlas of that size.
  if (!Atlas || !Reader->MoreImages || int64_t(W) * H > MaxGifAtlasPixels) {
    Picture = First;
  } else {
    if (W == 0 || H == 0) return nullptr;
    std::vector<RefPtr<TImgStore>> Frames;
    int32_t Total = 0;
    std::string Times;
    RefPtr<TDirectBitmap> Current = First;
    for (;;) {
      const int32_t Delay = Reader->GraphicsCtrlExt.DelayTime;
      const int32_t Time = Delay == 0 ? 50 : Delay * 10;
      Total += Time;
      if (!Times.empty()) Times += ',';
      Times += UnicodeToUtf8(IntToStr(Time));
      RefPtr<TImgStore> Rec = New<TImgStore>();
      Rec->Descriptor = Reader->Descriptor;
      Rec->GraphicsCtrlExt = Reader->GraphicsCtrlExt;
      Rec->Bitmap = std::move(Current);
      Frames.push_back(std::move(Rec));
      Current.Reset();
      try {
        Reader->ReadFrame(Stream, Current);
      } catch (...) {
        Current.Reset();
      }
      if (!Current) break;
      if (int64_t(W) * H * int64_t(Frames.size() + 1) > MaxGifAtlasPixels) {
        Current.Reset();
        break;
      }
    }
    const int32_t N = int32_t(Frames.size());
    Picture = ComposeAtlas(Frames, W, H);
    Tag = New<TTilesTag>(nullptr);
    Tag->FrameCount = N;
    Tag->Columns = N;
    Tag->Rows = 1;
    Tag->TileWidth = W;
    Tag->TileHeight = H;
    Tag->Duration = Total;
    Tag->FrameTime = Total / N;
    Tag->FrameTimes = TByteString::FromString(Times);
    Tag->LoopCount = Reader->LoopCount;
  }
  RefPtr<TSysDirectWrapper> Wrapper = New<TSysDirectWrapper>(Picture.Get(), true);
  RefPtr<TBitmapStore> Store = New<TWrapperBitmapStore>(FileName, Wrapper.Get(), true, Hook);
  if (Tag) Store->AddTag(Tag.Get());
  return Store;
}

RefPtr<TBitmapStore> LoadGifStill(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook) {
  return LoadGifStore(std::move(Stream), FileName, Hook, false);
}

RefPtr<TBitmapStore> LoadGifFirstFrame(RefPtr<TStream> Stream, const std::u16string& FileName,
                                       const TStoreHook& Hook) {
  return LoadGifStore(std::move(Stream), FileName, Hook, false);
}

RefPtr<TBitmapStore> LoadGifAtlas(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook) {
  return LoadGifStore(std::move(Stream), FileName, Hook, true);
}

void Initialize_SysGifLoader() {
  if (Registered) return;
  Registered = true;
  RegisterImageLoader(&LoadGifStill, {u".gif"});
  RegisterImageLoader(&LoadGifFirstFrame, {u".gif_first_frame"});
  RegisterImageLoader(&LoadGifAtlas, {u".gif|framesatlas"});
}

}  // namespace app
