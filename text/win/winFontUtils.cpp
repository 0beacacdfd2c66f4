#include "text/win/winFontUtils.h"

#include <cmath>
#include <cstring>

#include "imaging/kvFColor.h"

namespace app {

void GetScreenDpi(int32_t& DpiX, int32_t& DpiY) {
  HDC DC = GetDC(nullptr);
  DpiX = GetDeviceCaps(DC, LOGPIXELSX);
  DpiY = GetDeviceCaps(DC, LOGPIXELSY);
  ReleaseDC(nullptr, DC);
}

bool MakeLogFont(LOGFONTW& LogFont, int32_t Dpi, const std::u16string& Name, float Size, uint8_t Style) {
  std::memset(&LogFont, 0, sizeof(LogFont));
  LogFont.lfHeight = -static_cast<LONG>(std::lround(double(Dpi) * Size / 72.0));
  LogFont.lfWeight = (Style & fs_Bold) ? 700 : 0;
  LogFont.lfItalic = (Style & fs_Italic) ? 1 : 0;
  LogFont.lfUnderline = (Style & fs_Underline) ? 1 : 0;
  LogFont.lfStrikeOut = (Style & fs_StrikeOut) ? 1 : 0;
  LogFont.lfCharSet = DEFAULT_CHARSET;
  LogFont.lfQuality = PROOF_QUALITY;
  constexpr size_t FaceCapacity = sizeof(LogFont.lfFaceName) / sizeof(LogFont.lfFaceName[0]);
  const bool Fits = Name.size() < FaceCapacity;
  const std::u16string Face = Fits ? Name : u"Arial";
  std::memcpy(LogFont.lfFaceName, Face.data(), Face.size() * sizeof(char16_t));
  return Fits;
}

}  // namespace app
