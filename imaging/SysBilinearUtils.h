// Whole-bitmap bilinear scaling in 8.8 fixed point for 1-, 3- and 4-byte pixels; every byte is
// an independent channel, so channel order and premultiplication do not matter.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/kvBitmap.h"

namespace app {

// A bitmap's rows as the scaler sees them; the rows are shared, not copied.
struct TBitmapParams {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  std::vector<uint8_t*> Rows;
};

// Index: the left source pixel; Weight 0..256: the share of the pixel to its right.
struct TBilinearEntry {
  uint16_t Index = 0;
  uint16_t Weight = 0;
};

using TBilinearRowProc = void (*)(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table,
                                  int32_t TableHigh, int32_t Count);

struct TBilinearParams {
  TBilinearRowProc RowProc = nullptr;
  std::vector<uint8_t> Buffer;  // one vertically blended source row
  std::vector<TBilinearEntry> Table;
  int32_t TableSourceWidth = 0;
  int32_t TableDestWidth = 0;
};

bool BilinearStretch(TBitmap* Dest, TBitmap* Source);
bool GetBitmapParams(TBitmapParams& Params, TBitmap* Bitmap);
void BilinearStretch8(const TBitmapParams& Dest, const TBitmapParams& Source);
void BilinearStretch24(const TBitmapParams& Dest, const TBitmapParams& Source);
void BilinearStretch32(const TBitmapParams& Dest, const TBitmapParams& Source);
void BilinearPass(TBilinearParams& State, const TBitmapParams& Dest, const TBitmapParams& Source);
void InitBitmapParams(TBitmapParams& Params, int32_t Width, int32_t Height, int32_t Bits,
                      std::vector<uint8_t>& Buffer);
// The weight table for DestWidth columns from SourceWidth columns, corner-aligned.
void BuildBilinearTable(std::vector<TBilinearEntry>& Table, int32_t SourceWidth, int32_t DestWidth);

void InterpolateRow8(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t TableHigh,
                     int32_t Count);
void InterpolateRow24(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t TableHigh,
                      int32_t Count);
void InterpolateRow32(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t TableHigh,
                      int32_t Count);
void CopyRow8(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t TableHigh, int32_t Count);
void CopyRow24(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t TableHigh, int32_t Count);
void CopyRow32(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t TableHigh, int32_t Count);
void FillRow8(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t TableHigh, int32_t Count);
void FillRow24(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t TableHigh, int32_t Count);
void FillRow32(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t TableHigh, int32_t Count);

}  // namespace app
