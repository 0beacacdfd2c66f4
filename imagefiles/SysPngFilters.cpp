// PNG row unfiltering: scalar, and SSE2 for the Sub, Average and Paeth filters of 3- and 4-byte
// pixels (the Up filter needs no help: the compiler vectorises it).
#include "imagefiles/SysPngFilters.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace app {

void UnfilterPngRowScalar(uint8_t* Row, const uint8_t* Prev, int32_t Bytes, int32_t Step) {
  uint8_t* P = Row + 1;
  const uint8_t* Q = Prev + 1;
  switch (Row[0]) {
    case 1:
      for (int32_t I = Step; I < Bytes; ++I) P[I] = uint8_t(P[I] + P[I - Step]);
      break;
    case 2:
      for (int32_t I = 0; I < Bytes; ++I) P[I] = uint8_t(P[I] + Q[I]);
      break;
    case 3:
      for (int32_t I = 0; I < Bytes; ++I) {
        const int32_t Left = I >= Step ? P[I - Step] : 0;
        P[I] = uint8_t(P[I] + ((Left + Q[I]) >> 1));
      }
      break;
    case 4:
      for (int32_t I = 0; I < Bytes; ++I) {
        const int32_t A = I >= Step ? P[I - Step] : 0;
        const int32_t B = Q[I];
        const int32_t C = I >= Step ? Q[I - Step] : 0;
        const int32_t Pa = std::abs(B - C), Pb = std::abs(A - C), Pc = std::abs(A + B - 2 * C);
        const int32_t Pred = (Pa <= Pb && Pa <= Pc) ? A : (Pb <= Pc ? B : C);
        P[I] = uint8_t(P[I] + Pred);
      }
      break;
    default:
      break;  // 0, and unknown filter types, leave the row as it is
  }
}

#if defined(__SSE2__)

namespace {

// A pixel moves between memory and the low lanes Step bytes at a time (the next pixel's bytes
// are neither read early nor written over). Three bytes are put together in registers: a
// three-byte copy through memory would stall every pixel on store forwarding.
template <int Step>
inline __m128i LoadPixel(const uint8_t* P) {
  uint32_t V;
  if constexpr (Step == 4) std::memcpy(&V, P, 4);
  else V = uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16;
  return _mm_cvtsi32_si128(int32_t(V));
}

template <int Step>
inline void StorePixel(uint8_t* P, __m128i V) {
  const uint32_t W = uint32_t(_mm_cvtsi128_si32(V));
  if constexpr (Step == 4) {
    std::memcpy(P, &W, 4);
  } else {
    P[0] = uint8_t(W);
    P[1] = uint8_t(W >> 8);
    P[2] = uint8_t(W >> 16);
  }
}

inline __m128i Abs16(__m128i X) { return _mm_max_epi16(X, _mm_sub_epi16(_mm_setzero_si128(), X)); }

// The Paeth predictor in 16-bit lanes: Left when it is nearest (ties to it), then Up, then
// Up-left, the order of the scalar comparisons.
inline __m128i Paeth(__m128i A, __m128i B, __m128i C) {
  const __m128i Pa = Abs16(_mm_sub_epi16(B, C)), Pb = Abs16(_mm_sub_epi16(A, C));
  const __m128i Pc = Abs16(_mm_add_epi16(_mm_sub_epi16(B, C), _mm_sub_epi16(A, C)));
  const __m128i TakeC = _mm_cmplt_epi16(Pc, _mm_min_epi16(Pa, Pb));
  const __m128i TakeB = _mm_cmplt_epi16(Pb, Pa);
  const __m128i AB = _mm_or_si128(_mm_and_si128(TakeB, B), _mm_andnot_si128(TakeB, A));
  return _mm_or_si128(_mm_and_si128(TakeC, C), _mm_andnot_si128(TakeC, AB));
}

template <int Step>
void UnfilterPixels(uint8_t Filter, uint8_t* P, const uint8_t* Q, int32_t Bytes) {
  const __m128i Zero = _mm_setzero_si128();
  __m128i A = Zero, C = Zero;  // left and up-left, as bytes (Paeth: 16-bit lanes)
  switch (Filter) {
    case 1:
      for (int32_t I = 0; I < Bytes; I += Step) {
        A = _mm_add_epi8(LoadPixel<Step>(P + I), A);
        StorePixel<Step>(P + I, A);
      }
      break;
    case 3:
      for (int32_t I = 0; I < Bytes; I += Step) {
        const __m128i B = LoadPixel<Step>(Q + I);
        // floor((a + b) / 2): the rounding-up average less the dropped low bit.
        const __m128i Avg = _mm_sub_epi8(_mm_avg_epu8(A, B), _mm_and_si128(_mm_xor_si128(A, B), _mm_set1_epi8(1)));
        A = _mm_add_epi8(LoadPixel<Step>(P + I), Avg);
        StorePixel<Step>(P + I, A);
      }
      break;
    case 4:
      for (int32_t I = 0; I < Bytes; I += Step) {
        const __m128i B = _mm_unpacklo_epi8(LoadPixel<Step>(Q + I), Zero);
        const __m128i Pred = _mm_packus_epi16(Paeth(A, B, C), Zero);
        const __m128i X = _mm_add_epi8(LoadPixel<Step>(P + I), Pred);
        StorePixel<Step>(P + I, X);
        A = _mm_unpacklo_epi8(X, Zero);
        C = B;
      }
      break;
    default:
      break;
  }
}

}  // namespace

void UnfilterPngRowSse2(uint8_t* Row, const uint8_t* Prev, int32_t Bytes, int32_t Step) {
  const uint8_t Filter = Row[0];
  if ((Step != 3 && Step != 4) || (Filter != 1 && Filter != 3 && Filter != 4) || Bytes % Step != 0) {
    UnfilterPngRowScalar(Row, Prev, Bytes, Step);
    return;
  }
  if (Step == 3) UnfilterPixels<3>(Filter, Row + 1, Prev + 1, Bytes);
  else UnfilterPixels<4>(Filter, Row + 1, Prev + 1, Bytes);
}

void UnfilterPngRow(uint8_t* Row, const uint8_t* Prev, int32_t Bytes, int32_t Step) {
  UnfilterPngRowSse2(Row, Prev, Bytes, Step);
}

#else

void UnfilterPngRowSse2(uint8_t* Row, const uint8_t* Prev, int32_t Bytes, int32_t Step) {
  UnfilterPngRowScalar(Row, Prev, Bytes, Step);
}
void UnfilterPngRow(uint8_t* Row, const uint8_t* Prev, int32_t Bytes, int32_t Step) {
  UnfilterPngRowScalar(Row, Prev, Bytes, Step);
}

#endif

}  // namespace app
