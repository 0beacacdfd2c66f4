// The lock kinds (lock handles, critical-section handles, TCriticalSection, TMutex,
// TSafeCriticalSection, monitors) and the auto-reset signal handles.
#include "foundation/SysLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"

namespace app {
namespace locks_test {

// One lock of a kind, entered and left through what the kind offers; Done frees it.
struct TLockProbe {
  // The closures hold the lock by handle or counted reference, so copies of a probe work on the
  // same lock from either thread.
  std::function<void()> Enter, Leave, Done;
};

TEST(LocksTest, EveryKindIsRecursiveForItsOwnerAndExcludesOtherThreads) {
  // The monitor module is set up before the table's last kind creates a TMonitor.
  Initialize_kvMonitors();
  const struct {
    const char* Name;
    std::function<TLockProbe()> Make;
  } Kinds[] = {
      {"lock handle",
       [] {
         void* H = nullptr;
         SysLockCreate(H);
         return TLockProbe{[H] { SysLockEnter(H); }, [H] { SysLockLeave(H); }, [] {}};
       }},
      {"critical-section handle",
       [] {
         void* H = nullptr;
         InitLock(H);
         // DoneLock changes the handle it is given, hence mutable. Enter and Leave keep their own
         // copies of the handle, which must not be used after Done.
         return TLockProbe{[H] { EnterLock(H); }, [H] { LeaveLock(H); }, [H]() mutable { DoneLock(H); }};
       }},
      {"TCriticalSection",
       [] {
         RefPtr<TCriticalSection> L = New<TCriticalSection>();
         return TLockProbe{[L] { L->Enter(); }, [L] { L->Leave(); }, [] {}};
       }},
      {"TMutex",
       [] {
         RefPtr<TMutex> L = New<TMutex>();
         return TLockProbe{[L] {
                             // Starting from true shows that Wait itself writes false here.
                             bool Abandoned = true;
                             EXPECT_TRUE(L->Wait(Abandoned));
                             EXPECT_FALSE(Abandoned);
                           },
                           [L] { EXPECT_TRUE(L->Leave()); }, [] {}};
       }},
      {"TSafeCriticalSection",
       [] {
         RefPtr<TSafeCriticalSection> L = New<TSafeCriticalSection>();
         return TLockProbe{[L] { L->Enter(); }, [L] { L->Leave(); }, [] {}};
       }},
      {"TMonitor",
       [] {
         RefPtr<TMonitor> L = New<TMonitor>();
         return TLockProbe{[L] { L->Enter(); }, [L] { L->Leave(); }, [] {}};
       }},
  };
  for (const auto& K : Kinds) {
    SCOPED_TRACE(K.Name);
    TLockProbe L = K.Make();
    L.Enter();
    L.Enter();  // recursive for the owner
    std::atomic<bool> OtherEntered{false};
    std::thread Other([&] {
      L.Enter();
      OtherEntered = true;
      L.Leave();
    });
    // The pause gives the other thread time to reach Enter. If it starts late, the flag is still
    // false, so a slow machine cannot make a correct lock fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(OtherEntered.load());
    L.Leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(OtherEntered.load()) << "released by the first of two leaves";
    L.Leave();
    // Joining comes before Done, so that no thread still uses the lock when it is freed.
    Other.join();
    EXPECT_TRUE(OtherEntered.load());
    L.Done();
  }
}

TEST(SignalWrappers, AutoResetEventAndTimeouts) {
  void* E = nullptr;
  CreateSignal(E);
  ASSERT_NE(E, nullptr);
  // A time-out of 0 only polls, while 20 waits that many milliseconds before giving up.
  EXPECT_FALSE(WaitSignal(E, 0));
  EXPECT_FALSE(WaitSignal(E, 20));
  SetSignal(E);
  EXPECT_TRUE(WaitSignal(E, 0));
  EXPECT_FALSE(WaitSignal(E, 0));  // reset by the wait that took it
  SetSignal(E);
  ResetSignal(E);
  EXPECT_FALSE(WaitSignal(E, 0));

  // A negative time-out waits without limit.
  std::thread Setter([E] {
    // The delay lets the main thread start its wait first. Should the signal come earlier, it
    // stays set until that wait takes it, so the result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SetSignal(E);
  });
  EXPECT_TRUE(WaitSignal(E, -1));
  // The setter must be finished with the handle before it is destroyed. Destroying also sets the
  // caller's handle to null.
  Setter.join();
  DestroySignal(E);
  EXPECT_EQ(E, nullptr);
}

}  // namespace locks_test
}  // namespace app
