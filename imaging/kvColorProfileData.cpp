// Built-in ICC profiles made with Little CMS. The creation date in the header is fixed, so the
// bytes do not depend on the moment they are made.
#include "imaging/kvColorProfileData.h"

#include <lcms2.h>

#include <cmath>
#include <vector>

#include "foundation/Lang.h"

namespace app {

namespace {

constexpr cmsCIExyY D65{0.3127, 0.3290, 1.0};
constexpr cmsCIExyY SRGBRed{0.64, 0.33, 1.0};
constexpr cmsCIExyY SRGBGreen{0.30, 0.60, 1.0};
constexpr cmsCIExyY SRGBBlue{0.15, 0.06, 1.0};

// The sRGB transfer curve of IEC 61966-2-1 (encoded to linear).
double SRGBToLinear(double X) { return X <= 0.04045 ? X / 12.92 : std::pow((X + 0.055) / 1.055, 2.4); }

cmsToneCurve* SampledSRGBCurve(int32_t Entries) {
  std::vector<cmsUInt16Number> Table(static_cast<size_t>(Entries));
  for (int32_t I = 0; I < Entries; ++I)
    Table[size_t(I)] = cmsUInt16Number(Round32(SRGBToLinear(double(I) / double(Entries - 1)) * 65535.0));
  return cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(Entries), Table.data());
}

struct TProfileRecipe {
  cmsCIExyYTRIPLE Primaries;
  cmsToneCurve* Curve = nullptr;  // owned
  const char* Description = "";
  double Version = 2.1;
};

std::string Build(TProfileRecipe R) {
  std::string Result;
  if (R.Curve == nullptr) return Result;
  cmsToneCurve* Curves[3] = {R.Curve, R.Curve, R.Curve};
  cmsHPROFILE H = cmsCreateRGBProfile(&D65, &R.Primaries, Curves);
  cmsFreeToneCurve(R.Curve);
  if (H == nullptr) return Result;
  cmsSetProfileVersion(H, R.Version);
  cmsMLU* Desc = cmsMLUalloc(nullptr, 1);
  cmsMLU* Copyright = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(Desc, "en", "US", R.Description);
  cmsMLUsetASCII(Copyright, "en", "US", "No copyright, use freely");
  cmsWriteTag(H, cmsSigProfileDescriptionTag, Desc);
  cmsWriteTag(H, cmsSigCopyrightTag, Copyright);
  cmsMLUfree(Desc);
  cmsMLUfree(Copyright);
  cmsUInt32Number Size = 0;
  if (cmsSaveProfileToMem(H, nullptr, &Size) && Size >= 128) {
    Result.resize(Size);
    if (!cmsSaveProfileToMem(H, Result.data(), &Size)) Result.clear();
    else Result.resize(Size);
  }
  cmsCloseProfile(H);
  if (Result.size() >= 128) {
    // Creation date and time (big-endian words at byte 24): 2000-01-01 00:00:00.
    const uint8_t Date[12] = {0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    for (size_t I = 0; I < sizeof(Date); ++I) Result[24 + I] = char(Date[I]);
  }
  return Result;
}

}  // namespace

std::string MakeBuiltInProfileData(int32_t Number) {
  const cmsCIExyYTRIPLE SRGB{SRGBRed, SRGBGreen, SRGBBlue};
  const cmsCIExyYTRIPLE BT2020{{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
  switch (Number) {
    case bp_sRGB:
      return Build({SRGB, SampledSRGBCurve(1024), "sRGB IEC61966-2.1", 2.1});
    case bp_AdobeRGB:
      return Build({{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
                    cmsBuildGamma(nullptr, 563.0 / 256.0), "Adobe RGB (1998)", 2.1});
    case bp_BT2020: {
      // Y = (a X + b)^g above d, c X below: the BT.2020 camera curve inverted.
      const cmsFloat64Number P[5] = {1.0 / 0.45, 0.9097, 0.0903, 1.0 / 4.5, 0.0810};
      return Build({BT2020, cmsBuildParametricToneCurve(nullptr, 4, P), "2020", 4.3});
    }
    case bp_BT2020G24:
      return Build({BT2020, cmsBuildGamma(nullptr, 2.4), "2024", 4.3});
    case bp_FunkyRGB:
      return Build({{SRGBGreen, SRGBBlue, SRGBRed}, SampledSRGBCurve(129), "FunkyRGB", 2.1});
    default:
      return std::string();
  }
}

}  // namespace app
