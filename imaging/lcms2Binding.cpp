// Little CMS binding. The library is linked into the program, so the singleton's entry points
// are always present; the singleton stays the single way in, so that callers keep the shape they
// would have with a library loaded at run time.
#include "imaging/lcms2Binding.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "foundation/SysLock.h"
#include "imaging/LcmsImports.h"
#include "imaging/SysBitmap.h"

namespace app {

namespace {

// Converts pixels between ICC profiles through one shared table of Little CMS entry points.
// GetLcms makes that table on demand, with LcmsLock guarding its creation and replacement. Small
// helpers open profiles from memory and map bitmap formats to the library's pixel types.
// TransformBitmapRect joins them: it checks the formats, clips the rectangle, opens both profiles,
// builds a transform and runs it row by row.
constinit void* LcmsLock = nullptr;
// Atomic because GetLcms reads it once before it takes the lock.
constinit std::atomic<TLcmsDll*> Lcms{nullptr};
constinit bool Initialized = false;

// Closes its profile on every way out of the owning scope. A null H is skipped, so a failed open
// needs no handling of its own.
struct TProfileHandle {
  TLcmsDll* Lib = nullptr;
  cmsHPROFILE H = nullptr;
  ~TProfileHandle() {
    if (H != nullptr) Lib->cmsCloseProfile(H);
  }
};

// Half-float 1.0, the alpha of a widened 24-bit source row.
constexpr uint16_t HalfOne = 0x3C00;

}  // namespace

TLcmsDll::TLcmsDll() {
  cmsGetColorSpace = &::cmsGetColorSpace;
  cmsGetDeviceClass = &::cmsGetDeviceClass;
  cmsGetProfileInfo = &::cmsGetProfileInfo;
  cmsGetProfileInfoASCII = &::cmsGetProfileInfoASCII;
  cmsCloseProfile = &::cmsCloseProfile;
  cmsOpenProfileFromMem = &::cmsOpenProfileFromMem;
  cmsSetAdaptationState = &::cmsSetAdaptationState;
  cmsCreateTransform = &::cmsCreateTransform;
  cmsDoTransform = &::cmsDoTransform;
  cmsDeleteTransform = &::cmsDeleteTransform;
  cmsCreate_sRGBProfile = &::cmsCreate_sRGBProfile;
}

TLcmsDll* GetLcms(bool Reload) {
  TLcmsDll* L = Lcms.load();
  if (L != nullptr && !Reload) return L;
  if (LcmsLock == nullptr) Initialize_lcms2();
  SysLockEnter(LcmsLock);
  ScopeExit Leave([] { SysLockLeave(LcmsLock); });
  // Read again under the lock, since another thread may have stored a table after the first load.
  L = Lcms.load();
  if (L != nullptr && Reload) {
    Lcms.store(nullptr);
    Free(L);
    L = nullptr;
  }
  if (L == nullptr) {
    // Detach leaves the reference with the global pointer; a reload or Finalize_lcms2 gives it
    // back through Free.
    L = New<TLcmsDll>().Detach();
    Lcms.store(L);
  }
  return L;
}

cmsHPROFILE OpenProfileFromData(TLcmsDll* Lib, std::span<const uint8_t> Data, int32_t Start, int32_t Count) {
  if (Lib == nullptr || !Lib->Loaded()) return nullptr;
  // The size is capped before the cast because clipping works in int32_t, where a larger size
  // would turn negative.
  const ClipSpan C = Clip0(int32_t(std::min<size_t>(Data.size(), INT32_MAX)), Start, Count);
  if (C.Count <= 0) return nullptr;
  return Lib->cmsOpenProfileFromMem(Data.data() + C.Pos, cmsUInt32Number(C.Count));
}

std::u16string GetProfileDescription(std::span<const uint8_t> Data) {
  TLcmsDll* Lib = GetLcms();
  TProfileHandle P{Lib, OpenProfileFromData(Lib, Data, 0, int32_t(std::min<size_t>(Data.size(), INT32_MAX)))};
  if (P.H == nullptr) return std::u16string();
  char Buffer[1000] = {};
  cmsUInt32Number N = Lib->cmsGetProfileInfoASCII(P.H, cmsInfoDescription, "eng", "us", Buffer, sizeof(Buffer));
  // N indexes Buffer below, so it must not exceed its size. The loop that follows also strips a
  // terminating zero, which counts as a control byte.
  if (N > sizeof(Buffer)) N = sizeof(Buffer);
  while (N > 0 && uint8_t(Buffer[N - 1]) < 32) --N;
  std::u16string Result;
  Result.reserve(N);
  // The cast through uint8_t keeps bytes from 0x80 upwards from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (cmsUInt32Number I = 0; I < N; ++I) Result.push_back(char16_t(uint8_t(Buffer[I])));
  return Result;
}

// The 24- and 32-bit cases go by pixel size alone, not by the format's name, while the half-float
// format is matched by identity.
int32_t LcmsPixelType(const TPixelFormat* Format) {
  if (Format == nullptr) return -1;
  if (Format->BitsPerPixel == 24 && Format->BytesPerPixel == 3) return LcmsTYPE_BGR_8;
  if (Format->BitsPerPixel == 32 && Format->BytesPerPixel == 4) return LcmsTYPE_BGRA_8;
  if (Format == PixelFormatA16R16G16B16) return LcmsTYPE_BGRA_HALF_FLT;
  return -1;
}

bool IsLcmsPixelFormat(const TPixelFormat* Format) { return LcmsPixelType(Format) != -1; }

// Mode 0 and values above 3 add no flag.
uint32_t LcmsPrecalcFlags(uint8_t PrecalcMode) {
  switch (PrecalcMode) {
    case 1: return 0x100;
    case 2: return cmsFLAGS_HIGHRESPRECALC;
    case 3: return cmsFLAGS_LOWRESPRECALC;
    default: return 0;
  }
}

// Each check that returns false comes before the first row is written, so a false result leaves
// Dest as it was.
bool TransformBitmapRect(TBitmap* Dest, TBitmap* Source, const TRect& Rect, const TPoint& SourcePoint,
                         std::span<const uint8_t> DestProfile, std::span<const uint8_t> SourceProfile,
                         uint8_t PrecalcMode) {
  TLcmsDll* Lib = GetLcms();
  if (Lib == nullptr || !Lib->Loaded() || Dest == nullptr || Source == nullptr) return false;
  const int32_t DestType = LcmsPixelType(Dest->PixelFormat);
  int32_t SourceType = LcmsPixelType(Source->PixelFormat);
  if (DestType == -1 || SourceType == -1) return false;
  // Pixel addresses come from the rows of system bitmaps; other bitmaps cannot be written.
  auto* D = dynamic_cast<TSysBitmap*>(Dest);
  auto* S = dynamic_cast<TSysBitmap*>(Source);
  if (D == nullptr || S == nullptr) return false;
  const bool FloatLine = Dest->PixelFormat == PixelFormatA16R16G16B16;
  // A half-float destination is fed from 24-bit rows widened to floats, so other sources are
  // refused.
  if (FloatLine && SourceType != LcmsTYPE_BGR_8) return false;

  int32_t X = Rect.Left, Y = Rect.Top, W = Rect.Right - Rect.Left, H = Rect.Bottom - Rect.Top;
  int32_t SX = SourcePoint.X, SY = SourcePoint.Y;
  // Clipping changes these variables in place and moves the source point along: Left -2 with width
  // 5 becomes X 0, W 3 and SX larger by 2.
  if (!ClipCopyRects(X, Y, W, H, SX, SY, {Dest->Width, Dest->Height}, {Source->Width, Source->Height})) return false;

  // This is library-wide state that a transform picks up when it is created, so it is set first.
  Lib->cmsSetAdaptationState(0.0);
  if (DestProfile.empty() || SourceProfile.empty()) return false;
  const int32_t Max = INT32_MAX;
  TProfileHandle SP{Lib, OpenProfileFromData(Lib, SourceProfile, 0, int32_t(std::min<size_t>(SourceProfile.size(), Max)))};
  TProfileHandle DP{Lib, OpenProfileFromData(Lib, DestProfile, 0, int32_t(std::min<size_t>(DestProfile.size(), Max)))};
  // When just one profile opened, its handle still closes it on this return.
  if (SP.H == nullptr || DP.H == nullptr) return false;

  // Switched after the format check, because the transform reads Line and not the bitmap's own
  // bytes.
  if (FloatLine) SourceType = LcmsTYPE_BGRA_FLT;
  cmsHTRANSFORM T = Lib->cmsCreateTransform(SP.H, cmsUInt32Number(SourceType), DP.H, cmsUInt32Number(DestType),
                                            INTENT_PERCEPTUAL, LcmsPrecalcFlags(PrecalcMode));
  if (T == nullptr) return false;
  // Declared after the two profile handles, so the transform is deleted before the profiles are
  // closed.
  ScopeExit Delete([&] { Lib->cmsDeleteTransform(T); });
  const int32_t DBpp = Dest->PixelFormat->BytesPerPixel, SBpp = Source->PixelFormat->BytesPerPixel;
  std::vector<float> Line;
  if (FloatLine) Line.resize(size_t(W) * 4);
  for (int32_t I = 0; I < H; ++I) {
    uint8_t* DRow = D->ScanLines[size_t(Y + I)] + int64_t(X) * DBpp;
    const uint8_t* SRow = S->ScanLines[size_t(SY + I)] + int64_t(SX) * SBpp;
    if (FloatLine) {
      for (int32_t P = 0; P < W; ++P) {
        // Bytes 0..255 map to 0.0..1.0, and the blue, green, red order of the source is kept.
        Line[size_t(P) * 4 + 0] = float(SRow[P * 3 + 0]) / 255.0f;
        Line[size_t(P) * 4 + 1] = float(SRow[P * 3 + 1]) / 255.0f;
        Line[size_t(P) * 4 + 2] = float(SRow[P * 3 + 2]) / 255.0f;
        Line[size_t(P) * 4 + 3] = 1.0f;
      }
      Lib->cmsDoTransform(T, Line.data(), DRow, cmsUInt32Number(W));
      // The library leaves extra channels alone; the alpha of the widened source is opaque.
      for (int32_t P = 0; P < W; ++P) std::memcpy(DRow + int64_t(P) * 8 + 6, &HalfOne, 2);
    } else {
      Lib->cmsDoTransform(T, SRow, DRow, cmsUInt32Number(W));
    }
  }
  return true;
}

// The flag makes repeated calls return at once, so GetLcms can call this itself when it finds no
// lock.
void Initialize_lcms2() {
  if (Initialized) return;
  Initialized = true;
  Initialize_SysLock();
  Initialize_LcmsImports();
  SysLockCreate(LcmsLock);
  RegisterModuleFinalizer(&Finalize_lcms2);
}

void Finalize_lcms2() {
  if (!Initialized) return;
  Initialized = false;
  // The global is emptied before the table is freed, so it does not keep a pointer to freed
  // memory.
  Free(Lcms.exchange(nullptr));
}

}  // namespace app
