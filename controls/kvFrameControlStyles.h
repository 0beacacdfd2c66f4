// What the control tree asks of its style sheet: the controls' font and the DPI scale factors
// of the device. The root control of every form hands one TControlStyles to its tree; the
// style sheet fills the colour roles and states around these fields.
#pragma once

#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"

namespace app {

class TColorStyles : public TRefObject {
  using inherited = TRefObject;

public:
  TFontParams Font;  // the controls' font, text colour and background
};

class TControlStyles : public TColorStyles {
  using inherited = TColorStyles;

public:
  // The device's horizontal and vertical DPI divided by 96.
  double ScaleFactorX = 1.0;
  double ScaleFactorY = 1.0;
};

}  // namespace app
