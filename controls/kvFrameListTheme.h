// TListTheme: how the rows of item lists are coloured and framed, one shared theme per
// control-styles object (kept with the sheet's "list" item).
#pragma once

#include <cstdint>

#include "controls/kvFrameControlStyles.h"
#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"

namespace app {

class TDrawFrame;
class TDrawSurfaceEx;

// Row state bits the theme paints by.
inline constexpr uint8_t is_Focused = 1;
inline constexpr uint8_t is_Selected = 2;

class TListTheme : public TRefObject {
  using inherited = TRefObject;

public:
  TControlStyles* Styles = nullptr;  // not counted: the styles keep the theme
  TRect ItemMargins{6, 3, 6, 3};     // before scaling

  explicit TListTheme(TControlStyles* AStyles) : Styles(AStyles) {}

  // Fills Font with a row's colours; whether the row paints a background (then in
  // Font.BkColor, framed in FrameColor).
  virtual bool GetItemColors(bool Active, bool Enabled, uint8_t State, TFontParams& Font, TFColor& FrameColor);
  // Adjacent highlighted rows share the line between them: a row draws its top line only
  // when the row above is not highlighted.
  virtual void DrawItemBackground(bool Active, bool Enabled, uint8_t State, uint8_t PrevState, uint8_t NextState,
                                  TDrawSurfaceEx* Surface, const TRect& Rect);
  int32_t DefaultItemHeight(TDrawFrame* Frame);
};

using TCreateListThemeHook = RefPtr<TListTheme> (*)(TControlStyles* Styles);
extern constinit TCreateListThemeHook CreateListThemeHook;

// The theme shared by the lists under Styles.
TListTheme* GetListTheme(TControlStyles* Styles);

void Initialize_kvFrameListTheme();

}  // namespace app
