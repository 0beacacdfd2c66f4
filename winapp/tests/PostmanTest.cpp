// The application postman: delivery order, notifiers, refusals and sends from workers.
#include "winapp/kvAppPostman.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/kxThreads2.h"
#include "winapp/tests/TestQueue.h"

namespace app {
namespace postman_test {

using testsupport::TTestApplication;
using testsupport::TTracked;

// The worker body posts Count tracked objects with ids from 1. The handler notes the id, whether
// data came with it and the thread it ran on. Log has no lock: Execute only posts, and the handler
// writes during dispatch on the application thread.
class TRecordingMonitor : public TAppPostMonitor {
public:
  std::string Log;
  std::thread::id HandledOn;
  int32_t* Freed = nullptr;
  int32_t Count = 3;

  TRecordingMonitor(bool AutoStart, int32_t* AFreed, int32_t ACount)
      : TAppPostMonitor(AutoStart), Freed(AFreed), Count(ACount) {}

  void HandleMessage(int32_t MsgID, TRefObject* Data) override {
    Log += std::to_string(MsgID) + (Data ? "d;" : "-;");
    HandledOn = std::this_thread::get_id();
  }
  void Execute() override {
    for (int32_t I = 1; I <= Count; ++I) Post(I, New<TTracked>(Freed));
  }
};

class PostmanTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_kxThreads2();
    Initialize_kvMonitors();
    Initialize_kvAppPostman();
    App = New<TTestApplication>();
  }
  // Runs after the test's own monitors are gone. Finalize dispatches what is still queued while
  // the postman still exists, and refuses posts from then on.
  void TearDown() override {
    App->Finalize();
    App.Reset();
    // A fresh postman for the next test: its event id lived on this application.
    Finalize_kvAppPostman();
  }
  RefPtr<TTestApplication> App;
};

TEST_F(PostmanTest, MessagesOfAWorkerArriveInPostingOrderOnTheApplicationThread) {
  int32_t Freed = 0;
  RefPtr<TRecordingMonitor> M = New<TRecordingMonitor>(true, &Freed, 3);
  // Waits for the worker to end, so all three messages are queued before the first look at Log.
  M->WaitFor();
  EXPECT_EQ(M->Log, "");  // nothing runs before the application thread dispatches
  App->Pump();
  EXPECT_EQ(M->Log, "1d;2d;3d;");
  EXPECT_EQ(M->HandledOn, std::this_thread::get_id());
  // Each TTracked adds one to Freed when disposed, so 3 means that no message kept its data after
  // delivery.
  EXPECT_EQ(Freed, 3);
  EXPECT_EQ(AppPostman->Messages->Count, 0);
  M->Terminate();
}

TEST_F(PostmanTest, TheFirstMessageAllocatesOneEventIdForAll) {
  int32_t Freed = 0;
  EXPECT_EQ(AppPostman->EventId, 0);
  // Read before the first post: the counter hands out its current value and then steps, so the
  // postman's id must equal Next and leave the counter at Next + 1.
  const int32_t Next = App->IdCounter->Value.load();
  // With AutoStart false and a Count of 0 no worker posts anything; the test thread posts through
  // the monitor itself.
  RefPtr<TRecordingMonitor> M = New<TRecordingMonitor>(false, &Freed, 0);
  EXPECT_TRUE(M->Post(10, nullptr));
  const int32_t Id = AppPostman->EventId;
  EXPECT_EQ(Id, Next);
  EXPECT_TRUE(M->Post(11, nullptr));
  EXPECT_EQ(AppPostman->EventId, Id);
  EXPECT_EQ(App->IdCounter->Value.load(), Next + 1);
  App->Pump();
  EXPECT_EQ(M->Log, "10-;11-;");
}

TEST_F(PostmanTest, PostingAfterTerminateOfTheMonitorIsRefusedAndReleasesTheData) {
  int32_t Freed = 0;
  RefPtr<TRecordingMonitor> M = New<TRecordingMonitor>(false, &Freed, 0);
  EXPECT_TRUE(M->Post(1, New<TTracked>(&Freed)));
  M->Terminate();
  EXPECT_FALSE(M->Post(2, New<TTracked>(&Freed)));
  // The one freed object is that of the refused post; the object of message 1 still waits in the
  // queue.
  EXPECT_EQ(Freed, 1);
  // A message posted before the close is still delivered, but finds no handler.
  App->Pump();
  EXPECT_EQ(M->Log, "");
  EXPECT_EQ(Freed, 2);
}

TEST_F(PostmanTest, APostTheApplicationRefusesLeavesNoItemBehind) {
  int32_t Freed = 0;
  RefPtr<TRecordingMonitor> M = New<TRecordingMonitor>(false, &Freed, 0);
  App->Finalize();  // from now on the queue refuses posts
  EXPECT_FALSE(M->Post(1, New<TTracked>(&Freed)));
  EXPECT_EQ(Freed, 1);
  // The refusal comes from NotifyPosted, which returns false once the application is finalized. An
  // item left in Messages would have no wake-up to deliver it.
  EXPECT_EQ(AppPostman->Messages->Count, 0);
  App->Pump();
  EXPECT_EQ(M->Log, "");
}

TEST_F(PostmanTest, PostingWithoutApplicationOrAfterItsTerminationIsRefused) {
  int32_t Freed = 0;
  RefPtr<TRecordingMonitor> M = New<TRecordingMonitor>(false, &Freed, 0);
  App->Terminate();
  EXPECT_FALSE(M->Post(1, New<TTracked>(&Freed)));
  EXPECT_EQ(Freed, 1);
  // Send is refused like Post, even on the application thread, where it would otherwise deliver at
  // once.
  EXPECT_FALSE(M->PostBox->Send(2, New<TTracked>(&Freed)));
  EXPECT_EQ(Freed, 2);
  EXPECT_EQ(M->Log, "");
}

struct TPhaseLog {
  std::string Log;
  // Writes the phase and what came with it: i for a message item, ? for another object, - for
  // null. A delivery of message 5 thus reads n0i; before the handler and n1-; after it.
  void Notify(int32_t Phase, int32_t, TRefObject* Param) {
    Log += "n" + std::to_string(Phase) + (Is<TMessageItem>(Param) ? "i;" : (Param ? "?;" : "-;"));
  }
};

class TLoggingMonitor : public TAppPostMonitor {
public:
  // Points at the log the notifier writes too, so that one string shows the order of handler and
  // notifier calls.
  std::string* Log = nullptr;
  explicit TLoggingMonitor(std::string* ALog) : TAppPostMonitor(false), Log(ALog) {}
  void HandleMessage(int32_t MsgID, TRefObject*) override { *Log += "h" + std::to_string(MsgID) + ";"; }
  void Execute() override {}
};

TEST_F(PostmanTest, NotifiersAreToldAroundEachDelivery) {
  TPhaseLog P;
  RefPtr<TLoggingMonitor> M = New<TLoggingMonitor>(&P.Log);
  RefPtr<TPostmanEventNotifier> N = New<TPostmanEventNotifier>(AppPostman);
  N->Callback = BindMethod<&TPhaseLog::Notify>(&P);
  EXPECT_EQ(N->Owner, AppPostman);
  EXPECT_TRUE(M->Post(5, nullptr));
  EXPECT_TRUE(M->Post(6, nullptr));
  App->Pump();
  EXPECT_EQ(P.Log, "n0i;h5;n1-;n0i;h6;n1-;");
  // Dropping the last reference unlinks the notifier, so message 7 leaves only the handler's
  // entry.
  N.Reset();
  P.Log.clear();
  EXPECT_TRUE(M->Post(7, nullptr));
  App->Pump();
  EXPECT_EQ(P.Log, "h7;");
}

// A notifier that links another one while its message is handled.
struct TLinkingHandler {
  std::string* Log = nullptr;
  RefPtr<TPostmanEventNotifier> Late;
  TPhaseLog* LateLog = nullptr;
  void Handle(int32_t MsgID, TRefObject*) {
    *Log += "h" + std::to_string(MsgID) + ";";
    // Links on the first message only; a second one would replace the notifier under test.
    if (Late) return;
    Late = New<TPostmanEventNotifier>(AppPostman);
    Late->Callback = BindMethod<&TPhaseLog::Notify>(LateLog);
  }
};

TEST_F(PostmanTest, ANotifierLinkedDuringADeliveryIsToldOnlyFromTheNextOne) {
  // Told "after" without "before", a form's update bracket would close one it never opened.
  for (bool WithEarlier : {false, true}) {
    std::string Log;
    TPhaseLog Early, Late;
    RefPtr<TPostmanEventNotifier> First;
    if (WithEarlier) {
      First = New<TPostmanEventNotifier>(AppPostman);
      First->Callback = BindMethod<&TPhaseLog::Notify>(&Early);
    }
    TLinkingHandler H{&Log, nullptr, &Late};
    RefPtr<TAppPostBox> Box = AppPostman->CreatePostBox(BindMethod<&TLinkingHandler::Handle>(&H));
    EXPECT_TRUE(Box->Post(1, nullptr));
    App->Pump();
    EXPECT_EQ(Late.Log, "") << WithEarlier;
    EXPECT_EQ(Early.Log, WithEarlier ? "n0i;n1-;" : "");
    EXPECT_TRUE(Box->Post(2, nullptr));
    App->Pump();
    EXPECT_EQ(Late.Log, "n0i;n1-;") << WithEarlier;
    EXPECT_EQ(Log, "h1;h2;");
    // The box's handler points at H and the late notifier's callback at Late, both of which last
    // for this pass only, so both are disconnected here.
    Box->Close();
    H.Late.Reset();
  }
}

TEST_F(PostmanTest, SendFromAWorkerReturnsAfterDeliveryAndFreesItsData) {
  std::string Log;
  RefPtr<TLoggingMonitor> M = New<TLoggingMonitor>(&Log);
  int32_t Freed = 0;
  // Stays at -1 until Send returns, then holds 1 for delivered or 0 for refused.
  std::atomic<int32_t> Result{-1};
  std::thread Worker([&] { Result = M->PostBox->Send(8, New<TTracked>(&Freed)) ? 1 : 0; });
  while (Result.load() < 0) App->Pump();
  // Joining before the pump loop would hang: the worker waits for a delivery that only this thread
  // can make. Freed is checked after the join because the worker may still hold the data for a
  // moment after Result is set.
  Worker.join();
  EXPECT_EQ(Result.load(), 1);
  EXPECT_EQ(Log, "h8;");
  EXPECT_EQ(Freed, 1);
  // On the application thread a send is delivered at once.
  EXPECT_TRUE(M->PostBox->Send(9, nullptr));
  EXPECT_EQ(Log, "h8;h9;");
}

TEST_F(PostmanTest, SendingToAClosedBoxIsRefusedAtOnceAndReleasesTheData) {
  std::string Log;
  RefPtr<TLoggingMonitor> M = New<TLoggingMonitor>(&Log);
  M->Terminate();  // closes its box
  int32_t Freed = 0;
  std::atomic<int32_t> Result{-1};
  std::thread Worker([&] { Result = M->PostBox->Send(8, New<TTracked>(&Freed)) ? 1 : 0; });
  // Nobody dispatches meanwhile: a sender left waiting would only return through the pump below.
  for (int32_t I = 0; I < 300 && Result.load() < 0; ++I) SleepMs(10);
  // Taken after at most 300 waits of 10 ms and before the pump, which would release a stuck sender
  // and hide the failure. The pump still runs so that the join cannot hang.
  const bool ReturnedByItself = Result.load() >= 0;
  while (Result.load() < 0) App->Pump();
  Worker.join();
  EXPECT_TRUE(ReturnedByItself);
  EXPECT_EQ(Result.load(), 0);
  EXPECT_EQ(Freed, 1);
  EXPECT_EQ(Log, "");
  EXPECT_FALSE(M->PostBox->Send(9, nullptr));  // on the application thread too
}

}  // namespace postman_test
}  // namespace app
