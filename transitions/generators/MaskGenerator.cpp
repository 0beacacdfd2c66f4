/*
 * Draws preset masks, either grey shapes or normal maps, from a small parameter record, and turns
 * that record into a resource name and back. CreatePresetMaskImage wraps a store that draws levels
 * or parts of them on demand, while TMaskGenerator::Generate draws the full size at once. Both
 * refuse parameters that Generatable rejects, then reach FillLevel, which picks the fill for the
 * shape. The fills compute each pixel from its full-size coordinates alone, which is what lets
 * levels and windows be drawn separately and still agree; the dome's smoothing pass is the one
 * step that reads neighbours.
 */
#include "transitions/generators/MaskGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/BaseUtils.h"
#include "foundation/kxExceptions.h"
#include <functional>

#include "imaging/SysBitmap.h"
#include "imaging/SysBoxReduce.h"
#include "imaging/SysImage.h"
#include "imaging/kvFColor.h"
#include "transitions/generators/GeneratorNames.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// Names

namespace {

std::u16string Num(float Value) { return FloatToTrimmedStr(double(Value), 16); }

}  // namespace

// The field order here must match the cases in ParsePresetMaskName, which knows a field only by
// its position.
std::u16string FormatPresetMaskName(const TPresetMaskParams& P) {
  std::u16string S(PresetMaskPrefix);
  S += IntToStr(P.Width) + u':' + IntToStr(P.Height) + u':' + IntToStr(int32_t(P.Shape)) + u':' + Num(P.Param1) +
       u':' + Num(P.Param2) + u':' + Num(P.Param3) + u':' + Num(P.Param4) + u':' + (P.Option ? u"1" : u"0") + u':' +
       IntToStr(P.Direction);
  return S;
}

// Does not fail: a missing field keeps the record's default, and a malformed one gets the fallback
// given in its case. The prefix is skipped by length and not compared, so the name must already be
// known to be of this kind.
TPresetMaskParams ParsePresetMaskName(std::u16string_view Name) {
  TPresetMaskParams P;
  if (Name.size() < PresetMaskPrefix.size()) return P;
  const auto Fields = SplitNameFields(Name, PresetMaskPrefix.size());
  auto Int = [](std::u16string_view F, int32_t Default) {
    int32_t V = 0;
    return TryParseNameInt(F, V) ? V : Default;
  };
  auto Float = [](std::u16string_view F) {
    float V = 0;
    return TryParseNameSingle(F, V) ? V : 0.0f;
  };
  for (size_t K = 0; K < Fields.size() && K < 9; ++K) {
    std::u16string_view F = Fields[K];
    // Leading blanks are skipped; any other blank makes the field malformed.
    while (!F.empty() && F.front() == u' ') F.remove_prefix(1);
    switch (K) {
      case 0: P.Width = Int(F, 512); break;
      case 1: P.Height = Int(F, 512); break;
      case 2: {
        const int32_t S = Int(F, 0);
        // A malformed or out-of-range number falls back to the rounded rectangle, so a parsed
        // Shape meets the assertion of the two creating functions.
        P.Shape = S >= 1 && S <= 5 ? uint8_t(S) : uint8_t(pms_RoundRect);
        break;
      }
      case 3: P.Param1 = Float(F); break;
      case 4: P.Param2 = Float(F); break;
      case 5: P.Param3 = Float(F); break;
      case 6: P.Param4 = Float(F); break;
      case 7: P.Option = F == u"1"; break;
      default: P.Direction = Int(F, 0); break;
    }
  }
  return P;
}

// ---------------------------------------------------------------------------------------------
// Pixels

namespace {

// Two parabolas that meet at 0.5 with equal slope: 0.25 gives 0.125 and 0.75 gives 0.875.
double EaseInOutQuad(double T) { return T < 0.5 ? 2 * T * T : 1 - 2 * (1 - T) * (1 - T); }

// White up to Limit - Width, black beyond Limit, eased in between. With Limit 100 and Width 20, a
// D of 85 gives T = 0.25, eased to 0.125, so E is 32 and the grey 223.
uint8_t SoftEdgeGrey(double D, double Limit, double Width) {
  if (Limit - Width > D) return 255;
  if (D > Limit) return 0;
  // A ramp of no width is a hard edge (the ramp's formula would divide by zero).
  if (!(Width > 0)) return 255;
  const double E = std::clamp(std::nearbyint(255 * EaseInOutQuad((D - Limit + Width) / Width)), 0.0, 255.0);
  return uint8_t(255 - int32_t(E));
}

// Maps -1..1 to 1..255, with 0 at 128.
uint8_t NormalByte(double V) { return uint8_t(int64_t(128 + std::nearbyint(127 * V)) & 0xFF); }

// X goes to red, Y to green and Z to blue. Z is stored without an offset, so it must not be
// negative; the callers pass 1 or a positive height. A vector with no usable length becomes the
// flat normal.
TFColor EncodeNormal(double X, double Y, double Z) {
  const double L = std::sqrt(X * X + Y * Y + Z * Z);
  if (!(L > 0) || !std::isfinite(L)) return {255, 128, 128};
  X /= L;
  Y /= L;
  Z /= L;
  return {uint8_t(int64_t(std::nearbyint(255 * Z)) & 0xFF), NormalByte(Y), NormalByte(X)};
}

constexpr TFColor FlatNormal{255, 128, 128};

TFColor Grey(uint8_t V) { return {V, V, V}; }

// The bitmap of one level of the mask with the row loop: a pixel of level L stands for a block of
// 2^L x 2^L pixels of the mask's full size and takes the value at the block's centre, so every
// level is made at its own size (level 0 is the mask itself). Rows(Band, PixelAt) fills the rows
// whose full-size row Band accepts; false when a Stop ended the fill. The bitmap may be a part of
// the level, lying at Origin in it.
class TMaskFill {
public:
  TMaskFill(TSysBitmap* B, int32_t ALevel, const Method<bool()>& Go, const TPoint& AOrigin)
      : Bitmap(B), Level(ALevel), Scale(std::ldexp(1.0, ALevel)), Progress(Go), Origin(AOrigin) {}
  TSysBitmap* Bitmap;
  int32_t Level;
  // Full-size pixels per pixel of this level. At level 2 it is 4, so pixel 0 is sampled at 0.5 * 4
  // - 0.5 = 1.5, the middle of full-size pixels 0 to 3.
  double Scale;
  Method<bool()> Progress;
  TPoint Origin;

  // The full-size coordinate of the centre of pixel I of this level.
  double At(int32_t I) const { return Level == 0 ? double(I) : (I + 0.5) * Scale - 0.5; }

  // Progress is asked after each row written, not for rows Band refuses, so the row before a Stop
  // is complete. FirstOnly writes the first accepted row and returns without asking.
  template <class B, class F>
  bool Rows(B&& Band, F&& PixelAt, bool FirstOnly = false) {
    for (int32_t Y = 0; Y < Bitmap->Height; ++Y) {
      const double FY = At(Origin.Y + Y);
      if (!Band(FY)) continue;
      TFColor* Row = Bitmap->Row24(Y);
      for (int32_t X = 0; X < Bitmap->Width; ++X) Row[X] = PixelAt(At(Origin.X + X), FY);
      if (FirstOnly) return true;
      if (!Progress()) return false;
    }
    return true;
  }
  template <class F>
  bool AllRows(F&& PixelAt) {
    return Rows([](double) { return true; }, PixelAt);
  }
};

void FillRoundRect(TMaskFill& Fill, const TPresetMaskParams& P) {
  const int32_t W = P.Width, H = P.Height;
  // The corner radius, Param2 percent of half the shorter side: a 200 x 100 mask with Param2 50
  // gets 25. Generatable keeps Param2 within 0..100, so opposite corners cannot overlap.
  const int32_t M = int32_t(std::trunc(std::min(W / 2, H / 2) * double(P.Param2) / 100));
  // The width of the soft edge, Param1 percent of the radius. The added 1 leaves a ramp of one
  // pixel when Param1 is 0.
  const float U = float(M) * P.Param1 / 100 + 1;
  const int32_t WR = W - M - 1, VB = H - M - 1;
  const double Cx = (W - 1) / 2.0, Cy = (H - 1) / 2.0;
  auto Pixel = [&](double X, double Y) -> TFColor {
    const bool Top = Y < M, Bottom = Y > VB, Left = X < M, Right = X > WR;
    if (Top || Bottom) {
      const double DY = Top ? M - Y : Y - VB;
      // Corners measure from the centre of their arc, sides from the mask's middle line. Both put
      // the black limit at the outer edge, so at X = M a pixel in row Y lies Y inside the limit by
      // either formula and no seam shows.
      if (Left || Right) {
        const double DX = Left ? M - X : X - WR;
        return Grey(SoftEdgeGrey(std::sqrt(DX * DX + DY * DY), M, U));
      }
      return Grey(SoftEdgeGrey(std::abs(Y - Cy), Cy, U));
    }
    if (Left || Right) return Grey(SoftEdgeGrey(std::abs(X - Cx), Cx, U));
    return Grey(255);
  };
  // Top, bottom, middle; a Stop ends the band in progress, every later band still fills a row.
  const std::function<bool(double)> Bands[3] = {[&](double Y) { return Y < M; }, [&](double Y) { return Y > VB; },
                                                [&](double Y) { return Y >= M && Y <= VB; }};
  bool Stopped = false;
  for (const auto& Band : Bands) {
    if (Stopped) {
      Fill.Rows(Band, Pixel, true);
      continue;
    }
    Stopped = !Fill.Rows(Band, Pixel);
  }
}

// Rows are stretched by width / height, which turns the ellipse into a circle of radius Cx. In a
// 200 x 100 mask K is 2, so a row 25 from the centre counts as 50. The soft edge F is therefore
// measured in horizontal pixels.
void FillEllipse(TMaskFill& Fill, const TPresetMaskParams& P) {
  const int32_t W = P.Width, H = P.Height;
  const float F = float(std::min(W / 2, H / 2)) * P.Param1 / 100;
  const double Cx = (W - 1) / 2.0, Cy = (H - 1) / 2.0, K = double(W) / H;
  Fill.AllRows([&](double X, double Y) {
    const double DY = K * (Y - Cy), DX = X - Cx;
    return Grey(SoftEdgeGrey(std::sqrt(DY * DY + DX * DX), Cx, F));
  });
}

// Binomial 3 x 3 smoothing of the inner pixels from a copy; the border stays.
void SmoothInner(TSysBitmap* B) {
  const int32_t W = B->Width, H = B->Height;
  if (W < 3 || H < 3) return;
  // Reading from a copy keeps pixels already smoothed from feeding into their neighbours.
  std::vector<TFColor> Copy(size_t(W) * size_t(H));
  for (int32_t Y = 0; Y < H; ++Y) std::copy_n(B->Row24(Y), W, Copy.begin() + ptrdiff_t(Y) * W);
  auto At = [&](int32_t X, int32_t Y) -> const TFColor& { return Copy[size_t(Y) * size_t(W) + size_t(X)]; };
  for (int32_t Y = 1; Y < H - 1; ++Y) {
    TFColor* Row = B->Row24(Y);
    for (int32_t X = 1; X < W - 1; ++X) {
      auto Channel = [&](uint8_t TFColor::*C) {
        auto Hor = [&](int32_t R) { return At(X - 1, R).*C + 2 * (At(X, R).*C) + At(X + 1, R).*C; };
        // The weights 1, 2, 1 in both directions add up to 16, so the result stays within a byte.
        return uint8_t((Hor(Y - 1) + 2 * Hor(Y) + Hor(Y + 1)) / 16);
      };
      Row[X] = {Channel(&TFColor::B), Channel(&TFColor::G), Channel(&TFColor::R)};
    }
  }
}

// The normals of a bulge inside a circle two pixels short of the nearer sides, flat outside it. S
// is at least Limit, so S - R2 stays positive wherever the root is taken.
void FillDome(TMaskFill& Fill, const TPresetMaskParams& P) {
  const float Cx = P.Width * 0.5f, Cy = P.Height * 0.5f;
  const double Limit = double(std::min(Cx, Cy) - 2) * double(std::min(Cx, Cy) - 2);
  const double S = double(Cx - 2) * double(Cx - 2) + double(Cy - 2) * double(Cy - 2);
  // Scales the height part of the normal: Param1 200 halves it, which tilts the normals more.
  // Values that round below 1 leave it unscaled.
  const double A = std::nearbyint(P.Param1) >= 1 ? 100.0 / P.Param1 : 1.0;
  const bool Done = Fill.AllRows([&](double X, double Y) {
    const double GX = Cx - X, GY = Cy - Y, R2 = GX * GX + GY * GY;
    return R2 < Limit ? EncodeNormal(GX, GY, std::sqrt(S - R2) * A) : FlatNormal;
  });
  // Smoothing softens the step at the circle's rim. It is skipped after a Stop, when some rows
  // have not been drawn.
  if (Done) SmoothInner(Fill.Bitmap);
}

// A cosine wave whose value tilts the normal. Direction picks the axis and sense it runs in, and K
// uses that axis's side, so Param2 waves fit across the mask: 3 waves over a width of 300 are 100
// pixels each.
void FillWaves(TMaskFill& Fill, const TPresetMaskParams& P) {
  constexpr double Pi = std::numbers::pi;
  const double K0 = P.Param2 * 2 * Pi;
  double Alpha = 0, K = K0 / P.Width;
  switch (P.Direction) {
    case 1: Alpha = Pi / 2; K = K0 / P.Height; break;
    case 2: Alpha = Pi; K = K0 / P.Width; break;
    case 3: Alpha = 3 * Pi / 2; K = K0 / P.Height; break;
    default: break;
  }
  // Param4 is the direction of the tilt in degrees, independent of the direction of travel. Param3
  // is the phase in percent of a wave; the added quarter makes the cosine start at zero when
  // Param3 is 0.
  const double Theta = P.Param4 * 2 * Pi / 360, Phi = (double(P.Param3) + 25) * 2 * Pi * 0.01;
  // With Option, the value at the origin is subtracted, so the wave starts there without tilt
  // whatever the phase.
  const double C0 = P.Option ? std::cos(Phi) : 0;
  const double CA = std::cos(Alpha), SA = std::sin(Alpha), CT = std::cos(Theta), ST = std::sin(Theta);
  Fill.AllRows([&](double X, double Y) {
    const double T = (std::cos((X * CA + Y * SA) * K + Phi) - C0) * 0.5;
    return EncodeNormal(T * CT, T * ST, 1);
  });
}

// Rings around the centre, tilted along the radius, with Param2 waves between the centre and R.
void FillRipples(TMaskFill& Fill, const TPresetMaskParams& P) {
  constexpr double Pi = std::numbers::pi;
  const double Cx = P.Width * 0.5, Cy = P.Height * 0.5;
  // If a side is 1, R is 0 and K is not finite, but then every pixel leaves as flat before K is
  // used.
  const double R = std::min(P.Width / 2, P.Height / 2);
  const double K = P.Param2 * 2 * Pi / R, Phi = (double(P.Param3) + 25) * 2 * Pi * 0.01;
  Fill.AllRows([&](double X, double Y) {
    const double DX = Cx - X, DY = Cy - Y, D = std::sqrt(DX * DX + DY * DY);
    // The centre pixel of an even-sized mask has no direction: it is flat.
    if (D > R || D == 0) return FlatNormal;
    const double Q = D / R;
    // The last factor fades the rings out: 0.9375 at half the radius and 0 at R, so they join the
    // flat surroundings without a step.
    const double F = -std::cos(D * K + Phi) * (1 - Q * Q * Q * Q);
    return EncodeNormal(F * DX / D, F * DY / D, 1);
  });
}

// Two-dimensional simplex noise over a table shuffled from the seed. The same seed gives the same
// pattern, so separately drawn levels and windows match.
class TSimplexNoise {
public:
  // Seed must not be negative, or S and with it Idx could be negative too; Generatable refuses
  // such masks.
  explicit TSimplexNoise(double Seed) {
    // (s * 9301 + 49297) mod 233280 depends only on s mod 233280, so the seed is reduced first.
    int64_t S = int64_t(std::fmod(Seed, 233280.0));
    std::array<uint8_t, 256> Base;
    for (int32_t I = 0; I < 256; ++I) Base[size_t(I)] = uint8_t(I);
    for (int32_t J = 255; J >= 1; --J) {
      S = (S * 9301 + 49297) % 233280;
      // S is below 233280, so Idx lies in 0..J, as the shuffle needs.
      const int32_t Idx = int32_t(std::floor((J + 1) * (double(S) / 233280.0)));
      std::swap(Base[size_t(J)], Base[size_t(Idx)]);
    }
    // The table is stored twice so that sums of indices need no wrapping: the largest in At is 255
    // + 1 + 255 = 511.
    for (size_t I = 0; I < 512; ++I) {
      Perm[I] = Base[I & 255];
      PermMod12[I] = uint8_t(Perm[I] % 12);
    }
  }

  double At(double XIn, double YIn) const {
    constexpr double F2 = 0.36602542, G2 = 0.21132487;
    const double S = (XIn + YIn) * F2;
    const int64_t I = int64_t(std::floor(XIn + S)), J = int64_t(std::floor(YIn + S));
    const double T = double(I + J) * G2;
    const double X0 = XIn - (double(I) - T), Y0 = YIn - (double(J) - T);
    // The diagonal splits the square in two triangles; this picks the middle corner of the one
    // holding the point.
    const int32_t I1 = X0 > Y0 ? 1 : 0, J1 = X0 > Y0 ? 0 : 1;
    const double X1 = X0 - I1 + G2, Y1 = Y0 - J1 + G2;
    const double X2 = X0 - 1 + 2 * G2, Y2 = Y0 - 1 + 2 * G2;
    // Masking also brings negative cells into 0..255, so the pattern repeats every 256 cells.
    const size_t II = size_t(I & 255), JJ = size_t(J & 255);
    const uint8_t G0 = PermMod12[II + Perm[JJ]];
    const uint8_t G1 = PermMod12[II + size_t(I1) + Perm[JJ + size_t(J1)]];
    const uint8_t Gr2 = PermMod12[II + 1 + Perm[JJ + 1]];
    return 70 * (Corner(G0, X0, Y0) + Corner(G1, X1, Y1) + Corner(Gr2, X2, Y2));
  }

private:
  std::array<uint8_t, 512> Perm{};
  std::array<uint8_t, 512> PermMod12{};

  static double Corner(uint8_t G, double X, double Y) {
    static constexpr int8_t Grad[12][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {1, 0}, {-1, 0},
                                           {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0, 1}, {0, -1}};
    // A corner's influence falls to zero at a squared distance of 0.5, so the sum stays smooth
    // from one triangle to the next.
    double T = 0.5 - X * X - Y * Y;
    if (T < 0) return 0;
    T *= T;
    return T * T * (Grad[G][0] * X + Grad[G][1] * Y);
  }
};

// Param3 counts in steps of a hundredth: 1.25 gives seed 125. Generatable tests this same value.
double NoiseSeed(const TPresetMaskParams& P) { return std::nearbyint(double(P.Param3) * 100); }

// Param2 sets the grain, four pixels per unit and at least one pixel. Param1 sets the exponent E:
// 20 gives 1, 60 gives 2, and a higher one darkens the middle greys.
void FillNoise(TMaskFill& Fill, const TPresetMaskParams& P) {
  const double B = std::max(double(P.Param2) * 4, 1.0);
  const double E = std::clamp(double(P.Param1) / 40 + 0.5, 0.5, 3.0);
  const TSimplexNoise Noise(NoiseSeed(P));
  Fill.AllRows([&](double X, double Y) {
    const double N = Noise.At(X / B, Y / B);
    // Noise slightly below -1 would give a negative base, and pow of that with a fractional
    // exponent is not a number. With E = 2, noise 0 gives 0.25 and so grey 64.
    const double V = std::pow(std::max(0.0, (N + 1) / 2), E);
    return Grey(uint8_t(std::nearbyint(255 * std::clamp(V, 0.0, 1.0))));
  });
}

// The fills rely on these checks: positive sides for their divisions, finite parameters for their
// rounding and casts. Both creating functions must call it before drawing.
bool Generatable(const TPresetMaskParams& P) {
  if (P.Width <= 0 || P.Height <= 0 || P.Width > MaxPresetMaskSide || P.Height > MaxPresetMaskSide) return false;
  // The product is taken in 64 bits so that it cannot overflow before the comparison.
  if (int64_t(P.Width) * P.Height > MaxPresetMaskPixels) return false;
  // Written as a negation so that a Param2 that is not a number is refused as well.
  if (P.Shape == pms_RoundRect && !(P.Param2 >= 0 && P.Param2 <= 100)) return false;
  if (P.Shape == pms_Noise && NoiseSeed(P) < 0) return false;
  return std::isfinite(P.Param1) && std::isfinite(P.Param2) && std::isfinite(P.Param3) && std::isfinite(P.Param4);
}

// The fill of one level, or of the part of it at Origin, by the mask's shape.
void FillLevel(TSysBitmap* Bitmap, const TPresetMaskParams& Params, int32_t Level, const Method<bool()>& Go,
               const TPoint& Origin = {0, 0}) {
  TMaskFill Fill(Bitmap, Level, Go, Origin);
  switch (Params.Shape) {
    case pms_RoundRect: FillRoundRect(Fill, Params); break;
    case pms_Ellipse: FillEllipse(Fill, Params); break;
    case pms_Dome: FillDome(Fill, Params); break;
    case pms_Waves: FillWaves(Fill, Params); break;
    case pms_Ripples: FillRipples(Fill, Params); break;
    default: FillNoise(Fill, Params); break;
  }
}

// A mask whose levels are generated when asked for, each straight at its size, and a part of a
// level (a shadow's shape) by itself; a coarser level than one made already is halved from it. A
// long fill asks the store's progress whether to go on (a Stop leaves the rest of the level as
// the new bitmap has it).
class TPresetMaskStore : public TSysBitmapStore {
public:
  explicit TPresetMaskStore(const TPresetMaskParams& P)
      : TSysBitmapStore(FormatPresetMaskName(P), {P.Width, P.Height}, PixelFormatR8G8B8, TStoreHook{}), Mask(P) {}

  // Leaves Rec as it was when a finer level exists or no bitmap could be made.
  void LoadLevel(TMipLevel& Rec, int32_t Level) override {
    if (HasFinerLevel(Level)) return;
    RefPtr<TSysBitmap> Bitmap = CreateSysBitmapOfSize(ReducedSize({Mask.Width, Mask.Height}, Level), PixelFormatR8G8B8);
    if (!Bitmap) return;
    Fill(Bitmap.Get(), Level, {0, 0});
    Rec.Bitmap = std::move(Bitmap);
    Rec.Owned = true;
    Rec.Level = Level;
  }

  // Must stay the same test as in LoadLevel, which draws a level only under this condition.
  bool DecodesLevel(int32_t Level) override { return !HasFinerLevel(Level); }

  RefPtr<TSysBitmap> DecodeLevelWindow(int32_t Level, const TRect& Window) override {
    const TBitmapSize Size = ReducedSize({Mask.Width, Mask.Height}, Level);
    const TRect Part = LevelWindow({Mask.Width, Mask.Height}, Level, Window);
    if (Part.Right <= Part.Left) return nullptr;
    // A pixel more on each side: a shape smoothed over its neighbours is the same in a part.
    const TRect Grown{std::max(Part.Left - 1, 0), std::max(Part.Top - 1, 0), std::min(Part.Right + 1, Size.Width),
                      std::min(Part.Bottom + 1, Size.Height)};
    RefPtr<TSysBitmap> Bitmap = CreateSysBitmap(Grown.Right - Grown.Left, Grown.Bottom - Grown.Top, PixelFormatR8G8B8);
    if (!Bitmap) return nullptr;
    // The origin gives each pixel the same full-size coordinates as in the whole level.
    Fill(Bitmap.Get(), Level, {Grown.Left, Grown.Top});
    // Cuts the extra margin off again. SmoothInner leaves a bitmap's border unsmoothed, and here
    // that border is the margin, except at the level's own edges, where the whole level is
    // unsmoothed too.
    return CopyBitmapWindow(Bitmap.Get(), {Part.Left - Grown.Left, Part.Top - Grown.Top, Part.Right - Grown.Left,
                                           Part.Bottom - Grown.Top});
  }

private:
  TPresetMaskParams Mask;

  // The rows of one fill, told to the store's progress as they are done.
  struct TRowCount {
    TPresetMaskStore* Store;
    int32_t Rows = 0, Done = 0;
    bool Next() {
      ++Done;
      const TBitmapProgress& P = Store->Progress;
      // Without a callback the fill goes on; otherwise the callback gets the share of rows done
      // and its answer decides.
      return !P || P.Proc(P.UserData, float(Done) / float(std::max(Rows, 1)));
    }
  };

  void Fill(TSysBitmap* Bitmap, int32_t Level, const TPoint& Origin) {
    // The callback holds a pointer to this local, which is enough because FillLevel has finished
    // with it before the function returns.
    TRowCount Count{this, Bitmap->Height};
    FillLevel(Bitmap, Mask, Level, Method<bool()>([](void* D) { return static_cast<TRowCount*>(D)->Next(); }, &Count),
              Origin);
  }
};

}  // namespace

// Called after each row of a fill. Stop starts as false, so with no handler, or one that leaves it
// alone, the fill continues.
bool TMaskGenerator::Progress() {
  bool Stop = false;
  if (OnProgress) OnProgress(this, Stop);
  return !Stop;
}

// Returns null for refused parameters or when no bitmap could be made. A Stop still returns an
// image, with the remaining rows incomplete.
RefPtr<TImage> TMaskGenerator::Generate(const TPresetMaskParams& Params) {
  APP_ASSERT(Params.Shape <= pms_Noise, u"Assertion failed (MaskGenerator)");
  if (!Generatable(Params)) return nullptr;
  RefPtr<TSysBitmap> Bitmap = CreateSysBitmap(Params.Width, Params.Height, PixelFormatR8G8B8);
  if (!Bitmap) return nullptr;
  FillLevel(Bitmap.Get(), Params, 0,
            Method<bool()>([](void* D) { return static_cast<TMaskGenerator*>(D)->Progress(); }, this));
  return ImageFromBitmap(Bitmap, FormatPresetMaskName(Params));
}

// Draws nothing itself: the pixels are made when the store is asked for a level or a window. Null
// for refused parameters.
RefPtr<TImage> CreatePresetMaskImage(const TPresetMaskParams& Params) {
  APP_ASSERT(Params.Shape <= pms_Noise, u"Assertion failed (MaskGenerator)");
  if (!Generatable(Params)) return nullptr;
  RefPtr<TPresetMaskStore> Store = New<TPresetMaskStore>(Params);
  return New<TImage>(Store.Get());
}

}  // namespace app
