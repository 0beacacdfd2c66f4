// The per-item pipeline: blur, sharpen, group opacity and colour grade; the pass bounds.
#include "render3d/DrawerItemPasses.h"

#include <algorithm>

#include "foundation/kvRectUtils.h"
#include "render3d/Dev3DFilters2.h"
#include "render3d/Dev3DQuads.h"
#include "render3d/DrawerPostFilters.h"
#include "render3d/DrawerSupport.h"

namespace app {

using namespace drawer;

namespace {

// Sends an item down one of four routes: blur, sharpening, composition in a target, or a direct
// draw. The first three draw it into a pooled target and then put that target's picture on the
// screen under the camera that was set before. InPass marks an item whose blur or sharpening runs,
// so RenderItem, when reached again for it, goes straight to the opacity and grade test. While a
// blur runs the item is also in PassItems, and ExtendPassBounds widens its PassBounds, which
// BlurPass reads once the drawing is done.
T3DPoint Along(const T3DPoint& P, const T3DPoint& V, float F) { return Point3DAddVector(P, ScaleVector3D(V, F)); }

// An integer that a float screen coordinate can be clamped to before truncation.
constexpr float CoordLimit = 1073741824.0f;
// The limit is 2 to the power 30, which a float holds exactly and a 32-bit integer has room for.
float ClampCoord(float V) { return std::clamp(V, -CoordLimit, CoordLimit); }

}  // namespace

bool TDrawerItemPasses::RenderItem(TDrawItem* Item) {
  if (!Item->InPass) {
    // Above zero is blur and below it sharpening; from 0 up to 0.00001 counts as neither. At view
    // scale 2, a value of 50 gives a radius of 50 / 1000 * 2 = 0.1, and -50 gives a sharpening
    // amount of 50 / 100 * 2 = 1.
    const double B = Item->GetBlur();
    if (B >= 0.00001 || B < 0) {
      Item->InPass = true;
      ScopeExit Clear([Item] { Item->InPass = false; });
      if (B > 0) {
        PassItems.push_back(Item);
        ScopeExit Remove([this, Item] { std::erase(PassItems, Item); });
        // Must come before the drawing: ExtendPassBounds joins new quads to what is already here,
        // so old bounds would stay in.
        Item->PassBounds = EmptyPassBounds;
        BlurPass(Item, (B / 1000) * Drawer.GetViewScale());
      } else {
        SharpenPass(Item, -(B / 100) * Drawer.GetViewScale());
      }
      return true;
    }
  }
  const bool Colorised = Item->IsNestedColorisation();
  const float Opacity = Item->GetOpacity();
  // A grade takes the nested pass at whatever opacity. Without one, only an opacity above 0 and
  // below 100 does.
  const bool Nested = (Item->IsNestedOpacity() && Opacity < 100) || Colorised;
  // An item of group opacity 0 draws nothing itself; the item decides that in its Draw.
  if (!Nested || (!(Opacity > 0) && !Colorised)) return Drawer.DrawItemDirect(Item);
  return NestedPass(Item);
}

bool TDrawerItemPasses::NestedPass(TDrawItem* Item) {
  T3DScreen* Screen = Drawer.Screen;
  // A copy, not a reference: the screen's camera is replaced below and this one has to be put
  // back.
  const TScreenCamera S = Screen->Camera;
  RefPtr<TRenderTargetTexture> T = Drawer.GeneralPool->Acquire(Screen);
  bool Result = false;
  {
    TTargetScope Into(Drawer, T, 0);
    if (!Into) return false;
    const TScreenCamera C = Drawer.MakeTargetCamera(S);
    Drawer.CurrentCamera = C;
    Screen->SetCamera(C);
    Drawer.SetEye(C.Size);
    // Declared after Into, so it runs first on leaving the block: the cameras are restored while
    // the target is still pushed, then the target is popped.
    ScopeExit Restore([this, Screen, &S] {
      Drawer.CurrentCamera = S;
      Screen->SetCamera(S);
    });
    Result = Drawer.DrawItemDirect(Item);
  }
  Drawer.SetViewCamera({float(S.Viewport.Left), float(S.Viewport.Top)});
  const float Opacity = Item->GetOpacity();
  // Opacity is applied once, to the finished picture, so overlapping parts of the item don't show
  // through each other. An opacity of 50 gives alpha 127; without group opacity the quad stays
  // plain white.
  const uint32_t Color = Item->IsNestedOpacity() && Opacity < 100 ? WhiteWithAlpha(Trunc32(Opacity * 2.55)) : White;
  {
    const TColorGradeRec G = Item->IsNestedColorisation() ? Item->GetColorGrade(&Drawer) : TColorGradeRec{};
    TGradeScope Grade(Drawer, G, true);
    TCustomTexture* One[1] = {T.Get()};
    const TFloatRect Rects[1] = {WholeOf(T)};
    Screen->DrawColoredQuad(One, 1, {0, 0, 0}, {0, 0}, UnitX, UnitY, Rects, Color, Color, Color, Color);
  }
  Screen->SetCamera(S);
  return Result;
}

void TDrawerItemPasses::BlurPass(TDrawItem* Item, double Radius) {
  T3DScreen* Screen = Drawer.Screen;
  Item->BlurCamera = Screen->Camera;
  RefPtr<TRenderTargetTexture> T = Drawer.GeneralPool->Acquire(Screen);
  {
    TTargetScope Into(Drawer, T, 0);
    // If the target can't be pushed the item is not drawn, yet RenderItem still reports true for
    // it.
    if (!Into) return;
    Drawer.DrawItem(Item, Drawer.MakeTargetCamera(Item->BlurCamera));
  }
  const TRect& View = Drawer.ViewRect;
  const TFloatRect& V = Item->BlurCamera.View;
  // The part of the camera's view that lies inside the view rectangle, measured from 0, 0.
  const TFloatRect Clip{std::max(V.Left, 0.0f), std::max(V.Top, 0.0f), std::min(V.Right, float(View.Width())),
                        std::min(V.Bottom, float(View.Height()))};
  const int32_t M = Item->GetBlurMode();
  const bool ScreenAspect = Item->UsesScreenAspect();
  // An item that drew nothing leaves nothing to blur (and its bounds have no size to work with).
  if (IsRectEmpty(Item->PassBounds)) {
    Screen->SetCamera(Item->BlurCamera);
    return;
  }
  TDrawerPostFilters& F = *Drawer.PostFilters;
  // Modes below 2 use BlurFilter, with mode 1 passed as a flag. Modes 2 to 5 pick Kinds[M - 2], so
  // mode 3 is BlurKindDirectional; a new mode needs the table and the limit of 5 changed together.
  if (M < 2) {
    F.BlurFilter->SetParams(Radius, Item->PassBounds, Clip, M == 1, ScreenAspect);
    F.BlurFilter->Apply(T, Item->BlurCamera);
  } else {
    if (M <= 5) {
      static constexpr uint8_t Kinds[4] = {BlurKindHexBokeh, BlurKindDirectional, BlurKindHexBox, BlurKindHexBox2};
      F.DirectionBlurFilter->SetParams(Radius, Item->PassBounds, Clip, Kinds[M - 2], Item->GetBlurParam(),
                                       Item->GetBlurAngle(), M <= 3, ScreenAspect);
    }
    F.DirectionBlurFilter->Apply(T, Item->BlurCamera);  // modes above 5: with the last parameters
  }
  Screen->SetCamera(Item->BlurCamera);
}

void TDrawerItemPasses::SharpenPass(TDrawItem* Item, double Amount) {
  T3DScreen* Screen = Drawer.Screen;
  Item->SharpenCamera = Screen->Camera;
  RefPtr<TRenderTargetTexture> T = Drawer.GeneralPool->Acquire(Screen);
  Item->PassTarget = T;
  // Clears the item's reference on every way out, the failed push included; T itself holds the
  // target until the unsharp draw is over.
  ScopeExit Forget([Item] { Item->PassTarget = nullptr; });
  {
    TTargetScope Into(Drawer, T, 0);
    if (!Into) return;
    Drawer.DrawItem(Item, Drawer.MakeTargetCamera(Item->SharpenCamera));
  }
  const TRect& V = Drawer.ViewRect;
  const TFloatRect L = LetterboxRect(Drawer.Frame.AspectSize, {V.Width(), V.Height()});
  Drawer.UnsharpDraw(T, L, float(Amount), Item->SharpenCamera);
}

// Pos is the point of R that lies on Basis.Origin: each corner is the origin plus AX and AY scaled
// by the corner's distance from Pos. The box round the four projected corners then widens the
// bounds of every running pass, since what an inner pass draws also ends up in the outer ones.
void TDrawerItemPasses::ExtendPassBounds(const T3DBasis& Basis, const TFloatPoint& Pos, const T3DPoint& AX,
                                         const T3DPoint& AY, const TFloatRect& R) {
  TDrawerPostFilters& Filters = *Drawer.PostFilters;
  if (PassItems.empty() && !Filters.BlurLayerTarget) return;
  const TScreenCamera& C = Drawer.CurrentCamera;
  const T3DPoint& Eye = Drawer.Frame.EyePoint;
  const TRect& View = Drawer.ViewRect;
  // Scale from the camera's size to its view: a view 400 wide over a size of 800 gives 0.5, so a
  // projected X of 100 lands 50 right of the view's left edge.
  const float SX = FloatRectWidth(C.View) / C.Size.X, SY = FloatRectHeight(C.View) / C.Size.Y;
  const float Xs[4] = {R.Left, R.Left, R.Right, R.Right}, Ys[4] = {R.Bottom, R.Top, R.Bottom, R.Top};
  float MinX = 0, MinY = 0, MaxX = 0, MaxY = 0, MinZ = 0;
  for (int32_t I = 0; I < 4; ++I) {
    const T3DPoint P = Along(Along(Basis.Origin, AX, Xs[I] - Pos.X), AY, Ys[I] - Pos.Y);
    TFloatPoint S;
    if (P.Z <= Eye.Z) {
      // At or behind the eye: the corner lies somewhere towards the view's edge.
      S.X = float(P.X > Eye.X ? View.Right : View.Left);
      S.Y = float(P.Y > Eye.Y ? View.Bottom : View.Top);
    } else {
      const TFloatPoint Q = ProjectPointToScreen(P, Eye, 0.5);
      S = {C.View.Left + Q.X * SX, C.View.Top + Q.Y * SY};
    }
    MinX = I == 0 ? S.X : std::min(MinX, S.X);
    MinY = I == 0 ? S.Y : std::min(MinY, S.Y);
    MaxX = I == 0 ? S.X : std::max(MaxX, S.X);
    MaxY = I == 0 ? S.Y : std::max(MaxY, S.Y);
    MinZ = I == 0 ? P.Z : std::min(MinZ, P.Z);
  }
  // K tells how near the quad's nearest corner comes to the eye. With the eye at Z -1000, a quad
  // at Z 0 or beyond gives 0, one reaching -250 gives 0.25, and one at or behind the eye gives 1.
  const float ZC = std::max(Eye.Z, std::min(0.0f, MinZ));
  const double K = Eye.Z != 0 ? double(ZC) / Eye.Z : 0.0;
  // Left and top are cut down and right and bottom rounded up, so pixels that are only partly
  // covered count as well.
  const int32_t L = Trunc32(ClampCoord(MinX)), T = Trunc32(ClampCoord(MinY));
  const int32_t Rt = Ceil32(ClampCoord(MaxX)), B = Ceil32(ClampCoord(MaxY));
  auto Widen = [&](TRect& Bounds) {
    TRect N;
    N.Left = std::max(0, std::min(Bounds.Left, L));
    N.Top = std::max(0, std::min(Bounds.Top, T));
    N.Right = std::min(View.Right, std::max(Bounds.Right, Rt));
    N.Bottom = std::min(View.Bottom, std::max(Bounds.Bottom, B));
    // Moves each edge towards the view's edge by the share K. With K 0.25 and a view 1000 wide,
    // 200 to 800 becomes 150 to 850; with K 1 the bounds become the whole view.
    N.Left = Round32((1 - K) * N.Left);
    N.Top = Round32((1 - K) * N.Top);
    N.Right += Round32((View.Right - N.Right) * K);
    N.Bottom += Round32((View.Bottom - N.Bottom) * K);
    Bounds = N;
  };
  for (TDrawItem* Item : PassItems) Widen(Item->PassBounds);
  if (Filters.BlurLayerTarget) Widen(Filters.BlurBounds);
}

}  // namespace app
