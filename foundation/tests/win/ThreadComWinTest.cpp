// COM per thread: a start that the system refused is not paired with an end.
#include "foundation/kxThreads2.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/win/WinApi.h"

#include <objbase.h>

namespace app {
namespace threadcom_win_test {

TEST(ThreadComWin, AComStartTheThreadRefusedIsNotEnded) {
  Initialize_kxThreads2();
  HRESULT Again = E_FAIL;
  std::thread T([&] {
    // The thread is in the multithreaded apartment already: the single-threaded start fails.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_TRUE(ThreadComInit());
    ThreadComDone();
    // Still the owner's start: joining it again only counts (S_FALSE); after an unpaired end
    // COM had been ended under its owner and this would start it anew (S_OK).
    Again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(Again)) CoUninitialize();
    CoUninitialize();
  });
  T.join();
  EXPECT_EQ(Again, S_FALSE);
}

TEST(ThreadComWin, NestedComStartsAreEndedInPairs) {
  Initialize_kxThreads2();
  HRESULT Inside = E_FAIL, After = E_FAIL;
  std::thread T([&] {
    ASSERT_TRUE(ThreadComInit());
    ASSERT_TRUE(ThreadComInit());
    ThreadComDone();
    Inside = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the outer start still holds
    if (SUCCEEDED(Inside)) CoUninitialize();
    ThreadComDone();
    After = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // everything ended: a new start
    if (SUCCEEDED(After)) CoUninitialize();
  });
  T.join();
  EXPECT_EQ(Inside, S_FALSE);
  EXPECT_EQ(After, S_OK);
}

}  // namespace threadcom_win_test
}  // namespace app
