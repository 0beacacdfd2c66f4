// The desktop switch under Wine: the notification installed by the first hook reaches the hooks
// through the application queue, newest first. Wine never switches desktops, so the test calls
// what the system's notification calls.
#include "winapp/winDesktops.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "winapp/kvAppPostman.h"
#include "winapp/win/winApplication.h"

namespace app {
namespace windesktops_test {

struct TLog {
  std::string Calls;
  TDesktopChangeHook* A = nullptr;
  void Heard(TDesktopChangeHook* H) { Calls += H == A ? "A" : "B"; }
};

TEST(WinDesktopsTest, ASwitchReachesTheHooksOnTheApplicationThreadNewestFirst) {
  Initialize_kxThreads2();
  Initialize_kvMonitors();
  Initialize_winApplication();
  Initialize_kvAppPostman();
  ASSERT_EQ(Application, nullptr);
  CreateApplicationProc();
  TWinApplication* App = WinApplication;
  {
    TLog L;
    RefPtr<TDesktopChangeHook> A = New<TDesktopChangeHook>();
    RefPtr<TDesktopChangeHook> B = New<TDesktopChangeHook>();
    L.A = A.Get();
    A->OnDesktopSwitch = BindMethod<&TLog::Heard>(&L);
    B->OnDesktopSwitch = BindMethod<&TLog::Heard>(&L);
    DesktopSwitchCallback();
    EXPECT_EQ(L.Calls, "");  // posted, not called
    App->ProcessMessages();
    EXPECT_EQ(L.Calls, "BA");
    A.Reset();
    DesktopSwitchCallback();
    App->ProcessMessages();
    EXPECT_EQ(L.Calls, "BAB");
    B->OnDesktopSwitch = {};
  }
  Finalize_winDesktops();
  App->Finalize();
  Free(App);
}

}  // namespace windesktops_test
}  // namespace app
