// TStyledSpeedButton, the tool-bar button: flat until hovered (unless Flat is off), sized to its
// caption or to the "spdbtn" section's default size, latching for Toggle buttons, and with an
// optional drop-down part at its right end that clicks on the press.
#pragma once

#include <array>
#include <cstdint>

#include "controls/kvStyledControls.h"
#include "foundation/kvFloatTypes.h"

namespace app {

class TSpeedButtonStyle : public TCustomStyle {
  using inherited = TCustomStyle;

public:
  int32_t DefWidth = 32;   // scaled "def_w"
  int32_t DefHeight = 32;  // scaled "def_h"
  int32_t DropWidth = 16;  // scaled "drop_w"
  TFloatRect Margins;      // scaled "content_marg"
  std::array<RefPtr<TImage>, 2> DropIcons;  // "DropDown" and "DropDownSep", made on first use

  TSpeedButtonStyle(TStyleItem* AItem, float AScale, bool Register);

protected:
  void Dispose() override;
};

TSpeedButtonStyle* GetSpeedButtonStyle(TFrameControl* Control);
TImage* GetDropIcon(TSpeedButtonStyle* Style, int32_t Index);

class TStyledSpeedButton : public TFrameSpeedButton {
  using inherited = TFrameSpeedButton;

public:
  TSpeedButtonStyle* Style = nullptr;  // not counted
  TFrameCaption* Caption = nullptr;    // a child control, made on first use
  TStyleState* State = nullptr;        // null: no box
  RefPtr<TStageView> View;
  RefPtr<TStageView> HitView;
  bool Hover = false;
  bool Pressed = false;

  explicit TStyledSpeedButton(TDrawFrame* AFrame);

  // 0 outside, 2 on the drop-down part, 1 elsewhere on the button's shape.
  int32_t HitPart(int32_t X, int32_t Y);
  TRect ContentRect(int32_t W, int32_t H);
  const char16_t* StateName() const;
  void UpdateState();

  TFrameCaption* GetCaptionControl() override;
  void SetFixedSize(bool Value) override;
  void SetFlat(bool Value) override;
  void DownChanged() override;
  void OptionsChanged() override;

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  int32_t HitTest(kvDrawFrameUtils::TMouseData* MouseData) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void UnionUpdateRect(TRect& R) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseLeave() override;
  void StateChanged() override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  void GetFontParams(TFontParams& FontParams) override;

protected:
  void Dispose() override;

private:
  void LayoutCaption();
  TStageView* GetHitView();
  TRect DropIconRect(TImage* Icon) const;
};

void Initialize_kvStyledSpeedButton();

}  // namespace app
