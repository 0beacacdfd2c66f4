// The root of the draw-item tree the engine hands to the drawer every frame. It picks the
// produced slides visible at the current show time (the slide whose turn it is, and the one
// before while a transition runs), keeps them with the overlay in its item list, knows whether
// anything changed since the last frame, and draws: the transition between two slides or the
// single slide, optionally through an off-screen sharpening pass, then the overlay, or the
// letterbox bars when there is no overlay.
#pragma once

#include <cstdint>

#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "imaging/kvFColor.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/DrawManager3D3.h"

namespace app {

class TDrawContainer;
class TQorFilter;

class TRootItem : public TDrawItem {
  using inherited = TDrawItem;

public:
  // This frame's items: the visible slide objects in ascending order, the overlay last (it may
  // be null). Not owned: the engine's window of slides and the overlay keep them alive.
  RefPtr<TList> Items;
  RefPtr<TList> PrevItems;  // the previous frame's, to see changes
  bool FDrawBars = false;  // draws the letterbox bars itself
  TQorFilter* Transition = nullptr;  // the newer slide's incoming transition while one runs; not owned
  double TransitionTime = 0;         // its position at the last SetTransition
  double LastTime = 0;               // the time given to the last slide by SetSlides
  bool TransitionActive = false;
  TScreenCamera Camera;  // set by the engine before each selection
  TFColor BarColor;
  float UnsharpAmount = 0;  // percent; 0 switches the sharpening pass off
  int32_t MotionFrames = 0;
  double MotionShutter = 0;
  int32_t MotionSpan = 0;
  double TimeShift = 0;  // added to every slide's show time during selection

  explicit TRootItem(bool ADrawBars);

  // Chooses the visible slides of Slides[0 .. Count - 1] (ascending) and gives them their
  // times; false when nothing can be drawn (no slide, or every slide starts later).
  bool SetSlides(TDrawContainer* const* Slides, int32_t Count, TDrawItem* Overlay, bool Playing);
  bool NeedsRedraw() override;
  void Draw(T3DDrawer* Drawer) override;
  // The letterbox bars, when this root draws them; the overlay calls it while it draws.
  void DrawBars(T3DDrawer* Drawer);
  // Camera, with a slide's design size and the origin that centres it in the view.
  TScreenCamera SlideCamera(TDrawItem* Item) const;
  void SetItem(int32_t Index, TDrawItem* Item);
  void SetTransition(TQorFilter* T);
  void Reset();

protected:
  void Dispose() override;

private:
  TDrawItem* ItemAt(int32_t Index) const { return static_cast<TDrawItem*>(Items->Get(Index)); }
  double ShiftedTime(TDrawContainer* C) const;
  void RenderFrame(T3DDrawer* Drawer, bool SceneTarget);
  void RetimeForMotion(double T, double SavedTransitionTime);
  void DrawMotionBlurred(T3DDrawer* Drawer, bool SceneTarget);
};

}  // namespace app
