// The drawer and the nodes it draws. Every show object, the engine's root item and the
// transition wrapper are draw items. An item has no geometry of its own here; the drawer asks
// it which effects it wants (blur or sharpen, opacity of the composed item, colour grading) and
// then lets it draw itself through the drawer, whose primitives (images, boxes, frame borders)
// and whole-frame operations (scene target, letterbox bars, layers, blur layers, motion blur,
// transitions, masked items) it calls back. Also the base of the transition filters that render
// both slides into the effecter's targets and show them through an item of their own.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvFloatTypes.h"
#include "foundation/kxThreads2.h"
#include "imaging/kvFColor.h"
#include "imaging/kvImage.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/Dev3DBoxExt2.h"
#include "render3d/Dev3DObjects.h"
#include "render3d/Dev3DRTPool.h"
#include "render3d/Dev3DShader.h"
#include "render3d/Dev3DTexStore.h"
#include "render3d/DrawerShaders.h"
#include "render3d/TransitionEffecter.h"
#include "render3d/kvDrawFilterBase.h"

namespace app {

class T3DDrawer;
class TRenderTargetTexture;
class TDrawerItemPasses;
class TDrawerPostFilters;
class TDrawerTransitions;

// How an item's picture is graded: Mode 0 not at all, 1 through volume lookups, any other value
// through 2D (per-channel row) lookups; Amount mixes from the first lookup (0) to the second (1).
struct TColorGradeRec {
  float Amount = 0;
  TTextureObject* Lut1 = nullptr;  // not owned; either may be null
  TTextureObject* Lut2 = nullptr;
  uint8_t Mode = 0;
};

// The Filtering of image drawing parameters: nearest samples with point filtering, the others
// bilinearly.
enum TFilteringMode : uint8_t { fm_Nearest = 0, fm_Bilinear = 1, fm_Default = 2 };

// Pass bounds that any quad widens.
inline constexpr TRect EmptyPassBounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

class TDrawItem : public TRefObject {
  using inherited = TRefObject;

public:
  // The drawer's scratch state of the item's effect passes.
  TRenderTargetTexture* PassTarget = nullptr;  // not owned; set only while a sharpen pass renders
  TRect PassBounds;        // screen pixels covered by the quads of the item's last blur pass
  bool InPass = false;     // a blur or sharpen pass of the item runs (it must not start again)
  TScreenCamera SharpenCamera, BlurCamera;
  bool Changed = false;         // a parameter changed since the last drawn frame
  bool ContentChanged = false;  // the content changed (a new video frame)
  // While a slide-effect transition renders the slides into the effecter's targets: the
  // filter's SlideMode; 0 otherwise.
  uint8_t SlideEffectMode = 0;

  // The answers of one item must not change while the drawer draws it.
  virtual bool NeedsRedraw() { return Changed || ContentChanged; }
  // Above 0 blurs, below 0 sharpens.
  virtual float GetBlur() { return 0.0f; }
  virtual float GetOpacity() { return 100.0f; }  // percent
  virtual bool IsNestedOpacity() { return false; }
  virtual bool IsNestedColorisation() { return false; }
  virtual bool UsesScreenAspect() { return false; }
  virtual int32_t GetBlurMode() { return 1; }
  virtual double GetBlurParam() { return 0.5; }
  virtual double GetBlurAngle() { return 0.0; }  // radians
  virtual TColorGradeRec GetColorGrade(T3DDrawer*) { return {}; }
  // Draws the item's pictures and children through Drawer.
  virtual void Draw(T3DDrawer* Drawer) = 0;
  virtual void PrepareFrame(T3DDrawer*, double, double) {}
};

// Shows a transition: draws the slide rendered into the effecter's tile through the filter.
// Everything but Draw keeps the defaults, so the drawer never wraps a transition in an effect
// pass.
class TEffectItem : public TDrawItem {
  using inherited = TDrawItem;

public:
  TDrawFilter* Filter = nullptr;   // not owned
  TEffController* Tile = nullptr;  // not owned

  void Draw(T3DDrawer*) override;
};

// A transition filter that renders both slides into the effecter's slide targets and then
// shows them through EffectItem.
class TSlideEffFilter : public TDrawFilter {
  using inherited = TDrawFilter;

public:
  uint8_t SlideMode = 0;  // copied to SlideEffectMode of both slides while they are rendered
  RefPtr<TDrawItem> EffectItem;  // drawn by the drawer after AttachSlideTargets

  // The filter's item draws the slides rendered into Effecter's two slide targets.
  virtual void AttachSlideTargets(TTransitionEffecter* Effecter) = 0;
  virtual void DetachSlideTargets() = 0;
  // Called by the slide while it prepares a slide whose transition uses the filter.
  virtual void PrepareSlide(T3DDrawer* Drawer) = 0;
  virtual void SetProgress(float Progress) = 0;  // 0 .. 1
  // SlideA is the outgoing slide, SlideB the incoming one.
  virtual void CopyBackground(TDrawItem* SlideA, TDrawItem* SlideB) = 0;

protected:
  void Dispose() override;
};

// How an image is drawn. Callers start from DefaultDrawParams and change fields.
struct TImageDrawParams {
  bool Antialias = false;      // feather the quad's four edges
  bool Premultiplied = false;  // the source pixels are premultiplied by alpha
  float Opacity = 100.0f;      // percent
  TFilteringMode Filtering = fm_Default;
  TFloatRect SourceRect{0, 0, 0, 0};  // image pixels; empty = the whole image
  bool Tinted = false;                // the texture draws with TintColor instead of white (shadows)
  TFColor TintColor{255, 255, 255};
  int32_t MipLevel = 0;     // the image level drawn; positions and sizes are divided by 2^MipLevel
  float ItemValue1 = 0.0f;  // mip LOD bias of the image's texture
  bool Atlas = false;       // an animation atlas of AtlasColumns x AtlasRows cells
  int32_t AtlasColumns = 1;
  int32_t AtlasRows = 1;
  // The part of the level drawn from, in its pixels (a page of a large atlas); empty: all of it.
  // SourceRect and Pos are then in the pixels of that part's texture (times 2^MipLevel).
  TRect Window{};
  uint32_t ItemValue2 = 0xFFFFFFFFu;  // the image object's border colour; the drawer ignores it
  TColorGradeRec ColorGrade;
  int32_t RenderMode = 0;  // 2: a height map drawn as normals
};

inline constexpr TImageDrawParams DefaultDrawParams{};

// A filled box of Width x Height axis units with corner colours chosen by FillMode.
struct TBoxDrawParams {
  bool EdgeAntialias[4] = {false, false, false, false};  // left, top, right, bottom
  uint8_t FillMode = 8;  // 0..3 diagonal, 4..7 along an edge, 8 solid Color1
  uint32_t Color1 = 0xFF000000u;
  uint32_t Color2 = 0xFF000000u;
  float Width = 1.0f, Height = 1.0f;
  float Opacity = 100.0f;  // percent
  TColorGradeRec ColorGrade;
};

inline constexpr TBoxDrawParams DefaultBoxParams{};

// Where a picture of AspectSize lies in a view of View, letterboxed: it fills the view's width
// when the view is relatively taller, else its height.
TFloatRect LetterboxRect(const TFloatPoint& AspectSize, const TPoint& View);
// Size made to fit Bounds keeping its aspect: ShrinkToFit never enlarges, ScaleToFit fills.
TPoint ShrinkToFit(const TPoint& Size, const TPoint& Bounds);
TPoint ScaleToFit(const TPoint& Size, const TPoint& Bounds);
// Color with its alpha scaled by Opacity percent (below 100; a NaN leaves it).
uint32_t FadeColor(uint32_t Color, float Opacity);
TTexKey MakeTextureKey(const TImageDrawParams& Params);
// The corner colours (P1, P2, P3, P4) of a box of fill mode 0..8 between A and B; false for
// any other mode.
bool BoxCornerColors(uint8_t FillMode, uint32_t A, uint32_t B, uint32_t (&C)[4]);

// How DrawMaskedItems combines the content with the mask, by the mask's number. Any other number
// draws as a threshold, though its mask is made as for a normal map (the view-size pool, cleared
// to the flat normal).
enum class TMaskMode : int32_t {
  Alpha = 0,      // the mask's alpha
  NormalMap = 1,  // the content displaced by the mask's normals
  ChromaMap = 2,  // displaced per colour channel
  Threshold = 3,  // a moving luminance threshold with a soft edge
};

// The per-frame scratch state of the drawer: what one frame sets up and the items' drawing reads.
struct TDrawerFrameScratch {
  int32_t DrawDepth = 0;              // nesting of DrawItemDirect
  std::vector<TShader*> ShaderStack;  // not owned
  T3DPoint EyePoint;                  // the camera position of projections and feathered quads
  TFloatPoint AspectSize;             // the content aspect of the scene target and the sharpen pass
};

// Draws the draw-item tree of a playing show onto one screen: the per-item effect passes (blur,
// sharpen, group opacity and colour grade), images and boxes, and the whole-frame operations of
// the engine's root item. Owns its pixel shaders, two render-target pools, the image texture
// cache, the box antialiaser and the transition effecter; each concern behind the operations is
// a class of its own (item passes, post filters, transitions and masks, capture). Everything runs
// on the thread that draws the frames, except what preparing a slide reaches from the slide
// loader's thread: IsDeviceReady, GetViewRect, MarkTextureChanged and the screen's scene objects
// (tiled textures, colour lookups), which touch the device only under the screen's device lock.
// Only InitShaders takes Lock. Begin/end pairs must be balanced within one frame.
class T3DDrawer : public TRefObject {
  using inherited = TRefObject;

public:
  // Set at construction and kept until Dispose; any thread reads them.
  RefPtr<TCriticalSection> Lock;
  T3DScreen* Screen = nullptr;            // not owned
  RefPtr<TTextureSource> TextureSource;  // the slide loader's thread too, through MarkTextureChanged
  // Made by InitShaders under Lock, then read by the frames.
  TDrawerShaders Shaders;
  std::unique_ptr<TDrawerPostFilters> PostFilters;  // and the whole-frame operations that filter
  // UI thread (the thread that draws the frames); the slide loader's thread reads CurrentCamera
  // through GetViewRect while it prepares a slide.
  TScreenCamera CurrentCamera;  // of the item being drawn
  // UI thread.
  RefPtr<TRenderTargetManager> GeneralPool;  // premultiplied view-size targets of every pass
  RefPtr<TRenderTargetManager> AccumPool;    // 16 bits per channel: motion blur, mask mode 3
  RefPtr<TBoxAntialiaser> BoxAntialiaser;    // made by the first box that needs it
  RefPtr<TTransitionEffecter> Effecter;      // null while no transition library is installed
  TRect ViewRect;                            // (0, 0, width, height) of the screen's viewport
  // Set only by a slide-effect transition (content size / target size), kept afterwards:
  // images carrying a scene texture are scaled by them.
  double ScaleX = 1.0, ScaleY = 1.0;
  bool RenderingSlideTargets = false;  // a slide-effect transition renders the slides (slides read it)
  bool CaptureMode = false;            // the frame is drawn for a screenshot, not presented
  TDrawerFrameScratch Frame;
  std::unique_ptr<TDrawerItemPasses> Passes;
  std::unique_ptr<TDrawerTransitions> Transitions;  // and the masked items

  explicit T3DDrawer(T3DScreen* AScreen);
  ~T3DDrawer() override;

  // Makes the shaders and post filters that are missing, then UpdateView. Must run before the
  // first frame.
  void InitShaders();
  // Follows the screen's viewport: view rectangle, eye, pool sizes, filters, effecter.
  void UpdateView();

  // Draws Item with Camera on the screen's current target; the screen's camera is set back.
  bool DrawItem(TDrawItem* Item, const TScreenCamera& Camera);
  // The outermost call brackets a screen frame (presented unless CaptureMode).
  bool DrawItemDirect(TDrawItem* Item);
  // The per-item pipeline: blur or sharpen pass, group opacity or grade, or the item itself.
  bool RenderItem(TDrawItem* Item);

  // Primitives for the items' Draw.
  void DrawImage(TImage* Image, const T3DPoint& Origin, const TFloatPoint& Pos, const T3DPoint& AxisX,
                 const T3DPoint& AxisY, const TImageDrawParams& Params);
  void DrawBox(const T3DPoint& Origin, const TFloatPoint& Pos, const T3DPoint& AxisX, const T3DPoint& AxisY,
               const TBoxDrawParams& Box);
  void FillParallelogram(const TFloatPoint& P0, const TFloatPoint& P1, const TFloatPoint& P2, uint32_t Color);
  // Four strips of Border thickness around a frame of outer Size; Placement is the origin and
  // the two axes.
  void DrawFrameBorder(const T3DPoint (&Placement)[3], const TFloatPoint& Pos, const TFloatPoint& Border,
                       const TFloatPoint& Size, uint32_t Color, float Opacity, bool Antialias);
  // Widens the pass bounds of the running blur passes (and of an open blur layer) by the quad
  // of Rect on Basis's plane.
  void ExtendPassBounds(const T3DBasis& Basis, const TFloatPoint& Pos, const T3DPoint& AX, const T3DPoint& AY,
                        const TFloatRect& Rect);
  // Makes the image's texture for Params and uploads its tiles ahead of the first draw.
  void MarkTextureChanged(TImage* Image, const TImageDrawParams& Params);

  // Whole-frame operations of the engine's root item.
  void BeginSceneTarget();
  void EndSceneTarget(float Amount);
  void FillOutsideView(TFColor Color);
  RefPtr<TRenderTargetTexture> BeginLayer();
  void EndLayer();
  void DrawLayer(RefPtr<TRenderTargetTexture> Layer, uint8_t Opacity, const TScreenCamera& Camera);
  void BeginBlurLayer();
  void EndBlurLayer(float Radius, bool WholeView);
  void BeginMotionBlurFrame();
  void AccumulateMotionBlur(double Weight1, double Weight2);
  void EndMotionBlurFrame();

  // SlideA going out, SlideB coming in; State null: no transition runs.
  void DrawTransition(TDrawItem* SlideA, TDrawItem* SlideB, TTransitionState* State, const TScreenCamera& Camera,
                      const TFloatPoint& ContentSize);
  TEffController* RenderSlideToTile(TDrawItem* Slide, bool ExtendEdges, const TScreenCamera& Camera);

  // Content seen through Mask (Opacity the threshold's progress in Threshold mode, MapScale.X its
  // softness).
  void DrawMaskedItems(TDrawItem* Mask, TDrawItem* Content, TImage* Pattern, double Opacity, TMaskMode Mode,
                       const TFloatPoint& MapScale, const T3DPoint& ChromaShift);

  uint8_t GetDeviceLevel();
  bool IsDeviceReady();
  TRect GetViewRect() const;
  double GetViewScale() const;
  void ClearRect(uint32_t Color, const TRect& R);
  // The frame drawn in CaptureMode, read back; null when it cannot be read.
  RefPtr<TImage> CaptureScreen();

  TScreenCamera MakeTargetCamera(const TScreenCamera& Camera) const;
  static TScreenCamera MakeCenteredCamera(const TScreenCamera& Camera);
  // A view-size target mapped one to one onto the current target at Origin.
  void SetViewCamera(const TFloatPoint& Origin);
  void SetRectCamera(const TFloatRect& R, const TFloatPoint& Origin);
  // Pushes Shader (every following draw uses it), or pops with null.
  void SetShader(TShader* Shader);

protected:
  void Dispose() override;

private:
  // The concerns behind the drawer and the scopes reach its device helpers.
  friend class TDrawerItemPasses;
  friend class TDrawerPostFilters;
  friend class TDrawerTransitions;
  friend class TTargetScope;
  friend class TGradeScope;

  template <class TConstants>
  void SetShaderConstants(const TConstants& C) {
    SetShaderRegisters(reinterpret_cast<const float*>(&C), ConstantRegisterCount<TConstants>);
  }
  void SetShaderRegisters(const float* Values, int32_t Count);
  void BindLuts(const TColorGradeRec& G);
  void UnbindLuts();
  // Pushes Target with its origin at (0, 0) and clears it; false (nothing pushed) without a
  // device texture. TTargetScope pairs it with PopTarget.
  bool PushTarget(TRenderTargetTexture* Target, uint32_t Color, bool WithDepth = false);
  void PopTarget();
  void SetEye(const TFloatPoint& Size);
  // A view-size target drawn through the unsharp mask, clamped to the letterbox L, at the
  // viewport of Saved, which is set back.
  void UnsharpDraw(TRenderTargetTexture* X, const TFloatRect& L, float Amount, const TScreenCamera& Saved);
  // Selects the colour-grade shader for G (premultiplied or straight pixels) with its lookups.
  TShader* GradeShader(const TColorGradeRec& G, bool Premultiplied);
};

// A render target pushed for the life of the scope: pushed and cleared at construction (when it
// has a device texture), popped at the end or by Pop.
class TTargetScope {
public:
  TTargetScope(T3DDrawer& ADrawer, TRenderTargetTexture* Target, uint32_t Color, bool WithDepth = false)
      : Drawer(ADrawer), Pushed(ADrawer.PushTarget(Target, Color, WithDepth)) {}
  ~TTargetScope() { Pop(); }
  TTargetScope(const TTargetScope&) = delete;
  TTargetScope& operator=(const TTargetScope&) = delete;

  // False when nothing was pushed (the target had no device texture).
  explicit operator bool() const { return Pushed; }
  void Pop() {
    if (Pushed) Drawer.PopTarget();
    Pushed = false;
  }

private:
  T3DDrawer& Drawer;
  bool Pushed;
};

// A colour grade selected for the life of the scope (nothing when G grades nothing): the grade
// shader for premultiplied or straight pixels, its lookups bound and its amount set; the shader
// is popped and the lookups unbound at the end.
class TGradeScope {
public:
  TGradeScope(T3DDrawer& ADrawer, const TColorGradeRec& G, bool Premultiplied) : Drawer(ADrawer), Active(G.Mode != 0) {
    if (!Active) return;
    Drawer.SetShader(Drawer.GradeShader(G, Premultiplied));
    Drawer.BindLuts(G);
    Drawer.SetShaderConstants(TColorGradeConstants{G.Amount, {0, 0, 0}});
  }
  ~TGradeScope() {
    if (!Active) return;
    Drawer.SetShader(nullptr);
    Drawer.UnbindLuts();
  }
  TGradeScope(const TGradeScope&) = delete;
  TGradeScope& operator=(const TGradeScope&) = delete;

private:
  T3DDrawer& Drawer;
  bool Active;
};

// A shader selected for the life of the scope (nothing for null); the one under it comes back.
class TShaderScope {
public:
  TShaderScope(T3DDrawer& ADrawer, TShader* AShader) : Drawer(ADrawer), Shader(AShader) {
    if (Shader) Drawer.SetShader(Shader);
  }
  ~TShaderScope() {
    if (Shader) Drawer.SetShader(nullptr);
  }
  TShaderScope(const TShaderScope&) = delete;
  TShaderScope& operator=(const TShaderScope&) = delete;

private:
  T3DDrawer& Drawer;
  TShader* Shader;
};

}  // namespace app
