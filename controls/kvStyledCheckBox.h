// TStyledCheckBox: a square box of 13 scaled pixels drawn from the sheet's vector icons ("CheckBox",
// "Check", "CheckNet"), the caption beside it after a gap of 6 scaled pixels, the box on the right
// when Mirrored. It toggles on a release anywhere on box, gap or caption. TCheckBoxStyle holds the
// box, the gap and the mark images, shared with the radio buttons' style.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "controls/kvStyledControls.h"

namespace app {

// Hit results of TStyledCheckBox.
inline constexpr int32_t ch_None = 0;
inline constexpr int32_t ch_Gap = 1;
inline constexpr int32_t ch_Box = 2;
inline constexpr int32_t ch_Caption = 3;

class TCheckBoxStyle : public TCustomStyle {
  using inherited = TCustomStyle;

public:
  TRect BoxRect;
  int32_t Gap = 6;
  std::array<RefPtr<TImage>, 6> MarkImages;  // enabled * 3 + check state, made on first use

  TCheckBoxStyle(TStyleItem* AItem, float AScale, bool Register);

  virtual std::u16string GetMarkIconName(uint8_t CheckState);

protected:
  void Dispose() override;
};

TImage* GetMarkImage(TCheckBoxStyle* Style, uint8_t CheckState, bool Enabled);
TRect BoxRectFor(const TCheckBoxStyle* Style, TPoint Size, bool BoxOnRight);
TRect CaptionRectFor(const TCheckBoxStyle* Style, TPoint Size, bool BoxOnRight, int32_t CaptionWidth);
// Both: the height is the box's; with SizeToCaption the width is caption + gap + box.
void ConstrainBoxControlSize(const TCheckBoxStyle* Style, TFrameCaption* Caption, bool SizeToCaption,
                             int32_t& AWidth, int32_t& AHeight);

// Places Caption beside the box (nothing without a caption).
void PlaceBoxCaption(TFrameCaption* Caption, const TCheckBoxStyle* Style, TPoint Size, bool BoxOnRight);

// The caption of a check box or radio button C, made on first use with the ampersand filter; C
// hears of its changes and is sized and laid out around it.
template <class C>
TFrameCaption* EnsureBoxCaption(C* Control) {
  if (!Control->Caption) {
    Control->Caption = NewControlCaption(Control);
    Control->Caption->GetEvents()->Subscribe(fc_Changed, Control);
    Control->SetSize(Control->Width, Control->Height);
    Control->LayoutChanged();
  }
  return Control->Caption;
}

// What a check box or radio button C does on the events of its caption (size and layout again)
// and of its focus helper (a repaint); false for other events.
template <class C>
bool HandleBoxEvent(C* Control, TRefObject* Sender, int32_t Code) {
  if (Code != fc_Changed) return false;
  if (Control->Caption && Sender == Control->Caption) {
    Control->SetSize(Control->Width, Control->Height);
    Control->LayoutChanged();
    Control->Invalidate();
    return true;
  }
  if (Control->FocusHelper && Sender == Control->FocusHelper->Owner) {
    Control->Invalidate();
    return true;
  }
  return false;
}

class TStyledCheckBox : public TFrameCheckBox {
  using inherited = TFrameCheckBox;

public:
  TCheckBoxStyle* Style = nullptr;  // not counted
  TFrameCaption* Caption = nullptr;
  TFocusHelper* FocusHelper = nullptr;  // the root's; not counted
  uint8_t HotPart = ch_None;
  bool Pressed = false;

  explicit TStyledCheckBox(TDrawFrame* AFrame);

  int32_t HitPart(int32_t X, int32_t Y);

  TFrameCaption* GetCaptionControl() override;
  void LayoutChanged() override;
  void CheckStateChanged() override;

  void RootDisposing() override;
  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  int32_t HitTest(kvDrawFrameUtils::TMouseData* MouseData) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void UnionUpdateRect(TRect& R) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseLeave() override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;

protected:
  void Dispose() override;
};

void Initialize_kvStyledCheckBox();

}  // namespace app
