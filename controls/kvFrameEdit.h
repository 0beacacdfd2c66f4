// TFrameEdit, the themed edit field: a framed box with the text editor inside, whose frame
// fades towards the accent colour while the field is hovered or focused, optionally with one
// drop-down button or two spin buttons at its right end. TEditStyle lays the parts out for a
// size and renders each part's picture, cached under a key of its size and state; TEditFade
// times each part's fade.
#pragma once

#include <cstdint>
#include <string>

#include "controls/kvFrameControls.h"
#include "controls/kvStdFrameEdit.h"
#include "controls/kvStyledControls.h"
#include "foundation/SysObj.h"
#include "imaging/kvImage.h"

namespace app {

class TColorStyles;
class TControlStyles;

// Kinds of TFrameEdit.
inline constexpr uint8_t ek_Plain = 0;
inline constexpr uint8_t ek_DropDown = 1;
inline constexpr uint8_t ek_Spin = 2;

// Fade times of every part.
inline constexpr int32_t EditFadeOutMs = 30;
inline constexpr int32_t EditFadeInMs = 50;

struct TEditPart {
  TRect Rect{0, 0, 0, 0};
  int32_t FadeOutMs = EditFadeOutMs;
  int32_t FadeInMs = EditFadeInMs;
};

// Part 0 is the box; with a drop-down part 1 is its button; with spin buttons part 1 is the
// lower and part 2 the upper button.
struct TEditLayout {
  TEditPart Parts[3];
  int32_t PartCount = 1;
  TRect TextRect{0, 0, 0, 0};   // where the editor goes
  TRect InnerRect{0, 0, 0, 0};  // the box less its border
};

// A value moving between 0 and 1 over time, read from the styled controls' clock.
struct TEditFade {
  uint8_t Active = 0;
  uint8_t Target = 0;
  // Milliseconds; kept in double so that the fade stays smooth however long the clock has run.
  double FStart = 0;
  float Rate = 0;  // per millisecond

  // Towards Target (0 or 1) over DurationMs for the whole way, from where it stands now; true
  // when the fade is running or the target changed.
  bool Start(uint8_t ATarget, int32_t DurationMs);
  float Value();
};

class TEditStyle : public TCustomStyle {
  using inherited = TCustomStyle;

public:
  RefPtr<TColorStyles> Styles;  // the scheme's colour roles

  TEditStyle(TStyleItem* AItem, float AScale, bool Register);

  // The outer size whose text rectangle is Width x Height.
  virtual TPoint ContentToOuterSize(int32_t Width, int32_t Height, uint8_t Kind);
  virtual void LayoutParts(TEditLayout& Layout, int32_t Width, int32_t Height, uint8_t Kind);
  // Renders the picture of Part unless Image already shows that state; true when Image changed.
  virtual bool RenderPart(RefPtr<TImage>& Image, int32_t Part, int32_t Width, int32_t Height, uint8_t Kind,
                          float Fade, bool Pressed, bool Enabled);

  // The key of a part's picture.
  static std::u16string PartKey(int32_t Width, int32_t Height, int32_t FadeStep, bool Pressed, bool Enabled);

protected:
  void Dispose() override;
};

// The edit style of the style item "edit" at the control's scale, made on first use.
TEditStyle* GetEditStyle(TFrameControl* Control);

class TFrameEdit : public TFrameControl {
  using inherited = TFrameControl;

public:
  struct TPartState {
    RefPtr<TImage> Image;
    TEditFade Fade;
  };

  TEditStyle* Style = nullptr;  // not counted: the style item keeps it
  TEditLayout Layout;
  TPartState Parts[3];
  uint8_t OverBox = 0;
  uint8_t EditHover = 0;
  int32_t PressedPart = -1;
  TFrameEditText* Editor = nullptr;  // a child control
  bool AutoHeight = true;
  TFontParams Font;
  uint8_t Kind = ek_Plain;
  int32_t HoverPart = -1;

  explicit TFrameEdit(TDrawFrame* AFrame);

  std::u16string GetText() const { return Editor ? Editor->GetText() : std::u16string(); }
  void SetText(const std::u16string& Text);
  void SetKind(uint8_t AKind);
  bool IsHot() const { return Focused || OverBox != 0 || EditHover != 0; }
  bool AnyFadeActive() const;
  void StartFade(int32_t Part, bool On);
  void RenderParts(bool DoInvalidate);
  void DoLayout();

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  int32_t HitTest(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseLeave() override;
  void StateChanged() override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  void FocusChanged() override;
  void DoTick() override;
  void GetFontParams(TFontParams& FontParams) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;

protected:
  void Dispose() override;

private:
  void SetPressedPart(int32_t Part);
};

// A new edit field on Frame; the caller holds its reference.
RefPtr<TFrameEdit> CreateFrameEdit(TDrawFrame* Frame);

}  // namespace app
