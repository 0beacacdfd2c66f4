// The PNG reader.
#include "imagefiles/SysPng.h"

#include <cmath>
#include <cstring>

#include <zlib.h>

#include "foundation/BaseUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxZLib.h"
#include "foundation/kxZlibUnpack.h"
#include "imagefiles/SysPngFilters.h"
#include "imaging/SysImage.h"

namespace app {

EPngError::EPngError() : Exception(u"There is no such palette entry.") {}
EPngUnexpectedEnd::EPngUnexpectedEnd()
    : Exception(u"This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of "
                u"the file.") {}
EPngInvalidIHDR::EPngInvalidIHDR()
    : Exception(u"The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data "
                u"(ihdr) might be corrupted") {}
EPNGMissingMultipleIDAT::EPNGMissingMultipleIDAT()
    : Exception(u"This \"Portable Network Graphics\" image is invalid because it has missing image parts.") {}
EPNGZLIBError::EPNGZLIBError() : Exception(PngZlibErrorPrefix) {}
EPNGInvalidPalette::EPNGInvalidPalette()
    : Exception(u"The \"Portable Network Graphics\" image contains an invalid palette.") {}
EPNGInvalidFileHeader::EPNGInvalidFileHeader()
    : Exception(u"The file being readed is not a valid \"Portable Network Graphics\" image because it contains an "
                u"invalid header. This file may be corruped, try obtaining it again.") {}
EPNGIHDRNotFirst::EPNGIHDRNotFirst()
    : Exception(u"This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is "
                u"not the first)") {}
EPNGSizeExceeds::EPNGSizeExceeds()
    : Exception(u"This \"Portable Network Graphics\" image is not supported because either it's width or height "
                u"exceeds the maximum size, which is 65535 pixels length.") {}
EPNGUnknownCriticalChunk::EPNGUnknownCriticalChunk()
    : Exception(u"This \"Portable Network Graphics\" image contains an unknown critical part which could not be "
                u"decoded.") {}
EPNGUnknownCompression::EPNGUnknownCompression()
    : Exception(u"This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could "
                u"not be decoded.") {}
EPNGUnknownInterlace::EPNGUnknownInterlace()
    : Exception(u"This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be "
                u"decoded.") {}
EPNGNoImageData::EPNGNoImageData() : Exception(u"This \"Portable Network Graphics\" image contains no data.") {}
EPNGHeaderNotPresent::EPNGHeaderNotPresent()
    : Exception(u"This operation is not valid because the current image contains no valid header.") {}

bool IsPngSignature(const uint8_t* Head) { return std::memcmp(Head, PngFileSignature, 8) == 0; }

namespace {

// Moves past Count bytes, raising the stream's read error when they are not there.
void SkipBytes(TStream* Stream, int64_t Count) {
  if (Count <= 0) return;
  if (MaxRemaining(Stream) < Count) throw EStreamReadError();
  Stream->SetPosition(Stream->GetPosition() + Count);
}

// Power(x, y) as the gamma formula uses it.
double GammaPower(double X, double Y) {
  if (Y == 0) return 1;
  if (X != 0 && Y != 0) return std::exp(std::log(X) * Y);
  return 0;
}

// Grey ramp and row geometry of one colour type and bit depth; BitCount 0 when the pair is not
// supported.
int32_t DecodedBitCount(uint8_t ColorType, uint8_t BitDepth) {
  switch (ColorType) {
    case 0:
      if (BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8) return BitDepth;
      return BitDepth == 16 ? 8 : 0;
    case 3:
      return (BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8) ? BitDepth : 0;
    case 4:
      return (BitDepth == 8 || BitDepth == 16) ? 8 : 0;
    case 2:
    case 6:
      return (BitDepth == 8 || BitDepth == 16) ? 24 : 0;
    default:
      return 0;
  }
}

int64_t RowByteCount(uint8_t ColorType, uint8_t BitDepth, int64_t W) {
  switch (ColorType) {
    case 0:
    case 3: return (W * BitDepth + 7) / 8;
    case 2: return W * BitDepth * 3 / 8;
    case 4: return W * BitDepth * 2 / 8;
    case 6: return W * BitDepth * 4 / 8;
    default: return 0;
  }
}

int32_t FilterStep(uint8_t ColorType, uint8_t BitDepth) {
  switch (ColorType) {
    case 0: return BitDepth == 16 ? 2 : 1;
    case 2: return 3 * BitDepth / 8;
    case 3: return 1;
    case 4: return 2 * BitDepth / 8;
    case 6: return 4 * BitDepth / 8;
    default: return 1;
  }
}

// The compressed image data: the data of consecutive IDAT chunks, read in blocks of at most
// 65535 bytes.
class TIdatInput final : public TInflateInput {
public:
  TStream* Stream = nullptr;
  int64_t ChunkLeft = 0;  // data bytes of the current chunk not yet read

  TIdatInput(TStream* AStream, uint32_t FirstSize) : Stream(AStream), ChunkLeft(FirstSize), FBuffer(65535) {}

  int32_t Next(const uint8_t*& Data) override {
    while (ChunkLeft == 0) {
      // The data continues in the next chunk, which must be an IDAT (empty ones pass).
      uint8_t H[12];
      Stream->ReadExact(H, 4);  // CRC of the chunk used up
      Stream->ReadExact(H + 4, 8);
      if (std::memcmp(H + 8, "IDAT", 4) != 0) throw EPNGMissingMultipleIDAT();
      ChunkLeft = GetBE32(H, 4);
    }
    const int32_t N = Stream->ReadData(FBuffer.data(), int32_t(std::min<int64_t>(ChunkLeft, Length(FBuffer))));
    if (N <= 0) return 0;  // the stream has ended
    ChunkLeft -= N;
    Data = FBuffer.data();
    return N;
  }

private:
  std::vector<uint8_t> FBuffer;
};

// The image data inflated row by row: zlib is set up once for the whole image.
class TIdatReader {
public:
  TIdatInput Input;

  TIdatReader(TStream* Stream, uint32_t FirstSize) : Input(Stream, FirstSize), FCore(TInflateCore::TFormat::Zlib) {
    ZLibCheck(FCore.InitResult());
  }

  // Fills Out with up to Count inflated bytes; fewer only when the stream has ended.
  int32_t Request(uint8_t* Out, int32_t Count) {
    int32_t N = 0;
    try {
      N = FCore.Read(Input, Out, Count);
    } catch (const EZDecompressionError& E) {
      throw EPNGZLIBError(PngZlibErrorPrefix + E.GetMessage());
    }
    // The image wants more than the compressed stream holds.
    if (N < Count && (FCore.Stop() == TInflateStop::StreamEnd || FCore.Stop() == TInflateStop::NeedsDictionary))
      throw EPNGMissingMultipleIDAT();
    return N;
  }

  // Where the reader stands, so that it can come back there: the inflater's state and the input
  // it has not used yet, which lies just before the stream's position in the current chunk.
  struct TMark {
    std::unique_ptr<TInflateCore> Core;
    int64_t InputAt = 0, ChunkLeft = 0;
  };
  TMark Mark() const {
    TMark M{std::make_unique<TInflateCore>(TInflateCore::TFormat::Zlib)};
    M.Core->CopyStateOf(FCore);
    const uint32_t Pending = FCore.PendingInput();
    M.InputAt = Input.Stream->GetPosition() - Pending;
    M.ChunkLeft = Input.ChunkLeft + Pending;
    return M;
  }
  void Resume(const TMark& M) {
    FCore.CopyStateOf(*M.Core);
    Input.Stream->SetPosition(M.InputAt);
    Input.ChunkLeft = M.ChunkLeft;
  }

private:
  TInflateCore FCore;
};

// The seven passes of Adam7: the first row and column of each, and the steps between.
constexpr int32_t Adam7StartX[7] = {0, 4, 0, 2, 0, 1, 0}, Adam7StartY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int32_t Adam7StepX[7] = {8, 8, 4, 4, 2, 2, 1}, Adam7StepY[7] = {8, 8, 8, 4, 4, 2, 2};

// The passes of an interlaced image to the sink band after band of picture rows (one band
// unless the owner plans more). The first band's rows go to the sink while the whole data is
// inflated once; on the way, where each pass enters each later band is marked (the inflater's
// state and the row before the band's first, which the filters look at), and each later band
// then resumes every pass there and inflates only its own rows.
class TInterlacedRows {
public:
  using TRowOut = std::function<void(int32_t Pass, int32_t Y, const uint8_t* Unfiltered, int32_t Count)>;

  // The rows wanted are Top .. Bottom - 1.
  TInterlacedRows(TPNGObject* Png, TChunkIHDR* H, TIdatReader& Reader, int64_t FullRow, int32_t FilterStep,
                  int32_t Top, int32_t Bottom, TRowOut Out)
      : FPng(Png), FHeight(int32_t(H->Height)), FTop(Top), FBottom(Bottom), FReader(Reader), FStep(FilterStep),
        FOut(std::move(Out)), FRowA(size_t(FullRow) + 1 + 8, 0), FRowB(size_t(FullRow) + 1 + 8, 0) {
    int64_t Boundary = 0;
    for (int32_t P = 0; P < 7; ++P) {
      FCount[P] = int32_t((int64_t(H->Width) - Adam7StartX[P] + Adam7StepX[P] - 1) / Adam7StepX[P]);
      FBytes[P] = FCount[P] > 0 ? RowByteCount(H->ColorType, H->BitDepth, FCount[P]) : 0;
      if (FBytes[P] > 0) {
        Boundary += TInflateCore::StateBytes + FBytes[P] + 1;
        FLastPass = P;
      }
    }
    const int32_t Rows = FBottom - FTop;
    const int32_t Planned = Png->BandPlan ? Png->BandPlan(Png, Boundary) : 0;
    FBandRows = Planned > 0 && Planned < Rows ? Planned : std::max(Rows, 1);
    FBands = (Rows + FBandRows - 1) / FBandRows;
    FEntries.resize(size_t(std::max(FBands - 1, 0)) * 7);
  }

  // False when the data ended before the last row.
  bool Run() {
    bool Whole = true;
    for (int32_t P = 0; P < 7 && Whole; ++P)
      if (FBytes[P] > 0) {
        std::fill(FRowB.begin(), FRowB.end(), uint8_t(0));
        // The last pass's data is the last of the image: it stops below the rows wanted.
        const bool Last = P == FLastPass && FBottom < FHeight;
        Whole = RunPass(P, Adam7StartY[P], FTop, Last ? FBottom : FHeight, true);
        if (Last) FPng->Stopped = true;
      }
    BandDone(0);
    if (FBands <= 1) return Whole;
    // Where the first pass over the data left the stream, for what follows the image data.
    const int64_t After = FReader.Input.Stream->GetPosition(), ChunkLeft = FReader.Input.ChunkLeft;
    for (int32_t B = 1; B < FBands; ++B) {
      for (int32_t P = 0; P < 7; ++P) {
        TEntry& E = FEntries[size_t(B - 1) * 7 + size_t(P)];
        if (!E.Mark.Core) continue;
        FReader.Resume(E.Mark);
        std::copy(E.Prev.begin(), E.Prev.end(), FRowB.begin());
        const int32_t Y = E.Y;
        E = TEntry{};
        RunPass(P, Y, BandTop(B), BandTop(B + 1), false);
      }
      BandDone(B);
    }
    FReader.Input.Stream->SetPosition(After);
    FReader.Input.ChunkLeft = ChunkLeft;
    return Whole;
  }

private:
  struct TEntry {
    TIdatReader::TMark Mark;
    std::vector<uint8_t> Prev;
    int32_t Y = 0;
  };

  TPNGObject* FPng;
  int32_t FHeight;
  int32_t FTop, FBottom;  // the rows wanted
  TIdatReader& FReader;
  int32_t FStep;
  TRowOut FOut;
  std::vector<uint8_t> FRowA, FRowB;  // the row being read and the one before it
  int32_t FCount[7] = {};
  int64_t FBytes[7] = {};
  int32_t FLastPass = 0;
  int32_t FBandRows = 0, FBands = 1;
  std::vector<TEntry> FEntries;  // [band - 1][pass]
  int64_t FEntryBytes = 0;

  // The first row of band Band (the rows wanted end the last).
  int32_t BandTop(int32_t Band) const { return int32_t(std::min<int64_t>(FTop + int64_t(Band) * FBandRows, FBottom)); }

  void BandDone(int32_t Band) {
    if (FPng->BandDone) FPng->BandDone(FPng, BandTop(Band), BandTop(Band + 1));
  }

  // Rows Y, Y + step, ... of the pass below To, the row before Y in FRowB; those from Top on go
  // out (Marking: those of the first band). Marking, the pass's entry into each later band is kept
  // on the way. False when the data ended.
  bool RunPass(int32_t P, int32_t Y, int32_t Top, int32_t To, bool Marking) {
    uint8_t* Cur = FRowA.data();
    uint8_t* Prev = FRowB.data();
    const int32_t Bytes = int32_t(FBytes[P]);
    const int32_t SinkTo = Marking ? BandTop(1) : To;
    int32_t NextBand = 1;
    bool Whole = true;
    for (; Y < To; Y += Adam7StepY[P]) {
      if (Marking && NextBand < FBands && Y >= BandTop(NextBand)) {
        while (NextBand < FBands && Y >= BandTop(NextBand + 1)) ++NextBand;  // bands without a row of the pass
        if (NextBand < FBands) Keep(P, NextBand++, Y, Prev, Bytes);
      }
      if (FReader.Request(Cur, Bytes + 1) == 0) {
        Whole = false;
        break;
      }
      UnfilterPngRow(Cur, Prev, Bytes, FStep);
      if (Y >= Top && Y < SinkTo) FOut(P, Y, Cur + 1, FCount[P]);
      std::swap(Cur, Prev);
    }
    return Whole;
  }

  void Keep(int32_t P, int32_t Band, int32_t Y, const uint8_t* Prev, int32_t Bytes) {
    TEntry& E = FEntries[size_t(Band - 1) * 7 + size_t(P)];
    E.Mark = FReader.Mark();
    E.Prev.assign(Prev, Prev + Bytes + 1);
    E.Y = Y;
    FEntryBytes += TInflateCore::StateBytes + Bytes + 1;
    FPng->BandBytes = std::max(FPng->BandBytes, FEntryBytes);
  }
};

// Places one unfiltered row of Count pixels into image row Y at columns X0, X0 + DX, ...
void ConvertRow(TPNGObject* Png, TChunkIHDR* H, const uint8_t* Src, int32_t Count, int32_t X0, int32_t DX, int32_t Y,
                const TChunktRNS* Key, bool Identity) {
  uint8_t* Dst = Png->GetRow(Y);
  uint8_t* Alpha = H->ImageAlpha.empty() ? nullptr : H->ImageAlpha.data() + int64_t(Y) * H->Width;
  const uint8_t* G = Png->GammaTable.data();
  const int32_t BD = H->BitDepth;
  switch (H->ColorType) {
    case 0:
    case 3:
      if (BD == 16) {
        for (int32_t I = 0; I < Count; ++I) Dst[X0 + I * DX] = Src[I * 2];
      } else if (BD == 8) {
        if (DX == 1) {
          std::memcpy(Dst + X0, Src, size_t(Count));
        } else {
          for (int32_t I = 0; I < Count; ++I) Dst[X0 + I * DX] = Src[I];
        }
      } else if (DX == 1 && X0 == 0) {
        // A whole row of packed samples is stored as it comes.
        std::memcpy(Dst, Src, size_t((int64_t(Count) * BD + 7) / 8));
      } else {
        const int32_t Mask = (1 << BD) - 1;
        for (int32_t I = 0; I < Count; ++I) {
          const int32_t SBit = I * BD;
          const int32_t V = (Src[SBit >> 3] >> (8 - BD - (SBit & 7))) & Mask;
          const int32_t DBit = (X0 + I * DX) * BD;
          const int32_t Shift = 8 - BD - (DBit & 7);
          uint8_t& D = Dst[DBit >> 3];
          D = uint8_t((D & ~(Mask << Shift)) | (V << Shift));
        }
      }
      if (Key != nullptr && Alpha != nullptr && H->ColorType == 0) {
        // The colour key compares the full sample.
        const uint32_t K = uint32_t(Key->Data[0]) << 8 | Key->Data[1];
        for (int32_t I = 0; I < Count; ++I) {
          uint32_t V;
          if (BD == 16) {
            V = uint32_t(Src[I * 2]) << 8 | Src[I * 2 + 1];
          } else if (BD == 8) {
            V = Src[I];
          } else {
            const int32_t SBit = I * BD;
            V = uint32_t(Src[SBit >> 3] >> (8 - BD - (SBit & 7))) & uint32_t((1 << BD) - 1);
          }
          Alpha[X0 + I * DX] = V == K ? 0 : 255;
        }
      }
      break;
    case 4: {
      const int32_t B = BD / 8;  // bytes per sample
      for (int32_t I = 0; I < Count; ++I) {
        const int32_t X = X0 + I * DX;
        Dst[X] = Src[I * 2 * B];
        Alpha[X] = Src[I * 2 * B + B];
      }
      break;
    }
    case 2:
    case 6: {
      const int32_t B = BD / 8;
      const int32_t Channels = H->ColorType == 2 ? 3 : 4;
      const int32_t PS = Channels * B;
      const uint8_t* S = Src;
      uint8_t* D = Dst + X0 * 3;
      if (Identity) {
        for (int32_t I = 0; I < Count; ++I, S += PS, D += DX * 3) {
          D[0] = S[2 * B];
          D[1] = S[B];
          D[2] = S[0];
        }
      } else {
        for (int32_t I = 0; I < Count; ++I, S += PS, D += DX * 3) {
          D[0] = G[S[2 * B]];
          D[1] = G[S[B]];
          D[2] = G[S[0]];
        }
      }
      if (H->ColorType == 6) {
        for (int32_t I = 0; I < Count; ++I) Alpha[X0 + I * DX] = Src[I * PS + 3 * B];
      } else if (Key != nullptr && Alpha != nullptr) {
        for (int32_t I = 0; I < Count; ++I) {
          const uint8_t* P = Src + I * PS;
          bool Same;
          if (B == 2) {
            Same = std::memcmp(P, Key->Data.data(), 6) == 0;
          } else {
            Same = P[0] == Key->Data[1] && P[1] == Key->Data[3] && P[2] == Key->Data[5] && Key->Data[0] == 0 &&
                   Key->Data[2] == 0 && Key->Data[4] == 0;
          }
          Alpha[X0 + I * DX] = Same ? 0 : 255;
        }
      }
      break;
    }
    default:
      break;
  }
}

// Refuses, before anything is allocated for its pixels, an image the file is too short to hold
// (deflate cannot expand data more than 1032 times) or one that would have to be decoded whole
// beyond the area allowed for that (Whole: its rows go into the image planes, not to a sink).
void CheckImageData(TPNGObject* Png, TStream* Stream, bool Whole) {
  TChunkIHDR* H = Png->Header();
  if (H->BitCount == 0 || H->Width == 0 || H->Height == 0) throw EPngInvalidIHDR();
  const int64_t FullRow = RowByteCount(H->ColorType, H->BitDepth, H->Width);
  const int64_t Needed = (FullRow + 1) * H->Height;
  if (MaxRemaining(Stream) < (Needed + MaxDeflateRatio - 1) / MaxDeflateRatio) throw EStreamReadError();
  if (Whole) CheckWholePictureArea(Png->Name, H->Width, H->Height);
}

void DecodeImage(TPNGObject* Png, TStream* Stream, uint32_t FirstSize) {
  TChunkIHDR* H = Png->Header();
  CheckImageData(Png, Stream, !Png->RowSink);
  const int64_t FullRow = RowByteCount(H->ColorType, H->BitDepth, H->Width);
  // A sink takes the rows as they come, those of an interlaced image pass by pass: the planes
  // then hold one row.
  const bool Streaming = bool(Png->RowSink);
  const size_t PlaneRows = Streaming ? 1 : size_t(H->Height);
  H->ImageData.assign(size_t(H->Stride) * PlaneRows, 0);
  if (H->ColorType == 4 || H->ColorType == 6) H->ImageAlpha.assign(size_t(H->Width) * PlaneRows, 0);

  // Grey images get a grey ramp through the gamma table as their palette.
  if (H->ColorType == 0 || H->ColorType == 4) {
    const int32_t N = 1 << H->BitCount;
    for (int32_t I = 0; I < N && I < 256; ++I) {
      const uint8_t V = Png->GammaTable[size_t(MulDiv(I, 255, N - 1))];
      H->Palette[size_t(I) * 4] = V;
      H->Palette[size_t(I) * 4 + 1] = V;
      H->Palette[size_t(I) * 4 + 2] = V;
      H->Palette[size_t(I) * 4 + 3] = 0;
    }
  }

  // A colour key becomes an alpha plane, so that grey and RGB images with tRNS keep it.
  const TChunktRNS* Key = nullptr;
  if (H->ColorType == 0 || H->ColorType == 2) {
    Key = Png->Chunks.FindChunk<TChunktRNS>();
    if (Key != nullptr && Key->Data.size() < (H->ColorType == 0 ? 2u : 6u)) Key = nullptr;
    if (Key != nullptr && Streaming) H->ImageAlpha.assign(size_t(H->Width), 255);
    if (Key != nullptr) H->PrepareAlpha();
  }

  const int32_t Step = FilterStep(H->ColorType, H->BitDepth);
  // Without a gAMA chunk (or with one of gamma 1) the table changes nothing: colour rows are
  // then only reordered.
  bool Identity = true;
  for (int32_t I = 0; I < 256 && Identity; ++I) Identity = Png->GammaTable[size_t(I)] == I;
  TIdatReader R(Stream, FirstSize);
  Png->RowsAreRaw = Streaming && Png->InterlaceMethod == 0 && Png->RawRows && (H->ColorType == 2 || H->ColorType == 6) &&
                    H->BitDepth == 8 && Key == nullptr && Identity;

  // The rows the sink takes.
  int32_t First = 0, End = int32_t(H->Height);
  if (Streaming && Png->RowsWanted) {
    Png->RowsWanted(Png, First, End);
    First = std::clamp(First, 0, int32_t(H->Height));
    End = std::clamp(End, First, int32_t(H->Height));
  }

  bool Ended = false;
  if (Png->InterlaceMethod == 0) {
    std::vector<uint8_t> RowA(size_t(FullRow) + 1 + 8, 0), RowB(size_t(FullRow) + 1 + 8, 0);
    uint8_t* Cur = RowA.data();
    uint8_t* Prev = RowB.data();
    for (int32_t Y = 0; Y < int32_t(H->Height); ++Y) {
      if (Y >= End) {
        Png->Stopped = true;
        break;
      }
      if (R.Request(Cur, int32_t(FullRow) + 1) == 0) {
        Ended = true;
        break;
      }
      UnfilterPngRow(Cur, Prev, int32_t(FullRow), Step);
      if (Y < First) {
        std::swap(Cur, Prev);
        continue;
      }
      if (Png->RowsAreRaw) {
        Png->RowSink(Png, Y, 0, 1, Cur + 1, nullptr);
        std::swap(Cur, Prev);
        continue;
      }
      ConvertRow(Png, H, Cur + 1, int32_t(H->Width), 0, 1, Streaming ? 0 : Y, Key, Identity);
      if (Streaming)
        Png->RowSink(Png, Y, 0, 1, H->ImageData.data(), H->ImageAlpha.empty() ? nullptr : H->ImageAlpha.data());
      std::swap(Cur, Prev);
    }
  } else {
    TInterlacedRows Passes(Png, H, R, FullRow, Step, First, End,
                           [&](int32_t Pass, int32_t Y, const uint8_t* Src, int32_t Count) {
                             ConvertRow(Png, H, Src, Count, Adam7StartX[Pass], Adam7StepX[Pass], Streaming ? 0 : Y, Key,
                                        Identity);
                             if (Streaming)
                               Png->RowSink(Png, Y, Adam7StartX[Pass], Adam7StepX[Pass], H->ImageData.data(),
                                            H->ImageAlpha.empty() ? nullptr : H->ImageAlpha.data());
                           });
    Ended = !Passes.Run();
  }
  // The rest of the current chunk (the end of the compressed stream) lies before its CRC.
  if (!Ended && !Png->Stopped && R.Input.ChunkLeft > 0) SkipBytes(Stream, R.Input.ChunkLeft);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void TChunk::ReadData(TStream* Stream, uint32_t Size) {
  // A length beyond the data would make a large allocation for nothing.
  if (int64_t(Size) > MaxRemaining(Stream)) throw EStreamReadError();
  Data.resize(Size);
  if (Size > 0) Stream->ReadExact(Data.data(), int32_t(Size));
  uint8_t Crc[4];
  Stream->ReadExact(Crc, 4);
}

void TChunk::LoadFromStream(TStream* Stream, uint32_t Size) { ReadData(Stream, Size); }

void TChunkIHDR::PrepareAlpha() {
  if (ImageAlpha.empty()) ImageAlpha.assign(size_t(Width) * Height, 255);
}

void TChunkIHDR::LoadFromStream(TStream* Stream, uint32_t Size) {
  ReadData(Stream, Size);
  if (Data.size() < 13) throw EPngInvalidIHDR();
  const uint8_t* P = Data.data();
  Width = GetBE32(P, 0);
  Height = GetBE32(P, 4);
  BitDepth = P[8];
  ColorType = P[9];
  CompressionMethod = P[10];
  FilterMethod = P[11];
  InterlaceMethod = P[12];
  if (Width > 65535 || Height > 65535) throw EPNGSizeExceeds();
  if (CompressionMethod != 0) throw EPNGUnknownCompression();
  if (InterlaceMethod > 1) throw EPNGUnknownInterlace();
  Owner->InterlaceMethod = InterlaceMethod;
  if (int64_t(Width) * Height > MaxPngPixels)
    throw EPNGSizeExceeds(u"This \"Portable Network Graphics\" image is not supported because it has more than "
                          u"268435456 pixels.");

  BitCount = DecodedBitCount(ColorType, BitDepth);
  HasPalette = BitCount <= 8 && BitCount > 0;
  Stride = int32_t(((int64_t(BitCount) * Width + 31) & ~int64_t(31)) / 8);
  // The buffers are made when the image data arrives, once it is clear that the file can hold
  // that much data.
}

void TChunkPLTE::LoadFromStream(TStream* Stream, uint32_t Size) {
  ReadData(Stream, Size);
  if (Data.size() % 3 != 0 || Data.size() / 3 > 256) throw EPNGInvalidPalette();
  FCount = int32_t(Data.size() / 3);
  TChunkIHDR* H = Owner->Header();
  const uint8_t* G = Owner->GammaTable.data();
  for (int32_t I = 0; I < FCount; ++I) {
    H->Palette[size_t(I) * 4] = G[Data[size_t(I) * 3 + 2]];
    H->Palette[size_t(I) * 4 + 1] = G[Data[size_t(I) * 3 + 1]];
    H->Palette[size_t(I) * 4 + 2] = G[Data[size_t(I) * 3]];
    H->Palette[size_t(I) * 4 + 3] = 0;
  }
}

uint32_t TChunkPLTE::GetEntry(int32_t Index) const {
  if (Index < 0 || Index >= FCount) throw EPngError();
  const uint8_t* P = Owner->Header()->Palette.data() + size_t(Index) * 4;
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

void TChunkgAMA::LoadFromStream(TStream* Stream, uint32_t Size) {
  ReadData(Stream, Size);
  if (Data.size() == 4) {
    Gamma = GetBE32(Data.data(), 0);
  } else {
    Gamma = 1;
    Data.assign(4, 0);
    Data[3] = 1;
  }
  if (Gamma == 0) return;
  const double Exponent = 1.0 / ((Gamma / 100000.0) * 2.2);
  for (int32_t I = 0; I < 256; ++I) {
    const double G = GammaPower(I / 255.0, Exponent);
    Owner->GammaTable[size_t(I)] = uint8_t(std::clamp(Round32(G * 255), 0, 255));
  }
}

void TChunktRNS::LoadFromStream(TStream* Stream, uint32_t Size) {
  ReadData(Stream, Size);
  if (Data.size() > 256) throw EPNGInvalidPalette();
  Values.fill(255);
  std::copy(Data.begin(), Data.end(), Values.begin());
  const uint8_t CT = Owner->Header()->ColorType;
  if (CT == 0 || CT == 2) {
    SingleKey = true;
  } else if (CT == 3) {
    int32_t N = 0;
    for (uint8_t V : Data)
      if (V != 255) ++N;
    SingleKey = N == 1;
  }
}

void TChunktIME::LoadFromStream(TStream* Stream, uint32_t Size) {
  ReadData(Stream, Size);
  if (Data.size() != 7) return;
  Year = uint16_t(Data[0] << 8 | Data[1]);
  Month = Data[2];
  Day = Data[3];
  Hour = Data[4];
  Minute = Data[5];
  Second = Data[6];
}

void TChunktEXt::LoadFromStream(TStream* Stream, uint32_t Size) {
  ReadData(Stream, Size);
  if (Data.size() <= 2) return;
  const auto Zero = std::find(Data.begin(), Data.end(), uint8_t(0));
  Keyword.assign(Data.begin(), Zero);
  Text.assign(Zero == Data.end() ? Zero : Zero + 1, Data.end());
}

void TChunkzTXt::LoadFromStream(TStream* Stream, uint32_t Size) {
  TChunktEXt::LoadFromStream(Stream, Size);
  if (Data.size() <= 3) return;
  const size_t K = Keyword.size();
  if (K + 1 >= Data.size() || Data[K + 1] != 0) return;
  std::vector<uint8_t> Out;
  std::u16string Error;
  if (InflateBuffer(Data.data() + K + 2, int32_t(Data.size() - K - 2), Out, Error)) Text.assign(Out.begin(), Out.end());
}

void TChunkIDAT::LoadFromStream(TStream* Stream, uint32_t Size) {
  DecodeImage(Owner, Stream, Size);
  if (Owner->Stopped) return;
  uint8_t Crc[4];
  Stream->ReadExact(Crc, 4);
}

// ---------------------------------------------------------------------------------------------

TChunk* TPNGList::Get(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return Items[size_t(Index)].get();
}

TPNGObject::TPNGObject() {
  for (int32_t I = 0; I < 256; ++I) GammaTable[size_t(I)] = uint8_t(I);
}

namespace {
std::unique_ptr<TChunk> CreateChunk(TPNGObject* Owner, const std::string& Name) {
  if (Name == "IEND") return std::make_unique<TChunkIEND>(Owner);
  if (Name == "IHDR") return std::make_unique<TChunkIHDR>(Owner);
  if (Name == "IDAT") return std::make_unique<TChunkIDAT>(Owner);
  if (Name == "PLTE") return std::make_unique<TChunkPLTE>(Owner);
  if (Name == "gAMA") return std::make_unique<TChunkgAMA>(Owner);
  if (Name == "tRNS") return std::make_unique<TChunktRNS>(Owner);
  if (Name == "tIME") return std::make_unique<TChunktIME>(Owner);
  if (Name == "tEXt") return std::make_unique<TChunktEXt>(Owner);
  if (Name == "zTXt") return std::make_unique<TChunkzTXt>(Owner);
  return std::make_unique<TChunk>(Owner);
}
}  // namespace

void TPNGObject::LoadFromStream(TStream* Stream) {
  Chunks.Items.clear();
  for (int32_t I = 0; I < 256; ++I) GammaTable[size_t(I)] = uint8_t(I);
  InterlaceMethod = 0;
  Stopped = false;

  uint8_t Sig[8];
  if (Stream->ReadData(Sig, 8) != 8 || !IsPngSignature(Sig)) throw EPNGInvalidFileHeader();

  bool HasIdat = false;
  bool First = true;
  for (;;) {
    uint8_t L[4];
    if (Stream->ReadData(L, 4) != 4) throw EPngUnexpectedEnd();
    const uint32_t Length = GetBE32(L, 0);
    char T[4];
    Stream->ReadExact(T, 4);
    const std::string Name(T, 4);
    if (First && Name != "IHDR") throw EPNGIHDRNotFirst();
    First = false;
    if (Name == "cHRM" || (Name == "IDAT" && HasIdat)) {
      SkipBytes(Stream, int64_t(Length) + 4);
      continue;
    }
    std::unique_ptr<TChunk> C = CreateChunk(this, Name);
    C->Name = Name;
    TChunk* Chunk = C.get();
    const bool Plain = typeid(*Chunk) == typeid(TChunk);
    Chunks.Items.push_back(std::move(C));
    if (Plain && T[0] != 0 && (uint8_t(T[0]) & 32) == 0) throw EPNGUnknownCriticalChunk();
    if (Name == "IDAT") {
      HasIdat = true;
      if (StopAtImageData) {
        // Whoever decodes it later does so through a sink, never whole.
        CheckImageData(this, Stream, false);
        return;
      }
    }
    Chunk->LoadFromStream(Stream, Length);
    if (Name == "IEND" || Stopped) break;
  }
  if (!HasIdat) throw EPNGNoImageData();
}

TChunkIHDR* TPNGObject::HeaderOrNull() const {
  return Chunks.Count() > 0 ? dynamic_cast<TChunkIHDR*>(Chunks.Get(0)) : nullptr;
}

TChunkIHDR* TPNGObject::Header() const {
  TChunkIHDR* H = HeaderOrNull();
  if (H == nullptr) throw EPNGHeaderNotPresent();
  return H;
}

int32_t TPNGObject::Width() const {
  const TChunkIHDR* H = HeaderOrNull();
  return H ? int32_t(H->Width) : 0;
}

int32_t TPNGObject::Height() const {
  const TChunkIHDR* H = HeaderOrNull();
  return H ? int32_t(H->Height) : 0;
}

uint8_t* TPNGObject::GetRow(int32_t Y) const {
  TChunkIHDR* H = Header();
  return H->ImageData.data() + int64_t(Y) * H->Stride;
}

uint8_t* TPNGObject::GetAlphaRow(int32_t Y) const {
  TChunkIHDR* H = Header();
  if (H->ImageAlpha.empty()) return nullptr;
  return H->ImageAlpha.data() + int64_t(Y) * H->Width;
}

int32_t TPNGObject::Transparency() const {
  const TChunkIHDR* H = HeaderOrNull();
  if (H == nullptr) return 0;
  const TChunktRNS* T = Chunks.FindChunk<TChunktRNS>();
  switch (H->ColorType) {
    case 0:
    case 2: return T ? 1 : 0;
    case 3: return T == nullptr ? 0 : T->SingleKey ? 1 : 2;
    case 4:
    case 6: return 2;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------

bool InflateBuffer(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output, std::u16string& ErrorText) {
  Output.clear();
  ErrorText.clear();
  TInflateCore Core(TInflateCore::TFormat::Zlib, MaxPngInflatedSize);
  if (Core.InitResult() != Z_OK) {
    ErrorText = u"init error";
    return false;
  }
  TBufferInflateInput In(Data, Size);
  TByteBlock Block;
  int64_t Used = 0;
  try {
    // Text and profiles are small, but a chunk may claim anything up to the limit: the block
    // grows with what comes out, never zero-filled, and the result is copied once.
    Used = InflateIntoBlock(Core, In, MaxPngInflatedSize, 0, Block);
  } catch (const EZDecompressionError& E) {
    // zlib's finer description of the damage where it gives one.
    if (Core.Detail() != nullptr)
      Utf8ToUnicode(ErrorText, Core.Detail());
    else
      ErrorText = E.GetMessage();
  }
  if (Core.Stop() == TInflateStop::NeedsDictionary) ErrorText = u"need dictionary";
  if (Core.Stop() == TInflateStop::InputEnded) ErrorText = u"buffer error";
  const bool Ok = Core.AtEnd();
  if (Ok) Output.assign(Block.Data(), Block.Data() + Used);
  return Ok;
}

std::vector<uint8_t> ReadPngIccProfile(TStream* Stream) {
  std::vector<uint8_t> Result;
  try {
    uint8_t Sig[8];
    if (Stream->ReadData(Sig, 8) != 8 || !IsPngSignature(Sig)) return Result;
    while (Stream->GetRemaining() >= 12) {
      uint8_t L[4];
      if (Stream->ReadData(L, 4) != 4) return Result;
      const int64_t Length = GetBE32(L, 0) & 0x7FFFFFFFu;
      char T[4];
      if (Stream->ReadData(T, 4) != 4) return Result;
      if (std::memcmp(T, "iCCP", 4) != 0) {
        Stream->SetPosition(Stream->GetPosition() + Length + 4);
        continue;
      }
      const int64_t Start = Stream->GetPosition();
      uint8_t Head[81];
      const int32_t Got = Stream->ReadData(Head, int32_t(std::min<int64_t>(Length, 81)));
      if (Got < 2) return Result;
      int32_t Index = -1;
      for (int32_t I = 0; I <= Got - 2; ++I)
        if (Head[I] == 0) {
          Index = I;
          break;
        }
      if (Index < 0 || Head[Index + 1] != 0) return Result;
      Stream->SetPosition(Start + Index + 2);
      const int64_t Rest = std::min<int64_t>(Length - Index - 2, Stream->GetRemaining());
      if (Rest <= 0) return Result;
      std::vector<uint8_t> Packed(static_cast<size_t>(Rest));
      const int32_t N = Stream->ReadData(Packed.data(), int32_t(Rest));
      std::vector<uint8_t> Out;
      std::u16string Error;
      if (InflateBuffer(Packed.data(), N, Out, Error)) Result = std::move(Out);
      return Result;
    }
  } catch (const Exception&) {
    Result.clear();
  }
  return Result;
}

}  // namespace app
