// The properties of option lists that wrap real editors: a caption shown as a link-capable
// label, an edit field whose text is the value, and a drop-down button whose choices come from
// the data text ("A|B|C") and whose value is the index of the choice shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/kvFrameComboBox.h"
#include "controls/kvFrameEdit.h"
#include "controls/kvFrameOptionsList.h"
#include "controls/kvStdFrameControls.h"

namespace app {

namespace kvFrameOptionsProps {

// The edit property's class.
class TOptionsPropProxy : public app::TOptionsPropProxy {
  using inherited = app::TOptionsPropProxy;

public:
  using app::TOptionsPropProxy::TOptionsPropProxy;
};

}  // namespace kvFrameOptionsProps

class TComboProp : public TOptionsProp {
  using inherited = TOptionsProp;

public:
  TFrameButton* Button = nullptr;  // the control
  std::vector<std::u16string> Items;
  TComboHelper* Popup = nullptr;   // the button's helper; not counted

  explicit TComboProp(TDrawFrame* AFrame);

  // The choice shown (-1 when the caption shows none of them; the last equal one wins).
  int32_t ShownIndex();
  void ShowItem(int32_t I);

  void AccessValue(std::u16string& Value, const std::u16string& NewValue, bool Write) override;
  void GetDataText(std::u16string& Text) override;
  void SetDataText(const std::u16string& Text) override;
  bool HasValue() override { return true; }
};

// The creators TOptionsLine.AddProp takes.
TOptionsProp* CreateCaptionProp(TDrawFrame* Frame);
TOptionsProp* CreateEditProp(TDrawFrame* Frame);
TOptionsProp* CreateDropDownProp(TDrawFrame* Frame);

// The edit field of an edit property (null for other properties).
TFrameEdit* EditOfProp(TOptionsProp* Prop);

}  // namespace app
