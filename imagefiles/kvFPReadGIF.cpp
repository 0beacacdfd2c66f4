// The GIF reader.
#include "imagefiles/kvFPReadGIF.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "foundation/kxLog.h"
#include "foundation/kvLog.h"
#include "imaging/SysImage.h"

namespace app {

void TFPCustomImageReader::Progress(int32_t Stage, uint8_t Percent, bool RedrawNow, const TRect& Rect,
                                    const std::u16string& Message, bool& Continue) {
  if (OnProgress) OnProgress(this, Stage, Percent, RedrawNow, Rect, Message, Continue);
}

void TFPPalette::Clear() {
  Count = 0;
  std::vector<uint32_t>().swap(Data);
}

void TFPPalette::Add(uint32_t Color) {
  if (Count >= int32_t(Data.size())) Data.resize(Data.empty() ? 16 : Data.size() * 2);
  Data[size_t(Count++)] = Color;
}

namespace {

void Warn(const char16_t* Text) {
  if (TLog* L = GetGlobalLog()) L->Add(Text);
}

bool SkipBytes(TStream* S, int64_t N) {
  const int64_t P = S->GetPosition();
  const int64_t Size = S->GetSize();
  if (Size >= 0 && Size - P < N) {
    S->SetPosition(Size);
    return false;
  }
  S->SetPosition(P + N);
  return true;
}

// Skips data sub-blocks up to and including the zero terminator; false when the stream ends.
bool SkipSubBlocks(TStream* S) {
  for (;;) {
    uint8_t N = 0;
    if (!S->TryReadExact(&N, 1)) return false;
    if (N == 0) return true;
    if (!SkipBytes(S, N)) return false;
  }
}

uint16_t LE16(uint16_t V) {
  const uint8_t* P = reinterpret_cast<const uint8_t*>(&V);
  return uint16_t(P[0] | P[1] << 8);
}

// Codes of the LZW data, least significant bit first across the data sub-blocks.
struct TBitReader {
  TStream* S = nullptr;
  uint8_t Block[256];
  int32_t BlockLen = 0, BlockPos = 0;
  uint32_t Bits = 0;
  int32_t NBits = 0;
  bool Ended = false;  // the zero sub-block was read

  bool Get(int32_t Width, int32_t& Code) {
    while (NBits < Width) {
      if (BlockPos >= BlockLen) {
        if (Ended) return false;
        uint8_t N = 0;
        if (!S->TryReadExact(&N, 1)) return false;
        if (N == 0) {
          Ended = true;
          if (NBits == 0) Warn(u"GIFWarning: DecodeTooFewBits! ");
          return false;
        }
        const int32_t Got = S->ReadData(Block, N);
        if (Got < N) Warn(u"GIFWarning: OutOfData! ");
        if (Got <= 0) return false;
        BlockLen = Got;
        BlockPos = 0;
      }
      Bits |= uint32_t(Block[BlockPos++]) << NBits;
      NBits += 8;
    }
    Code = int32_t(Bits & ((1u << Width) - 1));
    Bits >>= Width;
    NBits -= Width;
    return true;
  }
};

// The four passes of an interlaced image: the first row of each and the step between its rows.
constexpr int32_t GifPasses = 4;
constexpr int32_t GifPassStart[GifPasses] = {0, 4, 2, 1}, GifPassStep[GifPasses] = {8, 8, 4, 2};

// The LZW decoding of one image's indices as a value: a copy of it, with the stream's position
// and the window of rows, goes on from where it was taken.
struct TLzwDecoder {
  // The most indices one code writes (a string of the table and one more).
  static constexpr int64_t LongestString = 4097;
  int32_t MinSize, Clear, End;
  // The table: prefix code, last index, first index and string length of every code.
  std::vector<uint16_t> Prefix, Len;
  std::vector<uint8_t> Suffix, First;
  TBitReader R;
  int32_t Next, Width, Prev = -1;
  int64_t Produced = 0;
  int32_t Flushed = 0;  // stored rows handed on
  static constexpr int64_t StateBytes = 4096 * 6 + int64_t(sizeof(TBitReader)) + 64;

  TLzwDecoder(int32_t AMinSize, TStream* S)
      : MinSize(AMinSize), Clear(1 << AMinSize), End(Clear + 1), Prefix(4096, 0), Len(4096, 0), Suffix(4096, 0),
        First(4096, 0), Next(Clear + 2), Width(AMinSize + 1) {
    for (int32_t I = 0; I < Clear; ++I) {
      Suffix[size_t(I)] = uint8_t(I);
      First[size_t(I)] = uint8_t(I);
      Len[size_t(I)] = 1;
    }
    R.S = S;
  }
};

enum class TLzwStop { Complete, StopReached, Damaged };

// Decodes codes into the window Out (of Window indices) until all Count indices are there, the
// data ends or is damaged, or StopAt indices are (checked between codes). Flush(Upto) hands on
// the rows complete before Upto; AtCode() comes before each code.
template <class FFlush, class FAtCode>
TLzwStop RunLzw(TLzwDecoder& D, uint8_t* Out, int64_t Window, int64_t Count, int64_t StopAt, FFlush&& Flush,
                FAtCode&& AtCode) {
  // Writes the string of Code at Produced (clipped to the image).
  auto Emit = [&](int32_t Code, int32_t Extra, int32_t ExtraIndex) -> bool {
    const int32_t L = D.Len[size_t(Code)];
    if (L == 0) return false;
    Flush(D.Produced);
    int32_t C = Code;
    const int64_t Base = D.Produced % Window;
    for (int32_t I = L - 1; I >= 0; --I) {
      if (D.Produced + I < Count) {
        const int64_t At = Base + I;
        Out[At < Window ? At : At - Window] = D.Suffix[size_t(C)];
      }
      if (I > 0) {
        const int32_t P = D.Prefix[size_t(C)];
        if (P >= C && C >= D.Clear + 2) {
          Warn(u"GIF Warning: DecodeCircular! ");
          return false;
        }
        C = P;
      }
    }
    D.Produced += L;
    if (Extra) {
      if (D.Produced < Count) Out[D.Produced % Window] = uint8_t(ExtraIndex);
      ++D.Produced;
    }
    return true;
  };
  // A new table entry: the string of Prev and the index F.
  auto Add = [&](uint8_t F) {
    if (D.Next >= 4096) return;
    D.Prefix[size_t(D.Next)] = uint16_t(D.Prev);
    D.Suffix[size_t(D.Next)] = F;
    D.First[size_t(D.Next)] = D.First[size_t(D.Prev)];
    D.Len[size_t(D.Next)] = uint16_t(std::min(D.Len[size_t(D.Prev)] + 1, 4096));
    ++D.Next;
  };

  while (D.Produced < Count) {
    if (D.Produced >= StopAt) return TLzwStop::StopReached;
    AtCode();
    int32_t Code = 0;
    if (!D.R.Get(D.Width, Code)) return TLzwStop::Damaged;
    if (Code == D.Clear) {
      D.Next = D.Clear + 2;
      D.Width = D.MinSize + 1;
      D.Prev = -1;
      continue;
    }
    if (Code == D.End) {
      // Before the last index: the rest of the image is missing.
      if (!D.R.Ended) SkipSubBlocks(D.R.S);
      D.R.Ended = true;
      return TLzwStop::Damaged;
    }
    if (D.Prev < 0) {
      if (Code >= D.Next || D.Len[size_t(Code)] == 0) return TLzwStop::Damaged;
      if (!Emit(Code, 0, 0)) return TLzwStop::Damaged;
    } else if (Code < D.Next && D.Len[size_t(Code)] != 0) {
      if (!Emit(Code, 0, 0)) return TLzwStop::Damaged;
      Add(D.First[size_t(Code)]);
    } else {
      // A code not yet in the table: the previous string plus its own first index.
      const uint8_t F = D.First[size_t(D.Prev)];
      if (!Emit(D.Prev, 1, F)) return TLzwStop::Damaged;
      Add(F);
    }
    if (D.Next >= (1 << D.Width) && D.Width < 12) ++D.Width;
    D.Prev = Code < D.Next ? Code : D.Next - 1;
  }
  return TLzwStop::Complete;
}

}  // namespace

void TFPReaderGif::Dispose() {
  GlobalPalette.Reset();
  LocalPalette.Reset();
  Palette = nullptr;
  std::vector<uint8_t>().swap(FPixels);
  inherited::Dispose();
}

bool TFPReaderGif::CheckHeader(TStream* Stream) {
  const int64_t P = Stream->GetPosition();
  TGifHeader H{};
  const bool Ok = Stream->TryReadExact(&H, sizeof(H));
  Stream->SetPosition(P);
  if (!Ok || std::memcmp(H.Signature, "GIF", 3) != 0) return false;
  return std::memcmp(H.Version, "87a", 3) == 0 || std::memcmp(H.Version, "89a", 3) == 0;
}

bool TFPReaderGif::ReadPalette(TStream* Stream, TFPPalette* Pal, int32_t SizeBits) {
  Pal->Clear();
  const int32_t N = 1 << ((SizeBits & 7) + 1);
  uint8_t Rgb[256 * 3];
  if (!Stream->TryReadExact(Rgb, N * 3)) return false;
  for (int32_t I = 0; I < N; ++I)
    Pal->Add(0xFF000000u | uint32_t(Rgb[I * 3]) << 16 | uint32_t(Rgb[I * 3 + 1]) << 8 | Rgb[I * 3 + 2]);
  // Every index is valid: the rest is transparent black.
  while (Pal->Count < 256) Pal->Add(0);
  return true;
}

uint8_t TFPReaderGif::NextBlock(TStream* Stream) {
  uint8_t B = 0;
  do {
    if (!Stream->TryReadExact(&B, 1)) return ';';
  } while (B == 0);
  if (B != '!') return B;
  uint8_t Label = 0;
  if (!Stream->TryReadExact(&Label, 1)) return ';';
  switch (Label) {
    case 0xF9: {
      uint8_t G[6];
      if (!Stream->TryReadExact(G, 6)) return ';';
      GraphicsCtrlExt.BlockSize = G[0];
      GraphicsCtrlExt.Packedbit = G[1];
      GraphicsCtrlExt.DelayTime = uint16_t(G[2] | G[3] << 8);
      GraphicsCtrlExt.ColorIndex = G[4];
      GraphicsCtrlExt.Terminator = G[5];
      FGraphicsCtrlExt = true;
      break;
    }
    case 0x01: {
      uint8_t N = 0;
      if (Stream->TryReadExact(&N, 1) && SkipBytes(Stream, N)) SkipSubBlocks(Stream);
      break;
    }
    case 0xFF:
      for (;;) {
        uint8_t N = 0;
        if (!Stream->TryReadExact(&N, 1) || N == 0) break;
        uint8_t Data[256];
        if (!Stream->TryReadExact(Data, N)) break;
        if (N == 11 && std::memcmp(Data, "NETSCAPE2.0", 11) == 0) {
          Netscape = true;
          uint8_t Sub[4];
          if (!Stream->TryReadExact(Sub, 4)) break;  // size byte 3, then the 3 bytes
          if (Sub[1] == 1) {
            MoreImages = true;
            const int32_t L = Sub[2] | Sub[3] << 8;
            LoopCount = L == 65535 ? 0 : L;
          }
          SkipSubBlocks(Stream);
          break;
        }
      }
      break;
    default:  // comments and unknown labels
      SkipSubBlocks(Stream);
      break;
  }
  return '!';
}

bool TFPReaderGif::SeekImageSeparator(TStream* Stream) {
  for (;;) {
    const uint8_t B = NextBlock(Stream);
    if (B == ';') return false;
    if (B == ',') return true;
  }
}

bool TFPReaderGif::ReadDescriptorFields(TStream* Stream) {
  uint8_t D[9];
  if (!Stream->TryReadExact(D, 9)) return false;
  Descriptor.Left = uint16_t(D[0] | D[1] << 8);
  Descriptor.Top = uint16_t(D[2] | D[3] << 8);
  Descriptor.Width = uint16_t(D[4] | D[5] << 8);
  Descriptor.Height = uint16_t(D[6] | D[7] << 8);
  Descriptor.Packedbit = D[8];
  return true;
}

bool TFPReaderGif::ReadImageDescriptor(TStream* Stream) {
  if (!ReadDescriptorFields(Stream)) return false;
  if (Descriptor.Packedbit & 0x80) {
    if (!LocalPalette) LocalPalette = New<TFPPalette>();
    if (!ReadPalette(Stream, LocalPalette.Get(), Descriptor.Packedbit & 7)) return false;
    Palette = LocalPalette.Get();
  } else {
    if (!GlobalPalette) GlobalPalette = New<TFPPalette>();
    while (GlobalPalette->Count < 256) GlobalPalette->Add(0);  // a file without any table
    Palette = GlobalPalette.Get();
  }
  return true;
}

bool TFPReaderGif::PrepareImage(int64_t DataLeft) {
  FWidth = Descriptor.Width;
  FHeight = Descriptor.Height;
  FInterlace = (Descriptor.Packedbit & 0x40) != 0;
  // Only a graphic control extension makes a colour transparent; the screen's background index
  // is not a transparency.
  FTransparent = FGraphicsCtrlExt && (GraphicsCtrlExt.Packedbit & 1) != 0;
  FTransparentIndex = FGraphicsCtrlExt ? GraphicsCtrlExt.ColorIndex : 0;
  if (FWidth == 0 || FHeight == 0 || int64_t(FWidth) * FHeight > MaxGifFramePixels) return false;
  // Every code takes at least one bit and yields at most 4096 indices (fewer while the table is
  // young): a frame larger than the rest of the file could describe is not allocated.
  const int64_t Codes = std::min<int64_t>(DataLeft, int64_t(1) << 40) * 8;
  if (int64_t(FWidth) * FHeight > Codes * std::min<int64_t>(Codes, 4096)) return false;
  if (DescriptorOnly) return true;
  // A sink of rows needs the rows a string of the code table (at most 4096 indices) can reach
  // past the row being written; a bitmap holds the whole image.
  const bool Rows = bool(RowSink);
  FWindowRows = Rows ? std::min(FHeight + 1, 2 + (4097 + FWidth - 1) / FWidth) : FHeight + 1;
  FPixels.assign(size_t(FWidth) * size_t(FWindowRows), 0);
  if (FTransparent) {
    FSavedPalette = Palette;
    FSavedColor = Palette->Data[size_t(FTransparentIndex)];
    Palette->Data[size_t(FTransparentIndex)] &= 0x00FFFFFFu;
  }
  return true;
}

void TFPReaderGif::RestorePalette() {
  if (FTransparent && FSavedPalette != nullptr && FSavedPalette->Count > FTransparentIndex)
    FSavedPalette->Data[size_t(FTransparentIndex)] = FSavedColor;
  FTransparent = false;
  FSavedPalette = nullptr;
}

bool TFPReaderGif::DecodeImage(TStream* Stream) {
  uint8_t MinSize = 0;
  if (!Stream->TryReadExact(&MinSize, 1)) return false;
  APP_ASSERT(MinSize < 12, u"ClearCode too large");
  // The indices go round a window of whole rows; rows complete before the write position are
  // handed to a sink of rows, where the picture has them (a window of the whole image never
  // wraps).
  const int64_t Count = int64_t(FWidth) * FHeight, Window = int64_t(FWidth) * FWindowRows;
  uint8_t* Out = FPixels.data();
  TLzwDecoder D(MinSize, Stream);
  // Hands on the stored rows complete before Upto that Wanted takes.
  auto FlushRows = [&](int64_t Upto, const auto& Wanted) {
    if (!RowSink) return;
    const int64_t Done = std::min(Upto, Count) / FWidth;
    for (; D.Flushed < Done; ++D.Flushed)
      if (Wanted(D.Flushed)) RowSink(PictureRow(D.Flushed), Out + int64_t(D.Flushed % FWindowRows) * FWidth);
  };
  // The picture rows the sink takes, and the stored rows that reach them.
  int32_t First = 0, End = FHeight;
  if (RowSink && RowsWanted) {
    RowsWanted(First, End);
    First = std::clamp(First, 0, FHeight);
    End = std::clamp(End, First, FHeight);
  }
  const int64_t StopAt = int64_t(StoredRowsBelow(End)) * FWidth;
  auto Wanted = [&](int32_t Stored) {
    const int32_t Y = PictureRow(Stored);
    return Y >= First && Y < End;
  };
  // Decoded to its end, or as far as the rows wanted: the rest of the data is skipped, so that the
  // next scan starts at a block boundary.
  auto Reached = [&](TLzwStop Stop) {
    if (Stop == TLzwStop::Damaged) return false;
    if (!D.R.Ended) SkipSubBlocks(Stream);
    return true;
  };
  if (!RowSink || !FInterlace || !BandPlan) {
    if (!Reached(RunLzw(D, Out, Window, Count, StopAt, [&](int64_t Upto) { FlushRows(Upto, Wanted); }, [] {})))
      return false;
    FlushRows(StopAt, Wanted);
    return true;
  }

  // Band after band of the picture rows wanted. Where each pass enters each band after the first:
  // the stored rows of the pass in the band, and (once the first pass over the data gets there)
  // the decoder as it was before its first code that reaches them.
  const int32_t Planned = BandPlan(GifPasses * (TLzwDecoder::StateBytes + Window));
  const int32_t Rows = End - First;
  const int32_t BandRows = Planned > 0 && Planned < Rows ? Planned : std::max(Rows, 1);
  const int32_t Bands = (Rows + BandRows - 1) / BandRows;
  auto BandTop = [&](int32_t B) { return int32_t(std::min<int64_t>(First + int64_t(B) * BandRows, End)); };
  struct TEntry {
    int32_t Band, From, To;
    std::optional<TLzwDecoder> Decoder;
    int64_t StreamAt = 0;
    std::vector<uint8_t> Window;
  };
  std::vector<TEntry> Entries;  // in stored order
  for (int32_t P = 0, Stored = 0; P < GifPasses; ++P) {
    const int32_t InPass = PassRows(P);
    for (int32_t B = 1; B < Bands; ++B) {
      auto Index = [&](int64_t Row) {
        return int32_t(std::clamp<int64_t>((Row - GifPassStart[P] + GifPassStep[P] - 1) / GifPassStep[P], 0, InPass));
      };
      const int32_t I0 = Index(BandTop(B)), I1 = Index(BandTop(B + 1));
      if (I0 < I1) Entries.push_back({B, Stored + I0, Stored + I1, {}, 0, {}});
    }
    Stored += InPass;
  }
  size_t NextEntry = 0;
  int64_t Kept = 0;
  auto Mark = [&] {
    while (NextEntry < Entries.size() &&
           D.Produced >= int64_t(Entries[NextEntry].From) * FWidth - TLzwDecoder::LongestString) {
      TEntry& E = Entries[NextEntry++];
      E.Decoder.emplace(D);
      E.StreamAt = Stream->GetPosition();
      E.Window.assign(FPixels.begin(), FPixels.end());
      Kept += TLzwDecoder::StateBytes + int64_t(E.Window.size());
      BandBytes = std::max(BandBytes, Kept);
    }
  };
  auto InFirstBand = [&](int32_t Stored) {
    const int32_t Y = PictureRow(Stored);
    return Y >= First && Y < BandTop(1);
  };
  const bool Whole = Reached(RunLzw(D, Out, Window, Count, StopAt, [&](int64_t Upto) { FlushRows(Upto, InFirstBand); },
                                    Mark));
  if (Whole) FlushRows(StopAt, InFirstBand);
  if (BandDone) BandDone(First, BandTop(1));
  const int64_t After = Stream->GetPosition();
  for (int32_t B = 1; B < Bands; ++B) {
    for (TEntry& E : Entries) {
      if (E.Band != B || !E.Decoder) continue;
      D = *E.Decoder;
      Stream->SetPosition(E.StreamAt);
      std::copy(E.Window.begin(), E.Window.end(), FPixels.begin());
      E.Decoder.reset();
      std::vector<uint8_t>().swap(E.Window);
      auto InEntry = [&E](int32_t Stored) { return Stored >= E.From && Stored < E.To; };
      const int64_t EntryEnd = int64_t(E.To) * FWidth;
      const TLzwStop Stop =
          RunLzw(D, Out, Window, Count, EntryEnd, [&](int64_t Upto) { FlushRows(Upto, InEntry); }, [] {});
      if (Stop == TLzwStop::Complete || Stop == TLzwStop::StopReached) FlushRows(EntryEnd, InEntry);
    }
    if (BandDone) BandDone(BandTop(B), BandTop(B + 1));
  }
  Stream->SetPosition(After);
  return Whole;
}

int32_t TFPReaderGif::StoredRowsBelow(int32_t End) const {
  if (!FInterlace) return End;
  // The last pass that has a row above End ends the stored rows that reach them.
  int32_t Last = 0;
  for (int32_t Pass = 0, Stored = 0; Pass < GifPasses; ++Pass) {
    const int32_t Above =
        End > GifPassStart[Pass] ? std::min(PassRows(Pass), (End - GifPassStart[Pass] + GifPassStep[Pass] - 1) / GifPassStep[Pass]) : 0;
    if (Above > 0) Last = Stored + Above;
    Stored += PassRows(Pass);
  }
  return Last;
}

void TFPReaderGif::IndicesToBitmap(TDirectBitmap* Bitmap) {
  const uint32_t* Pal = Palette->Data.data();
  ForEachRow([&](int32_t Y, const uint8_t* Src) {
    uint32_t* D = Bitmap->Rows32(Y);
    for (int32_t X = 0; X < FWidth; ++X) D[X] = Pal[Src[X]];
  });
}

void TFPReaderGif::ForEachRow(const TGifRowSink& Row) {
  for (int32_t Stored = 0; Stored < FHeight; ++Stored) Row(PictureRow(Stored), FPixels.data() + size_t(Stored) * FWidth);
}

int32_t TFPReaderGif::PictureRow(int32_t Stored) const {
  if (!FInterlace) return Stored;
  // Interlaced rows are stored in the order of the four passes.
  for (int32_t Pass = 0; Pass < GifPasses; ++Pass) {
    const int32_t InPass = PassRows(Pass);
    if (Stored < InPass) return GifPassStart[Pass] + Stored * GifPassStep[Pass];
    Stored -= InPass;
  }
  return FHeight;  // past the image: no row of it
}

int32_t TFPReaderGif::PassRows(int32_t Pass) const {
  return FHeight > GifPassStart[Pass] ? (FHeight - GifPassStart[Pass] + GifPassStep[Pass] - 1) / GifPassStep[Pass] : 0;
}

// Descriptor, colour table, preparation, bitmap, decoding and conversion of one image; Bitmap
// is null when the image could not be prepared.
bool TFPReaderGif::ReadImage(TStream* Stream, RefPtr<TDirectBitmap>& Bitmap) {
  FPrepared = false;
  if (!ReadImageDescriptor(Stream)) return false;
  if (!DescriptorOnly && !RowSink && int64_t(Descriptor.Width) * Descriptor.Height > EagerDecodeArea) {
    // An image is made whole (its indices and its bitmap) only as large as a picture is decoded
    // whole at opening; a larger one is decoded row by row into its level (RowSink). Its data is
    // passed over.
    uint8_t MinSize = 0;
    if (Stream->TryReadExact(&MinSize, 1)) SkipSubBlocks(Stream);
    return false;
  }
  const int64_t Size = Stream->GetSize();
  if (!PrepareImage(Size < 0 ? INT64_MAX : Size - Stream->GetPosition())) return false;
  FPrepared = true;
  if (DescriptorOnly) {
    // Past the image data, so that the scan for a next image can go on.
    uint8_t MinSize = 0;
    return Stream->TryReadExact(&MinSize, 1) && SkipSubBlocks(Stream);
  }
  if (RowSink) return DecodeImage(Stream);
  Bitmap = New<TDirectBitmap>(FWidth, FHeight, PixelFormatA8R8G8B8);
  if (!DecodeImage(Stream)) return false;
  IndicesToBitmap(Bitmap.Get());
  return true;
}

bool TFPReaderGif::ReadFirstImage(TStream* Stream, RefPtr<TDirectBitmap>& Bitmap) {
  Bitmap.Reset();
  MoreImages = false;
  FGraphicsCtrlExt = false;
  LoopCount = 1;
  if (!GlobalPalette) GlobalPalette = New<TFPPalette>();
  if (!LocalPalette) LocalPalette = New<TFPPalette>();
  GlobalPalette->Clear();
  LocalPalette->Clear();
  FTransparent = false;
  FSavedPalette = nullptr;
  std::vector<uint8_t>().swap(FPixels);
  bool Continue = true;
  Progress(0, 0, false, TRect{}, u"", Continue);
  if (!Continue) return false;

  Stream->SetPosition(0);
  if (!Stream->TryReadExact(&Header, sizeof(Header))) return false;
  Header.ScreenWidth = LE16(Header.ScreenWidth);
  Header.ScreenHeight = LE16(Header.ScreenHeight);
  const int64_t Size = Stream->GetSize();
  Progress(1, uint8_t(Size > 0 ? Stream->GetPosition() * 100 / Size : 0), false, TRect{}, u"", Continue);
  if (!Continue) return false;
  if ((Header.Packedbit & 0x80) && !ReadPalette(Stream, GlobalPalette.Get(), Header.Packedbit & 7)) return false;
  ImagesStart = Stream->GetPosition();

  bool Ok = false;
  for (;;) {
    const uint8_t B = NextBlock(Stream);
    if (B == ';') {
      Stream->SetPosition(std::max<int64_t>(Stream->GetPosition() - 1, 0));
      return false;
    }
    if (B == ',') {
      Ok = ReadImage(Stream, Bitmap);
      break;
    }
  }
  if (!FPrepared) return false;
  const int64_t After = Stream->GetPosition();
  const TGifGraphicsControlExtension Saved = GraphicsCtrlExt;
  const bool SavedFlag = FGraphicsCtrlExt;
  if (Ok) {
    for (;;) {
      const int64_t P = Stream->GetPosition();
      const uint8_t B = NextBlock(Stream);
      if (B == ',') {
        MoreImages = true;
        Stream->SetPosition(After);
        break;
      }
      if (B == ';') {
        Stream->SetPosition(std::max<int64_t>(Stream->GetPosition() - 1, P));
        break;
      }
    }
  }
  // The look-ahead may have read the next image's graphic control: it describes the first one.
  GraphicsCtrlExt = Saved;
  FGraphicsCtrlExt = SavedFlag;
  Progress(2, 100, false, TRect{Descriptor.Left, Descriptor.Top, Descriptor.Left + FWidth, Descriptor.Top + FHeight},
           u"", Continue);
  return Ok;
}

bool TFPReaderGif::ReadFrame(TStream* Stream, RefPtr<TDirectBitmap>& Bitmap) {
  Bitmap.Reset();
  FPrepared = false;
  std::vector<uint8_t>().swap(FPixels);
  RestorePalette();
  FGraphicsCtrlExt = false;
  if (!SeekImageSeparator(Stream)) return false;
  return ReadImage(Stream, Bitmap);
}

bool TFPReaderGif::SkipFrame(TStream* Stream) {
  FGraphicsCtrlExt = false;
  if (!SeekImageSeparator(Stream)) return false;
  if (!ReadDescriptorFields(Stream)) return false;
  const uint8_t Packed = Descriptor.Packedbit;
  if ((Packed & 0x80) && !SkipBytes(Stream, 3 * (int64_t(1) << ((Packed & 7) + 1)))) return false;
  if (!SkipBytes(Stream, 1)) return false;
  return SkipSubBlocks(Stream);
}

}  // namespace app
