// Box reduction of rows as they arrive.
#include "imaging/SysBoxReduce.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/kvPixelFormat.h"

namespace app {

// Shrinks pictures by powers of two, averaging blocks of 2^Level by 2^Level source pixels. The
// size functions relate a source size, a level and a window to target pixels and to the source
// pixels behind them. TBoxReducer takes rows in one direction: the Add calls sum a row, EndRows
// folds it into the current block, and a change of block writes the averages out.
// TScatteredBoxReducer takes pixels in other orders, so it keeps sums and counts for a whole band.
// In both, Finish writes out the sums still held.
int32_t ReducedExtent(int32_t Size, int32_t Level) {
  if (Size <= 0) return 1;
  if (Level >= 31) return 1;
  // Adding 2^Level - 1 rounds up, so a partial block at the edge gets its own pixel: 5 at level 1
  // gives (5 + 1) >> 1 = 3. The 64-bit sum cannot overflow for large sizes.
  return std::max(1, static_cast<int32_t>((int64_t(Size) + (int64_t(1) << Level) - 1) >> Level));
}

TBitmapSize ReducedSize(const TBitmapSize& Size, int32_t Level) {
  return {ReducedExtent(Size.Width, Level), ReducedExtent(Size.Height, Level)};
}

// Returns the lowest level whose reduced picture has at most Area pixels. For 100 x 50 and Area
// 1000 the sizes tried are 5000, then 50 x 25 = 1250, then 25 x 13 = 325, so the answer is 2. A 1
// x 1 picture ends the search even when Area is 0.
int32_t LevelForArea(const TBitmapSize& Size, int64_t Area) {
  int32_t Level = 0;
  while (Level < 31) {
    const TBitmapSize S = ReducedSize(Size, Level);
    if (int64_t(S.Width) * S.Height <= Area || (S.Width == 1 && S.Height == 1)) break;
    ++Level;
  }
  return Level;
}

// Window is in pixels of the reduced picture. An empty cut comes back as all zeros, wherever the
// window lay.
TRect LevelWindow(const TBitmapSize& Size, int32_t Level, const TRect& Window) {
  const TBitmapSize S = ReducedSize(Size, Level);
  const TRect R{std::max(Window.Left, 0), std::max(Window.Top, 0), std::min(Window.Right, S.Width),
                std::min(Window.Bottom, S.Height)};
  return R.Right > R.Left && R.Bottom > R.Top ? R : TRect{0, 0, 0, 0};
}

// Left and Top land on block starts, while Right and Bottom stop at the picture's edge. For width
// 5 at level 1, window columns 2..3 map to source columns 4 up to min(6, 5) = 5.
TRect WindowSource(const TBitmapSize& Size, int32_t Level, const TRect& Window) {
  const TRect W = LevelWindow(Size, Level, Window);
  const int32_t L = std::clamp(Level, 0, 30);
  auto Source = [L](int32_t Level0, int32_t Extent) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t(Level0) << L, Extent));
  };
  return {Source(W.Left, Size.Width), Source(W.Top, Size.Height), Source(W.Right, Size.Width),
          Source(W.Bottom, Size.Height)};
}

// Target must already have the size of the cut window. Its pixel size picks the sums: four
// channels for 4 bytes, where Grey has no effect, otherwise one for Grey and three without it.
TBoxReducer::TBoxReducer(const TBitmapSize& Source, int32_t Level, TSysBitmap* Target, bool Grey, bool BottomUp,
                         const TRect& Window)
    : FWidth(Source.Width), FHeight(Source.Height), FLevel(std::clamp(Level, 0, 30)), FTarget(Target),
      FWindow(LevelWindow(Source, FLevel, Window)), FSource(WindowSource(Source, FLevel, Window)),
      FBottomUp(BottomUp) {
  APP_ASSERT(Target != nullptr && FWidth > 0 && FHeight > 0);
  APP_ASSERT(Target->Width == FWindow.Width() && Target->Height == FWindow.Height());
  const int32_t Bytes = Target->PixelFormat->BytesPerPixel;
  APP_ASSERT(Bytes == 3 || Bytes == 4);
  FAlpha = Bytes == 4;
  FChannels = FAlpha ? 4 : (Grey ? 1 : 3);
  FRow.assign(size_t(Target->Width) * size_t(FChannels), 0);
  FBlock.assign(FRow.size(), 0);
}

// Each Add path that changes FRow sets FRowDirty, so rows that received nothing skip the fill. A
// new path that forgets the flag would leak its sums into the next row.
void TBoxReducer::ClearRow() {
  if (FRowDirty) std::fill(FRow.begin(), FRow.end(), uint64_t(0));
  FRowDirty = false;
}

namespace {

// The reduced pixel of a block from its sums over N pixels (C: 1 grey, 3 colour, 4 premultiplied
// colour and alpha) into Out; the position after it.
uint8_t* PutAverage(uint8_t* Out, const uint64_t* S, uint64_t N, int32_t C) {
  if (C == 1) {
    // Adding N / 2 rounds to the nearest value: 10 and 13 give (23 + 1) / 2 = 12.
    const uint8_t V = uint8_t((S[0] + N / 2) / N);
    Out[0] = Out[1] = Out[2] = V;
    return Out + 3;
  }
  if (C == 3) {
    for (int32_t K = 0; K < 3; ++K) Out[K] = uint8_t((S[K] + N / 2) / N);
    return Out + 3;
  }
  // The colour sums are already multiplied by alpha, so they are divided by the alpha sum and not
  // by N. Blue 200 at alpha 255 beside a clear pixel gives 51000 / 255 = 200 with alpha 128, so
  // clear pixels do not darken the colour. An alpha sum of 0 has no colour to recover and cannot
  // be a divisor.
  const uint64_t A = S[3];
  if (A == 0) {
    Out[0] = Out[1] = Out[2] = Out[3] = 0;
  } else {
    for (int32_t K = 0; K < 3; ++K) Out[K] = uint8_t(std::min<uint64_t>(255, (S[K] + A / 2) / A));
    Out[3] = uint8_t((A + N / 2) / N);
  }
  return Out + 4;
}

// Calls Block(Column, From, To) for each block of 2^Level source columns that X .. X + Count - 1
// meets within the source columns Source (a window's, starting at a block), with the part of
// the span inside it; Column counts blocks from the window's first.
template <class F>
void ForBlocks(const TRect& Source, int32_t Level, int32_t X, int32_t Count, F&& Block) {
  const int64_t End = std::min<int64_t>(int64_t(X) + std::max(Count, 0), Source.Right);
  int64_t At = std::max(X, Source.Left);
  const int32_t First = Source.Left >> Level;
  // At level 2, X = 6 and Count = 7 in a source of 16 columns give the parts 6..8, 8..12 and
  // 12..13 for blocks 1, 2 and 3, each end exclusive.
  while (At < End) {
    const int32_t R = static_cast<int32_t>(At >> Level);
    const int64_t BlockEnd = std::min<int64_t>((int64_t(R) + 1) << Level, End);
    Block(R - First, static_cast<int32_t>(At), static_cast<int32_t>(BlockEnd));
    At = BlockEnd;
  }
}

}  // namespace

// Inner sums stay in 32 bits over at most 2^16 pixels (the most a block holds in a picture of
// at most 65535 columns); wider blocks (very wide, very low pictures) are summed in parts.
void TBoxReducer::AddGrey(const uint8_t* Values, int32_t X, int32_t Count) {
  ForBlocks(FSource, FLevel, X, Count, [&](int32_t R, int32_t From, int32_t To) {
    // Values[0] belongs to column X, so a span whose start was cut by the window still reads its
    // own values.
    const uint8_t* P = Values + (From - X);
    uint64_t S = 0;
    for (int32_t I = 0, N = To - From; I < N;) {
      const int32_t Part = std::min(N - I, 65536);
      uint32_t Sum = 0;
      for (int32_t K = 0; K < Part; ++K) Sum += P[I + K];
      S += Sum;
      I += Part;
    }
    AddGreyToColumn(R, S, To - From);
  });
}

// Column counts blocks of the whole reduced picture, not of the window. Columns outside the window
// are dropped by the callee.
void TBoxReducer::AddGreySum(int32_t Column, uint64_t Sum, int32_t Pixels) {
  AddGreyToColumn(Column - FWindow.Left, Sum, Pixels);
}

// Grey goes equally to each colour sum. In a target with alpha it counts as opaque: a sum of 300
// from 2 pixels adds 76500 to each colour and 510 to alpha. Pixels matters in that case only.
void TBoxReducer::AddGreyToColumn(int32_t Column, uint64_t Sum, int32_t Pixels) {
  if (Column < 0 || Column >= FTarget->Width) return;
  FRowDirty = true;
  uint64_t* D = &FRow[size_t(Column) * size_t(FChannels)];
  if (FChannels == 1) {
    D[0] += Sum;
  } else if (FChannels == 3) {
    D[0] += Sum;
    D[1] += Sum;
    D[2] += Sum;
  } else {
    D[0] += Sum * 255;
    D[1] += Sum * 255;
    D[2] += Sum * 255;
    D[3] += uint64_t(255) * uint64_t(Pixels);
  }
}

// Pixels of Bytes bytes with blue, green and red at BI, GI and RI, and alpha at AI (-1: opaque).
template <int Bytes, int BI, int GI, int RI, int AI>
void TBoxReducer::AddPixels(const uint8_t* Pixels, int32_t X, int32_t Count) {
  // One sum per pixel cannot hold three colours, so a one-channel reducer takes its input through
  // the grey calls or AddRun.
  APP_ASSERT(FChannels != 1);
  FRowDirty = true;
  const int32_t C = FChannels;
  ForBlocks(FSource, FLevel, X, Count, [&](int32_t R, int32_t From, int32_t To) {
    const uint8_t* P = Pixels + int64_t(From - X) * Bytes;
    uint64_t* D = &FRow[size_t(R) * size_t(C)];
    for (int32_t I = 0, N = To - From; I < N;) {
      // With alpha a part adds up to 65536 * 255 * 255 = 4261478400, just below 2^32. A larger
      // part would overflow the 32-bit sums.
      const int32_t Part = std::min(N - I, 65536);
      uint32_t B = 0, G = 0, Rd = 0, A = 0;
      // Alpha counts only when the source has it and the target keeps it. Pixels with alpha going
      // into a 3-byte target add their colours unweighted.
      if (AI >= 0 && C == 4) {
        for (int32_t K = 0; K < Part; ++K, P += Bytes) {
          // This branch is compiled for AI = -1 too, though never run then, so the index falls
          // back to 0.
          const uint32_t Al = P[AI >= 0 ? AI : 0];
          B += P[BI] * Al;
          G += P[GI] * Al;
          Rd += P[RI] * Al;
          A += Al;
        }
        D[0] += B;
        D[1] += G;
        D[2] += Rd;
        D[3] += A;
      } else {
        for (int32_t K = 0; K < Part; ++K, P += Bytes) {
          B += P[BI];
          G += P[GI];
          Rd += P[RI];
        }
        // Opaque pixels into a picture with alpha count premultiplied by 255.
        const uint64_t M = C == 4 ? 255 : 1;
        D[0] += B * M;
        D[1] += G * M;
        D[2] += Rd * M;
        if (C == 4) D[3] += uint64_t(255) * uint64_t(Part);
      }
      I += Part;
    }
  });
}

void TBoxReducer::AddBgr(const uint8_t* Pixels, int32_t X, int32_t Count) { AddPixels<3, 0, 1, 2, -1>(Pixels, X, Count); }
void TBoxReducer::AddBgrx(const uint8_t* Pixels, int32_t X, int32_t Count) { AddPixels<4, 0, 1, 2, -1>(Pixels, X, Count); }
void TBoxReducer::AddBgra(const uint8_t* Pixels, int32_t X, int32_t Count) { AddPixels<4, 0, 1, 2, 3>(Pixels, X, Count); }
// Red comes first in these rows, so blue is read at offset 2 and red at 0; the sums stay in blue,
// green, red order.
void TBoxReducer::AddRgb(const uint8_t* Pixels, int32_t X, int32_t Count) { AddPixels<3, 2, 1, 0, -1>(Pixels, X, Count); }
void TBoxReducer::AddRgba(const uint8_t* Pixels, int32_t X, int32_t Count) { AddPixels<4, 2, 1, 0, 3>(Pixels, X, Count); }

// Adds a run of one colour by multiplying by its length. Color has blue in the lowest byte and
// alpha in the highest. A one-channel reducer takes the blue byte as the grey value, and a
// three-channel one ignores alpha.
void TBoxReducer::AddRun(uint32_t Color, int32_t X, int32_t Count) {
  FRowDirty = true;
  const int32_t C = FChannels;
  const uint64_t B = Color & 0xFF, G = (Color >> 8) & 0xFF, R = (Color >> 16) & 0xFF, A = Color >> 24;
  ForBlocks(FSource, FLevel, X, Count, [&](int32_t Rx, int32_t From, int32_t To) {
    const uint64_t N = uint64_t(To - From);
    uint64_t* D = &FRow[size_t(Rx) * size_t(C)];
    if (C == 1) {
      D[0] += B * N;
    } else if (C == 3) {
      D[0] += B * N;
      D[1] += G * N;
      D[2] += R * N;
    } else {
      D[0] += B * A * N;
      D[1] += G * A * N;
      D[2] += R * A * N;
      D[3] += A * N;
    }
  });
}

// One summed row can stand for several equal source rows, at the cost of a single multiplication.
// A row that received nothing still raises FBlockRows, so it enters the average as zeros.
void TBoxReducer::AddToBlock(int64_t Rows) {
  if (FRowDirty)
    for (size_t I = 0; I < FRow.size(); ++I) FBlock[I] += FRow[I] * uint64_t(Rows);
  FBlockRows += Rows;
}

// Closes the row built by the Add calls and uses it for source rows Y .. Y + Count - 1. Rows must
// keep to one direction: returning to a block already left would overwrite its averages with those
// of the new rows alone. The sums are cleared even when the rows lie outside the window.
void TBoxReducer::EndRows(int32_t Y, int32_t Count) {
  int64_t From = std::max(FSource.Top, Y), To = std::min<int64_t>(int64_t(Y) + std::max(Count, 0), FSource.Bottom);
  // The blocks are walked in the direction the rows come.
  const bool Up = FBottomUp;
  // At level 2, Y = 3 and Count = 6 cover rows 3..8: block 0 gets one row, block 1 four and block
  // 2 one. FBottomUp visits them in the reverse order.
  while (From < To) {
    const int32_t Block = static_cast<int32_t>((Up ? To - 1 : From) >> FLevel);
    if (Block != FBlockIndex) {
      EmitBlock();
      FBlockIndex = Block;
    }
    const int64_t BlockFrom = int64_t(Block) << FLevel, BlockTo = BlockFrom + (int64_t(1) << FLevel);
    const int64_t A = std::max(From, BlockFrom), B = std::min(To, BlockTo);
    AddToBlock(B - A);
    if (Up)
      To = A;
    else
      From = B;
  }
  ClearRow();
}

// Divides by the rows received, not by the block's height, so a shorter block at the bottom is
// averaged correctly. Clearing the sums and the row count afterwards prepares the next block.
void TBoxReducer::EmitBlock() {
  if (FBlockIndex < 0 || FBlockRows <= 0) {
    FBlockRows = 0;
    return;
  }
  uint8_t* Out = FTarget->Row8(FBlockIndex - FWindow.Top);
  const int32_t W = FTarget->Width, C = FChannels;
  const uint64_t Full = uint64_t(1) << FLevel;
  for (int32_t X = 0; X < W; ++X) {
    const int64_t Left = int64_t(X + FWindow.Left) << FLevel;
    // The last block may be narrower than the others: at level 2 with FWidth 10, block 2 starts at
    // column 8 and has min(12, 10) - 8 = 2 columns.
    const uint64_t Columns = uint64_t(std::min<int64_t>(Left + int64_t(Full), FWidth) - Left);
    Out = PutAverage(Out, &FBlock[size_t(X) * size_t(C)], Columns * uint64_t(FBlockRows), C);
  }
  std::fill(FBlock.begin(), FBlock.end(), uint64_t(0));
  FBlockRows = 0;
}

// No later row pushes the last block out, so without this call its target row would not be
// written. A second call finds no rows and writes nothing.
void TBoxReducer::Finish() {
  EmitBlock();
  FBlockIndex = -1;
}

// ---------------------------------------------------------------------------------------------

TScatteredBoxReducer::TScatteredBoxReducer(const TBitmapSize& Source, int32_t Level, TSysBitmap* Target,
                                           const TRect& Window)
    : FWidth(Source.Width), FHeight(Source.Height), FLevel(std::clamp(Level, 0, 30)), FTarget(Target),
      FWindow(LevelWindow(Source, FLevel, Window)), FSource(WindowSource(Source, FLevel, Window)) {
  APP_ASSERT(Target != nullptr && FWidth > 0 && FHeight > 0);
  APP_ASSERT(Target->Width == FWindow.Width() && Target->Height == FWindow.Height());
  FChannels = Target->PixelFormat->BytesPerPixel;
  APP_ASSERT(FChannels == 3 || FChannels == 4);
  // Until StartBand narrows it, the band has the target's full height.
  FRows = Target->Height;
}

// Bytes held for one reduced row: the channel sums plus a 4-byte count per pixel. Up to level 8 a
// block has at most 65536 pixels, whose alpha-weighted sum fits in 32 bits if each pixel is added
// once; higher levels need 64. Width 100 at level 3 with 4 channels takes 100 * (16 + 4) = 2000.
// Level 0 writes pixels directly and holds no sums.
int64_t TScatteredBoxReducer::RowBytes(int32_t LevelWidth, int32_t Level, int32_t Channels) {
  const int64_t Sum = Level <= 8 ? 4 : 8;
  return Level == 0 ? 0 : int64_t(LevelWidth) * (Sum * Channels + 4);
}

// Top and Rows count target rows. AddPixels drops pixels outside the band, so a caller working in
// several bands has to offer the pixels of each band while it is open, and call Finish before
// starting the next.
void TScatteredBoxReducer::StartBand(int32_t Top, int32_t Rows) {
  APP_ASSERT(!FInBand, u"TScatteredBoxReducer: a band is in progress");
  FTop = std::clamp(Top, 0, FTarget->Height);
  FRows = std::clamp(Rows, 0, FTarget->Height - FTop);
}

namespace {
// N zeros in V, in the memory it has when that is the size (the next band of one height).
template <class T>
void Zeros(std::vector<T>& V, size_t N) {
  if (V.size() == N)
    std::fill(V.begin(), V.end(), T(0));
  else
    V.assign(N, T(0));
}
}  // namespace

// Runs at the first pixel accepted above level 0, so a band that receives none allocates nothing.
// Just one of the two sum vectors is filled, and the other methods choose by whether FSums32 is
// empty.
void TScatteredBoxReducer::Allocate() {
  const size_t Pixels = size_t(FTarget->Width) * size_t(FRows);
  if (FLevel <= 8)
    Zeros(FSums32, Pixels * size_t(FChannels));
  else
    Zeros(FSums64, Pixels * size_t(FChannels));
  Zeros(FCounts, Pixels);
  FInBand = true;
  FPeakBytes = std::max(FPeakBytes, RowBytes(FTarget->Width, FLevel, FChannels) * FRows);
}

// Relies on AddPixels having cut the pixels to the window and the band, as no index is checked
// here. X is a source column and also the position in Row, so Row must point to column 0.
template <class T>
void TScatteredBoxReducer::AddSums(std::vector<T>& Sums, const uint8_t* Row, int32_t Y, int32_t X0, int32_t Step,
                                   int32_t Count, int32_t Bytes, int32_t AI) {
  const int32_t C = FChannels;
  const size_t W = size_t(FTarget->Width), Band = size_t((Y >> FLevel) - FWindow.Top - FTop) * W;
  T* RowSums = Sums.data() + Band * size_t(C);
  uint32_t* Counts = FCounts.data() + Band;
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t X = X0 + I * Step;
    const uint8_t* P = Row + size_t(X) * size_t(Bytes);
    const size_t R = size_t((X >> FLevel) - FWindow.Left);
    T* D = RowSums + R * size_t(C);
    if (C == 4) {
      // Opaque pixels into a picture with alpha count premultiplied by 255.
      const uint32_t A = AI >= 0 ? P[AI] : 255;
      D[0] += T(P[0] * A);
      D[1] += T(P[1] * A);
      D[2] += T(P[2] * A);
      D[3] += T(A);
    } else {
      D[0] += P[0];
      D[1] += P[1];
      D[2] += P[2];
    }
    // Counting the pixels that came gives the right divisor for partial blocks at the edges.
    ++Counts[R];
  }
}

template <int Bytes, int AI>
void TScatteredBoxReducer::AddPixels(const uint8_t* Row, int32_t Y, int32_t X0, int32_t Step, int32_t Count) {
  if (Y < FSource.Top || Y >= FSource.Bottom || X0 < 0 || Step <= 0) return;
  const int32_t BandRow = (Y >> FLevel) - FWindow.Top;
  if (BandRow < FTop || BandRow >= FTop + FRows) return;
  // The pixels that lie within the window's columns.
  const int64_t First = X0 >= FSource.Left ? 0 : (int64_t(FSource.Left) - X0 + Step - 1) / Step;
  // Both bounds round up. With X0 = 1, Step = 4 and a window over columns 6 up to 16, First is (5
  // + 3) / 4 = 2 and End is (15 + 3) / 4 = 4, which leaves columns 9 and 13.
  const int64_t End = std::min<int64_t>(Count, (int64_t(FSource.Right) - X0 + Step - 1) / Step);
  if (First >= End) return;
  X0 = static_cast<int32_t>(X0 + First * Step);
  Count = static_cast<int32_t>(End - First);
  if (FLevel > 0) {
    if (!FInBand) Allocate();
    if (!FSums32.empty())
      AddSums(FSums32, Row, Y, X0, Step, Count, Bytes, AI);
    else
      AddSums(FSums64, Row, Y, X0, Step, Count, Bytes, AI);
    return;
  }
  // Each pixel is its own block: its average is itself, or nothing at all when it is fully
  // transparent.
  uint8_t* D = FTarget->Row8(Y - FSource.Top);
  const int32_t C = FChannels;
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t X = X0 + I * Step;
    const uint8_t* P = Row + size_t(X) * Bytes;
    uint8_t* Q = D + size_t(X - FSource.Left) * size_t(C);
    const uint8_t A = AI >= 0 ? P[AI] : 255;
    const bool Seen = C == 3 || A != 0;
    Q[0] = Seen ? P[0] : 0;
    Q[1] = Seen ? P[1] : 0;
    Q[2] = Seen ? P[2] : 0;
    if (C == 4) Q[3] = A;
  }
}

void TScatteredBoxReducer::AddBgr(const uint8_t* Row, int32_t Y, int32_t X0, int32_t Step, int32_t Count) {
  AddPixels<3, -1>(Row, Y, X0, Step, Count);
}

void TScatteredBoxReducer::AddBgra(const uint8_t* Row, int32_t Y, int32_t X0, int32_t Step, int32_t Count) {
  AddPixels<4, 3>(Row, Y, X0, Step, Count);
}

// Turns the band's sums into pixels and closes it, so that StartBand may be called again. Does
// nothing at level 0 or when no pixel was accepted.
void TScatteredBoxReducer::Finish() {
  if (FLevel == 0 || !FInBand) return;
  FInBand = false;
  const int32_t W = FTarget->Width, H = FRows, C = FChannels;
  uint64_t S[4] = {};
  for (int32_t Y = 0; Y < H; ++Y) {
    uint8_t* Out = FTarget->Row8(FTop + Y);
    for (int32_t X = 0; X < W; ++X) {
      const size_t At = size_t(Y) * size_t(W) + size_t(X);
      const uint32_t N = FCounts[At];
      // A block that received no pixel keeps what the target already has there; averaging it would
      // divide by zero.
      if (N == 0) {
        Out += C;
        continue;
      }
      for (int32_t K = 0; K < C; ++K)
        S[K] = FSums32.empty() ? FSums64[At * size_t(C) + size_t(K)] : FSums32[At * size_t(C) + size_t(K)];
      Out = PutAverage(Out, S, N, C);
    }
  }
}

// Picks the band height that keeps the least memory in use, weighing smaller bands of sums against
// more boundaries between them. Anything within OneBandBytes stays in one band.
int32_t LeastHeldBandRows(int32_t Rows, int64_t RowBytes, int64_t BoundaryBytes) {
  const double All = double(std::max<int64_t>(RowBytes, 0)) * Rows;
  if (Rows <= 1 || All <= double(OneBandBytes)) return std::max(Rows, 1);
  // N bands hold All / N of sums and N - 1 boundaries: the least near sqrt(All / Boundary).
  const double Boundary = double(std::max<int64_t>(BoundaryBytes, 1));
  // With All = 100 MB and Boundary = 1 MB the root is 10; if MaxBands allows it, 10 bands hold 10
  // + 9 = 19 MB.
  auto Held = [&](double N) { return All / N + (N - 1) * Boundary; };
  const double Most = std::min(Rows, MaxBands);
  const double Near = std::clamp(std::sqrt(All / Boundary), 1.0, Most);
  // The band count must be whole, so the integers on both sides of the root are compared.
  const double Low = std::floor(Near), High = std::min(std::ceil(Near), Most);
  const int32_t Bands = int32_t(Held(Low) <= Held(High) ? Low : High);
  // Rounding up makes the bands cover all rows: 10 rows in 3 bands gives 4 rows each, the last
  // band being shorter.
  return (Rows + Bands - 1) / Bands;
}

// Raises Asked where needed so that at most MaxBands bands result, and never returns 0.
int32_t BoundedBandRows(int32_t Rows, int32_t Asked) { return std::max({Asked, (Rows + MaxBands - 1) / MaxBands, 1}); }

// Feeds Source row by row, top down, through a TBoxReducer into a new bitmap, with 4-byte pixels
// when the source format has alpha and 3-byte ones otherwise. Returns null when the target cannot
// be created.
RefPtr<TSysBitmap> ReduceBitmap(TBitmap* Source, int32_t Level) {
  APP_ASSERT(Source != nullptr && Source->PixelFormat != nullptr);
  TPixelFormat* In = Source->PixelFormat;
  const bool Alpha = In->HasAlpha;
  TPixelFormat* Out = Alpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
  const TBitmapSize Size{Source->Width, Source->Height};
  RefPtr<TSysBitmap> Target = CreateSysBitmapOfSize(ReducedSize(Size, Level), Out);
  if (!Target) return nullptr;
  const bool Grey = In == PixelFormatY8;
  TBoxReducer R(Size, Level, Target.Get(), Grey);
  // Rows in their own format, converted to what the reducer takes unless they are that already.
  TPixelConverter* Conv = nullptr;
  // Grey rows go to AddGrey as they are, so they need no converter. Other formats must match Out,
  // because AddBgra and AddBgr read fixed byte positions.
  if (!Grey && In != Out) {
    APP_ASSERT(PixelConverterLookup != nullptr);
    Conv = PixelConverterLookup(Out, In);
    APP_ASSERT(Conv != nullptr, u"ReduceBitmap: no converter");
  }
  std::vector<uint8_t> Own(size_t(Source->Width) * size_t(In->BytesPerPixel) + 8);
  std::vector<uint8_t> Converted(Conv ? size_t(Source->Width) * size_t(Out->BytesPerPixel) : 0);
  auto* Sys = dynamic_cast<TSysBitmap*>(Source);
  for (int32_t Y = 0; Y < Source->Height; ++Y) {
    const uint8_t* Row;
    // A TSysBitmap lends its row in place; other bitmaps have it copied into Own first.
    if (Sys != nullptr) {
      Row = Sys->Row8(Y);
    } else {
      Source->GetPixels(Own, 0, 0, Y, Source->Width);
      Row = Own.data();
    }
    if (Conv != nullptr) {
      Conv->ConvertBytes(Converted, std::span<const uint8_t>(Row, size_t(Source->Width) * In->BytesPerPixel), 0, 0,
                         Source->Width);
      Row = Converted.data();
    }
    if (Grey)
      R.AddGrey(Row, 0, Source->Width);
    else if (Alpha)
      R.AddBgra(Row, 0, Source->Width);
    else
      R.AddBgr(Row, 0, Source->Width);
    R.EndRows(Y);
  }
  R.Finish();
  return Target;
}

}  // namespace app
