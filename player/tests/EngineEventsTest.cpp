// Engine events: posting from any thread, dispatch by kind on the owner thread, time events
// of an older request dropped, owned objects released after dispatch.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "player/kvQorEngineTypes.h"
#include "player/tests/PlayerTestSupport.h"
#include "winapp/tests/TestQueue.h"

namespace app {
namespace {

using testsupport::TTestQueue;
using testsupport::TTracked;

// Follows events from PostEvent through the queue to the viewer's handlers. A posted event waits
// in the test queue until DispatchAllPosted runs it on the test's thread, where its kind decides
// which handlers are called. The engine here has an empty Process, so nothing but the tests' own
// posts is at work. Handlers are bound only by Connect, which lets a test also dispatch with none.
class TTestEngine : public TCustomQorEngine {
public:
  using TCustomQorEngine::TCustomQorEngine;
  void Process() override {}
};

// All three handlers write to one list, so a comparison checks the order between them as well as
// their arguments. LastInts holds the integers of the latest event only.
struct TViewer {
  std::vector<std::string> Calls;
  std::vector<int32_t> LastInts;
  void StateChanged(TCustomQorEngine*) { Calls.push_back("state"); }
  void Time(TCustomQorEngine*, int32_t T, int32_t L, bool End) {
    Calls.push_back("time " + std::to_string(T) + " " + std::to_string(L) + (End ? " end" : ""));
  }
  void Event(TCustomQorEngine*, TQorEventData* D) {
    Calls.push_back("event " + std::to_string(D->EventKind));
    LastInts = D->EventInts;
  }
};

class EngineEventsTest : public player_test::PlayerTest {
protected:
  // Declared before Engine, whose initializer takes the queue.
  RefPtr<TTestQueue> Queue = New<TTestQueue>();
  RefPtr<TTestEngine> Engine = New<TTestEngine>(Queue.Get());
  TViewer Viewer;

  void Connect() {
    Engine->OnStateChanged = BindMethod<&TViewer::StateChanged>(&Viewer);
    Engine->OnTime = BindMethod<&TViewer::Time>(&Viewer);
    Engine->OnEvent = BindMethod<&TViewer::Event>(&Viewer);
  }
  void PostTime(int32_t Seq, int32_t T, int32_t End, int32_t EndFlag) {
    const int32_t Ints[] = {Seq, T, End, EndFlag};
    // The 3 is the highest index and not a count, so all four integers are sent.
    Engine->PostEvent(qev_Time, Ints, 3);
  }
};

TEST_F(EngineEventsTest, ATimeEventPostedBeforeASeekNeverReachesOnTime) {
  Connect();
  // The sequence number is read at posting. These two events carry the old one and are outdated
  // once NextSequence has run; the two posted after it carry the new one and get through.
  PostTime(Engine->Sequence, 100, 5000, 0);
  PostTime(Engine->Sequence, 120, 5000, 0);
  Engine->NextSequence();  // the seek, applied before the queue runs
  PostTime(Engine->Sequence, 3000, 5000, 0);
  PostTime(Engine->Sequence, 5000, 5000, 1);
  Queue->DispatchAllPosted();
  EXPECT_EQ(Viewer.Calls, (std::vector<std::string>{"time 3000 5000", "time 5000 5000 end"}));
}

TEST_F(EngineEventsTest, TheFirstFrameReachesBothStateAndEventHandlersOtherKindsOnlyTheEventHandler) {
  Connect();
  Engine->PostEvent(qev_FirstFrame, {}, -1);
  const int32_t Size[] = {800, 600, 1};
  Engine->PostEvent(qev_ShowOpened, Size, 2);
  Queue->DispatchAllPosted();
  EXPECT_EQ(Viewer.Calls, (std::vector<std::string>{"state", "event 1", "event 17"}));
  EXPECT_EQ(Viewer.LastInts, (std::vector<int32_t>{800, 600, 1}));
}

TEST_F(EngineEventsTest, PayloadsHoldTheFirstHighIndexPlusOneIntegers) {
  const int32_t Ints[] = {1, 2, 3, 4};
  struct TCase {
    int32_t HighIndex;
    std::vector<int32_t> Expected;
  } Cases[] = {{-1, {}}, {0, {1}}, {1, {1, 2}}, {3, {1, 2, 3, 4}}, {9, {1, 2, 3, 4}}};
  // A high index of -1 gives an empty payload, and 9 is cut to the four integers that exist.
  for (const TCase& C : Cases) {
    RefPtr<TQorEventData> D = New<TQorEventData>(12, Ints, C.HighIndex, nullptr);
    EXPECT_EQ(D->EventInts, C.Expected) << C.HighIndex;
  }
}

TEST_F(EngineEventsTest, AnOwnedObjectIsReleasedAfterDispatchAlsoWithoutAHandler) {
  int32_t Freed = 0;
  const int32_t Action[] = {8, 0};
  // No handler is connected yet. The waiting event keeps the object alive, so Freed stays 0 until
  // the dispatch.
  Engine->PostEvent(qev_Action, Action, 1, New<TTracked>(&Freed));
  EXPECT_EQ(Freed, 0);
  Queue->DispatchAllPosted();
  EXPECT_EQ(Freed, 1);

  Connect();
  TRefObject* Seen = nullptr;
  Engine->PostEvent(qev_Capture, {}, -1, New<TTracked>(&Freed));
  // Takes the viewer's place as event handler to show that the object is still attached while the
  // handler runs.
  struct TGrab {
    TRefObject** Seen;
    void Event(TCustomQorEngine*, TQorEventData* D) { *Seen = D->EventObject.Get(); }
  } Grab{&Seen};
  Engine->OnEvent = BindMethod<&TGrab::Event>(&Grab);
  Queue->DispatchAllPosted();
  // Only the pointer's value is tested; the object itself is gone by now, as the count of 2 shows.
  EXPECT_NE(Seen, nullptr);
  EXPECT_EQ(Freed, 2);
}

TEST_F(EngineEventsTest, EventsPostedOnOtherThreadsRunOnTheOwnerThread) {
  Connect();
  std::thread Poster([&] { Engine->PostEvent(qev_FirstFrame, {}, -1); });
  // With the thread finished, an empty call list proves that posting itself calls no handler, and
  // not merely that the thread was late.
  Poster.join();
  EXPECT_TRUE(Viewer.Calls.empty());
  Queue->DispatchAllPosted();
  EXPECT_EQ(Viewer.Calls, (std::vector<std::string>{"state", "event 1"}));
}

TEST_F(EngineEventsTest, AFreedEngineNoLongerHandlesItsId) {
  Connect();
  // Copied now because the engine is gone when the number is checked.
  const int32_t Id = Engine->EventId;
  Engine->PostEvent(qev_FirstFrame, {}, -1);
  Engine.Reset();
  Queue->DispatchAllPosted();  // the handler is gone with the engine
  EXPECT_TRUE(Viewer.Calls.empty());
  EXPECT_NE(Id, 0);
}

// Time events truncate, slide navigation rounds; both stay within the 32-bit payload.
TEST(WholeMsTest, TruncatesOrRoundsWithinTheRange) {
  struct TCase {
    double T;
    int32_t Truncated, Nearest;
  };
  // Truncation goes toward zero and rounding takes halves away from it: -1.5 gives -1 and -2.
  // Times out of range stop at 2147483647 on either side, so the lower limit is one above the
  // smallest 32-bit integer.
  const TCase Cases[] = {{1999.9, 1999, 2000}, {2000.5, 2000, 2001}, {-1.5, -1, -2}, {0.49, 0, 0},
                         {1e12, 2147483647, 2147483647}, {-1e12, -2147483647, -2147483647}};
  for (const TCase& C : Cases) {
    EXPECT_EQ(WholeMs(C.T), C.Truncated) << C.T;
    EXPECT_EQ(WholeMs(C.T, TMsRounding::Nearest), C.Nearest) << C.T;
  }
}

}  // namespace
}  // namespace app
