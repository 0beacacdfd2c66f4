// Drawing produced slides in a fuzz target, as the engine draws them, on the recording back end
// (it records instead of drawing, so the whole scene drawer runs under the sanitizers): a
// screen and its drawer per input, and a container drawn at a show time, alone or with the
// slide before it through its incoming transition. A draw that uses an object of another
// renderer, or a shader constant its shader lacks, is a finding.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/SysObj.h"
#include "foundation/kvUTF8.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "render3d/Dev3DApp2.h"
#include "render3d/DrawManager3D3.h"
#include "render3d/Render3D.h"
#include "show/Show.h"
#include "show/kvQorSlideUtils3.h"
#include "show/objects/kvQorSlide.h"
#include "testsupport/RecordedDrawer.h"
#include "testsupport/RecordingBackEnd.h"
#include "testsupport/fuzzing/FuzzTarget.h"
#include "testsupport/fuzzing/LoadBudget.h"
#include "text/Text.h"
#include "text/tests/FakeVectorizer.h"
#include "transitions/Transitions.h"
#include "transitions/kvQorTypes2.h"
#include "winapp/WinApp.h"

namespace app::fuzz {

// The modules that produce and draw slides, and the fonts of their texts.
inline void SetUpSlideDrawing() {
  static testing::FakeVectorizerScope Fonts;
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  Initialize_winapp();
  Initialize_render3d();
  Initialize_show();
  Initialize_text();
  Initialize_transitions();
}

// The recording engine is the process's engine from the first screen on, to the process's end:
// its scope is never destroyed, since at exit the main thread's record of held locks, which
// freeing the engine takes, is gone before static objects are destroyed.
inline testsupport::TRecordingEngineScope& RecordingEngine() {
  static auto* Scope = new testsupport::TRecordingEngineScope;
  return *Scope;
}

class TRecordingScreen;

// One frame as the root item draws it: the transition from Older into Newer, or Newer alone.
class TFuzzFrame : public TDrawItem {
public:
  TRecordingScreen* Owner = nullptr;
  TDrawContainer* Older = nullptr;  // not owned; null: no transition
  TDrawContainer* Newer = nullptr;  // not owned
  void Draw(T3DDrawer* Drawer) override;
};

// The engine's log keeps no draws, only their count, and starts without misuses.
struct TQuietRecordingLog {
  TQuietRecordingLog() {
    RecordingEngine().Log()->KeepDraws = false;
    RecordingEngine().Log()->Misuses.clear();
  }
};

class TRecordingScreen : TQuietRecordingLog, public testsupport::TRecordedDrawer {
public:
  int32_t Width, Height;
  // Drawn over every frame, on the whole view, as the engine draws its overlay; not owned.
  TDrawItem* Overlay = nullptr;

  TRecordingScreen(int32_t AWidth, int32_t AHeight)
      : testsupport::TRecordedDrawer(AWidth, AHeight), Width(AWidth), Height(AHeight) {}

  // What the scene drawer did wrong with the device so far: a finding.
  void CheckNoMisuse() const {
    const auto& M = RecordingEngine().Log()->Misuses;
    if (!M.empty()) CheckSame(UnicodeToUtf8(M.front()), "", "the drawer misused the device");
  }

  // The whole view, with a slide of Size centred in it (as the root item places slides).
  TScreenCamera Camera(const TFloatPoint& Size) const {
    TScreenCamera C;
    C.Viewport = {0, 0, Width, Height};
    C.View = {0, 0, float(Width), float(Height)};
    C.Size = Size;
    C.Origin = {(float(Width) - Size.X) * 0.5f, (float(Height) - Size.Y) * 0.5f};
    return C;
  }

  // Made ready as the engine makes a new container ready (once, when it arrives).
  void Prepare(TDrawContainer* C) {
    if (C && C->Slide) C->Slide->PrepareDraw(Drawer.Get());
  }

  // C at ShowTime: its time and frame set as the engine sets them, then drawn alone, or, while
  // its incoming transition runs and Previous is given, through the transition from Previous.
  // Nothing once the input's load budget is spent: the textures' fills are then told to stop,
  // so every later draw would fill its tiles again (and make their mip levels) without end, a
  // cost of the budget and not of the program, which never stops a fill.
  void Draw(TDrawContainer* Previous, TDrawContainer* C, double ShowTime) {
    if (!C || !C->Slide || TLoadBudget::Spent()) return;
    const bool InTransition = Previous && Previous->Slide && C->Transition && C->Transition->Effect &&
                              ShowTime >= C->Start && ShowTime <= Previous->End + Previous->TransOut;
    for (TDrawContainer* D : {InTransition ? Previous : nullptr, C}) {
      if (!D) continue;
      const double T = std::min(ShowTime, D->End + D->TransOut);
      D->SetTime(T, true);
      const double Local = T - D->Start;
      D->Slide->PrepareFrame(Drawer.Get(), float(std::max(0.0, Local)), Local);
    }
    RefPtr<TFuzzFrame> Frame = New<TFuzzFrame>();
    Frame->Owner = this;
    Frame->Older = InTransition ? Previous : nullptr;
    Frame->Newer = C;
    Drawer->DrawItem(Frame.Get(), Camera({float(Width), float(Height)}));
    CheckNoMisuse();
  }
};

inline void TFuzzFrame::Draw(T3DDrawer* Drawer) {
  if (Older)
    Drawer->DrawTransition(Older->Slide.Get(), Newer->Slide.Get(), Newer->Transition,
                           Owner->Camera(Older->Slide->Size), Newer->Slide->Size);
  else
    Drawer->DrawItem(Newer->Slide.Get(), Owner->Camera(Newer->Slide->Size));
  if (Owner->Overlay) Drawer->DrawItem(Owner->Overlay, Owner->Camera({float(Owner->Width), float(Owner->Height)}));
}

// The slides a show target produces and draws on Screen: the blank slide before the show, a
// window of Window consecutive slides of the first pass from First on and, with OtherPasses,
// one beyond the last and one of a later pass. Each is made ready as the engine does and drawn at its start, in its
// middle and at its end, and, while its incoming transition runs, through that transition from
// the slide produced before it. A show may list thousands of slides, each costing the same
// code and each draw filling its textures anew: the window bounds the work.
inline void DrawShowSlides(TRecordingScreen& Screen, TSlideProducer* P, int32_t SlideCount, int32_t First,
                           int32_t Window, bool OtherPasses) {
  std::vector<int32_t> Indexes = {-1};
  for (int32_t I = std::max(0, First); I < std::min(SlideCount, First + Window); ++I) Indexes.push_back(I);
  if (OtherPasses) {
    Indexes.push_back(SlideCount);
    Indexes.push_back(SlideCount * 2 + 1);  // a later pass
  }
  RefPtr<TDrawContainer> Previous;
  for (const int32_t Index : Indexes) {
    RefPtr<TDrawContainer> C = P->Produce(Index);
    Screen.Prepare(C.Get());
    if (C->Slide) {
      if (Previous && C->TransIn > 0) Screen.Draw(Previous.Get(), C.Get(), C->Start + C->TransIn / 2);
      for (const double T : {C->Start, (C->Start + C->End) / 2, C->End}) Screen.Draw(nullptr, C.Get(), T);
    }
    Previous = C;
  }
}

// The window's first slide for an input of Size bytes: any slide of the show, the same for the
// same input.
inline int32_t WindowStart(size_t Size, int32_t SlideCount, int32_t Window) {
  return SlideCount > Window ? int32_t(Size % size_t(SlideCount)) : 0;
}

}  // namespace app::fuzz
