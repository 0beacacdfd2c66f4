// Background image tasks: the queue handshake between requesters and the worker (replacing,
// cancelling, stopping) and a worker that makes and delivers images on its own thread.
#include "textobjects/kvQorTextThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Foundation.h"
#include "foundation/SysLock.h"
#include "foundation/kxThreads2.h"
#include "imaging/Imaging.h"
#include "imaging/SysImage.h"
#include "imaging/SysPixelFormat.h"

namespace app::testing {
namespace {

class ImageTasks : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
  }
};

// Makes a 1 x 1 image per name; can be held at the start of a task until released.
struct Maker {
  std::atomic<bool> Hold{false};
  std::atomic<int32_t> Started{0};
  std::atomic<int32_t> Made{0};

  void Make(TImageTask* Task) {
    ++Started;
    while (Hold) SleepMs(1);
    RefPtr<TBitmap> B = BitmapFactory(1, 1, PixelFormatByName(u"A8R8G8B8"), nullptr, nullptr, {});
    Task->Results[0] = SysImageFromBitmap(B, Task->ImageName);
    if (!Task->SecondName.empty()) Task->Results[1] = SysImageFromBitmap(B, Task->SecondName);
    ++Made;
  }
};

struct Receiver {
  std::mutex Lock;
  std::vector<std::u16string> Names;
  std::atomic<int32_t> WithSecond{0};

  void Take(const std::u16string& Name, TImage* Main, TImage* Second) {
    std::lock_guard<std::mutex> G(Lock);
    if (Main) Names.push_back(Name);
    if (Second) ++WithSecond;
  }
  std::vector<std::u16string> Got() {
    std::lock_guard<std::mutex> G(Lock);
    return Names;
  }
};

template <class Pred>
bool WaitUntil(Pred P) {
  for (int32_t I = 0; I < 5000 && !P(); ++I) SleepMs(1);
  return P();
}

TEST_F(ImageTasks, QueueingTwiceKeepsTheNewer) {
  // No worker: the tasks stay pending.
  RefPtr<TImageTaskQueue> Q = New<TImageTaskQueue>(TImageTaskMaker());
  Receiver R;
  const auto CB = BindMethod<&Receiver::Take>(&R);
  QueueImageTask(Q.Get(), CB, u"obj1", u"Text: old", u"", false);
  QueueImageTask(Q.Get(), CB, u"obj2", u"Text: other", u"", false);
  QueueImageTask(Q.Get(), CB, u"obj1", u"Text: new", u"", false);
  QueueImageTask(Q.Get(), CB, u"OBJ1", u"Text: case", u"", true);  // keys compare exactly
  ASSERT_EQ(Q->Tasks.size(), 3u);
  EXPECT_EQ(Q->Tasks[0]->ImageName, u"Text: other");
  EXPECT_EQ(Q->Tasks[1]->ImageName, u"Text: new");
  EXPECT_EQ(Q->Tasks[2]->Key, u"OBJ1");
  EXPECT_TRUE(Q->Tasks[2]->Flag);
  CancelImageTask(Q.Get(), u"obj2");
  ASSERT_EQ(Q->Tasks.size(), 2u);
  EXPECT_EQ(Q->Tasks[0]->ImageName, u"Text: new");
  // Nothing confirms the stop: it gives up after its 500 ms.
  const uint32_t Start = SysTimeMs();
  StopImageTasks(Q.Get());
  const uint32_t Took = SysTimeMs() - Start;
  EXPECT_GE(Took, 450u);
  EXPECT_LT(Took, 10000u);
  EXPECT_TRUE(Q->Stopped);
  EXPECT_TRUE(Q->Tasks.empty());
  // A stopped queue takes nothing more; a null queue is no queue.
  QueueImageTask(Q.Get(), CB, u"obj3", u"Text: late", u"", false);
  CancelImageTask(Q.Get(), u"obj3");
  EXPECT_TRUE(Q->Tasks.empty());
  QueueImageTask(nullptr, CB, u"obj3", u"Text: late", u"", false);
  CancelImageTask(nullptr, u"obj3");
  StopImageTasks(nullptr);
}

TEST_F(ImageTasks, WorkerMakesAndDelivers) {
  Maker M;
  Receiver R;
  RefPtr<TImageTaskQueue> Q = CreateImageTaskQueue(BindMethod<&Maker::Make>(&M));
  const auto CB = BindMethod<&Receiver::Take>(&R);
  QueueImageTask(Q.Get(), CB, u"a", u"Text: a", u"Shadow: a", false);
  QueueImageTask(Q.Get(), CB, u"b", u"Text: b", u"", false);
  ASSERT_TRUE(WaitUntil([&] { return R.Got().size() == 2; }));
  EXPECT_EQ(R.Got(), (std::vector<std::u16string>{u"Text: a", u"Text: b"}));
  EXPECT_EQ(R.WithSecond, 1);
  // The worker confirms the stop: no 500 ms wait.
  const uint32_t Start = SysTimeMs();
  StopImageTasks(Q.Get());
  EXPECT_LT(SysTimeMs() - Start, 450u);
  EXPECT_TRUE(WaitUntil([&] { return Q->State == ams_Done; }));
}

TEST_F(ImageTasks, CancelledTakenTaskIsNotDelivered) {
  Maker M;
  M.Hold = true;
  Receiver R;
  RefPtr<TImageTaskQueue> Q = CreateImageTaskQueue(BindMethod<&Maker::Make>(&M));
  const auto CB = BindMethod<&Receiver::Take>(&R);
  QueueImageTask(Q.Get(), CB, u"a", u"Text: a", u"", false);
  ASSERT_TRUE(WaitUntil([&] { return M.Started == 1; }));
  QueueImageTask(Q.Get(), CB, u"a", u"Text: a2", u"", false);  // pending beside the taken one
  CancelImageTask(Q.Get(), u"a");
  {
    ScopedEnter<TMonitor> G(*Q);
    ASSERT_EQ(Q->Taken, 1);
    EXPECT_EQ(Q->Tasks[0]->State, its_Cancelled);
    EXPECT_EQ(Q->Tasks.size(), 1u);
  }
  QueueImageTask(Q.Get(), CB, u"b", u"Text: b", u"", false);
  M.Hold = false;
  ASSERT_TRUE(WaitUntil([&] { return R.Got().size() == 1; }));
  SleepMs(20);
  EXPECT_EQ(R.Got(), (std::vector<std::u16string>{u"Text: b"}));
  StopImageTasks(Q.Get());
}

TEST_F(ImageTasks, StopWhileAnImageIsMadeGivesUpAndDeliversNothing) {
  Maker M;
  M.Hold = true;
  Receiver R;
  RefPtr<TImageTaskQueue> Q = CreateImageTaskQueue(BindMethod<&Maker::Make>(&M));
  QueueImageTask(Q.Get(), BindMethod<&Receiver::Take>(&R), u"a", u"Text: a", u"", false);
  ASSERT_TRUE(WaitUntil([&] { return M.Started == 1; }));
  const uint32_t Start = SysTimeMs();
  StopImageTasks(Q.Get());
  EXPECT_GE(SysTimeMs() - Start, 450u);
  EXPECT_TRUE(Q->Tasks.empty());
  // The worker still holds its task; once it is done it delivers nothing and ends.
  M.Hold = false;
  EXPECT_TRUE(WaitUntil([&] { return Q->State == ams_Done; }));
  EXPECT_EQ(M.Made, 1);
  EXPECT_TRUE(R.Got().empty());
}

}  // namespace
}  // namespace app::testing
