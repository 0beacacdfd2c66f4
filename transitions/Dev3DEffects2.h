// Transitions on the scene: the effecter that keeps the rendered slides in render targets and
// whose controller's tiles draw a filter's triangles textured with them through the scene's
// vertex buffers, and the factory that makes the filter a transition record asks for.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Dev3DObjects.h"
#include "render3d/Dev3DRTPool.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/TransitionEffecter.h"
#include "render3d/kvDrawFilterBase.h"
#include "transitions/kvQorTypes2.h"
#include "transitions/kvTriController.h"

namespace app {

class TCustomD3DEffecter;

// Triangles sent to the device by every effect tile of the process.
extern std::atomic<int64_t> EffectTriangleCount;

class TD3DTriController : public TEffController {
  using inherited = TEffController;

public:
  TCustomD3DEffecter* Effecter = nullptr;  // the owner; not counted

  explicit TD3DTriController(TCustomD3DEffecter* AEffecter) : Effecter(AEffecter) {}

  RefPtr<TEffTile> CreateTile(const TRect& Rect, const TPoint& Index) override;
  void GetViewRect(TRect& Rect) override;
};

// Appends triangles to one of the effecter's vertex buffers, textured with slide target 0 at
// texture points given in screen pixels; the buffer draws them at EndTriangles.
class TD3DTriTile : public TEffTile {
  using inherited = TEffTile;

public:
  TCustomD3DEffecter* Effecter = nullptr;  // not counted
  TVertexBuffer* Buffer = nullptr;         // between BeginTriangles and EndTriangles

  TD3DTriTile(TD3DTriController* AController, const TRect& ARect, const TPoint& AIndex)
      : TEffTile(AController, ARect, AIndex), Effecter(AController->Effecter) {}

  // Flag shades textured triangles by the vertex colour (the buffer's alternative shader)
  // instead of taking only the vertex alpha.
  void BeginTriangles(bool UseSlideTexture, bool Flag) override;
  // Points on the effect area's left or top edge move 2 pixels further out, texture point and
  // all, so that the slide's outermost pixels are not lost to rasterisation.
  void AddTriangles(std::span<const LevelPoint> Points) override;
  void AddColoredTriangles(std::span<const TFloatPoint> Points, std::span<const uint32_t> Colours) override;
  void AddMappedTriangles(std::span<const LevelPoint> Sources, std::span<const TFloatPoint> Targets) override;
  void AddColoredTriangles3D(std::span<const T3DPoint> Points, std::span<const uint32_t> Colours) override;
  void AddMappedTriangles3D(std::span<const LevelPoint> Sources, std::span<const T3DPoint> Targets) override;
  void EndTriangles() override;

private:
  void Add(const T3DPoint P[3], const TFloatPoint* Tex, const uint32_t C[3]);
};

class TCustomD3DEffecter : public TTransitionEffecter {
  using inherited = TTransitionEffecter;

public:
  // The largest piece of one pixel copy through the scratch target, and how many pieces go in
  // one pair of copy calls.
  static constexpr int32_t ScratchSize = 256;
  static constexpr int32_t CopyBatchLimit = 20;

  T3DScreen* Screen3D = nullptr;            // not counted; the drawer's screen outlives it
  TRenderTargetManager* SharedPool = nullptr;  // the drawer's; not counted
  RefPtr<TRenderTargetManager> OwnPool;     // sized to the effect area
  RefPtr<TVertexBuffer> TexturedBuffer, PlainBuffer;
  RefPtr<TD3DTriController> Controller;
  RefPtr<TRenderTargetTexture> SlideTargets[2];  // each given back to the pool that made it
  RefPtr<TRenderTargetTexture> Scratch;          // made on the first pixel copy
  bool SecondSlide = false;                      // RenderToTarget fills target 1

  // Screen must be given.
  TCustomD3DEffecter(T3DScreen* AScreen, TRenderTargetManager* ASharedPool);

  // Sizes the own pool and gives the controller a one-tile grid over Rect.
  void SetRect(const TRect& Rect) override;
  void AcquireTargets(bool Both) override;
  void ReleaseTargets() override;
  TRenderTargetTexture* GetSlideTarget(int32_t Index) override;
  void SwapSlides() override { SecondSlide = !SecondSlide; }
  void RenderToTarget(TEffectRenderCallback Callback) override;
  TEffController* RenderSlide(TEffectRenderCallback Callback, bool ExtendEdges) override;

  // The buffer a tile draws with: the textured one bound to slide target 0, or the plain one.
  TVertexBuffer* BindSlideTarget(int32_t Column, int32_t Row, bool UseSlideTexture);
  // Continues the content Rect (target pixels) of T by one column to the right and one row
  // down, where the target has room; with Grow by up to 31 columns and rows, in strips that
  // double their width.
  void ExtendTileEdges(TRenderTargetTexture* T, const TRect& Rect, bool Grow = false);
  // Copies Width x Height pixels of T from (SrcX, SrcY) to (DstX, DstY) through the scratch
  // target, in pieces of at most 256 x 256, up to 20 pieces a batch.
  void CopyTargetRect(TRenderTargetTexture* T, int32_t SrcX, int32_t SrcY, int32_t Width, int32_t Height,
                      int32_t DstX, int32_t DstY);

protected:
  void Dispose() override;

private:
  // Pushes T (origin at the effect area's top-left), clears it to Colour, calls Callback with
  // the visible part and pops it; false (nothing done) when T has no device texture.
  bool RenderInto(TRenderTargetTexture* T, TEffectRenderCallback Callback, uint32_t Colour, TRect& Clip);
};

// The filter the kind and options of Effect select, for a target of Size; null when the
// selected option matches no filter. Context goes only to the slide-effect hook.
RefPtr<TDrawFilter> TransitionFilterFactory(const TPoint& Size, TQorEffect* Effect, double Duration,
                                            TDrawItem* Context);
// The factory's filter set up for Rect, with a soft edge of SmoothLine times the width; null
// for a null Effect or when the factory makes none.
RefPtr<TDrawFilter> CreateTransitionFilter(const TRect& Rect, TQorEffect* Effect, double Duration, double SmoothLine,
                                           TDrawItem* Context);

// Makes the filter of a custom effect (kind 12) from the effect's stand-alone slide; installed
// by the show model's slide effects. Without it custom effects cross-fade.
using TSlideEffectFilterHook = RefPtr<TDrawFilter> (*)(TDrawItem* Context, TIniSection* CustomSlide);
extern constinit TSlideEffectFilterHook SlideEffectFilterHook;

// Installs the effecter's constructor for the drawer.
void Initialize_Dev3DEffects2();

}  // namespace app
