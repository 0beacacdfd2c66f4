// The renderer's GPU post filters. The drawer renders an item into a pooled target of the view's
// size and hands it to a filter, which draws the item filtered onto the screen's current render
// target in its place: the Gaussian blur of blurred items and text glow (at half resolution,
// its cost growing with the logarithm of the radius), the directional, hexagonal-bokeh and
// hexagonal-box blurs, and the copy that continues a picture past its clip edges for the masked
// items' height and normal maps. UI thread only, inside a frame.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Dev3DFilterPasses.h"
#include "render3d/Dev3DRTPool.h"
#include "render3d/Dev3DShader.h"

namespace app {

// Fills a camera record with FlatCamera and makes it the screen's camera.
void SetFlatCamera(T3DScreen* Screen, const TRect& DefaultRect, const TRect& Viewport, const TFloatRect& View,
                   const TFloatPoint& Origin, const TFloatPoint& Shift, const TFloatPoint& Size);
// Makes ClipCamera (Clip, Origin) the screen's camera.
void SetClipCamera(T3DScreen* Screen, const TFloatRect& Clip, const TFloatPoint& Origin);

// The base of the post filters (the transition library's shape filters have a base of their own).
class TPostFilter : public TRefObject {
  using inherited = TRefObject;

public:
  T3DScreen* Screen = nullptr;        // not owned
  // Where the filter takes its targets from: the drawer's pool (shared with its passes), else
  // one of its own made by the first Prepare.
  RefPtr<TRenderTargetManager> Pool;
  TRect ScreenRect;                   // (0, 0, view width, view height)
  TRect ItemRect;                     // screen pixels
  TFloatRect ClipRect;                // the visible part, screen pixels
  double Radius = 0;                  // in the filter's own working pixels

  explicit TPostFilter(T3DScreen* AScreen) : Screen(AScreen) {}

  // Takes the size of the screen's current viewport (called whenever the drawer resizes its
  // pools).
  virtual void Prepare();
  // The view's size: the size of the targets the filter draws the item in.
  TPoint ViewSize() const { return {ScreenRect.Width(), ScreenRect.Height()}; }
  // Draws the item held by Source (a target of the view's size, left unchanged and the
  // caller's) filtered onto the screen's current target; Camera is the camera the item was
  // drawn with, whose viewport origin places the result. The caller sets its camera back.
  virtual void Apply(TRenderTargetTexture* Source, const TScreenCamera& Camera) = 0;

protected:
  void Dispose() override;

  // The device is ready and every target has a device texture: otherwise a filter draws
  // nothing (a target without one would pop the caller's target instead of pushing).
  bool CanDraw(std::initializer_list<TRenderTargetTexture*> Targets) const;
  // Pushes Target and clears it to transparent black.
  void PushTarget(TRenderTargetTexture* Target);
  void PopTarget();
  // A flat camera showing Area one to one from the target's top-left.
  void SetPixelCamera(const TRect& Area);
  // The camera of a final pass: the view at the saved viewport origin, or through the clip
  // rectangle moved there.
  void SetFinalCamera(const TScreenCamera& Saved, bool ClipView);
  // The shader every following draw uses (null: the scene's own again).
  void SelectShader(TShader* Shader);
  void SetShaderParam(int32_t Index, std::span<const float> Values);
  // Texture's Source texels with their top-left at Origin, Scale target pixels per texel.
  void DrawScaled(TCustomTexture* Texture, const TFloatRect& Source, const TFloatPoint& Origin,
                  const TFloatPoint& Scale);
  void DrawEdgeCopies(TCustomTexture* Texture, std::span<const TEdgeCopy> Copies);
  // The two textures over their rectangles, the geometry that of the first placed at Origin,
  // as one quad.
  void DrawTwo(TCustomTexture* A, const TFloatRect& RA, TCustomTexture* B, const TFloatRect& RB,
               const TFloatPoint& Origin);
};

// The Gaussian blur of blurred items (blur modes 0 and 1) and blur layers, run at half
// resolution with 7-tap passes whose spacing doubles.
class TBlurFilter : public TPostFilter {
  using inherited = TPostFilter;

public:
  RefPtr<TShader> HorzShader, VertShader, MixShader;
  // The half-resolution targets: half the view's size in powers of two (room for the blur
  // around a half-size item), from the filter's pool.
  TScreenCamera Camera;
  uint8_t KeepClipEdges = 0;  // continue the picture past the clip edges before blurring
  uint8_t ClipView = 0;       // the final pass draws through the clip rectangle

  using TPostFilter::TPostFilter;

  void Prepare() override;
  TPoint HalfSize() const;
  // Draws nothing for an item rectangle without area.
  void Apply(TRenderTargetTexture* Source, const TScreenCamera& ACamera) override;
  // Radius: the blur radius in screen pixels (a radius below 0 or not a number counts as 0).
  void SetParams(double ARadius, const TRect& AItemRect, const TFloatRect& AClipRect, bool AKeepClipEdges,
                 bool AClipView);

protected:
  void Dispose() override;

private:
  void BlurHalfResolution(TRenderTargetTexture* Source);
  void BlurKeepingEdges(TRenderTargetTexture* Source);
  // The passes between A and B, the last onto the screen with the item's top-left at Offset
  // of B.
  void RunPasses(TRenderTargetTexture* A, TRenderTargetTexture* B, const TFloatPoint& Offset);
  void KernelPass(TRenderTargetTexture* Source, TRenderTargetTexture* Target, int32_t Step, bool Vertical,
                  double Strength, const TFloatPoint& Offset);
  // The sharp item mixed with its half-size copy (Half, the item's top-left at Offset).
  void MixWithHalf(TRenderTargetTexture* Source, TRenderTargetTexture* Half, const TFloatPoint& Offset);
};

// Blur kinds of the directional filter.
inline constexpr uint8_t BlurKindDirectional = 0;
inline constexpr uint8_t BlurKindHexBokeh = 2;
inline constexpr uint8_t BlurKindHexBox = 3;
inline constexpr uint8_t BlurKindHexBox2 = 4;

// Motion blur along one direction (kind 0), a hexagonal lens blur that keeps highlights (kind 2)
// and hexagonal box blurs (kinds 3 and 4), as passes of box filters along directions.
class TDirectionBlurFilter : public TPostFilter {
  using inherited = TPostFilter;

public:
  TScreenCamera Camera;
  RefPtr<TShader> BoxShader, MixShader, BinomVertShader, BinomHorzShader, GlowBoxShader, SplitShader,
      SplitNextShader;
  uint8_t BlurKind = BlurKindDirectional;
  double BlurParam = 0;  // the lens blur's mix from the average (0) to the brightest tap (1)
  double Angle = 0;      // radians
  uint8_t KeepClipEdges = 0;
  uint8_t ClipView = 0;

  using TPostFilter::TPostFilter;

  void Prepare() override;
  void Apply(TRenderTargetTexture* Source, const TScreenCamera& ACamera) override;
  // Radius: the blur radius in screen pixels (below 0 or not a number counts as 0).
  void SetParams(double ARadius, const TRect& AItemRect, const TFloatRect& AClipRect, uint8_t ABlurKind,
                 double ABlurParam, double AAngle, bool AKeepClipEdges, bool AClipView);

protected:
  void Dispose() override;

private:
  // Where Apply centred the item in the working targets.
  TFloatPoint ItemOffset(TRenderTargetTexture* T) const;
  // A pass of Shader (null: a plain copy) over all of Textures[0] (and Textures[1] when given)
  // into Dst (pushed, cleared, one to one), or onto the screen with the final camera and the
  // item at its place when Dst is null; the constants are set after the shader is selected.
  void DrawPass(TShader* Shader, std::span<TRenderTargetTexture* const> Textures, TRenderTargetTexture* Dst,
                std::span<const float> Param0, std::span<const float> Param1);
  void DirectionalPass(TRenderTargetTexture* Src, TRenderTargetTexture* Dst, const TFlatVector& Direction, double N,
                       double M);
  // The long box along Angle from A; the result is handed back in B.
  void DirectionalMultiPass(RefPtr<TRenderTargetTexture>& A, RefPtr<TRenderTargetTexture>& B, double AAngle);
  void BinomialPass(TRenderTargetTexture* Src, TRenderTargetTexture* Dst, bool Horizontal);
  void HexagonPass(TRenderTargetTexture* Src, TRenderTargetTexture* Dst, double AAngle);
  void HexagonMultiPass(TRenderTargetTexture* Src, TRenderTargetTexture* Dst, double AAngle,
                        std::span<const RefPtr<TRenderTargetTexture>> Extra);
  void ApplyDirectional(RefPtr<TRenderTargetTexture>& S, RefPtr<TRenderTargetTexture>& Q);
  void ApplyHexBokeh(TRenderTargetTexture* S, TRenderTargetTexture* Q,
                     std::span<const RefPtr<TRenderTargetTexture>> Extra);
};

// Copies an item and continues its picture past the edges of its clip rectangle by stretching
// the outermost two pixels over half the radius, so that height and normal maps computed from
// it do not see a cut edge.
class TNormalMapEnlargeFilter : public TPostFilter {
  using inherited = TPostFilter;

public:
  RefPtr<TShader> CopyShader;

  using TPostFilter::TPostFilter;

  void Prepare() override;
  void Apply(TRenderTargetTexture* Source, const TScreenCamera& Camera) override;
  void SetParams(double ARadius, const TRect& AItemRect, const TFloatRect& AClipRect);

protected:
  void Dispose() override;
};

}  // namespace app
