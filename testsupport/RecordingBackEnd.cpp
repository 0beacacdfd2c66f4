// The recording back end of the device model.
#include "testsupport/RecordingBackEnd.h"

#include <algorithm>
#include <cstring>

#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "render3d/DX11Buffers.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/DX11Wrapper.h"

namespace app::testsupport {

namespace {

RefPtr<T3DEngine> MakeRecordingEngine() { return New<TRecordingEngine>(); }

// The rows point into Data and nothing is copied, so Data must outlive the result. A negative
// height gives an empty table.
TScanLines RowsOf(uint8_t* Data, int32_t Height, int64_t RowBytes) {
  TScanLines Rows(size_t(std::max(Height, 0)));
  for (int32_t Y = 0; Y < Height; ++Y) Rows[size_t(Y)] = Data + RowBytes * Y;
  return Rows;
}

// The device lock of the surface's back end; none for a renderer's own target without a log.
std::unique_lock<std::recursive_mutex> LogHold(TRecordingSurface* S) {
  TRecordingLog* Log = S->Texture ? S->Texture->Log.Get() : S->Renderer ? S->Renderer->Log.Get() : nullptr;
  return Log ? Log->Hold() : std::unique_lock<std::recursive_mutex>();
}

int32_t LevelCountFor(int32_t W, int32_t H) {
  int32_t N = 1;
  // Halves the longer side down to 1: 64 by 16 takes six halvings and so has 7 levels.
  for (int32_t M = std::max(W, H); M > 1; M >>= 1) ++N;
  return N;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Engine and device

RefPtr<TRendererDevice> TRecordingEngine::CreateOffscreenDevice(int32_t Width, int32_t Height) {
  return New<TRecordingDevice>(reinterpret_cast<void*>(uintptr_t(0x5EC0)), Width, Height);
}

// Hands out the adapter description held by the engine under whichever index was asked for; on
// false, Info is left as it was.
bool TRecordingEngine::GetAdapterInfo(TAdapterInfo& Info, int32_t AdapterIndex) {
  if (!AdapterInfoAvailable) return false;
  Info = Adapter;
  Info.AdapterIndex = AdapterIndex;
  return true;
}

RefPtr<T3DRenderer> TRecordingEngine::CreateRenderer(TDrawDevice* Device, const TAdapterInfo&) {
  ++Log->RenderersMade;
  RefPtr<TRecordingRenderer> R = New<TRecordingRenderer>(Device, Log);
  // A countdown for tests: at 2, the next two renderers are still returned but start in state 1,
  // which Touch counts as lost, and the third starts normally.
  if (FailingRenderers > 0) {
    --FailingRenderers;
    R->DeviceState = 1;
  }
  return R;
}

RefPtr<TDevShader> TRecordingEngine::CreateDevShader(uint8_t Option, int32_t ParamCount) {
  if (!MakesShaders) return nullptr;
  ++Log->ShadersMade;
  return New<TRecordingDevShader>(Option, ParamCount, Log);
}

TRecordingDevice::TRecordingDevice(void* AHandle, int32_t Width, int32_t Height) : TRendererDevice(AHandle) {
  Rect = {0, 0, Width, Height};
}

void TRecordingDevice::SetSize(int32_t Width, int32_t Height) { SetGeometry({0, 0, Width, Height}, Origin, MonitorMode); }

// ---------------------------------------------------------------------------------------------
// Textures and surfaces

TRecordingTexture::TRecordingTexture(TRecordingRenderer* ARenderer, int32_t AWidth, int32_t AHeight, int32_t ADepth,
                                     uint8_t Code, bool AMipMapped)
    : Id(ARenderer->Log->NewId()), Log(ARenderer->Log), Renderer(ARenderer), RendererId(ARenderer->Id),
      Width(AWidth), Height(AHeight), Depth(ADepth), MipMapped(AMipMapped) {
  Format = Code;
  Surfaces = New<TList>();
  // Just an ordinary texture with mip-mapping gets a chain of levels; other kinds have one.
  const int32_t Count = Code == TexOrdinary && AMipMapped ? LevelCountFor(Width, Height) : 1;
  const int32_t Bytes = SurfacePixelFormat(Code)->BytesPerPixel;
  for (int32_t I = 0; I < Count; ++I) {
    TLevel L;
    L.Width = std::max(Width >> I, 1);
    // The slices of a volume are stacked below one another in its single level, so 16 by 16 by 4
    // is stored as 16 wide and 64 high. Sides stop shrinking at 1.
    L.Height = std::max(Height >> I, 1) * (Code == TexVolume ? Depth : 1);
    L.Pixels.assign(size_t(L.Width) * size_t(L.Height) * size_t(Bytes), 0);
    Levels.push_back(std::move(L));
  }
}

void TRecordingTexture::AfterConstruction() {
  inherited::AfterConstruction();
  // The lock is recursive: CreateTexture already holds it when this runs on the same thread.
  const auto Guard = Log->Hold();
  ++Log->TexturesMade;
  Renderer->Textures->Add(this);
}

// A texture can outlive its renderer. Using it then is logged as misuse and refused, so the test
// can report it instead of following a dead link.
bool TRecordingTexture::CheckAlive(const char16_t* What) {
  if (Renderer) return true;
  Log->Misuse(std::u16string(What) + u": a texture of a freed renderer");
  return false;
}

uint32_t TRecordingTexture::PixelAt(int32_t Level, int32_t X, int32_t Y) const {
  if (Level < 0 || size_t(Level) >= Levels.size()) return 0;
  const TLevel& L = Levels[size_t(Level)];
  // Reads levels of four bytes a pixel; other formats give 0, as do positions outside the level.
  if (X < 0 || Y < 0 || X >= L.Width || Y >= L.Height || L.Pixels.size() != size_t(L.Width) * L.Height * 4) return 0;
  uint32_t V = 0;
  std::memcpy(&V, &L.Pixels[(size_t(Y) * L.Width + X) * 4], 4);
  return V;
}

T3DSurface* TRecordingTexture::GetSurface(int32_t Index) {
  const auto Guard = Log->Hold();
  // Index 0 is accepted even when the texture has no levels, after Orphan or a levelless creation.
  // Such a surface exists, but UnlockRect and ReadToBitmap on it return false.
  if (Index < 0 || size_t(Index) >= std::max<size_t>(Levels.size(), 1)) return nullptr;
  // A surface is made on first request and then kept, so asking again gives the same object with
  // the same Id.
  if (T3DSurface* S = static_cast<T3DSurface*>(Surfaces->Get(Index))) return S;
  RefPtr<TRecordingSurface> S = New<TRecordingSurface>(Log->NewId(), this, nullptr, Index);
  Surfaces->SetItem(Index, S.Get());
  return S.Detach();  // the list holds the reference
}

// Leaves the renderer's list alone, since the renderer is walking it during this call. Id, size
// and log stay, so later use can still be reported.
void TRecordingTexture::Orphan() {
  Renderer = nullptr;
  Levels.clear();
}

void TRecordingTexture::Dispose() {
  {
    // The inner block ends the lock before Log is released below; the mutex belongs to the log,
    // which may go with that last reference.
    const auto Guard = Log->Hold();
    if (Renderer) Renderer->Textures->Remove(this);
    Renderer = nullptr;
    if (Surfaces) {
      // Someone else may still hold a surface, so its link is cut before the list lets go of it.
      // Slots for levels that were not requested are null.
      for (int32_t I = 0; I < Surfaces->Count; ++I)
        if (auto* S = static_cast<TRecordingSurface*>(Surfaces->Get(I))) S->Texture = nullptr;
      Surfaces->Clear();
    }
    Surfaces.Reset();
  }
  Log.Reset();
  inherited::Dispose();
}

// The back buffer has no texture and takes its size from the device at each call, so it follows a
// resize.
TPoint TRecordingSurface::GetSize() {
  if (Texture) return {Texture->Width, Texture->Height * Texture->Depth};
  if (Renderer && Renderer->Device) return {Renderer->Device->Rect.Width(), Renderer->Device->Rect.Height()};
  return {};
}

TPixelFormat* TRecordingSurface::GetPixelFormat() { return SurfacePixelFormat(Texture ? Texture->Format : TexOrdinary); }

// Hands out a fresh, zeroed buffer, not the texels already in the level. UnlockRect copies the
// whole rectangle back, so whatever the caller leaves unwritten becomes zero in the texture.
RefPtr<TBitmap> TRecordingSurface::LockRect(const TRect& Rect, uint8_t) {
  const auto Guard = LogHold(this);
  if (!Texture || !Texture->CheckAlive(u"LockRect")) return nullptr;
  const int32_t W = Rect.Width(), H = Rect.Height();
  if (W <= 0 || H <= 0) return nullptr;
  TPixelFormat* Format = GetPixelFormat();
  const int64_t RowBytes = int64_t(W) * Format->BytesPerPixel;
  RefPtr<TPoolItem> Buffer = New<TPoolItem>();
  Buffer->Data.assign(size_t(RowBytes * H), 0);
  // The corner travels with the buffer, which is the bitmap's owner; UnlockRect finds it there.
  Buffer->Origin = {Rect.Left, Rect.Top};
  return New<TRefBitmap>(TBitmapSize{W, H}, Format, RowsOf(Buffer->Data.data(), H, RowBytes), int32_t(RowBytes),
                         Buffer.Get(), true);
}

bool TRecordingSurface::UnlockRect(RefPtr<TBitmap>& Bitmap) {
  const auto Guard = LogHold(this);
  if (!Texture || !Texture->CheckAlive(u"UnlockRect")) return false;
  auto* B = dynamic_cast<TRefBitmap*>(Bitmap.Get());
  // Accepts bitmaps backed by a pool item, as LockRect makes them. On refusal the caller keeps its
  // bitmap.
  if (!B || !Is<TPoolItem>(B->Owner) || size_t(Level) >= Texture->Levels.size()) return false;
  TRecordingTexture::TLevel& L = Texture->Levels[size_t(Level)];
  const int32_t Bytes = B->PixelFormat->BytesPerPixel;
  // The rectangle goes where it was locked, cut to the level.
  const TPoint O = static_cast<TPoolItem*>(B->Owner)->Origin;
  // With a lock at X = -2, 10 wide, on a level 6 wide, X0 is 0 and W is min(10 - 2, 6) = 6, copied
  // from the bitmap's column 2. If nothing overlaps, W or H is not positive and no bytes are
  // copied.
  const int32_t X0 = std::max(O.X, 0), Y0 = std::max(O.Y, 0);
  const int32_t W = std::min(B->Width - (X0 - O.X), L.Width - X0), H = std::min(B->Height - (Y0 - O.Y), L.Height - Y0);
  for (int32_t Y = 0; Y < H; ++Y)
    std::memcpy(&L.Pixels[(size_t(Y0 + Y) * L.Width + size_t(X0)) * Bytes], B->Row8(Y + Y0 - O.Y) + size_t(X0 - O.X) * Bytes,
                size_t(std::max(W, 0)) * Bytes);
  // An upload is counted even when the cut left nothing to copy.
  ++L.Uploads;
  ++Texture->Log->LevelUploads;
  Bitmap.Reset();
  return true;
}

RefPtr<TBitmap> TRecordingSurface::LockBox(int32_t, int32_t Left, int32_t Top, int32_t Front, int32_t Right,
                                           int32_t Bottom, int32_t Back) {
  if (!Texture || Texture->Format != TexVolume) return nullptr;
  // Turns the box into one tall rectangle, matching the stacked slices: 16 by 16 with four slices
  // becomes 16 by 64. A reversed slice range has height 0, for which LockRect returns null.
  return LockRect({0, 0, Right - Left, (Bottom - Top) * std::max(Back - Front, 0)}, 0);
}

bool TRecordingSurface::ReadToBitmap(TBitmap* Dest) {
  const auto Guard = LogHold(this);
  if (!Texture || !Dest || !Texture->CheckAlive(u"ReadToBitmap") || size_t(Level) >= Texture->Levels.size())
    return false;
  TRecordingTexture::TLevel& L = Texture->Levels[size_t(Level)];
  TPixelFormat* Format = GetPixelFormat();
  // Wraps the level's own memory without an owner, so the view must not outlive this call.
  RefPtr<TRefBitmap> View =
      New<TRefBitmap>(TBitmapSize{L.Width, L.Height}, Format,
                      RowsOf(L.Pixels.data(), L.Height, int64_t(L.Width) * Format->BytesPerPixel),
                      L.Width * Format->BytesPerPixel, nullptr, false);
  // The two bitmap classes take different CopyRect arguments; a destination of another class is
  // refused.
  if (auto* S = dynamic_cast<TSysBitmap*>(Dest)) S->CopyRect({0, 0, L.Width, L.Height}, View, {0, 0}, 0);
  else if (auto* D = dynamic_cast<TDirectBitmap*>(Dest)) D->CopyRect({0, 0, L.Width, L.Height}, View, {0, 0});
  else return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Vertex lists, shaders and operators

TRecordingVertexList::TRecordingVertexList(TRecordingRenderer* ARenderer)
    : Id(ARenderer->Log->NewId()), Renderer(ARenderer), RendererId(ARenderer->Id) {}

void TRecordingVertexList::AfterConstruction() {
  inherited::AfterConstruction();
  ++Renderer->Log->VertexListsMade;
  Renderer->VertexLists->Add(this);
}

bool TRecordingVertexList::SetTriangleCount(int32_t AStartIndex, int32_t ATriangles) {
  if (!Renderer) return false;
  // Just stored, not checked against the vertices. DrawVertexList applies the range and cuts it to
  // the list.
  StartIndex = AStartIndex;
  Triangles = ATriangles;
  return true;
}

bool TRecordingVertexList::SetVertices(int32_t Start, std::span<const TVertexParams> AVertices, int32_t First,
                                       int32_t Count) {
  if (!Renderer) return false;
  // The sum is made in 64 bits, so a large First and Count cannot overflow past the check.
  APP_ASSERT(Start >= 0 && First >= 0 && Count >= 0 && int64_t(First) + Count <= int64_t(AVertices.size()),
             u"TRecordingVertexList.SetVertices: too few vertices");
  // The list grows but does not shrink here: writing 3 vertices at 6 into an empty list makes it 9
  // long, the first six being default values.
  if (Vertices.size() < size_t(Start) + size_t(Count)) Vertices.resize(size_t(Start) + size_t(Count));
  std::copy_n(AVertices.begin() + First, Count, Vertices.begin() + Start);
  return true;
}

void TRecordingVertexList::Dispose() {
  if (Renderer) Renderer->VertexLists->Remove(this);
  Renderer = nullptr;
  inherited::Dispose();
}

// Keeps the source text for the draw records; nothing is compiled, and success just means that the
// text is not empty.
bool TRecordingDevShader::Compile(uint8_t Stage, const std::string& Code) {
  if (Stage > 1) return false;
  Codes[Stage] = Code;
  return !Code.empty();
}

RefPtr<TDrawOperator> TRecordingDevShader::CreateDrawOperator(T3DRenderer* Renderer) {
  auto* R = dynamic_cast<TRecordingRenderer*>(Renderer);
  // Stage 1 must have been given its code first, because DrawVertexList records that text with
  // each kept draw.
  if (!R || Codes[1].empty()) return nullptr;
  ++Log->OperatorsMade;
  return New<TRecordingDrawOperator>(this, R);
}

TRecordingDrawOperator::TRecordingDrawOperator(TRecordingDevShader* AShader, TRecordingRenderer* ARenderer)
    : TDrawOperator(AShader, ARenderer), Id(ARenderer->Log->NewId()), RendererId(ARenderer->Id), Owner(ARenderer) {}

void TRecordingDrawOperator::AfterConstruction() {
  inherited::AfterConstruction();
  Owner->Operators->Add(this);
}

void TRecordingDrawOperator::Dispose() {
  if (Owner) Owner->Operators->Remove(this);
  Owner = nullptr;
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// The renderer

TRecordingRenderer::TRecordingRenderer(TDrawDevice* ADevice, TRecordingLog* ALog)
    : T3DRenderer(ADevice), Id(ALog->NewId()), Log(ALog) {
  Textures = New<TList>();
  VertexLists = New<TList>();
  Operators = New<TList>();
  // A surface with a renderer but no texture stands for the renderer's own target, and it is bound
  // from the start.
  BackBuffer = New<TRecordingSurface>(Log->NewId(), nullptr, this, 0);
  CurrentTarget = BackBuffer.Get();
}

void TRecordingRenderer::Dispose() {
  const auto Guard = Log->Hold();
  // What this renderer made loses its resources and its link to it, as a device's objects do.
  for (int32_t I = 0; I < Textures->Count; ++I) static_cast<TRecordingTexture*>(Textures->Get(I))->Orphan();
  // With their links cut, the objects skip these lists when they are disposed later, so the lists
  // can be emptied here.
  Textures->ClearPointers();
  for (int32_t I = 0; I < VertexLists->Count; ++I)
    static_cast<TRecordingVertexList*>(VertexLists->Get(I))->Renderer = nullptr;
  VertexLists->ClearPointers();
  for (int32_t I = 0; I < Operators->Count; ++I) {
    auto* Op = static_cast<TRecordingDrawOperator*>(Operators->Get(I));
    // An operator has two links to its renderer, its own and the base class's; both must be
    // cleared.
    Op->Owner = nullptr;
    Op->Renderer = nullptr;
  }
  Operators->ClearPointers();
  if (BackBuffer) BackBuffer->Renderer = nullptr;
  BackBuffer.Reset();
  CurrentTarget = nullptr;
  Override = nullptr;
  inherited::Dispose();
}

// Counts a call made while the device is lost but does not stop it, so a test can check that
// callers cease using a lost renderer.
void TRecordingRenderer::Touch() {
  if (DeviceState == 1) ++CallsWhileLost;
}

// Gives 0 for null and for a surface of another back end.
int32_t TRecordingRenderer::SurfaceId(T3DSurface* S) {
  auto* R = dynamic_cast<TRecordingSurface*>(S);
  return R ? R->Id : 0;
}

// Null is misuse here too, so callers test for it first. Comparing renderer Ids, not pointers,
// still works when the texture's renderer is gone.
bool TRecordingRenderer::CheckOwnTexture(T3DTexture* Texture, const char16_t* What) {
  auto* T = dynamic_cast<TRecordingTexture*>(Texture);
  if (!T) {
    Log->Misuse(std::u16string(What) + u": not a texture of this back end");
    return false;
  }
  if (T->RendererId != Id || !T->Renderer) {
    Log->Misuse(std::u16string(What) + u": a texture of another renderer");
    return false;
  }
  return true;
}

int64_t TRecordingRenderer::TexelsHeld() const {
  int64_t N = 0;
  for (int32_t I = 0; I < Textures->Count; ++I) {
    auto* T = static_cast<TRecordingTexture*>(Textures->Get(I));
    // Counts the base size alone: a 64 by 64 texture adds 4096 whether or not it has smaller
    // levels.
    N += int64_t(T->Width) * T->Height * T->Depth;
  }
  return N;
}

// Multiplies the point as a row vector by the final matrix, divides by the fourth component, which
// must not be 0, and maps -1..1 to the viewport with Y turned over. In a 100 by 50 viewport at the
// origin, (0.5, 0.5) after the division lands at (75, 12.5).
TFloatPoint TRecordingRenderer::ProjectToTarget(const T3DPoint& P) const {
  const double V[4] = {P.X, P.Y, P.Z, 1.0};
  double C[4] = {};
  for (int32_t Col = 0; Col < 4; ++Col)
    for (int32_t Row = 0; Row < 4; ++Row) C[Col] += V[Row] * FinalMatrix.M[Row][Col];
  const double X = C[0] / C[3], Y = C[1] / C[3];
  return {static_cast<float>(ViewportRect.Left + (X + 1) * 0.5 * ViewportRect.Width()),
          static_cast<float>(ViewportRect.Top + (1 - Y) * 0.5 * ViewportRect.Height())};
}

void TRecordingRenderer::GeometryChanged() {
  Touch();
  ++GeometryChanges;
  // Lets a test make the device fail on a resize; the loss shows in the state, as this call
  // returns nothing.
  if (FailResize) DeviceState = 1;
}

bool TRecordingRenderer::BeginScene() {
  Touch();
  ++BeginScenes;
  return true;
}

bool TRecordingRenderer::EndScene() {
  Touch();
  ++EndScenes;
  return true;
}

bool TRecordingRenderer::Present(const TRect&, void*, const TRect&, void*, int32_t) {
  Touch();
  // The callback runs in the middle of the call, before the present is counted, so a test can drop
  // its references at that moment.
  if (KillAtPresent && OnKilled) OnKilled(this);
  ++Presents;  // the renderer is still used after reporting its loss
  if (!LoseAtPresent) return true;
  DeviceState = 1;
  return false;
}

bool TRecordingRenderer::Clear(std::span<const TRect> Rects, int32_t Count, TFColorA Color, float Depth,
                               uint8_t Flags) {
  const auto Guard = Log->Hold();
  Touch();
  APP_ASSERT(Count >= 0 && size_t(Count) <= Rects.size(), u"TRecordingRenderer.Clear: fewer rectangles than Count");
  // Keeps the first Count rectangles, not the whole span; the fill itself is not carried out on
  // any texels.
  Clears.push_back({std::vector<TRect>(Rects.begin(), Rects.begin() + Count), Color, Depth, Flags});
  return true;
}

bool TRecordingRenderer::CopyRects(T3DSurface* Source, T3DSurface* Dest, std::span<const TRect> SourceRects,
                                   std::span<const TRect> DestRects, int32_t Count) {
  const auto Guard = Log->Hold();
  Touch();
  APP_ASSERT(Count >= 0 && size_t(Count) <= SourceRects.size() && size_t(Count) <= DestRects.size(),
             u"TRecordingRenderer.CopyRects: fewer rectangles than Count");
  Copies.push_back({SurfaceId(Source), SurfaceId(Dest), std::vector<TRect>(SourceRects.begin(), SourceRects.begin() + Count),
                    std::vector<TRect>(DestRects.begin(), DestRects.begin() + Count)});
  // The request is recorded but no texels move, and the result tells the caller so.
  return false;
}

bool TRecordingRenderer::SetRenderTarget(T3DSurface* Surface, bool) {
  Touch();
  auto* S = dynamic_cast<TRecordingSurface*>(Surface);
  // A texture of another renderer is logged as misuse, yet it is still bound below.
  if (S && S->Texture) CheckOwnTexture(S->Texture, u"SetRenderTarget");
  // Null, or a surface of another back end, selects the back buffer. Extra targets from an earlier
  // SetRenderTargets are dropped as well.
  CurrentTarget = S ? Surface : BackBuffer.Get();
  MoreTargetIds.clear();
  TargetsBound.push_back(SurfaceId(CurrentTarget));
  return true;
}

bool TRecordingRenderer::SetRenderTargets(std::span<T3DSurface* const> Surfaces, int32_t Count) {
  Touch();
  APP_ASSERT(Count >= 1 && size_t(Count) <= Surfaces.size(), u"TRecordingRenderer.SetRenderTargets: too few surfaces");
  // The first surface becomes the current target; the others are kept as Ids for the draw records.
  CurrentTarget = Surfaces[0];
  MoreTargetIds.clear();
  for (int32_t I = 1; I < Count; ++I) MoreTargetIds.push_back(SurfaceId(Surfaces[size_t(I)]));
  TargetsBound.push_back(SurfaceId(CurrentTarget));
  return true;
}

T3DSurface* TRecordingRenderer::GetRenderTarget() {
  Touch();
  return CurrentTarget;
}

bool TRecordingRenderer::GetBackBuffer(T3DSurface*& Surface) {
  Touch();
  Surface = BackBuffer.Get();
  return true;
}

bool TRecordingRenderer::SetViewport(const TRect& Rect, float, float) {
  Touch();
  ViewportRect = Rect;
  ++ViewportCalls;
  return true;
}

bool TRecordingRenderer::DrawVertexList(std::span<T3DTexture* const> ATextures, int32_t Count, T3DVertexList* List,
                                        TDrawOperator* Operator) {
  const auto Guard = Log->Hold();
  Touch();
  APP_ASSERT(Count >= 0 && size_t(Count) <= ATextures.size(), u"TRecordingRenderer.DrawVertexList: fewer textures");
  // An operator set through SetDrawOperator takes precedence over the one passed in, until it is
  // set to null.
  TDrawOperator* Op = Override ? Override : Operator;
  auto* ROp = dynamic_cast<TRecordingDrawOperator*>(Op);
  auto* VL = dynamic_cast<TRecordingVertexList*>(List);
  if (!ROp) {
    Log->Misuse(u"DrawVertexList: no operator of this back end");
    return false;
  }
  // A foreign operator is logged and the draw goes on, while a foreign vertex list ends the call
  // because its draw is not recorded.
  if (ROp->RendererId != Id) Log->Misuse(u"DrawVertexList: an operator of another renderer");
  if (!VL || VL->RendererId != Id) {
    Log->Misuse(u"DrawVertexList: a vertex list of another renderer");
    return false;
  }
  TRecordedDraw D;
  D.RendererId = Id;
  for (int32_t I = 0; I < Count; ++I) {
    TRecordedStage S;
    if (T3DTexture* T = ATextures[size_t(I)]; T && CheckOwnTexture(T, u"DrawVertexList")) {
      auto* R = static_cast<TRecordingTexture*>(T);
      S = {R->Id, R->Premultiplied, R->WrapU, R->WrapV, R->FilterValue, R->SamplerInt, R->LodBias};
    }
    // An empty or refused texture still adds a default stage, so a stage's index matches its place
    // in ATextures.
    D.Stages.push_back(S);
  }
  D.OperatorId = ROp->Id;
  D.Code = static_cast<TRecordingDevShader*>(ROp->Shader.Get())->Codes[1];
  D.Option = ROp->Shader->Option;
  D.Triangles = VL->Triangles;
  D.TargetId = SurfaceId(CurrentTarget);
  D.MoreTargetIds = MoreTargetIds;
  D.Viewport = ViewportRect;
  // A copy, so constants set after this draw do not alter its record.
  D.Params = ROp->Params;
  ++Log->DrawCount;
  Log->TriangleCount += VL->Triangles;
  // The totals above are kept in either case; without KeepDraws the log does not grow with each
  // draw.
  if (!Log->KeepDraws) return true;
  const size_t First = size_t(std::max(VL->StartIndex, 0));
  // StartIndex counts vertices, not triangles: start 6 with 2 triangles takes vertices 6 to 11,
  // cut to those in the list.
  const size_t Last = std::min(VL->Vertices.size(), First + size_t(std::max(VL->Triangles, 0)) * 3);
  if (First < Last) D.Vertices.assign(VL->Vertices.begin() + First, VL->Vertices.begin() + Last);
  Log->Draws.push_back(std::move(D));
  return true;
}

bool TRecordingRenderer::SetTexture(int32_t Stage, T3DTexture* Texture) {
  Touch();
  auto* T = dynamic_cast<TRecordingTexture*>(Texture);
  // Every bind is logged, with Id 0 for null or a foreign texture; the result is false for both.
  StageBinds.emplace_back(Stage, T ? T->Id : 0);
  return Texture && CheckOwnTexture(Texture, u"SetTexture");
}

RefPtr<T3DTexture> TRecordingRenderer::CreateTexture(uint8_t Format, const TPoint&, const TPoint& Size,
                                                     bool MipMapped) {
  const auto Guard = Log->Hold();
  Touch();
  if (Size.X <= 0 || Size.Y <= 0) return nullptr;
  // A countdown of refusals: each sets ResourceState to 2, and the next creation that goes through
  // sets it back to 0. Sizes that are not positive return earlier and change neither.
  if (FailingTextures > 0) {
    --FailingTextures;
    ++TexturesRefused;
    ResourceState = 2;
    return nullptr;
  }
  ResourceState = 0;
  RefPtr<TRecordingTexture> T = New<TRecordingTexture>(this, Size.X, Size.Y, 1, Format, MipMapped);
  if (LevellessTextures > 0) {
    --LevellessTextures;
    // Leaves a texture with an Id and a size but no pixels, so a caller's upload to it fails.
    T->Levels.clear();
  }
  return T;
}

RefPtr<T3DTexture> TRecordingRenderer::CreateVolumeTexture(int32_t Width, int32_t Height, int32_t Depth) {
  const auto Guard = Log->Hold();
  Touch();
  if (Width <= 0 || Height <= 0 || Depth <= 0) return nullptr;
  // Volume textures take no part in the refusal countdown and leave ResourceState alone.
  return New<TRecordingTexture>(this, Width, Height, Depth, TexVolume, false);
}

RefPtr<T3DVertexList> TRecordingRenderer::CreateVertexList() {
  Touch();
  return New<TRecordingVertexList>(this);
}

bool TRecordingRenderer::SetMatrix(uint8_t Kind, const TMatrix4& M) {
  Touch();
  APP_ASSERT(Kind <= 2, u"TRecordingRenderer.SetMatrix: unknown matrix kind");
  Given[Kind] = M;
  // Kind 1 multiplies onto the base matrix and kind 2 onto the view matrix, so they must be set in
  // the order 0, 1, 2. Changing an earlier one does not recompute the later products.
  if (Kind == 0) BaseMatrix = M;
  else if (Kind == 1) MultiplyMatrix4(ViewMatrix, BaseMatrix, M);
  else MultiplyMatrix4(FinalMatrix, ViewMatrix, M);
  return true;
}

bool TRecordingRenderer::SetTwoSided(bool) {
  Touch();
  ++TwoSidedCalls;
  return true;
}

TFloatPoint TRecordingRenderer::GetPixelOffset() {
  Touch();
  return PixelOffset;
}

bool TRecordingRenderer::SetDrawOperator(TDrawOperator* Operator) {
  Touch();
  Override = Operator;
  return true;
}

bool TRecordingRenderer::SetShaderParam(int32_t Index, std::span<const float> Values) {
  Touch();
  // Every call is logged here, but the values reach an operator only while one is set through
  // SetDrawOperator. They stay on that operator for its later draws.
  ShaderParams.emplace_back(Index, std::vector<float>(Values.begin(), Values.end()));
  auto* Op = dynamic_cast<TRecordingDrawOperator*>(Override);
  if (!Op) return true;
  if (Index < 0 || Index >= Op->Shader->ParamCount) {
    Log->Misuse(u"SetShaderParam: the shader has no such constant");
    return true;
  }
  // Setting constant 3 first leaves 0 to 2 as empty entries. Empty means not yet set, so the first
  // values may have any count.
  if (Op->Params.size() <= size_t(Index)) Op->Params.resize(size_t(Index) + 1);
  std::vector<float>& P = Op->Params[size_t(Index)];
  // A changed count is logged as misuse, and the new values are stored all the same.
  if (!P.empty() && P.size() != Values.size()) Log->Misuse(u"SetShaderParam: a constant's value count changed");
  P.assign(Values.begin(), Values.end());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Installing the engine for a test

TRecordingEngineScope::TRecordingEngineScope() {
  FSaved = Engine3DFactory;
  // The old engine must go before the factory is switched and the engine requested, so that
  // Global3DEngine builds a new one with the recording factory. The static_cast below relies on
  // that.
  FreeGlobal3DEngine();
  Engine3DFactory = &MakeRecordingEngine;
  FEngine = static_cast<TRecordingEngine*>(Global3DEngine());
}

TRecordingEngineScope::~TRecordingEngineScope() {
  FEngine = nullptr;
  // The recording engine is freed before the saved factory returns, so the next Global3DEngine
  // call builds from that factory.
  FreeGlobal3DEngine();
  Engine3DFactory = FSaved;
}

TRecordedScreen OpenRecordedScreen(TRecordingEngine* Engine, int32_t Width, int32_t Height) {
  TRecordedScreen R;
  R.Device = Engine->CreateOffscreenDevice(Width, Height);
  R.Screen = New<T3DScreen>();
  R.Screen->FrameInterval = 0;
  R.Screen->SetDrawDevice(R.Device);
  return R;
}

}  // namespace app::testsupport
