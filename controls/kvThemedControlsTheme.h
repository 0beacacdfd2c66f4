// Control themes: objects that measure and draw one kind of drawn control for one style of the
// style sheet (TFrameControlTheme), handed out once per style item, theme class and scale by
// GetControlTheme; and two pixel primitives the classic looks are drawn with, a two-line 3D
// bevel (DrawBevelFrame) and a solid triangle (DrawArrowShape).
#pragma once

#include <cstdint>
#include <string>

#include "controls/kvFrameControlStyles.h"
#include "controls/kvStyledControls.h"
#include "foundation/SysObj.h"

namespace app {

class TDirectBitmap;
class TFrameControlTheme;

// A theme class: how to make one, and whether an object is one (or of a class derived from it).
struct TControlThemeClass {
  RefPtr<TFrameControlTheme> (*Create)();
  bool (*IsInstance)(TCustomStyle* Style);
};

// The class record of theme class T.
template <class T>
const TControlThemeClass* ControlThemeClassOf() {
  static constexpr TControlThemeClass Class{[]() -> RefPtr<TFrameControlTheme> { return New<T>(); },
                                            [](TCustomStyle* S) { return dynamic_cast<T*>(S) != nullptr; }};
  return &Class;
}

// Kept in the Styles list of its style item like the styled controls' styles, so a theme lives
// as long as the sheet and is shared by every control of its style, scheme and scale.
class TFrameControlTheme : public TCustomStyle {
  using inherited = TCustomStyle;

public:
  // Counted: the theme reads colours and fonts of the styles it was made for, which may
  // otherwise go with the first form that asked.
  RefPtr<TControlStyles> Styles;

  TFrameControlTheme() : TCustomStyle(nullptr, 0, false) {}

  virtual void Init(TControlStyles* AStyles, TStyleItem* AItem);
  // Unscaled pixels at the styles' horizontal scale.
  int32_t Scaled(int32_t Pixels) const;

protected:
  void Dispose() override;
};

// The theme of Class for the style StyleName of Styles at their horizontal scale: the one made
// before, else a new one joined to the style item's list. Null without styles or class.
TFrameControlTheme* GetControlTheme(TControlStyles* Styles, const std::u16string& StyleName,
                                    const TControlThemeClass* Class);

// Two-line raised or sunken frame over the whole bitmap with its inside filled: the outer light
// on the top row and left column, the inner light one pixel in, then the dark lines at the
// bottom and right (over the light ones where they meet), then the inside.
void DrawBevelFrame(TDirectBitmap* Bitmap, uint32_t OuterLight, uint32_t InnerLight, uint32_t OuterDark,
                    uint32_t InnerDark, uint32_t Fill);

// A solid triangle Height / 2 pixels wide whose rows grow by one pixel from the top and the bottom
// toward the middle row, the tip pointing right (from X) or left (ending at X + Height / 2).
void DrawArrowShape(TDirectBitmap* Bitmap, int32_t X, int32_t Y, int32_t Height, uint32_t Color, bool PointsRight);

}  // namespace app
