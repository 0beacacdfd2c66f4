/*
 * Defines the tab control hook, constant-initialised, so start-up code cannot find it unset.
 */
#include "controls/kvStdTabControl.h"

namespace app {

constinit TCreateTabControlHook CreateTabControlHook = nullptr;

}  // namespace app
