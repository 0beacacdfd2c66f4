/*
 * Works out which part of a picture is shown and how wide its border is. CalcBorderGeometry takes
 * the aspect window from AspectFrame, cuts the crop from it, turns the result back into picture
 * pixels and lets FixFrameRect keep it inside the picture. Everything is plain arithmetic on the
 * arguments, with no shared state.
 */
#include "show/objects/kvBorderParams.h"

#include "imaging/kvFColor.h"

namespace app {

bool SameBorderParams(const TBorderParams& A, const TBorderParams& B) {
  return A.EnableBorder == B.EnableBorder && A.EnableCrop == B.EnableCrop && A.EnableAspect == B.EnableAspect &&
         A.BorderWidth == B.BorderWidth && SameColorA(A.BorderColor, B.BorderColor, false) &&
         FloatRectsEqual(A.CropRect, B.CropRect) && A.Aspect == B.Aspect && A.FramePercent == B.FramePercent &&
         A.FrameOffset.X == B.FrameOffset.X && A.FrameOffset.Y == B.FrameOffset.Y;
}

namespace {

// Widens a near-zero extent to one pixel, towards the far side when the bound leaves room.
void WidenDegenerate(float& Lo, float& Hi, float Bound) {
  // Only an extent under 0.001 is touched; a clearly inverted one stays inverted and is refused by
  // FixFrameRect.
  if (std::fabs(Hi - Lo) >= 0.001f) return;
  if (Bound - Hi >= 1.01f)
    Hi = Lo + 1;
  else
    Lo = Hi - 1;
}

// The aspect window of an A x H picture for target aspect T, zoomed about its centre and panned
// across the whole picture.
TFloatRect AspectFrame(const TBorderParams& P, float A, float H) {
  const float E = A / H;
  const float T = P.Aspect <= 0.001f ? E : P.Aspect;
  TFloatRect W = E >= T ? FloatRect((A - H * T) / 2, 0, (A + H * T) / 2, H)
                        : FloatRect(0, (H - A / T) / 2, A, (H + A / T) / 2);
  float Percent = P.FramePercent;
  // Written as a negated range test so that a NaN also becomes 100, as do 0 and anything above
  // 100.
  if (!(Percent >= 0.001f && Percent <= 100)) Percent = 100;
  const float w = (W.Right - W.Left) * Percent / 100;
  const float h = (W.Bottom - W.Top) * Percent / 100;
  TFloatRect F = FloatRect((W.Right + W.Left - w) / 2, (W.Bottom + W.Top - h) / 2, (W.Right + W.Left + w) / 2,
                           (W.Bottom + W.Top + h) / 2);
  const float X = EnsureRangeSingle(P.FrameOffset.X, -100, 100);
  const float Y = EnsureRangeSingle(P.FrameOffset.Y, -100, 100);
  // At 100 percent pan the window touches the picture's edge: A 1600, w 450 and X 100 move it by
  // 575, from 575..1025 to 1150..1600.
  const float dx = (A - w) * 0.5f * X / 100;
  const float dy = (H - h) * 0.5f * Y / 100;
  F.Left += dx;
  F.Right += dx;
  F.Top += dy;
  F.Bottom += dy;
  return F;
}

}  // namespace

bool FixFrameRect(TFloatRect& R, const TFloatRect& Bounds) {
  WidenDegenerate(R.Left, R.Right, Bounds.Right);
  WidenDegenerate(R.Top, R.Bottom, Bounds.Bottom);
  if (!(R.Right > R.Left && R.Bottom > R.Top)) return false;
  TFloatRect Cut;
  const bool Any = IntersectFloatRect(Cut, R, Bounds);
  R = Cut;
  return Any;
}

void CalcBorderGeometry(TFloatRect& Rect, const TBorderParams& Params, int32_t PixelWidth, int32_t PixelHeight,
                        float Scale, float& Margin) {
  if (Scale <= 0.001f) Scale = 1;
  const float W = static_cast<float>(PixelWidth);
  const float H = static_cast<float>(PixelHeight);
  const float A = W * Scale;
  TFloatRect F = Params.EnableAspect ? AspectFrame(Params, A, H) : FloatRect(0, 0, A, H);
  const float w = F.Right - F.Left;
  const float h = F.Bottom - F.Top;
  // Taken from the height before the crop, so cropping leaves the border as wide: 900 high at 1.5
  // percent gives 13.5.
  Margin = Params.EnableBorder ? h * Params.BorderWidth / 100 : 0;
  if (Params.EnableCrop) {
    const TFloatRect& C = Params.CropRect;
    F = FloatRect(F.Left + C.Left / 100 * w, F.Top + C.Top / 100 * h, F.Right - C.Right / 100 * w,
                  F.Bottom - C.Bottom / 100 * h);
  }
  // Only X was stretched, so only X is divided back: 350..1250 at Scale 2 is 175..625 in the
  // picture.
  Rect = FloatRect(F.Left / Scale, F.Top, F.Right / Scale, F.Bottom);
  if (!FixFrameRect(Rect, FloatRect(0, 0, W, H))) Rect = FloatRect(0, 0, W, H);
}

}  // namespace app
