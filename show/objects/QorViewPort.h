// Masked compositions: a viewport holds two layers, a stencil whose drawing is the mask and a
// content whose drawing is seen through it, and hands both to the drawer's masked drawing, which
// renders each into a target of its own and combines them as an alpha mask, a normal-map or
// chroma displacement, or a soft threshold reveal. The layers are never drawn item by item.
#pragma once

#include <atomic>
#include <cstdint>

#include "show/objects/kvQorObjects4.h"

namespace app {

class TImage;
class TQorMaskStencil;
class TQorMaskContent;

class TQorViewPort : public TQorObject {
  using inherited = TQorObject;

public:
  TMaskMode MaskMode = TMaskMode::Alpha;  // the show's number, kept as it stands (others draw as a reveal)
  TFloatPoint DispStrength;
  T3DPoint ChromaShift;
  TImage* Pattern = nullptr;           // the host's mask background while the content is empty; not owned
  TQorMaskStencil* Stencil = nullptr;  // the last stencil child; not owned
  TQorMaskContent* Content = nullptr;  // the last content child; not owned

  TQorViewPort(TQorObject* AParent, TQorObjectProps* AProps);

  void Draw(T3DDrawer* Drawer) override;
  void DrawContent(T3DDrawer* Drawer) override;
  void ReadParams(TQorObjectProps* AProps, bool Reload) override;
  void ResetContent() override { Size = {1, 1}; }

  // Takes the last stencil and the last content child, and the pattern for an empty content;
  // false without both layers.
  bool FindLayers();
  // The scale the masked drawing gets: the softness in percent for a reveal, else the
  // displacement in slide pixels (100 a tenth of the slide's height).
  TFloatPoint MapScale();
};

// The mask: its colours reach the mask as written, never converted into the display's profile.
class TQorMaskStencil : public TQorObject {
  using inherited = TQorObject;

public:
  using TQorObject::TQorObject;

  void ReadParams(TQorObjectProps* AProps, bool Reload) override;
  TQorSlideHost* GetSlideHost() override;
  TColorProfile* GetColorProfile() override;

private:
  std::atomic<TQorSlideHost*> CachedHost{nullptr};  // asked of the parent once
};

class TQorMaskContent : public TQorObject {
  using inherited = TQorObject;

public:
  using TQorObject::TQorObject;

  void ReadParams(TQorObjectProps* AProps, bool Reload) override;
};

// Installs the factory of the three mask kinds in front of the kinds installed before.
void Initialize_QorViewPort();

}  // namespace app
