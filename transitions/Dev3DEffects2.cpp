/*
 * Draws slides into off-screen targets, cuts them into triangles for the transition filters, and
 * picks the filter for an effect record. The effecter needs SetRect first, then AcquireTargets,
 * then RenderSlide or RenderToTarget, which run the caller's drawing callback with the target in
 * place. RenderSlide hands back the controller, whose tiles queue triangles between BeginTriangles
 * and EndTriangles into one of the effecter's two shared vertex buffers. Separately,
 * CreateTransitionFilter maps the record's flags and numbers to a filter object and sets it up.
 * Initialize_Dev3DEffects2 makes the effecter available through a factory pointer.
 */
#include "transitions/Dev3DEffects2.h"

#include <algorithm>

#include "foundation/kvRectUtils.h"
#include "foundation/kxExceptions.h"
#include "transitions/kvDrawFilter.h"
#include "transitions/kvDrawFilter2.h"

namespace app {

// Goes up by one for each triangle that passes through TD3DTriTile::Add and is not reset here;
// being atomic, it loses no counts between threads.
std::atomic<int64_t> EffectTriangleCount{0};
// Constant-initialized, so start-up code in another unit can set it without a later initializer
// wiping it out. While it is null, custom effects use TAlphaFilter.
constinit TSlideEffectFilterHook SlideEffectFilterHook = nullptr;

namespace {

// A point's alpha or brightness as a byte, truncated; out-of-range values (and a NaN) clamp.
uint32_t ByteOf(float V) { return uint32_t(std::clamp(Trunc32(V), 0, 255)); }
// Opaque grey with V in all three channels, so V changes brightness and not alpha: 127.9 gives
// 0xFF7F7F7F.
uint32_t Grey(float V) {
  const uint32_t G = ByteOf(V);
  return 0xFF000000u | G << 16 | G << 8 | G;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TD3DTriController, TD3DTriTile

RefPtr<TEffTile> TD3DTriController::CreateTile(const TRect& Rect, const TPoint& Index) {
  return New<TD3DTriTile>(this, Rect, Index);
}

// Dispose clears Effecter, so a controller that outlives its effecter reports a default rectangle
// here.
void TD3DTriController::GetViewRect(TRect& Rect) { Rect = Effecter ? Effecter->ViewRect : TRect(); }

// A non-null Buffer marks the tile as open. UseSlideTexture chooses between the textured and the
// plain buffer, and Flag becomes that buffer's VertexAlpha until EndTriangles.
void TD3DTriTile::BeginTriangles(bool UseSlideTexture, bool Flag) {
  APP_ASSERT(Buffer == nullptr, u"TD3DTriTile.BeginTriangles: called twice without EndTriangles");
  APP_ASSERT(Effecter != nullptr, u"TD3DTriTile.BeginTriangles: no effecter");
  Buffer = Effecter->BindSlideTarget(Index.X, Index.Y, UseSlideTexture);
  Buffer->VertexAlpha = Flag;
}

void TD3DTriTile::EndTriangles() {
  APP_ASSERT(Buffer != nullptr, u"TD3DTriTile.EndTriangles: without BeginTriangles");
  APP_ASSERT(Effecter != nullptr, u"TD3DTriTile.EndTriangles: no effecter");
  TVertexBuffer* B = Buffer;
  // Cleared before the flush, so a flush that throws still leaves the tile ready for the next
  // BeginTriangles.
  Buffer = nullptr;
  // The buffer is shared through the effecter, so VertexAlpha has to go back to false even on an
  // exception, or it would carry over to the next user. It must stay set until Flush has run.
  ScopeExit Plain([B] { B->VertexAlpha = false; });
  B->Flush();
}

// Texture points are screen pixels; the slide target's texel (0, 0) holds the effect area's
// top-left pixel.
void TD3DTriTile::Add(const T3DPoint P[3], const TFloatPoint* Tex, const uint32_t C[3]) {
  APP_ASSERT(Buffer != nullptr, u"TD3DTriTile: triangles added outside BeginTriangles");
  // Texture points count only if the bound buffer has a texture; with N at 0 the spans below are
  // empty and T is not read.
  const int32_t N = Tex && Buffer->TextureCount > 0 ? 1 : 0;
  TFloatPoint T[3];
  if (Tex) {
    const float OX = float(Effecter->EffectRect.Left), OY = float(Effecter->EffectRect.Top);
    // For an area starting at X = 100, a texture point at 130 becomes texel 30.
    for (int32_t I = 0; I < 3; ++I) T[I] = {Tex[I].X - OX, Tex[I].Y - OY};
  }
  Buffer->AddTriangle(P[0], P[1], P[2], {&T[0], size_t(N)}, {&T[1], size_t(N)}, {&T[2], size_t(N)}, C[0], C[1], C[2],
                      N);
  ++EffectTriangleCount;
}

// Draws the slide in place with the level as vertex alpha: 0 gives 0x00FFFFFF, 255 gives
// 0xFFFFFFFF. Points left over after the last full triple are ignored.
void TD3DTriTile::AddTriangles(std::span<const LevelPoint> Points) {
  const float Left = float(Effecter->EffectRect.Left), Top = float(Effecter->EffectRect.Top);
  for (size_t K = 0; K + 3 <= Points.size(); K += 3) {
    T3DPoint P[3];
    TFloatPoint T[3];
    uint32_t C[3];
    for (size_t I = 0; I < 3; ++I) {
      const LevelPoint& Q = Points[K + I];
      // Points exactly on the area's left or top edge move out by two pixels. Position and texture
      // point move together, so the picture itself does not shift: with Left = 100, a point at 100
      // is drawn at 98 and reads texel -2.
      const float X = Q.X == Left ? Q.X - 2 : Q.X, Y = Q.Y == Top ? Q.Y - 2 : Q.Y;
      P[I] = {X, Y, 0};
      T[I] = {X, Y};
      C[I] = ByteOf(Q.V) << 24 | 0x00FFFFFFu;
    }
    Add(P, T, C);
  }
}

// The arrays run in parallel and the shorter one decides: 7 points with 6 colours give two
// triangles. No texture points are passed, so the colours stand alone even in the textured buffer.
void TD3DTriTile::AddColoredTriangles(std::span<const TFloatPoint> Points, std::span<const uint32_t> Colours) {
  for (size_t K = 0; K + 3 <= Points.size() && K + 3 <= Colours.size(); K += 3) {
    const T3DPoint P[3] = {Point3DOf(Points[K], 0), Point3DOf(Points[K + 1], 0), Point3DOf(Points[K + 2], 0)};
    Add(P, nullptr, &Colours[K]);
  }
}

// Sources say which slide pixels to read and how bright, Targets where they land, so the picture
// can be moved or distorted. The drawn points lie at depth 0.
void TD3DTriTile::AddMappedTriangles(std::span<const LevelPoint> Sources, std::span<const TFloatPoint> Targets) {
  for (size_t K = 0; K + 3 <= Sources.size() && K + 3 <= Targets.size(); K += 3) {
    const T3DPoint P[3] = {Point3DOf(Targets[K], 0), Point3DOf(Targets[K + 1], 0), Point3DOf(Targets[K + 2], 0)};
    const TFloatPoint T[3] = {{Sources[K].X, Sources[K].Y}, {Sources[K + 1].X, Sources[K + 1].Y},
                              {Sources[K + 2].X, Sources[K + 2].Y}};
    const uint32_t C[3] = {Grey(Sources[K].V), Grey(Sources[K + 1].V), Grey(Sources[K + 2].V)};
    Add(P, T, C);
  }
}

// Like the flat version, but the points keep their own depth; Add reads three neighbouring points
// straight from the array.
void TD3DTriTile::AddColoredTriangles3D(std::span<const T3DPoint> Points, std::span<const uint32_t> Colours) {
  for (size_t K = 0; K + 3 <= Points.size() && K + 3 <= Colours.size(); K += 3) Add(&Points[K], nullptr, &Colours[K]);
}

void TD3DTriTile::AddMappedTriangles3D(std::span<const LevelPoint> Sources, std::span<const T3DPoint> Targets) {
  for (size_t K = 0; K + 3 <= Sources.size() && K + 3 <= Targets.size(); K += 3) {
    const TFloatPoint T[3] = {{Sources[K].X, Sources[K].Y}, {Sources[K + 1].X, Sources[K + 1].Y},
                              {Sources[K + 2].X, Sources[K + 2].Y}};
    const uint32_t C[3] = {Grey(Sources[K].V), Grey(Sources[K + 1].V), Grey(Sources[K + 2].V)};
    Add(&Targets[K], T, C);
  }
}

// ---------------------------------------------------------------------------------------------
// TCustomD3DEffecter

TCustomD3DEffecter::TCustomD3DEffecter(T3DScreen* AScreen, TRenderTargetManager* ASharedPool)
    : Screen3D(AScreen), SharedPool(ASharedPool) {
  APP_ASSERT(AScreen != nullptr, u"TCustomD3DEffecter: no screen");
  OwnPool = New<TRenderTargetManager>(false, false, false);
  // The slides' edges are continued past the effect area, within the target.
  OwnPool->PowerOfTwoSizes = true;
  // The screen's size serves only until SetRect gives the real effect area.
  OwnPool->SetSize(AScreen->Rect.Width(), AScreen->Rect.Height());
  TexturedBuffer = New<TVertexBuffer>(AScreen);
  PlainBuffer = New<TVertexBuffer>(AScreen);
  Controller = New<TD3DTriController>(this);
}

// The targets are let go before OwnPool, to which they return. The controller's pointer back to
// this object is cleared before the reference is dropped, since someone else may still hold the
// controller; a later BeginTriangles then fails its assertion and does not use a dead effecter.
void TCustomD3DEffecter::Dispose() {
  ReleaseTargets();
  TexturedBuffer.Reset();
  PlainBuffer.Reset();
  Scratch.Reset();
  if (Controller) Controller->Effecter = nullptr;
  Controller.Reset();
  OwnPool.Reset();
  inherited::Dispose();
}

void TCustomD3DEffecter::SetRect(const TRect& Rect) {
  // Free targets of the old size would never be handed out again.
  const TPoint Old = OwnPool->Size;
  OwnPool->SetSize(Rect.Width(), Rect.Height());
  // Moving the area without changing the pool's size keeps the free targets for reuse.
  if (OwnPool->Size != Old) OwnPool->Clear();
  EffectRect = Rect;
  const float X[2] = {float(Rect.Left), float(Rect.Right)};
  const float Y[2] = {float(Rect.Top), float(Rect.Bottom)};
  // The grid is a single cell, its two X and two Y values being the area's edges.
  Controller->SetGrid(X, 1, Y, 1);
}

// Both fills the two slots from the shared pool; otherwise slot 0 alone is filled from the own
// pool. A slot already filled is kept, so call ReleaseTargets before acquiring for a new size or
// from the other pool.
void TCustomD3DEffecter::AcquireTargets(bool Both) {
  if (Both) {
    APP_ASSERT(SharedPool != nullptr, u"TCustomD3DEffecter.AcquireTargets: no shared pool");
    for (RefPtr<TRenderTargetTexture>& T : SlideTargets)
      if (!T) T = SharedPool->Acquire(Screen3D);
  } else if (!SlideTargets[0]) {
    SlideTargets[0] = OwnPool->Acquire(Screen3D);
  }
}

void TCustomD3DEffecter::ReleaseTargets() {
  // A target goes back to the pool that made it when its last reference is dropped.
  for (RefPtr<TRenderTargetTexture>& T : SlideTargets) T.Reset();
}

// The caller gets no ownership, and null while the slot is empty.
TRenderTargetTexture* TCustomD3DEffecter::GetSlideTarget(int32_t Index) {
  APP_ASSERT(Index == 0 || Index == 1, u"TCustomD3DEffecter.GetSlideTarget: no such slide target");
  return SlideTargets[Index].Get();
}

// Clears T and runs Callback with T as render target; false means that nothing was drawn and
// Callback was not run. Clip is given a value on every path, so callers may test it either way.
bool TCustomD3DEffecter::RenderInto(TRenderTargetTexture* T, TEffectRenderCallback Callback, uint32_t Colour,
                                    TRect& Clip) {
  Clip = EmptyEffectClip;
  // Without a device texture (no device, or an effect area without size) nothing may be pushed:
  // pushing nothing and popping would take the drawer's own target off the stack.
  T3DTexture* Device = T ? T->GetDeviceTexture() : nullptr;
  if (!Device) return false;
  // The screen area of the whole texture, which may exceed the effect area: an area at (100, 50)
  // with a 1024 x 1024 target covers up to (1124, 1074).
  const TRect R{EffectRect.Left, EffectRect.Top, EffectRect.Left + T->TexSize.X, EffectRect.Top + T->TexSize.Y};
  const TRect Visible = IntersectRects(R, ViewRect);
  // With nothing visible Clip stays EmptyEffectClip, yet the target is still cleared and Callback
  // still runs.
  if (!IsRectEmpty(Visible)) Clip = Visible;
  Screen3D->SetRenderTarget(Device, R.Left, R.Top, true);
  // Restores the previous target even if Callback throws.
  ScopeExit Pop([this] { Screen3D->SetRenderTarget(nullptr, 0, 0, true); });
  Screen3D->Clear(Colour, true);
  if (Callback) Callback(Clip);
  return true;
}

// Starts from full transparency, unlike RenderSlide's opaque black, and SecondSlide chooses the
// slot.
void TCustomD3DEffecter::RenderToTarget(TEffectRenderCallback Callback) {
  TRect Clip;
  RenderInto(SlideTargets[SecondSlide ? 1 : 0], Callback, 0x00000000u, Clip);
}

TEffController* TCustomD3DEffecter::RenderSlide(TEffectRenderCallback Callback, bool ExtendEdges) {
  TRenderTargetTexture* T = SlideTargets[0];
  TRect Clip;
  // Only the visible part was drawn, so it is that part's border which is continued, converted
  // from screen pixels to texels. The controller is returned even if drawing failed.
  if (RenderInto(T, Callback, 0xFF000000u, Clip) && ExtendEdges && Clip != EmptyEffectClip)
    ExtendTileEdges(T, MoveRect(Clip, {-EffectRect.Left, -EffectRect.Top}));
  return Controller.Get();
}

// Column and row are ignored because one target serves the single cell. Just slot 0 is ever bound;
// the second slide is reached through GetSlideTarget. Both buffers are reused, so the binding is
// renewed on each call.
TVertexBuffer* TCustomD3DEffecter::BindSlideTarget(int32_t, int32_t, bool UseSlideTexture) {
  if (!UseSlideTexture) {
    PlainBuffer->SetTextures({}, 0);
    return PlainBuffer;
  }
  TCustomTexture* One[1] = {SlideTargets[0].Get()};
  TexturedBuffer->SetTextures(One, 1);
  return TexturedBuffer;
}

void TCustomD3DEffecter::ExtendTileEdges(TRenderTargetTexture* T, const TRect& Rect, bool Grow) {
  if (Grow) {
    // Each strip copies everything continued so far, so the continued width doubles per copy.
    const int32_t F = std::min(T->TexSize.X - Rect.Right + 1, 32);
    // With 100 free columns F is 32 and the strips are 1, 2, 4, 8 and 16 wide, 31 columns in all.
    // Each strip starts at the picture's last column and lands right after what is already filled.
    for (int32_t K = 1; 2 * K - 1 <= F; K *= 2)
      CopyTargetRect(T, Rect.Right - 1, Rect.Top, K, Rect.Bottom - Rect.Top, Rect.Right + K - 1, Rect.Top);
    // The rows carry the continued columns along, but never past the target's right edge.
    const int32_t W = std::min(Rect.Right - Rect.Left + F, T->TexSize.X - Rect.Left);
    const int32_t G = std::min(T->TexSize.Y - Rect.Bottom + 1, 32);
    // Rows have to follow the columns: they then carry the continued columns down too and fill the
    // corner beyond both edges.
    for (int32_t K = 1; 2 * K - 1 <= G; K *= 2)
      CopyTargetRect(T, Rect.Left, Rect.Bottom - 1, W, K, Rect.Left, Rect.Bottom + K - 1);
    return;
  }
  // Without Grow a single column and row are added, enough for a texture read just past the edge
  // to find the edge's colour and not the clear colour. W grows with the column so that the row
  // also fills the corner texel.
  int32_t W = Rect.Right - Rect.Left;
  if (Rect.Right < T->TexSize.X) {
    CopyTargetRect(T, Rect.Right - 1, Rect.Top, 1, Rect.Bottom - Rect.Top, Rect.Right, Rect.Top);
    ++W;
  }
  if (Rect.Bottom < T->TexSize.Y) CopyTargetRect(T, Rect.Left, Rect.Bottom - 1, W, 1, Rect.Left, Rect.Bottom);
}

namespace {

// Pieces queued for one pair of copy calls: target to scratch, then scratch to target. Tall
// pieces take columns off the free width, wide ones rows off the free height, so that no two
// pieces meet in the scratch.
struct TCopyBatch {
  int32_t FreeWidth = TCustomD3DEffecter::ScratchSize;
  int32_t FreeHeight = TCustomD3DEffecter::ScratchSize;
  int32_t Count = 0;
  TRect Sources[TCustomD3DEffecter::CopyBatchLimit];
  TRect Scratches[TCustomD3DEffecter::CopyBatchLimit];
  TRect Dests[TCustomD3DEffecter::CopyBatchLimit];
  T3DRenderer* Renderer = nullptr;
  T3DSurface* Target = nullptr;
  T3DSurface* Scratch = nullptr;
};

// Reads all the sources before it writes any destination, so a piece can't see the result of
// another piece in the same batch. The scratch is needed because source and destination lie in the
// same surface.
void FlushCopies(TCopyBatch& B) {
  B.Renderer->CopyRects(B.Target, B.Scratch, B.Sources, B.Scratches, B.Count);
  B.Renderer->CopyRects(B.Scratch, B.Target, B.Scratches, B.Dests, B.Count);
  B.FreeWidth = B.FreeHeight = TCustomD3DEffecter::ScratchSize;
  B.Count = 0;
}

// W and H must not exceed ScratchSize, so that a piece fits once the scratch is empty. Two 1 x 600
// pieces go to (0, 0) and (1, 0); an 800 x 1 piece then goes to (2, 0) and the next one to (2, 1),
// if the scratch is large enough.
void AddCopy(TCopyBatch& B, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t DX, int32_t DY) {
  if (W > B.FreeWidth || H > B.FreeHeight) FlushCopies(B);
  // Taken after the possible flush, which resets the free space, and before this piece uses up its
  // share.
  const int32_t SX = TCustomD3DEffecter::ScratchSize - B.FreeWidth, SY = TCustomD3DEffecter::ScratchSize - B.FreeHeight;
  if (H > W) B.FreeWidth -= W;
  else B.FreeHeight -= H;
  B.Sources[B.Count] = {X, Y, X + W, Y + H};
  B.Scratches[B.Count] = {SX, SY, SX + W, SY + H};
  B.Dests[B.Count] = {DX, DY, DX + W, DY + H};
  // Flushing as soon as the arrays are full keeps Count a valid index for the next piece.
  if (++B.Count == TCustomD3DEffecter::CopyBatchLimit) FlushCopies(B);
}

}  // namespace

void TCustomD3DEffecter::CopyTargetRect(TRenderTargetTexture* T, int32_t SrcX, int32_t SrcY, int32_t Width,
                                        int32_t Height, int32_t DstX, int32_t DstY) {
  // Made on first use and kept until Dispose.
  if (!Scratch) Scratch = New<TRenderTargetTexture>(Screen3D, TPoint{ScratchSize, ScratchSize}, true, false, false);
  T3DTexture* ScratchDevice = Scratch->GetDeviceTexture();
  T3DTexture* TargetDevice = T ? T->GetDeviceTexture() : nullptr;
  // Without a device the copy is silently skipped, and the edges stay as they were drawn.
  if (!ScratchDevice || !TargetDevice || !Screen3D->IsDeviceReady()) return;
  TCopyBatch B;
  B.Renderer = Screen3D->DrawingRenderer();
  B.Target = TargetDevice->GetSurface(0);
  B.Scratch = ScratchDevice->GetSurface(0);
  // Cuts the area into pieces no larger than the scratch; the last row and column take the
  // remainder.
  for (int32_t Y = 0; Y < Height; Y += ScratchSize) {
    const int32_t H = std::min(Height - Y, ScratchSize);
    for (int32_t X = 0; X < Width; X += ScratchSize)
      AddCopy(B, SrcX + X, SrcY + Y, std::min(Width - X, ScratchSize), H, DstX + X, DstY + Y);
  }
  // The copy is complete on return, which ExtendTileEdges relies on: each of its strips reads what
  // the one before wrote.
  if (B.Count >= 1) FlushCopies(B);
}

// ---------------------------------------------------------------------------------------------
// The factory

namespace {

// An option the record does not carry reads as the reader's default for it.
bool FlagAt(const TQorEffect* E, int32_t I) { return size_t(I) < E->Flags.size() && E->Flags[size_t(I)] != 0; }
int32_t IntAt(const TQorEffect* E, int32_t I, int32_t Default) {
  return size_t(I) < E->Ints.size() ? E->Ints[size_t(I)] : Default;
}
float FloatAt(const TQorEffect* E, int32_t I, float Default) {
  return size_t(I) < E->Floats.size() ? E->Floats[size_t(I)] : Default;
}

// The direction shared by push, slide, flip and swap: 0 when no direction is set.
int32_t FourWayDirection(const TQorEffect* E) {
  // The first set flag wins: with flags 0 and 2 both set the result is 2.
  if (FlagAt(E, 0)) return 2;
  if (FlagAt(E, 1)) return 4;
  if (FlagAt(E, 2)) return 1;
  if (FlagAt(E, 3)) return 3;
  return 0;
}

RefPtr<TDrawFilter> HourHand(const TPoint& Size, const TQorEffect* E) {
  if (FlagAt(E, 6)) return New<TClockEffect>(0.5f, 0.5f, FlagAt(E, 1));
  // Flag 6, the middle cell, has already been handled as the clock. Flag 1 adds 8 to the broom's
  // number, so flags 7 and 1 together give 2 + 8 = 10.
  const int32_t Base = FlagAt(E, 1) ? 8 : 0;
  // The reach is a share of half the width plus height: 800 x 600 with 0.1 gives 70 pixels, and 0
  // if the record has no such value.
  const float Reach = static_cast<float>((double(Size.X) + Size.Y) * 0.5 * FloatAt(E, 0, 0));
  // The outer cells of the 3 x 3 grid, each with the broom whose pivot lies beyond it.
  constexpr int32_t Cells[8][2] = {{2, 8}, {3, 1}, {4, 5}, {5, 4}, {7, 2}, {8, 7}, {9, 3}, {10, 6}};
  for (const auto& C : Cells)
    if (FlagAt(E, C[0])) return New<TBroomEffect>(Base + C[1], Reach);
  return nullptr;
}

RefPtr<TDrawFilter> Shapes(const TQorEffect* E) {
  // The centre is stored in percent, so 50, also the default, becomes 0.5.
  const float CX = static_cast<float>(IntAt(E, 0, 50) * 0.01), CY = static_cast<float>(IntAt(E, 1, 50) * 0.01);
  RefPtr<TCommonFilter> F;
  // The circle takes the reverse flag in its constructor, while the other two shapes get it
  // through the Reverse property below.
  if (FlagAt(E, 2)) return New<TCircleFilter>(CX, CY, FlagAt(E, 0));
  if (FlagAt(E, 3)) F = New<TRhombFilter>(CX, CY);
  else if (FlagAt(E, 4)) F = New<TSquareFilter>(CX, CY);
  else return nullptr;
  F->Reverse = FlagAt(E, 0);
  return F;
}

RefPtr<TDrawFilter> Lines(bool Horizontal, float CX, float CY, bool Reverse) {
  RefPtr<TCommonFilter> F;
  if (Horizontal) F = New<THLines>(CX, CY);
  else F = New<TVLines>(CX, CY);
  F->Reverse = Reverse;
  return F;
}

RefPtr<TDrawFilter> Gates(const TQorEffect* E) {
  if (FlagAt(E, 0)) return Lines(true, 0.5f, 0.5f, true);
  if (FlagAt(E, 1)) return Lines(false, 0.5f, 0.5f, true);
  if (FlagAt(E, 2)) return New<TDiagLines>(8, 1);
  if (FlagAt(E, 3)) return New<TDiagLines>(8, 3);
  if (FlagAt(E, 4)) return Lines(true, 0.5f, 0.5f, false);
  if (FlagAt(E, 5)) return Lines(false, 0.5f, 0.5f, false);
  if (FlagAt(E, 6)) return New<TDiagLines>(8, 2);
  if (FlagAt(E, 7)) return New<TDiagLines>(8, 4);
  return nullptr;
}

RefPtr<TDrawFilter> Page(const TQorEffect* E) {
  if (FlagAt(E, 0)) return New<TDiagLines>(10, 2);
  if (FlagAt(E, 1)) return Lines(false, 0, 1, false);
  if (FlagAt(E, 2)) return New<TDiagLines>(10, 3);
  if (FlagAt(E, 3)) return Lines(true, 1, 0, false);
  if (FlagAt(E, 4)) return Lines(true, 0, 0, false);
  if (FlagAt(E, 5)) return New<TDiagLines>(10, 4);
  if (FlagAt(E, 6)) return Lines(false, 0, 0, false);
  if (FlagAt(E, 7)) return New<TDiagLines>(10, 1);
  return nullptr;
}

RefPtr<TDrawFilter> Mosaic(const TQorEffect* E) {
  RefPtr<TRandomFilter> F = New<TRandomFilter>(IntAt(E, 0, 1), IntAt(E, 1, 1), IntAt(E, 3, 0));
  const int32_t Appearance = IntAt(E, 2, 0);
  // Values below 100 are used as they are, and 100 or more becomes 1000, so 99 stays 99 while 100
  // jumps to 1000.
  F->Speed = Appearance < 100 ? float(Appearance) : 1000.0f;
  return F;
}

RefPtr<TDrawFilter> Curling(const TPoint& Size, const TQorEffect* E) {
  // The four corner cells roll diagonally.
  const int32_t Mode = FlagAt(E, 2) || FlagAt(E, 4) || FlagAt(E, 7) || FlagAt(E, 9) ? 15 : 14;
  constexpr int32_t Corners[8][2] = {{2, 3}, {3, 4}, {4, 4}, {5, 3}, {6, 1}, {7, 2}, {8, 2}, {9, 1}};
  // Stays 1 if no cell flag is set. There is no flag for the middle cell, so flags 6 to 9 stand
  // for other cells than in HourHand.
  int32_t Corner = 1;
  for (const auto& C : Corners)
    if (FlagAt(E, C[0])) {
      Corner = C[1];
      break;
    }
  // Moves the corner number from 1..4 to 5..8: flags 7 and 1 give Mode 15 and Corner 2 + 4 = 6.
  if (FlagAt(E, 1)) Corner += 4;
  RefPtr<TRollEffect2> F = New<TRollEffect2>(Mode, Corner);
  F->Pipe = IntAt(E, 0, 1) == 1;
  // A fraction of the width, truncated: 800 x 0.125 gives 100 pixels, and a record without the
  // value gives 0.
  F->Radius = Trunc32(double(Size.X) * FloatAt(E, 0, 0));
  F->UseColor = FlagAt(E, 10);
  // Colour and volume are filled in whether or not their flags are set; UseColor and UseVolume
  // carry the choice.
  F->Color = ColorRefToFColor(TColorRef(IntAt(E, 1, 0)));
  F->UseVolume = FlagAt(E, 11);
  F->Volume = FloatAt(E, 1, 0.125f);
  return F;
}

}  // namespace

// Chooses the filter without setting it up; CreateTransitionFilter does that. Null is a normal
// answer for a record whose flags name no direction or shape, while an unknown kind gets
// TAlphaFilter.
RefPtr<TDrawFilter> TransitionFilterFactory(const TPoint& Size, TQorEffect* Effect, double, TDrawItem* Context) {
  if (!Effect) return nullptr;
  const TQorEffect* E = Effect;
  switch (E->Kind) {
    case qe_HourHand: return HourHand(Size, E);
    case qe_Shapes: return Shapes(E);
    case qe_Gates: return Gates(E);
    case qe_Page: return Page(E);
    case qe_Mosaic: return Mosaic(E);
    case qe_Push:
    case qe_Slide:
    case qe_Flip:
    case qe_Swap: {
      const int32_t D = FourWayDirection(E);
      if (D == 0) return nullptr;
      if (E->Kind == qe_Push) return New<TPushFilter>(D);
      if (E->Kind == qe_Slide) return New<TSlideFilter>(D);
      if (E->Kind == qe_Flip) return New<TOverturnEffect>(D, FloatAt(E, 0, 0.5f), FlagAt(E, 4), FlagAt(E, 5));
      return New<TTwoSlidesEffect>(D, FloatAt(E, 0, 4), FloatAt(E, 1, 1), FloatAt(E, 2, 60));
    }
    case qe_Curling: return Curling(Size, E);
    case qe_Custom:
      // The hook's answer is returned unchanged, with no fallback to TAlphaFilter.
      if (SlideEffectFilterHook) return SlideEffectFilterHook(Context, E->CustomSlide);
      return New<TAlphaFilter>();
    default: return New<TAlphaFilter>();
  }
}

RefPtr<TDrawFilter> CreateTransitionFilter(const TRect& Rect, TQorEffect* Effect, double Duration, double SmoothLine,
                                           TDrawItem* Context) {
  if (!Effect) return nullptr;
  const int32_t Width = Rect.Width();
  RefPtr<TDrawFilter> F = TransitionFilterFactory({Width, Rect.Height()}, Effect, Duration, Context);
  // SmoothLine is a fraction of the width: 800 x 0.05 makes a soft edge of 40 pixels. The factory
  // saw only the size, so this is where the filter learns its position.
  if (F) F->Setup(Rect, static_cast<float>(Duration), static_cast<float>(Width * SmoothLine));
  return F;
}

// ---------------------------------------------------------------------------------------------
// Start-up

namespace {
RefPtr<TTransitionEffecter> CreateD3DEffecter(T3DScreen* Screen, TRenderTargetManager* SharedPool) {
  return New<TCustomD3DEffecter>(Screen, SharedPool);
}
}  // namespace

// Has to run before anyone creates an effecter through TransitionEffecterFactory.
void Initialize_Dev3DEffects2() { TransitionEffecterFactory = &CreateD3DEffecter; }

}  // namespace app
