#include "controls/Controls.h"

#include "controls/kvControlStyles.h"
#include "controls/kvControlStylesUtils.h"
#include "controls/kvDrawFormServices.h"
#include "controls/kvDrawFrames.h"
#include "controls/kvFormServiceHooks.h"
#include "controls/kvStdBevel.h"
#include "controls/kvStdFrameControls.h"
#include "controls/kvStdFrameEdit.h"
#include "controls/kvStyledButton.h"
#include "controls/kvStyledCheckBox.h"
#include "controls/kvStyledRadioButton.h"
#include "controls/kvFrameListTheme.h"
#include "controls/kvSimpleTabControlTheme.h"
#include "controls/kvStyledScrollBar.h"
#include "controls/kvStyledSpeedButton.h"
#include "controls/kvThemedTabControl.h"

namespace app {

// The colour and value helpers, the painter and the icons keep no state; modules with start-up
// work join here in order.
void Initialize_controls() {
  Initialize_kvDrawFrames();
  Initialize_kvControlStylesUtils();  // the box generators' shared painter
  Initialize_kvControlStyles();       // the light scheme's section hook; the stores
  Initialize_kvFormServiceHooks();    // what the window layer's dialogs and menus ask of forms
  Initialize_kvDrawFormServices();    // the form allocator
  Initialize_kvStdFrameControls();    // the caption filter and the focus helper's getter
  Initialize_kvStdBevel();            // the default bevel's creator
  // Every request for a standard control yields the styled class.
  Initialize_kvStyledButton();
  Initialize_kvStyledSpeedButton();
  Initialize_kvStyledScrollBar();
  Initialize_kvStyledCheckBox();
  Initialize_kvStyledRadioButton();
  Initialize_kvFrameListTheme();      // the plain list theme's creator
  Initialize_kvStdFrameEdit();        // the editors' context menu
  Initialize_kvSimpleTabControlTheme();  // the tab controls' theme class
  Initialize_kvThemedTabControl();       // the tab control's creator
}

}  // namespace app
