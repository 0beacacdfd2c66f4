// The form services of drawn forms: today the form they own, through whose controller dialogs
// and menus find the native window.
#pragma once

#include "controls/kvFormServices.h"
#include "winapp/kvForms.h"

namespace app {

class TDrawFormServices : public TFormServices {
  using inherited = TFormServices;

public:
  RefPtr<TKvForm> Form;  // the service form; may be null

  TDrawFormServices(uint8_t AKind, RefPtr<TKvForm> AForm) : inherited(AKind), Form(std::move(AForm)) {}

protected:
  void Dispose() override;
};

}  // namespace app
