// TFrameListBox: an item list in a scroll box, with wheel scrolling, Page Up and Page Down,
// Ctrl+A, and the focused row kept in view.
#pragma once

#include <cstdint>

#include "controls/kvFrameList.h"
#include "controls/kvFrameScrollBox.h"

namespace app {

// Options bits of TFrameListBox.
inline constexpr uint8_t lbo_AdjustSteps = 1;     // line step = a row's mean height, page = the viewport
inline constexpr uint8_t lbo_FixedWheelStep = 2;  // the wheel scrolls by the line step

class TFrameListBox : public TFrameScrollBox {
  using inherited = TFrameScrollBox;

public:
  TFrameList* List = nullptr;  // a child of the content
  uint8_t Options = 0;
  bool FocusOnPress = false;
  bool ListFillsContent = false;
  bool FitWidth = false;
  bool ClipWidth = false;

  explicit TFrameListBox(TDrawFrame* AFrame);
  // Creates the list (through CreateList, which subclasses may replace).
  void AfterConstruction() override;

  void UpdateListSize();
  void ScrollIntoView(TFrameListItem* Item);

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void Resized() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  virtual TFrameList* CreateList(TDrawFrame* Frame);

protected:
  void Dispose() override;

private:
  void Wheel(kvDrawFrameUtils::TMouseData* MouseData);
  void PageKey(bool Down);
  void ListKey(kvDrawFrameUtils::TKeyboardData* Data);
};

}  // namespace app
