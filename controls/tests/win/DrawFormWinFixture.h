// What tests of drawn forms on real windows share: the application made and finalised around
// each test, shown drawn services kept until the test ends, the message pump, and mouse messages
// sent with the cursor put where they say.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <utility>
#include <vector>

#include "controls/Controls.h"
#include "controls/kvDrawFormServices.h"
#include "foundation/Clock.h"
#include "foundation/Foundation.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "imaging/Imaging.h"
#include "winapp/kvAppPostman.h"
#include "winapp/kvApplication.h"
#include "winapp/kvTimer2.h"
#include "winapp/winDesktops.h"
#include "winapp/win/winApplication.h"
#include "winapp/win/winDrawForm.h"

namespace app::testsupport {

// The window reads where the mouse is from the cursor: it is put there before the message.
inline void SendMouse(TFormServices* S, UINT Message, WPARAM Keys, int32_t X, int32_t Y) {
  auto* D = static_cast<TDrawFormServices*>(S);
  const TPoint P = D->Form->ClientToScreen({X, Y});
  SetCursorPos(P.X, P.Y);
  SendMessageW(static_cast<HWND>(D->Form->Controller->GetHandle()), Message, Keys,
               MAKELPARAM(static_cast<uint16_t>(X), static_cast<uint16_t>(Y)));
}

// Runs a function from the application queue: inside the next message loop, a modal one too.
class TQueued : public TRefObject {
public:
  std::function<void()> Fn;
  void Run(TRefObject*, int32_t, TRefObject*) { Fn(); }
  static void Post(std::function<void()> F) {
    RefPtr<TQueued> Q = New<TQueued>();
    Q->Fn = std::move(F);
    // The handle is the holder's reference, which the call consumes when it runs.
    TApplication::QueueCall(BindMethod<&TQueued::Run>(Q.Get()), nullptr, 0, Q);
  }
};

class DrawFormWinTest : public ::testing::Test {
protected:
  uint8_t SavedDirect3D = 0;
  std::vector<RefPtr<TDrawFormServices>> All;

  void SetUp() override {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_kxThreads2();
    Initialize_kvMonitors();
    Initialize_winApplication();
    Initialize_kvAppPostman();
    Initialize_winDrawForm();
    Initialize_controls();
    ASSERT_EQ(Application, nullptr);
    CreateApplicationProc();
    ASSERT_NE(WinApplication, nullptr);
    ASSERT_EQ(FormServicesCount(), 0);
    SavedDirect3D = std::exchange(DrawFormsUseDirect3D, uint8_t{0});
  }
  void TearDown() override {
    for (RefPtr<TDrawFormServices>& S : All) S.Reset();
    All.clear();
    Pump(50);
    Finalize_kvTimer2();  // the shared timer belongs to this test's application
    Finalize_winDesktops();  // and so does the desktop-switch event
    DrawFormsUseDirect3D = SavedDirect3D;
    MSG M;
    while (PeekMessageW(&M, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    if (!WinApplication->Finalized) WinApplication->Finalize();
    Free(WinApplication);
  }

  // Shown drawn services of Kind at Bounds, kept until the test ends.
  TDrawFormServices* Make(uint8_t Kind, TRect Bounds, bool Show = true) {
    RefPtr<TDrawFormServices> S = New<TDrawFormServices>(Kind);
    S->SetBounds(Bounds);
    if (Show) S->SetFlag(sf_Visible, true);
    All.push_back(S);
    if (Show) Pump(30);
    return S.Get();
  }
  static HWND Wnd(TFormServices* S) {
    auto* D = static_cast<TDrawFormServices*>(S);
    return D->Form ? static_cast<HWND>(D->Form->Controller->GetHandle()) : nullptr;
  }
  static void Pump(int32_t Ms) {
    const int64_t End = GetClockMs() + Ms;
    do {
      Application->ProcessMessages();
      SleepMs(2);
    } while (GetClockMs() < End);
  }
  // Pumps until Done holds; the milliseconds it took, or -1 after Limit.
  // The limit only ends a wait for something that never comes; a loaded machine may take seconds.
  static int64_t PumpUntil(const std::function<bool()>& Done, int32_t Limit = 15000) {
    const int64_t Start = GetClockMs();
    while (!Done()) {
      if (GetClockMs() - Start > Limit) return -1;
      Application->ProcessMessages();
      SleepMs(1);
    }
    return GetClockMs() - Start;
  }
};

}  // namespace app::testsupport
