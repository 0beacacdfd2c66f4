// TStyledScrollBar, the scroll bar of every scrolling control: two arrow buttons, a track and a
// draggable thumb, with the look of the "scroll" section. Arrows step by SmallStep, the track
// pages by LargeStep; a held press repeats on the device's ticks, the first time a little more
// than 450 ms after the press and then every 50 ms or more, until the thumb reaches the mouse.
#pragma once

#include <array>
#include <cstdint>

#include "controls/kvStyledControls.h"

namespace app {

// Parts of TStyledScrollBar.
inline constexpr int32_t sb_None = 0;
inline constexpr int32_t sb_FirstArrow = 1;
inline constexpr int32_t sb_SecondArrow = 2;
inline constexpr int32_t sb_TrackBefore = 3;
inline constexpr int32_t sb_TrackAfter = 4;

// Arrow directions and colour variants of TScrollStyle's images.
inline constexpr int32_t ad_Left = 0;
inline constexpr int32_t ad_Up = 1;
inline constexpr int32_t ad_Right = 2;
inline constexpr int32_t ad_Down = 3;

class TScrollStyle : public TCustomStyle {
  using inherited = TCustomStyle;

public:
  std::array<RefPtr<TImage>, 12> ArrowImages;  // direction * 3 + variant, made on first use
  int32_t ButtonSize = 16;  // the bar's thickness and each arrow button's length

  TScrollStyle(TStyleItem* AItem, float AScale, bool Register);

protected:
  void Dispose() override;
};

TImage* GetArrowImage(TScrollStyle* Style, int32_t Direction, int32_t Variant);

class TStyledScrollBar : public TFrameScrollBar {
  using inherited = TFrameScrollBar;

public:
  TScrollStyle* Style = nullptr;  // not counted
  RefPtr<TStageView> FirstArrowView;
  RefPtr<TStageView> SecondArrowView;
  TStyledThumb* Thumb = nullptr;  // a child control
  int32_t LayoutLock = 0;
  bool Hot = false;
  bool LastHot = false;
  bool LastEnabled = true;
  int32_t PressedPart = sb_None;
  int32_t LastPressedPart = sb_None;
  int32_t MouseX = 0;
  int32_t MouseY = 0;
  int64_t NextRepeat = 0;
  int32_t TickRequests = 0;

  TStyledScrollBar(TDrawFrame* AFrame, uint8_t AKind);

  TRect GetPartRect(int32_t Part);
  // The part under (X, Y): 0 outside the bar and on the thumb.
  int32_t HitPart(int32_t X, int32_t Y);
  void PlaceThumb();
  void Step();

  void ValuesChanged() override;
  int32_t HitTest(kvDrawFrameUtils::TMouseData* MouseData) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseLeave() override;
  void DoTick() override;
  void StateChanged() override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;

protected:
  void Dispose() override;

private:
  int32_t CaptureHit = 0;  // the part under the press that began the capture
  void DragThumb(TStyledThumb* Sender, int32_t& X, int32_t& Y);
  void SetPressedPart(int32_t Part);
  bool OnThumb(int32_t X, int32_t Y);
  void PaintArrow(TDrawSurfaceEx* Canvas, int32_t Part, RefPtr<TStageView>& View);
};

void Initialize_kvStyledScrollBar();

}  // namespace app
