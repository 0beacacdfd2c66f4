// Box-filtered reduction of a picture while its rows arrive: a decoder hands over its rows one
// at a time and only the reduced picture and one reduced row of sums are ever held, so a picture
// is made at the size it is shown without a full-size bitmap first. Level L divides both sides
// by 2^L (rounded up, the sizes the mip chain has); each reduced pixel is the average of the
// source pixels of its block (the blocks on the right and bottom edges hold fewer), pictures
// with alpha averaged in premultiplied form and written back straight.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "imaging/SysBitmap.h"

namespace app {

// The extent of level Level of a side of Size pixels: ceil(Size / 2^Level), at least 1.
int32_t ReducedExtent(int32_t Size, int32_t Level);
TBitmapSize ReducedSize(const TBitmapSize& Size, int32_t Level);
// The coarsest level whose bitmap has at most Area pixels (0 when level 0 has).
int32_t LevelForArea(const TBitmapSize& Size, int64_t Area);

// A part of a level (in the level's pixels) that a reduction makes by itself, into a target of
// the part's size: only the source pixels of the part's blocks are summed, so that a part of a
// level costs the part. WholeLevel is every level whole.
inline constexpr TRect WholeLevel{0, 0, INT32_MAX, INT32_MAX};
// Window cut to level Level of a picture of Size; {0, 0, 0, 0} when nothing of it is left.
TRect LevelWindow(const TBitmapSize& Size, int32_t Level, const TRect& Window);
// The source pixels whose blocks make up Window of level Level (cut to the level first).
TRect WindowSource(const TBitmapSize& Size, int32_t Level, const TRect& Window);

class TBoxReducer {
public:
  // Target has the size of Window of the reduced picture (the whole of it by default) and is
  // "R8G8B8" or "A8R8G8B8" (straight alpha). Grey: the caller adds grey values only (an opaque
  // grey picture), summed once instead of three times. BottomUp: the rows come from the bottom
  // of the picture up (as a BMP stores them). Pixels and rows outside the window's blocks are
  // passed over.
  TBoxReducer(const TBitmapSize& Source, int32_t Level, TSysBitmap* Target, bool Grey = false, bool BottomUp = false,
              const TRect& Window = WholeLevel);

  int32_t Level() const { return FLevel; }
  int32_t SourceWidth() const { return FWidth; }
  // The source pixels the window's blocks cover: rows and columns outside it need not be given.
  const TRect& Source() const { return FSource; }
  // The bytes of sums held (two reduced rows).
  int64_t HeldBytes() const { return int64_t(FRow.size() + FBlock.size()) * int64_t(sizeof(uint64_t)); }

  // Pixels X .. X + Count - 1 of the current source row. Grey values (one byte each), blue,
  // green, red (three bytes), or blue, green, red and straight alpha (four bytes).
  void AddGrey(const uint8_t* Values, int32_t X, int32_t Count);
  void AddBgr(const uint8_t* Pixels, int32_t X, int32_t Count);
  void AddBgra(const uint8_t* Pixels, int32_t X, int32_t Count);
  // Four bytes per pixel whose fourth is not alpha: taken as opaque.
  void AddBgrx(const uint8_t* Pixels, int32_t X, int32_t Count);
  // Red, green, blue (and straight alpha): the byte order of PNG samples.
  void AddRgb(const uint8_t* Pixels, int32_t X, int32_t Count);
  void AddRgba(const uint8_t* Pixels, int32_t X, int32_t Count);
  // The sum of Pixels grey values that lie in reduced column Column (a decoder that sums packed
  // samples itself).
  void AddGreySum(int32_t Column, uint64_t Sum, int32_t Pixels);
  // Count pixels of one colour ("A8R8G8B8" packing) from X on.
  void AddRun(uint32_t Color, int32_t X, int32_t Count);
  // The current row is source rows Y .. Y + Count - 1 (rows the same as it), in the direction
  // given at construction: the rows of one block of 2^Level rows all come before the next
  // block's.
  void EndRows(int32_t Y, int32_t Count = 1);
  // Writes the block in progress. Blocks that got no rows keep the target's pixels; a block that
  // got fewer rows than it covers is the average of those it got.
  void Finish();

private:
  int32_t FWidth, FHeight, FLevel;
  TSysBitmap* FTarget;
  TRect FWindow;         // the part of the level the target is
  TRect FSource;         // the source pixels of its blocks
  int32_t FChannels;     // sums per reduced pixel: 1 grey, 3 colour, 4 premultiplied colour and alpha
  bool FAlpha;           // the target has alpha
  bool FBottomUp;
  std::vector<uint64_t> FRow;    // sums of the current source row
  std::vector<uint64_t> FBlock;  // sums of the rows of the current block
  int32_t FBlockIndex = -1;      // the level row of the current block
  int64_t FBlockRows = 0;        // rows added to the current block
  bool FRowDirty = false;

  template <int Bytes, int BI, int GI, int RI, int AI>
  void AddPixels(const uint8_t* Pixels, int32_t X, int32_t Count);
  // Column: of the target.
  void AddGreyToColumn(int32_t Column, uint64_t Sum, int32_t Pixels);
  void AddToBlock(int64_t Rows);
  void EmitBlock();
  void ClearRow();
};

// The same reduction for a picture whose rows come in any order, each whole or every Step-th
// pixel of it (the passes of an interlaced picture, which reach the bottom before the rows
// between come): the sums of every reduced pixel of a band of level rows are held until the band
// is written. A decoder that can go over its data again makes the level band after band, so that
// the sums held stay a part of the reduced picture however fine the level; in one band (the
// default) they cost a few times the reduced picture, never the picture. A reduced pixel is the
// average of the pixels of its block that came, as TBoxReducer's; a block that got none keeps
// the target's pixels. At level 0 the pixels go straight into the target, as their own averages.
class TScatteredBoxReducer {
public:
  // Target has the size of Window of the reduced picture (the whole of it by default) and is
  // "R8G8B8" or "A8R8G8B8" (straight alpha); pixels outside the window's blocks are passed over.
  // The band is the whole target until StartBand says otherwise; nothing is held before the
  // first pixel comes.
  TScatteredBoxReducer(const TBitmapSize& Source, int32_t Level, TSysBitmap* Target, const TRect& Window = WholeLevel);

  int32_t Level() const { return FLevel; }
  // The source pixels the window's blocks cover.
  const TRect& Source() const { return FSource; }

  // Target rows Top .. Top + Rows - 1 become the band: pixels of source rows outside it are
  // passed over. The band before is to be finished first.
  void StartBand(int32_t Top, int32_t Rows);
  // Pixels X0, X0 + Step, ... (Count of them) of source row Y, taken from Row, which holds the
  // row's pixels at their own columns (Row[X] is pixel X): blue, green, red (three bytes each),
  // or blue, green, red and straight alpha (four bytes).
  void AddBgr(const uint8_t* Row, int32_t Y, int32_t X0, int32_t Step, int32_t Count);
  void AddBgra(const uint8_t* Row, int32_t Y, int32_t X0, int32_t Step, int32_t Count);
  // Writes every block of the band that got pixels. The memory of the sums stays for the next
  // band (a band's first pixel zeroes them: memory new to the process costs far more to touch).
  void Finish();

  // The most bytes of sums held at once so far.
  int64_t PeakBytes() const { return FPeakBytes; }
  // The bytes of sums a band holds per level row of LevelWidth pixels of Channels bytes.
  static int64_t RowBytes(int32_t LevelWidth, int32_t Level, int32_t Channels);

private:
  int32_t FWidth, FHeight, FLevel;
  TSysBitmap* FTarget;
  TRect FWindow, FSource;  // the part of the level the target is, and its source pixels
  int32_t FChannels;  // sums per reduced pixel: 3 colour, 4 premultiplied colour and alpha
  int32_t FTop = 0, FRows = 0;  // the band, in target rows
  bool FInBand = false;         // the band has its sums
  int64_t FPeakBytes = 0;
  // The sums, reduced pixel by reduced pixel, in 32 bits while a block holds at most 2^16
  // pixels (a premultiplied sample is below 2^16), else in 64.
  std::vector<uint32_t> FSums32;
  std::vector<uint64_t> FSums64;
  std::vector<uint32_t> FCounts;  // the pixels each block got

  void Allocate();
  template <int Bytes, int AI>
  void AddPixels(const uint8_t* Row, int32_t Y, int32_t X0, int32_t Step, int32_t Count);
  template <class T>
  void AddSums(std::vector<T>& Sums, const uint8_t* Row, int32_t Y, int32_t X0, int32_t Step, int32_t Count,
               int32_t Bytes, int32_t AI);
};

// The rows of a band when Rows rows that hold RowBytes bytes each while their band is made are
// made band after band, each band after the first costing BoundaryBytes more (what the decoder
// keeps to start it again): the fewest bytes held at once, both counted (never more than
// MaxBands bands; Rows when one band is best). Each band after the first costs a decoder a pass
// over its data: up to OneBandBytes in all are held in one band, the memory not worth the time.
inline constexpr int32_t MaxBands = 256;
inline constexpr int64_t OneBandBytes = int64_t(3) << 20;
int32_t LeastHeldBandRows(int32_t Rows, int64_t RowBytes, int64_t BoundaryBytes);
// Bands of Asked rows of Rows rows, never more than MaxBands of them.
int32_t BoundedBandRows(int32_t Rows, int32_t Asked);

// What decoding one level held beside the level itself, at its peak: the sums or rows kept for
// the reduction and what the decoder kept to go over its data band by band; and the bands it was
// made in. A caller may ask for bands of BandRows level rows (0: those that hold the least).
struct TLevelDecodeCost {
  int32_t BandRows = 0;
  int64_t PeakBytes = 0;
  int32_t Bands = 0;
};

// The box reduction of a whole bitmap ("R8G8B8", "A8R8G8B8", "A8r8g8b8" or "Y8"; others are
// converted row by row) by 2^Level, in "R8G8B8" or straight "A8R8G8B8"; null when the target
// cannot be made.
RefPtr<TSysBitmap> ReduceBitmap(TBitmap* Source, int32_t Level);

}  // namespace app
