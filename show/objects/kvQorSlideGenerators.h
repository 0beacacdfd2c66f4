// The generated pictures of a slide host: drop shadows ("Shadow: "), preset masks
// ("PresetedMask:"), button faces of a theme or a custom style ("Button: ") and the faces of
// custom styles ("CustomBtn:"), rendered by the transition library's generators when an object asks the
// host for such a name. The producer that makes a host installs them and takes them out again
// before it lets the host go.
#pragma once

#include <string>

#include "foundation/SysObj.h"
#include "transitions/generators/MaskGenerator.h"
#include "transitions/generators/ShadowGenerator2.h"

namespace app {

class TQorSlideHost;

class TSlideHostGenerators : public TRefObject {
  using inherited = TRefObject;

public:
  TQorSlideHost* Host = nullptr;  // not owned: the installer keeps both

  // Fills the host's four generator slots.
  explicit TSlideHostGenerators(TQorSlideHost* AHost);
  // Empties the slots (waiting for a picture being made); nothing calls the generators after.
  void Uninstall();

  RefPtr<TImage> MakeShadow(TQorSlideHost* Sender, const std::u16string& Rest);
  RefPtr<TImage> MakeMask(TQorSlideHost* Sender, const std::u16string& Rest);
  RefPtr<TImage> MakeButtonFace(TQorSlideHost* Sender, const std::u16string& Rest);
  RefPtr<TImage> MakeCustomFace(TQorSlideHost* Sender, const std::u16string& Rest);

protected:
  void Dispose() override;

private:
  RefPtr<TImage> Picture(const std::u16string& Name);
  RefPtr<TShadowGenerator> NewShadowGenerator();
  void ShadowYield(void* Sender, bool& Abort);
};

}  // namespace app
