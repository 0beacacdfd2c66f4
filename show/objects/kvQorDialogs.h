// A custom dialog shown over the show (the "help" dialog or one an action names): a slide
// without background whose opacity the playback engine fades in and out. Every object of the
// dialog multiplies its opacity by the dialog's.
#pragma once

#include <string>

#include "show/objects/kvQorSlide.h"

namespace app {

class TQorDialog : public TQorSlide {
  using inherited = TQorSlide;

public:
  std::u16string DialogName;  // the name it was asked for by
  float DialogOpacity = 0;    // percent; raised and lowered by the engine
  bool DialogPause = true;    // the show pauses while the dialog is open
  bool Shown = false;         // set by the engine once the dialog was first drawn

  using TQorSlide::TQorSlide;

  void Draw(T3DDrawer* Drawer) override;
  float GetSlideOpacity() override { return DialogOpacity; }
};

}  // namespace app
