// Fakes for frame-tree tests: a device that records what it is told (invalidated rectangles,
// timer switches) and hands out fake text elements, a canvas that records where handlers
// paint, controls that log their callbacks, and an event recorder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/kvDrawFrames.h"
#include "controls/kvFrameControls.h"
#include "controls/tests/FakeTextElement.h"
#include "foundation/SysObj.h"
#include "text/kvTextElement.h"
#include "winapp/kvDrawSurface.h"

namespace app::testing {

// The log every fake writes into, in call order.
inline std::vector<std::string>& Log() {
  static std::vector<std::string>* L = new std::vector<std::string>();
  return *L;
}

inline std::string RectText(const TRect& R) {
  return "(" + std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
         std::to_string(R.Bottom) + ")";
}

class TRecordingDevice : public TFrameDevice {
  using inherited = TFrameDevice;

public:
  std::vector<TRect> Invalidated;  // the device areas, in order
  int32_t TreeDirtyCount = 0;      // empty rectangles: the tree asked for a clip pass
  std::vector<bool> TimerSwitches;
  TPoint ClientOrigin{1000, 500};

  TRecordingDevice() : TFrameDevice(96, 120) {}

  void SetTimerEnabled(bool Enabled) override { TimerSwitches.push_back(Enabled); }
  TPoint GetClientOrigin(TDrawFrame*) override { return ClientOrigin; }
  void Invalidate(const TRect& R) override {
    if (IsEmptyRect(R))
      ++TreeDirtyCount;
    else
      Invalidated.push_back(R);
  }
  RefPtr<TTextElement> CreateTextElement(const std::u16string& Text, int32_t Start, int32_t Count,
                                         const TFontParams& F, uint32_t Flags) override {
    return New<TFakeTextElement>(SubStr1(Text, Start, Count), F, Flags);
  }
  void GetFontMetrics(TFontMetrics& M, const TFontParams& F) override { M = {Round32(F.Size), 2, Round32(F.Size) + 2}; }

  void ClearRecords() {
    Invalidated.clear();
    TreeDirtyCount = 0;
    TimerSwitches.clear();
  }
};

// Draws nothing; answers the visibility question like the form surfaces (the rectangle moved by
// Origin meets ClipRect).
class TRecordingCanvas : public TDrawSurfaceEx {
  using inherited = TDrawSurfaceEx;

public:
  bool IsRectVisible(const TRect& R) override {
    if (IsEmptyRect(R)) return false;
    TRect M = R;
    OffsetRect(M, Origin);
    return IntersectRect(M, ClipRect);
  }
  void FillRect(const TRect&, uint32_t) override {}
  void DrawTextElement(TTextElement*, TPoint, const TRect&) override {}
  void DrawImage(TImage*, const TRect&, int32_t, int32_t) override {}
  void DrawImageEx(TImage*, const TRect&, TDrawState&) override {}
};

// A control that logs its paints, visibility changes, mouse events, leaves and ticks as
// "Name:what".
class TLogControl : public TFrameControl {
  using inherited = TFrameControl;

public:
  int32_t HitValue = 1;      // what a hit answers
  bool HitEverywhere = false;  // while it holds the capture, answers HitValue for any point
  bool TickAgain = false;    // registers the next tick from each tick
  int32_t Ticks = 0;

  TLogControl(TDrawFrame* F, const std::u16string& AName, TRect Bounds) : TFrameControl(F) {
    SetName(AName);
    SetBoundsRect(Bounds);
  }

  std::string N() const { return Name.IsEmpty() ? "?" : Name.ToString(); }

  void Paint(TDrawSurfaceEx* C) override {
    Log().push_back(N() + ":paint@" + std::to_string(C->Origin.X) + "," + std::to_string(C->Origin.Y));
  }
  void ShownChanged(bool Shown) override { Log().push_back(N() + (Shown ? ":shown" : ":hidden")); }
  int32_t HitTest(kvDrawFrameUtils::TMouseData* M) override {
    if (HitEverywhere && M->Captured) return HitValue;
    return inherited::HitTest(M) ? HitValue : 0;
  }
  void MouseEvent(kvDrawFrameUtils::TMouseData* M) override {
    Log().push_back(N() + ":mouse k" + std::to_string(static_cast<int32_t>(M->Kind)) + " b" +
                    std::to_string(static_cast<int32_t>(M->Button)) + " @" +
                    std::to_string(M->Pos.X) + "," + std::to_string(M->Pos.Y) + " h" + std::to_string(M->HitResult));
    inherited::MouseEvent(M);
  }
  void MouseLeave() override {
    Log().push_back(N() + ":leave");
    inherited::MouseLeave();
  }
  void DoTick() override {
    ++Ticks;
    Log().push_back(N() + ":tick");
    if (TickAgain) StartTicks();
    inherited::DoTick();
  }
};

// Records the codes fired on the controls it is subscribed to, as "Name:code".
class TEventRecorder : public TEventHandler {
  using inherited = TEventHandler;

public:
  std::vector<std::string> Events;
  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject*) override {
    auto* C = dynamic_cast<TFrameControl*>(Sender);
    Events.push_back((C ? C->Name.ToString() : std::string("?")) + ":" + std::to_string(Code));
  }
  void Watch(TFrameControl* C, std::initializer_list<int32_t> Codes) {
    for (int32_t Code : Codes) C->GetEvents()->Subscribe(Code, this);
  }
};

// Dispatches one key event from Target the way a form does; whether a control handled it.
inline bool SendKey(TFrameControl* Target, uint16_t Key, uint8_t Kind = kk_Down, uint8_t Shift = 0) {
  RefPtr<kvDrawFrameUtils::TKeyboardData> K = New<kvDrawFrameUtils::TKeyboardData>();
  K->Key = Key;
  K->Kind = Kind;
  K->Shift = Shift;
  DispatchKey(Target, K.Get());
  return K->Handled;
}

// Holds the deferred-release bracket open for a test, like a form's event handling, and checks
// that every object the test made is gone after the bracket's end.
class FrameTest : public ::testing::Test {
protected:
  int32_t LiveAtStart = 0;
  bool CheckLeaks = true;

  void SetUp() override {
    Initialize_kvDrawFrames();
    Log().clear();
    LiveAtStart = LiveInstanceCount();
  }
  void TearDown() override {
    // A bracket's end releases what the test left pending.
    BeginDeferredFree();
    EndDeferredFree();
    EXPECT_EQ(DeferredFreeDepth(), 0);
    EXPECT_EQ(PendingFreeCount(), 0);
    if (CheckLeaks) {
      EXPECT_EQ(LiveInstanceCount(), LiveAtStart) << BuildLeakReport();
    }
  }
};

}  // namespace app::testing
