// The display's colour profile, as the screen device context names it.
#include "imaging/kvColorProfile.h"

#include "foundation/win/WinApi.h"
#include "foundation/kvStream.h"
#include "imaging/lcms2Binding.h"

namespace app {

namespace {

// Finds the colour profile file that Windows assigns to a screen or named device, and turns the
// screen's into a profile object. The name is asked for twice, first for its length and then for
// its text, and is cut at the terminator so that no trailing zeros end up in the file name. Any
// failure on the way gives an empty name, which leads to sRGB.
std::u16string ProfileNameOfDC(HDC DC) {
  std::u16string Name;
  DWORD Len = 0;
  GetICMProfileW(DC, &Len, nullptr);
  if (Len > 0 && Len < 32768) {
    std::u16string Buffer(size_t(Len), u'\0');
    if (GetICMProfileW(DC, &Len, reinterpret_cast<wchar_t*>(Buffer.data()))) {
      const size_t End = Buffer.find(u'\0');
      Name = Buffer.substr(0, End);
    }
  }
  return Name;
}

}  // namespace

std::u16string GetDeviceColorProfileName(const std::u16string& DeviceName) {
  if (DeviceName.empty()) {
    HDC DC = GetDC(nullptr);
    if (DC == nullptr) return std::u16string();
    std::u16string Name = ProfileNameOfDC(DC);
    // A context from GetDC is given back with ReleaseDC, while the one from CreateDCW below must
    // be deleted.
    ReleaseDC(nullptr, DC);
    return Name;
  }
  const auto* Device = reinterpret_cast<const wchar_t*>(DeviceName.c_str());
  HDC DC = CreateDCW(Device, Device, nullptr, nullptr);
  if (DC == nullptr) return std::u16string();
  std::u16string Name = ProfileNameOfDC(DC);
  DeleteDC(DC);
  return Name;
}

std::u16string GetScreenColorProfileName() { return GetDeviceColorProfileName(std::u16string()); }

RefPtr<TColorProfile> CreateDisplayColorProfile() {
  const std::u16string FileName = GetScreenColorProfileName();
  std::vector<uint8_t> Bytes;
  if (!FileName.empty() && LoadFileBytes(FileName, Bytes)) {
    // A file the colour engine cannot read would silently turn every transform off.
    TLcmsDll* Lib = GetLcms();
    if (cmsHPROFILE H = OpenProfileFromData(Lib, Bytes, 0, int32_t(Bytes.size()))) {
      // This handle only proved that the bytes can be opened; the profile object is made from the
      // bytes themselves.
      Lib->cmsCloseProfile(H);
      if (RefPtr<TColorProfile> P = CreateColorProfile(Bytes, FileName)) return P;
    }
  }
  return RefPtr<TColorProfile>(SRGBProfile);
}

}  // namespace app
