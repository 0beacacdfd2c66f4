// The platform-neutral application object: deferred calls and termination.
#include "winapp/kvApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/kxThreads2.h"
#include "winapp/tests/TestQueue.h"

namespace app {
namespace application_test {

using testsupport::TTestApplication;
using testsupport::TTracked;

struct TCallLog {
  std::string Log;
  TRefObject* LastData = nullptr;
  void Call(TRefObject* Sender, int32_t Value, TRefObject* Data) {
    Log += (Sender ? "s" : "-") + std::to_string(Value) + ";";
    LastData = Data;
  }
  void OnTerminate(TRefObject* Sender) { Log += Sender == Application ? "T;" : "?;"; }
};

class ApplicationTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_kxThreads2();
    App = New<TTestApplication>();
  }
  void TearDown() override {
    if (!App->Finalized) App->Finalize();
    App.Reset();
    EXPECT_EQ(Application, nullptr);
  }
  RefPtr<TTestApplication> App;
};

TEST_F(ApplicationTest, IsTheOneApplicationWithItsOwnCallId) {
  EXPECT_EQ(Application, App.Get());
  EXPECT_EQ(App->EventId, 1);  // the first id handed out; 0 stays free for the stopping event
  EXPECT_THROW(New<TTestApplication>(), EAssertionFailed);
  EXPECT_EQ(Application, App.Get());
}

TEST_F(ApplicationTest, QueuedCallRunsOnDispatchAndFreesItsData) {
  TCallLog L;
  int32_t Freed = 0;
  RefPtr<TRefObject> Sender = New<TTracked>();
  TCallHandle* H = TApplication::QueueCall(BindMethod<&TCallLog::Call>(&L), Sender.Get(), 42, New<TTracked>(&Freed));
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(H->RefCount.load(), 2);  // the holder's and the queue's
  EXPECT_EQ(L.Log, "");
  App->Pump();  // the run consumes the holder's reference: H is gone
  EXPECT_EQ(L.Log, "s42;");
  EXPECT_NE(L.LastData, nullptr);
  EXPECT_EQ(Freed, 1);
}

TEST_F(ApplicationTest, QueuedCallReleasedBeforeItRunsNeverRuns) {
  TCallLog L;
  int32_t Freed = 0;
  TCallHandle* H = TApplication::QueueCall(BindMethod<&TCallLog::Call>(&L), nullptr, 1, New<TTracked>(&Freed));
  ASSERT_NE(H, nullptr);
  Release(H);
  EXPECT_EQ(Freed, 0);  // the queue still holds it
  App->Pump();
  EXPECT_EQ(L.Log, "");
  EXPECT_EQ(Freed, 1);
}

TEST_F(ApplicationTest, QueuedCallAfterFinalizeIsRefusedAndItsDataFreed) {
  App->Finalize();
  TCallLog L;
  int32_t Freed = 0;
  EXPECT_EQ(TApplication::QueueCall(BindMethod<&TCallLog::Call>(&L), nullptr, 1, New<TTracked>(&Freed)), nullptr);
  EXPECT_EQ(Freed, 1);
  EXPECT_EQ(L.Log, "");
}

TEST_F(ApplicationTest, QueuedCallsFromWorkersRunOnceEach) {
  // Workers queue while this thread dispatches; a call that runs before QueueCall returned
  // must neither be lost nor freed twice.
  TCallLog L;
  int32_t Freed = 0;
  std::atomic<int32_t> Returned{0};
  std::atomic<bool> Done{false};
  std::thread Worker([&] {
    for (int32_t I = 0; I < 200; ++I)
      if (TApplication::QueueCall(BindMethod<&TCallLog::Call>(&L), nullptr, 0, New<TTracked>(&Freed))) ++Returned;
    Done = true;
  });
  while (!Done.load()) App->Pump();
  Worker.join();
  App->Pump();
  EXPECT_EQ(Freed, 200);
  std::string Expected;
  for (int32_t I = 0; I < 200; ++I) Expected += "-0;";
  EXPECT_EQ(L.Log, Expected);
}

TEST_F(ApplicationTest, TerminateCallsOnTerminateOnce) {
  TCallLog L;
  App->OnTerminate = BindMethod<&TCallLog::OnTerminate>(&L);
  App->Terminate();
  App->Terminate();
  EXPECT_TRUE(App->Terminated());
  EXPECT_EQ(L.Log, "T;");
}

}  // namespace application_test
}  // namespace app
