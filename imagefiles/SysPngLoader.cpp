// The PNG loader and store.
#include "imagefiles/SysPngLoader.h"

#include <cstring>
#include <optional>

#include "imagefiles/SysPngUtils.h"
#include "imaging/SysBoxReduce.h"

namespace app {

namespace {

constinit bool Registered = false;

// Grey samples of 1, 2 or 4 bits unpacked to bytes through the ramp the converter uses.
class TGreyUnpacker {
public:
  explicit TGreyUnpacker(int32_t BitDepth) : FDepth(BitDepth) {
    const int32_t Levels = (1 << BitDepth) - 1, PerByte = 8 / BitDepth;
    for (int32_t B = 0; B < 256; ++B)
      for (int32_t I = 0; I < PerByte; ++I) {
        const int32_t S = (B >> (8 - BitDepth * (I + 1))) & Levels;
        FTable[size_t(B) * 8 + size_t(I)] = uint8_t(S * 255 / Levels);
        FByteSum[B] = uint16_t(FByteSum[B] + S * 255 / Levels);
      }
  }
  void Unpack(const uint8_t* Src, int32_t Width, uint8_t* Out) const {
    const int32_t PerByte = 8 / FDepth, Whole = Width / PerByte;
    for (int32_t I = 0; I < Whole; ++I)
      for (int32_t K = 0; K < PerByte; ++K) Out[I * PerByte + K] = FTable[size_t(Src[I]) * 8 + size_t(K)];
    for (int32_t X = Whole * PerByte; X < Width; ++X) Out[X] = FTable[size_t(Src[Whole]) * 8 + size_t(X - Whole * PerByte)];
  }

  // A row into the reducer. When a block of the level holds whole bytes, each byte counts by the
  // sum of its samples (a table per byte value) instead of being unpacked.
  void Add(const uint8_t* Src, int32_t Width, TBoxReducer& R, uint8_t* Line) const {
    const int32_t PerByte = 8 / FDepth, Block = 1 << std::min(R.Level(), 20);
    if (Block % PerByte != 0) {
      Unpack(Src, Width, Line);
      R.AddGrey(Line, 0, Width);
      return;
    }
    const int32_t BytesPerBlock = Block / PerByte, Whole = Width / PerByte;
    for (int32_t B0 = 0, Column = 0; B0 < Whole; B0 += BytesPerBlock, ++Column) {
      const int32_t B1 = std::min(B0 + BytesPerBlock, Whole);
      uint64_t Sum = 0;
      for (int32_t B = B0; B < B1; ++B) Sum += FByteSum[Src[B]];
      R.AddGreySum(Column, Sum, (B1 - B0) * PerByte);
    }
    // The samples of a last byte that the row fills only in part.
    const int32_t Done = Whole * PerByte;
    if (Done < Width) {
      for (int32_t X = Done; X < Width; ++X) Line[X] = FTable[size_t(Src[Whole]) * 8 + size_t(X - Done)];
      R.AddGrey(Line + Done, Done, Width - Done);
    }
  }

private:
  int32_t FDepth;
  uint8_t FTable[256 * 8] = {};
  uint16_t FByteSum[256] = {};
};

// The rows of one decode into the bitmap of a part of one level (the whole level, or a window of
// it): straight into its rows at level 0, through a box reducer below that; an interlaced
// picture's passes through a reducer that takes rows in any order, so that it is never held whole
// either, band after band of level rows as the decoder goes over the data again (the sums of one
// band held at a time). The decoder hands over only the rows the part takes. The bitmap is made
// with the first row (by then the chunks that decide the format have been read). A picture the
// bitmap cannot take (a palette image without its palette, a size beyond memory) leaves no bitmap.
class TLevelTarget {
public:
  // AskedBandRows: level rows of a band of an interlaced picture (0: those that hold the least).
  TLevelTarget(int32_t Level, const TRect& Window, int32_t AskedBandRows)
      : FLevel(Level), FAskedWindow(Window), FAskedBandRows(AskedBandRows) {}

  void Take(TPNGObject* Png, int32_t Y, int32_t X0, int32_t Step, const uint8_t* Row, const uint8_t* Alpha) {
    if (FFailed) return;
    try {
      if (!FBitmap) Start(Png);
      if (Step != 1 || FPasses) {
        // A row of an interlaced picture, whole or a pass's every Step-th pixel: converted in
        // place, then straight into the level-0 bitmap or into the reducer.
        FRows->Convert(Row, Alpha, FLine.data());
        const int32_t Bytes = FBitmap->PixelFormat->BytesPerPixel, Count = (FWidth - X0 + Step - 1) / Step;
        if (!FPasses) {
          uint8_t* D = FBitmap->Row8(Y - FSource.Top);
          const int32_t First = X0 >= FSource.Left ? X0 : X0 + (FSource.Left - X0 + Step - 1) / Step * Step;
          for (int32_t X = First; X < FSource.Right; X += Step)
            std::memcpy(D + size_t(X - FSource.Left) * Bytes, &FLine[size_t(X) * Bytes], size_t(Bytes));
        } else if (Bytes == 4) {
          FPasses->AddBgra(FLine.data(), Y, X0, Step, Count);
        } else {
          FPasses->AddBgr(FLine.data(), Y, X0, Step, Count);
        }
        return;
      }
      const int32_t X = FSource.Left, N = FSource.Right - FSource.Left;
      if (!FReducer) {
        const int32_t Bytes = FBitmap->PixelFormat->BytesPerPixel;
        if (N == FWidth) {
          FRows->Convert(Row, Alpha, FBitmap->Row8(Y - FSource.Top));
        } else {
          FRows->Convert(Row, Alpha, FLine.data());
          std::memcpy(FBitmap->Row8(Y - FSource.Top), &FLine[size_t(X) * Bytes], size_t(N) * Bytes);
        }
        return;
      }
      if (FRaw) {
        if (FBitmap->PixelFormat->BytesPerPixel == 4)
          FReducer->AddRgba(Row + size_t(X) * 4, X, N);
        else
          FReducer->AddRgb(Row + size_t(X) * 3, X, N);
      } else if (FGreyBytes) {
        FReducer->AddGrey(Row + X, X, N);
      } else if (FGrey) {
        FGrey->Add(Row, FWidth, *FReducer, FLine.data());
      } else {
        FRows->Convert(Row, Alpha, FLine.data());
        const int32_t Bytes = FBitmap->PixelFormat->BytesPerPixel;
        if (Bytes == 4)
          FReducer->AddBgra(&FLine[size_t(X) * 4], X, N);
        else
          FReducer->AddBgr(&FLine[size_t(X) * 3], X, N);
      }
      FReducer->EndRows(Y);
    } catch (...) {
      Fail();
    }
  }

  // The picture rows the part takes.
  void WantedRows(TPNGObject* Png, int32_t& First, int32_t& End) {
    const TRect S = WindowSource({Png->Width(), Png->Height()}, FLevel, FAskedWindow);
    First = S.Top;
    End = S.Bottom;
  }

  // The rows of a band of an interlaced picture: as many as hold the least at once, the band's
  // sums and what the decoder keeps per band (BoundaryBytes) counted.
  int32_t PlanBands(TPNGObject* Png, int64_t BoundaryBytes) {
    TPixelFormat* Format = PngPixelFormat(Png, false);
    if (FLevel == 0 || Format == nullptr) return 0;
    const TBitmapSize Size{Png->Width(), Png->Height()};
    const TRect W = LevelWindow(Size, FLevel, FAskedWindow);
    const int64_t RowBytes = TScatteredBoxReducer::RowBytes(W.Right - W.Left, FLevel, Format->BytesPerPixel);
    const int32_t Rows = W.Bottom - W.Top;
    FBandRows = FAskedBandRows > 0 ? BoundedBandRows(Rows, FAskedBandRows)
                                   : LeastHeldBandRows(Rows, RowBytes, BoundaryBytes);
    if (FBandRows >= Rows) return 0;
    return int32_t(std::min<int64_t>(int64_t(FBandRows) << FLevel, Size.Height));
  }

  // Source rows Top .. Bottom - 1 have all come: their level rows are written, the next band's
  // begin.
  void EndBand(int32_t Bottom) {
    if (FFailed || !FPasses) return;
    try {
      FPasses->Finish();
      ++FBandsDone;
      if (Bottom < FSource.Bottom) FPasses->StartBand(FBandsDone * FBandRows, FBandRows);
    } catch (...) {
      Fail();
    }
  }

  RefPtr<TSysBitmap> Finish(TLevelDecodeCost* Cost) {
    if (Cost != nullptr) {
      Cost->PeakBytes = FReducer ? FReducer->HeldBytes() : FPasses ? FPasses->PeakBytes() : 0;
      Cost->Bands = FPasses ? std::max(FBandsDone, 1) : 1;
    }
    if (FReducer) FReducer->Finish();
    if (FPasses) FPasses->Finish();
    return FFailed ? nullptr : FBitmap;
  }

private:
  int32_t FLevel;
  TRect FAskedWindow;
  int32_t FWidth = 0, FHeight = 0;
  TRect FSource;  // the source pixels of the part
  int32_t FAskedBandRows;
  int32_t FBandRows = 0;  // level rows of a band of an interlaced picture; 0: one band
  int32_t FBandsDone = 0;
  RefPtr<TSysBitmap> FBitmap;
  std::optional<TPngRowConverter> FRows;
  std::optional<TBoxReducer> FReducer;
  std::optional<TScatteredBoxReducer> FPasses;  // the rows of an interlaced picture
  std::optional<TGreyUnpacker> FGrey;
  bool FGreyBytes = false;
  bool FRaw = false;  // rows as the file holds them (8-bit RGB or RGBA)
  std::vector<uint8_t> FLine;
  bool FFailed = false;

  void Fail() {
    FFailed = true;
    FReducer.reset();
    FPasses.reset();
    FBitmap.Reset();
  }

  void Start(TPNGObject* Png) {
    TPixelFormat* Format = PngPixelFormat(Png, false);
    if (Format == nullptr) throw EPngError();
    FRows.emplace(Png, Format->BitsPerPixel == 32);
    const TBitmapSize Size{Png->Width(), Png->Height()};
    FWidth = Size.Width;
    FHeight = Size.Height;
    const TRect W = LevelWindow(Size, FLevel, FAskedWindow);
    FSource = WindowSource(Size, FLevel, FAskedWindow);
    FBitmap = CreateSysBitmapOfSize({W.Right - W.Left, W.Bottom - W.Top}, Format);
    if (!FBitmap) throw EPngError();
    FLine.resize(size_t(FWidth) * 4 + 8);
    if (FLevel == 0) return;
    if (Png->InterlaceMethod != 0) {
      FPasses.emplace(Size, FLevel, FBitmap.Get(), W);
      if (FBandRows > 0) FPasses->StartBand(FBandsDone * FBandRows, FBandRows);
      return;
    }
    // Opaque grey pictures are summed as grey bytes: one channel instead of three.
    const TChunkIHDR* H = Png->Header();
    const bool Grey = H->ColorType == 0 && Format == PixelFormatR8G8B8;
    FReducer.emplace(Size, FLevel, FBitmap.Get(), Grey, false, W);
    FRaw = Png->RowsAreRaw;
    if (Grey && H->BitDepth < 8)
      FGrey.emplace(H->BitDepth);
    else
      FGreyBytes = Grey;
  }
};

}  // namespace

RefPtr<TSysBitmap> DecodePngLevel(TStream* Stream, const std::u16string& Name, int32_t Level,
                                  TLevelDecodeCost* Cost, const TRect& Window) {
  TPNGObject Png;
  Png.Name = Name;
  TLevelTarget Target(Level, Window, Cost != nullptr ? Cost->BandRows : 0);
  // A reduced level sums the samples as the file holds them where it can.
  Png.RawRows = Level > 0;
  Png.RowSink = [&Target](TPNGObject* P, int32_t Y, int32_t X0, int32_t Step, const uint8_t* Row,
                          const uint8_t* Alpha) { Target.Take(P, Y, X0, Step, Row, Alpha); };
  Png.RowsWanted = [&Target](TPNGObject* P, int32_t& First, int32_t& End) { Target.WantedRows(P, First, End); };
  Png.BandPlan = [&Target](TPNGObject* P, int64_t BoundaryBytes) { return Target.PlanBands(P, BoundaryBytes); };
  Png.BandDone = [&Target](TPNGObject*, int32_t, int32_t Bottom) { Target.EndBand(Bottom); };
  Png.LoadFromStream(Stream);
  if (Png.Width() == 0 || Png.Height() == 0) throw EPNGHeaderNotPresent();
  RefPtr<TSysBitmap> Made = Target.Finish(Cost);
  if (Cost != nullptr) Cost->PeakBytes += Png.BandBytes;
  return Made;
}

RefPtr<TSysBitmap> TPngBitmapStore::DecodeLevel(int32_t Level) { return DecodeLevelWindow(Level, WholeLevel); }

RefPtr<TSysBitmap> TPngBitmapStore::DecodeLevelWindow(int32_t Level, const TRect& Window) {
  if (!Data) return nullptr;  // decoded at opening without a bitmap: it stays empty
  Data->SetPosition(Start);
  return DecodePngLevel(Data.Get(), Params.Name, Level, nullptr, Window);
}

RefPtr<TColorProfile> ReadPngColorProfile(TStream* Stream, const std::u16string& Name) {
  const std::vector<uint8_t> Bytes = ReadPngIccProfile(Stream);
  if (Bytes.empty()) return nullptr;
  return CreateColorProfile(Bytes, Name);
}

RefPtr<TBitmapStore> LoadPngStore(RefPtr<TStream> Stream, const std::u16string& FileName,
                                  const TStoreHook& Hook) {
  if (Stream == nullptr) return nullptr;
  const int64_t P0 = Stream->GetPosition();
  // The chunks before the image data: size, format, and whether the file can hold the image.
  TPNGObject Head;
  Head.Name = FileName;
  Head.StopAtImageData = true;
  TPixelFormat* Format = nullptr;
  RefPtr<TSysBitmap> Decoded;
  bool Deferred = false;
  try {
    Head.LoadFromStream(Stream);
    Format = PngPixelFormat(&Head, false);
    if (Head.Width() == 0 || Head.Height() == 0 || Format == nullptr) throw EPNGHeaderNotPresent();
    Deferred = int64_t(Head.Width()) * Head.Height() > EagerDecodeArea;
    if (!Deferred) {
      Stream->SetPosition(P0);
      Decoded = DecodePngLevel(Stream, FileName, 0);
    }
  } catch (const EPictureTooLarge&) {
    // Refused for its size: the caller says so rather than trying the next loader.
    Stream->SetPosition(P0);
    throw;
  } catch (...) {
    Stream->SetPosition(P0);
    return nullptr;
  }
  const TBitmapSize Size{Head.Width(), Head.Height()};
  RefPtr<TPngBitmapStore> Store = New<TPngBitmapStore>(FileName, Size, Format, Hook);
  Store->Decoded = std::move(Decoded);
  if (Deferred) {
    Store->Data = Stream;
    Store->Start = P0;
  }
  const int64_t P1 = Stream->GetPosition();
  Stream->SetPosition(P0);
  Store->ColorProfile = ReadPngColorProfile(Stream, FileName);
  Stream->SetPosition(P1);
  return Store;
}

void Initialize_SysPngLoader() {
  if (Registered) return;
  Registered = true;
  RegisterImageLoader(&LoadPngStore, {u".png"});
  const std::u16string Ext[] = {u".png"};
  RegisterColorProfileReader(&ReadPngColorProfile, Ext);
}

}  // namespace app
