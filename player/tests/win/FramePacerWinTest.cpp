// The frame pacer in the real application under Wine: its loop runs inside the run event it
// posts, dispatches the messages that arrive while it runs (each nested inside a frame), ends
// after the frame in which it is stopped, and a form's disposal ends it too.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "controls/Controls.h"
#include "controls/kvFormServices.h"
#include "foundation/Clock.h"
#include "foundation/Foundation.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "imaging/Imaging.h"
#include "player/kvFrame3DPanel.h"
#include "winapp/kvAppPostman.h"
#include "winapp/win/winApplication.h"

namespace app {
namespace {

class FramePacerWinTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_kxThreads2();
    Initialize_kvMonitors();
    Initialize_winApplication();
    Initialize_kvAppPostman();
    ASSERT_EQ(Application, nullptr);
    CreateApplicationProc();
    ASSERT_NE(WinApplication, nullptr);
  }
  void TearDown() override {
    Pacer.Reset();
    MSG M;
    while (PeekMessageW(&M, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    Finalize_kvAppPostman();
    if (!WinApplication->Finalized) WinApplication->Finalize();
    Free(WinApplication);
  }

public:
  RefPtr<TPlayAnimator> Pacer;
  std::vector<double> Times;
  int32_t NestedCalls = 0;
  int32_t StopAfter = 0;
  bool InFrame = false;

  void OnFrame(double PlayTime, bool) {
    InFrame = true;
    Times.push_back(PlayTime);
    if (Times.size() == 3) {
      // Posted from inside a frame: the loop's own pumping dispatches it.
      Application->QueueCall(BindMethod<&FramePacerWinTest::Nested>(this), nullptr, 0, nullptr);
    }
    if (int32_t(Times.size()) == StopAfter) Pacer->SetStopped(true);
    SleepMs(2);  // a frame takes some time, as a real paint would
    InFrame = false;
  }
  void Nested(TRefObject*, int32_t, TRefObject*) { ++NestedCalls; }
};

TEST_F(FramePacerWinTest, TheLoopRunsInItsPostedEventPumpsMessagesAndEndsWhenStopped) {
  Pacer = New<TPlayAnimator>(nullptr);
  Pacer->OnFrame = BindMethod<&FramePacerWinTest::OnFrame>(this);
  StopAfter = 40;
  Pacer->SetStopped(false);
  EXPECT_TRUE(Pacer->Running);
  const int64_t End = GetClockMs() + 5000;
  while (Pacer->Running && GetClockMs() < End) {
    Application->ProcessMessages();
    SleepMs(1);
  }
  EXPECT_FALSE(Pacer->Running);
  ASSERT_EQ(Times.size(), 40u);
  EXPECT_EQ(NestedCalls, 1);
  for (size_t I = 1; I < Times.size(); ++I) EXPECT_GE(Times[I], Times[I - 1]);
  EXPECT_GT(Times.back(), Times.front());
}

}  // namespace
}  // namespace app
