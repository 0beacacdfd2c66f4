// The GIF still and frames-atlas loaders.
#include "imagefiles/SysGifLoader.h"

#include <cstring>
#include <utility>

#include "foundation/BaseUtils.h"
#include "foundation/kvByteString.h"
#include "foundation/kvUTF8.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/kvImageTags.h"

namespace app {

namespace {

constinit bool Registered = false;

int32_t DelayMsOf(const TGifGraphicsControlExtension& Control) {
  return Control.DelayTime == 0 ? 50 : Control.DelayTime * 10;
}

// The atlas of an animation: its frames' descriptors are read (no image is decoded) for their
// fills and times, as many frames as MaxGifAtlasPixels holds; null when the first image is
// refused or the screen is empty.
RefPtr<TBitmapStore> LoadAtlasStore(RefPtr<TStream> Stream, int64_t Start, const std::u16string& FileName,
                                    const TStoreHook& Hook) {
  RefPtr<TFPReaderGif> Reader = New<TFPReaderGif>();
  Reader->DescriptorOnly = true;
  RefPtr<TDirectBitmap> None;
  try {
    Reader->ReadFirstImage(Stream, None);
  } catch (...) {
  }
  const int32_t W = Reader->ScreenWidth(), H = Reader->ScreenHeight();
  if (!Reader->Prepared() || W == 0 || H == 0) return nullptr;
  TGifDisposalRule Rule;
  std::vector<TGifFill> Fills;
  int32_t Total = 0;
  std::string Times;
  for (;;) {
    const int32_t Time = DelayMsOf(Reader->GraphicsCtrlExt);
    Total += Time;
    if (!Times.empty()) Times += ',';
    Times += UnicodeToUtf8(IntToStr(Time));
    Fills.push_back(Rule.Next(Reader->Descriptor, Reader->GraphicsCtrlExt));
    if (int64_t(W) * H * int64_t(Fills.size() + 1) > MaxGifAtlasPixels) break;
    try {
      Reader->ReadFrame(Stream, None);
    } catch (...) {
      break;
    }
    if (!Reader->Prepared()) break;
  }
  const int32_t N = int32_t(Fills.size());
  RefPtr<TGifAtlasStore> Store = New<TGifAtlasStore>(FileName, TBitmapSize{W, H}, std::move(Fills), Hook);
  Store->Data = std::move(Stream);
  Store->Start = Start;
  RefPtr<TTilesTag> Tag = New<TTilesTag>(nullptr);
  Tag->FrameCount = N;
  Tag->Columns = N;
  Tag->Rows = 1;
  Tag->TileWidth = W;
  Tag->TileHeight = H;
  Tag->Duration = Total;
  Tag->FrameTime = Total / N;
  Tag->FrameTimes = TByteString::FromString(Times);
  Tag->LoopCount = Reader->LoopCount;
  Store->AddTag(Tag.Get());
  return Store;
}

}  // namespace

TGifAtlasStore::TGifAtlasStore(const std::u16string& Name, const TBitmapSize& AScreen, std::vector<TGifFill> AFills,
                               const TStoreHook& Hook)
    : TReducingBitmapStore(Name, {AScreen.Width * int32_t(AFills.size()), AScreen.Height}, PixelFormatA8R8G8B8, Hook),
      Screen(AScreen),
      Fills(std::move(AFills)) {
  DecodesEveryLevel = true;
}

RefPtr<TSysBitmap> TGifAtlasStore::DecodeLevel(int32_t Level) { return DecodeLevelWindow(Level, WholeLevel); }

RefPtr<TSysBitmap> TGifAtlasStore::DecodeLevelWindow(int32_t Level, const TRect& Window) {
  if (!Data || Fills.empty()) return nullptr;
  const TBitmapSize Picture{Params.Width, Params.Height};
  const TRect Part = LevelWindow(Picture, Level, Window);
  if (Part.Right <= Part.Left) return nullptr;
  RefPtr<TSysBitmap> Target = CreateSysBitmapOfSize({Part.Width(), Part.Height()}, PixelFormatA8R8G8B8);
  const int32_t N = int32_t(Fills.size()), CellWidth = ReducedSize(Picture, Level).Width / N;
  if (!Target || CellWidth < 1) return Target;
  // The cells the part meets (the columns right of the last are transparent), and the columns of a
  // cell the frames are composed for: those the part takes of each cell, as one stretch, or two
  // when it takes the end of a cell and the start of the next and they do not meet.
  const int32_t First = Part.Left / CellWidth, Last = std::min(N - 1, (Part.Right - 1) / CellWidth);
  if (First > Last) return Target;
  const int32_t A = Part.Left - First * CellWidth, B = std::min(Part.Right - Last * CellWidth, CellWidth);
  if (First == Last)
    ComposeCells(Level, Part, Target.Get(), Last, A, B);
  else if (Last - First >= 2 || A <= B)
    ComposeCells(Level, Part, Target.Get(), Last, 0, CellWidth);
  else
    for (const auto& [From, To] : {std::pair{A, CellWidth}, std::pair{0, B}}) ComposeCells(Level, Part, Target.Get(), Last, From, To);
  return Target;
}

void TGifAtlasStore::ComposeCells(int32_t Level, const TRect& Part, TSysBitmap* Target, int32_t Last, int32_t From,
                                  int32_t To) {
  const int32_t N = int32_t(Fills.size()), CellWidth = ReducedExtent(Params.Width, Level) / N;
  const int32_t Width = To - From, Height = Part.Bottom - Part.Top;
  RefPtr<TFPReaderGif> Reader = New<TFPReaderGif>();
  Reader->DescriptorOnly = true;
  RefPtr<TDirectBitmap> None;
  Data->SetPosition(Start);
  Reader->ReadFirstImage(Data.Get(), None);
  Reader->DescriptorOnly = false;
  Data->SetPosition(Reader->ImagesStart);
  // The frame each is a base of last (-1: none): its composition is kept until then.
  std::vector<int32_t> LastUse(size_t(N), -1);
  for (int32_t I = 0; I <= Last; ++I)
    if (Fills[size_t(I)].From >= 0) LastUse[size_t(Fills[size_t(I)].From)] = I;
  std::vector<TGifCanvas> Canvas(static_cast<size_t>(N));
  std::vector<RefPtr<TSysBitmap>> Own(static_cast<size_t>(N));  // the compositions not made in the target
  for (int32_t I = 0; I <= Last; ++I) {
    // The cell's columns within the part: a cell that shows just these is composed in the target.
    const int32_t CellLeft = I * CellWidth;
    const int32_t InFrom = std::clamp(Part.Left - CellLeft, 0, CellWidth), InTo = std::clamp(Part.Right - CellLeft, 0, CellWidth);
    TGifCanvas& C = Canvas[size_t(I)];
    if (InFrom == From && InTo == To) {
      C = {Target, CellLeft + From - Part.Left, Width, Height, 0, From, Part.Top};
    } else {
      Own[size_t(I)] = CreateSysBitmap(Width, Height, PixelFormatA8R8G8B8);
      C = {Own[size_t(I)].Get(), 0, Width, Height, 0, From, Part.Top};
    }
    const TGifFill& Fill = Fills[size_t(I)];
    if (Fill.From >= 0) {
      const TGifCanvas& Base = Canvas[size_t(Fill.From)];
      for (int32_t Y = 0; Y < Height; ++Y) std::memcpy(C.Row(Y), Base.Row(Y), size_t(Width) * 4);
    }
    // Frames the scan found and the file no longer gives stay transparent.
    const bool More = ComposeGifImage(Reader.Get(), Data.Get(), C, Fill.From >= 0, Fill, Level, Screen);
    const int32_t Shown = std::min(InTo, To) - std::max(InFrom, From);
    if (Own[size_t(I)] && Shown > 0) {
      const int32_t X = std::max(InFrom, From);
      for (int32_t Y = 0; Y < Height; ++Y)
        std::memcpy(Target->Row32(Y) + (CellLeft + X - Part.Left), C.Row(Y) + (X - From), size_t(Shown) * 4);
    }
    for (int32_t J = 0; J <= I; ++J)
      if (LastUse[size_t(J)] <= I) Own[size_t(J)].Reset();
    if (!More) break;
  }
}

RefPtr<TSysBitmap> DecodeGifStillLevel(TStream* Stream, int32_t Level, TLevelDecodeCost* Cost, const TRect& Window) {
  RefPtr<TFPReaderGif> Reader = New<TFPReaderGif>();
  if (!Reader->CheckHeader(Stream)) return nullptr;
  RefPtr<TSysBitmap> Target;
  std::optional<TBoxReducer> Reducer;
  // The rows of an interlaced image come pass by pass, band after band of rows where that holds
  // less: for each band the sums of its level rows (20 bytes a pixel of the level), or, at levels
  // 1 and 2, where that is less, its indices (a byte a pixel of the image), reduced in order once
  // the band is complete. Level 0 takes each row straight. Only the part Window of the level is
  // made: the rows and columns of its blocks.
  std::optional<TScatteredBoxReducer> Passes;
  bool KeepIndices = false;
  TRect Part, Source;    // the part of the level, and its source pixels
  int32_t BandRows = 0;   // picture rows of a band; 0 until the plan, then the height for one band
  int32_t LevelRows = 0;  // the level rows of a band
  int32_t Top = 0;       // the band's first picture row
  std::vector<uint8_t> Kept, Came;
  std::vector<uint32_t> Line;  // a row of the image, its pixels in the part's columns
  auto Columns = [&] { return Source.Right - Source.Left; };
  // Row Y, its indices from the part's first column on.
  auto Add = [&](int32_t Y, const uint8_t* Indices) {
    const uint32_t* Pal = Reader->Palette->Data.data();
    for (int32_t X = 0, N = Columns(); X < N; ++X) Line[size_t(Source.Left + X)] = Pal[Indices[X]];
    const auto* Pixels = reinterpret_cast<const uint8_t*>(Line.data());
    if (Passes) {
      Passes->AddBgra(Pixels, Y, Source.Left, 1, Columns());
      return;
    }
    Reducer->AddBgra(Pixels + size_t(Source.Left) * 4, Source.Left, Columns());
    Reducer->EndRows(Y);
  };
  // The kept rows of the band, in order.
  auto AddKept = [&] {
    for (size_t I = 0; I < Came.size(); ++I)
      if (Came[I]) Add(Top + int32_t(I), &Kept[I * size_t(Columns())]);
    std::fill(Came.begin(), Came.end(), uint8_t(0));
  };
  Reader->RowsWanted = [&](int32_t& First, int32_t& End) {
    const TBitmapSize Size{Reader->FWidth, Reader->FHeight};
    Part = LevelWindow(Size, Level, Window);
    Source = WindowSource(Size, Level, Window);
    First = Top = Source.Top;
    End = Source.Bottom;
  };
  Reader->BandPlan = [&](int64_t BoundaryBytes) {
    const int32_t Rows = Part.Bottom - Part.Top;
    KeepIndices = Level == 1 || Level == 2;
    const int64_t RowBytes = KeepIndices ? int64_t(Columns()) << Level
                                         : TScatteredBoxReducer::RowBytes(Part.Right - Part.Left, Level, 4);
    LevelRows = Level == 0                              ? Rows
                : Cost != nullptr && Cost->BandRows > 0 ? BoundedBandRows(Rows, Cost->BandRows)
                                                        : LeastHeldBandRows(Rows, RowBytes, BoundaryBytes);
    BandRows = int32_t(std::min<int64_t>(int64_t(LevelRows) << Level, Source.Bottom - Source.Top));
    return BandRows;
  };
  int32_t BandsDone = 0;
  Reader->BandDone = [&](int32_t, int32_t Bottom) {
    if (!Target) return;
    ++BandsDone;
    if (KeepIndices) {
      AddKept();
    } else if (Passes) {
      Passes->Finish();
      if (Bottom < Source.Bottom) Passes->StartBand(BandsDone * LevelRows, LevelRows);
    }
    Top = Bottom;
  };
  Reader->RowSink = [&](int32_t Y, const uint8_t* Indices) {
    if (!Target) {
      const TBitmapSize Size{Reader->FWidth, Reader->FHeight};
      Target = CreateSysBitmapOfSize({Part.Right - Part.Left, Part.Bottom - Part.Top}, PixelFormatA8R8G8B8);
      if (Reader->FInterlace && !KeepIndices) {
        Passes.emplace(Size, Level, Target.Get(), Part);
        if (BandRows > 0) Passes->StartBand(BandsDone * LevelRows, LevelRows);
      } else {
        Reducer.emplace(Size, Level, Target.Get(), false, false, Part);
      }
      if (KeepIndices) {
        Kept.resize(size_t(Columns()) * size_t(BandRows));
        Came.assign(size_t(BandRows), 0);
      }
      Line.resize(size_t(Reader->FWidth));
    }
    if (!KeepIndices) {
      Add(Y, Indices + Source.Left);
    } else if (Y >= Top && Y - Top < int32_t(Came.size())) {
      std::memcpy(&Kept[size_t(Y - Top) * size_t(Columns())], Indices + Source.Left, size_t(Columns()));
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
    Cost->Bands = BandRows > 0 ? (Source.Bottom - Source.Top + BandRows - 1) / BandRows : 1;
  }
  if (Reducer) Reducer->Finish();
  if (Passes) Passes->Finish();
  return Target;
}

RefPtr<TSysBitmap> TGifStillStore::DecodeLevel(int32_t Level) { return DecodeLevelWindow(Level, WholeLevel); }

RefPtr<TSysBitmap> TGifStillStore::DecodeLevelWindow(int32_t Level, const TRect& Window) {
  if (!Data) return nullptr;
  Data->SetPosition(Start);
  return DecodeGifStillLevel(Data.Get(), Level, nullptr, Window);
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
    if (Animated) return LoadAtlasStore(std::move(Stream), Start, FileName, Hook);
    if (int64_t(Size.Width) * Size.Height > EagerDecodeArea) {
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
  return New<TWrapperBitmapStore>(FileName, New<TSysDirectWrapper>(std::move(First)), Hook);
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
