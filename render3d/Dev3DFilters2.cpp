// The post filters: the shared base and cameras, the half-resolution Gaussian blur, the
// directional and hexagonal blurs, and the edge-extending copy.
#include "render3d/Dev3DFilters2.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "foundation/kvBitUtils.h"
#include "render3d/DX11ShaderBlobs.h"
#include "render3d/Dev3DShaderBlobs.h"

namespace app {

namespace {

constexpr double Pi = std::numbers::pi;

// The radius a caller gives, made safe: below 0 or not a number counts as 0.
double UsableRadius(double R) { return R > 0 ? R : 0; }

// Texture rectangles are in texels, so this takes TexSize. Tap spacings, in contrast, are in
// texture coordinates and are derived from the allocated size or the texel scale.
TFloatRect WholeTexture(const TCustomTexture* T) { return {0, 0, float(T->TexSize.X), float(T->TexSize.Y)}; }

TFloatPoint TopLeftOf(const TRect& R) { return {float(R.Left), float(R.Top)}; }

// ParamCount is the number of constant slots the passes fill through SetShaderParam. A blur shader
// has 2 (weights in 0, spacing in 1), a mix shader 1 (the factor in 0). A pass that sets another
// slot needs a larger count here.
RefPtr<TShader> LibraryShader(T3DScreen* Screen, int32_t Record, uint8_t Blend, int32_t ParamCount) {
  return New<TShader>(Screen, DrawShaderCode(Record), Blend, ParamCount);
}

}  // namespace

void SetFlatCamera(T3DScreen* Screen, const TRect& DefaultRect, const TRect& Viewport, const TFloatRect& View,
                   const TFloatPoint& Origin, const TFloatPoint& Shift, const TFloatPoint& Size) {
  Screen->SetCamera(FlatCamera(DefaultRect, Viewport, View, Origin, Shift, Size));
}

void SetClipCamera(T3DScreen* Screen, const TFloatRect& Clip, const TFloatPoint& Origin) {
  Screen->SetCamera(ClipCamera(Clip, Origin));
}

// ---------------------------------------------------------------------------------------------
// TPostFilter

void TPostFilter::Dispose() {
  Pool.Reset();
  inherited::Dispose();
}

// Reads the size from the screen's current camera, so it must run while the view's own camera is
// set, not one of a pass. The viewport's origin is dropped: (100, 50, 900, 650) gives a ScreenRect
// of (0, 0, 800, 600). Derived filters call this first and then create their shaders.
void TPostFilter::Prepare() {
  const TRect& V = Screen->Camera.Viewport;
  ScreenRect = {0, 0, V.Width(), V.Height()};
  // A pool assigned beforehand is kept and merely resized below, which affects everyone who shares
  // it.
  if (!Pool) Pool = New<TRenderTargetManager>(true, false, true);
  Pool->SetSize(ScreenRect.Width(), ScreenRect.Height());
}

// The screen is tested first, so no target is asked for its texture while the device is not ready.
// A null target fails too, so results of Acquire can be passed in unchecked; a caller that needs
// fewer targets passes one of them twice.
bool TPostFilter::CanDraw(std::initializer_list<TRenderTargetTexture*> Targets) const {
  if (!Screen || !Screen->IsDeviceReady()) return false;
  return std::all_of(Targets.begin(), Targets.end(),
                     [](TRenderTargetTexture* T) { return T && T->GetDeviceTexture() != nullptr; });
}

// Every call needs a matching PopTarget once the pass has drawn. The clear matters because pooled
// targets still hold earlier pictures and most passes blend over what is there.
void TPostFilter::PushTarget(TRenderTargetTexture* Target) {
  Screen->SetRenderTarget(Target->GetDeviceTexture(), 0, 0, true);
  Screen->Clear(0, false);
}

void TPostFilter::PopTarget() { Screen->SetRenderTarget(nullptr, 0, 0, true); }

// Area serves as default rectangle, viewport and view at once, which makes one unit one pixel. The
// zero Size makes FlatCamera take the width and height from Area.
void TPostFilter::SetPixelCamera(const TRect& Area) {
  SetFlatCamera(Screen, Area, Area, RectToFloatRect(Area), {0, 0}, {0, 0}, {0, 0});
}

// Only the origin comes from Saved; the size is the ScreenRect of the last Prepare. With Saved at
// (100, 50) and a view of 800 x 600, the viewport is (100, 50, 900, 650) and shows (0, 0, 800,
// 600), so draws can use the item's screen coordinates unchanged.
void TPostFilter::SetFinalCamera(const TScreenCamera& Saved, bool ClipView) {
  const TPoint O{Saved.Viewport.Left, Saved.Viewport.Top};
  const TFloatPoint Origin = PointToFloatPoint(O);
  if (ClipView) {
    SetClipCamera(Screen, ClipRect, Origin);
    return;
  }
  const TRect Viewport{O.X, O.Y, O.X + ScreenRect.Width(), O.Y + ScreenRect.Height()};
  SetFlatCamera(Screen, ScreenRect, Viewport, RectToFloatRect(ScreenRect), Origin, {0, 0}, {0, 0});
}

// The choice outlasts the draw, so each pass selects its shader, sets the constants, draws, and
// then selects null; otherwise later draws would still run through the filter's shader.
void TPostFilter::SelectShader(TShader* Shader) {
  Screen->DrawingRenderer()->SetDrawOperator(Shader ? Shader->GetDeviceShader() : nullptr);
}

void TPostFilter::SetShaderParam(int32_t Index, std::span<const float> Values) {
  Screen->DrawingRenderer()->SetShaderParam(Index, Values);
}

// The two axis vectors carry only the scale, so nothing is rotated. A Source of (10, 20, 30, 40)
// at Origin (5, 5) with Scale 0.5 covers the pixels from (5, 5) to (15, 15).
void TPostFilter::DrawScaled(TCustomTexture* Texture, const TFloatRect& Source, const TFloatPoint& Origin,
                               const TFloatPoint& Scale) {
  Screen->DrawTexture(Texture, {Origin.X, Origin.Y, 0}, {Source.Left, Source.Top}, {Scale.X, 0, 0}, {0, Scale.Y, 0},
                      Source);
}

// The order of the list counts: the item comes first, then the side bands, then the corners, each
// drawn over what came before.
void TPostFilter::DrawEdgeCopies(TCustomTexture* Texture, std::span<const TEdgeCopy> Copies) {
  for (const TEdgeCopy& C : Copies) DrawScaled(Texture, C.Source, C.Origin, C.Scale);
}

// RA sets the size of the quad and RB is stretched over the same quad. That lets a shader read a
// full-size and a half-size picture of the item at the same spot, whatever the size of RB.
void TPostFilter::DrawTwo(TCustomTexture* A, const TFloatRect& RA, TCustomTexture* B, const TFloatRect& RB,
                            const TFloatPoint& Origin) {
  TCustomTexture* Textures[2] = {A, B};
  const TFloatRect Rects[2] = {RA, RB};
  constexpr uint32_t White = 0xFFFFFFFF;
  Screen->DrawColoredQuad(Textures, 2, {Origin.X, Origin.Y, 0}, {RA.Left, RA.Top}, {1, 0, 0}, {0, 1, 0}, Rects, White,
                          White, White, White);
}

// ---------------------------------------------------------------------------------------------
// TBlurFilter

void TBlurFilter::Dispose() {
  HorzShader.Reset();
  VertShader.Reset();
  MixShader.Reset();
  inherited::Dispose();
}

// Runs again on each resize, but a shader does not depend on the size, so each is created once and
// then kept until Dispose.
void TBlurFilter::Prepare() {
  inherited::Prepare();
  if (!HorzShader) HorzShader = LibraryShader(Screen, dsb_Blur7Horz, BlendPremultipliedAlpha, 2);
  if (!VertShader) VertShader = LibraryShader(Screen, dsb_Blur7Vert, BlendPremultipliedAlpha, 2);
  if (!MixShader) MixShader = LibraryShader(Screen, dsb_Mix, BlendPremultipliedAlpha, 1);
}

// A view of 1920 x 1080 halves to 960 x 540 and rounds up to 1024 x 1024. The cap of 2^30 is the
// largest power of two an int32_t holds; a side of 0 or less gives 0.
TPoint TBlurFilter::HalfSize() const {
  const auto Side = [](int32_t N) { return N <= 0 ? 0 : int32_t(CeilPowerOfTwo(uint32_t(std::min(N, 0x40000000)))); };
  return {Side(ScreenRect.Width() / 2), Side(ScreenRect.Height() / 2)};
}

// Only stores the values that the next Apply works from. A screen radius of 10 becomes 5
// half-resolution texels; a screen radius below 2 ends up below 1 and takes the mixing path
// instead of the blur passes.
void TBlurFilter::SetParams(double ARadius, const TRect& AItemRect, const TFloatRect& AClipRect, bool AKeepClipEdges,
                            bool AClipView) {
  Radius = UsableRadius(ARadius) * 0.5;  // the blur runs at half resolution
  ItemRect = AItemRect;
  ClipRect = AClipRect;
  KeepClipEdges = AKeepClipEdges;
  ClipView = AClipView;
}

void TBlurFilter::Apply(TRenderTargetTexture* Source, const TScreenCamera& ACamera) {
  // An item without area has nothing to blur; the passes would place it at a size of 0 or less.
  if (ItemRect.Width() <= 0 || ItemRect.Height() <= 0) return;
  // Kept because the final pass, in KernelPass or MixWithHalf, builds its camera from it long
  // after the working targets have replaced the screen's camera.
  Camera = ACamera;
  if (KeepClipEdges) BlurKeepingEdges(Source);
  else BlurHalfResolution(Source);
}

// Shrinks the item into A, then either mixes A with the sharp source or blurs between A and B.
// Mixing needs no second buffer, so B stays null and A stands in for it in the check.
void TBlurFilter::BlurHalfResolution(TRenderTargetTexture* Source) {
  const bool Mix = BlurMixes(Radius);
  RefPtr<TRenderTargetTexture> A = Pool->Acquire(Screen, HalfSize());
  RefPtr<TRenderTargetTexture> B = Mix ? nullptr : Pool->Acquire(Screen, HalfSize());
  if (!CanDraw({Source, A, Mix ? A.Get() : B.Get()})) return;
  // The item at half size in the middle of A, so that the blur has room on every side.
  const double W = ItemRect.Width(), H = ItemRect.Height();
  // An item 300 pixels wide is 150 texels here; in a target of 1024 it starts at (1024 - 150) / 2
  // = 437. The same Offset must reach the final pass, which uses it to find the item again.
  const TFloatPoint Offset{float(CentredOffset(A->TexSize.X, W / 2)), float(CentredOffset(A->TexSize.Y, H / 2))};
  PushTarget(A);
  // This spans the view's size, not the half target's. Rounding half a side up to a power of two
  // never exceeds the whole side, so the viewport still covers all of the target, one unit to a
  // texel.
  SetPixelCamera(ScreenRect);
  DrawScaled(Source, RectToFloatRect(ItemRect), Offset, {0.5f, 0.5f});
  PopTarget();
  if (Mix) MixWithHalf(Source, A, Offset);
  else RunPasses(A, B, Offset);
}

// Works in two steps: T receives the whole source at half scale, then P receives the item from T
// with bands stretched past the cut clip edges. P then plays the part that A has in
// BlurHalfResolution.
void TBlurFilter::BlurKeepingEdges(TRenderTargetTexture* Source) {
  // Everything at half scale in targets of the full size, the item R from the top-left corner,
  // so that the bands continuing it past the clip edges have room on every side.
  const double R = Radius;
  // Item and clip rectangle are halved together, since EdgeCopies takes its source texels from the
  // half-scale picture in T. Fractions are kept, so an odd coordinate lands on a half texel.
  const double X0 = ItemRect.Left * 0.5, Y0 = ItemRect.Top * 0.5;
  const double W2 = ItemRect.Width() * 0.5, H2 = ItemRect.Height() * 0.5;
  const double CL = ClipRect.Left * 0.5, CT = ClipRect.Top * 0.5;
  const double CW = FloatRectWidth(ClipRect) * 0.5, CH = FloatRectHeight(ClipRect) * 0.5;
  const TFloatRect Item{float(X0), float(Y0), float(X0 + W2), float(Y0 + H2)};
  const TFloatRect Clip{float(CL), float(CT), float(CL + CW), float(CT + CH)};

  const bool Mix = BlurMixes(R);
  RefPtr<TRenderTargetTexture> T = Pool->Acquire(Screen, ViewSize());
  RefPtr<TRenderTargetTexture> P = Pool->Acquire(Screen, ViewSize());
  RefPtr<TRenderTargetTexture> Third = Mix ? nullptr : Pool->Acquire(Screen, ViewSize());
  if (!CanDraw({Source, T, P, Mix ? P.Get() : Third.Get()})) return;

  PushTarget(T);
  SetPixelCamera(ScreenRect);
  DrawScaled(Source, WholeTexture(Source), {0, 0}, {0.5f, 0.5f});
  PopTarget();

  // The padded area: the item with R on every side. A viewport past the target's edge would
  // show nothing more, so the area ends there.
  const auto Padded = [&](double Side, int32_t TargetSide) {
    // A half-size width of 100.5 with R = 4.2 gives 101 + 2 x 5 = 111 texels, unless the target is
    // narrower.
    return int32_t(std::min(std::ceil(Side) + 2 * std::ceil(R), double(TargetSide)));
  };
  PushTarget(P);
  SetPixelCamera({0, 0, Padded(W2, P->TexSize.X), Padded(H2, P->TexSize.Y)});
  // Starting at (R, R) leaves room for the left and top bands, which reach R texels outward. The
  // final draw takes this point as the item's corner.
  const TFloatPoint At{float(R), float(R)};
  DrawEdgeCopies(T, EdgeCopies(Item, Clip, R, At, ExtendedSides(Item, Clip, R)));
  PopTarget();

  if (Mix) MixWithHalf(Source, P, At);
  else RunPasses(P, Third, At);
}

// Each pass reads the buffer the previous one wrote, and none reads its own target. With one full
// pair and the final pair the path is A to B, B to A, A to B, B to the screen, so the first
// contents of A are overwritten on the way.
void TBlurFilter::RunPasses(TRenderTargetTexture* A, TRenderTargetTexture* B, const TFloatPoint& Offset) {
  for (const TBlurPass& P : BlurPasses(Radius)) {
    if (P.Vertical) KernelPass(B, P.Final ? nullptr : A, P.Step, true, P.Strength, Offset);
    else KernelPass(A, B, P.Step, false, P.Strength, Offset);
  }
}

void TBlurFilter::KernelPass(TRenderTargetTexture* Source, TRenderTargetTexture* Target, int32_t Step, bool Vertical,
                             double Strength, const TFloatPoint& Offset) {
  if (Target) {
    PushTarget(Target);
    SetPixelCamera(ScreenRect);
  } else {
    // No target is pushed here, so the pass draws onto whatever target the caller of Apply had
    // set, and nothing is cleared or popped.
    SetFinalCamera(Camera, ClipView != 0);
  }
  SelectShader(Vertical ? VertShader : HorzShader);
  // The four weights fill slot 0 in the order BlurKernel returns them, the farthest taps first and
  // the centre last.
  const std::array<float, 4> Kernel = BlurKernel(Strength);
  SetShaderParam(0, Kernel);
  // Pooled targets are powers of two: the spacing is Step texels in texture coordinates.
  const float Spacing[1] = {float(double(Step) / (Vertical ? Source->AllocHeight : Source->AllocWidth))};
  // A Step of 4 in a buffer 1024 texels wide gives 4 / 1024 = 0.00390625. The allocated side is
  // the one along the blur, height for vertical passes.
  SetShaderParam(1, Spacing);
  if (Target) {
    DrawScaled(Source, WholeTexture(Source), {0, 0}, {1, 1});
  } else {
    // Back at full size, only where blurred pixels of the item can be.
    const TFloatRect R = FinalSourceRect(Offset, ItemRect.Width(), ItemRect.Height(), Step, Source->TexSize);
    // Offset, not the corner of R, is pinned to the item's top-left, and the axes of 2 undo the
    // halving. With Offset.X = 437 and Step = 2, R can start 14 texels further left at 423, so the
    // blurred rim begins 28 pixels left of the item.
    Screen->DrawTexture(Source, {float(ItemRect.Left), float(ItemRect.Top), 0}, Offset, {2, 0, 0}, {0, 2, 0}, R);
  }
  SelectShader(nullptr);
  if (Target) PopTarget();
}

// Used for radii too small for the kernel passes. It draws a single quad the size of the item, in
// which the shader blends the sharp picture with the softer half-size copy.
void TBlurFilter::MixWithHalf(TRenderTargetTexture* Source, TRenderTargetTexture* Half, const TFloatPoint& Offset) {
  SetFinalCamera(Camera, false);
  SelectShader(MixShader);
  const float Factor[1] = {float(MixFactor(Radius))};
  SetShaderParam(0, Factor);
  // Dividing by 2.0 keeps the half texel of an odd side: 301 gives 150.5, exactly the extent the
  // item has in Half.
  const float W2 = float(ItemRect.Width() / 2.0), H2 = float(ItemRect.Height() / 2.0);
  DrawTwo(Source, RectToFloatRect(ItemRect), Half, {Offset.X, Offset.Y, Offset.X + W2, Offset.Y + H2},
          TopLeftOf(ItemRect));
  SelectShader(nullptr);
}

// ---------------------------------------------------------------------------------------------
// TDirectionBlurFilter

void TDirectionBlurFilter::Dispose() {
  for (RefPtr<TShader>* S : {&BoxShader, &MixShader, &BinomVertShader, &BinomHorzShader, &GlowBoxShader, &SplitShader,
                             &SplitNextShader})
    S->Reset();
  inherited::Dispose();
}

void TDirectionBlurFilter::Prepare() {
  inherited::Prepare();
  if (!BoxShader) BoxShader = LibraryShader(Screen, dsb_DirectionBox, BlendPremultipliedAlpha, 2);
  if (!MixShader) MixShader = LibraryShader(Screen, dsb_Mix, BlendPremultipliedAlpha, 1);
  // This one replaces instead of blending because Apply also draws the edge bands with it, and a
  // band may lie over part of the item that it has to cover.
  if (!BinomVertShader) BinomVertShader = LibraryShader(Screen, dsb_BinomVert, BlendReplace, 1);
  if (!BinomHorzShader) BinomHorzShader = LibraryShader(Screen, dsb_BinomHorz, BlendPremultipliedAlpha, 1);
  if (!GlowBoxShader) GlowBoxShader = LibraryShader(Screen, dsb_GlowBox, BlendPremultipliedAlpha, 2);
  if (!SplitShader) SplitShader = LibraryShader(Screen, dsb_SplitMax, BlendPremultipliedAlpha, 2);
  if (!SplitNextShader) SplitNextShader = LibraryShader(Screen, dsb_SplitMaxNext, BlendPremultipliedAlpha, 2);
}

void TDirectionBlurFilter::SetParams(double ARadius, const TRect& AItemRect, const TFloatRect& AClipRect,
                                     uint8_t ABlurKind, double ABlurParam, double AAngle, bool AKeepClipEdges,
                                     bool AClipView) {
  Radius = UsableRadius(ARadius) * 0.5;
  // A screen radius of 80 thus becomes 20, the last value the single-pass hexagon handles;
  // anything larger uses the multi-pass version.
  if (ABlurKind == BlurKindHexBokeh) Radius *= 0.5;  // its taps are two pixels apart
  ItemRect = AItemRect;
  ClipRect = AClipRect;
  BlurKind = ABlurKind;
  BlurParam = ABlurParam;
  Angle = AAngle;
  KeepClipEdges = AKeepClipEdges;
  ClipView = AClipView;
}

// Targets of equal size give the same offset, so the item keeps its place through a chain of
// passes and DrawPass can find it again from the last source alone.
TFloatPoint TDirectionBlurFilter::ItemOffset(TRenderTargetTexture* T) const {
  return {float(CentredOffset(T->TexSize.X, ItemRect.Width())), float(CentredOffset(T->TexSize.Y, ItemRect.Height()))};
}

// Places the item in S, extended where asked, and then runs the chain of the chosen kind between S
// and Q. The last pass of each chain has a null target and so draws onto the caller's.
void TDirectionBlurFilter::Apply(TRenderTargetTexture* Source, const TScreenCamera& ACamera) {
  Camera = ACamera;
  // Must stay the same test as the one in ApplyHexBokeh: the three extra targets are acquired only
  // here, and HexagonMultiPass uses them unchecked.
  const bool MultiHexagon = BlurKind == BlurKindHexBokeh && Radius > 20;
  RefPtr<TRenderTargetTexture> S = Pool->Acquire(Screen, ViewSize());
  RefPtr<TRenderTargetTexture> Q = Pool->Acquire(Screen, ViewSize());
  RefPtr<TRenderTargetTexture> Extra[3];
  if (MultiHexagon)
    for (RefPtr<TRenderTargetTexture>& E : Extra) E = Pool->Acquire(Screen, ViewSize());
  if (!CanDraw({Source, S, Q})) return;
  if (MultiHexagon && !CanDraw({Extra[0], Extra[1], Extra[2]})) return;

  // The item centred in S, continued past the cut clip edges when asked.
  const TFloatRect Item = RectToFloatRect(ItemRect);
  // With no sides set, EdgeCopies yields just the item itself, so the draw below serves both
  // cases.
  const uint8_t Sides = KeepClipEdges ? ExtendedSides(Item, ClipRect, Radius) : 0;
  PushTarget(S);
  SetPixelCamera({0, 0, Source->TexSize.X, Source->TexSize.Y});
  // The bound of 1 must match ApplyHexBokeh, which runs only the horizontal half above it and both
  // halves at or below it. A mismatch would apply the vertical half twice or not at all.
  if (BlurKind == BlurKindHexBokeh && Radius > 1) {
    // The vertical half of a 5 x 5 binomial pre-blur; the horizontal half is the first pass
    // of the lens blur.
    SelectShader(BinomVertShader);
    const float Texel[2] = {float(Source->TexelScaleU), float(Source->TexelScaleV)};
    SetShaderParam(0, Texel);
  }
  DrawEdgeCopies(Source, EdgeCopies(Item, ClipRect, Radius, ItemOffset(S), Sides));
  SelectShader(nullptr);
  PopTarget();

  switch (BlurKind) {
    case BlurKindDirectional: ApplyDirectional(S, Q); break;
    case BlurKindHexBokeh: ApplyHexBokeh(S, Q, Extra); break;
    case BlurKindHexBox: {
      // Fifteen taps spaced Radius / 15 cover the radius: 30 gives taps 2 texels apart. The three
      // directions, 90, -30 and -150 degrees, lie 120 degrees apart and together form the hexagon.
      const double G = Radius / 15;
      const auto Along = [&](double A) { return DirectionVector(G * S->TexelScaleU, G * S->TexelScaleV, A); };
      DirectionalPass(S, Q, Along(Pi / 2), 15, 15);
      DirectionalPass(Q, S, Along(-Pi / 6), 15, 15);
      DirectionalPass(S, nullptr, Along(-5 * Pi / 6), 15, 15);
      break;
    }
    case BlurKindHexBox2: {
      // Each direction takes two passes of 5 taps, fine and then coarse, which act like 25 taps
      // for the cost of 10. A radius of 50 uses taps 2 texels apart to cover 10, then taps 10
      // apart to cover 50.
      const double H = Radius / 5, L = Radius / 25;
      const struct {
        double Step, Angle;
      } Passes[6] = {{L, Pi / 2}, {H, Pi / 2}, {L, -Pi / 6}, {H, -Pi / 6}, {L, -5 * Pi / 6}, {H, -5 * Pi / 6}};
      TRenderTargetTexture* From = S;
      TRenderTargetTexture* To = Q;
      for (int32_t I = 0; I < 6; ++I) {
        const TFlatVector D = DirectionVector(Passes[I].Step * S->TexelScaleU, Passes[I].Step * S->TexelScaleV,
                                              Passes[I].Angle);
        DirectionalPass(From, I == 5 ? nullptr : To, D, 5, 5);
        std::swap(From, To);
      }
      break;
    }
    default: {
      // A kind this filter does not know: the item is shown unblurred rather than lost.
      TRenderTargetTexture* One[1] = {S};
      DrawPass(nullptr, One, nullptr, {}, {});
    }
  }
}

// The buffers come as references to the smart pointers because the multi-pass route swaps them. Up
// to a radius of 20 two passes suffice, the second straight onto the screen; beyond that the
// result needs a closing copy.
void TDirectionBlurFilter::ApplyDirectional(RefPtr<TRenderTargetTexture>& S, RefPtr<TRenderTargetTexture>& Q) {
  if (Radius <= 20) {
    // Taps one texel apart (closer for a radius below 1), forward and then back, so that the
    // blur is symmetric. A radius of 0 takes one tap, a copy: no taps would divide by 0.
    const double H = std::min(Radius, 1.0);
    // A radius of 8 gives 8 taps 1 texel apart, and 0.5 gives half a tap's weight at a spacing of
    // 0.5. N is passed as M as well, as for the first pass of a split box.
    const double N = Radius > 0 ? Radius : 1;
    DirectionalPass(S, Q, DirectionVector(H * S->TexelScaleU, H * S->TexelScaleV, Angle), N, N);
    DirectionalPass(Q, nullptr, DirectionVector(H * Q->TexelScaleU, H * Q->TexelScaleV, Angle + Pi), N, N);
    return;
  }
  DirectionalMultiPass(S, Q, Angle);       // the result in Q
  DirectionalMultiPass(Q, S, Angle + Pi);  // the result in S
  TRenderTargetTexture* One[1] = {S};
  DrawPass(nullptr, One, nullptr, {}, {});
}

void TDirectionBlurFilter::ApplyHexBokeh(TRenderTargetTexture* S, TRenderTargetTexture* Q,
                                         std::span<const RefPtr<TRenderTargetTexture>> Extra) {
  if (Radius <= 1) {
    // The vertical half was not done in Apply at this radius, so both halves run here, with their
    // step shrunk by Radius. At 0 all taps fall on the same texel.
    BinomialPass(S, Q, false);
    const float Step[2] = {float(Radius * S->TexelScaleU), float(Radius * S->TexelScaleV)};
    TRenderTargetTexture* One[1] = {Q};
    DrawPass(BinomHorzShader, One, nullptr, Step, {});
    return;
  }
  BinomialPass(S, Q, true);
  // Three one-sided boxes 120 degrees apart add up to a hexagon around each pixel.
  const auto Pass = [&](TRenderTargetTexture* Src, TRenderTargetTexture* Dst, double A) {
    if (Radius <= 20) HexagonPass(Src, Dst, A);
    else HexagonMultiPass(Src, Dst, A, Extra);
  };
  // The chain goes from Q to S, back to Q, then to the screen, each box working on the result of
  // the one before. Angle turns the whole hexagon.
  Pass(Q, S, Angle + Pi / 2);
  Pass(S, Q, Angle - Pi / 6);
  Pass(Q, nullptr, Angle - 5 * Pi / 6);
}

void TDirectionBlurFilter::DrawPass(TShader* Shader, std::span<TRenderTargetTexture* const> Textures,
                                    TRenderTargetTexture* Dst, std::span<const float> Param0,
                                    std::span<const float> Param1) {
  TRenderTargetTexture* Src = Textures[0];
  TFloatPoint At{0, 0};
  if (Dst) {
    PushTarget(Dst);
    SetPixelCamera({0, 0, Src->TexSize.X, Src->TexSize.Y});
  } else {
    SetFinalCamera(Camera, ClipView != 0);
    const TFloatPoint Offset = ItemOffset(Src);
    // The whole source is drawn, shifted so that the item inside it lands on ItemRect. With the
    // item at 100 on screen and at 300 in the buffer, At.X is -200; the blurred rim around the
    // item comes along.
    At = {float(ItemRect.Left) - Offset.X, float(ItemRect.Top) - Offset.Y};
  }
  SelectShader(Shader);
  // An empty span leaves its slot alone, as the plain copy with a null shader needs.
  if (!Param0.empty()) SetShaderParam(0, Param0);
  if (!Param1.empty()) SetShaderParam(1, Param1);
  if (Textures.size() > 1) DrawTwo(Src, WholeTexture(Src), Textures[1], WholeTexture(Textures[1]), At);
  else DrawScaled(Src, WholeTexture(Src), At, {1, 1});
  SelectShader(nullptr);
  if (Dst) PopTarget();
}

void TDirectionBlurFilter::DirectionalPass(TRenderTargetTexture* Src, TRenderTargetTexture* Dst,
                                           const TFlatVector& Direction, double N, double M) {
  // The back end packs constants by their value count: every register but the last takes four.
  const float Dir[4] = {Direction.X, Direction.Y, 0, 0};
  const float Size[2] = {float(N), float(M)};
  TRenderTargetTexture* One[1] = {Src};
  DrawPass(BoxShader, One, Dst, Dir, Size);
}

// Each pass goes from A to B and the swap makes its output the next input. The swap after the loop
// moves the result to B whatever the number of passes, so the caller need not know it. The former
// contents of both buffers are lost.
void TDirectionBlurFilter::DirectionalMultiPass(RefPtr<TRenderTargetTexture>& A, RefPtr<TRenderTargetTexture>& B,
                                                double AAngle) {
  for (const TDirectionalPass& P : BoxPasses(Radius + 1)) {
    const TFlatVector D = DirectionVector(P.Stride / (A->AllocWidth - 1), P.Stride / (A->AllocHeight - 1), AAngle);
    DirectionalPass(A, B, D, P.N, P.M);
    std::swap(A, B);
  }
  std::swap(A, B);
}

void TDirectionBlurFilter::BinomialPass(TRenderTargetTexture* Src, TRenderTargetTexture* Dst, bool Horizontal) {
  double X = Src->TexelScaleU, Y = Src->TexelScaleV;
  // Below 1 the step shrinks with the radius, so the pre-blur fades out smoothly; a radius of 0.25
  // samples a quarter of a texel apart. From 1 upward the step stays one texel.
  if (Radius < 1) {
    X *= Radius;
    Y *= Radius;
  }
  const float Step[2] = {float(X), float(Y)};
  TRenderTargetTexture* One[1] = {Src};
  DrawPass(Horizontal ? BinomHorzShader : BinomVertShader, One, Dst, Step, {});
}

void TDirectionBlurFilter::HexagonPass(TRenderTargetTexture* Src, TRenderTargetTexture* Dst, double AAngle) {
  const TFlatVector D = DirectionVector(1.0 / (Src->AllocWidth - 1), 1.0 / (Src->AllocHeight - 1), AAngle);
  // The factor 2 spaces the taps two texels apart and makes up for the extra halving of the radius
  // in SetParams. HexagonMultiPass needs the same factor.
  const float Dir[4] = {2 * D.X, 2 * D.Y, 0, 0};
  const float Size[2] = {float(Radius), float(BlurParam)};
  TRenderTargetTexture* One[1] = {Src};
  DrawPass(GlowBoxShader, One, Dst, Dir, Size);
}

// Carries two pictures along the direction, the average and the brightest value, and mixes them
// only at the end. Src serves as a working buffer too: from the second pass on it can be
// overwritten, so a caller must not expect its picture afterwards.
void TDirectionBlurFilter::HexagonMultiPass(TRenderTargetTexture* Src, TRenderTargetTexture* Dst, double AAngle,
                                            std::span<const RefPtr<TRenderTargetTexture>> Extra) {
  TRenderTargetTexture* Buffers[4] = {Src, Extra[0], Extra[1], Extra[2]};
  int32_t Average = 0, Brightest = -1;  // indices into Buffers
  const std::vector<TDirectionalPass> Passes = BoxPasses(Radius);
  for (size_t I = 0; I < Passes.size(); ++I) {
    const TDirectionalPass& P = Passes[I];
    // The two buffers this pass does not read take its two outputs.
    int32_t Out[2] = {-1, -1};
    // At most two of the four buffers are being read, so two are always free. The first pass reads
    // 0 and writes 1 and 2, the second reads those and writes 0 and 3, the third reads 0 and 3 and
    // writes 1 and 2 again.
    for (int32_t B = 0, K = 0; B < 4 && K < 2; ++B)
      if (B != Average && B != Brightest) Out[K++] = B;
    T3DSurface* Targets[2] = {Buffers[Out[0]]->GetDeviceTexture()->GetSurface(0),
                              Buffers[Out[1]]->GetDeviceTexture()->GetSurface(0)};
    TRenderTargetTexture* Avg = Buffers[Average];
    Screen->SetRenderTargets(Targets, 2);
    // Pooled targets hold earlier pictures and the pass blends over what is there.
    Screen->Clear(0, false);
    SetPixelCamera({0, 0, Avg->TexSize.X, Avg->TexSize.Y});
    const bool First = I == 0;
    SelectShader(First ? SplitShader : SplitNextShader);
    const TFlatVector D = DirectionVector(P.Stride / (Avg->AllocWidth - 1), P.Stride / (Avg->AllocHeight - 1), AAngle);
    const float Dir[4] = {2 * D.X, 2 * D.Y, 0, 0};
    const float Size[2] = {float(P.N), float(P.M)};
    SetShaderParam(0, Dir);
    SetShaderParam(1, Size);
    // At the start average and maximum are the same picture, so one texture is enough; later
    // passes need both results of the pass before.
    if (First) DrawScaled(Avg, WholeTexture(Avg), {0, 0}, {1, 1});
    else DrawTwo(Avg, WholeTexture(Avg), Buffers[Brightest], WholeTexture(Buffers[Brightest]), {0, 0});
    SelectShader(nullptr);
    PopTarget();
    // The order of the outputs fixes their roles: the first target becomes the average to read
    // next, the second the brightest.
    Average = Out[0];
    Brightest = Out[1];
  }
  // The average mixed toward the maximum by BlurParam.
  TRenderTargetTexture* Pair[2] = {Buffers[Average], Buffers[Brightest >= 0 ? Brightest : Average]};
  // With a BlurParam of 0 the average is shown, with 1 the maximum. If no pass had run, both
  // entries of Pair would be the input and the mix would return it unchanged.
  const float Factor[1] = {float(BlurParam)};
  DrawPass(MixShader, Pair, Dst, Factor, {});
}

// ---------------------------------------------------------------------------------------------
// TNormalMapEnlargeFilter

void TNormalMapEnlargeFilter::Dispose() {
  CopyShader.Reset();
  inherited::Dispose();
}

void TNormalMapEnlargeFilter::Prepare() {
  inherited::Prepare();
  if (!CopyShader) CopyShader = New<TShader>(Screen, ShaderBlobCode(sb_PSPremulModulate), BlendReplace, 1);
}

// Unlike the blurs, this filter works at full resolution, so Radius stays in screen pixels and
// Apply halves it for the reach of the bands: 12 gives bands of 6 pixels.
void TNormalMapEnlargeFilter::SetParams(double ARadius, const TRect& AItemRect, const TFloatRect& AClipRect) {
  Radius = UsableRadius(ARadius);
  ItemRect = AItemRect;
  ClipRect = AClipRect;
}

void TNormalMapEnlargeFilter::Apply(TRenderTargetTexture* Source, const TScreenCamera& Camera) {
  RefPtr<TRenderTargetTexture> T = Pool->Acquire(Screen, ViewSize());
  if (!CanDraw({Source, T})) return;
  const double Reach = Radius * 0.5;
  const TFloatRect Item = RectToFloatRect(ItemRect);
  PushTarget(T);
  SetPixelCamera({0, 0, Source->TexSize.X, Source->TexSize.Y});
  // Replacing, so that the bands cover whatever of the item lies under them.
  SelectShader(CopyShader);
  // The item's top-left goes to the corner of T, not to its centre, which is why the last draw can
  // place all of T at the item's top-left.
  DrawEdgeCopies(Source, EdgeCopies(Item, ClipRect, Reach, {0, 0}, ExtendedSides(Item, ClipRect, Reach)));
  SelectShader(nullptr);
  PopTarget();

  const int32_t X = Camera.Viewport.Left, Y = Camera.Viewport.Top, W = T->TexSize.X, H = T->TexSize.Y;
  // The viewport has the size of T, moved to the origin of the caller's camera, and shows T's
  // extent one to one. The caller has to set its own camera again afterwards.
  SetFlatCamera(Screen, {0, 0, W, H}, {X, Y, X + W, Y + H}, {0, 0, float(W), float(H)}, {float(X), float(Y)}, {0, 0},
                {0, 0});
  DrawScaled(T, WholeTexture(T), TopLeftOf(ItemRect), {1, 1});
}

}  // namespace app
