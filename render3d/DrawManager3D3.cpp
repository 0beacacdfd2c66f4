// The draw items and the drawer: its set-up and frames, cameras and shader stack, the
// primitives, and the operations its concerns (item passes, post filters, transitions and masks,
// capture) carry out.
#include "render3d/DrawManager3D3.h"

#include <algorithm>
#include <cmath>

#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"
#include "render3d/Dev3DFilterPasses.h"
#include "render3d/Dev3DFilters2.h"
#include "render3d/Dev3DQuads.h"
#include "render3d/Dev3DShaderBlobs.h"
#include "render3d/DrawerCapture.h"
#include "render3d/DrawerItemPasses.h"
#include "render3d/DrawerPostFilters.h"
#include "render3d/DrawerSupport.h"
#include "render3d/DrawerTransitions.h"

namespace app {

// The drawer argument is not used, since the filter works from Tile alone. Without a filter
// nothing is drawn.
void TEffectItem::Draw(T3DDrawer*) {
  if (Filter) Filter->Draw(Tile);
}

// EffectItem is let go before the base class clears its own state.
void TSlideEffFilter::Dispose() {
  EffectItem.Reset();
  inherited::Dispose();
}

}  // namespace app

namespace app {

using namespace drawer;

namespace {

// F counts in lengths of V, which need not be a unit vector; a negative F walks backwards.
T3DPoint Along(const T3DPoint& P, const T3DPoint& V, float F) { return Point3DAddVector(P, ScaleVector3D(V, F)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Plain routines

TFloatRect LetterboxRect(const TFloatPoint& AspectSize, const TPoint& View) {
  // The smaller of the two width/height ratios tells which side limits the picture, and the space
  // left over is split evenly. A 16 x 9 picture in a 1000 x 1000 view has A = 1.78 and V = 1, so
  // it takes the full width, H = 562.5, and lies from 218.75 to 781.25. The edges stay fractional;
  // rounding is left to the caller. Both heights must be above zero for the ratios to mean
  // anything.
  const double VW = View.X, VH = View.Y;
  const double A = double(AspectSize.X) / AspectSize.Y, V = VW / VH;
  if (V < A) {
    const double H = VW * AspectSize.Y / AspectSize.X;
    return {0, float((VH - H) * 0.5), float(VW), float((VH + H) * 0.5)};
  }
  const double W = VH * AspectSize.X / AspectSize.Y;
  return {float((VW - W) * 0.5), 0, float((VW + W) * 0.5), float(VH)};
}

// Only the limiting side is compared with its bound, and the other side follows from the aspect.
// 4000 x 3000 in 1920 x 1080 is limited by height and gives 1440 x 1080, while 100 x 50 in the
// same bounds keeps its size, because min picks its own width. Both heights must be nonzero.
TPoint ShrinkToFit(const TPoint& Size, const TPoint& Bounds) {
  const double R = double(Size.X) / Size.Y, B = double(Bounds.X) / Bounds.Y;
  if (B < R) {
    const int32_t W = std::min(Size.X, Bounds.X);
    return {W, Round32(double(Size.Y) * W / Size.X)};
  }
  const int32_t H = std::min(Size.Y, Bounds.Y);
  return {Round32(double(Size.X) * H / Size.Y), H};
}

// The same choice of side as in ShrinkToFit but without the min, so a small size grows: 100 x 50
// in 1920 x 1080 becomes 1920 x 960.
TPoint ScaleToFit(const TPoint& Size, const TPoint& Bounds) {
  const double R = double(Size.X) / Size.Y, B = double(Bounds.X) / Bounds.Y;
  if (B < R) return {Bounds.X, Round32(double(Size.Y) * Bounds.X / Size.X)};
  return {Round32(double(Size.X) * Bounds.Y / Size.Y), Bounds.Y};
}

// Only the alpha byte is scaled and the colour bytes stay as they are, so the result is still a
// straight-alpha colour. Alpha 255 at 50 percent is 127.5 and is cut to 127.
uint32_t FadeColor(uint32_t Color, float Opacity) {
  // Written as a negated comparison so that a NaN takes this exit too, along with 100 and above.
  if (!(Opacity < 100)) return Color;
  const float Product = float(Color >> 24) * Opacity;  // in Single precision, as the alpha is meant
  // A negative opacity ends as alpha 0 instead of wrapping round when it is made unsigned.
  const uint32_t A = uint32_t(std::clamp(Trunc32(double(Product) * 0.01), 0, 255));
  return (Color & 0x00FFFFFFu) | A << 24;
}

// DrawImage and MarkTextureChanged both build their keys here, which is what lets a texture
// prepared ahead be found again by the draw. Only fields that change the texture's pixels or
// layout belong in the key; opacity, filtering and tint are set on the texture at each draw and
// must stay out, or each value would get a texture of its own.
TTexKey MakeTextureKey(const TImageDrawParams& Params) {
  TTexKey K;
  // A negative level counts as full size. DrawImage scales by the key's level, not by the one in
  // Params, so both agree.
  K.MipLevel = std::max(Params.MipLevel, 0);
  K.AtlasColumns = Params.AtlasColumns;
  K.AtlasRows = Params.AtlasRows;
  K.Atlas = Params.Atlas;
  K.Premultiplied = Params.Premultiplied;
  K.Window = Params.Window;
  return K;
}

// C follows the corner order of DrawBox: the start corner, the one along X, the one along Y, and
// the opposite one. The diagonal modes give the two corners off the diagonal the average M. Modes
// 4 and 5 change colour along Y, modes 6 and 7 along X. For an unknown mode C is left untouched,
// so the caller must look at the result before it reads C.
bool BoxCornerColors(uint8_t FillMode, uint32_t A, uint32_t B, uint32_t (&C)[4]) {
  const uint32_t M = AverageColorA(A, B);
  switch (FillMode) {
    case 0: C[0] = A, C[1] = M, C[2] = M, C[3] = B; return true;
    case 1: C[0] = M, C[1] = A, C[2] = B, C[3] = M; return true;
    case 2: C[0] = B, C[1] = M, C[2] = M, C[3] = A; return true;
    case 3: C[0] = M, C[1] = B, C[2] = A, C[3] = M; return true;
    case 4: C[0] = B, C[1] = B, C[2] = A, C[3] = A; return true;
    case 5: C[0] = A, C[1] = A, C[2] = B, C[3] = B; return true;
    case 6: C[0] = A, C[1] = B, C[2] = A, C[3] = B; return true;
    case 7: C[0] = B, C[1] = A, C[2] = B, C[3] = A; return true;
    case 8: C[0] = C[1] = C[2] = C[3] = A; return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------------------------
// T3DDrawer: set-up, frames, cameras, shaders

T3DDrawer::T3DDrawer(T3DScreen* AScreen)
    : Screen(AScreen),
      PostFilters(std::make_unique<TDrawerPostFilters>(*this)),
      Passes(std::make_unique<TDrawerItemPasses>(*this)),
      Transitions(std::make_unique<TDrawerTransitions>(*this)) {
  // The three concern objects are constructed with a reference to this drawer before Lock and
  // TextureSource exist, so their constructors must not use either.
  Lock = New<TCriticalSection>();
  TextureSource = New<TTextureSource>(AScreen);
}

// Defined here and not in the header, because the unique_ptr members need the complete concern
// classes to delete them, and the header only declares those classes.
T3DDrawer::~T3DDrawer() = default;

void T3DDrawer::Dispose() {
  // Users go before what they use: the post filters and the effecter before the pools, and all
  // device objects before Screen is cleared. Once Screen is null, IsDeviceReady answers false and
  // GetDeviceLevel answers 0.
  Passes->PassItems.clear();
  Frame.ShaderStack.clear();
  Shaders.Reset();
  PostFilters->Release();
  Effecter.Reset();  // holds the general pool without a reference
  GeneralPool.Reset();
  AccumPool.Reset();
  BoxAntialiaser.Reset();
  TextureSource.Reset();
  Screen = nullptr;
  Lock.Reset();
  inherited::Dispose();
}

void T3DDrawer::InitShaders() {
  ScopedEnter Guard(*Lock);
  // Fills a slot only when it is empty, so InitShaders can run again and makes just what is
  // missing. The blend option has to suit the shader's output, premultiplied or straight.
  auto Make = [this](RefPtr<TShader>& S, int32_t Record, uint8_t Option, int32_t ParamCount) {
    if (!S) S = New<TShader>(Screen, DrawShaderCode(Record), Option, ParamCount);
  };
  // The shaders that take no constants are made with one register all the same.
  TDrawerShaders& D = Shaders;
  Make(D.Unsharp, dsb_Unsharp, BlendPremultipliedAlpha, ConstantRegisterCount<TUnsharpConstants>);
  Make(D.ColorGrading, dsb_ColorGrading, BlendStraightAlpha, ConstantRegisterCount<TColorGradeConstants>);
  Make(D.ColorGradePrem, dsb_ColorGradePrem, BlendPremultipliedAlpha, ConstantRegisterCount<TColorGradeConstants>);
  // Has to come before UpdateView below, which prepares these filters with the general pool.
  PostFilters->MakeFilters(Screen);
  Make(D.ColorGradeLinear, dsb_ColorGradeLinear, BlendStraightAlpha, ConstantRegisterCount<TColorGradeConstants>);
  Make(D.ColorGradeLinearPrem, dsb_ColorGradeLinearPrem, BlendPremultipliedAlpha,
       ConstantRegisterCount<TColorGradeConstants>);
  Make(D.MotionBlur, dsb_MotionBlur, BlendStraightAlpha, ConstantRegisterCount<TMotionBlurConstants>);
  Make(D.Premul4, dsb_Premul4, BlendPremultipliedAlpha, 1);
  Make(D.Premul3, dsb_Premul3, BlendStraightAlpha, 1);
  Make(D.PremulInterval, dsb_PremulInterval, BlendStraightAlpha, ConstantRegisterCount<TThresholdConstants>);
  Make(D.HeightMap, dsb_HeightMap, BlendStraightAlpha, ConstantRegisterCount<THeightMapConstants>);
  Make(D.ChromaMap, dsb_ChromaMap, BlendStraightAlpha, ConstantRegisterCount<TChromaMapConstants>);
  Make(D.NormalMap, dsb_NormalMap, BlendStraightAlpha, ConstantRegisterCount<TNormalMapConstants>);
  UpdateView();
}

void T3DDrawer::UpdateView() {
  const TRect V = Screen->Camera.Viewport;
  ViewRect = {0, 0, V.Width(), V.Height()};
  // The eye sits over the middle of the viewport, one viewport height in front of the picture
  // plane z = 0. A 1920 x 1080 viewport at the origin gives (960, 540, -1080). DrawItem replaces
  // it with the eye of the item's own camera.
  Frame.EyePoint = {float((V.Left + V.Right) * 0.5), float((V.Top + V.Bottom) * 0.5), -float(V.Height())};
  if (!GeneralPool) GeneralPool = New<TRenderTargetManager>(true, false, true);
  if (!AccumPool) AccumPool = New<TRenderTargetManager>(true, true, false);
  // Runs at every update, so the pools follow a viewport that changed size since the last frame.
  GeneralPool->SetSize(ViewRect.Width(), ViewRect.Height());
  AccumPool->SetSize(ViewRect.Width(), ViewRect.Height());
  // Targets that waited unused for a while go: what a frame with many nested passes needed
  // does not stay for the whole show.
  const int32_t Now = Screen->FrameCount;
  GeneralPool->Trim(Now, RenderTargetIdleFrames);
  AccumPool->Trim(Now, RenderTargetIdleFrames);
  PostFilters->PrepareFilters(GeneralPool);
  // Needs GeneralPool, which is made above. While no effecter comes back, the attempt is repeated
  // at the next update.
  if (!Effecter) Effecter = CreateTransitionEffecter(Screen, GeneralPool);
  if (!Effecter) return;
  // Before the first item was drawn there is no current camera: the effecter's view would be
  // empty and a transition's first frame would show nothing. The screen's camera stands in.
  if (IsFloatRectEmpty(CurrentCamera.View)) CurrentCamera = Screen->Camera;
  const TRect& E = Effecter->EffectRect;
  // Two empty rectangles count as equal even when their coordinates differ, so the effecter is
  // given a new rectangle only on a real change.
  if (!(E == ViewRect || (IsRectEmpty(E) && IsRectEmpty(ViewRect)))) Effecter->SetRect(ViewRect);
  // Passed on at each update, because the current camera's view can change while the viewport
  // stays the same.
  Effecter->SetViewRect(GetViewRect());
}

bool T3DDrawer::IsDeviceReady() { return Screen && Screen->IsDeviceReady(); }

uint8_t T3DDrawer::GetDeviceLevel() {
  T3DEngine* Engine = Get3DEngine();
  return Engine && Screen ? Engine->GetDeviceLevel(Screen->AdapterIndex) : 0;
}

TRect T3DDrawer::GetViewRect() const {
  const TFloatRect& V = CurrentCamera.View;
  return {Round32(V.Left), Round32(V.Top), Round32(V.Right), Round32(V.Bottom)};
}

// How many viewport pixels one unit of the camera's content covers: a view 960 wide showing
// content 1920 wide gives 0.5. A camera without a width counts as unscaled.
double T3DDrawer::GetViewScale() const {
  const TScreenCamera& C = CurrentCamera;
  return C.Size.X > 0 ? double(FloatRectWidth(C.View)) / C.Size.X : 1.0;
}

void T3DDrawer::ClearRect(uint32_t Color, const TRect& R) { Screen->ClearRect(Color, R); }

bool T3DDrawer::DrawItem(TDrawItem* Item, const TScreenCamera& Camera) {
  if (!Item) return false;
  // Both the screen's camera and CurrentCamera are set to this one afterwards, also when the item
  // throws.
  const TScreenCamera Saved = Screen->Camera;
  CurrentCamera = Camera;
  ScopeExit Restore([this, &Saved] {
    CurrentCamera = Saved;
    Screen->SetCamera(Saved);
  });
  // The aspect is recorded only while a scene target is open or the item's sharpen pass runs, the
  // two users of Frame.AspectSize.
  if (PostFilters->SceneTarget || Item->PassTarget) {
    const TFloatPoint View{float(ViewRect.Width()), float(ViewRect.Height())};
    Frame.AspectSize = Item->UsesScreenAspect() ? View : Camera.Size;
  }
  Screen->SetCamera(Camera);
  SetEye(Camera.Size);
  return RenderItem(Item);
}

// The outermost call opens and closes the screen's frame. Calls made from inside an item's Draw
// see a depth above 1 and only draw into the frame already open; a second BeginDraw or EndDraw
// there would break the pairing.
bool T3DDrawer::DrawItemDirect(TDrawItem* Item) {
  ++Frame.DrawDepth;
  ScopeExit Leave([this] { --Frame.DrawDepth; });
  if (Frame.DrawDepth > 1) {
    if (!IsDeviceReady()) return false;
    Item->Draw(this);
    return true;
  }
  // Runs before BeginDraw, so sizes, pools and effecter are up to date when the first item draws.
  UpdateView();
  Screen->BeginDraw();
  // Quads that follow each other with one texture go to the device as one draw.
  Screen->BeginQuadBatch();
  bool Ended = false;
  // A failing item still closes the screen's frame (unpresented), so that the next frame opens.
  ScopeExit Close([this, &Ended] {
    if (Ended) return;
    Screen->EndQuadBatch();
    Screen->EndDraw(false);
  });
  // Without a ready device the item is skipped, but the frame is still closed below, which keeps
  // BeginDraw and EndDraw paired.
  if (IsDeviceReady()) Item->Draw(this);
  // Set before the closing calls, so that if one of them throws, the scope exit does not close the
  // frame a second time.
  Ended = true;
  Screen->EndQuadBatch();
  // In CaptureMode the frame is ended without being presented, and CaptureScreen reads it back.
  return Screen->EndDraw(!CaptureMode);
}

// Viewport and origin move by the same amount, so the picture keeps its place relative to the
// viewport: with Left = 100, an origin at X = 130 becomes 30.
TScreenCamera T3DDrawer::MakeTargetCamera(const TScreenCamera& Camera) const {
  TScreenCamera C = Camera;
  const TRect& V = Camera.Viewport;
  C.Viewport = {0, 0, V.Width(), V.Height()};
  C.Origin = {Camera.Origin.X - float(V.Left), Camera.Origin.Y - float(V.Top)};
  return C;
}

// Makes a camera whose content is exactly as large as its view, so one unit is one pixel. A view
// of 800 x 600 in a 1000 x 800 viewport becomes (100, 100, 900, 700) with Size 800 x 600, whatever
// its former offset was.
TScreenCamera T3DDrawer::MakeCenteredCamera(const TScreenCamera& Camera) {
  TScreenCamera C = Camera;
  const TRect& V = Camera.Viewport;
  const float W = FloatRectWidth(Camera.View), H = FloatRectHeight(Camera.View);
  const float L = (float(V.Width()) - W) * 0.5f, T = (float(V.Height()) - H) * 0.5f;
  C.Origin = {float(V.Left), float(V.Top)};
  C.View = {L, T, L + W, T + H};
  C.Size = {W, H};
  return C;
}

void T3DDrawer::SetViewCamera(const TFloatPoint& Origin) {
  const int32_t X = Round32(Origin.X), Y = Round32(Origin.Y);
  const int32_t W = ViewRect.Width(), H = ViewRect.Height();
  // The viewport edges use the rounded origin, while the unrounded Origin is passed along as it
  // came.
  SetFlatCamera(Screen, ViewRect, {X, Y, X + W, Y + H}, {0, 0, float(W), float(H)}, Origin, {0, 0},
                {float(W), float(H)});
}

void T3DDrawer::SetRectCamera(const TFloatRect& R, const TFloatPoint& Origin) { SetClipCamera(Screen, R, Origin); }

// The stack is kept up even when there is no renderer, so pushes and pops stay balanced whatever
// the device does. A pop on an empty stack is harmless and leaves no operator selected.
void T3DDrawer::SetShader(TShader* Shader) {
  std::vector<TShader*>& Stack = Frame.ShaderStack;
  if (Shader) Stack.push_back(Shader);
  else if (!Stack.empty()) Stack.pop_back();
  TShader* Top = Shader ? Shader : (Stack.empty() ? nullptr : Stack.back());
  if (T3DRenderer* R = Screen->DrawingRenderer()) R->SetDrawOperator(Top ? Top->GetDeviceShader() : nullptr);
}

void T3DDrawer::SetShaderRegisters(const float* Values, int32_t Count) {
  T3DRenderer* R = Screen->DrawingRenderer();
  if (!R) return;
  // One register holds four floats, so register 1 takes Values[4] to Values[7]. Values must hold 4
  // * Count floats.
  for (int32_t I = 0; I < Count; ++I) R->SetShaderParam(I, std::span<const float>(Values + 4 * I, 4));
}

// Mode 0 must be sorted out by the caller, as TGradeScope does; here it would get a 2D lookup
// shader.
TShader* T3DDrawer::GradeShader(const TColorGradeRec& G, bool Premultiplied) {
  if (G.Mode == 1) return Premultiplied ? Shaders.ColorGradePrem : Shaders.ColorGrading;
  return Premultiplied ? Shaders.ColorGradeLinearPrem : Shaders.ColorGradeLinear;
}

void T3DDrawer::BindLuts(const TColorGradeRec& G) {
  T3DRenderer* R = Screen->DrawingRenderer();
  if (!R) return;
  // A missing lookup leaves its slot as it was. Slot 0 is not touched.
  if (G.Lut1) R->SetTexture(1, G.Lut1->GetDeviceTexture());
  if (G.Lut2) R->SetTexture(2, G.Lut2->GetDeviceTexture());
}

void T3DDrawer::UnbindLuts() {
  T3DRenderer* R = Screen->DrawingRenderer();
  if (!R) return;
  // Both slots are cleared, whichever were bound, so that later draws do not keep a lookup texture
  // bound.
  R->SetTexture(1, nullptr);
  R->SetTexture(2, nullptr);
}

bool T3DDrawer::PushTarget(TRenderTargetTexture* Target, uint32_t Color, bool WithDepth) {
  // Without a device texture nothing may be pushed: popping later would take the caller's
  // target off the stack.
  T3DTexture* Device = Target && IsDeviceReady() ? Target->GetDeviceTexture() : nullptr;
  if (!Device) return false;
  Screen->SetRenderTarget(Device, 0, 0, true);
  Screen->Clear(Color, WithDepth);
  return true;
}

void T3DDrawer::PopTarget() { Screen->SetRenderTarget(nullptr, 0, 0, true); }

// The same rule as in UpdateView but for a content size with its corner at the origin: 1280 x 720
// gives (640, 360, -720).
void T3DDrawer::SetEye(const TFloatPoint& Size) { Frame.EyePoint = {Size.X * 0.5f, Size.Y * 0.5f, -Size.Y}; }

void T3DDrawer::UnsharpDraw(TRenderTargetTexture* X, const TFloatRect& L, float Amount, const TScreenCamera& Saved) {
  // Texture coordinates run over the allocated size, which can differ from the used size, so steps
  // and limits are divided by the former.
  const float AW = float(TextureAllocSize(X->TexSize.X)), AH = float(TextureAllocSize(X->TexSize.Y));
  TShaderScope Select(*this, Shaders.Unsharp);
  // Holds the size of one texel, the amount as a fraction, and the limits for sampling. The limits
  // lie half a texel inside L, on pixel centres, so that bilinear samples at the edge do not mix
  // in pixels from outside the letterbox: with L.Left = 100 and AW = 2048 the left limit is 100.5
  // / 2048.
  SetShaderConstants(TUnsharpConstants{1 / AW, 1 / AH, 0, Amount / 100, (L.Left + 0.5f) / AW, (L.Top + 0.5f) / AH,
                                       (L.Right - 0.5f) / AW, (L.Bottom - 0.5f) / AH});
  SetViewCamera({float(Saved.Viewport.Left), float(Saved.Viewport.Top)});
  Screen->DrawTexture(X, {0, 0, 0}, {0, 0}, UnitX, UnitY, WholeOf(X));
  Screen->SetCamera(Saved);
}

// ---------------------------------------------------------------------------------------------
// The per-item pipeline and the primitives

bool T3DDrawer::RenderItem(TDrawItem* Item) { return Passes->RenderItem(Item); }

void T3DDrawer::ExtendPassBounds(const T3DBasis& Basis, const TFloatPoint& Pos, const T3DPoint& AX,
                                 const T3DPoint& AY, const TFloatRect& R) {
  Passes->ExtendPassBounds(Basis, Pos, AX, AY, R);
}

namespace {

// The scene texture attached to an image (a video frame or a render target), if any.
TCustomTexture* SceneTextureOf(TImage* Image) {
  TList* Tags = Image->TagList;
  if (!Tags) return nullptr;
  for (int32_t I = 0; I < Tags->Count; ++I)
    if (auto* T = dynamic_cast<TCustomTexture*>(Tags->Get(I))) return T;
  return nullptr;
}

// The cached texture is shared by every draw with the same key, so each draw has to set all these
// fields again, or it would inherit those of the draw before. Opacity goes from percent to a byte:
// 20 becomes 51.
void ApplyImageDrawParams(TMultiTexture6* I, const TImageDrawParams& Params) {
  I->Opacity = std::clamp(Round32(Params.Opacity * 2.55), 0, 255);
  I->PointFilter = Params.Filtering == fm_Nearest;
  I->MipMapped = true;
  I->MipLodBias = Params.ItemValue1;
  I->Antialias = Params.Antialias;
}

}  // namespace

// An image with a scene texture attached is drawn from that texture, any other image from its
// tiled texture in the cache. Both branches bring source rectangle, position and axes into the
// texture's own pixels, and the rest of the method works on those for either kind.
void T3DDrawer::DrawImage(TImage* Image, const T3DPoint& Origin, const TFloatPoint& Pos, const T3DPoint& AxisX,
                          const T3DPoint& AxisY, const TImageDrawParams& Params) {
  if (!Image) return;
  TCustomTexture* Tx = SceneTextureOf(Image);
  RefPtr<TMultiTexture6> I;
  const bool NoSource = IsFloatRectEmpty(Params.SourceRect);
  TFloatPoint P;
  T3DPoint AX, AY;
  TFloatRect Src;
  uint32_t Color = White;
  if (Tx) {
    Color = WhiteWithAlpha(Trunc32(Params.Opacity * 2.55));
    // The level, atlas, window and tint fields of Params are not read for a scene texture.
    Tx->PointFilter = Params.Filtering == fm_Nearest;
    const float SX = float(ScaleX), SY = float(ScaleY);
    const TFloatRect& R = Params.SourceRect;
    Src = NoSource ? SizeToFloatRect(Image->Params.Width, Image->Params.Height)
                   : TFloatRect{R.Left / SX, R.Top / SY, R.Right / SX, R.Bottom / SY};
    P = {Pos.X / SX, Pos.Y / SY};
    AX = ScaleVector3D(AxisX, SX);
    AY = ScaleVector3D(AxisY, SY);
  } else {
    const TTexKey Key = MakeTextureKey(Params);
    // The size of a level pixel in image pixels, 8 for level 3. Positions are divided by it and
    // axes multiplied, so the picture keeps its place and size: at level 1 a Pos.X of 100 becomes
    // 50 along an axis twice as long.
    const float M = std::ldexp(1.0f, Key.MipLevel);
    I = TextureSource->GetTexture(Image, Key);
    if (!I) return;
    // A grade switches the tint on as well, so TintColor counts even when Params.Tinted is false;
    // its default is white.
    I->Tinted = Params.Tinted || Params.ColorGrade.Mode != 0;
    I->Tint = Params.TintColor;
    ApplyImageDrawParams(I, Params);
    const TFloatRect& R = Params.SourceRect;
    // The texture's own SourceRect is already in level pixels and must not be divided by M again.
    Src = NoSource ? RectToFloatRect(I->SourceRect) : TFloatRect{R.Left / M, R.Top / M, R.Right / M, R.Bottom / M};
    P = {Pos.X / M, Pos.Y / M};
    AX = ScaleVector3D(AxisX, M);
    AY = ScaleVector3D(AxisY, M);
  }
  T3DBasis Basis;
  Basis.Init(Origin, AX, AY, CrossProduct3D(AX, AY));
  // Takes the same basis, position and source as the draw below, so the bounds of a running blur
  // pass cover this quad.
  ExtendPassBounds(Basis, P, AX, AY, Src);

  // A picture with alpha is uploaded premultiplied whatever its own form (TextureUploadFormat).
  const bool Prem = Params.Premultiplied || (Tx && Tx->Premultiplied) || (I && I->Premultiplied);
  // A grade, else premultiplied pixels, else a height map drawn as normals, else the renderer's own.
  const bool Graded = Params.ColorGrade.Mode != 0, Heights = !Graded && !Prem && Params.RenderMode == 2;
  // Null for a graded image, whose shader Grade pushes, so at most one of the two scopes below
  // selects a shader. When neither does, a shader selected further out stays in force.
  TShader* Shader = Graded ? nullptr : Prem ? Shaders.Premul4.Get() : Heights ? Shaders.HeightMap.Get() : nullptr;
  TGradeScope Grade(*this, Params.ColorGrade, Prem);
  TShaderScope Select(*this, Shader);
  if (Heights) {
    const TPoint& S = GeneralPool->Size;
    SetShaderConstants(THeightMapConstants{1.0f / float(S.X), 1.0f / float(S.Y), {0, 0}});
  }

  TCustomTexture* One[1] = {Tx};
  if (Tx && Params.Antialias) {
    TQuadGrid Grid;
    BuildAntialiasedQuad(Screen, Grid, Basis, P, Frame.EyePoint, Src, 15);
    Screen->DrawAntialiasedQuad(One, 1, Grid, Color, Color, Color, Color, 15);
  } else if (Tx) {
    const TFloatRect Rects[1] = {Src};
    Screen->DrawColoredQuad(One, 1, Basis.Origin, P, AX, AY, Rects, Color, Color, Color, Color);
  } else {
    // The tiled texture carries opacity, tint and edge feathering in the fields set above, whereas
    // a scene texture gets its opacity through Color.
    I->Draw(Basis, P, Frame.EyePoint, Src);
  }
}

void T3DDrawer::MarkTextureChanged(TImage* Image, const TImageDrawParams& Params) {
  if (!TextureSource || !Image) return;
  RefPtr<TMultiTexture6> I = TextureSource->GetTexture(Image, MakeTextureKey(Params));
  if (!I) return;
  // Set before the upload because DrawImage draws with mipmaps too; the tiles are then prepared
  // the way the draw will want them.
  I->MipMapped = true;
  I->PrepareDevice();
}

void T3DDrawer::DrawBox(const T3DPoint& Origin, const TFloatPoint& Pos, const T3DPoint& AxisX, const T3DPoint& AxisY,
                        const TBoxDrawParams& Box) {
  if (Box.Opacity <= 0) return;  // a NaN draws
  // Pos is the point of the box that lies on Origin, so the first corner is found by walking back
  // from there: Origin (100, 100) and Pos (10, 5) with unit axes give (90, 95).
  const T3DPoint P1 = Along(Along(Origin, AxisX, -Pos.X), AxisY, -Pos.Y);
  const T3DPoint AX = ScaleVector3D(AxisX, Box.Width), AY = ScaleVector3D(AxisY, Box.Height);
  const T3DPoint P2 = AddVectors3D(P1, AX), P3 = AddVectors3D(P1, AY), P4 = AddVectors3D(P2, AY);
  T3DBasis Basis;
  Basis.Init(P1, AX, AY, CrossProduct3D(AX, AY));
  // AX and AY already contain the box's size, hence the unit rectangle.
  ExtendPassBounds(Basis, {0, 0}, AX, AY, {0, 0, 1, 1});
  uint32_t C[4];
  // Both colours are faded before the corners are worked out, so the averaged corners of the
  // diagonal modes are faded as well.
  const bool Known = BoxCornerColors(Box.FillMode, FadeColor(Box.Color1, Box.Opacity),
                                     FadeColor(Box.Color2, Box.Opacity), C);
  APP_ASSERT(Known, u"");
  const uint8_t Flags = (Box.EdgeAntialias[0] ? QuadEdgeLeft : 0) | (Box.EdgeAntialias[1] ? QuadEdgeTop : 0) |
                        (Box.EdgeAntialias[2] ? QuadEdgeRight : 0) | (Box.EdgeAntialias[3] ? QuadEdgeBottom : 0);
  const TColorGradeRec& G = Box.ColorGrade;
  // A plain box goes straight to the screen. A grade alone is enough to need the antialiaser, even
  // with no edge to feather.
  if (Flags == 0 && G.Mode == 0) {
    Screen->FillQuad(P1, P2, P3, P4, C[0], C[1], C[2], C[3]);
    return;
  }
  if (!BoxAntialiaser) BoxAntialiaser = New<TBoxAntialiaser>(Screen);
  TGradeScope Grade(*this, G, true);
  BoxAntialiaser->Draw(P1, Frame.EyePoint, AX, AY, C[0], C[1], C[2], C[3], Flags);
}

// P1 and P2 are the neighbours of corner P0, and the fourth corner is P1 + P2 - P0. The two edges
// serve as the axes of a box of size 1 x 1.
void T3DDrawer::FillParallelogram(const TFloatPoint& P0, const TFloatPoint& P1, const TFloatPoint& P2, uint32_t Color) {
  TBoxDrawParams Box = DefaultBoxParams;
  Box.Color1 = Color;
  Box.Opacity = float(Color >> 24) / 255 * 100;
  DrawBox({P0.X, P0.Y, 0}, {0, 0}, {P1.X - P0.X, P1.Y - P0.Y, 0}, {P2.X - P0.X, P2.Y - P0.Y, 0}, Box);
}

void T3DDrawer::DrawFrameBorder(const T3DPoint (&Placement)[3], const TFloatPoint& Pos, const TFloatPoint& Border,
                                const TFloatPoint& Size, uint32_t Color, float Opacity, bool Antialias) {
  // A zero thickness in one direction drops the whole frame, not just the strips of that
  // direction.
  if (Border.X <= 0 || Border.Y <= 0) return;  // a NaN draws
  TBoxDrawParams Box = DefaultBoxParams;
  Box.Color1 = Color;
  Box.Opacity = Opacity;
  // At is the strip's Pos, so subtracting from it moves the strip forward along the axis. With Pos
  // (0, 0), Size.X = 100 and Border.X = 5 the right strip gets -95 and starts 95 units along X.
  auto Strip = [&](const TFloatPoint& At, float W, float H, bool L, bool T, bool R, bool B) {
    Box.Width = W;
    Box.Height = H;
    Box.EdgeAntialias[0] = Antialias && L;
    Box.EdgeAntialias[1] = Antialias && T;
    Box.EdgeAntialias[2] = Antialias && R;
    Box.EdgeAntialias[3] = Antialias && B;
    DrawBox(Placement[0], At, Placement[1], Placement[2], Box);
  };
  Strip(Pos, Border.X, Size.Y, true, true, false, true);
  Strip({Pos.X - Size.X + Border.X, Pos.Y}, Border.X, Size.Y, false, true, true, true);
  // The side strips run the full height and the top and bottom ones fit between them, 90 wide for
  // a frame of 100 with borders of 5. No corner is painted twice, which would show with a
  // translucent colour, and edges where strips meet are not feathered, so no seam appears.
  const float Inner = Size.X - 2 * Border.X;
  Strip({Pos.X - Border.X, Pos.Y}, Inner, Border.Y, false, true, false, false);
  Strip({Pos.X - Border.X, Pos.Y - Size.Y + Border.Y}, Inner, Border.Y, false, false, false, true);
}

// ---------------------------------------------------------------------------------------------
// Whole-frame operations, transitions, masked items, capture

void T3DDrawer::BeginSceneTarget() { PostFilters->BeginSceneTarget(); }

void T3DDrawer::EndSceneTarget(float Amount) { PostFilters->EndSceneTarget(Amount); }

void T3DDrawer::FillOutsideView(TFColor Color) {
  const TRect& V = Screen->Camera.Viewport;
  // One pixel larger on each side than the viewport, so the bars reach over its edge.
  const TRect Outer{V.Left - 1, V.Top - 1, V.Right + 1, V.Bottom + 1};
  // The view rectangle counts from the viewport's corner, while ClearRect is given screen
  // positions here.
  const TRect Inner = MoveRect(GetViewRect(), {V.Left, V.Top});
  const uint32_t C = 0xFF000000u | uint32_t(Color.R) << 16 | uint32_t(Color.G) << 8 | Color.B;
  // The top and bottom bars span the full width and the side bars only the height of the view, so
  // nothing overlaps. For a 1920 x 1080 viewport at the origin with a view from 240 to 1680, the
  // side bars are -1 to 240 and 1680 to 1921, and the other two are one pixel high.
  const TRect Bars[4] = {{Outer.Left, Outer.Top, Outer.Right, Inner.Top},
                         {Outer.Left, Inner.Top, Inner.Left, Inner.Bottom},
                         {Inner.Right, Inner.Top, Outer.Right, Inner.Bottom},
                         {Outer.Left, Inner.Bottom, Outer.Right, Outer.Bottom}};
  for (const TRect& B : Bars)
    if (!IsRectEmpty(B)) Screen->ClearRect(C, B);
}

RefPtr<TRenderTargetTexture> T3DDrawer::BeginLayer() { return PostFilters->BeginLayer(); }

void T3DDrawer::EndLayer() { PostFilters->EndLayer(); }

void T3DDrawer::DrawLayer(RefPtr<TRenderTargetTexture> Layer, uint8_t Opacity, const TScreenCamera& Camera) {
  // The reference is moved on, so this call does not hold the layer's target a second time.
  PostFilters->DrawLayer(std::move(Layer), Opacity, Camera);
}

void T3DDrawer::BeginBlurLayer() { PostFilters->BeginBlurLayer(); }

void T3DDrawer::EndBlurLayer(float Radius, bool WholeView) { PostFilters->EndBlurLayer(Radius, WholeView); }

void T3DDrawer::BeginMotionBlurFrame() { PostFilters->BeginMotionBlurFrame(); }

void T3DDrawer::AccumulateMotionBlur(double Weight1, double Weight2) {
  PostFilters->AccumulateMotionBlur(Weight1, Weight2);
}

void T3DDrawer::EndMotionBlurFrame() { PostFilters->EndMotionBlurFrame(); }

void T3DDrawer::DrawTransition(TDrawItem* SlideA, TDrawItem* SlideB, TTransitionState* State,
                               const TScreenCamera& Camera, const TFloatPoint& ContentSize) {
  Transitions->DrawTransition(SlideA, SlideB, State, Camera, ContentSize);
}

TEffController* T3DDrawer::RenderSlideToTile(TDrawItem* Slide, bool ExtendEdges, const TScreenCamera& Camera) {
  return Transitions->RenderSlideToTile(Slide, ExtendEdges, Camera);
}

void T3DDrawer::DrawMaskedItems(TDrawItem* Mask, TDrawItem* Content, TImage* Pattern, double Opacity, TMaskMode Mode,
                                const TFloatPoint& MapScale, const T3DPoint& ChromaShift) {
  Transitions->DrawMaskedItems(Mask, Content, Pattern, Opacity, Mode, MapScale, ChromaShift);
}

// Meant to follow a DrawItemDirect made with CaptureMode set, which leaves the finished frame
// unpresented.
RefPtr<TImage> T3DDrawer::CaptureScreen() { return CaptureScreenImage(*Screen, CaptureMode); }

}  // namespace app
