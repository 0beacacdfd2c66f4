// TFormPosHelper remembers a window's last normal bounds (neither maximised nor minimised), so
// that a maximised window can report, and get back, where it stood before.
#pragma once

#include <cstdint>

#include "foundation/Lang.h"
#include "winapp/kvEvents.h"

namespace app {

class TKvForm;

class TFormPosHelper : public TEventHandler {
  using inherited = TEventHandler;

public:
  TKvForm* Form = nullptr;  // not counted; cleared when the form is destroyed
  TRect NormalBounds;
  uint8_t SavedState = 0;  // the window state last seen; bit 1 maximised

  // AForm must exist; the helper follows its moves, resizes and window-state changes.
  explicit TFormPosHelper(TKvForm* AForm);

  void HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) override;
};

}  // namespace app
