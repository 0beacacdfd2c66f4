// Colour profiles, the built-in ones, the output profile and the transform factory hook.
#include "imaging/kvColorProfile.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "foundation/SysLock.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kvColorProfileData.h"

namespace app {

// Converts colours between profiles, single ones through a lookup table kept per profile.
// ConvertColor builds that table on first use, under LutLock, by sending a grid of known colours
// through a transform from ColorTransformFactory, and then interpolates between its cells. The
// output profile is shared between threads, so it is handed out as counted references taken under
// OutputLock. Initialize_kvColorProfile has to run before the built-in profiles can be had, and
// Finalize_kvColorProfile gives them up again.
constinit TColorTransformFactory ColorTransformFactory = nullptr;
std::atomic<bool> ColorManagementOff{false};

constinit TColorProfile* SRGBProfile = nullptr;
constinit TColorProfile* YUVSRGBProfile = nullptr;

namespace {

constinit bool Initialized = false;
constinit void* LutLock = nullptr;
// The output profile follows the monitor the window is on: the user-interface thread swaps it
// while loading threads convert for it, so it is read and replaced under OutputLock only, and
// every reader holds a counted reference for as long as it uses it.
constinit TColorProfile* OutputProfile = nullptr;  // owned; under OutputLock
std::mutex OutputLock;
std::atomic<uint32_t> OutputChanges{0};
constinit TColorTransform* SharedEmptyTransform = nullptr;
constinit std::vector<TColorProfileReaderEntry>* Readers = nullptr;

constexpr int32_t LutLevels = LutGridLevels;

constexpr uint8_t GridLevel(int32_t N) { return IdentityLutLevel(N); }

// One interpolation step between two pixels, per byte.
TFColor Lerp(const TFColor& Lo, const TFColor& Hi, uint32_t F) {
  if (F == 0) return Lo;
  if (F == 0xFFFF) return Hi;
  auto Step = [F](uint8_t L, uint8_t H) {
    // 10 to 20 at F 0x8000 gives 15: (327680 + 0x7FFF) / 65536 is 5. The division truncates
    // towards zero, so a shift in its place would change falling steps: 20 to 10 gives 16 here and
    // would give 15 then.
    return uint8_t(int32_t(L) + (((int32_t(H) - int32_t(L)) * int32_t(F) + 0x7FFF) / 65536));
  };
  return TFColor{Step(Lo.B, Hi.B), Step(Lo.G, Hi.G), Step(Lo.R, Hi.R)};
}

bool ContainsSRGBDescription(std::span<const uint8_t> Data) {
  // The search covers the first 512 bytes at most and parses nothing, so a description further in
  // goes unnoticed.
  const size_t N = std::min<size_t>(Data.size(), 512);
  const size_t L = std::strlen(SRGBDescription);
  if (N < L) return false;
  for (size_t I = 0; I + L <= N; ++I)
    if (std::memcmp(Data.data() + I, SRGBDescription, L) == 0) return true;
  return false;
}

TColorProfile* MakeBuiltIn(int32_t Number, const std::u16string& Name) {
  return CreateColorProfileFromConstant(MakeBuiltInProfileData(Number), Name).Detach();
}

// The built-in profiles made when first asked for.
struct TLazyProfile {
  int32_t Number;
  const char16_t* Name;
  std::atomic<TColorProfile*> Made{nullptr};
};
// AdobeRGBProfile and the accessors beside it pick entries by index, so the order here matters.
TLazyProfile LazyProfiles[] = {
    {bp_AdobeRGB, u"AdobeRGB"}, {bp_BT2020, u"BT2020"}, {bp_BT2020G24, u"BT2020_G24"}, {bp_FunkyRGB, u"FunkyRGB"}};
std::mutex LazyProfilesLock;

TColorProfile* LazyProfile(TLazyProfile& P) {
  if (TColorProfile* Made = P.Made.load(std::memory_order_acquire)) return Made;
  std::lock_guard Guard(LazyProfilesLock);
  // Tested again under the lock, since another thread may have made the profile meanwhile. The
  // release store pairs with the acquire load above, so a thread that sees the pointer sees a
  // finished profile. While the module is not initialised nothing is made, and the answer can be
  // null.
  if (P.Made.load() == nullptr && Initialized) P.Made.store(MakeBuiltIn(P.Number, P.Name), std::memory_order_release);
  return P.Made.load();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TColorProfile

TColorProfile::TColorProfile(std::span<const uint8_t> AData, const std::u16string& AName)
    : Name(AName), Data(AData.begin(), AData.end()) {}

void TColorProfile::Dispose() {
  Lut.Reset();
  inherited::Dispose();
}

namespace {

// Calls Put(row, column, red, green, blue) for every cell of the identity grid of a table of
// Bytes bytes per pixel.
template <class F>
void ForEachIdentityCell(TSysBitmap* Lut, int32_t Bytes, F Put) {
  APP_ASSERT(Lut != nullptr && Lut->Width >= LutLevels && Lut->Height >= LutLevels * LutLevels &&
             Lut->PixelFormat->BytesPerPixel == Bytes);
  // Red runs along the columns; the row is blue * LutLevels + green. LookupLut24 and
  // AddIdentityToLut24 count on the same layout. In a larger table the other cells are left alone.
  for (int32_t B = 0; B < LutLevels; ++B)
    for (int32_t G = 0; G < LutLevels; ++G)
      for (int32_t R = 0; R < LutLevels; ++R) Put(B * LutLevels + G, R, GridLevel(R), GridLevel(G), GridLevel(B));
}

}  // namespace

void FillIdentityLut24(TSysBitmap* Lut) {
  ForEachIdentityCell(Lut, 3, [Lut](int32_t Y, int32_t X, uint8_t R, uint8_t G, uint8_t B) {
    Lut->Row24(Y)[X] = TFColor{B, G, R};
  });
}

RefPtr<TSysBitmap> MakeTransformLut(TColorProfile* Source, TColorProfile* Dest) {
  RefPtr<TColorTransform> T = CreateColorTransform(Source, Dest);
  if (!T || dynamic_cast<TEmptyColorTransform*>(T.Get())) return nullptr;
  RefPtr<TSysBitmap> Lut = CreateSysBitmap(LutGridLevels, LutGridLevels * LutGridLevels, PixelFormatR8G8B8);
  FillIdentityLut24(Lut.Get());
  // Each cell held the colour of its own position, so now it holds what that colour becomes.
  T->TransformBitmap(Lut.Get());
  return Lut;
}

void FillIdentityLut32(TSysBitmap* Lut) {
  ForEachIdentityCell(Lut, 4, [Lut](int32_t Y, int32_t X, uint8_t R, uint8_t G, uint8_t B) {
    Lut->Row32(Y)[X] = MakeColorA(R, G, B, 255);
  });
}

void AddIdentityToLut24(TSysBitmap* Lut) {
  APP_ASSERT(Lut != nullptr && Lut->PixelFormat->BytesPerPixel == 3);
  const int32_t Rows = std::min(Lut->Height, LutLevels * LutLevels), Cols = std::min(Lut->Width, LutLevels);
  for (int32_t Y = 0; Y < Rows; ++Y) {
    TFColor* Row = Lut->Row24(Y);
    // The row gives blue as quotient and green as remainder. The sums below wrap at 256, so stored
    // bytes act as signed differences: 250 on an identity value of 16 gives 10, that is 16 - 6.
    const uint8_t B = GridLevel(Y / LutLevels), G = GridLevel(Y % LutLevels);
    for (int32_t R = 0; R < Cols; ++R)
      Row[R] = TFColor{uint8_t(Row[R].B + B), uint8_t(Row[R].G + G), uint8_t(Row[R].R + GridLevel(R))};
  }
}

TFColor LookupLut24(const TSysBitmap* Lut, const TFColor& In) {
  // The factor spreads 0..255 over 31 steps in 16.16 fixed point: 255 * 7967 is cell 30 with
  // fraction 65505, so index + 1 reaches 31 at most and stays inside a grid of 32 levels. Another
  // grid size needs another factor.
  const uint32_t TB = uint32_t(In.B) * 7967, TG = uint32_t(In.G) * 7967, TR = uint32_t(In.R) * 7967;
  const int32_t IB = int32_t(TB >> 16), IG = int32_t(TG >> 16), IR = int32_t(TR >> 16);
  const uint32_t FB = TB & 0xFFFF, FG = TG & 0xFFFF, FR = TR & 0xFFFF;
  auto AlongRed = [&](int32_t Row) {
    const TFColor* P = Lut->Row24(Row);
    return Lerp(P[IR], P[IR + 1], FR);
  };
  auto AlongGreen = [&](int32_t B) {
    return Lerp(AlongRed(B * LutLevels + IG), AlongRed(B * LutLevels + IG + 1), FG);
  };
  // Eight corners are blended in seven steps: four along red, two along green, one along blue.
  return Lerp(AlongGreen(IB), AlongGreen(IB + 1), FB);
}

namespace {

// The profile set, counted; null when none is.
RefPtr<TColorProfile> HeldOutputProfile() {
  // The count has to be raised while the lock is held; else SetOutputColorProfile could release
  // the profile between the read and the count.
  std::lock_guard Guard(OutputLock);
  return RefPtr<TColorProfile>(OutputProfile);
}

}  // namespace

void TColorProfile::ConvertColor(TColorProfile* Profile, TFColor& Out, const TFColor& In) {
  // Held keeps the profile alive to the end of the call, even if the output profile is swapped
  // meanwhile.
  RefPtr<TColorProfile> Held(Profile);
  if (!Held) Held = HeldOutputProfile();
  Profile = Held.Get();
  if (Profile == nullptr) {
    Out = In;
    return;
  }
  if (!Profile->LutBuilt.load()) {
    SysLockEnter(LutLock);
    ScopeExit Leave([] { SysLockLeave(LutLock); });
    if (!Profile->LutBuilt.load()) {
      RefPtr<TColorTransform> T = CreateColorTransform(SRGBProfile, Profile);
      if (T) {
        RefPtr<TSysBitmap> Lut = CreateSysBitmap(LutLevels, LutLevels * LutLevels, PixelFormatR8G8B8);
        FillIdentityLut24(Lut.Get());
        T->TransformBitmap(Lut.Get());
        Profile->Lut = std::move(Lut);
      }
      // Set after Lut, since readers that see it skip the lock. It is set without a transform too,
      // so this profile then leaves colours unchanged even if a factory comes later; an exception
      // above leaves it false, and the next call tries again.
      Profile->LutBuilt.store(true);
    }
  }
  Out = Profile->Lut ? LookupLut24(Profile->Lut.Get(), In) : In;
}

// ---------------------------------------------------------------------------------------------
// Transforms

TColorTransform::TColorTransform(TColorProfile* ASource, TColorProfile* ADest) : Source(ASource), Dest(ADest) {}

std::u16string TColorTransform::GetProfileName(bool) { return std::u16string(); }

void TColorTransform::Dispose() {
  Source.Reset();
  Dest.Reset();
  inherited::Dispose();
}

RefPtr<TColorTransform> GetEmptyColorTransform() {
  if (SharedEmptyTransform == nullptr) SharedEmptyTransform = New<TEmptyColorTransform>().Detach();
  return RefPtr<TColorTransform>(SharedEmptyTransform);
}

RefPtr<TColorTransform> CreateColorTransform(TColorProfile* Source, TColorProfile* Dest) {
  if (ColorTransformFactory == nullptr) return nullptr;
  if (Source == nullptr) Source = SRGBProfile;
  if (Source == nullptr) return nullptr;
  // Owns the reference behind Dest, so a swap of the output profile cannot free it during the
  // factory call.
  RefPtr<TColorProfile> Output;
  if (Dest == nullptr) Dest = Output = GetOutputColorProfile();
  // Profiles compare by address, so two objects with equal data, such as SRGBProfile and
  // YUVSRGBProfile, still go to the factory.
  if (Dest == nullptr || Dest == Source) return nullptr;
  RefPtr<TColorTransform> T = ColorTransformFactory(Source, Dest);
  if (Is<TEmptyColorTransform>(T)) return nullptr;
  return T;
}

// ---------------------------------------------------------------------------------------------
// Profiles

RefPtr<TColorProfile> CreateColorProfile(std::span<const uint8_t> Data, const std::u16string& Name) {
  if (Data.empty()) return nullptr;
  // Data with the sRGB description yields the shared object and Name is dropped, so the address
  // test in CreateColorTransform can find source and destination equal.
  if (SRGBProfile != nullptr && ContainsSRGBDescription(Data)) return RefPtr<TColorProfile>(SRGBProfile);
  return New<TColorProfile>(Data, Name);
}

RefPtr<TColorProfile> CreateColorProfileFromConstant(const std::string& Data, const std::u16string& Name) {
  // The sRGB description is not looked for here, so YUVSRGBProfile becomes an object of its own
  // despite its copied bytes.
  return New<TColorProfile>(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Data.data()), Data.size()),
                            Name);
}

RefPtr<TColorProfile> GetOutputColorProfile() {
  RefPtr<TColorProfile> P = HeldOutputProfile();
  return P ? P : RefPtr<TColorProfile>(SRGBProfile);
}

void SetOutputColorProfile(TColorProfile* Profile, bool HandOver) {
  // HandOver true takes over the caller's reference without counting; false adds one and leaves
  // the caller's alone. A null Profile clears the output profile.
  RefPtr<TColorProfile> New = HandOver ? RefPtr<TColorProfile>::Adopt(Profile) : RefPtr<TColorProfile>(Profile);
  RefPtr<TColorProfile> Old;
  {
    std::lock_guard Guard(OutputLock);
    Old = RefPtr<TColorProfile>::Adopt(std::exchange(OutputProfile, New.Detach()));
    OutputChanges.fetch_add(1);
  }
  // The last reference of the old profile may go here, outside the lock.
}

uint32_t OutputColorProfileChanges() { return OutputChanges.load(); }

void RegisterColorProfileReader(TColorProfileReader Reader, std::span<const std::u16string> Extensions) {
  if (Readers == nullptr) Readers = new std::vector<TColorProfileReaderEntry>();
  if (Readers->size() == Readers->capacity()) Readers->reserve(Readers->empty() ? 8 : Readers->size() * 2);
  Readers->push_back({Reader, std::vector<std::u16string>(Extensions.begin(), Extensions.end())});
}

const std::vector<TColorProfileReaderEntry>& ColorProfileReaders() {
  if (Readers == nullptr) Readers = new std::vector<TColorProfileReaderEntry>();
  return *Readers;
}

TColorProfile* AdobeRGBProfile() { return LazyProfile(LazyProfiles[0]); }
TColorProfile* BT2020Profile() { return LazyProfile(LazyProfiles[1]); }
TColorProfile* BT2020G24Profile() { return LazyProfile(LazyProfiles[2]); }
TColorProfile* FunkyRGBProfile() { return LazyProfile(LazyProfiles[3]); }

// ---------------------------------------------------------------------------------------------
// Module

void Initialize_kvColorProfile() {
  if (Initialized) return;
  Initialized = true;
  Initialize_SysLock();
  Initialize_SysPixelFormat();
  Initialize_SysBitmap();
  SysLockCreate(LutLock);
  SRGBProfile = MakeBuiltIn(bp_sRGB, u"sRGB");
  YUVSRGBProfile = CreateColorProfileFromConstant(
                       std::string(reinterpret_cast<const char*>(SRGBProfile->Data.data()), SRGBProfile->Data.size()),
                       u"YUVsRGB")
                       .Detach();
  // Makes the shared transform now and drops the returned reference; SharedEmptyTransform keeps
  // its own.
  GetEmptyColorTransform().Reset();
  RegisterModuleFinalizer(&Finalize_kvColorProfile);
}

void Finalize_kvColorProfile() {
  if (!Initialized) return;
  // Cleared first, so that a LazyProfile call that gets its lock after the release below makes
  // nothing new.
  Initialized = false;
  SetOutputColorProfile(nullptr, true);
  // The pointer is emptied before its reference is given up, so it does not go on naming a
  // destroyed profile.
  Release(std::exchange(SRGBProfile, nullptr));
  Release(std::exchange(YUVSRGBProfile, nullptr));
  {
    std::lock_guard Guard(LazyProfilesLock);
    for (TLazyProfile& P : LazyProfiles) Release(P.Made.exchange(nullptr));
  }
  Release(std::exchange(SharedEmptyTransform, nullptr));
}

}  // namespace app
