// The screen-saver service: a replaceable object through which the viewer announces a running
// screen saver and learns whether another one is already showing.
#pragma once

#include "foundation/SysObj.h"

namespace app {

class TScreenSaverUtils : public TRefObject {
  using inherited = TRefObject;

public:
  virtual bool BeginScreenSaver() { return false; }
  virtual bool EndScreenSaver() { return false; }
  virtual bool IsScreenSaverRunning() { return false; }
};

// The service; a plain one is made when none is installed.
TScreenSaverUtils* ScreenSaverUtils();
// Frees the current service and installs Utils (null allowed); the reference passes over.
void SetScreenSaverUtils(RefPtr<TScreenSaverUtils> Utils);

void Initialize_kvScreenSaverUtils();
void Finalize_kvScreenSaverUtils();

}  // namespace app
