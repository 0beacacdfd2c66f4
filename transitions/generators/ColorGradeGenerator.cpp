// Identity tables, the cache of video colour-management tables and the grade textures.
#include "transitions/generators/ColorGradeGenerator.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/SysLock.h"
#include "foundation/kxThreads2.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kvFColor.h"
#include "render3d/DX11Wrapper.h"
#include "render3d/Dev3DApp2.h"

namespace app {

constinit TGradeFilterChainHook ApplyGradeFilterChainHook = nullptr;

namespace {

constexpr int32_t LutSize = LutGridLevels;

// One cached table and the name of the destination profile it carries to (empty: none).
struct TLutCacheEntry {
  TSysBitmap* Table = nullptr;  // owned
  std::u16string Name;
};

constinit bool Initialized = false;
constinit void* CacheLock = nullptr;
// Not constinit: clang 14 (the fuzzing build) crashes on a constinit array of a struct holding
// a std::u16string.
TLutCacheEntry Cache[2][2];  // [SourceIsRGB][Primaries]

RefPtr<TSysBitmap> NewTable32() {
  RefPtr<TSysBitmap> T = CreateSysBitmap(LutSize, LutSize * LutSize, PixelFormatA8R8G8B8);
  FillIdentityLut32(T.Get());
  return T;
}

// The identity ramp in the first row (entry i = (i, i, i), alpha 255), copied into every row.
void FillCurveIdentity(TSysBitmap* Lock) {
  const int32_t W = std::min(Lock->Width, GradeCurveWidth);
  uint32_t* First = Lock->Row32(0);
  for (int32_t I = 0; I < W; ++I) First[I] = MakeColorA(uint32_t(I), uint32_t(I), uint32_t(I), 255);
  for (int32_t Y = 1; Y < Lock->Height; ++Y) std::copy(First, First + W, Lock->Row32(Y));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The video colour-management cache

RefPtr<TSysBitmap> GetIdentityLutBitmap(bool SourceIsRGB, TColorProfile* Destination, uint8_t Primaries) {
  APP_ASSERT(Initialized, u"GetIdentityLutBitmap: ColorGradeGenerator not started");
  const bool ManagementOff = ColorManagementOff.load();
  const bool Wide = Primaries == 1;
  RefPtr<TColorProfile> Output;  // holds the display's profile while the table is made for it
  if (ManagementOff) Destination = nullptr;
  else if (!Destination) Destination = Output = GetOutputColorProfile();
  // The table of an sRGB-like video with colour management off is the plain identity and
  // carries to no profile; every other table carries to Destination, sRGB when there is none.
  const bool PlainIdentity = ManagementOff && !Wide;
  if (!Destination && !PlainIdentity) Destination = SRGBProfile;
  const std::u16string Name = PlainIdentity || !Destination ? std::u16string() : Destination->Name;

  SysLockEnter(CacheLock);
  ScopeExit Leave([] { SysLockLeave(CacheLock); });
  TLutCacheEntry& E = Cache[SourceIsRGB ? 1 : 0][Wide ? 1 : 0];
  if (E.Table && E.Name == Name) return RefPtr<TSysBitmap>(E.Table);
  RefPtr<TSysBitmap> Table = NewTable32();
  if (!PlainIdentity) {
    TColorProfile* Source = !SourceIsRGB && Wide ? BT2020G24Profile() : SRGBProfile;
    if (RefPtr<TColorTransform> T = CreateColorTransform(Source, Destination)) T->TransformBitmap(Table.Get());
  }
  Release(std::exchange(E.Table, RefPtr<TSysBitmap>(Table).Detach()));
  E.Name = Name;
  return Table;
}

// ---------------------------------------------------------------------------------------------
// TCustomColorGradeTexture

TCustomColorGradeTexture::TCustomColorGradeTexture(T3DScreen* AScreen, uint8_t AKind)
    : TCustomColoringTexture(AScreen), Kind(AKind) {}

void TCustomColorGradeTexture::SetOwnedBitmap(RefPtr<TBitmap> ABitmap) { Bitmap = std::move(ABitmap); }

void TCustomColorGradeTexture::SetFilterChain(RefPtr<TRefObject> AFilter) {
  ScopedEnter Guard(*DeviceLock);
  Filter = std::move(AFilter);
  ReleaseDeviceTexture();
  GetDeviceTexture();
}

void TCustomColorGradeTexture::FillTable(TSysBitmap* Lock) {
  // The identity first, so that texels a smaller base table leaves out are defined.
  if (Kind == GradeKindVolume) FillIdentityLut32(Lock);
  else FillCurveIdentity(Lock);
  if (Bitmap) Lock->CopyFrom(Bitmap);
  if (!Filter || !ApplyGradeFilterChainHook) return;
  if (Kind == GradeKindVolume) {
    ApplyGradeFilterChainHook(Filter, Lock, Lock->Width, Lock->Height);
    return;
  }
  // Only the first row of curves is read: the filters see that row alone, so that the rows
  // below keep the unfiltered ramp whatever a filter does with the rows it is not given.
  RefPtr<TCropBitmap> First = New<TCropBitmap>(TRect{0, 0, Lock->Width, 1}, Lock, false);
  ApplyGradeFilterChainHook(Filter, First, First->Width, 1);
}

T3DTexture* TCustomColorGradeTexture::GetDeviceTexture() {
  // The slide loader prepares grades on its own thread: the table is made under the screen's
  // device lock with a counted renderer, so the drawing thread cannot replace the renderer (or
  // drop this texture) halfway.
  ScopedEnter Guard(*DeviceLock);
  if (DeviceTexture || !Screen) return DeviceTexture;
  RefPtr<T3DRenderer> R = Screen->ReadyRenderer();
  if (!R) return nullptr;
  const bool Volume = Kind == GradeKindVolume;
  RefPtr<T3DTexture> T = Volume ? R->CreateVolumeTexture(LutSize, LutSize, LutSize)
                                : R->CreateTexture(TexOrdinary, {GradeCurveWidth, GradeCurveHeight},
                                                   {GradeCurveWidth, GradeCurveHeight}, false);
  T3DSurface* S = T ? T->GetSurface(0) : nullptr;
  if (!S) return nullptr;
  auto* VS = dynamic_cast<TVolumeSurface*>(S);
  if (Volume && !VS) return nullptr;
  RefPtr<TBitmap> Lock = Volume ? VS->LockBox(0, 0, 0, 0, LutSize, LutSize, LutSize)
                                : S->LockRect({0, 0, GradeCurveWidth, GradeCurveHeight}, 0);
  auto* Rows = dynamic_cast<TSysBitmap*>(Lock.Get());
  if (!Rows || Rows->PixelFormat->BytesPerPixel != 4) return nullptr;
  FillTable(Rows);
  const bool Uploaded = Volume ? VS->UnlockBox(Lock) : S->UnlockRect(Lock);
  if (!Uploaded) return nullptr;
  // A device loss reaches the texture through the scene's object list (ReleaseDeviceTexture),
  // and the next call makes it again.
  DeviceTexture = std::move(T);
  return DeviceTexture;
}

void TCustomColorGradeTexture::Dispose() {
  Bitmap.Reset();
  Filter.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Module

void Initialize_ColorGradeGenerator() {
  if (Initialized) return;
  Initialized = true;
  Initialize_SysLock();
  SysLockCreate(CacheLock);
  RegisterModuleFinalizer(&Finalize_ColorGradeGenerator);
}

void Finalize_ColorGradeGenerator() {
  if (!Initialized) return;
  Initialized = false;
  SysLockEnter(CacheLock);
  for (auto& Row : Cache)
    for (TLutCacheEntry& E : Row) {
      Release(std::exchange(E.Table, nullptr));
      E.Name.clear();
    }
  SysLockLeave(CacheLock);
}

}  // namespace app
