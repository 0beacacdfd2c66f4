// TFrameCaption, the text label of the drawn controls: one line (never wrapped) in its own font,
// measured through the device's text elements, aligned by the direction of its text, shortened
// with an ellipsis when it does not fit, with inline child controls (icons, images) lined up
// on the text's baseline. Buttons, check boxes and radio buttons show their text through one.
#pragma once

#include <cstdint>
#include <string>

#include "controls/kvFrameControls.h"
#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"

namespace app {

class TImage;
class TTextElement;

// Classes of UTF-16 units that decide a text's direction (0: none of these).
inline constexpr uint8_t cc_Letter = 1;  // left-to-right letters
inline constexpr uint8_t cc_Hebrew = 2;
inline constexpr uint8_t cc_ArabicDigit = 3;
inline constexpr uint8_t cc_Digit = 4;
inline constexpr uint8_t cc_Arabic = 5;
inline constexpr uint8_t cc_Combining = 6;
inline constexpr uint8_t cc_Separator = 7;
inline constexpr uint8_t cc_Space = 12;

// The direction class of a unit (the Unicode classes of the text layer are another matter).
uint8_t CaptionCharClass(char16_t C);
// The first unit of class 1, 2 or 5 decides: right-to-left for Hebrew and Arabic letters.
bool IsRightToLeftText(const std::u16string& Text);

// Alignment values of TFrameCaption.
inline constexpr uint8_t ca_Start = 0;  // the start side of the text's direction
inline constexpr uint8_t ca_Center = 1;
inline constexpr uint8_t ca_Left = 2;
inline constexpr uint8_t ca_Right = 3;

// DrawMode values of TFrameCaption.
inline constexpr int32_t cd_None = 0;
inline constexpr int32_t cd_Whole = 1;
inline constexpr int32_t cd_Ellipsis = 2;

using TCaptionTextFilter = std::u16string (*)(const std::u16string& Text);

class TFrameCaption : public TFrameControl {
  using inherited = TFrameControl;

public:
  bool Disposing = false;
  TFontParams Font;
  uint8_t InheritMask = fp_Name | fp_Size | fp_Style | fp_Colors;  // fields taken from the parent
  std::u16string Caption;
  bool RightToLeft = false;
  RefPtr<TTextElement> TextElement;
  RefPtr<TTextElement> TruncatedElement;
  RefPtr<TTextElement> EllipsisElement;
  int32_t TextX = 0;
  int32_t TextY = 0;
  int32_t DrawMode = cd_None;
  uint8_t Alignment = ca_Start;
  uint8_t ChildPlacement = 0;  // 0 with the text, 1 at the left edge, 2 at the right edge
  int32_t Spacing = 0;
  bool AllowEllipsis = true;
  bool MouseTransparent = true;
  TCaptionTextFilter TextFilter = nullptr;

  TFrameCaption(TDrawFrame* AFrame, const std::u16string& AName);

  // Notify false: laid out and repainted, but no fc_Changed for those listening to the caption.
  void SetCaption(const std::u16string& Text, bool Notify = true);
  void SetFont(const TFontParams& AFont, uint8_t AInheritMask);
  void SetAlignment(uint8_t Value);
  void SetChildPlacement(uint8_t Value);
  void SetSpacing(int32_t Value);
  void SetAllowEllipsis(bool Value);
  // An image control showing Picture as an inline child (Baseline -1: centred on the line).
  TFrameControl* AddInlineImage(RefPtr<TImage> Picture, int32_t ABaseline);
  void Relayout(bool Notify, bool FontChanged);
  void Layout();

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void UpdateStyle() override;
  void UnionUpdateRect(TRect& R) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void Resizing() override;
  void Resized() override;
  void ChildAdded(TFrameControl* Child) override;
  void ChildRemoved(TFrameControl* Child) override;
  void GetFontParams(TFontParams& FontParams) override;
  void ParentFontChanged(bool& Propagate) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;

protected:
  void Dispose() override;

private:
  // Copies the inherited fields of the parent's font; true when the font changed.
  bool TakeParentFont();
  int32_t AlignX(int32_t A, int32_t B, int32_t W) const;
};

}  // namespace app
