// The drawn message box: an optional icon, the text in lines wrapped at a width limit, an
// optional check box, and a row of buttons. Enter chooses the default button, Esc the cancel
// button, and closing the window by its frame gives the cancel index.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "controls/kvCommFrameControls.h"
#include "controls/kvFormServices.h"
#include "controls/kvFrameCaption.h"
#include "controls/kvStdFrameControls.h"
#include "foundation/SysObj.h"
#include "imagefiles/kvIconUtils.h"

namespace app {

// The widest line of message-box text before it wraps, in pixels at 96 DPI; the largest 32-bit
// integer switches wrapping off.
extern constinit int32_t MessageBoxTextWidth;
inline constexpr int32_t NoTextWrap = std::numeric_limits<int32_t>::max();

class TFrameMessageBox : public TFormComponent {
  using inherited = TFormComponent;

public:
  TFramePanel* ContentPanel = nullptr;
  TFramePanel* ButtonArea = nullptr;
  std::vector<TFrameButton*> Buttons;   // in the order added
  TFrameImage* Image = nullptr;         // width 0: no icon
  std::vector<TFrameCaption*> Lines;    // one per line of text
  std::vector<TFrameControl*> Extras;   // under the text (the check box)
  int32_t ClickedIndex = -1;

  using TFormComponent::TFormComponent;

  TFrameButton* AddButton(const std::u16string& Caption);
  TFrameButton* GetButton(int32_t I) const;
  // Adds Text as one or more lines no wider than Limit (a word wider than it stands alone).
  void AddTextLine(const std::u16string& Text, int32_t Limit);
  // Cuts Text at each Separator; the number of lines.
  int32_t AddTextLines(const std::u16string& Text, const std::u16string& Separator, int32_t Limit);
  // Icon's image at its own size, or scaled to the icon's size when that is given and differs.
  void SetIcon(TFrameImage* Control, const TIconImage& Icon);
  // The box's check box (the first extra control that is one), or null.
  TFrameCheckBox* CheckBox() const;
  void Layout();

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void CreateContent() override;
  void ChildRemoved(TFrameControl* Child) override;

private:
  bool LayingOut = false;
};

// The text the line wraps before (Head), and the last word with what follows it (Tail); Tail
// empty when there is no word.
void SplitLastWord(const std::u16string& Text, std::u16string& Head, std::u16string& Tail);

// A new message box on new services of kind 3 (held by Services), laid out.
TFrameMessageBox* CreateFrameMessageBox(RefPtr<TFormServices>& Services);

// The icon of a message-box kind at the default icon size; an empty record for kind 0 or an
// icon that cannot be loaded.
void LoadMessageBoxIcon(TIconImage& Icon, TDlgIconType Kind);

// A message box as ShowFrameMessageBox shows it, not yet placed or run.
TFrameMessageBox* BuildFrameMessageBox(RefPtr<TFormServices>& Services, const std::u16string& Text,
                                       const std::u16string& Title, const std::u16string* CheckText,
                                       std::span<const std::u16string> Captions, bool CheckState,
                                       const TIconImage& Icon, int32_t DefaultIndex, int32_t CancelIndex);

// Shows the box modally over Owner (may be null) and returns the index of the chosen button;
// closing the window gives CancelIndex. With CheckText a check box under the text starts as
// CheckState and leaves its state there.
int32_t ShowFrameMessageBox(TFormServices* Owner, const std::u16string& Text, const std::u16string& Title,
                            const std::u16string* CheckText, std::span<const std::u16string> Captions,
                            bool& CheckState, const TIconImage& Icon, int32_t DefaultIndex, int32_t CancelIndex);
int32_t FrameMessageBox(TFormServices* Owner, const std::u16string& Text, const std::u16string& Title,
                        std::span<const std::u16string> Captions, const TIconImage& Icon, int32_t DefaultIndex,
                        int32_t CancelIndex);

}  // namespace app
