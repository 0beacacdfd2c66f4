// Colour transforms between ICC profiles through Little CMS, installed as the colour-transform
// factory.
#pragma once

#include "imaging/kvColorProfile.h"

namespace app {

class TICCColorTransform : public TColorTransform {
  using inherited = TColorTransform;

public:
  TICCColorTransform(TColorProfile* ASource, TColorProfile* ADest) : TColorTransform(ASource, ADest) {}

  void TransformBitmap(TBitmap* Bitmap) override;
  void TransformBitmapTo(TBitmap* DestBitmap, TBitmap* SourceBitmap) override;
  std::u16string GetProfileName(bool OfDest) override;
};

// Asks the factory that was installed before; otherwise a new TICCColorTransform.
RefPtr<TColorTransform> CreateICCColorTransform(TColorProfile* Source, TColorProfile* Dest);

void Initialize_kvICCColorProfile();
void Finalize_kvICCColorProfile();

}  // namespace app
