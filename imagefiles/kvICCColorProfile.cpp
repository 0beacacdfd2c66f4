// ICC colour transforms. No Little CMS object outlives a call: each conversion opens both
// profiles, builds the transform, converts and deletes it again.
#include "imagefiles/kvICCColorProfile.h"

#include "imaging/lcms2Binding.h"

namespace app {

namespace {

// The factory that was in place before this one. CreateICCColorTransform asks it first, and
// finalising puts it back; null means there was none.
constinit TColorTransformFactory PrevFactory = nullptr;
constinit bool Installed = false;

std::span<const uint8_t> ProfileBytes(const RefPtr<TColorProfile>& P) {
  return P ? std::span<const uint8_t>(P->Data) : std::span<const uint8_t>();
}

// Target's size sets the converted area, read from Source's top left corner. A null profile is
// passed on as an empty span.
void Convert(TBitmap* Target, TBitmap* Source, TColorProfile* DestProfile, TColorProfile* SourceProfile) {
  if (Target == nullptr || Source == nullptr) return;
  // A picture that cannot be converted is shown as it is.
  try {
    TransformBitmapRect(Target, Source, TRect{0, 0, Target->Width, Target->Height}, TPoint{0, 0},
                        DestProfile ? std::span<const uint8_t>(DestProfile->Data) : std::span<const uint8_t>(),
                        SourceProfile ? std::span<const uint8_t>(SourceProfile->Data) : std::span<const uint8_t>(),
                        0);
  } catch (...) {
  }
}

}  // namespace

// Target and source are the same bitmap, so the pixels are converted in place.
void TICCColorTransform::TransformBitmap(TBitmap* Bitmap) { Convert(Bitmap, Bitmap, Dest.Get(), Source.Get()); }

void TICCColorTransform::TransformBitmapTo(TBitmap* DestBitmap, TBitmap* SourceBitmap) {
  Convert(DestBitmap, SourceBitmap, Dest.Get(), Source.Get());
}

std::u16string TICCColorTransform::GetProfileName(bool OfDest) {
  const RefPtr<TColorProfile>& P = OfDest ? Dest : Source;
  if (!P) return std::u16string();
  return GetProfileDescription(ProfileBytes(P));
}

RefPtr<TColorTransform> CreateICCColorTransform(TColorProfile* Source, TColorProfile* Dest) {
  // A null result means the earlier factory declined the pair. It is asked before the assertion
  // below, so it may be handed null profiles.
  if (PrevFactory != nullptr)
    if (RefPtr<TColorTransform> T = PrevFactory(Source, Dest)) return T;
  APP_ASSERT(Source != nullptr && Dest != nullptr);
  return New<TICCColorTransform>(Source, Dest);
}

void Initialize_kvICCColorProfile() {
  // A second run would save CreateICCColorTransform as its own predecessor, and the factory would
  // then call itself without end.
  if (Installed) return;
  // Both modules are initialised before the exchange, so a factory set by either ends up in
  // PrevFactory instead of replacing this one.
  Initialize_lcms2();
  Initialize_kvColorProfile();
  Installed = true;
  PrevFactory = std::exchange(ColorTransformFactory, &CreateICCColorTransform);
  RegisterModuleFinalizer(&Finalize_kvICCColorProfile);
}

void Finalize_kvICCColorProfile() {
  if (!Installed) return;
  Installed = false;
  ColorTransformFactory = PrevFactory;
  PrevFactory = nullptr;
}

}  // namespace app
