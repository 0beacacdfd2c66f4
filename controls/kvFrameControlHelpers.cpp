/*
 * Keeps the anchored control in place by listening to the move, resize and disposal events of both
 * controls. Distances are worked out in root coordinates, so the two may have different parents. A
 * change of the reference runs Apply, while a change of the anchored control runs
 * CaptureDistances.
 */
#include "controls/kvFrameControlHelpers.h"

#include <utility>

namespace app {

TPoint RootPosition(const TFrameControl* Control) {
  TPoint P;
  for (const TFrameControl* C = Control; C; C = C->Parent) {
    const TPoint Q = C->GetPosition();
    P.X += Q.X;
    P.Y += Q.Y;
  }
  return P;
}

namespace {

TRect RootBounds(const TFrameControl* C) {
  const TPoint P = RootPosition(C);
  return {P.X, P.Y, P.X + C->Width, P.Y + C->Height};
}

}  // namespace

TFrameAnchor::TFrameAnchor(TFrameControl* AReference, TFrameControl* AAnchored, uint8_t AEdges)
    : Reference(AReference), Anchored(AAnchored), Edges(AEdges) {
  for (TFrameControl* C : {AReference, AAnchored})
    if (C)
      for (int32_t Code : {fc_Moved, fc_Resized, fc_Disposing}) C->GetEvents()->Subscribe(Code, this);
  CaptureDistances();
}

RefPtr<TFrameAnchor> AnchorControl(TFrameControl* AReference, TFrameControl* AAnchored, uint8_t AEdges) {
  return New<TFrameAnchor>(AReference, AAnchored, AEdges);
}

// All four distances are taken, whatever Edges says; a reference ending at 200 and an anchored
// control ending at 180 give a right distance of 20.
void TFrameAnchor::CaptureDistances() {
  if (!Reference || !Anchored) return;
  const TRect A = RootBounds(Anchored), R = RootBounds(Reference);
  Distances = {A.Left - R.Left, A.Top - R.Top, R.Right - A.Right, R.Bottom - A.Bottom};
}

void TFrameAnchor::SetDistances(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  Distances = {Left, Top, Right, Bottom};
  Apply();
}

// One edge of an axis moves the control at its present size; both edges stretch it.
void TFrameAnchor::Apply() {
  if (Edges == 0 || !Reference || !Anchored) return;
  TRect A = RootBounds(Anchored);
  const TRect R = RootBounds(Reference);
  const int32_t W = A.Right - A.Left, H = A.Bottom - A.Top;
  if (Edges & ae_Left) A.Left = R.Left + Distances.Left;
  if (Edges & ae_Top) A.Top = R.Top + Distances.Top;
  if (Edges & ae_Right) {
    A.Right = R.Right - Distances.Right;
    // With the reference's right at 300, a distance of 20 and a width of 50, the control runs from
    // 230 to 280.
    if (!(Edges & ae_Left)) A.Left = A.Right - W;
  }
  if (Edges & ae_Bottom) {
    A.Bottom = R.Bottom - Distances.Bottom;
    if (!(Edges & ae_Top)) A.Top = A.Bottom - H;
  }
  if (!(Edges & (ae_Right))) A.Right = A.Left + W;
  if (!(Edges & (ae_Bottom))) A.Bottom = A.Top + H;
  // Bounds are set relative to the parent, so the parent's root position is taken off again.
  const TPoint P = Anchored->Parent ? RootPosition(Anchored->Parent) : TPoint{};
  A = {A.Left - P.X, A.Top - P.Y, A.Right - P.X, A.Bottom - P.Y};
  // The anchored control's own size and move events must not overwrite the distances.
  TFrameControl* Target = std::exchange(Anchored, nullptr);
  ScopeExit Restore([&] {
    if (!Anchored) Anchored = Target;
  });
  // This moves and then resizes, so events may come back twice while Anchored is still null.
  Target->SetBoundsRect(A);
}

void TFrameAnchor::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (Code == fc_Disposing) {
    // Both are forgotten: the anchor has nothing to keep without either of them.
    if (Sender == Reference || Sender == Anchored) {
      if (Sender == Reference) Reference = nullptr;
      if (Sender == Anchored) Anchored = nullptr;
    }
    return;
  }
  if (Code == fc_Moved || Code == fc_Resized) {
    if (Sender == Anchored && Anchored)
      CaptureDistances();
    else if (Sender == Reference && Reference)
      Apply();
    return;
  }
  inherited::HandleEvent(Sender, Code, Data);
}

}  // namespace app
