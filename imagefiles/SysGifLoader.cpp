// The GIF still and frames-atlas loaders.
#include "imagefiles/SysGifLoader.h"

#include <cstring>
#include <optional>

#include "foundation/BaseUtils.h"
#include "foundation/kvByteString.h"
#include "foundation/kvUTF8.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/kvImageTags.h"

namespace app {

namespace {

constinit bool Registered = false;

// Every frame in its cell, transparent pixels filled by the disposal of the frame before.
RefPtr<TDirectBitmap> ComposeAtlas(const std::vector<RefPtr<TImgStore>>& Frames, int32_t W, int32_t H) {
  const int32_t N = int32_t(Frames.size());
  RefPtr<TDirectBitmap> Atlas = New<TDirectBitmap>(W * N, H, PixelFormatA8R8G8B8);
  TGifDisposalRule Rule;
  for (int32_t I = 0; I < N; ++I) {
    TImgStore* F = Frames[size_t(I)].Get();
    const TGifCanvas Cell{Atlas.Get(), I * W, W, H};
    if (F->Bitmap) PasteGifImage(Cell, F->Bitmap.Get(), F->Descriptor.Left, F->Descriptor.Top);
    const TGifFill Fill = Rule.Next(F->Descriptor, F->GraphicsCtrlExt);
    if (Fill.From >= 0) FillGifTransparent(Cell, {Atlas.Get(), Fill.From * W, W, H}, Fill);
    F->Bitmap.Reset();
  }
  return Atlas;
}

}  // namespace

TGifFill TGifDisposalRule::Next(const TGifImageDescriptor& Descriptor, const TGifGraphicsControlExtension& Control) {
  TGifFill Fill;
  if (Index > 0) {
    switch (PrevDisposal) {
      case 0:
      case 1: Fill.From = Index - 1; break;
      case 2:
        Fill.From = Index - 1;
        Fill.Exclude = true;
        Fill.Rect = PrevRect;
        break;
      case 3: Fill.From = RestoreSource; break;
      default: break;
    }
  }
  PrevRect = {Descriptor.Left, Descriptor.Top, Descriptor.Left + Descriptor.Width, Descriptor.Top + Descriptor.Height};
  PrevDisposal = Control.Packedbit >> 2;
  if (PrevDisposal == 1) LatestKept = Index;
  RestoreSource = PrevDisposal == 3 ? LatestKept : -1;
  ++Index;
  return Fill;
}

void PasteGifImage(const TGifCanvas& Dest, TDirectBitmap* Image, int32_t Left, int32_t Top) {
  for (int32_t Y = 0; Y < Image->Height && Top + Y < Dest.Height; ++Y) {
    if (Top + Y < 0) continue;
    const uint32_t* S = Image->Rows32(Y);
    uint32_t* D = Dest.Row(Top + Y);
    for (int32_t X = 0; X < Image->Width && Left + X < Dest.Width; ++X)
      if (Left + X >= 0) D[Left + X] = S[X];
  }
}

void FillGifTransparent(const TGifCanvas& Dest, const TGifCanvas& Source, const TGifFill& Fill) {
  for (int32_t Y = 0; Y < Dest.Height; ++Y) {
    uint32_t* D = Dest.Row(Y);
    const uint32_t* S = Source.Row(Y);
    for (int32_t X = 0; X < Dest.Width; ++X)
      if ((D[X] >> 24) == 0 && !(Fill.Exclude && Fill.Rect.Contains(X, Y))) D[X] = S[X];
  }
}

RefPtr<TSysBitmap> DecodeGifStillLevel(TStream* Stream, int32_t Level, TLevelDecodeCost* Cost) {
  RefPtr<TFPReaderGif> Reader = New<TFPReaderGif>();
  if (!Reader->CheckHeader(Stream)) return nullptr;
  RefPtr<TSysBitmap> Target;
  std::optional<TBoxReducer> Reducer;
  // The rows of an interlaced image come pass by pass, band after band of rows where that holds
  // less: for each band the sums of its level rows (20 bytes a pixel of the level), or, at levels
  // 1 and 2, where that is less, its indices (a byte a pixel of the image), reduced in order once
  // the band is complete. Level 0 takes each row straight.
  std::optional<TScatteredBoxReducer> Passes;
  bool KeepIndices = false;
  int32_t BandRows = 0;   // picture rows of a band; 0 until the plan, then the height for one band
  int32_t LevelRows = 0;  // the level rows of a band
  int32_t Top = 0;       // the band's first picture row
  std::vector<uint8_t> Kept, Came;
  std::vector<uint32_t> Line;
  auto Add = [&](int32_t Y, const uint8_t* Indices) {
    const int32_t W = Reader->FWidth;
    const uint32_t* Pal = Reader->Palette->Data.data();
    for (int32_t X = 0; X < W; ++X) Line[size_t(X)] = Pal[Indices[X]];
    const auto* Pixels = reinterpret_cast<const uint8_t*>(Line.data());
    if (Passes) {
      Passes->AddBgra(Pixels, Y, 0, 1, W);
      return;
    }
    Reducer->AddBgra(Pixels, 0, W);
    Reducer->EndRows(Y);
  };
  // The kept rows of the band, in order.
  auto AddKept = [&] {
    for (size_t I = 0; I < Came.size(); ++I)
      if (Came[I]) Add(Top + int32_t(I), &Kept[I * size_t(Reader->FWidth)]);
    std::fill(Came.begin(), Came.end(), uint8_t(0));
  };
  Reader->BandPlan = [&](int64_t BoundaryBytes) {
    const TBitmapSize Size{Reader->FWidth, Reader->FHeight}, Reduced = ReducedSize(Size, Level);
    KeepIndices = Level == 1 || Level == 2;
    const int64_t RowBytes = KeepIndices ? int64_t(Size.Width) << Level
                                         : TScatteredBoxReducer::RowBytes(Reduced.Width, Level, 4);
    LevelRows = Level == 0                           ? Reduced.Height
                : Cost != nullptr && Cost->BandRows > 0 ? BoundedBandRows(Reduced.Height, Cost->BandRows)
                                                        : LeastHeldBandRows(Reduced.Height, RowBytes, BoundaryBytes);
    BandRows = int32_t(std::min<int64_t>(int64_t(LevelRows) << Level, Size.Height));
    return BandRows;
  };
  Reader->BandDone = [&](int32_t, int32_t Bottom) {
    if (!Target) return;
    if (KeepIndices) {
      AddKept();
    } else if (Passes) {
      Passes->Finish();
      if (Bottom < Reader->FHeight) Passes->StartBand(Bottom >> Level, LevelRows);
    }
    Top = Bottom;
  };
  Reader->RowSink = [&](int32_t Y, const uint8_t* Indices) {
    const int32_t W = Reader->FWidth;
    if (!Target) {
      const TBitmapSize Size{W, Reader->FHeight};
      Target = CreateSysBitmapOfSize(ReducedSize(Size, Level), PixelFormatA8R8G8B8);
      if (Reader->FInterlace && !KeepIndices) {
        Passes.emplace(Size, Level, Target.Get());
        if (BandRows > 0) Passes->StartBand(Top >> Level, LevelRows);
      } else {
        Reducer.emplace(Size, Level, Target.Get());
      }
      if (KeepIndices) {
        Kept.resize(size_t(W) * size_t(BandRows));
        Came.assign(size_t(BandRows), 0);
      }
      Line.resize(size_t(W));
    }
    if (!KeepIndices) {
      Add(Y, Indices);
    } else if (Y >= Top && Y - Top < int32_t(Came.size())) {
      std::memcpy(&Kept[size_t(Y - Top) * size_t(W)], Indices, size_t(W));
      Came[size_t(Y - Top)] = 1;
    }
  };
  RefPtr<TDirectBitmap> None;
  try {
    Reader->ReadFirstImage(Stream, None);
  } catch (...) {
    // Rows that were read stay; the rest of a damaged image is transparent.
  }
  if (Target && KeepIndices) AddKept();
  if (Cost != nullptr) {
    Cost->PeakBytes = Reader->BandBytes + int64_t(Kept.size() + Came.size()) +
                      (Passes ? Passes->PeakBytes() : Reducer ? Reducer->HeldBytes() : 0);
    Cost->Bands = BandRows > 0 ? (Reader->FHeight + BandRows - 1) / BandRows : 1;
  }
  if (Reducer) Reducer->Finish();
  if (Passes) Passes->Finish();
  return Target;
}

RefPtr<TSysBitmap> TGifStillStore::DecodeLevel(int32_t Level) {
  if (!Data) return nullptr;
  Data->SetPosition(Start);
  return DecodeGifStillLevel(Data.Get(), Level);
}

RefPtr<TBitmapStore> LoadGifStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook, bool Atlas) {
  if (Stream == nullptr) return nullptr;
  const int64_t Start = Stream->GetPosition();
  RefPtr<TFPReaderGif> Reader = New<TFPReaderGif>();
  if (!Reader->CheckHeader(Stream)) return nullptr;
  // The first image's size and whether more follow, without decoding: a still larger than what
  // is decoded at opening keeps the file and is decoded at the level asked for.
  {
    RefPtr<TFPReaderGif> Head = New<TFPReaderGif>();
    Head->DescriptorOnly = true;
    RefPtr<TDirectBitmap> None;
    bool Read = false;
    try {
      Read = Head->ReadFirstImage(Stream, None);
    } catch (...) {
    }
    Stream->SetPosition(Start);
    if (!Head->Prepared()) return nullptr;
    const TBitmapSize Size{Head->FWidth, Head->FHeight};
    // A screen larger than the whole atlas allowance (a few bytes of header can claim 4 billion
    // pixels) gives the still instead of a one-frame atlas of that size.
    const bool Animated = Atlas && Read && Head->MoreImages &&
                          int64_t(Head->ScreenWidth()) * Head->ScreenHeight() <= MaxGifAtlasPixels;
    if (!Animated && int64_t(Size.Width) * Size.Height > EagerDecodeArea) {
      RefPtr<TGifStillStore> Store = New<TGifStillStore>(FileName, Size, PixelFormatA8R8G8B8, Hook);
      Store->Data = std::move(Stream);
      Store->Start = Start;
      return Store;
    }
  }
  RefPtr<TDirectBitmap> First;
  try {
    Reader->ReadFirstImage(Stream, First);
  } catch (...) {
  }
  if (!First) return nullptr;
  const int32_t W = Reader->ScreenWidth(), H = Reader->ScreenHeight();

  RefPtr<TDirectBitmap> Picture;
  RefPtr<TTilesTag> Tag;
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
  RefPtr<TBitmapStore> Store = New<TWrapperBitmapStore>(FileName, New<TSysDirectWrapper>(std::move(Picture)), Hook);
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
