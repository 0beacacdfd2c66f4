// Event lists: the handler table, the posted-event queue, sending across threads, notifiers.
#include "winapp/kvEventList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/ExceptionReports.h"
#include "winapp/tests/TestQueue.h"

namespace app {
namespace eventlist_test {

using testsupport::TTracked;
using testsupport::TTestQueue;

// Tests event lists from the handler table up to the queue that delivers posted and sent events to
// it. Handlers append short marks to a log string, so one comparison shows which ran, for which id
// and in what order. Tracked parameters count their own frees through an integer of the test,
// which shows who owned them at the end. Posted events wait until the test dispatches them, by
// number or all together, so the queue can be inspected in between. The helper structs are bound
// by address and have to outlive every dispatch that can reach them.
struct TCalls {
  std::string Log;
  TEventList* List = nullptr;
  TEventListMethod ToRemove;
  int32_t RemoveId = 0;
  void A(TRefObject*, int32_t Id, TRefObject*) { Log += "A" + std::to_string(Id) + ";"; }
  void B(TRefObject*, int32_t Id, TRefObject*) { Log += "B" + std::to_string(Id) + ";"; }
  void RemoverA(TRefObject*, int32_t Id, TRefObject*) {
    Log += "R" + std::to_string(Id) + ";";
    // Changes the handler table in the middle of that table's own Dispatch. List is null by
    // default, so a test sets it before binding this handler.
    List->RemoveHandler(RemoveId, ToRemove);
  }
  void Thrower(TRefObject*, int32_t, TRefObject*) { throw Exception(u"handler failed"); }
};

// Methods of a plain helper struct, bound like those of an object.
template <auto Fn>
TEventListMethod Bind(TCalls& C) {
  // Binding the same Fn and C again gives a method that RemoveHandler accepts as the one added
  // earlier; the removal tests rely on this instead of keeping the first binding.
  return BindMethod<Fn>(&C);
}

struct TBucketCase {
  int32_t Asked;
  int32_t Expected;
};

class EventListBuckets : public ::testing::TestWithParam<TBucketCase> {};

// Zero and negative requests are raised to 1 and 10000 is cut to 4096, while values inside the
// range, both ends included, are kept.
TEST_P(EventListBuckets, CountIsLimitedTo1Through4096) {
  RefPtr<TEventList> L = New<TEventList>(GetParam().Asked, 1);
  EXPECT_EQ(L->BucketCount, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Table, EventListBuckets,
                         ::testing::Values(TBucketCase{0, 1}, TBucketCase{-5, 1}, TBucketCase{1, 1},
                                           TBucketCase{1024, 1024}, TBucketCase{4096, 4096},
                                           TBucketCase{10000, 4096}));

// Released ids form a stack that is emptied before the counter moves on: after releasing 2 and
// then 1, the next ids are 1, 2 and only then 4.
TEST(EventList, IdsStartAtFirstIdAndReleasedOnesComeBackFirst) {
  RefPtr<TEventList> L = New<TEventList>(16, 1);
  EXPECT_EQ(L->AllocEventId(), 1);
  EXPECT_EQ(L->AllocEventId(), 2);
  EXPECT_EQ(L->AllocEventId(), 3);
  L->ReleaseEventId(2);
  L->ReleaseEventId(1);
  EXPECT_EQ(L->AllocEventId(), 1);  // most recently released first
  EXPECT_EQ(L->AllocEventId(), 2);
  EXPECT_EQ(L->AllocEventId(), 4);
  // The free-id stack grows past its first 8 slots.
  for (int32_t I = 100; I < 120; ++I) L->ReleaseEventId(I);
  // Popping gives 119 down to 100, so growing the stack lost no id and kept the order.
  for (int32_t I = 119; I >= 100; --I) EXPECT_EQ(L->AllocEventId(), I);
  RefPtr<TEventList> Z = New<TEventList>(16, 1000);
  EXPECT_EQ(Z->AllocEventId(), 1000);
}

TEST(EventList, HandlersRunOldestFirst) {
  RefPtr<TEventList> L = New<TEventList>(16, 1);
  TCalls C;
  L->AddHandler(3, Bind<&TCalls::A>(C));
  L->AddHandler(3, Bind<&TCalls::B>(C));
  L->Dispatch(nullptr, 3, nullptr);
  EXPECT_EQ(C.Log, "A3;B3;");
  C.Log.clear();
  // RegisterHandler allocates the id itself. The explicit id 3 used above took nothing from the
  // counter, so the first one is still 1.
  EXPECT_EQ(L->RegisterHandler(Bind<&TCalls::A>(C)), 1);
  L->Dispatch(nullptr, 1, nullptr);
  EXPECT_EQ(C.Log, "A1;");
}

// In the first round the remover takes out B, which was next in line, and the dispatch still goes
// on to A. In the second round it takes out A, so only its own mark remains.
TEST(EventList, AHandlerRemovingALaterOnePreventsItsCall) {
  RefPtr<TEventList> L = New<TEventList>(16, 1);
  TCalls C;
  C.List = L.Get();
  C.RemoveId = 3;
  C.ToRemove = Bind<&TCalls::B>(C);
  L->AddHandler(3, Bind<&TCalls::RemoverA>(C));
  L->AddHandler(3, Bind<&TCalls::B>(C));
  L->AddHandler(3, Bind<&TCalls::A>(C));
  L->Dispatch(nullptr, 3, nullptr);
  EXPECT_EQ(C.Log, "R3;A3;");
  C.Log.clear();
  C.ToRemove = Bind<&TCalls::A>(C);  // nothing left to remove after this round
  L->Dispatch(nullptr, 3, nullptr);
  EXPECT_EQ(C.Log, "R3;");
}

// With 16 buckets, 5, 21 and 37 fall into the same one, so Dispatch has to compare the full id.
// Nothing is registered for 37, and that dispatch leaves no mark.
TEST(EventList, IdsSharingABucketDoNotCallEachOther) {
  RefPtr<TEventList> L = New<TEventList>(16, 1);
  TCalls C;
  L->AddHandler(5, Bind<&TCalls::A>(C));
  L->AddHandler(5 + 16, Bind<&TCalls::B>(C));
  L->Dispatch(nullptr, 5, nullptr);
  L->Dispatch(nullptr, 21, nullptr);
  L->Dispatch(nullptr, 37, nullptr);
  EXPECT_EQ(C.Log, "A5;B21;");
  L->RemoveHandler(5, Bind<&TCalls::B>(C));  // wrong id: nothing happens
  L->RemoveHandler(21, Bind<&TCalls::B>(C));
  C.Log.clear();
  L->Dispatch(nullptr, 21, nullptr);
  L->Dispatch(nullptr, 5, nullptr);
  EXPECT_EQ(C.Log, "A5;");
  L->Clear();
  C.Log.clear();
  L->Dispatch(nullptr, 5, nullptr);
  EXPECT_EQ(C.Log, "");
}

TEST(PostEventList, RefusedPostFreesTheParameterAndLeavesTheQueueEmpty) {
  RefPtr<TTestQueue> Q = New<TTestQueue>();
  Q->Accept = false;
  int32_t Freed = 0;
  // Post takes over the parameter even when it fails, so a caller has nothing to release after a
  // refusal.
  Q->Post(7, New<TTracked>(&Freed));
  EXPECT_EQ(Freed, 1);
  EXPECT_EQ(Q->Head, nullptr);
  EXPECT_EQ(Q->Tail, nullptr);
}

TEST(PostEventList, PostedEventsRunOnDispatchAndFreeTheirParameter) {
  TReportedExceptions Reports;
  RefPtr<TTestQueue> Q = New<TTestQueue>();
  TCalls C;
  Q->AddHandler(7, Bind<&TCalls::A>(C));
  Q->AddHandler(8, Bind<&TCalls::Thrower>(C));
  int32_t Freed = 0;
  Q->Post(7, New<TTracked>(&Freed));
  Q->Post(8, New<TTracked>(&Freed));
  Q->Post(7, nullptr);
  EXPECT_EQ(C.Log, "");
  // Events are numbered from 0 in the order they were posted, and these numbers are what
  // DispatchPosted takes.
  EXPECT_EQ(Q->Pending(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(Q->DispatchPosted(1));  // any order, by number; the exception is reported
  EXPECT_EQ(Freed, 1);
  EXPECT_EQ(Reports.Texts(), std::vector<std::string>{"Exception: handler failed"});
  // Event 1 left the queue although its handler threw, so asking for it again finds nothing.
  EXPECT_FALSE(Q->DispatchPosted(1));
  Q->DispatchAllPosted();
  EXPECT_EQ(C.Log, "A7;A7;");
  // Two frees for three events, because the last one was posted without a parameter.
  EXPECT_EQ(Freed, 2);
  EXPECT_EQ(Q->Head, nullptr);
  EXPECT_EQ(Reports.Count(), 1u);
}

TEST(PostEventList, SendOnTheOwnerThreadRunsAtOnceAndKeepsTheParameter) {
  RefPtr<TTestQueue> Q = New<TTestQueue>();
  TCalls C;
  Q->AddHandler(4, Bind<&TCalls::A>(C));
  int32_t Freed = 0;
  RefPtr<TTracked> P = New<TTracked>(&Freed);
  Q->Send(4, P.Get());
  EXPECT_EQ(C.Log, "A4;");
  EXPECT_EQ(Freed, 0);
  // The count is back to the caller's single reference, so Send kept none for itself.
  EXPECT_EQ(P->RefCount.load(), 1);
  EXPECT_TRUE(Q->Pending().empty());
}

// The fields are atomic because the worker thread sets Sent while the handler runs on the thread
// that dispatches.
struct TSendProbe {
  std::atomic<bool> Sent{false};
  std::atomic<int32_t> Ran{0};
  std::atomic<bool> RanBeforeReturn{false};
  void Handler(TRefObject*, int32_t, TRefObject* P) {
    ++Ran;
    RanBeforeReturn = !Sent.load() && P != nullptr;
  }
};

TEST(PostEventList, SendFromAnotherThreadReturnsOnlyAfterDispatch) {
  RefPtr<TTestQueue> Q = New<TTestQueue>();
  TSendProbe Probe;
  Q->AddHandler(9, BindMethod<&TSendProbe::Handler>(&Probe));
  int32_t Freed = 0;
  RefPtr<TTracked> P = New<TTracked>(&Freed);
  Q->Post(9, nullptr);  // a posted event queued before the sent one
  std::thread Worker([&] {
    Q->Send(9, P.Get());
    Probe.Sent = true;
  });
  // The sent event is queued at the front and overtakes the posted one.
  while (Q->Pending().size() < 2) std::this_thread::yield();
  EXPECT_EQ(Q->Pending().front(), 1);
  // Nothing has been dispatched yet, so the worker must still be waiting inside Send.
  EXPECT_FALSE(Probe.Sent.load());
  Q->DispatchAllPosted();
  // The worker sets Sent after Send returns, which may be later than the end of the dispatch here,
  // so Sent is checked only after the join.
  Worker.join();
  EXPECT_EQ(Probe.Ran.load(), 2);
  EXPECT_TRUE(Probe.Sent.load());
  EXPECT_EQ(Freed, 0);
  EXPECT_EQ(P->RefCount.load(), 1);
}

// A refused event will never be dispatched, so Send has to return instead of waiting for it;
// otherwise the join would hang.
TEST(PostEventList, RefusedSendLeavesTheParameterWithItsCaller) {
  RefPtr<TTestQueue> Q = New<TTestQueue>();
  Q->Accept = false;
  TSendProbe Probe;
  Q->AddHandler(9, BindMethod<&TSendProbe::Handler>(&Probe));
  int32_t Freed = 0;
  RefPtr<TTracked> P = New<TTracked>(&Freed);
  std::thread Worker([&] { Q->Send(9, P.Get()); });
  Worker.join();
  EXPECT_EQ(Probe.Ran.load(), 0);
  EXPECT_EQ(Freed, 0);
  EXPECT_EQ(P->RefCount.load(), 1);
  EXPECT_EQ(Q->Head, nullptr);
}

class TLoggingNotifier : public TEventNotifier {
public:
  std::string* Log = nullptr;
  char Name = '?';
  TLoggingNotifier(TPostEventListEx* Owner, std::string* ALog, char AName)
      : TEventNotifier(Owner), Log(ALog), Name(AName) {}
  // Writes name, phase, id and whether a parameter came along: "10:3p;" is notifier '1' in phase
  // 0, before the handler, for id 3 with a parameter. Phase 1 comes after the handler.
  void Notify(int32_t Phase, int32_t Id, TRefObject* Param) override {
    *Log += Name + std::to_string(Phase) + ":" + std::to_string(Id) + (Param ? "p" : "-") + ";";
  }
};

// Raises when told of the phase it fails in.
class TFailingNotifier : public TEventNotifier {
public:
  int32_t FailingPhase = 0;
  TFailingNotifier(TPostEventListEx* Owner, int32_t Phase) : TEventNotifier(Owner), FailingPhase(Phase) {}
  void Notify(int32_t Phase, int32_t, TRefObject*) override {
    if (Phase == FailingPhase) throw Exception(Phase == 0 ? u"before failed" : u"after failed");
  }
};

// Failures of handlers and notifiers around posted events: each is reported, every event still
// runs, and the queue ends empty with every parameter freed.
TEST(PostEventList, FailuresAroundPostedEventsAreReportedAndTheQueueGoesOn) {
  TReportedExceptions Reports;
  RefPtr<TTestQueue> Q = New<TTestQueue>();
  TCalls C;
  Q->AddHandler(5, Bind<&TCalls::Thrower>(C));
  Q->AddHandler(6, Bind<&TCalls::A>(C));
  int32_t Freed = 0;
  {
    // The notifier is linked only while this reference lives, so the block's end stops it from
    // failing in the next block.
    RefPtr<TFailingNotifier> Before = New<TFailingNotifier>(Q.Get(), 0);
    Q->Post(6, New<TTracked>(&Freed));
    Q->Post(5, New<TTracked>(&Freed));
    Q->Post(6, New<TTracked>(&Freed));
    Q->DispatchAllPosted();
  }
  {
    RefPtr<TFailingNotifier> After = New<TFailingNotifier>(Q.Get(), 1);
    Q->Post(6, New<TTracked>(&Freed));
    Q->DispatchAllPosted();
  }
  EXPECT_EQ(C.Log, "A6;A6;A6;");
  EXPECT_EQ(Freed, 4);
  EXPECT_EQ(Q->Head, nullptr);
  // The first event 6 reports its notifier, event 5 its notifier and then its handler, the second
  // 6 its notifier again, and the last post the failure afterwards: five reports in all.
  EXPECT_EQ(Reports.Texts(), (std::vector<std::string>{"Exception: before failed", "Exception: before failed",
                                                       "Exception: handler failed", "Exception: before failed",
                                                       "Exception: after failed"}));
}

struct TLinkingHandler {
  TPostEventListEx* Q = nullptr;
  std::string* Log = nullptr;
  RefPtr<TLoggingNotifier> Late;
  void Handler(TRefObject*, int32_t, TRefObject*) {
    *Log += "H;";
    // Links a notifier while an event is being delivered. Only the first call does so; Late then
    // holds it for the rest of the test.
    if (!Late) Late = New<TLoggingNotifier>(Q, Log, 'L');
  }
};

TEST(PostEventList, NotifiersAreToldOldestFirstAroundEachPostedEvent) {
  RefPtr<TTestQueue> Q = New<TTestQueue>();
  std::string Log;
  TLinkingHandler H{Q.Get(), &Log, nullptr};
  Q->AddHandler(3, BindMethod<&TLinkingHandler::Handler>(&H));
  RefPtr<TLoggingNotifier> N1 = New<TLoggingNotifier>(Q.Get(), &Log, '1');
  RefPtr<TLoggingNotifier> N2 = New<TLoggingNotifier>(Q.Get(), &Log, '2');
  int32_t Freed = 0;
  Q->Post(3, New<TTracked>(&Freed));
  Q->DispatchAllPosted();
  // The notifier linked by the handler is not told after that dispatch.
  EXPECT_EQ(Log, "10:3p;20:3p;H;11:3-;21:3-;");
  Log.clear();
  Q->Post(3, New<TSilentData>());
  Q->DispatchAllPosted();
  EXPECT_EQ(Log, "H;");  // silent data reaches the handler only
  Log.clear();
  Q->Send(3, nullptr);  // a direct dispatch on the owner thread tells nobody
  EXPECT_EQ(Log, "H;");
  Log.clear();
  Q->Post(3, nullptr);
  Q->DispatchAllPosted();
  // Linked last, L is also told last, now in both phases.
  EXPECT_EQ(Log, "10:3-;20:3-;L0:3-;H;11:3-;21:3-;L1:3-;");
  N1.Reset();
  Log.clear();
  Q->Post(3, nullptr);
  Q->DispatchAllPosted();
  EXPECT_EQ(Log, "20:3-;L0:3-;H;21:3-;L1:3-;");
  // Disposing the list leaves the remaining notifiers ownerless.
  TLoggingNotifier* Raw2 = N2.Get();
  // N2 and H.Late are still referenced here, so their Owner can be read after the list is gone.
  Q.Reset();
  EXPECT_EQ(Raw2->Owner, nullptr);
  EXPECT_EQ(H.Late->Owner, nullptr);
}

}  // namespace eventlist_test
}  // namespace app
