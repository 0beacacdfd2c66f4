/*
 * Makes effecters through a constant-initialised hook, so no later static initialiser can wipe out
 * an installed factory.
 */
#include "render3d/TransitionEffecter.h"

namespace app {

constinit TTransitionEffecterFactory TransitionEffecterFactory = nullptr;

RefPtr<TTransitionEffecter> CreateTransitionEffecter(T3DScreen* Screen, TRenderTargetManager* SharedPool) {
  return TransitionEffecterFactory ? TransitionEffecterFactory(Screen, SharedPool) : nullptr;
}

}  // namespace app
