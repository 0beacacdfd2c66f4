// The classic tab-control look: raised 3D tabs, page frame and scroll arrows drawn with plain
// fills in the control styles' 3D colour roles. Start-up makes it the tab controls' theme.
#pragma once

#include <cstdint>
#include <string>

#include "controls/kvThemedTabControl.h"

namespace app {

class TDirectBitmap;

class TSimpleTabControlTheme : public TFrameTabControlTheme {
  using inherited = TFrameTabControlTheme;

public:
  uint8_t GetDefaultAlign(TFrameTabControl* Control) override;
  int32_t GetReserved2() override { return 1; }
  void GetFontParams(TFontParams& Font) override;
  int32_t GetTabHeight(TDrawFrame* Frame) override;
  TRect GetTextInset(TPoint TabSize) override;
  TPoint GetStateOffset(uint8_t Flags) override;
  TRect GetPageRect(TPoint Size, uint8_t TabPosition) override;
  TRect GetArrowRect(TDrawFrame* Frame, TPoint Size, int32_t Which, uint8_t TabPosition) override;
  TRect GetHeaderRect(TDrawFrame* Frame, TPoint Size, bool WithArrows, uint8_t TabPosition) override;
  int32_t GetTabWidth(int32_t TextWidth) override;
  std::u16string GetStateName(uint8_t Flags, uint8_t TabPosition) override;
  RefPtr<TImage> DrawHeader(const std::u16string& State, int32_t HeaderHeight, TPoint Size, TPoint& Offset) override;
  RefPtr<TImage> DrawArrow(const std::u16string& State, uint8_t Direction, TPoint Size) override;
  RefPtr<TImage> DrawTab(const std::u16string& State, uint8_t EdgeShape, uint8_t ClipFlags, TPoint Size,
                         TPoint& Offset) override;
  int32_t GetReserved18() override { return 0; }

  // The pixels of the images above, before they become images.
  RefPtr<TDirectBitmap> PaintHeader(int32_t HeaderHeight, TPoint Size);
  RefPtr<TDirectBitmap> PaintArrow(const std::u16string& State, uint8_t Direction, TPoint Size);
  RefPtr<TDirectBitmap> PaintTab(const std::u16string& State, uint8_t EdgeShape, uint8_t ClipFlags, TPoint Size,
                                 TPoint& Offset);
};

void Initialize_kvSimpleTabControlTheme();

}  // namespace app
