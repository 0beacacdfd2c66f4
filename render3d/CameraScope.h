// The scene's camera saved for a scope: whatever a drawing step sets while it draws, the camera
// of the caller is back when the scope ends, an exception included.
#pragma once

#include "render3d/Dev3DApp2.h"

namespace app {

class TCameraScope {
public:
  explicit TCameraScope(T3DScreen* AScreen) : Screen(AScreen) { Screen->GetCamera(Saved); }
  ~TCameraScope() { Screen->SetCamera(Saved); }
  TCameraScope(const TCameraScope&) = delete;
  TCameraScope& operator=(const TCameraScope&) = delete;

  // The camera as it was when the scope began.
  const TScreenCamera& SavedCamera() const { return Saved; }

private:
  T3DScreen* Screen;
  TScreenCamera Saved;
};

}  // namespace app
