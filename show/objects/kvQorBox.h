// The box object: a filled rectangle, solid or one of four two-colour gradients, with optional
// antialiased edges and a drop shadow. A splitter box draws nothing: it marks where a slide's
// background part ends for slide transitions.
#pragma once

#include <cstdint>
#include <mutex>

#include "show/objects/kvQorObjects4.h"

namespace app {

class TShadow;

// The box's fills, by their number in the order of the "FillMode" names.
enum class TBoxFill : uint8_t { Solid = 0, HGradient = 1, VGradient = 2, TLBRGradient = 3, TRBLGradient = 4 };

class TQorBox : public TQorObject {
  using inherited = TQorObject;

public:
  TFloatPoint BoxSize;
  RefPtr<TShadow> Shadow;
  TBoxFill FillMode = TBoxFill::Solid;
  TFColor Color1, Color2;
  uint8_t Alpha1 = 255, Alpha2 = 255;
  TFColor DrawColor1, DrawColor2;
  bool Antialiased = false;
  TBoxDrawParams LastFill;

  TQorBox(TQorObject* AParent, TQorObjectProps* AProps);

  void DrawContent(T3DDrawer* Drawer) override;
  void ReadParams(TQorObjectProps* AProps, bool Reload) override;
  TFloatPoint GetSize() override { return BoxSize; }
  void PrepareDraw(T3DDrawer* Drawer) override;
  void UpdateLayout(bool Recursive) override;
  bool NeedsRedraw() override;

  void GetBoxFillParams(TBoxDrawParams& P, T3DDrawer* Drawer);
  bool IsBoxInvisible();
  void UpdateBoxShadow();

protected:
  void Dispose() override;

private:
  void BoxShadowDone(const std::u16string& Name, TImage* Main, TImage* Second);
  std::mutex PendingLock;
  RefPtr<TShadow> PendingShadow;
  TShadowParams QueuedParams;  // of the shadow the background task makes
  bool HasPendingShadow = false;
};

}  // namespace app
