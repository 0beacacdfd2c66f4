// TStyledRadioButton: the round part is a TStyledThumb of the "radiobtn" states with the
// "CheckOpt" dot as its overlay while checked; it selects on the press. The caption sits beside
// it as on the check box.
#pragma once

#include <cstdint>
#include <string>

#include "controls/kvStyledCheckBox.h"

namespace app {

class TRadioButtonStyle : public TCheckBoxStyle {
  using inherited = TCheckBoxStyle;

public:
  using TCheckBoxStyle::TCheckBoxStyle;
  std::u16string GetMarkIconName(uint8_t CheckState) override;
};

class TStyledRadioButton : public TFrameRadioButton {
  using inherited = TFrameRadioButton;

public:
  TRadioButtonStyle* Style = nullptr;  // not counted
  TFocusHelper* FocusHelper = nullptr;
  TFrameCaption* Caption = nullptr;
  TStyledThumb* Knob = nullptr;  // a child control

  explicit TStyledRadioButton(TDrawFrame* AFrame);

  TFrameCaption* GetCaptionControl() override;
  void LayoutChanged() override;
  void CheckedChanged() override;

  void RootDisposing() override;
  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void UnionUpdateRect(TRect& R) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void StateChanged() override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;

protected:
  void Dispose() override;
};

void Initialize_kvStyledRadioButton();

}  // namespace app
