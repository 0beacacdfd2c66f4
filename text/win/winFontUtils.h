// GDI fonts from the portable font record, and text measured and rendered with them: the
// screen's resolution, LOGFONTW records and fonts, ABC widths and metrics, run extents with
// their overhangs, the text colours of a DC, and TWinFontUtils, the process's font service on
// GDI. Every function takes the screen DC and makes its font within the call, so any thread
// may use them.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/win/WinApi.h"
#include "imaging/kvFColor.h"
#include "text/kvTextServices.h"
#include "text/winFontUtils.h"

namespace app {

// The screen's DC for the life of the holder.
class ScreenDC {
public:
  ScreenDC() : DC(GetDC(nullptr)) {}
  ~ScreenDC() {
    if (DC != nullptr) ReleaseDC(nullptr, DC);
  }
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;
  HDC Get() const { return DC; }

private:
  HDC DC;
};

// A font made for one scope: selected into the DC, then deselected and deleted.
class SelectedFont {
public:
  SelectedFont(HDC ADC, HFONT AFont) : DC(ADC), Font(AFont) {
    if (DC != nullptr && Font != nullptr) Old = SelectObject(DC, Font);
  }
  ~SelectedFont() {
    if (Old != nullptr) SelectObject(DC, Old);
    if (Font != nullptr) DeleteObject(Font);
  }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;

private:
  HDC DC;
  HFONT Font;
  HGDIOBJ Old = nullptr;
};

// The screen's pixels per inch, horizontally and vertically.
void GetScreenDpi(int32_t& DpiX, int32_t& DpiY);

// Fills LogFont for Name at Size points on a Dpi screen (style bits of TFontParams). A face name
// of 32 or more characters does not fit the record: "Arial" is used instead and the result is
// false.
bool MakeLogFont(LOGFONTW& LogFont, int32_t Dpi, const std::u16string& Name, float Size, uint8_t Style);
// A new GDI font; a face name MakeLogFont refuses fails an assertion "Invalid font params: ".
HFONT MakeFont(const std::u16string& Name, int32_t Dpi, float Size, uint8_t Style);
// MakeFont of the record at the screen's vertical resolution; the caller deletes the font.
HFONT CreateFontFromParams(const TFontParams& FontParams);

// The ABC widths of one character in the DC's font; all zero when they cannot be read.
ABC GetCharABC(HDC DC, char16_t Char);
void GetDCFontMetrics(TFontMetrics& Metrics, HDC DC);
// GetDCFontMetrics of the record's font on the screen.
void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams);

// Width of Count characters from the 1-based Start (a Start below 1 measures nothing), with the
// magnitude of a negative A width of the first character and of a negative C width of the last
// added; those negative widths are handed out as the overhangs (0 when not negative).
int32_t GetTextExtentEx(HDC DC, const std::u16string& Text, int32_t Start, int32_t Count, int32_t& LeftOverhang,
                        int32_t& RightOverhang);
void MeasureTextRun(TRunMeasure& Measure, HDC DC, const std::u16string& Text, int32_t Start, int32_t Count);
// MeasureTextRun on the screen with the record's font.
void MeasureTextRunParams(TRunMeasure& Measure, const TFontParams& FontParams, const std::u16string& Text,
                          int32_t Start, int32_t Count);
// The underline position and thickness of the DC's font (its outline metrics); both 0 when the
// font has none.
void GetDCUnderlineMetrics(HDC DC, int32_t& Position, int32_t& Size);
// Text colour and background mode (and colour, when opaque) of the record.
void ApplyFontColors(HDC DC, const TFontParams& FontParams);

class TWinFontUtils : public TFontUtils {
  using inherited = TFontUtils;

public:
  // The system's message font, in the button text colour on the button face, transparent.
  void GetDefaultFont(TFontParams& FontParams) override;
  void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& FontParams) override;
  void GetUnderlineMetrics(const TFontParams& FontParams, int32_t& Position, int32_t& Size) override;
  int32_t MeasureText(const TFontParams& FontParams, const std::u16string& Text, int32_t Start, int32_t Count,
                      int32_t& LeftOverhang, int32_t& RightOverhang) override;
  RefPtr<TImage> RenderText(const TFontParams& FontParams, const std::u16string& Text, int32_t Start, int32_t Count,
                            TPoint& Offset) override;
};

// Renderings beyond this many living counted DIB sections are copied into plain memory.
inline constexpr int32_t MaxLivingTextDibs = 200;

// Installs a TWinFontUtils as the process's font service.
void Initialize_winFontUtils();
void Finalize_winFontUtils();

}  // namespace app
