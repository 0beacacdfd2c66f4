// Desktop-change hooks: the chain (newest first, unlinking from the middle), the handler on the
// application thread, and hooks that the system never calls.
#include "winapp/winDesktops.h"

#include <gtest/gtest.h>

#include <string>

#include "winapp/tests/TestQueue.h"

namespace app {
namespace desktops_test {

struct TLog {
  std::string Calls;
  TDesktopChangeHook* A = nullptr;
  TDesktopChangeHook* B = nullptr;
  void Heard(TDesktopChangeHook* H) { Calls += H == A ? "A" : H == B ? "B" : "?"; }
};

class DesktopsTest : public ::testing::Test {
protected:
  void TearDown() override { Finalize_winDesktops(); }  // before the application goes
  testsupport::TTestApplicationScope Scope;
  testsupport::TTestApplication* const App = Scope.App;
};

TEST_F(DesktopsTest, HooksMadeAThenBAreCalledBThenA) {
  TLog L;
  RefPtr<TDesktopChangeHook> A = New<TDesktopChangeHook>();
  RefPtr<TDesktopChangeHook> B = New<TDesktopChangeHook>();
  L.A = A.Get();
  L.B = B.Get();
  A->OnDesktopSwitch = BindMethod<&TLog::Heard>(&L);
  B->OnDesktopSwitch = BindMethod<&TLog::Heard>(&L);
  EXPECT_EQ(FirstDesktopHook(), B.Get());
  DesktopSwitchHandler();
  EXPECT_EQ(L.Calls, "BA");
}

TEST_F(DesktopsTest, AHookLeavingTheMiddleKeepsTheOthersLinked) {
  TLog L;
  RefPtr<TDesktopChangeHook> A = New<TDesktopChangeHook>();
  RefPtr<TDesktopChangeHook> M = New<TDesktopChangeHook>();
  RefPtr<TDesktopChangeHook> B = New<TDesktopChangeHook>();
  L.A = A.Get();
  L.B = B.Get();
  A->OnDesktopSwitch = BindMethod<&TLog::Heard>(&L);
  B->OnDesktopSwitch = BindMethod<&TLog::Heard>(&L);
  M.Reset();
  EXPECT_EQ(B->Next, A.Get());
  DesktopSwitchHandler();
  EXPECT_EQ(L.Calls, "BA");
  B.Reset();
  A.Reset();
  EXPECT_EQ(FirstDesktopHook(), nullptr);
  DesktopSwitchHandler();  // an empty chain does nothing
  EXPECT_EQ(L.Calls, "BA");
}

}  // namespace desktops_test
}  // namespace app
