// TFrameDialogForm, the root component of a dialog window: a content panel above a
// right-aligned row of buttons (TButtonsPanel). A button whose Text is the OK or the Cancel
// identifier closes the dialog with that result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/kvCommFrameControls.h"
#include "controls/kvFormServices.h"
#include "controls/kvStdFrameControls.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "winapp/kvApplication.h"

namespace app {

// The identifier texts (a button's Text) that close a dialog with OK (1) and with Cancel (0).
inline constexpr const char16_t* DialogOkId = u"{BCE04BDD-5BD4-4F17-84A8-57933FAF6C5A}";
inline constexpr const char16_t* DialogCancelId = u"{11B26CFF-2F32-4603-BE9D-78D2CAFB49BB}";

// The dialog background ("fone" of state "dlg" of the section "default") and the plain one
// (state "def").
uint32_t DialogColor(TFrameControl* Control);
uint32_t DefaultFoneColor(TFrameControl* Control);

class TButtonsPanel : public TFramePanel {
  using inherited = TFramePanel;

public:
  std::vector<TFrameButton*> Buttons;  // child controls, in the order added
  std::vector<std::u16string> Ids;     // each button's identifier text (may be empty)
  TNotifyEvent OnChange;
  TRect Margins{0, 0, 0, 0};
  int32_t Gap = 0;

  explicit TButtonsPanel(TDrawFrame* AFrame);

  // A styled button with the caption and identifier text Id; Subscriber hears its clicks.
  TFrameButton* AddButton(const std::u16string& Caption, const std::u16string* Id, TEventHandler* Subscriber);
  // The identifier text of Button; empty for none.
  std::u16string IdOf(const TFrameControl* Button) const;
  void Layout();

  void Resized() override;
  void Changed(TRefObject* Data) override;
  void ChildRemoved(TFrameControl* Child) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;
};

class TFrameDialogForm : public TFormComponent {
  using inherited = TFormComponent;

public:
  TFramePanel* ContentPanel = nullptr;
  TButtonsPanel* ButtonsPanel = nullptr;

  using TFormComponent::TFormComponent;

  TFramePanel* GetContentPanel();
  TButtonsPanel* GetButtonsPanel();
  void Layout();

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void Resized() override;
  void CreateContent() override;

protected:
  void Dispose() override;

private:
  void ButtonsChanged(TRefObject*) { Layout(); }
};

}  // namespace app
