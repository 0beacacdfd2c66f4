// Shared helpers of the show renderer's pixel shaders: the drawer's, the post filters' and the
// video frames'. Texture slot n is bound to stage n; constants are one buffer PSBuffer in
// register 0 whose variables each start a 16-byte register, in the order the drawer writes
// them.
//
// The build's preprocessor does not replace a macro's parameters inside another macro's
// arguments: a macro here never hands its parameters on to another one (callers nest them).
#include "../Stages.hlsli"

// Colour lookups (volumes and rows) are read through their own sampler, linear and clamped,
// which the renderer binds at this slot for every draw: the picture's own sampler may be a
// nearest one, which would posterise the grading.
SamplerState lookupSampler : register(s7);

// Where a colour channel of 0..1 reads a 32-texel volume lookup: the centres of its first and
// last texels, so that the lookup interpolates between its entries and never past them.
#define VOLUME_COORD(X) ((X) * 0.96875 + 0.015625)
// The same for a 256-texel lookup row.
#define ROW_COORD(X) ((X) * 0.996094 + 0.00195312)

// The fractional part of a value that is not negative.
#define FRACTION(X) ((X) - floor(X))

// A mask colour M turned into a tint and a coverage: a grey mask tints nothing (white), a
// coloured one tints toward its colour as far as it is not grey; its brightest channel covers.
#define MASK_TINT(M)                                                                              \
  float4((M).rgb + (1 - abs((M).r - (M).g)) * (1 - abs((M).g - (M).b)) * (1 - abs((M).b - (M).r)) * \
                       (1 - (M).rgb),                                                             \
         max((M).r, max((M).g, (M).b)))

// Two volume lookups read at the coordinate P (VOLUME_COORD of a colour) and mixed by Amount:
// 0 gives the first, 1 the second.
#define GRADE_VOLUME(P, Lut1, Lut2, Sampler, Amount) \
  (Lut1.Sample(Sampler, P).rgb + (Lut2.Sample(Sampler, P).rgb - Lut1.Sample(Sampler, P).rgb) * (Amount))
// A lookup row read channel by channel, each at its own coordinate Q (ROW_COORD of a colour),
// taking only that channel.
#define ROW_LOOKUP(Lut, Sampler, Q)                                                     \
  float3(Lut.Sample(Sampler, float2((Q).r, 0)).r, Lut.Sample(Sampler, float2((Q).g, 0)).g, \
         Lut.Sample(Sampler, float2((Q).b, 0)).b)

// The directional passes take up to 20 whole taps (no pass takes more). The build's compiler
// makes no working loops, so each shader lists all twenty through its own TAP_UP_TO(K), which
// weighs tap K with 1 when K <= n - 1 and with 0 otherwise.
// For the passes that keep the average and the maximum: tap K of Texture0 along direction
// (weighed as above) added to Sum and to the maximum Brightest. Colours are not negative, so a
// tap weighed 0 never wins the maximum. It reads the pass's own names: the pixel I, the tap
// count n, and Sum and Brightest.
#define SUM_AND_MAX_TAP(K)                                                                          \
  {                                                                                                 \
    float4 S = ((K) <= n - 1) * Texture0.Sample(textureSampler, I.TexCoord.xy + (K) * direction.xy); \
    Sum += S;                                                                                       \
    Brightest = max(Brightest, S);                                                                  \
  }
#define TWENTY_TAPS                                                                                          \
  TAP_UP_TO(0) TAP_UP_TO(1) TAP_UP_TO(2) TAP_UP_TO(3) TAP_UP_TO(4) TAP_UP_TO(5) TAP_UP_TO(6) TAP_UP_TO(7)    \
  TAP_UP_TO(8) TAP_UP_TO(9) TAP_UP_TO(10) TAP_UP_TO(11) TAP_UP_TO(12) TAP_UP_TO(13) TAP_UP_TO(14)           \
  TAP_UP_TO(15) TAP_UP_TO(16) TAP_UP_TO(17) TAP_UP_TO(18) TAP_UP_TO(19)

// Studio-range Y, U and V (0..1 each) to R, G and B with the four conversion factors F of the
// frame's colour kind.
#define YUV_TO_RGB(Y, U, V, F)                                                                   \
  saturate(float3(1.16438 * ((Y) - 0.0625) + (F).x * ((V) - 0.50196),                             \
                  1.16438 * ((Y) - 0.0625) - (F).y * ((V) - 0.50196) - (F).z * ((U) - 0.50196), \
                  1.16438 * ((Y) - 0.0625) + (F).w * ((U) - 0.50196)))
// The alpha of a chroma key Key (U, V of the key colour, threshold, softness) for the sampled
// U and V: colours nearer the key than the threshold fade with the square of their distance.
#define KEY_ALPHA(U, V, Key, Alpha)                                                              \
  lerp((Alpha),                                                                                   \
       (abs(((V) - (Key).y) + ((U) - (Key).x)) / 2) * (abs(((V) - (Key).y) + ((U) - (Key).x)) / 2) * \
           (Key).w * (Key).w * (Alpha),                                                           \
       (float)(abs(((V) - (Key).y) + ((U) - (Key).x)) / 2 < (Key).z))
