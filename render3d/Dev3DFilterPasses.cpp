// The post filters' pass schedules, placements, cameras and edge bands.
#include "render3d/Dev3DFilterPasses.h"

#include <algorithm>
#include <cmath>

namespace app {

// ---------------------------------------------------------------------------------------------
// The 7-tap blur

std::array<float, 4> BlurKernel(double Strength) {
  const double S = Strength;
  // The weights run from the outermost tap to the centre, and the first three serve both sides.
  // They sum to 1 at any strength: 2 x 0.352728 x S + 1 - S + 0.294544 x S = 1, so brightness is
  // kept. Strength 0 gives {0, 0, 0, 1}, which leaves the picture unchanged.
  return {static_cast<float>(0.065722 * S), static_cast<float>(0.108356 * S), static_cast<float>(0.17865 * S),
          static_cast<float>(1 - S + 0.294544 * S)};
}

TBlurSchedule BlurSchedule(double R) {
  if (R > 7) {
    // A pair at spacing 1 blurs over 7 texels and each further pair doubles the spacing, so
    // log2(R / 7) pairs are needed; the last one takes what is left as its strength.
    const double L = std::log2(R / 7);
    // Written as a negated comparison so that an infinite radius also ends here, before L is
    // converted to an integer.
    if (!(L < MaxBlurPairs)) return {MaxBlurPairs, 1};
    TBlurSchedule S{Trunc32(L), 0};
    S.Fraction = L - S.FullPairs;
    // FullPairs does not count the last pair. R = 14 gives L = 1, so one full pair and a last one
    // at strength 1. R = 20 gives L = 1.51, so two full pairs and a last one at 0.51. Just above
    // 14 the extra pair starts near strength 0, so the blur grows without a jump.
    if (S.Fraction > 0) ++S.FullPairs;
    else S.Fraction = 1;  // R / 7 is a power of two: the last pair is a full one
    return S;
  }
  // Up to 7 a single pair is enough and its strength rises evenly: R = 4 gives 0.5 and R = 7 gives
  // 1, which meets the branch above.
  return {0, R > 1 ? (R - 1) / 6 : 0};
}

std::vector<TBlurPass> BlurPasses(double R) {
  const TBlurSchedule S = BlurSchedule(R);
  std::vector<TBlurPass> P;
  P.reserve(size_t(S.FullPairs) * 2 + 2);
  int32_t Step = 1;
  for (int32_t I = 0; I < S.FullPairs; ++I) {
    P.push_back({Step, false, 1, false});
    P.push_back({Step, true, 1, false});
    Step *= 2;
  }
  // Step has doubled after each full pair, so with two full pairs at 1 and 2 the last one runs at
  // 4. The final field is true for the very last pass alone.
  P.push_back({Step, false, S.Fraction, false});
  P.push_back({Step, true, S.Fraction, true});
  return P;
}

bool BlurMixes(double R) { return R >= 0.00001 && R < 1; }

// Stretches the range accepted by BlurMixes to 0 up to 1; a radius outside that range would give a
// factor outside it too.
double MixFactor(double R) { return (R - 0.00001) / 0.99999; }

TFloatRect FinalSourceRect(const TFloatPoint& Offset, double ItemW, double ItemH, int32_t Step, const TPoint& TexSize) {
  const double Reach = 7.0 * Step;
  // The item counts at half its size here, widened by Reach and cut to the texture. With Offset.X
  // = 10, ItemW = 200, Step = 2 and a texture 128 wide, Reach is 14 and the result runs from 0 to
  // 124.
  return {static_cast<float>(std::max(0.0, Offset.X - Reach)), static_cast<float>(std::max(0.0, Offset.Y - Reach)),
          static_cast<float>(std::min(double(TexSize.X), Offset.X + ItemW / 2 + Reach)),
          static_cast<float>(std::min(double(TexSize.Y), Offset.Y + ItemH / 2 + Reach))};
}

int32_t CentredOffset(int32_t TargetSide, double ItemSide) { return Trunc32((TargetSide - ItemSide) / 2); }

// ---------------------------------------------------------------------------------------------
// Directional and hexagonal boxes

TFlatVector DirectionVector(double A, double B, double Angle) {
  return {static_cast<float>(std::cos(Angle) * A), static_cast<float>(std::sin(Angle) * B)};
}

std::vector<TDirectionalPass> BoxPasses(double Length) {
  std::vector<TDirectionalPass> P;
  double Stride = 1;
  double N = std::min(Length, MaxDirectionalTaps);
  // Each pass multiplies the stride by its N until the product reaches Length. If the tap limit
  // were 16, a Length of 100 would give N = 16 at stride 1, then 6.25 at stride 16. The tolerance
  // stops rounding errors from adding another pass, and a Length of 1 or less gives none.
  while (Length > Stride && std::fabs(Stride - Length) > 0.001 && int32_t(P.size()) < MaxDirectionalPasses) {
    // From the second pass on, the fraction of N is replaced by its square root: 6.25 becomes 6 +
    // 0.5 = 6.5.
    const double M = P.empty() ? N : std::trunc(N) + std::sqrt(Frac(N));
    P.push_back({Stride, N, M});
    Stride *= N;
    N = std::min(Length / Stride, MaxDirectionalTaps);
  }
  return P;
}

// ---------------------------------------------------------------------------------------------
// Cameras

TScreenCamera FlatCamera(const TRect& DefaultRect, const TRect& Viewport, const TFloatRect& View,
                         const TFloatPoint& Origin, const TFloatPoint& Shift, const TFloatPoint& Size) {
  TScreenCamera C;
  C.Viewport = Viewport;
  C.View = View;
  C.Size = Size;
  // The negated test replaces zero, negative and NaN sizes alike with the default rectangle's
  // side.
  if (!(C.Size.X > 0)) C.Size.X = float(DefaultRect.Width());
  if (!(C.Size.Y > 0)) C.Size.Y = float(DefaultRect.Height());
  C.Origin = Origin;
  C.ShiftX = Shift.X;
  C.ShiftY = Shift.Y;
  return C;
}

TScreenCamera ClipCamera(const TFloatRect& Clip, const TFloatPoint& Origin) {
  const float W = FloatRectWidth(Clip), H = FloatRectHeight(Clip);
  const int32_t L = Round32(Clip.Left + Origin.X), T = Round32(Clip.Top + Origin.Y);
  // The size is rounded apart from the position, so it does not change as the clip moves by
  // fractions. A clip from 10.4 to 20.8 gives 10 to 20, where rounding both edges would give 10 to
  // 21.
  const TRect Viewport{L, T, L + Round32(W), T + Round32(H)};
  return FlatCamera(Viewport, Viewport, {0, 0, W, H}, Origin, {0, 0}, {W, H});
}

// ---------------------------------------------------------------------------------------------
// Continuing a picture past its clip edges

uint8_t ExtendedSides(const TFloatRect& Item, const TFloatRect& Clip, double Reach) {
  uint8_t Sides = 0;
  // A side is extended when the clip ends less than Reach outside the item. With an item from 0 to
  // 100 and Reach 20, a clip from 10 to 130 sets the left side, as 10 > -20, but not the right, as
  // 130 is not below 120.
  if (Clip.Left > Item.Left - Reach) Sides |= ExtendLeft;
  if (Clip.Top > Item.Top - Reach) Sides |= ExtendTop;
  if (Clip.Right < Item.Right + Reach) Sides |= ExtendRight;
  if (Clip.Bottom < Item.Bottom + Reach) Sides |= ExtendBottom;
  return Sides;
}

std::vector<TEdgeCopy> EdgeCopies(const TFloatRect& Item, const TFloatRect& Clip, double Reach, const TFloatPoint& At,
                                  uint8_t Sides) {
  // The bands are 2 units thick in the source, so a scale of Reach / 2 stretches them to exactly
  // Reach: with Reach 20, 2 x 10 = 20.
  const float R = static_cast<float>(Reach), Half = static_cast<float>(Reach / 2);
  // Where the clip edges fall once the item's top-left is at At.
  const float EL = At.X + (Clip.Left - Item.Left), ER = At.X + (Clip.Right - Item.Left);
  const float ET = At.Y + (Clip.Top - Item.Top), EB = At.Y + (Clip.Bottom - Item.Top);
  const float CL = Clip.Left, CT = Clip.Top, CR = Clip.Right, CB = Clip.Bottom;
  std::vector<TEdgeCopy> L;
  L.reserve(9);
  // The item itself comes first, unscaled; up to four sides and four corners follow, hence the
  // room for nine.
  L.push_back({Item, At, {1, 1}});
  const bool Left = Sides & ExtendLeft, Top = Sides & ExtendTop, Right = Sides & ExtendRight,
             Bottom = Sides & ExtendBottom;
  if (Left) L.push_back({{CL, CT, CL + 2, CB}, {EL - R, ET}, {Half, 1}});
  if (Top) L.push_back({{CL, CT, CR, CT + 2}, {EL, ET - R}, {1, Half}});
  if (Right) L.push_back({{CR - 2, CT, CR, CB}, {ER, ET}, {Half, 1}});
  if (Bottom) L.push_back({{CL, CB - 2, CR, CB}, {EL, EB}, {1, Half}});
  // A corner is filled only where both of its sides are extended, from a 2 x 2 patch stretched in
  // both directions.
  if (Left && Top) L.push_back({{CL, CT, CL + 2, CT + 2}, {EL - R, ET - R}, {Half, Half}});
  if (Right && Top) L.push_back({{CR - 2, CT, CR, CT + 2}, {ER, ET - R}, {Half, Half}});
  if (Left && Bottom) L.push_back({{CL, CB - 2, CL + 2, CB}, {EL - R, EB}, {Half, Half}});
  if (Right && Bottom) L.push_back({{CR - 2, CB - 2, CR, CB}, {ER, EB}, {Half, Half}});
  return L;
}

}  // namespace app
