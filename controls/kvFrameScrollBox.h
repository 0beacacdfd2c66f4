// TFrameScrollBox: a container that shows a larger content panel through a clipped viewport
// and brings in a vertical and a horizontal scroll bar when the content does not fit. Scrolling
// moves the content inside the viewport; the bars show the offset and the visible part as
// fractions of the content.
#pragma once

#include <cstdint>

#include "controls/kvFrameControls.h"
#include "controls/kvStyledControls.h"

namespace app {

class TFramePanel;
class TFrameScrollBar;

// Bits of TFrameScrollBox::ScrollBars.
inline constexpr uint8_t sb_HorzBar = 1;
inline constexpr uint8_t sb_VertBar = 2;

// Scroll-bar creation kinds the box asks the bar hook for.
inline constexpr uint8_t sbk_BoxVertical = 2;
inline constexpr uint8_t sbk_BoxHorizontal = 3;

// Bars never get shorter than this, however small the box.
inline constexpr int32_t MinScrollBoxBarLength = 48;

struct TScrollSteps {
  int32_t Line = 8;
  int32_t Page = 64;
};

class TFrameScrollBox : public TFrameControl {
  using inherited = TFrameControl;

public:
  uint8_t ScrollBars = 0;
  TFrameScrollBar* HorzBar = nullptr;  // children of the box; null when not in use
  TFrameScrollBar* VertBar = nullptr;
  bool AutoScroll = true;
  TFramePanel* Viewport = nullptr;
  TFramePanel* Content = nullptr;
  TScrollSteps HorzSteps;
  TScrollSteps VertSteps;
  TCreateScrollBarHook BarFactory = nullptr;

  explicit TFrameScrollBox(TDrawFrame* AFrame);

  void SetAutoScroll(bool Flag);
  // Only while AutoScroll is off.
  void SetScrollBars(uint8_t Bars);
  void SetVerticalSteps(int32_t Line, int32_t Page);
  // The content's scroll offsets (0 at the start).
  int32_t VertOffset() const;
  int32_t HorzOffset() const;
  // Moves the content to the given offsets, kept within the scrollable range.
  void ScrollTo(int32_t X, int32_t Y);

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void Resized() override;
  TDrawFrame* CreateChildFrame() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  virtual void Layout();

protected:
  void Dispose() override;

private:
  int32_t LayoutDepth = 0;

  TFrameScrollBar* EnsureBar(bool Vertical);
  void DropBar(TFrameScrollBar*& Bar);
  void PlaceBars();
  void UpdateAxis(bool Vertical);
  void FollowBar(bool Vertical);
};

}  // namespace app
