#include "show/Show.h"

#include "show/kvPackMethod.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorSlideRandom.h"
#include "show/kvUnpackMethod.h"
#include "show/kxInflate.h"
#include "show/objects/QorSlideEffect.h"
#include "show/objects/QorVideoObject2.h"
#include "show/objects/QorViewPort.h"
#include "show/objects/kvQorObjectProps.h"
#include "show/objects/kvQorObjects4.h"

namespace app {

void Initialize_show() {
  Initialize_kvPackMethod();
  Initialize_kvUnpackMethod();
  Initialize_kxInflate();  // after kvUnpackMethod: it registers into that list
  Initialize_kvQorFileAccessor2();
  Initialize_kvQorSlideRandom();
  Initialize_kvQorLoader2();  // its colour-transform factory in front of the ICC one
  Initialize_kvQorObjectProps();  // with the modifiers and the registered colour filters
  Initialize_kvQorObjects4();     // the object kinds and image searches, last of their chains
  Initialize_QorViewPort();       // the mask kinds in front of them
  Initialize_QorSlideEffect();    // custom transitions play slides of their own
  Initialize_QorVideoObject2();   // video and audio objects in front of every other kind
}

}  // namespace app
