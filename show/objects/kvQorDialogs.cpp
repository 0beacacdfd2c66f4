#include "show/objects/kvQorDialogs.h"

#include <vector>

namespace app {

void TQorDialog::Draw(T3DDrawer* Drawer) {
  // No background and no objects of other slides: the show stays visible around the dialog.
  const TScreenCamera Camera = Drawer->CurrentCamera;
  const std::vector<TQorObject*> List = Children;
  for (TQorObject* C : List) Drawer->DrawItem(C, Camera);
  CommitDrawnState(false);
}

}  // namespace app
