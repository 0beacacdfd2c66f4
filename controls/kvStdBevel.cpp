/*
 * Keeps a bevel and its first child in step, in both directions. A resize or move of the child
 * changes the bevel, and a resize of the bevel places the child again. Sizing and Moving mark the
 * changes made here, so that the events they cause don't start another round.
 */
#include "controls/kvStdBevel.h"

namespace app {

constinit TCreateBevelHook CreateBevelHook = nullptr;

namespace {

RefPtr<TFrameBevel> CreateDefBevel(TDrawFrame* Frame) { return New<TDefFrameBevel>(Frame); }

}  // namespace

void Initialize_kvStdBevel() { CreateBevelHook = &CreateDefBevel; }

TFrameBevel::TFrameBevel(TDrawFrame* AFrame) : TFrameControl(AFrame) { HitTransparent = true; }

void TFrameBevel::Dispose() {
  Content = nullptr;
  inherited::Dispose();
}

void TFrameBevel::ChildAdded(TFrameControl* Child) {
  if (!Content) {
    Content = Child;
    for (int32_t Code : {fc_Disposing, fc_Resized, fc_Moved}) Child->GetEvents()->Subscribe(Code, this);
  }
  inherited::ChildAdded(Child);
}

void TFrameBevel::HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) {
  if (!Content || Sender != Content) {
    inherited::HandleEvent(Sender, Code, Data);
    return;
  }
  if (Code == fc_Disposing) {
    Content = nullptr;
  } else if (Code == fc_Resized) {
    if (Sizing == 0 && FollowSize) SetSizeOf(GetOuterSize({Content->Width, Content->Height}));
  } else if (Code == fc_Moved) {
    if (FollowPosition && !Moving && Sizing == 0) {
      // The content keeps its place on the parent; the bevel moves around it.
      Moving = true;
      ScopeExit Done([this] { Moving = false; });
      // With the content's place at 0, 0, content moved to 5, 3 inside a bevel at 10, 10 sends the
      // bevel to 15, 13 and goes back to 0, 0.
      const TRect C = GetContentRect({Width, Height});
      const TPoint P = Content->GetPosition(), Own = GetPosition();
      SetPosition(Own.X + P.X - C.Left, Own.Y + P.Y - C.Top);
      Content->SetPosition(C.Left, C.Top);
    }
  }
}

void TFrameBevel::PlaceContent() {
  if (!Content) return;
  // Raised first, because SetBoundsRect can bring the content's own resize and move events back
  // into HandleEvent.
  ++Sizing;
  ScopeExit Done([this] { --Sizing; });
  Content->SetBoundsRect(GetContentRect({Width, Height}));
}

void TFrameBevel::Resized() {
  if (FollowSize || FollowPosition) PlaceContent();
  inherited::Resized();
}

bool TFrameBevel::ContainsPoint(int32_t X, int32_t Y) { return !HitTransparent && inherited::ContainsPoint(X, Y); }

}  // namespace app
