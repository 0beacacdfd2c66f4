// TFrameAnchor keeps one control at fixed distances from chosen edges of another control (its
// reference), both anywhere in one control tree: when the reference moves or resizes, the
// anchored control follows; when the anchored control is moved by someone else, the new
// distances are taken.
#pragma once

#include <cstdint>

#include "controls/kvFrameControls.h"
#include "foundation/SysObj.h"
#include "winapp/kvEvents.h"

namespace app {

// Edges of TFrameAnchor.
inline constexpr uint8_t ae_Left = 1;
inline constexpr uint8_t ae_Top = 2;
inline constexpr uint8_t ae_Right = 4;
inline constexpr uint8_t ae_Bottom = 8;

class TFrameAnchor : public TEventHandler {
  using inherited = TEventHandler;

public:
  TFrameControl* Reference = nullptr;  // not counted
  TFrameControl* Anchored = nullptr;   // not counted
  uint8_t Edges = 0;
  // Left and top: anchored minus reference; right and bottom: reference minus anchored.
  TRect Distances;

  TFrameAnchor(TFrameControl* AReference, TFrameControl* AAnchored, uint8_t AEdges);

  void CaptureDistances();
  void SetDistances(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void ClearDistances() { SetDistances(0, 0, 0, 0); }
  void Apply();

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
};

// The anchor of AAnchored to AReference; the caller holds its reference (the subscriptions end
// when it is freed).
RefPtr<TFrameAnchor> AnchorControl(TFrameControl* AReference, TFrameControl* AAnchored, uint8_t AEdges);

// The sum of the control's position and those of all its ancestors.
TPoint RootPosition(const TFrameControl* Control);

}  // namespace app
