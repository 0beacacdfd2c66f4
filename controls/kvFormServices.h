// How a control reaches the form that hosts it: every form is seen through a TFormServices
// object, and TRootTag, in the tag list of the form's root control, leads any control of the
// tree to it (GetFormServices). Today the services carry the root control only; the operations
// on the window join them with the drawn forms.
#pragma once

#include <cstdint>

#include "controls/kvFrameControls.h"
#include "foundation/SysObj.h"

namespace app {

class TFormServices;

class TRootTag : public TRefObject {
  using inherited = TRefObject;

public:
  TFormServices* Services = nullptr;  // not counted

protected:
  void Dispose() override;
};

class TFormServices : public TRefObject {
  using inherited = TRefObject;

public:
  TFrameControl* Root = nullptr;  // the root control; not counted
  RefPtr<TRootTag> RootTag;       // also in the root's tag list, which holds a reference of its own
  uint8_t Kind = 0;               // the kind the form was made with

  explicit TFormServices(uint8_t AKind) : Kind(AKind) {}

  // Moves the tag from the old root's tag list to Control's (made on first use); null lets the
  // tag go.
  virtual void SetRootControl(TFrameControl* Control);

protected:
  void Dispose() override;
};

// The services of the form hosting Control: those of the root tag of its topmost ancestor; null
// when there are none.
TFormServices* GetFormServices(TFrameControl* Control);

}  // namespace app
