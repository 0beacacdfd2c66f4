// Drawn form services.
#include "controls/kvDrawFormServices.h"

namespace app {

void TDrawFormServices::Dispose() {
  Form.Reset();
  inherited::Dispose();
}

}  // namespace app
