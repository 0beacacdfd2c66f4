// SSE2 (and AVX2 where the processor has it) forms of the row blend, the horizontal bilinear
// row, premultiplication and unpremultiplication, and the Y'CbCr to B, G, R row of video frames. Each works on whole vectors and leaves the
// remainder of a row to its scalar twin, so both paths share the rounding by construction.
#include "imaging/SysPixelSimd.h"

#include <algorithm>
#include <cstring>

#include "foundation/Lang.h"

#if defined(__SSE2__) || defined(_M_X64)
#define APP_PIXEL_SSE2 1
#include <immintrin.h>
#else
#define APP_PIXEL_SSE2 0
#endif

#if APP_PIXEL_SSE2 && (defined(__GNUC__) || defined(__clang__))
#define APP_PIXEL_AVX2 1
#else
#define APP_PIXEL_AVX2 0
#endif

namespace app {

void PremultiplyRow255Scalar(uint8_t* P, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I, P += 4) {
    const uint32_t A = P[3];
    if (A == 255) continue;
    P[0] = uint8_t(P[0] * A / 255);
    P[1] = uint8_t(P[1] * A / 255);
    P[2] = uint8_t(P[2] * A / 255);
  }
}

void UnpremultiplyRowScalar(uint8_t* P, int32_t Count, uint32_t Transparent) {
  for (int32_t X = 0; X < Count; ++X, P += 4) {
    const uint8_t A = P[3];
    if (A == 0) {
      std::memcpy(P, &Transparent, 4);
    } else if (A != 255) {
      const int32_t R = AlphaReciprocals[A];
      P[0] = uint8_t((P[0] * R) >> 8);
      P[1] = uint8_t((P[1] * R) >> 8);
      P[2] = uint8_t((P[2] * R) >> 8);
    }
  }
}

namespace {

constexpr float InvLumaRange = 1.0f / 219.0f, InvChromaRange = 1.0f / 224.0f;

uint8_t FullRangeByte(float V) { return uint8_t(std::clamp(Round32(double(V * 255.0f)), 0, 255)); }

}  // namespace

void DecodeYUVRow32Scalar(uint8_t* P, int32_t Count, const TYUVDecodeFactors& K) {
  for (int32_t I = 0; I < Count; ++I, P += 4) {
    const float Y = float(int32_t(P[0]) - 16) * InvLumaRange;
    const float Cb = float(int32_t(P[1]) - 128) * InvChromaRange;
    const float Cr = float(int32_t(P[2]) - 128) * InvChromaRange;
    P[0] = FullRangeByte(Y + K.CbScale * Cb);
    P[1] = FullRangeByte(Y - K.GFromCr * Cr - K.GFromCb * Cb);
    P[2] = FullRangeByte(Y + K.CrScale * Cr);
  }
}

#if APP_PIXEL_SSE2

bool PixelSimdSse2() { return true; }

bool PixelSimdAvx2() {
#if APP_PIXEL_AVX2
  static const bool Has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return Has;
#else
  return false;
#endif
}

namespace {

// One half of a 16-byte block of the row blend, widened to 16-bit lanes. The scalar blend
// works on byte pairs (0, 2) and (1, 3) of each word packed into one 32-bit value: the high
// byte of a pair is Row0 + floor(W * d / 256), the low byte rounds up instead when the pair,
// read as the number (high << 8 | low), falls from Row0 to Row1. As a sum of weights that is
// (A * (256 - W) + B * W + Adjust) >> 8 with Adjust 255 on such low bytes, which never leaves
// 16 bits.
inline __m128i BlendHalf(__m128i A, __m128i B, __m128i WA, __m128i WB) {
  const __m128i Lt = _mm_cmplt_epi16(B, A), Eq = _mm_cmpeq_epi16(B, A);
  // Lanes 2 and 3 of every 64-bit group (the high bytes of the word) moved onto lanes 0 and 1.
  const __m128i Falls = _mm_or_si128(_mm_srli_epi64(Lt, 32), _mm_and_si128(_mm_srli_epi64(Eq, 32), Lt));
  const __m128i Adjust = _mm_and_si128(Falls, _mm_set1_epi16(255));
  const __m128i Sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(A, WA), _mm_mullo_epi16(B, WB)), Adjust);
  return _mm_srli_epi16(Sum, 8);
}

}  // namespace

void BlendRowsSse2(uint8_t* Dest, const uint8_t* Row1, const uint8_t* Row0, int32_t Count, int32_t Weight) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i WA = _mm_set1_epi16(int16_t(256 - Weight)), WB = _mm_set1_epi16(int16_t(Weight));
  int32_t K = 0;
  for (; K + 16 <= Count; K += 16) {
    const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row0 + K));
    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row1 + K));
    const __m128i Lo = BlendHalf(_mm_unpacklo_epi8(A, Zero), _mm_unpacklo_epi8(B, Zero), WA, WB);
    const __m128i Hi = BlendHalf(_mm_unpackhi_epi8(A, Zero), _mm_unpackhi_epi8(B, Zero), WA, WB);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + K), _mm_packus_epi16(Lo, Hi));
  }
  BlendRows(Dest + K, Row1 + K, Row0 + K, Count - K, Weight);
}

#if APP_PIXEL_AVX2

namespace {

__attribute__((target("avx2"))) inline __m256i BlendHalf256(__m256i A, __m256i B, __m256i WA, __m256i WB) {
  const __m256i Lt = _mm256_cmpgt_epi16(A, B), Eq = _mm256_cmpeq_epi16(B, A);
  const __m256i Falls =
      _mm256_or_si256(_mm256_srli_epi64(Lt, 32), _mm256_and_si256(_mm256_srli_epi64(Eq, 32), Lt));
  const __m256i Adjust = _mm256_and_si256(Falls, _mm256_set1_epi16(255));
  const __m256i Sum =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(A, WA), _mm256_mullo_epi16(B, WB)), Adjust);
  return _mm256_srli_epi16(Sum, 8);
}

}  // namespace

// Kept to a few live vectors: MinGW's GCC cannot align 32-byte spills on the Windows stack, so
// nothing of this width may have to live there.
__attribute__((target("avx2"))) void BlendRowsAvx2(uint8_t* Dest, const uint8_t* Row1, const uint8_t* Row0,
                                                   int32_t Count, int32_t Weight) {
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i WA = _mm256_set1_epi16(int16_t(256 - Weight)), WB = _mm256_set1_epi16(int16_t(Weight));
  int32_t K = 0;
  for (; K + 32 <= Count; K += 32) {
    const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row0 + K));
    const __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row1 + K));
    // Unpacking and packing both work inside each 128-bit half, so the bytes come back in order.
    const __m256i Lo = BlendHalf256(_mm256_unpacklo_epi8(A, Zero), _mm256_unpacklo_epi8(B, Zero), WA, WB);
    const __m256i Hi = BlendHalf256(_mm256_unpackhi_epi8(A, Zero), _mm256_unpackhi_epi8(B, Zero), WA, WB);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dest + K), _mm256_packus_epi16(Lo, Hi));
  }
  BlendRowsSse2(Dest + K, Row1 + K, Row0 + K, Count - K, Weight);
}

#else

void BlendRowsAvx2(uint8_t* Dest, const uint8_t* Row1, const uint8_t* Row0, int32_t Count, int32_t Weight) {
  BlendRowsSse2(Dest, Row1, Row0, Count, Weight);
}

#endif

TBlendRowsProc BestBlendRows() { return PixelSimdAvx2() ? &BlendRowsAvx2 : &BlendRowsSse2; }

bool PixelSimdSsse3() {
#if APP_PIXEL_AVX2
  static const bool Has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return Has;
#else
  return false;
#endif
}

#if APP_PIXEL_AVX2
// Each vector holds Pixels whole pixels of the source and of the destination; a store may write
// past them into bytes the next vector (or the caller's rest) writes again, but never past the run.
__attribute__((target("ssse3"))) int32_t ShuffleBytes(const TByteShuffle& Sh, uint8_t* Dest, const uint8_t* Source,
                                                      int32_t Count) {
  if (!Sh.Usable) return 0;
  const __m128i Mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Sh.Mask));
  const __m128i Const = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Sh.Const));
  const int64_t SrcEnd = int64_t(Count) * Sh.SrcStride, DstEnd = int64_t(Count) * Sh.DstStride;
  int32_t P = 0;
  while (int64_t(P) * Sh.SrcStride + 16 <= SrcEnd && int64_t(P) * Sh.DstStride + 16 <= DstEnd) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + int64_t(P) * Sh.SrcStride));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + int64_t(P) * Sh.DstStride),
                     _mm_or_si128(_mm_shuffle_epi8(V, Mask), Const));
    P += Sh.Pixels;
  }
  return P;
}
#else
int32_t ShuffleBytes(const TByteShuffle&, uint8_t*, const uint8_t*, int32_t) { return 0; }
#endif

namespace {

// One destination pixel: the source pair at Index interleaved as (a0 b0 a1 b1 ...) in 16-bit
// lanes, so that one multiply-add gives a * (256 - W) + b * W per channel; shifted by 8 that
// is the scalar a + floor(W * (b - a) / 256).
inline __m128i InterpolatePixel(const uint8_t* Source, TBilinearEntry E) {
  const __m128i Pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Source + size_t(E.Index) * 4));
  const __m128i Mixed = _mm_unpacklo_epi8(_mm_unpacklo_epi8(Pair, _mm_srli_si128(Pair, 4)), _mm_setzero_si128());
  const __m128i W = _mm_set1_epi32(int32_t(uint32_t(E.Weight) << 16 | uint32_t(256 - E.Weight)));
  return _mm_srli_epi32(_mm_madd_epi16(Mixed, W), 8);
}

}  // namespace

void InterpolateRow32Sse2(uint8_t* Dest, const uint8_t* Source, const TBilinearEntry* Table, int32_t TableHigh,
                          int32_t Count) {
  int32_t X = 0;
  for (; X + 4 <= Count; X += 4) {
    const __m128i P0 = InterpolatePixel(Source, Table[X]), P1 = InterpolatePixel(Source, Table[X + 1]);
    const __m128i P2 = InterpolatePixel(Source, Table[X + 2]), P3 = InterpolatePixel(Source, Table[X + 3]);
    const __m128i Bytes = _mm_packus_epi16(_mm_packs_epi32(P0, P1), _mm_packs_epi32(P2, P3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + size_t(X) * 4), Bytes);
  }
  InterpolateRow32(Dest + size_t(X) * 4, Source, Table + X, TableHigh, Count - X);
}

namespace {

// Two pixels in 16-bit lanes: B, G, R times their alpha and alpha times 255, each divided by
// 255 exactly (x * 0x8081 >> 23 equals x div 255 for every 16-bit x).
inline __m128i PremultiplyTwo(__m128i P) {
  const __m128i Alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(P, 0xFF), 0xFF);
  const __m128i ColourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i AlphaLane = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  const __m128i Factor = _mm_or_si128(_mm_and_si128(Alpha, ColourLanes), AlphaLane);
  const __m128i Product = _mm_mullo_epi16(P, Factor);
  return _mm_srli_epi16(_mm_mulhi_epu16(Product, _mm_set1_epi16(int16_t(0x8081))), 7);
}

}  // namespace

void PremultiplyRow255Sse2(uint8_t* Pixels, int32_t Count) {
  const __m128i Zero = _mm_setzero_si128();
  int32_t X = 0;
  for (; X + 4 <= Count; X += 4) {
    uint8_t* P = Pixels + size_t(X) * 4;
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i Lo = PremultiplyTwo(_mm_unpacklo_epi8(V, Zero)), Hi = PremultiplyTwo(_mm_unpackhi_epi8(V, Zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(P), _mm_packus_epi16(Lo, Hi));
  }
  PremultiplyRow255Scalar(Pixels + size_t(X) * 4, Count - X);
}

namespace {

// The reciprocals of two pixels' alphas for B, G, R and 256 for alpha itself: the low 16 bits
// of channel * reciprocal, shifted by 8, are the byte the scalar path keeps (256 gives the
// channel back, which is what alpha 255 needs).
inline __m128i ReciprocalsOfTwo(const uint8_t* P) {
  const int16_t R0 = int16_t(AlphaReciprocals[P[3]]), R1 = int16_t(AlphaReciprocals[P[7]]);
  return _mm_set_epi16(256, R1, R1, R1, 256, R0, R0, R0);
}

}  // namespace

void UnpremultiplyRowSse2(uint8_t* Pixels, int32_t Count, uint32_t Transparent) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i AlphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i Clear = _mm_set1_epi32(int32_t(Transparent));
  int32_t X = 0;
  for (; X + 4 <= Count; X += 4) {
    uint8_t* P = Pixels + size_t(X) * 4;
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i Lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(V, Zero), ReciprocalsOfTwo(P)), 8);
    const __m128i Hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(V, Zero), ReciprocalsOfTwo(P + 8)), 8);
    const __m128i Straight = _mm_packus_epi16(Lo, Hi);
    const __m128i Transparents = _mm_cmpeq_epi32(_mm_and_si128(V, AlphaMask), Zero);
    const __m128i Out = _mm_or_si128(_mm_and_si128(Transparents, Clear), _mm_andnot_si128(Transparents, Straight));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(P), Out);
  }
  UnpremultiplyRowScalar(Pixels + size_t(X) * 4, Count - X, Transparent);
}

// Four pixels a step: each channel widened to 32-bit lanes, the scalar twin's float operations
// lane by lane in its order (so every lane rounds as it does), rounded by the conversion's
// ties-to-even and clamped by the saturating packs; then the B, G, R and kept fourth bytes are
// woven back into pixels.
void DecodeYUVRow32Sse2(uint8_t* Pixels, int32_t Count, const TYUVDecodeFactors& K) {
  const __m128i ByteMask = _mm_set1_epi32(0xFF);
  const __m128i LumaBlack = _mm_set1_epi32(16), ChromaZero = _mm_set1_epi32(128);
  const __m128 InvLuma = _mm_set1_ps(InvLumaRange), InvChroma = _mm_set1_ps(InvChromaRange);
  const __m128 CbScale = _mm_set1_ps(K.CbScale), CrScale = _mm_set1_ps(K.CrScale);
  const __m128 GFromCr = _mm_set1_ps(K.GFromCr), GFromCb = _mm_set1_ps(K.GFromCb);
  const __m128 Full = _mm_set1_ps(255.0f);
  int32_t X = 0;
  for (; X + 4 <= Count; X += 4) {
    uint8_t* P = Pixels + size_t(X) * 4;
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128 Y = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_and_si128(V, ByteMask), LumaBlack)), InvLuma);
    const __m128 Cb = _mm_mul_ps(
        _mm_cvtepi32_ps(_mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(V, 8), ByteMask), ChromaZero)), InvChroma);
    const __m128 Cr = _mm_mul_ps(
        _mm_cvtepi32_ps(_mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(V, 16), ByteMask), ChromaZero)), InvChroma);
    const __m128 B = _mm_add_ps(Y, _mm_mul_ps(CbScale, Cb));
    const __m128 G = _mm_sub_ps(_mm_sub_ps(Y, _mm_mul_ps(GFromCr, Cr)), _mm_mul_ps(GFromCb, Cb));
    const __m128 R = _mm_add_ps(Y, _mm_mul_ps(CrScale, Cr));
    const __m128i Bi = _mm_cvtps_epi32(_mm_mul_ps(B, Full)), Gi = _mm_cvtps_epi32(_mm_mul_ps(G, Full));
    const __m128i Ri = _mm_cvtps_epi32(_mm_mul_ps(R, Full)), Ai = _mm_srli_epi32(V, 24);
    // B0..3 G0..3 R0..3 A0..3, then woven: B0 R0 B1 R1 .. G0 A0 G1 A1 .., then B0 G0 R0 A0 ..
    const __m128i Planar = _mm_packus_epi16(_mm_packs_epi32(Bi, Gi), _mm_packs_epi32(Ri, Ai));
    const __m128i Pairs = _mm_unpacklo_epi8(Planar, _mm_srli_si128(Planar, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(P), _mm_unpacklo_epi8(Pairs, _mm_srli_si128(Pairs, 8)));
  }
  DecodeYUVRow32Scalar(Pixels + size_t(X) * 4, Count - X, K);
}

void DecodeYUVRow32(uint8_t* Pixels, int32_t Count, const TYUVDecodeFactors& K) {
  DecodeYUVRow32Sse2(Pixels, Count, K);
}

void PremultiplyRow255(uint8_t* Pixels, int32_t Count) { PremultiplyRow255Sse2(Pixels, Count); }
void UnpremultiplyRow(uint8_t* Pixels, int32_t Count, uint32_t Transparent) {
  UnpremultiplyRowSse2(Pixels, Count, Transparent);
}

#else  // no SSE2: the vector names lead to the scalar paths

bool PixelSimdSse2() { return false; }
bool PixelSimdAvx2() { return false; }
bool PixelSimdSsse3() { return false; }
int32_t ShuffleBytes(const TByteShuffle&, uint8_t*, const uint8_t*, int32_t) { return 0; }
void BlendRowsSse2(uint8_t* D, const uint8_t* R1, const uint8_t* R0, int32_t C, int32_t W) { BlendRows(D, R1, R0, C, W); }
void BlendRowsAvx2(uint8_t* D, const uint8_t* R1, const uint8_t* R0, int32_t C, int32_t W) { BlendRows(D, R1, R0, C, W); }
TBlendRowsProc BestBlendRows() { return &BlendRows; }
void InterpolateRow32Sse2(uint8_t* D, const uint8_t* S, const TBilinearEntry* T, int32_t H, int32_t C) {
  InterpolateRow32(D, S, T, H, C);
}
void PremultiplyRow255Sse2(uint8_t* P, int32_t C) { PremultiplyRow255Scalar(P, C); }
void UnpremultiplyRowSse2(uint8_t* P, int32_t C, uint32_t T) { UnpremultiplyRowScalar(P, C, T); }
void PremultiplyRow255(uint8_t* P, int32_t C) { PremultiplyRow255Scalar(P, C); }
void UnpremultiplyRow(uint8_t* P, int32_t C, uint32_t T) { UnpremultiplyRowScalar(P, C, T); }
void DecodeYUVRow32Sse2(uint8_t* P, int32_t C, const TYUVDecodeFactors& K) { DecodeYUVRow32Scalar(P, C, K); }
void DecodeYUVRow32(uint8_t* P, int32_t C, const TYUVDecodeFactors& K) { DecodeYUVRow32Scalar(P, C, K); }

#endif

TByteShuffle MakeByteShuffle(const TConvertByte& Rec) {
  TByteShuffle R;
  const int32_t Ss = Rec.SrcStride, Ds = Rec.DstStride;
  if (!PixelSimdSsse3() || Ss < 1 || Ds < 1 || Ss > 8 || Ds > 8) return R;
  R.SrcStride = Ss;
  R.DstStride = Ds;
  R.Pixels = 16 / std::max(Ss, Ds);
  for (int32_t J = 0; J < 16; ++J) R.Mask[J] = 0x80;  // zero, then the constant
  for (int32_t P = 0; P < R.Pixels; ++P) {
    for (int32_t K = 0; K < Rec.Count; ++K)
      R.Mask[P * Ds + Rec.DstIndex[size_t(K)]] = uint8_t(P * Ss + Rec.SrcIndex[size_t(K)]);
    for (int32_t L = 0; L < Rec.ConstCount; ++L) {
      R.Mask[P * Ds + Rec.ConstIndex[size_t(L)]] = 0x80;
      R.Const[P * Ds + Rec.ConstIndex[size_t(L)]] = uint8_t(Rec.ConstValue[size_t(L)]);
    }
  }
  R.Usable = true;
  return R;
}

}  // namespace app
