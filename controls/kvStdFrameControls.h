// The behaviour of the common controls without a look: push button, scroll bar, check box,
// radio button and speed button, and two helpers that live in the tags of a tree's root:
// TButtonHelper gives Enter to the focused (else the default) button and Esc to the cancel
// button; TFocusHelper is the event list that tells styled controls to refresh focus cues.
// The styled classes add painting, sizing from the style sheet and mouse handling.
#pragma once

#include <cstdint>
#include <string>

#include "controls/kvFrameCaption.h"
#include "controls/kvFrameControls.h"
#include "foundation/SysObj.h"
#include "winapp/kvEvents.h"

namespace app {

class TFrameButton;

// Virtual-key codes the controls answer.
inline constexpr uint16_t VK_Return = 13;
inline constexpr uint16_t VK_Escape = 27;
inline constexpr uint16_t VK_Space = 32;

// Check states of TFrameCheckBox.
inline constexpr uint8_t cs_Unchecked = 0;
inline constexpr uint8_t cs_Grayed = 1;
inline constexpr uint8_t cs_Checked = 2;

// Kinds of TFrameScrollBar: 0 and 2 vertical, 1 and 3 horizontal.
inline constexpr uint8_t sk_Vertical = 0;
inline constexpr uint8_t sk_Horizontal = 1;

// ClickPart values of TFrameSpeedButton.
inline constexpr int32_t sp_None = 0;
inline constexpr int32_t sp_Main = 1;
inline constexpr int32_t sp_DropDown = 2;

// Removes every ampersand; the unit after one is kept as it stands, so "&&" shows one.
std::u16string RemoveAmpersands(const std::u16string& Text);

class TFocusHelper : public TEvents {
  using inherited = TEvents;

public:
  explicit TFocusHelper(TRefObject* ARoot) : TEvents(ARoot, 16) {}
  bool FocusCuesVisible() const { return true; }
};

// The caption filter captions of buttons, check boxes and radio buttons use; installed at start-up.
extern constinit TCaptionTextFilter CaptionTextFilter;
// The focus helper in the tags of the control's root, made there on first use; installed at start-up.
using TGetFocusHelperHook = TFocusHelper* (*)(TFrameControl* Control);
extern constinit TGetFocusHelperHook GetFocusHelper;

class TButtonHelper : public TEventHandler {
  using inherited = TEventHandler;

public:
  TFrameButton* FocusedButton = nullptr;  // none counted
  TFrameButton* CancelButton = nullptr;
  TFrameButton* DefaultButton = nullptr;

  void SetDefaultButton(TFrameButton* Button);
  void SetFocusedButton(TFrameButton* Button);
  void SetCancelButton(TFrameButton* Button) { CancelButton = Button; }
  // Forgets every role of Button.
  void Forget(TFrameButton* Button);

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
};

class TStdControl : public TFrameControl {
  using inherited = TFrameControl;

public:
  bool Mirrored = false;  // box or glyph on the right of the text
  // The root whose tags hold the helpers the control uses; not counted, null once it is gone.
  TFrameControl* HelpersRoot = nullptr;

  explicit TStdControl(TDrawFrame* AFrame);

  // The helpers' root is being freed: a control kept alive beyond it must forget them.
  virtual void RootDisposing() {}

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
};

class TFrameButton : public TStdControl {
  using inherited = TStdControl;

public:
  TFrameCaption* CaptionControl = nullptr;  // a child control, made on first use
  TButtonHelper* Helper = nullptr;          // the root's; not counted
  uint8_t WidthMode = 3;   // bit 0: not below the default size; bit 1: not above it
  uint8_t HeightMode = 3;
  bool Down = false;

  explicit TFrameButton(TDrawFrame* AFrame);

  TFrameCaption* GetCaptionControl();
  void SetCaption(const std::u16string& Text) { GetCaptionControl()->SetCaption(Text); }
  void SetDefault(bool Value);
  void SetCancel(bool Value);
  bool IsDefault() const;
  bool ShowsAsDefault() const;
  void SetDown(bool Value);

  virtual void CaptionChanged() { Changed(nullptr); }
  virtual void DefaultChanged() { Invalidate(); }
  virtual void DownChanged() { Invalidate(); }
  virtual void SetWidthMode(uint8_t Mode);
  virtual void SetHeightMode(uint8_t Mode);

  void RootDisposing() override;
  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void FocusChanged() override;

protected:
  void Dispose() override;
};

class TFrameScrollBar : public TFrameControl {
  using inherited = TFrameControl;

public:
  float Position = 0;
  float PageSize = 0;
  float SmallStep = 0.01f;
  float LargeStep = 0.1f;
  uint8_t Kind = sk_Vertical;

  TFrameScrollBar(TDrawFrame* AFrame, uint8_t AKind);

  bool IsVertical() const { return Kind == 0 || Kind == 2; }
  void SetSmallStep(float Value);
  void SetLargeStep(float Value);

  virtual void ValuesChanged() {}
  // Both clamped to 0..1; with Notify a change fires fc_Changed.
  virtual void SetValues(float APosition, float APageSize, bool Notify);
};

class TFrameCheckBox : public TStdControl {
  using inherited = TStdControl;

public:
  uint8_t CheckState = cs_Unchecked;
  bool AutoToggle = true;
  bool AllowGrayed = false;
  bool GrayedFirst = false;
  bool SizeToCaption = true;

  explicit TFrameCheckBox(TDrawFrame* AFrame);

  void Toggle();
  void SetCheckState(uint8_t State);
  void SetChecked(bool Value) { SetCheckState(Value ? cs_Checked : cs_Unchecked); }
  bool IsChecked() const { return CheckState == cs_Checked; }
  void SetCaption(const std::u16string& Text) { GetCaptionControl()->SetCaption(Text); }

  virtual TFrameCaption* GetCaptionControl() = 0;
  virtual void LayoutChanged() {}
  virtual void CheckStateChanged() { Changed(nullptr); }

  void StateChanged() override;
  void Resized() override;
  void FocusChanged() override;
  void KeyEvent(kvDrawFrameUtils::TKeyboardData* Data) override;
  void GetFontParams(TFontParams& FontParams) override;
};

class TFrameRadioButton : public TStdControl {
  using inherited = TStdControl;

public:
  bool Checked = false;
  bool SizeToCaption = true;

  explicit TFrameRadioButton(TDrawFrame* AFrame);

  void SetChecked(bool Value);
  // Focus, then click (which checks it).
  void Activate();
  void SetCaption(const std::u16string& Text) { GetCaptionControl()->SetCaption(Text); }

  virtual TFrameCaption* GetCaptionControl() = 0;
  virtual void LayoutChanged() {}
  virtual void CheckedChanged() { Changed(nullptr); }

  void StateChanged() override;
  void Resized() override;
  void ActiveChildChanged(bool Active) override;
  uint32_t GetNavigationKind() override;
  void GetFontParams(TFontParams& FontParams) override;
};

class TFrameSpeedButton : public TStdControl {
  using inherited = TStdControl;

public:
  bool Down = false;
  bool Flat = true;       // no face in the normal and disabled states
  bool DropDown = false;  // a drop-down part at the right end
  bool Toggle = false;    // a click flips Down
  bool AutoWidth = false;
  bool AutoHeight = false;
  bool FixedSize = false;
  int32_t ClickPart = sp_None;  // which part's click is being fired

  explicit TFrameSpeedButton(TDrawFrame* AFrame);

  void SetDown(bool Value);
  void SetCaption(const std::u16string& Text) { GetCaptionControl()->SetCaption(Text); }
  // Each stores the option and, when it changed, tells OptionsChanged.
  void SetDropDown(bool Value);
  void SetToggle(bool Value);
  void SetAutoWidth(bool Value);
  void SetAutoHeight(bool Value);

  virtual void SetFixedSize(bool Value) { FixedSize = Value; }
  virtual void SetFlat(bool Value) { Flat = Value; }
  virtual void DownChanged() { Changed(nullptr); }
  // The parts or the sizing rule changed.
  virtual void OptionsChanged() {}
  virtual void DropDownClick();
  virtual TFrameCaption* GetCaptionControl() = 0;
  // Flips Down for a toggle without a drop-down part, then clicks.
  virtual void Press();

  void Click() override;
};

// A caption on a new child frame of Owner with the ampersand filter and centred text.
TFrameCaption* NewControlCaption(TFrameControl* Owner);

void Initialize_kvStdFrameControls();

}  // namespace app
