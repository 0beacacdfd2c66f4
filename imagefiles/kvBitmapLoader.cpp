// Windows bitmap decoder. Every size from the file is checked in 64 bits before use, every read
// is bounded by the data present, and every refusal leaves the stream where it was.
#include "imagefiles/kvBitmapLoader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "imaging/SysBoxReduce.h"
#include "imaging/kvPixelFormat.h"

namespace app {

namespace {

constexpr uint16_t BmpSignature = 0x4D42;  // "BM"
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;

// What the header stage found out about the picture.
struct TDibInfo {
  TBmpInfoHeader Header{};
  int32_t Width = 0;
  int32_t Height = 0;      // as stored: negative for top-down rows
  int32_t AbsHeight = 0;
  int32_t Stride = 0;      // bytes per stored row
  TPixelFormat* Format = nullptr;
  uint32_t Colors[256] = {};  // the colour table, unused entries 0
};

int32_t ReadFully(TStream* S, void* Buffer, int32_t Count) { return Count <= 0 ? 0 : S->ReadData(Buffer, Count); }

// Information header checks shared by both entry points; false refuses the data.
bool ReadInfoHeader(TStream* S, TDibInfo& Info) {
  if (S->GetRemaining() < int64_t(sizeof(TBmpInfoHeader))) return false;
  uint8_t Raw[sizeof(TBmpInfoHeader)];
  if (ReadFully(S, Raw, sizeof Raw) != int32_t(sizeof Raw)) return false;
  std::memcpy(&Info.Header, Raw, sizeof Raw);
  const TBmpInfoHeader& H = Info.Header;
  // A bit count of 0 announces an embedded JPEG or PNG, which is not decoded here.
  if (H.BitCount == 0) return false;
  if (H.Width <= 0 || H.Height == 0 || H.Planes != 1 || H.Compression >= 6) return false;
  Info.Width = H.Width;
  Info.Height = H.Height;
  Info.AbsHeight = H.Height == INT32_MIN ? INT32_MAX : (H.Height < 0 ? -H.Height : H.Height);
  return true;
}

// The pixel format of the stored pixels, or null when the bit count and compression are not a
// combination that the format defines (or not one decoded here). Masks: whether three 32-bit
// masks follow the 40-byte header.
TPixelFormat* ChooseFormat(const TBmpInfoHeader& H, bool& Masks) {
  Masks = false;
  switch (H.BitCount) {
    case 1:
    case 4:
    case 8:
      return H.Compression <= BI_RLE4 ? PixelFormatR8G8B8 : nullptr;
    case 16:
      // Little-endian words with red in the high bits: 5-5-5 unless the masks say 5-6-5.
      if (H.Compression == BI_RGB) return PixelFormatX1R5G5B5;
      if (H.Compression == BI_BITFIELDS) {
        Masks = true;
        return PixelFormatX1R5G5B5;  // decided by the green mask
      }
      return nullptr;
    case 24:
      // Only plain rows: a compressed 24-bit picture (JPEG or PNG payload, masks) is not rows.
      return H.Compression == BI_RGB ? PixelFormatR8G8B8 : nullptr;
    case 32:
      return H.Compression == BI_RGB || H.Compression == BI_BITFIELDS ? PixelFormatA8R8G8B8 : nullptr;
    default:
      return nullptr;
  }
}

// The colour table or the masks. MasksAt: where the masks of a 16-bit picture are (right after
// the 40-byte header: there in a plain header, and inside the longer header versions at the same
// place). A table or masks past the end raise EStreamReadError.
bool ReadColorsOrMasks(TStream* S, TDibInfo& Info, int64_t MasksAt) {
  const TBmpInfoHeader& H = Info.Header;
  bool Masks = false;
  Info.Format = ChooseFormat(H, Masks);
  if (Info.Format == nullptr) return false;
  if (H.BitCount <= 8) {
    const uint32_t Full = 1u << H.BitCount;
    const uint32_t N = H.ColorsUsed > 0 && H.ColorsUsed <= Full ? H.ColorsUsed : Full;
    for (uint32_t I = 0; I < N; ++I) Info.Colors[I] = S->ReadDWord();
  } else if (Masks) {
    const int64_t Back = S->GetPosition();
    S->SetPosition(MasksAt);
    S->ReadDWord();  // red
    const uint32_t Green = S->ReadDWord();
    S->ReadDWord();  // blue
    // An icon's rows follow its masks; a file's rows are found through its pixel offset.
    if (MasksAt != Back) S->SetPosition(Back);
    if (Green == 0x3E0)
      Info.Format = PixelFormatX1R5G5B5;
    else if (Green == 0x7E0)
      Info.Format = PixelFormatR5G6B5;
    else
      return false;
  }
  const int64_t Stride = (int64_t(H.BitCount) * Info.Width + 31) / 32 * 4;
  if (Stride > INT32_MAX) return false;
  Info.Stride = static_cast<int32_t>(Stride);
  return int64_t(Info.Width) * Info.AbsHeight <= MaxBmpPixels && Info.AbsHeight <= MaxBmpRows;
}

RefPtr<TDirectBitmap> MakeBitmap(int32_t Width, int32_t Height, TPixelFormat* Format) {
  try {
    return New<TDirectBitmap>(Width, Height, Format);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Bitmap row that stored row K goes to.
int32_t DestRow(const TDibInfo& Info, int32_t K) { return Info.Height > 0 ? Info.AbsHeight - 1 - K : K; }

void PutColor(uint8_t* Dest, int32_t BytesPerPixel, uint32_t Color) {
  Dest[0] = uint8_t(Color);
  Dest[1] = uint8_t(Color >> 8);
  Dest[2] = uint8_t(Color >> 16);
  if (BytesPerPixel == 4) Dest[3] = uint8_t(Color >> 24);
}

// Bytes of a stored row that hold pixels (the rest is padding).
int32_t PixelBytes(const TDibInfo& Info) {
  return static_cast<int32_t>((int64_t(Info.Header.BitCount) * Info.Width + 7) / 8);
}

// Whether every stored row's pixels lie inside the data: a picture whose rows are missing is
// refused before anything is allocated for it, whatever its depth (only the last row's padding
// may be missing).
bool RowsPresent(TStream* S, const TDibInfo& Info, int64_t RowsAt) {
  return RowsAt >= 0 && RowsAt + int64_t(Info.AbsHeight - 1) * Info.Stride + PixelBytes(Info) <= S->GetSize();
}

// Uncompressed rows from RowsAt on into Bmp, whose rows were checked to be present. Palette
// indices become colour-table entries; other pixels are copied when Bmp has the stored format and
// converted row by row otherwise, so that no second picture-sized buffer is needed.
bool ReadPlainRows(TStream* S, const TDibInfo& Info, int64_t RowsAt, TDirectBitmap* Bmp) {
  const int32_t Bits = Info.Header.BitCount;
  const int32_t Bpp = Bmp->PixelFormat->BytesPerPixel;
  const int32_t Needed = PixelBytes(Info);
  const bool Direct = Bits > 8 && Bmp->PixelFormat == Info.Format;
  TPixelConverter* Conv = nullptr;
  if (Bits > 8 && !Direct) {
    APP_ASSERT(PixelConverterLookup != nullptr);
    Conv = PixelConverterLookup(Bmp->PixelFormat, Info.Format);
    APP_ASSERT(Conv != nullptr);
  }
  std::vector<uint8_t> Row;
  if (!Direct) Row.resize(size_t(Needed));
  for (int32_t K = 0; K < Info.AbsHeight; ++K) {
    S->SetPosition(RowsAt + int64_t(K) * Info.Stride);
    uint8_t* Dest = Bmp->Rows8(DestRow(Info, K));
    if (ReadFully(S, Direct ? Dest : Row.data(), Needed) != Needed) return false;
    if (Direct) continue;
    if (Conv != nullptr) {
      Conv->ConvertBytes(Bmp->RowSpan(DestRow(Info, K)), Row, 0, 0, Info.Width);
      continue;
    }
    for (int32_t X = 0; X < Info.Width; ++X) {
      uint32_t Index;
      if (Bits == 8)
        Index = Row[size_t(X)];
      else if (Bits == 4)
        Index = (Row[size_t(X / 2)] >> ((X & 1) ? 0 : 4)) & 0xF;
      else
        Index = (Row[size_t(X / 8)] >> (7 - (X & 7))) & 1;
      PutColor(Dest + int64_t(X) * Bpp, Bpp, Info.Colors[Index]);
    }
  }
  return true;
}

// A byte reader over the run-length data; a short read ends decoding with a refusal.
struct TRleReader {
  const std::vector<uint8_t>& Data;
  size_t Pos = 0;
  bool Get(uint8_t& B) {
    if (Pos >= Data.size()) return false;
    B = Data[Pos++];
    return true;
  }
};

// Writes run-length pixels straight into the bitmap. Pixels are counted in stored order over the
// whole picture, so a run goes on into the next row; what would pass the picture's end is
// dropped (some encoders write each row's padding as part of its last run).
struct TRleWriter {
  const TDibInfo& Info;
  TDirectBitmap* Bmp;
  int64_t Total = 0;

  // N pixels from stored pixel At on; IndexOf(I) gives the colour-table index of the run's pixel I.
  template <class F>
  void Put(int64_t At, int32_t N, F&& IndexOf) {
    const int64_t End = std::min(At + N, Total);
    for (int64_t P = At; P < End;) {
      const int32_t K = static_cast<int32_t>(P / Info.Width), X = static_cast<int32_t>(P % Info.Width);
      const int32_t Count = static_cast<int32_t>(std::min<int64_t>(End - P, Info.Width - X));
      TFColor* Row = Bmp->Rows24(DestRow(Info, K)) + X;
      const int32_t First = static_cast<int32_t>(P - At);
      for (int32_t I = 0; I < Count; ++I) {
        const uint32_t C = Info.Colors[IndexOf(First + I)];
        Row[I] = TFColor{uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16)};
      }
      P += Count;
    }
  }
};

// RLE8 (Bits 8) or RLE4 (Bits 4) into Out; false refuses the file.
template <class TWriter>
bool DecodeRle(const std::vector<uint8_t>& Data, int32_t Bits, int32_t Width, int32_t Rows, TWriter& Out) {
  TRleReader In{Data};
  int64_t R = 0, X = 0;
  uint8_t Absolute[255];
  while (R < Rows) {
    uint8_t N, B;
    if (!In.Get(N)) return false;
    if (N > 0) {
      if (!In.Get(B)) return false;
      if (Bits == 8)
        Out.Put(R * Width + X, N, [B](int32_t) { return B; });
      else
        Out.Put(R * Width + X, N, [B](int32_t I) { return (I & 1) ? (B & 0xF) : (B >> 4); });
      X += N;
      continue;
    }
    uint8_t E;
    if (!In.Get(E)) return false;
    if (E == 0) {
      ++R;
      X = 0;
    } else if (E == 1) {
      break;
    } else if (E == 2) {
      uint8_t DX, DY;
      if (!In.Get(DX) || !In.Get(DY)) return false;
      X += DX;
      R += DY;
    } else {
      const int32_t Bytes = Bits == 8 ? E : (E + 1) / 2;
      uint8_t Pair = 0;
      for (int32_t I = 0; I < E; ++I) {
        if (Bits == 8) {
          if (!In.Get(Absolute[I])) return false;
        } else {
          if ((I & 1) == 0 && !In.Get(Pair)) return false;
          Absolute[I] = (I & 1) ? (Pair & 0xF) : (Pair >> 4);
        }
      }
      if (Bytes & 1) {
        if (!In.Get(B)) return false;
      }
      Out.Put(R * Width + X, E, [&Absolute](int32_t I) { return Absolute[I]; });
      X += E;
    }
  }
  return true;
}

// The run-length data, from RowsAt to the end of the stream (what a short read leaves); false
// when it does not lie in the stream or memory cannot be had. The room grows with what arrives:
// a stream whose size is only a bound (rows inflated as they are read) would otherwise cost the
// bound, hundreds of megabytes for a picture of a few bytes.
bool ReadRleData(TStream* S, int64_t RowsAt, std::vector<uint8_t>& Data) {
  const int64_t Size = S->GetSize();
  if (RowsAt < 0 || RowsAt > Size) return false;
  S->SetPosition(RowsAt);
  constexpr size_t FirstBlock = size_t(1) << 16;
  const size_t Most = size_t(Size - RowsAt);
  size_t Done = 0;
  try {
    while (Done < Most) {
      if (Done == Data.size()) Data.resize(std::min(Most, std::max(FirstBlock, 2 * Done)));
      const int32_t Chunk = static_cast<int32_t>(std::min<size_t>(Data.size() - Done, size_t(1) << 30));
      const int32_t Got = ReadFully(S, Data.data() + Done, Chunk);
      if (Got <= 0) break;
      Done += size_t(Got);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  Data.resize(Done);
  return true;
}

RefPtr<TDirectBitmap> LoadRle(TStream* S, const TDibInfo& Info, int64_t RowsAt) {
  const TBmpInfoHeader& H = Info.Header;
  if (!((H.Compression == BI_RLE8 && H.BitCount == 8) || (H.Compression == BI_RLE4 && H.BitCount == 4))) return nullptr;
  std::vector<uint8_t> Data;
  if (!ReadRleData(S, RowsAt, Data)) return nullptr;
  // The picture may end early: what its data never reaches keeps colour-table entry 0.
  RefPtr<TDirectBitmap> Bmp = MakeBitmap(Info.Width, Info.AbsHeight, PixelFormatR8G8B8);
  if (!Bmp) return nullptr;
  if ((Info.Colors[0] & 0xFFFFFFu) != 0) Bmp->FillRect(TRect{0, 0, Bmp->Width, Bmp->Height}, Info.Colors[0]);
  TRleWriter Out{Info, Bmp.Get(), int64_t(Info.Width) * Info.AbsHeight};
  if (!DecodeRle(Data, H.BitCount, Info.Width, Info.AbsHeight, Out)) return nullptr;
  return Bmp;
}

bool AllAlphaZero(TDirectBitmap* Bmp) {
  for (int32_t Y = 0; Y < Bmp->Height; ++Y) {
    const uint32_t* Row = Bmp->Rows32(Y);
    for (int32_t X = 0; X < Bmp->Width; ++X)
      if ((Row[X] >> 24) != 0) return false;
  }
  return true;
}

void SetAllAlpha(TDirectBitmap* Bmp) {
  for (int32_t Y = 0; Y < Bmp->Height; ++Y) {
    uint32_t* Row = Bmp->Rows32(Y);
    for (int32_t X = 0; X < Bmp->Width; ++X) Row[X] |= 0xFF000000u;
  }
}

// The file header, the information header and the colour table or masks; RowsAt: where the
// pixel rows start. False refuses the file.
bool ReadBmpHeaders(TStream* S, TDibInfo& Info, int64_t& RowsAt) {
  const int64_t Start = S->GetPosition();
  if (S->GetRemaining() < int64_t(sizeof(TBmpFileHeader))) return false;
  uint8_t Raw[sizeof(TBmpFileHeader)];
  if (ReadFully(S, Raw, sizeof Raw) != int32_t(sizeof Raw)) return false;
  TBmpFileHeader F;
  std::memcpy(&F, Raw, sizeof Raw);
  if (F.Type != BmpSignature) return false;
  if (S->GetSize() - Start < int64_t(F.FileSize)) return false;
  if (!ReadInfoHeader(S, Info)) return false;
  const int64_t InfoAt = Start + int64_t(sizeof(TBmpFileHeader));
  S->SetPosition(InfoAt + Info.Header.HeaderSize);
  if (!ReadColorsOrMasks(S, Info, InfoAt + int64_t(sizeof(TBmpInfoHeader)))) return false;
  RowsAt = Start + int64_t(F.PixelOffset);
  return true;
}

bool IsRunLength(const TDibInfo& Info) {
  return Info.Header.BitCount <= 8 && (Info.Header.Compression == BI_RLE8 || Info.Header.Compression == BI_RLE4);
}

RefPtr<TDirectBitmap> DecodeBmp(TStream* S, bool FixZeroAlpha) {
  TDibInfo Info;
  int64_t RowsAt = 0;
  if (!ReadBmpHeaders(S, Info, RowsAt)) return nullptr;
  if (IsRunLength(Info)) return LoadRle(S, Info, RowsAt);
  if (!RowsPresent(S, Info, RowsAt)) return nullptr;
  RefPtr<TDirectBitmap> Bmp = MakeBitmap(Info.Width, Info.AbsHeight, Info.Format);
  if (!Bmp) return nullptr;
  if (!ReadPlainRows(S, Info, RowsAt, Bmp.Get())) return nullptr;
  if (FixZeroAlpha && Bmp->PixelFormat == PixelFormatA8R8G8B8 && AllAlphaZero(Bmp.Get())) SetAllAlpha(Bmp.Get());
  return Bmp;
}

RefPtr<TDirectBitmap> DecodeIconDib(TStream* S) {
  TDibInfo Info;
  if (!ReadInfoHeader(S, Info)) return nullptr;
  // The stored height covers the picture and the mask.
  Info.Height /= 2;
  Info.AbsHeight = Info.Height < 0 ? -Info.Height : Info.Height;
  if (Info.AbsHeight == 0) return nullptr;
  if (!ReadColorsOrMasks(S, Info, S->GetPosition())) return nullptr;
  // Every depth is decoded straight into 32 bits; palette pictures keep the table's fourth byte.
  const int64_t RowsAt = S->GetPosition();
  if (!RowsPresent(S, Info, RowsAt)) return nullptr;
  RefPtr<TDirectBitmap> Bmp = MakeBitmap(Info.Width, Info.AbsHeight, PixelFormatA8R8G8B8);
  if (!Bmp) return nullptr;
  if (!ReadPlainRows(S, Info, RowsAt, Bmp.Get())) return nullptr;
  if (Info.Header.BitCount < 32 || AllAlphaZero(Bmp.Get())) {
    const int32_t MaskStride = static_cast<int32_t>((int64_t(Info.Width) + 31) / 32 * 4);
    const int64_t MaskAt = RowsAt + int64_t(Info.AbsHeight) * Info.Stride;
    const int64_t Size = S->GetSize();
    std::vector<uint8_t> Mask(size_t(MaskStride), 0);
    for (int32_t K = 0; K < Info.AbsHeight; ++K) {
      std::fill(Mask.begin(), Mask.end(), 0);
      const int64_t At = MaskAt + int64_t(K) * MaskStride;
      if (At >= 0 && At < Size) {
        S->SetPosition(At);
        ReadFully(S, Mask.data(), MaskStride);
      }
      uint32_t* Row = Bmp->Rows32(Info.AbsHeight - 1 - K);
      for (int32_t X = 0; X < Info.Width; ++X) {
        const bool Transparent = (Mask[size_t(X / 8)] >> (7 - (X & 7))) & 1;
        Row[X] = (Row[X] & 0x00FFFFFFu) | (Transparent ? 0u : 0xFF000000u);
      }
    }
  }
  return Bmp;
}

// ---------------------------------------------------------------------------------------------
// Reduced while read

// Stored rows into a box reducer, whose window of the level (the whole level, or a part of it)
// says which rows and columns are summed: the caller gives only the stored rows that reach it.
// Palette indices become colours, 16-bit words are converted, 32-bit pixels are taken as opaque
// while every alpha byte seen is 0 and the picture is to be made opaque in that case; the first
// alpha byte that is not 0 starts the reduction again with alpha, every row before it fully
// transparent.
class TReducedRows {
public:
  TReducedRows(const TDibInfo& Info, bool FixZeroAlpha, int32_t Level, const TRect& Window, TSysBitmap* Target)
      : FInfo(Info), FLevel(Level), FWindow(Window), FTarget(Target),
        FOpaque(Info.Header.BitCount == 32 && FixZeroAlpha) {
    FReducer.emplace(TBitmapSize{Info.Width, Info.AbsHeight}, Level, Target, false, Info.Height > 0, Window);
    if (Info.Header.BitCount == 16) {
      APP_ASSERT(PixelConverterLookup != nullptr);
      FConv = PixelConverterLookup(PixelFormatR8G8B8, Info.Format);
      APP_ASSERT(FConv != nullptr);
    }
    FLine.resize(size_t(Info.Width) * 4 + 8);
  }

  TBoxReducer& Reducer() { return *FReducer; }
  // The stored rows whose pixels the window takes: From .. To - 1.
  void StoredRows(int32_t& From, int32_t& To) const {
    const TRect& S = FReducer->Source();
    if (FInfo.Height > 0) {
      From = FInfo.AbsHeight - S.Bottom;
      To = FInfo.AbsHeight - S.Top;
    } else {
      From = S.Top;
      To = S.Bottom;
    }
  }
  // Whether every alpha byte seen so far was 0 in a picture made opaque in that case.
  bool Opaque() const { return FOpaque; }

  // One stored row of pixels as the file holds them (Needed bytes), then its end.
  void AddStored(const uint8_t* Row, int32_t K) {
    const int32_t Bits = FInfo.Header.BitCount;
    const int32_t X0 = FReducer->Source().Left, N = FReducer->Source().Right - X0;
    if (Bits == 32) {
      if (FOpaque && RowHasAlpha(Row, FInfo.Width)) Restart(K);
      if (FOpaque) {
        FReducer->AddBgrx(Row + size_t(X0) * 4, X0, N);
      } else {
        FReducer->AddBgra(Row + size_t(X0) * 4, X0, N);
      }
    } else if (Bits == 24) {
      FReducer->AddBgr(Row + size_t(X0) * 3, X0, N);
    } else if (Bits == 16) {
      FConv->ConvertBytes(FLine, std::span<const uint8_t>(Row + size_t(X0) * 2, size_t(N) * 2), 0, 0, N);
      FReducer->AddBgr(FLine.data(), X0, N);
    } else {
      for (int32_t X = X0; X < X0 + N; ++X) {
        uint32_t Index;
        if (Bits == 8)
          Index = Row[X];
        else if (Bits == 4)
          Index = (Row[X / 2] >> ((X & 1) ? 0 : 4)) & 0xF;
        else
          Index = (Row[X / 8] >> (7 - (X & 7))) & 1;
        PutColor(&FLine[size_t(X - X0) * 3], 3, FInfo.Colors[Index]);
      }
      FReducer->AddBgr(FLine.data(), X0, N);
    }
    FReducer->EndRows(DestRow(FInfo, K));
  }

  // An alpha byte that is not 0 in a stored row before the window's: the picture has alpha.
  void AlphaBefore() { FOpaque = false; }
  // An alpha byte that is not 0 in a stored row after the window's, whose pixels all had alpha 0:
  // the picture has alpha, and all of the window is transparent.
  void AlphaAfter() {
    FOpaque = false;
    FReducer.reset();
    FTarget->FillRect(TRect{0, 0, FTarget->Width, FTarget->Height}, 0);
  }

  RefPtr<TSysBitmap> Finish() {
    if (FReducer) FReducer->Finish();
    return RefPtr<TSysBitmap>(FTarget);
  }

  static bool RowHasAlpha(const uint8_t* Row, int32_t Width) {
    for (int32_t X = 0; X < Width; ++X)
      if (Row[X * 4 + 3] != 0) return true;
    return false;
  }

private:
  const TDibInfo& FInfo;
  int32_t FLevel;
  TRect FWindow;
  TSysBitmap* FTarget;
  bool FOpaque;
  std::optional<TBoxReducer> FReducer;
  TPixelConverter* FConv = nullptr;
  std::vector<uint8_t> FLine;

  void Restart(int32_t K) {
    FOpaque = false;
    FReducer.emplace(TBitmapSize{FInfo.Width, FInfo.AbsHeight}, FLevel, FTarget, false, FInfo.Height > 0, FWindow);
    // The stored rows before: all alpha 0, so transparent whatever their colour.
    if (K <= 0) return;
    FReducer->AddRun(0, 0, FInfo.Width);
    FReducer->EndRows(FInfo.Height > 0 ? FInfo.AbsHeight - K : 0, K);
  }
};

// The bitmap of Window of level Level (the whole level by default); null when nothing of the
// window is left or memory cannot be had.
RefPtr<TSysBitmap> MakeLevelBitmap(const TDibInfo& Info, int32_t Level, const TRect& Window) {
  TPixelFormat* F = Info.Header.BitCount == 32 ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
  const TRect W = LevelWindow({Info.Width, Info.AbsHeight}, Level, Window);
  if (W.Right <= W.Left) return nullptr;
  try {
    return CreateSysBitmapOfSize({W.Right - W.Left, W.Bottom - W.Top}, F);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Whether a stored row in From .. To - 1 has an alpha byte that is not 0 (a 32-bit picture).
bool AnyStoredAlpha(TStream* S, const TDibInfo& Info, int64_t RowsAt, int32_t From, int32_t To,
                    std::vector<uint8_t>& Row) {
  const int32_t Needed = PixelBytes(Info);
  for (int32_t K = From; K < To; ++K) {
    S->SetPosition(RowsAt + int64_t(K) * Info.Stride);
    if (ReadFully(S, Row.data(), Needed) != Needed) return false;
    if (TReducedRows::RowHasAlpha(Row.data(), Info.Width)) return true;
  }
  return false;
}

RefPtr<TSysBitmap> ReducePlainRows(TStream* S, const TDibInfo& Info, int64_t RowsAt, bool FixZeroAlpha, int32_t Level,
                                   const TRect& Window) {
  if (!RowsPresent(S, Info, RowsAt)) return nullptr;
  RefPtr<TSysBitmap> Target = MakeLevelBitmap(Info, Level, Window);
  if (!Target) return nullptr;
  TReducedRows Rows(Info, FixZeroAlpha, Level, Window, Target.Get());
  const int32_t Needed = PixelBytes(Info);
  std::vector<uint8_t> Row(size_t(Needed) + 8);
  int32_t From = 0, To = 0;
  Rows.StoredRows(From, To);
  // Made opaque only when every alpha byte of the picture is 0: the rows outside the window say
  // too, read in stored order (the stream may only go forward at a cost).
  if (Rows.Opaque() && AnyStoredAlpha(S, Info, RowsAt, 0, From, Row)) Rows.AlphaBefore();
  for (int32_t K = From; K < To; ++K) {
    S->SetPosition(RowsAt + int64_t(K) * Info.Stride);
    if (ReadFully(S, Row.data(), Needed) != Needed) return nullptr;
    Rows.AddStored(Row.data(), K);
  }
  if (Rows.Opaque() && AnyStoredAlpha(S, Info, RowsAt, To, Info.AbsHeight, Row)) Rows.AlphaAfter();
  return Rows.Finish();
}

// Run-length rows one stored row at a time: the row being written is held as colour-table
// indices, its columns within the window only; rows the data never reaches (passed by a delta,
// or after the end) are entry 0, added to the reduction as whole spans. Rows outside the window
// are decoded (the data runs through them) but not summed.
class TRleRows {
public:
  TRleRows(const TDibInfo& Info, TReducedRows& Out) : FInfo(Info), FOut(Out), FRow(size_t(Info.Width), 0) {
    Out.StoredRows(FFirst, FEnd);
    FLeft = Out.Reducer().Source().Left;
    FRight = Out.Reducer().Source().Right;
  }

  // N pixels from stored pixel At on; IndexOf(I) gives the colour-table index of pixel I.
  template <class F>
  void Put(int64_t At, int32_t N, F&& IndexOf) {
    const int64_t Total = int64_t(FInfo.Width) * FInfo.AbsHeight;
    const int64_t End = std::min(At + N, Total);
    for (int64_t P = At; P < End;) {
      const int32_t K = static_cast<int32_t>(P / FInfo.Width), X = static_cast<int32_t>(P % FInfo.Width);
      MoveTo(K);
      const int32_t Count = static_cast<int32_t>(std::min<int64_t>(End - P, FInfo.Width - X));
      const int32_t From = std::max(X, FLeft), To = std::min(X + Count, FRight);
      if (K >= FFirst && K < FEnd && From < To) {
        const int32_t First = static_cast<int32_t>(P - At) + (From - X);
        for (int32_t I = From; I < To; ++I) FRow[size_t(I)] = uint8_t(IndexOf(First + (I - From)));
        FFrom = std::min(FFrom, From);
        FTo = std::max(FTo, To);
      }
      P += Count;
    }
  }

  // Ends every row before stored row K.
  void MoveTo(int32_t K) {
    if (K <= FCurrent) return;
    EndCurrent();
    // Rows between hold entry 0 only.
    if (K > FCurrent + 1) Blank(FCurrent + 1, K - FCurrent - 1);
    FCurrent = K;
  }

  void Finish() {
    EndCurrent();
    if (FCurrent + 1 < FInfo.AbsHeight) Blank(FCurrent + 1, FInfo.AbsHeight - FCurrent - 1);
    FCurrent = FInfo.AbsHeight;
  }

  // The stored rows after the window's need not be decoded.
  int32_t RowsNeeded() const { return FEnd; }

private:
  const TDibInfo& FInfo;
  TReducedRows& FOut;
  std::vector<uint8_t> FRow;
  std::vector<uint8_t> FColors;
  int32_t FCurrent = 0;
  int32_t FFirst = 0, FEnd = 0;  // the stored rows the window takes
  int32_t FLeft = 0, FRight = 0;  // and its columns
  int32_t FFrom = INT32_MAX, FTo = 0;  // the columns the data wrote in the current row

  // A row costs the pixels the data wrote in it: the columns outside them are entry 0, added as
  // runs.
  void EndCurrent() {
    if (FCurrent >= FInfo.AbsHeight || FCurrent < FFirst || FCurrent >= FEnd) return;
    TBoxReducer& R = FOut.Reducer();
    if (FFrom < FTo) {
      const int32_t N = FTo - FFrom;
      FColors.resize(size_t(N) * 3);
      for (int32_t X = 0; X < N; ++X) PutColor(&FColors[size_t(X) * 3], 3, FInfo.Colors[FRow[size_t(FFrom + X)]]);
      R.AddRun(FInfo.Colors[0], 0, FFrom);
      R.AddBgr(FColors.data(), FFrom, N);
      R.AddRun(FInfo.Colors[0], FTo, FInfo.Width - FTo);
      std::fill(FRow.begin() + FFrom, FRow.begin() + FTo, 0);
      FFrom = INT32_MAX;
      FTo = 0;
    } else {
      R.AddRun(FInfo.Colors[0], 0, FInfo.Width);
    }
    R.EndRows(DestRow(FInfo, FCurrent));
  }

  // Count stored rows from K on, all entry 0: one span in the picture's row order.
  void Blank(int32_t K, int32_t Count) {
    FOut.Reducer().AddRun(FInfo.Colors[0], 0, FInfo.Width);
    const int32_t Top = FInfo.Height > 0 ? FInfo.AbsHeight - (K + Count) : K;
    FOut.Reducer().EndRows(Top, Count);
  }
};

RefPtr<TSysBitmap> ReduceRle(TStream* S, const TDibInfo& Info, int64_t RowsAt, int32_t Level, const TRect& Window) {
  const TBmpInfoHeader& H = Info.Header;
  if (!((H.Compression == BI_RLE8 && H.BitCount == 8) || (H.Compression == BI_RLE4 && H.BitCount == 4))) return nullptr;
  std::vector<uint8_t> Data;
  if (!ReadRleData(S, RowsAt, Data)) return nullptr;
  RefPtr<TSysBitmap> Target = MakeLevelBitmap(Info, Level, Window);
  if (!Target) return nullptr;
  TReducedRows Rows(Info, false, Level, Window, Target.Get());
  TRleRows Out(Info, Rows);
  if (!DecodeRle(Data, H.BitCount, Info.Width, Out.RowsNeeded(), Out)) return nullptr;
  Out.Finish();
  return Rows.Finish();
}

// Runs a decoder; on refusal or error the stream goes back to where it was.
template <class R, class F>
RefPtr<R> Guarded(TStream* S, F&& Decode) {
  if (S == nullptr) return nullptr;
  const int64_t Start = S->GetPosition();
  RefPtr<R> Result;
  try {
    Result = Decode(S);
  } catch (...) {
    S->SetPosition(Start);
    throw;
  }
  if (!Result) S->SetPosition(Start);
  return Result;
}

}  // namespace

RefPtr<TDirectBitmap> LoadBmpFromStream(TStream* Stream, bool FixZeroAlpha) {
  return Guarded<TDirectBitmap>(Stream, [FixZeroAlpha](TStream* S) { return DecodeBmp(S, FixZeroAlpha); });
}

RefPtr<TDirectBitmap> LoadIconDibFromStream(TStream* Stream) {
  return Guarded<TDirectBitmap>(Stream, [](TStream* S) { return DecodeIconDib(S); });
}

RefPtr<TSysBitmap> LoadBmpLevelFromStream(TStream* Stream, bool FixZeroAlpha, int32_t Level, const TRect& Window) {
  return Guarded<TSysBitmap>(Stream, [FixZeroAlpha, Level, &Window](TStream* S) -> RefPtr<TSysBitmap> {
    TDibInfo Info;
    int64_t RowsAt = 0;
    if (!ReadBmpHeaders(S, Info, RowsAt)) return nullptr;
    if (IsRunLength(Info)) return ReduceRle(S, Info, RowsAt, Level, Window);
    return ReducePlainRows(S, Info, RowsAt, FixZeroAlpha, Level, Window);
  });
}

bool ReadBmpPictureSize(TStream* Stream, TBitmapSize& Size, bool& Alpha) {
  if (Stream == nullptr) return false;
  const int64_t Start = Stream->GetPosition();
  TDibInfo Info;
  int64_t RowsAt = 0;
  bool Ok = false;
  try {
    Ok = ReadBmpHeaders(Stream, Info, RowsAt) && (IsRunLength(Info) || RowsPresent(Stream, Info, RowsAt));
  } catch (...) {
    Stream->SetPosition(Start);
    throw;
  }
  Stream->SetPosition(Start);
  if (!Ok) return false;
  Size = {Info.Width, Info.AbsHeight};
  Alpha = Info.Header.BitCount == 32;
  return true;
}

}  // namespace app
