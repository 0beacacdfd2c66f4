// What ordinary controls read of the style sheet: the colour roles and fonts of a scheme
// (TColorStyles) and the DPI scale factors of the device (TControlStyles). The root control of
// every form hands one TControlStyles to its tree.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"

namespace app {

class TStyleItem;
class TStyleState;
class TStylesStore;

// The colour bytes of an A8R8G8B8 value, as font records carry them.
inline TFColor ColorAToFColor(uint32_t C) {
  return {uint8_t(C & 0xFF), uint8_t((C >> 8) & 0xFF), uint8_t((C >> 16) & 0xFF)};
}

class TColorStyles : public TRefObject {
  using inherited = TRefObject;

public:
  TStylesStore* Store = nullptr;  // not counted; null for styles made without a sheet
  TStyleState* DefState = nullptr;   // "default"."def"
  TStyleState* TextState = nullptr;  // "txt"."def"
  TStyleState* SelState = nullptr;   // "txt"."sel"
  TStyleState* InfoState = nullptr;  // "default"."info"
  TFontParams Font;  // the controls' font, text colour and background
  TFontParams TextFont;
  TFontParams SelFont;
  TFontParams DlgLinkFont;  // links on dialogs: the link colour over the dialog background
  TFontParams LinkFont;
  uint32_t DefFone = 0;
  uint32_t TextFone = 0;
  uint32_t SelFone = 0;
  uint32_t DefColor = 0;
  uint32_t TextColor = 0;
  uint32_t SelColor = 0;
  uint32_t Light3D = 0;
  uint32_t HiLight3D = 0;
  uint32_t Shadow3D = 0;
  uint32_t DkShadow3D = 0;
  uint32_t InfoFone = 0;       // tool-tip fill
  uint32_t DlgColor = 0;       // dialog background
  uint32_t DimColor = 0;
  uint32_t MutedSelColor = 0;

  TColorStyles() = default;
  // Reads the states, fonts and colour roles of Store at Scale (0: colours only).
  TColorStyles(TStylesStore* AStore, float Scale);

  TStyleItem* GetStyleItem(const std::u16string& Name);
  bool IsDark() const;

protected:
  void ReadStyles(float Scale);
};

class TControlStyles : public TColorStyles {
  using inherited = TColorStyles;

public:
  // The device's horizontal and vertical DPI divided by 96.
  double ScaleFactorX = 1.0;
  double ScaleFactorY = 1.0;

  TControlStyles() = default;
  // The colours first, then everything again at the horizontal scale factor.
  TControlStyles(TStylesStore* AStore, float DpiX, float DpiY);

protected:
  void Dispose() override;
};

}  // namespace app
