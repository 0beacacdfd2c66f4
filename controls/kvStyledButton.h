// TStyledButton, the push button every dialog uses: a box state image of the "btn" section
// ("light_btn" in the light scheme), a centred caption inside the content margins, the default
// size scaled to the screen's DPI, and pressing by mouse or by the space key.
#pragma once

#include <cstdint>
#include <string>

#include "controls/kvStyledControls.h"
#include "foundation/kvFloatTypes.h"

namespace app {

// One per style item whatever the scale: the values are unscaled.
class TButtonStyle : public TRefObject {
  using inherited = TRefObject;

public:
  TStyleItem* Item = nullptr;  // not counted
  int32_t DefWidth = 85;       // "def_w"
  double LineHeight = 0;       // of one caption line, unscaled; 0 until measured
  TFloatRect Margins{5, 5, 5, 5};  // "content_marg"

  explicit TButtonStyle(TStyleItem* AItem);
};

TButtonStyle* GetButtonStyle(TFrameControl* Control);

// Bounds of the unscaled sizes and margins a sheet may give: far beyond any sane control, and
// small enough that a damaged sheet cannot ask for state images of tens of megapixels.
inline constexpr int32_t MaxStyleSize = 512;
inline constexpr int32_t MaxStyleMargin = 128;

// The items of "content_marg" of Item's section (left, top, right, bottom); missing ones are 5.
TFloatRect ReadContentMargins(TStyleItem* Item);
// An unscaled size of Item's section, Default when missing, kept within 0 .. MaxStyleSize.
int32_t ReadStyleSize(TStyleItem* Item, std::u16string_view Key, int32_t Default);

class TStyledButton : public TFrameButton {
  using inherited = TFrameButton;

public:
  TButtonStyle* Style = nullptr;  // not counted
  TStyleState* State = nullptr;
  RefPtr<TStageView> View;
  RefPtr<TStageView> HitView;
  bool Hover = false;
  bool MousePressed = false;
  bool KeyPressed = false;
  TFocusHelper* FocusHelper = nullptr;  // the root's; not counted

  explicit TStyledButton(TDrawFrame* AFrame);

  // The default size at the current scale.
  TPoint GetDefaultSize();
  TRect ContentRect(int32_t W, int32_t H);
  void UpdateState();
  const char16_t* StateName() const;

  void CaptionChanged() override;
  void DefaultChanged() override;
  void DownChanged() override;
  void SetWidthMode(uint8_t Mode) override;
  void SetHeightMode(uint8_t Mode) override;

  void RootDisposing() override;
  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void UpdateStyle() override;
  void UnionUpdateRect(TRect& R) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseLeave() override;
  void StateChanged() override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  void FocusChanged() override;
  void KeyEvent(kvDrawFrameUtils::TKeyboardData* Data) override;
  void GetFontParams(TFontParams& FontParams) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;

protected:
  void Dispose() override;

private:
  TPoint LastSize{-1, -1};
  void LayoutCaption();
  TPoint MarginSums();
};

void Initialize_kvStyledButton();

}  // namespace app
