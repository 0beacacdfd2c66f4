// The draw items and the drawer: its set-up and frames, cameras and shader stack, the per-item
// pipeline with its passes and primitives, the whole-frame operations of the root item, the
// transitions and the masked items.
#include "render3d/DrawManager3D3.h"

#include <algorithm>
#include <cmath>

#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"
#include "render3d/Dev3DFilterPasses.h"
#include "render3d/Dev3DFilters2.h"
#include "render3d/Dev3DQuads.h"
#include "render3d/Dev3DShaderBlobs.h"

namespace app {

void TEffectItem::Draw(T3DDrawer*) {
  if (Filter) Filter->Draw(Tile);
}

void TSlideEffFilter::Dispose() {
  EffectItem.Reset();
  inherited::Dispose();
}

}  // namespace app

namespace app {

namespace {

constexpr uint32_t White = 0xFFFFFFFFu;
constexpr uint32_t OpaqueBlack = 0xFF000000u;
constexpr uint32_t FlatNormal = 0xFF8080FFu;  // the normal (0, 0, 1) of a flat map
// What mask mode 3 passes as 1 / softness when there is no softness: a hard edge at the
// threshold (mask values are 8-bit, so any slope far above 255 is a step).
constexpr float HardEdgeSlope = 1.0e6f;

constexpr T3DPoint UnitX{1, 0, 0}, UnitY{0, 1, 0};

TFloatRect WholeOf(const TCustomTexture* T) { return {0, 0, float(T->TexSize.X), float(T->TexSize.Y)}; }

uint32_t WhiteWithAlpha(int32_t A) { return uint32_t(A & 0xFF) << 24 | 0x00FFFFFFu; }

T3DPoint Along(const T3DPoint& P, const T3DPoint& V, float F) { return Point3DAddVector(P, ScaleVector3D(V, F)); }

// An integer that a float screen coordinate can be clamped to before truncation.
constexpr float CoordLimit = 1073741824.0f;
float ClampCoord(float V) { return std::clamp(V, -CoordLimit, CoordLimit); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Plain routines

TFloatRect LetterboxRect(const TFloatPoint& AspectSize, const TPoint& View) {
  const double VW = View.X, VH = View.Y;
  const double A = double(AspectSize.X) / AspectSize.Y, V = VW / VH;
  if (V < A) {
    const double H = VW * AspectSize.Y / AspectSize.X;
    return {0, float((VH - H) * 0.5), float(VW), float((VH + H) * 0.5)};
  }
  const double W = VH * AspectSize.X / AspectSize.Y;
  return {float((VW - W) * 0.5), 0, float((VW + W) * 0.5), float(VH)};
}

TPoint ShrinkToFit(const TPoint& Size, const TPoint& Bounds) {
  const double R = double(Size.X) / Size.Y, B = double(Bounds.X) / Bounds.Y;
  if (B < R) {
    const int32_t W = std::min(Size.X, Bounds.X);
    return {W, Round32(double(Size.Y) * W / Size.X)};
  }
  const int32_t H = std::min(Size.Y, Bounds.Y);
  return {Round32(double(Size.X) * H / Size.Y), H};
}

TPoint ScaleToFit(const TPoint& Size, const TPoint& Bounds) {
  const double R = double(Size.X) / Size.Y, B = double(Bounds.X) / Bounds.Y;
  if (B < R) return {Bounds.X, Round32(double(Size.Y) * Bounds.X / Size.X)};
  return {Round32(double(Size.X) * Bounds.Y / Size.Y), Bounds.Y};
}

uint32_t FadeColor(uint32_t Color, float Opacity) {
  if (!(Opacity < 100)) return Color;
  const float Product = float(Color >> 24) * Opacity;  // in Single precision, as the alpha is meant
  const uint32_t A = uint32_t(std::clamp(Trunc32(double(Product) * 0.01), 0, 255));
  return (Color & 0x00FFFFFFu) | A << 24;
}

TTexKey MakeTextureKey(const TImageDrawParams& Params) {
  TTexKey K;
  K.MipLevel = std::max(Params.MipLevel, 0);
  K.AtlasColumns = Params.AtlasColumns;
  K.AtlasRows = Params.AtlasRows;
  K.Atlas = Params.Atlas;
  K.Premultiplied = Params.Premultiplied;
  return K;
}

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

T3DDrawer::T3DDrawer(T3DScreen* AScreen) : Screen(AScreen) {
  Lock = New<TCriticalSection>();
  TextureSource = New<TTextureSource>(AScreen);
}

T3DDrawer::~T3DDrawer() = default;

void T3DDrawer::Dispose() {
  PassItems.clear();
  ShaderStack.clear();
  for (RefPtr<TShader>* S : {&UnsharpShader, &ColorGradingShader, &ColorGradeLinearShader, &ColorGradePremShader,
                             &ColorGradeLinearPremShader, &MotionBlurShader, &NormalMapShader, &ChromaMapShader,
                             &HeightMapShader, &Premul4Shader, &Premul3Shader, &PremulIntervalShader})
    S->Reset();
  BlurFilter.Reset();
  DirectionBlurFilter.Reset();
  NormalMapFilter.Reset();
  Effecter.Reset();  // holds the general pool without a reference
  SceneTarget.Reset();
  BlurLayerTarget.Reset();
  MotionAccum.Reset();
  MotionPrev.Reset();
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
  auto Make = [this](RefPtr<TShader>& S, int32_t Record, uint8_t Option, int32_t ParamCount) {
    if (!S) S = New<TShader>(Screen, DrawShaderCode(Record), Option, ParamCount);
  };
  Make(UnsharpShader, dsb_Unsharp, BlendPremultipliedAlpha, 2);
  Make(ColorGradingShader, dsb_ColorGrading, BlendStraightAlpha, 1);
  Make(ColorGradePremShader, dsb_ColorGradePrem, BlendPremultipliedAlpha, 1);
  if (!BlurFilter) BlurFilter = New<TBlurFilter>(Screen);
  if (!DirectionBlurFilter) DirectionBlurFilter = New<TDirectionBlurFilter>(Screen);
  if (!NormalMapFilter) NormalMapFilter = New<TNormalMapEnlargeFilter>(Screen);
  Make(ColorGradeLinearShader, dsb_ColorGradeLinear, BlendStraightAlpha, 1);
  Make(ColorGradeLinearPremShader, dsb_ColorGradeLinearPrem, BlendPremultipliedAlpha, 1);
  Make(MotionBlurShader, dsb_MotionBlur, BlendStraightAlpha, 1);
  Make(Premul4Shader, dsb_Premul4, BlendPremultipliedAlpha, 1);
  Make(Premul3Shader, dsb_Premul3, BlendStraightAlpha, 1);
  Make(PremulIntervalShader, dsb_PremulInterval, BlendStraightAlpha, 1);
  Make(HeightMapShader, dsb_HeightMap, BlendStraightAlpha, 1);
  Make(ChromaMapShader, dsb_ChromaMap, BlendStraightAlpha, 2);
  Make(NormalMapShader, dsb_NormalMap, BlendStraightAlpha, 1);
  UpdateView();
}

void T3DDrawer::UpdateView() {
  const TRect V = Screen->Camera.Viewport;
  ViewRect = {0, 0, V.Width(), V.Height()};
  EyePoint = {float((V.Left + V.Right) * 0.5), float((V.Top + V.Bottom) * 0.5), -float(V.Height())};
  if (!GeneralPool) GeneralPool = New<TRenderTargetManager>(true, false, true);
  if (!AccumPool) AccumPool = New<TRenderTargetManager>(true, true, false);
  GeneralPool->SetSize(ViewRect.Width(), ViewRect.Height());
  AccumPool->SetSize(ViewRect.Width(), ViewRect.Height());
  // Targets that waited unused for a while go: what a frame with many nested passes needed
  // does not stay for the whole show.
  const int32_t Now = Screen->FrameCount;
  GeneralPool->Trim(Now, RenderTargetIdleFrames);
  AccumPool->Trim(Now, RenderTargetIdleFrames);
  // The post filters take their premultiplied targets from the same pool as the passes.
  const auto Share = [this](TPostFilter* F) {
    F->Pool = GeneralPool;
    F->Prepare();
  };
  Share(BlurFilter);
  Share(DirectionBlurFilter);
  Share(NormalMapFilter);
  if (!Effecter) Effecter = CreateTransitionEffecter(Screen, GeneralPool);
  if (!Effecter) return;
  // Before the first item was drawn there is no current camera: the effecter's view would be
  // empty and a transition's first frame would show nothing. The screen's camera stands in.
  if (IsFloatRectEmpty(CurrentCamera.View)) CurrentCamera = Screen->Camera;
  const TRect& E = Effecter->EffectRect;
  if (!(E == ViewRect || (IsRectEmpty(E) && IsRectEmpty(ViewRect)))) Effecter->SetRect(ViewRect);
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

double T3DDrawer::GetViewScale() const {
  const TScreenCamera& C = CurrentCamera;
  return C.Size.X > 0 ? double(FloatRectWidth(C.View)) / C.Size.X : 1.0;
}

void T3DDrawer::ClearRect(uint32_t Color, const TRect& R) { Screen->ClearRect(Color, R); }

bool T3DDrawer::DrawItem(TDrawItem* Item, const TScreenCamera& Camera) {
  if (!Item) return false;
  const TScreenCamera Saved = Screen->Camera;
  CurrentCamera = Camera;
  ScopeExit Restore([this, &Saved] {
    CurrentCamera = Saved;
    Screen->SetCamera(Saved);
  });
  if (SceneTarget || Item->PassTarget)
    AspectSize = Item->UsesScreenAspect() ? TFloatPoint{float(ViewRect.Width()), float(ViewRect.Height())} : Camera.Size;
  Screen->SetCamera(Camera);
  SetEye(Camera.Size);
  return RenderItem(Item);
}

bool T3DDrawer::DrawItemDirect(TDrawItem* Item) {
  ++DrawDepth;
  ScopeExit Leave([this] { --DrawDepth; });
  if (DrawDepth > 1) {
    if (!IsDeviceReady()) return false;
    Item->Draw(this);
    return true;
  }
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
  if (IsDeviceReady()) Item->Draw(this);
  Ended = true;
  Screen->EndQuadBatch();
  return Screen->EndDraw(!CaptureMode);
}

TScreenCamera T3DDrawer::MakeTargetCamera(const TScreenCamera& Camera) const {
  TScreenCamera C = Camera;
  const TRect& V = Camera.Viewport;
  C.Viewport = {0, 0, V.Width(), V.Height()};
  C.Origin = {Camera.Origin.X - float(V.Left), Camera.Origin.Y - float(V.Top)};
  return C;
}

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
  SetFlatCamera(Screen, ViewRect, {X, Y, X + W, Y + H}, {0, 0, float(W), float(H)}, Origin, {0, 0},
                {float(W), float(H)});
}

void T3DDrawer::SetRectCamera(const TFloatRect& R, const TFloatPoint& Origin) { SetClipCamera(Screen, R, Origin); }

void T3DDrawer::SetShader(TShader* Shader) {
  if (Shader) ShaderStack.push_back(Shader);
  else if (!ShaderStack.empty()) ShaderStack.pop_back();
  TShader* Top = Shader ? Shader : (ShaderStack.empty() ? nullptr : ShaderStack.back());
  if (T3DRenderer* R = Screen->DrawingRenderer()) R->SetDrawOperator(Top ? Top->GetDeviceShader() : nullptr);
}

void T3DDrawer::SetShaderParam(int32_t Index, float A, float B, float C, float D) {
  const float V[4] = {A, B, C, D};
  if (T3DRenderer* R = Screen->DrawingRenderer()) R->SetShaderParam(Index, V);
}

void T3DDrawer::BindLuts(const TColorGradeRec& G) {
  T3DRenderer* R = Screen->DrawingRenderer();
  if (!R) return;
  if (G.Lut1) R->SetTexture(1, G.Lut1->GetDeviceTexture());
  if (G.Lut2) R->SetTexture(2, G.Lut2->GetDeviceTexture());
}

void T3DDrawer::UnbindLuts() {
  T3DRenderer* R = Screen->DrawingRenderer();
  if (!R) return;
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

void T3DDrawer::SetEye(const TFloatPoint& Size) { EyePoint = {Size.X * 0.5f, Size.Y * 0.5f, -Size.Y}; }

void T3DDrawer::UnsharpDraw(TRenderTargetTexture* X, const TFloatRect& L, float Amount, const TScreenCamera& Saved) {
  const float AW = float(TextureAllocSize(X->TexSize.X)), AH = float(TextureAllocSize(X->TexSize.Y));
  SetShader(UnsharpShader);
  SetShaderParam(0, 1 / AW, 1 / AH, 0, Amount / 100);
  SetShaderParam(1, (L.Left + 0.5f) / AW, (L.Top + 0.5f) / AH, (L.Right - 0.5f) / AW, (L.Bottom - 0.5f) / AH);
  SetViewCamera({float(Saved.Viewport.Left), float(Saved.Viewport.Top)});
  Screen->DrawTexture(X, {0, 0, 0}, {0, 0}, UnitX, UnitY, WholeOf(X));
  Screen->SetCamera(Saved);
  SetShader(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The per-item pipeline

bool T3DDrawer::RenderItem(TDrawItem* Item) {
  if (!Item->InPass) {
    const double B = Item->GetBlur();
    if (B >= 0.00001 || B < 0) {
      Item->InPass = true;
      ScopeExit Clear([Item] { Item->InPass = false; });
      if (B > 0) {
        PassItems.push_back(Item);
        ScopeExit Remove([this, Item] { std::erase(PassItems, Item); });
        Item->PassBounds = EmptyPassBounds;
        BlurPass(Item, (B / 1000) * GetViewScale());
      } else {
        SharpenPass(Item, -(B / 100) * GetViewScale());
      }
      return true;
    }
  }
  const bool Colorised = Item->IsNestedColorisation();
  const float Opacity = Item->GetOpacity();
  const bool Nested = (Item->IsNestedOpacity() && Opacity < 100) || Colorised;
  // An item of group opacity 0 draws nothing itself; the item decides that in its Draw.
  if (!Nested || (!(Opacity > 0) && !Colorised)) return DrawItemDirect(Item);
  return NestedPass(Item);
}

bool T3DDrawer::NestedPass(TDrawItem* Item) {
  const TScreenCamera S = Screen->Camera;
  RefPtr<TRenderTargetTexture> T = GeneralPool->Acquire(Screen);
  if (!PushTarget(T, 0)) return false;
  bool Result = false;
  {
    ScopeExit Pop([this] { PopTarget(); });
    const TScreenCamera C = MakeTargetCamera(S);
    CurrentCamera = C;
    Screen->SetCamera(C);
    SetEye(C.Size);
    ScopeExit Restore([this, &S] {
      CurrentCamera = S;
      Screen->SetCamera(S);
    });
    Result = DrawItemDirect(Item);
  }
  SetViewCamera({float(S.Viewport.Left), float(S.Viewport.Top)});
  const float Opacity = Item->GetOpacity();
  const uint32_t Color = Item->IsNestedOpacity() && Opacity < 100 ? WhiteWithAlpha(Trunc32(Opacity * 2.55)) : White;
  TShader* Grade = nullptr;
  if (Item->IsNestedColorisation()) {
    const TColorGradeRec G = Item->GetColorGrade(this);
    if (G.Mode != 0) {
      Grade = G.Mode == 1 ? ColorGradePremShader : ColorGradeLinearPremShader;
      SetShader(Grade);
      BindLuts(G);
      SetShaderParam(0, G.Amount, 0, 0, 0);
    }
  }
  TCustomTexture* One[1] = {T.Get()};
  const TFloatRect Rects[1] = {WholeOf(T)};
  Screen->DrawColoredQuad(One, 1, {0, 0, 0}, {0, 0}, UnitX, UnitY, Rects, Color, Color, Color, Color);
  if (Grade) {
    SetShader(nullptr);
    UnbindLuts();
  }
  Screen->SetCamera(S);
  return Result;
}

void T3DDrawer::BlurPass(TDrawItem* Item, double Radius) {
  Item->BlurCamera = Screen->Camera;
  RefPtr<TRenderTargetTexture> T = GeneralPool->Acquire(Screen);
  if (!PushTarget(T, 0)) return;
  {
    ScopeExit Pop([this] { PopTarget(); });
    DrawItem(Item, MakeTargetCamera(Item->BlurCamera));
  }
  const TFloatRect& V = Item->BlurCamera.View;
  const TFloatRect Clip{std::max(V.Left, 0.0f), std::max(V.Top, 0.0f), std::min(V.Right, float(ViewRect.Width())),
                        std::min(V.Bottom, float(ViewRect.Height()))};
  const int32_t M = Item->GetBlurMode();
  const bool ScreenAspect = Item->UsesScreenAspect();
  // An item that drew nothing leaves nothing to blur (and its bounds have no size to work with).
  if (IsRectEmpty(Item->PassBounds)) {
    Screen->SetCamera(Item->BlurCamera);
    return;
  }
  if (M < 2) {
    BlurFilter->SetParams(Radius, Item->PassBounds, Clip, M == 1, ScreenAspect);
    BlurFilter->Apply(T, Item->BlurCamera);
  } else {
    if (M <= 5) {
      static constexpr uint8_t Kinds[4] = {BlurKindHexBokeh, BlurKindDirectional, BlurKindHexBox, BlurKindHexBox2};
      DirectionBlurFilter->SetParams(Radius, Item->PassBounds, Clip, Kinds[M - 2], Item->GetBlurParam(),
                                     Item->GetBlurAngle(), M <= 3, ScreenAspect);
    }
    DirectionBlurFilter->Apply(T, Item->BlurCamera);  // modes above 5: with the last parameters
  }
  Screen->SetCamera(Item->BlurCamera);
}

void T3DDrawer::SharpenPass(TDrawItem* Item, double Amount) {
  Item->SharpenCamera = Screen->Camera;
  RefPtr<TRenderTargetTexture> T = GeneralPool->Acquire(Screen);
  Item->PassTarget = T;
  ScopeExit Forget([Item] { Item->PassTarget = nullptr; });
  if (!PushTarget(T, 0)) return;
  {
    ScopeExit Pop([this] { PopTarget(); });
    DrawItem(Item, MakeTargetCamera(Item->SharpenCamera));
  }
  const TFloatRect L = LetterboxRect(AspectSize, {ViewRect.Width(), ViewRect.Height()});
  UnsharpDraw(T, L, float(Amount), Item->SharpenCamera);
}

void T3DDrawer::ExtendPassBounds(const T3DBasis& Basis, const TFloatPoint& Pos, const T3DPoint& AX,
                                 const T3DPoint& AY, const TFloatRect& R) {
  if (PassItems.empty() && !BlurLayerTarget) return;
  const TScreenCamera& C = CurrentCamera;
  const float SX = FloatRectWidth(C.View) / C.Size.X, SY = FloatRectHeight(C.View) / C.Size.Y;
  const float Xs[4] = {R.Left, R.Left, R.Right, R.Right}, Ys[4] = {R.Bottom, R.Top, R.Bottom, R.Top};
  float MinX = 0, MinY = 0, MaxX = 0, MaxY = 0, MinZ = 0;
  for (int32_t I = 0; I < 4; ++I) {
    const T3DPoint P = Along(Along(Basis.Origin, AX, Xs[I] - Pos.X), AY, Ys[I] - Pos.Y);
    TFloatPoint S;
    if (P.Z <= EyePoint.Z) {
      // At or behind the eye: the corner lies somewhere towards the view's edge.
      S.X = float(P.X > EyePoint.X ? ViewRect.Right : ViewRect.Left);
      S.Y = float(P.Y > EyePoint.Y ? ViewRect.Bottom : ViewRect.Top);
    } else {
      const TFloatPoint Q = ProjectPointToScreen(P, EyePoint, 0.5);
      S = {C.View.Left + Q.X * SX, C.View.Top + Q.Y * SY};
    }
    MinX = I == 0 ? S.X : std::min(MinX, S.X);
    MinY = I == 0 ? S.Y : std::min(MinY, S.Y);
    MaxX = I == 0 ? S.X : std::max(MaxX, S.X);
    MaxY = I == 0 ? S.Y : std::max(MaxY, S.Y);
    MinZ = I == 0 ? P.Z : std::min(MinZ, P.Z);
  }
  const float ZC = std::max(EyePoint.Z, std::min(0.0f, MinZ));
  const double K = EyePoint.Z != 0 ? double(ZC) / EyePoint.Z : 0.0;
  const int32_t L = Trunc32(ClampCoord(MinX)), T = Trunc32(ClampCoord(MinY));
  const int32_t Rt = Ceil32(ClampCoord(MaxX)), B = Ceil32(ClampCoord(MaxY));
  auto Widen = [&](TRect& Bounds) {
    TRect N;
    N.Left = std::max(0, std::min(Bounds.Left, L));
    N.Top = std::max(0, std::min(Bounds.Top, T));
    N.Right = std::min(ViewRect.Right, std::max(Bounds.Right, Rt));
    N.Bottom = std::min(ViewRect.Bottom, std::max(Bounds.Bottom, B));
    N.Left = Round32((1 - K) * N.Left);
    N.Top = Round32((1 - K) * N.Top);
    N.Right += Round32((ViewRect.Right - N.Right) * K);
    N.Bottom += Round32((ViewRect.Bottom - N.Bottom) * K);
    Bounds = N;
  };
  for (TDrawItem* Item : PassItems) Widen(Item->PassBounds);
  if (BlurLayerTarget) Widen(BlurBounds);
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

void ApplyImageDrawParams(TMultiTexture6* I, const TImageDrawParams& Params) {
  I->Opacity = std::clamp(Round32(Params.Opacity * 2.55), 0, 255);
  I->PointFilter = Params.Filtering == fm_Nearest;
  I->MipMapped = true;
  I->MipLodBias = Params.ItemValue1;
  I->Antialias = Params.Antialias;
}

}  // namespace

void T3DDrawer::DrawImage(TImage* Image, const T3DPoint& Origin, const TFloatPoint& Pos, const T3DPoint& AxisX,
                          const T3DPoint& AxisY, const TImageDrawParams& Params) {
  if (!Image) return;
  TCustomTexture* Tx = SceneTextureOf(Image);
  TMultiTexture6* I = nullptr;
  const bool NoSource = IsFloatRectEmpty(Params.SourceRect);
  TFloatPoint P;
  T3DPoint AX, AY;
  TFloatRect Src;
  uint32_t Color = White;
  if (Tx) {
    Color = WhiteWithAlpha(Trunc32(Params.Opacity * 2.55));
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
    const float M = std::ldexp(1.0f, Key.MipLevel);
    I = TextureSource->GetTexture(Image, Key);
    if (!I) return;
    I->Tinted = Params.Tinted || Params.ColorGrade.Mode != 0;
    I->Tint = Params.TintColor;
    ApplyImageDrawParams(I, Params);
    const TFloatRect& R = Params.SourceRect;
    Src = NoSource ? RectToFloatRect(I->SourceRect) : TFloatRect{R.Left / M, R.Top / M, R.Right / M, R.Bottom / M};
    P = {Pos.X / M, Pos.Y / M};
    AX = ScaleVector3D(AxisX, M);
    AY = ScaleVector3D(AxisY, M);
  }
  T3DBasis Basis;
  Basis.Init(Origin, AX, AY, CrossProduct3D(AX, AY));
  ExtendPassBounds(Basis, P, AX, AY, Src);

  // A picture with alpha is uploaded premultiplied whatever its own form (TextureUploadFormat).
  const bool Prem = Params.Premultiplied || (Tx && Tx->Premultiplied) || (I && I->Premultiplied);
  const TColorGradeRec& G = Params.ColorGrade;
  TShader* Shader = nullptr;
  if (G.Mode != 0) {
    Shader = G.Mode == 1 ? (Prem ? ColorGradePremShader : ColorGradingShader)
                         : (Prem ? ColorGradeLinearPremShader : ColorGradeLinearShader);
    SetShader(Shader);
    BindLuts(G);
    SetShaderParam(0, G.Amount, 0, 0, 0);
  } else if (Prem) {
    Shader = Premul4Shader;
    SetShader(Shader);
  } else if (Params.RenderMode == 2) {
    Shader = HeightMapShader;
    SetShader(Shader);
    SetShaderParam(0, 1.0f / float(GeneralPool->Size.X), 1.0f / float(GeneralPool->Size.Y), 0, 0);
  }
  ScopeExit Pop([this, Shader, &G] {
    if (!Shader) return;
    SetShader(nullptr);
    if (G.Mode != 0) UnbindLuts();
  });

  TCustomTexture* One[1] = {Tx};
  if (Tx && Params.Antialias) {
    TQuadGrid Grid;
    BuildAntialiasedQuad(Screen, Grid, Basis, P, EyePoint, Src, 15);
    Screen->DrawAntialiasedQuad(One, 1, Grid, Color, Color, Color, Color, 15);
  } else if (Tx) {
    const TFloatRect Rects[1] = {Src};
    Screen->DrawColoredQuad(One, 1, Basis.Origin, P, AX, AY, Rects, Color, Color, Color, Color);
  } else {
    I->Draw(Basis, P, EyePoint, Src);
  }
}

void T3DDrawer::MarkTextureChanged(TImage* Image, const TImageDrawParams& Params) {
  if (!TextureSource || !Image) return;
  TMultiTexture6* I = TextureSource->GetTexture(Image, MakeTextureKey(Params));
  if (!I) return;
  I->MipMapped = true;
  I->PrepareDevice();
}

void T3DDrawer::DrawBox(const T3DPoint& Origin, const TFloatPoint& Pos, const T3DPoint& AxisX, const T3DPoint& AxisY,
                        const TBoxDrawParams& Box) {
  if (Box.Opacity <= 0) return;  // a NaN draws
  const T3DPoint P1 = Along(Along(Origin, AxisX, -Pos.X), AxisY, -Pos.Y);
  const T3DPoint AX = ScaleVector3D(AxisX, Box.Width), AY = ScaleVector3D(AxisY, Box.Height);
  const T3DPoint P2 = AddVectors3D(P1, AX), P3 = AddVectors3D(P1, AY), P4 = AddVectors3D(P2, AY);
  T3DBasis Basis;
  Basis.Init(P1, AX, AY, CrossProduct3D(AX, AY));
  ExtendPassBounds(Basis, {0, 0}, AX, AY, {0, 0, 1, 1});
  uint32_t C[4];
  const bool Known = BoxCornerColors(Box.FillMode, FadeColor(Box.Color1, Box.Opacity),
                                     FadeColor(Box.Color2, Box.Opacity), C);
  APP_ASSERT(Known, u"");
  const uint8_t Flags = (Box.EdgeAntialias[0] ? QuadEdgeLeft : 0) | (Box.EdgeAntialias[1] ? QuadEdgeTop : 0) |
                        (Box.EdgeAntialias[2] ? QuadEdgeRight : 0) | (Box.EdgeAntialias[3] ? QuadEdgeBottom : 0);
  const TColorGradeRec& G = Box.ColorGrade;
  if (Flags == 0 && G.Mode == 0) {
    Screen->FillQuad(P1, P2, P3, P4, C[0], C[1], C[2], C[3]);
    return;
  }
  if (!BoxAntialiaser) BoxAntialiaser = New<TBoxAntialiaser>(Screen);
  if (G.Mode != 0) {
    SetShader(G.Mode == 1 ? ColorGradePremShader : ColorGradeLinearPremShader);
    BindLuts(G);
    SetShaderParam(0, G.Amount, 0, 0, 0);
  }
  ScopeExit Pop([this, &G] {
    if (G.Mode == 0) return;
    SetShader(nullptr);
    UnbindLuts();
  });
  BoxAntialiaser->Draw(P1, EyePoint, AX, AY, C[0], C[1], C[2], C[3], Flags);
}

void T3DDrawer::FillParallelogram(const TFloatPoint& P0, const TFloatPoint& P1, const TFloatPoint& P2, uint32_t Color) {
  TBoxDrawParams Box = DefaultBoxParams;
  Box.Color1 = Color;
  Box.Opacity = float(Color >> 24) / 255 * 100;
  DrawBox({P0.X, P0.Y, 0}, {0, 0}, {P1.X - P0.X, P1.Y - P0.Y, 0}, {P2.X - P0.X, P2.Y - P0.Y, 0}, Box);
}

void T3DDrawer::DrawFrameBorder(const T3DPoint (&Placement)[3], const TFloatPoint& Pos, const TFloatPoint& Border,
                                const TFloatPoint& Size, uint32_t Color, float Opacity, bool Antialias) {
  if (Border.X <= 0 || Border.Y <= 0) return;  // a NaN draws
  TBoxDrawParams Box = DefaultBoxParams;
  Box.Color1 = Color;
  Box.Opacity = Opacity;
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
  const float Inner = Size.X - 2 * Border.X;
  Strip({Pos.X - Border.X, Pos.Y}, Inner, Border.Y, false, true, false, false);
  Strip({Pos.X - Border.X, Pos.Y - Size.Y + Border.Y}, Inner, Border.Y, false, false, false, true);
}

// ---------------------------------------------------------------------------------------------
// Whole-frame operations

void T3DDrawer::BeginSceneTarget() {
  SceneCamera = Screen->Camera;
  SceneTarget = GeneralPool->Acquire(Screen);
  if (!PushTarget(SceneTarget, 0)) SceneTarget.Reset();
}

void T3DDrawer::EndSceneTarget(float Amount) {
  if (!SceneTarget) return;  // nothing was pushed
  RefPtr<TRenderTargetTexture> T = std::move(SceneTarget);
  PopTarget();
  UnsharpDraw(T, LetterboxRect(AspectSize, {ViewRect.Width(), ViewRect.Height()}), Amount, SceneCamera);
  Screen->SetCamera(SceneCamera);
}

void T3DDrawer::FillOutsideView(TFColor Color) {
  const TRect& V = Screen->Camera.Viewport;
  const TRect Outer{V.Left - 1, V.Top - 1, V.Right + 1, V.Bottom + 1};
  const TRect Inner = MoveRect(GetViewRect(), {V.Left, V.Top});
  const uint32_t C = 0xFF000000u | uint32_t(Color.R) << 16 | uint32_t(Color.G) << 8 | Color.B;
  const TRect Bars[4] = {{Outer.Left, Outer.Top, Outer.Right, Inner.Top},
                         {Outer.Left, Inner.Top, Inner.Left, Inner.Bottom},
                         {Inner.Right, Inner.Top, Outer.Right, Inner.Bottom},
                         {Outer.Left, Inner.Bottom, Outer.Right, Outer.Bottom}};
  for (const TRect& B : Bars)
    if (!IsRectEmpty(B)) Screen->ClearRect(C, B);
}

RefPtr<TRenderTargetTexture> T3DDrawer::BeginLayer() {
  RefPtr<TRenderTargetTexture> T = GeneralPool->Acquire(Screen);
  const bool Pushed = PushTarget(T, 0);
  LayerPushes.push_back(Pushed);
  return Pushed ? T : nullptr;
}

void T3DDrawer::EndLayer() {
  if (LayerPushes.empty()) return;
  const bool Pushed = LayerPushes.back();
  LayerPushes.pop_back();
  if (Pushed) PopTarget();
}

void T3DDrawer::DrawLayer(RefPtr<TRenderTargetTexture> Layer, uint8_t Opacity, const TScreenCamera& Camera) {
  if (!Layer) return;
  const uint8_t Kept = Layer->Opacity;
  Layer->Opacity = Opacity;
  SetViewCamera({float(Camera.Viewport.Left), float(Camera.Viewport.Top)});
  SetShader(Premul4Shader);
  Screen->DrawTexture(Layer, {0, 0, 0}, {0, 0}, UnitX, UnitY, WholeOf(Layer));
  SetShader(nullptr);
  Layer->Opacity = Kept;
}

void T3DDrawer::BeginBlurLayer() {
  if (BlurLayerTarget) return;
  BlurBounds = EmptyPassBounds;
  BlurLayerCamera = Screen->Camera;
  BlurLayerTarget = GeneralPool->Acquire(Screen);
  if (!PushTarget(BlurLayerTarget, 0)) {
    BlurLayerTarget.Reset();
    return;
  }
  CurrentCamera = MakeTargetCamera(BlurLayerCamera);
  Screen->SetCamera(CurrentCamera);
}

void T3DDrawer::EndBlurLayer(float Radius, bool WholeView) {
  if (!BlurLayerTarget) return;
  PopTarget();
  const TFloatRect& V = BlurLayerCamera.View;
  const float VW = float(ViewRect.Width()), VH = float(ViewRect.Height());
  const TFloatRect Clip = WholeView ? TFloatRect{0, 0, VW, VH}
                                    : TFloatRect{std::max(V.Left, 0.0f), std::max(V.Top, 0.0f),
                                                 std::min(V.Right, VW), std::min(V.Bottom, VH)};
  CurrentCamera = BlurLayerCamera;
  if (!IsRectEmpty(BlurBounds)) {  // nothing drawn in the layer: nothing to blur
    BlurFilter->SetParams(Radius * GetViewScale(), BlurBounds, Clip, false, false);
    BlurFilter->Apply(BlurLayerTarget, BlurLayerCamera);
  }
  Screen->SetCamera(BlurLayerCamera);
  BlurLayerTarget.Reset();
}

void T3DDrawer::BeginMotionBlurFrame() {
  MotionCamera = Screen->Camera;
  MotionAccum = AccumPool->Acquire(Screen);
  if (!PushTarget(MotionAccum, OpaqueBlack)) MotionAccum.Reset();
}

void T3DDrawer::AccumulateMotionBlur(double Weight1, double Weight2) {
  if (!MotionAccum) return;
  RefPtr<TRenderTargetTexture> T = AccumPool->Acquire(Screen);
  if (!PushTarget(T, OpaqueBlack)) return;
  if (!MotionPrev) {
    MotionPrev = AccumPool->Acquire(Screen);
    if (PushTarget(MotionPrev, OpaqueBlack)) PopTarget();
  }
  SetShader(MotionBlurShader);
  SetShaderParam(0, float(Weight1), float(Weight2), 0, 0);
  SetViewCamera({float(MotionCamera.Viewport.Left), float(MotionCamera.Viewport.Top)});
  TCustomTexture* Two[2] = {MotionPrev.Get(), MotionAccum.Get()};
  const TFloatRect Rects[2] = {WholeOf(MotionPrev), WholeOf(MotionAccum)};
  Screen->DrawColoredQuad(Two, 2, {0, 0, 0}, {0, 0}, UnitX, UnitY, Rects, White, White, White, White);
  SetShader(nullptr);
  PopTarget();
  MotionPrev = std::move(T);  // the previous result goes back to its pool
}

void T3DDrawer::EndMotionBlurFrame() {
  if (!MotionAccum) return;
  PopTarget();
  RefPtr<TRenderTargetTexture> Result = MotionPrev ? std::move(MotionPrev) : std::move(MotionAccum);
  MotionAccum.Reset();
  MotionPrev.Reset();
  SetViewCamera({float(MotionCamera.Viewport.Left), float(MotionCamera.Viewport.Top)});
  Screen->DrawTexture(Result, {0, 0, 0}, {0, 0}, UnitX, UnitY, WholeOf(Result));
}

RefPtr<TImage> T3DDrawer::CaptureScreen() {
  const TRect R = Screen->DrawDevice ? Screen->DrawDevice->Rect : Screen->Rect;
  RefPtr<TSysBitmap> Bitmap = CreateSysBitmap(std::max(R.Width(), 1), std::max(R.Height(), 1), PixelFormatR8G8B8);
  if (CaptureMode) {
    T3DSurface* Back = nullptr;
    T3DRenderer* R = Screen->DrawingRenderer();
    const bool Read = R && R->GetBackBuffer(Back) && Back && Back->ReadToBitmap(Bitmap);
    if (!Read) return nullptr;
  }
  return ImageFromBitmap ? ImageFromBitmap(Bitmap, u"") : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Transitions

void T3DDrawer::TileCallback(const TRect&) {
  if (TileSlide) DrawItem(TileSlide, TileCamera);
}

TEffController* T3DDrawer::RenderSlideToTile(TDrawItem* Slide, bool ExtendEdges, const TScreenCamera& Camera) {
  TileSlide = Slide;
  TileCamera = MakeTargetCamera(Camera);
  ScopeExit Forget([this] { TileSlide = nullptr; });
  return Effecter->RenderSlide(BindMethod<&T3DDrawer::TileCallback>(this), ExtendEdges);
}

void T3DDrawer::DrawTransition(TDrawItem* SlideA, TDrawItem* SlideB, TTransitionState* State,
                               const TScreenCamera& Camera, const TFloatPoint& ContentSize) {
  const TRect& V = Camera.Viewport;
  TScreenCamera CamB = Camera;
  CamB.Size = ContentSize;
  CamB.Origin = {float(V.Left) + (float(V.Width()) - ContentSize.X) * 0.5f,
                 float(V.Top) + (float(V.Height()) - ContentSize.Y) * 0.5f};
  if (!State) {
    DrawItem(SlideA, Camera);
    return;
  }
  if (!SlideA || !SlideB) {  // nothing to change between: the slide there is drawn as it stands
    DrawItem(SlideB ? SlideB : SlideA, SlideB ? CamB : Camera);
    return;
  }
  const TFloatRect& View = Camera.View;
  const TRect R{Round32(View.Left), Round32(View.Top), Round32(View.Right), Round32(View.Bottom)};
  TDrawFilter* F = State->Filter;
  const bool Keep = F && (Is<TSlideEffFilter>(F) || F->TargetRect == R ||
                          (IsRectEmpty(F->TargetRect) && IsRectEmpty(R)));
  if (!Keep) {
    State->Filter.Reset();
    State->Filter = State->CreateFilter(R, SlideB);
    if (State->Filter) State->Filter->TargetRect = R;
    F = State->Filter;
  }
  if (F) F->SetPosition(float(State->Position));
  // Without the effecter (no transition library) a filter has nothing to draw through.
  if (!F || !Effecter || State->Position < 0 || State->Position >= F->Duration) {
    DrawItem(SlideB, CamB);
    return;
  }
  RefPtr<TDrawFilter> Hold = F;  // a slide's drawing must not free the filter under us
  if (auto* SF = dynamic_cast<TSlideEffFilter*>(F)) DrawSlideEffect(SF, SlideA, SlideB, Camera, CamB, R, ContentSize);
  else DrawFilteredSlides(F, SlideA, SlideB, Camera, CamB);
}

void T3DDrawer::DrawSlideEffect(TSlideEffFilter* SF, TDrawItem* SlideA, TDrawItem* SlideB,
                                const TScreenCamera& Camera, const TScreenCamera& CamB, const TRect& R,
                                const TFloatPoint& ContentSize) {
  Effecter->AcquireTargets(true);
  ScopeExit Release([this] { Effecter->ReleaseTargets(); });
  {
    SlideA->SlideEffectMode = SlideB->SlideEffectMode = SF->SlideMode;
    RenderingSlideTargets = true;
    ScopeExit Done([this, SlideA, SlideB] {
      TileSlide = nullptr;
      RenderingSlideTargets = false;
      SlideA->SlideEffectMode = SlideB->SlideEffectMode = 0;
    });
    TileSlide = SlideA;
    TileCamera = MakeTargetCamera(Camera);
    TileCamera.View = {0, 0, float(R.Width()), float(R.Height())};
    Effecter->RenderToTarget(BindMethod<&T3DDrawer::TileCallback>(this));
    Effecter->SwapSlides();
    TileSlide = SlideB;
    TileCamera = MakeTargetCamera(CamB);
    Effecter->RenderToTarget(BindMethod<&T3DDrawer::TileCallback>(this));
    Effecter->SwapSlides();
  }
  SF->SetProgress(float(SF->Progress()));
  SF->CopyBackground(SlideA, SlideB);
  SF->AttachSlideTargets(Effecter);
  ScopeExit Detach([SF] { SF->DetachSlideTargets(); });
  // An effect area without size keeps the last scale rather than dividing by zero.
  if (R.Width() > 0) ScaleX = double(ContentSize.X) / R.Width();
  if (R.Height() > 0) ScaleY = double(ContentSize.Y) / R.Height();
  if (SF->EffectItem) DrawItem(SF->EffectItem, CamB);
}

void T3DDrawer::DrawFilteredSlides(TDrawFilter* F, TDrawItem* SlideA, TDrawItem* SlideB, const TScreenCamera& Camera,
                                   const TScreenCamera& CamB) {
  RefPtr<TEffectItem> E = New<TEffectItem>();
  E->Filter = F;
  Effecter->AcquireTargets(false);
  ScopeExit Release([this] { Effecter->ReleaseTargets(); });
  auto Show = [&](TDrawItem* X, const TScreenCamera& C) {
    E->Tile = RenderSlideToTile(X, F->ExtendEdges, C);
    DrawItem(E, MakeCenteredCamera(C));
  };
  const bool Late = !(F->Progress() < 0.5);  // a NaN counts as late
  const bool Reversed = F->Reverse;
  const float Half = F->Duration * 0.5f;
  switch (F->SlideOrder()) {
    case TSlideOrder::Flip:
      if (!Late) {
        Show(Reversed ? SlideB : SlideA, Reversed ? CamB : Camera);
        (Reversed ? SlideA : SlideB)->PrepareFrame(this, Half, Half);
      } else {
        Show(Reversed ? SlideA : SlideB, Reversed ? Camera : CamB);
      }
      break;
    case TSlideOrder::Swap:
      if (Late != Reversed) {
        Show(SlideA, Camera);
        Show(SlideB, CamB);
      } else {
        Show(SlideB, CamB);
        Show(SlideA, Camera);
      }
      break;
    case TSlideOrder::Push:
      if (Reversed) {
        DrawItem(SlideB, CamB);
        Show(SlideA, Camera);
        break;
      }
      E->Tile = RenderSlideToTile(SlideA, F->ExtendEdges, Camera);
      {
        F->MirrorSlide();
        ScopeExit Restore([F] { F->MirrorSlide(); });
        DrawItem(E, MakeCenteredCamera(Camera));
      }
      Show(SlideB, CamB);
      break;
    case TSlideOrder::Overlay:
      if (Reversed) {
        DrawItem(SlideB, CamB);
        Show(SlideA, Camera);
      } else {
        DrawItem(SlideA, Camera);
        Show(SlideB, CamB);
      }
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Masked items

void T3DDrawer::DrawMaskedItems(TDrawItem* Mask, TDrawItem* Content, TImage* Pattern, double Opacity, int32_t Mode,
                                const TFloatPoint& MapScale, const T3DPoint& ChromaShift) {
  if (GetDeviceLevel() == 0) return;
  const TScreenCamera S = Screen->Camera;
  const TFloatPoint ViewOrigin{float(S.Viewport.Left), float(S.Viewport.Top)};
  RefPtr<TRenderTargetTexture> C = GeneralPool->Acquire(Screen);
  if (!PushTarget(C, 0)) return;
  {
    ScopeExit Pop([this] { PopTarget(); });
    const int32_t PW = Pattern ? Pattern->Params.Width : 0, PH = Pattern ? Pattern->Params.Height : 0;
    if (PW > 0 && PH > 0) {  // a pattern without size is left out
      SetViewCamera({0, 0});
      const int32_t LastI = (C->TexSize.X - 1) / PW + 1, LastJ = (C->TexSize.Y - 1) / PH + 1;
      for (int32_t I = 0; I <= LastI; ++I)
        for (int32_t J = 0; J <= LastJ; ++J)
          DrawImage(Pattern, {float(PW * I), float(PH * J), 0}, {0, 0}, UnitX, UnitY, DefaultDrawParams);
    }
    DrawItem(Content, MakeTargetCamera(S));
  }
  RefPtr<TRenderTargetTexture> M = (Mode == 3 ? AccumPool : GeneralPool)->Acquire(Screen);
  T3DTexture* MaskDevice = M->GetDeviceTexture();
  if (!MaskDevice) return;
  Screen->SetRenderTarget(MaskDevice, 0, 0, Mode > 0);
  Screen->Clear(Mode == 0 || Mode == 3 ? OpaqueBlack : FlatNormal, true);
  {
    ScopeExit Pop([this] { PopTarget(); });
    DrawItem(Mask, MakeTargetCamera(S));
  }
  bool Selected = false;
  ScopeExit Restore([this, &S, &Selected] {
    if (Selected) SetShader(nullptr);
    Screen->SetCamera(S);
  });
  auto Select = [this, &Selected](TShader* Shader) {
    SetShader(Shader);
    Selected = true;
  };
  uint32_t Color = White;
  if (Mode == 1 || Mode == 2) {
    const float VW = float(ViewRect.Width()), VH = float(ViewRect.Height());
    const TFloatRect& V = S.View;
    const bool ScreenAspect = Content->UsesScreenAspect();
    if (ScreenAspect) {
      // What lies outside the view is shown undisplaced.
      const TFloatRect Strips[4] = {{0, 0, V.Left, VH}, {V.Left, 0, V.Right, V.Top}, {V.Right, 0, VW, VH},
                                    {V.Left, V.Bottom, V.Right, VH}};
      for (const TFloatRect& Strip : Strips) {
        if (IsFloatRectEmpty(Strip)) continue;
        SetRectCamera(Strip, ViewOrigin);
        Screen->DrawTexture(C, {0, 0, 0}, {0, 0}, UnitX, UnitY, WholeOf(C));
      }
    }
    const float SX = FloatRectWidth(V) * (MapScale.X / float(C->TexSize.X)) / S.Size.X;
    const float SY = FloatRectHeight(V) * (MapScale.Y / float(C->TexSize.Y)) / S.Size.Y;
    const TFloatRect Clip{std::max(V.Left, 0.0f), std::max(V.Top, 0.0f), std::min(V.Right, VW), std::min(V.Bottom, VH)};
    RefPtr<TRenderTargetTexture> E = GeneralPool->Acquire(Screen);
    if (!PushTarget(E, 0)) return;
    {
      ScopeExit Pop([this] { PopTarget(); });
      NormalMapFilter->SetParams(std::max(float(C->TexSize.Y) * SY, float(C->TexSize.X) * SX), ViewRect, Clip);
      NormalMapFilter->Apply(C, MakeTargetCamera(S));
    }
    C = std::move(E);
    if (ScreenAspect) SetRectCamera(Clip, ViewOrigin);
    else SetViewCamera(ViewOrigin);
    Select(Mode == 1 ? NormalMapShader : ChromaMapShader);
    SetShaderParam(0, SX, SY, 0, 0);
    if (Mode == 2) SetShaderParam(1, ChromaShift.X, ChromaShift.Y, ChromaShift.Z, 0);
    Color = WhiteWithAlpha(Round32(Opacity * 2.55));
  } else {
    if (Mode == 0) {
      Select(Premul3Shader);
      Color = WhiteWithAlpha(Round32(Opacity * 2.55));
    } else {
      const double O = MapScale.X * 0.01, F = Opacity * 0.01;
      const double T = 1 - (1 + O) * F;
      const double Slope = 1 / O;
      Select(PremulIntervalShader);
      SetShaderParam(0, float(T), float(T + O), std::isfinite(float(Slope)) ? float(Slope) : HardEdgeSlope, 0);
    }
    SetViewCamera(ViewOrigin);
  }
  TCustomTexture* Two[2] = {M.Get(), C.Get()};
  const TFloatRect Rects[2] = {WholeOf(M), WholeOf(C)};
  Screen->DrawColoredQuad(Two, 2, {0, 0, 0}, {0, 0}, UnitX, UnitY, Rects, Color, Color, Color, Color);
}

}  // namespace app
