// Without a window system the notification is refused: hooks work but are never called.
#include "winapp/winDesktops.h"

#include <gtest/gtest.h>

#include <string>

#include "winapp/tests/TestQueue.h"

namespace app {
namespace desktops_std_test {

struct TLog {
  std::string Calls;
  void Heard(TDesktopChangeHook*) { Calls += "A"; }
};

class DesktopsStdTest : public ::testing::Test {
protected:
  void TearDown() override { Finalize_winDesktops(); }  // before the application goes
  testsupport::TTestApplicationScope Scope;
  testsupport::TTestApplication* const App = Scope.App;
};

TEST_F(DesktopsStdTest, WithoutTheSystemsNotificationHooksWorkButAreNeverCalled) {
  TLog L;
  RefPtr<TDesktopChangeHook> A = New<TDesktopChangeHook>();
  A->OnDesktopSwitch = BindMethod<&TLog::Heard>(&L);
  DesktopSwitchCallback();
  App->Pump();
  EXPECT_EQ(L.Calls, "");
  A->OnDesktopSwitch = {};
}

}  // namespace desktops_std_test
}  // namespace app
