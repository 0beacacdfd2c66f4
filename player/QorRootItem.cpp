// The root draw item: slide selection and the frame's drawing order.
#include "player/QorRootItem.h"

#include <algorithm>

#include "show/kvQorSlideUtils3.h"
#include "show/objects/kvQorSlide.h"
#include "transitions/kvQorTypes2.h"

namespace app {

TRootItem::TRootItem(bool ADrawBars) : FDrawBars(ADrawBars) {
  Items = New<TList>();
  PrevItems = New<TList>();
}

void TRootItem::Dispose() {
  Transition = nullptr;
  Items.Reset();
  PrevItems.Reset();
  inherited::Dispose();
}

// Keeps the last selection in PrevItems for SetItem to compare with. TransitionTime is left as it
// is, because SetTransition still needs the previous position.
void TRootItem::Reset() {
  PrevItems->ClearPointers();
  for (int32_t I = 0; I < Items->Count; ++I) PrevItems->Add(Items->Get(I));
  Items->ClearPointers();
  Transition = nullptr;
  Changed = false;
  ContentChanged = false;
}

void TRootItem::SetItem(int32_t Index, TDrawItem* Item) {
  Changed = Changed || Item != PrevItems->Get(Index);
  Items->Delete(Index);
  Items->Insert(Index, Item);
}

void TRootItem::SetTransition(TQorFilter* T) {
  if (T) Changed = Changed || T->Position != TransitionTime;
  TransitionTime = T ? T->Position : 0;
  Transition = T;
}

double TRootItem::ShiftedTime(TDrawContainer* C) const {
  return (C->Timing ? C->Timing->GetTime() : 0.0) + TimeShift;
}

bool TRootItem::SetSlides(TDrawContainer* const* Slides, int32_t Count, TDrawItem* Overlay, bool Playing) {
  Reset();
  if (Count <= 0 || !Slides) {
    SetTransition(nullptr);
    return false;
  }
  // Finds the newest slide that has started: with starts at 0, 5000 and 9000 and a time of 6000 it
  // stops at index 1.
  int32_t I = Count - 1;
  while (I >= 0 && !(ShiftedTime(Slides[I]) >= Slides[I]->Start)) --I;
  // Items is still empty after Reset, so Draw shows just the bars.
  if (I < 0) return false;

  int32_t First = I;
  if (I > 0 && Slides[I]->Transition) {
    TDrawContainer* Prev = Slides[I - 1];
    const double T = ShiftedTime(Prev);
    // The previous slide stays while its outgoing time lasts: with End 5000 and TransOut 1000 it
    // is kept at 5500 and gone at 6001.
    if (Prev->Start <= T && T <= Prev->End + Prev->TransOut) First = I - 1;
  }
  for (int32_t S = First; S <= I; ++S) {
    TDrawContainer* C = Slides[S];
    double T = ShiftedTime(C);
    // The newest slide holds its last moment instead of running past its end. Being last in the
    // loop, it also decides LastTime.
    if (S == I) T = std::min(T, C->End + C->TransOut);
    C->SetTime(T, Playing);
    LastTime = T;
  }
  TDrawContainer* Current = Slides[I];
  if (First < I) {
    TQorSlide* Older = Slides[First]->Slide.Get();
    if (Current->Transition && Current->Transition->Effect) {
      SetItem(0, Older);
      SetItem(1, Current->Slide.Get());
      SetItem(2, Overlay);
      SetTransition(Current->Transition);
      TransitionActive = true;
    } else {
      // Without an effect the older slide stays on screen until its outgoing time ends.
      SetItem(0, Older);
      SetItem(1, Overlay);
      SetTransition(nullptr);
      TransitionActive = false;
    }
  } else {
    SetItem(0, Current->Slide.Get());
    SetItem(1, Overlay);
    SetTransition(nullptr);
    TransitionActive = false;
  }
  return true;
}

bool TRootItem::NeedsRedraw() {
  if (Changed || ContentChanged) return true;
  for (int32_t I = 0; I < Items->Count; ++I)
    if (TDrawItem* D = dynamic_cast<TDrawItem*>(Items->Get(I)); D && D->NeedsRedraw()) return true;
  return false;
}

// A 1600 x 900 slide in a 1920 x 1080 view gets its origin 160 right of and 90 below the view's
// corner. Other items, and null, use Camera unchanged.
TScreenCamera TRootItem::SlideCamera(TDrawItem* Item) const {
  TScreenCamera C = Camera;
  if (auto* Slide = dynamic_cast<TQorSlide*>(Item)) {
    C.Size = Slide->Size;
    C.Origin = {(FloatRectWidth(Camera.View) - Slide->Size.X) * 0.5f + Camera.View.Left,
                (FloatRectHeight(Camera.View) - Slide->Size.Y) * 0.5f + Camera.View.Top};
  }
  return C;
}

void TRootItem::DrawBars(T3DDrawer* Drawer) {
  if (FDrawBars) Drawer->FillOutsideView(BarColor);
}

void TRootItem::RenderFrame(T3DDrawer* Drawer, bool SceneTarget) {
  auto CameraOf = [&](TDrawItem* Item) {
    const TScreenCamera C = SlideCamera(Item);
    return SceneTarget ? Drawer->MakeTargetCamera(C) : C;
  };
  if (SceneTarget) Drawer->BeginSceneTarget();
  int32_t From = 0;
  if (Transition && Items->Count >= 2) {
    TDrawItem* Incoming = ItemAt(1);
    auto* Slide = dynamic_cast<TQorSlide*>(Incoming);
    Drawer->DrawTransition(ItemAt(0), Incoming, Transition, CameraOf(ItemAt(0)), Slide ? Slide->Size : Camera.Size);
    From = 2;
  }
  // Starts behind the two slides a transition has already drawn and stops before the last item,
  // which is the overlay.
  for (int32_t I = From; I < Items->Count - 1; ++I)
    if (TDrawItem* Item = ItemAt(I)) Drawer->DrawItem(Item, CameraOf(Item));
  if (SceneTarget) Drawer->EndSceneTarget(UnsharpAmount);
  // The overlay goes to the screen itself: it is never sharpened or blurred.
  TDrawItem* Overlay = ItemAt(Items->Count - 1);
  if (Overlay) Drawer->DrawItem(Overlay, SlideCamera(Overlay));
  else DrawBars(Drawer);
}

// Both times are computed from saved values, never from the previous pass, so the offsets do not
// add up over the passes.
void TRootItem::RetimeForMotion(double T, double SavedTransitionTime) {
  if (Transition && Items->Count >= 2) Transition->Position = SavedTransitionTime + T;
  for (int32_t I = 0; I < Items->Count - 1; ++I)
    if (auto* Slide = dynamic_cast<TQorSlide*>(ItemAt(I)))
      Slide->SetTimeAndUpdate(std::min(LastTime + T, Slide->EndTime), false, true);
}

// Draws the frame at several moments and accumulates them. A MotionSpan of 40 with 4 MotionFrames
// gives steps of 10: the loop draws 0, 10 and 20, and the pass after it draws 30 with its own
// second factor.
void TRootItem::DrawMotionBlurred(T3DDrawer* Drawer, bool SceneTarget) {
  const double Weight = 1.0 / MotionShutter;
  const double Step = double(MotionSpan) / MotionFrames;
  const double Saved = Transition ? Transition->Position : 0.0;
  Drawer->BeginMotionBlurFrame();
  double T = 0;
  for (; T < MotionSpan - Step; T += Step) {
    RetimeForMotion(T, Saved);
    RenderFrame(Drawer, SceneTarget);
    Drawer->AccumulateMotionBlur(Weight, 1.0);
  }
  RetimeForMotion(T, Saved);
  RenderFrame(Drawer, SceneTarget);
  Drawer->AccumulateMotionBlur(Weight, MotionShutter / MotionFrames);
  Drawer->EndMotionBlurFrame();
}

void TRootItem::Draw(T3DDrawer* Drawer) {
  if (Items->Count == 0) {
    DrawBars(Drawer);
    return;
  }
  const bool Level2 = Drawer->GetDeviceLevel() == 2;
  const bool SceneTarget = UnsharpAmount > 0 && Level2;
  // These conditions also protect DrawMotionBlurred, which divides by MotionShutter and
  // MotionFrames.
  if (MotionFrames > 1 && Level2 && MotionShutter > 0) DrawMotionBlurred(Drawer, SceneTarget);
  else RenderFrame(Drawer, SceneTarget);
}

}  // namespace app
