// ICC colour profiles and colour transforms between them, independent of the colour engine:
// the built-in profiles, the output (display) profile, the shared transform that does nothing,
// the installable transform factory and a fast lookup for single colours.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/SysObj.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvFColor.h"

namespace app {

class TStream;

class TColorProfile : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string Name;
  std::vector<uint8_t> Data;  // the complete ICC profile
  std::atomic<bool> LutBuilt{false};
  RefPtr<TSysBitmap> Lut;  // set before LutBuilt, never changed afterwards

  TColorProfile(std::span<const uint8_t> AData, const std::u16string& AName);

  // In converted from sRGB into Profile (null: the output profile).
  static void ConvertColor(TColorProfile* Profile, TFColor& Out, const TFColor& In);

protected:
  void Dispose() override;
};

class TColorTransform : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TColorProfile> Source;
  RefPtr<TColorProfile> Dest;

  TColorTransform(TColorProfile* ASource, TColorProfile* ADest);

  virtual void TransformBitmap(TBitmap* Bitmap) = 0;
  virtual void TransformBitmapTo(TBitmap* DestBitmap, TBitmap* SourceBitmap) = 0;
  virtual std::u16string GetProfileName(bool OfDest);

protected:
  void Dispose() override;
};

// The answer meaning that no conversion is needed or possible.
class TEmptyColorTransform : public TColorTransform {
  using inherited = TColorTransform;

public:
  TEmptyColorTransform() : TColorTransform(nullptr, nullptr) {}
  void TransformBitmap(TBitmap*) override {}
  void TransformBitmapTo(TBitmap*, TBitmap*) override {}
};

// Set when the show asks for no colour management: no colour and no image is converted.
extern std::atomic<bool> ColorManagementOff;

using TColorTransformFactory = RefPtr<TColorTransform> (*)(TColorProfile* Source, TColorProfile* Dest);
// Installed by the ICC module; null: no transforms.
extern constinit TColorTransformFactory ColorTransformFactory;

using TColorProfileReader = RefPtr<TColorProfile> (*)(TStream* Stream, const std::u16string& Name);
struct TColorProfileReaderEntry {
  TColorProfileReader Reader = nullptr;
  std::vector<std::u16string> Extensions;
};

// The named built-in profiles (owned by the module). sRGB and its YUV twin are made when the
// module starts: pictures and the output need them. The others are made when first asked for,
// from any thread: building each is lcms work that every start paid and few shows need.
extern constinit TColorProfile* SRGBProfile;
extern constinit TColorProfile* YUVSRGBProfile;
TColorProfile* AdobeRGBProfile();
TColorProfile* BT2020Profile();
TColorProfile* BT2020G24Profile();
TColorProfile* FunkyRGBProfile();

// The text by which the standard sRGB profile is recognised.
inline constexpr const char* SRGBDescription = "sRGB IEC61966-2.1";

RefPtr<TColorProfile> CreateColorProfile(std::span<const uint8_t> Data, const std::u16string& Name);
RefPtr<TColorProfile> CreateColorProfileFromConstant(const std::string& Data, const std::u16string& Name);
// The output profile (sRGB when none is set), counted: it may be replaced from another thread
// while the caller uses it.
RefPtr<TColorProfile> GetOutputColorProfile();
// Replaces the output profile (null clears it), adding a reference unless handed over; safe
// while other threads read it.
void SetOutputColorProfile(TColorProfile* Profile, bool HandOver);
// How many times the output profile was set: what was prepared for it before is out of date
// when this moved on.
uint32_t OutputColorProfileChanges();
RefPtr<TColorTransform> GetEmptyColorTransform();
RefPtr<TColorTransform> CreateColorTransform(TColorProfile* Source, TColorProfile* Dest);
void RegisterColorProfileReader(TColorProfileReader Reader, std::span<const std::u16string> Extensions);
const std::vector<TColorProfileReaderEntry>& ColorProfileReaders();

// Levels per channel of the colour lookup grids.
inline constexpr int32_t LutGridLevels = 32;
// The channel value of grid level Index (0 .. 31): a + a div 32 with a = 256 * Index div 32, so
// that 0 maps to 0 and 31 to 255.
inline constexpr uint8_t IdentityLutLevel(int32_t Index) { return uint8_t(8 * Index + Index / 4); }
// The identity grid: 32 levels per channel, pixel (column r, row b * 32 + g).
void FillIdentityLut24(TSysBitmap* Lut);
// The same in a 32-bit bitmap ("A8R8G8B8"), alpha 255.
void FillIdentityLut32(TSysBitmap* Lut);
// The grid that takes Source's colours to Dest's (CreateColorTransform's answer applied to the
// identity grid), or null where there is no transform or it changes nothing: what a picture is
// graded through on the GPU instead of being converted.
RefPtr<TSysBitmap> MakeTransformLut(TColorProfile* Source, TColorProfile* Dest);
// Adds the identity grid to a table of differences from it, byte by byte modulo 256, turning it
// into an absolute table. Pixels outside the grid are left as they are.
void AddIdentityToLut24(TSysBitmap* Lut);
// Trilinear lookup of In in a 32 x 1024 "R8G8B8" grid.
TFColor LookupLut24(const TSysBitmap* Lut, const TFColor& In);

// The file name of the screen's colour profile as the system reports it; empty when there is
// none (always, without a window system).
std::u16string GetScreenColorProfileName();
// The same for one display device (a monitor's device name; empty: the whole screen, whose
// profile is the primary monitor's).
std::u16string GetDeviceColorProfileName(const std::u16string& DeviceName);
// The display's colour profile as the system reports it; the built-in sRGB (one more
// reference) when there is none or it cannot be read.
RefPtr<TColorProfile> CreateDisplayColorProfile();

void Initialize_kvColorProfile();
void Finalize_kvColorProfile();

}  // namespace app
