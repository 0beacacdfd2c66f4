// Vector paths of the hot pixel loops. Each gives exactly the bytes of its scalar twin (the
// scalar routines stay the reference and the path of processors without SSE2); the public entry
// points (BlendRowsProc, PremultiplyRow255, UnpremultiplyRow, the bilinear row procs) pick the
// best one once, at run time where a wider path exists.
#pragma once

#include <cstdint>

#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBitmapAlphaUtils.h"
#include "imaging/SysPixelFormat.h"

namespace app {

// True when this build has SSE2 paths (every x86-64 build) and when the processor runs AVX2.
bool PixelSimdSse2();
bool PixelSimdAvx2();

// The row blend of BlendRows (same contract, same lane rounding).
void BlendRowsSse2(uint8_t* Dest, const uint8_t* Row1, const uint8_t* Row0, int32_t Count, int32_t Weight);
void BlendRowsAvx2(uint8_t* Dest, const uint8_t* Row1, const uint8_t* Row0, int32_t Count, int32_t Weight);
// The fastest row blend this processor runs.
TBlendRowsProc BestBlendRows();

// The horizontal bilinear row of 4-byte pixels (InterpolateRow32's contract).
void InterpolateRow32Sse2(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t TableHigh,
                          int32_t Count);

// B, G, R := B, G, R * A / 255 for Count "A8R8G8B8" pixels, alpha kept.
void PremultiplyRow255Scalar(uint8_t* Pixels, int32_t Count);
void PremultiplyRow255Sse2(uint8_t* Pixels, int32_t Count);

// Premultiplied to straight alpha for Count pixels through AlphaReciprocals; alpha 0 gives
// Transparent (the pixel's 32-bit value as stored).
void UnpremultiplyRowScalar(uint8_t* Pixels, int32_t Count, uint32_t Transparent);
void UnpremultiplyRowSse2(uint8_t* Pixels, int32_t Count, uint32_t Transparent);
void UnpremultiplyRow(uint8_t* Pixels, int32_t Count, uint32_t Transparent);

// Studio-range Y, Cb, Cr (bytes 0, 1, 2 of each 4-byte pixel) to full-range B, G, R in place, the
// fourth byte kept: the single-precision arithmetic of the Y'CbCr converter's Decode, rounded
// ties to even and clamped to 0 .. 255. Factors: the converter's own.
struct TYUVDecodeFactors {
  float CbScale = 0, CrScale = 0, GFromCr = 0, GFromCb = 0;
};
void DecodeYUVRow32Scalar(uint8_t* Pixels, int32_t Count, const TYUVDecodeFactors& K);
void DecodeYUVRow32Sse2(uint8_t* Pixels, int32_t Count, const TYUVDecodeFactors& K);
void DecodeYUVRow32(uint8_t* Pixels, int32_t Count, const TYUVDecodeFactors& K);

// The byte shuffle of TByteConvertor, several pixels per SSSE3 shuffle (processors without SSSE3
// keep the converter's scalar loop).
bool PixelSimdSsse3();
// Rec: the converter's byte map (destination bytes from source bytes or constants).
TByteShuffle MakeByteShuffle(const TConvertByte& Rec);
// Converts whole vectors of pixels from the start of the run and returns how many pixels it did
// (the caller converts the rest); Dest and Source must not overlap.
int32_t ShuffleBytes(const TByteShuffle& Shuffle, uint8_t* Dest, const uint8_t* Source, int32_t Count);

}  // namespace app
