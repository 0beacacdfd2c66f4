// The binding of Little CMS 2 (module lcms2): the TLcmsDll singleton with the entry points the
// program uses, the conversion of a bitmap rectangle between two ICC profiles and the
// description of a profile. The file is named apart from the library's own <lcms2.h>, which it
// includes.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <span>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "imaging/kvBitmap.h"

namespace app {

class TLcmsDll : public TRefObject {
  using inherited = TRefObject;

public:
  decltype(&::cmsGetColorSpace) cmsGetColorSpace = nullptr;
  decltype(&::cmsGetDeviceClass) cmsGetDeviceClass = nullptr;
  decltype(&::cmsGetProfileInfo) cmsGetProfileInfo = nullptr;
  decltype(&::cmsGetProfileInfoASCII) cmsGetProfileInfoASCII = nullptr;
  decltype(&::cmsCloseProfile) cmsCloseProfile = nullptr;
  decltype(&::cmsOpenProfileFromMem) cmsOpenProfileFromMem = nullptr;
  decltype(&::cmsSetAdaptationState) cmsSetAdaptationState = nullptr;
  decltype(&::cmsCreateTransform) cmsCreateTransform = nullptr;
  decltype(&::cmsDoTransform) cmsDoTransform = nullptr;
  decltype(&::cmsDeleteTransform) cmsDeleteTransform = nullptr;
  decltype(&::cmsCreate_sRGBProfile) cmsCreate_sRGBProfile = nullptr;

  TLcmsDll();
  bool Loaded() const { return cmsGetColorSpace != nullptr; }
};

// The singleton, made on first use; Reload replaces a loaded one. Not to be freed by callers.
TLcmsDll* GetLcms(bool Reload = false);

// Opens Count bytes of Data from Start (clipped to the data); null when nothing remains.
cmsHPROFILE OpenProfileFromData(TLcmsDll* Lcms, std::span<const uint8_t> Data, int32_t Start, int32_t Count);
// The profile's English description, trailing control bytes removed; empty when unreadable.
std::u16string GetProfileDescription(std::span<const uint8_t> Data);

// Little CMS pixel type of a bitmap format, -1 when unsupported.
int32_t LcmsPixelType(const TPixelFormat* Format);
bool IsLcmsPixelFormat(const TPixelFormat* Format);
// Transform flags for a precalculation mode (0..3).
uint32_t LcmsPrecalcFlags(uint8_t PrecalcMode);

// Converts Rect of Dest from the pixels of Source at SourcePoint, from SourceProfile into
// DestProfile (perceptual intent). Dest and Source may be the same bitmap. False when nothing
// was converted.
bool TransformBitmapRect(TBitmap* Dest, TBitmap* Source, const TRect& Rect, const TPoint& SourcePoint,
                         std::span<const uint8_t> DestProfile, std::span<const uint8_t> SourceProfile,
                         uint8_t PrecalcMode);

void Initialize_lcms2();
void Finalize_lcms2();

}  // namespace app
