// Button faces drawn by the program: a rectangle, optionally with rounded corners, a border of
// one colour and a solid or two- or three-colour gradient fill, in three states, read from a
// small JSON style. Faces are computed for a 1200 x 400 button and rendered 1202 x 402.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "imaging/kvImage.h"

namespace app {

struct TButtonFaceStyle {
  double Radius = 0.1;  // corner radius: Radius * H / 2 pixels
  double Width = 0.05;  // border width: Width * H / 4 pixels
  uint32_t BorderColor = 0xFF808080u;  // A8R8G8B8
  uint8_t FillType = 0;  // 0 solid; 1, 2 vertical gradient of two, three colours; 3, 4 horizontal
  uint32_t Color1 = 0xFF808080u;
  uint32_t Color2 = 0xFF808080u;
  uint32_t Color3 = 0xFF808080u;
};

inline constexpr int32_t ButtonFaceWidth = 1200;
inline constexpr int32_t ButtonFaceHeight = 400;

// Eight hexadecimal digits read in pairs as alpha, blue, green, red; a pair that is not
// hexadecimal, or missing, gives 0. The result is A8R8G8B8.
uint32_t ReadButtonStyleColor(std::u16string_view Text);

class TButtonGenerator : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string Name;
  TButtonFaceStyle Normal, Hot, Pressed;

  TButtonGenerator();
  // Every state is read; a missing state or member takes the style text's own defaults, and a
  // text that is not JSON resets the three states to them.
  void LoadStyle(std::u16string_view StyleText);
  // The face of State (0 normal, 1 hovered, 2 pressed; others draw the normal face), 1202 x 402,
  // as an image whose levels are painted only when asked for, each at its own size (every length
  // of the face halved per level), so a face drawn small costs what it is drawn at.
  RefPtr<TImage> MakeBitmap(int32_t State);
  // The rectangle left for the caption.
  TRect GetContentRect(int32_t State) const;

  const TButtonFaceStyle& StyleOf(int32_t State) const;
};

}  // namespace app
