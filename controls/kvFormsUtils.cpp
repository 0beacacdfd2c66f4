#include "controls/kvFormsUtils.h"

#include "foundation/kxExceptions.h"
#include "winapp/kvForms.h"

namespace app {

namespace {
// Form events: destroyed, and the update kinds position, size and window state (kind + 1).
constexpr int32_t PosHelperEvents[] = {fe_Destroyed, fu_Position + 1, fu_Size + 1, fu_WindowState + 1};
constexpr uint8_t MaximizedBit = 2;
}  // namespace

TFormPosHelper::TFormPosHelper(TKvForm* AForm) {
  APP_ASSERT(AForm != nullptr);
  Form = AForm;
  Form->Events->SubscribeMany(PosHelperEvents, this);
}

void TFormPosHelper::HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) {
  if (Tag == fe_Destroyed) Form = nullptr;
  if (Form) {
    // A window that leaves the maximised state goes back to where it stood before.
    if ((SavedState & MaximizedBit) && !(Form->WindowState & MaximizedBit)) Form->SetBoundsRect(NormalBounds);
    if (Tag == fu_WindowState + 1) SavedState = Form->WindowState;
    if (!(Form->WindowState & MaximizedBit)) NormalBounds = Form->Bounds;
  }
  inherited::HandleEvent(Sender, Tag, Data);
}

}  // namespace app
