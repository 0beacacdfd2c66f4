// Multicast event tables: delivery order, re-entrancy while firing, subscriptions across tables.
#include "winapp/kvEvents.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace events_test {

// Tests event tables that deliver one Fire to several handlers, newest subscription first. The
// parameterized part lets handlers change or re-fire the table while it is delivering, then
// compares the calls of that Fire and of the next one. The remaining tests count change notices,
// destroy handlers and tables in either order, and watch how entries are reused. The tables point
// to a plain owner object because Fire asserts without one.
class TOwner : public TRefObject {};

enum TAction { act_None, act_UnsubscribeSelf, act_UnsubscribeNext, act_DestroySelf, act_SubscribeNew,
               act_NestedFire };

class TLogHandler : public TEventHandler {
  using inherited = TEventHandler;

public:
  char Name = '?';
  TAction Action = act_None;
  TEvents* Table = nullptr;
  TEventHandler* Target = nullptr;      // act_UnsubscribeNext
  TEventHandler** Slot = nullptr;       // cleared on act_DestroySelf
  TEventHandler* NewHandler = nullptr;  // act_SubscribeNew
  std::string* Log = nullptr;

  void HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) override {
    inherited::HandleEvent(Sender, Tag, Data);
    *Log += Name;
    const TAction A = Action;
    // Cleared before acting, since act_NestedFire makes the table call this same handler again;
    // with the action still set, that would recurse without end.
    Action = act_None;  // each action runs once
    switch (A) {
      case act_None: break;
      case act_UnsubscribeSelf: Table->Unsubscribe(Tag, this); break;
      case act_UnsubscribeNext: Table->Unsubscribe(Tag, Target); break;
      case act_DestroySelf:
        *Slot = nullptr;
        // The handler is gone after this call, so nothing below may touch a member. The slot was
        // cleared first to keep the test's closing loop from freeing it a second time.
        Free(this);
        break;
      case act_SubscribeNew: Table->Subscribe(Tag, NewHandler); break;
      case act_NestedFire: Table->Fire(Tag, Data); break;
    }
  }
};

struct TReentrancyCase {
  const char* Name;
  TAction Actions[3];  // of A, B, C (subscribed in that order, so called C, B, A)
  // A letter from 'A' to 'D' picks the handler by name, and '-' leaves Target null.
  char NextOf[3];      // target of act_UnsubscribeNext
  const char* First;   // calls of the first Fire
  const char* Second;  // calls of the next Fire
};

class EventsReentrancy : public ::testing::TestWithParam<TReentrancyCase> {};

TEST_P(EventsReentrancy, FireIsSafeAgainstChangesWhileDelivering) {
  const TReentrancyCase& C = GetParam();
  const int32_t Id = 7;
  RefPtr<TOwner> Owner = New<TOwner>();
  RefPtr<TEvents> Table = New<TEvents>(Owner.Get(), 16);
  std::string Log;
  TEventHandler* H[4] = {};
  // Creates A to D, but only A, B and C are subscribed below; D waits as the handler that
  // act_SubscribeNew adds.
  for (int I = 0; I < 4; ++I) {
    RefPtr<TLogHandler> L = New<TLogHandler>();
    L->Name = static_cast<char>('A' + I);
    L->Table = Table.Get();
    L->Log = &Log;
    L->Slot = &H[I];
    // The array owns the handlers as raw pointers, because a RefPtr would free a handler that has
    // already destroyed itself.
    H[I] = L.Detach();
  }
  for (int I = 0; I < 3; ++I) {
    auto* L = static_cast<TLogHandler*>(H[I]);
    L->Action = C.Actions[I];
    if (C.NextOf[I] != '-') L->Target = H[C.NextOf[I] - 'A'];
    L->NewHandler = H[3];
    Table->Subscribe(Id, L);
  }
  EXPECT_TRUE(Table->Fire(Id, nullptr));
  EXPECT_EQ(Log, C.First);
  Log.clear();
  // The actions are used up by now, so this round shows only the lasting effect of the first one.
  EXPECT_TRUE(Table->Fire(Id, nullptr));
  EXPECT_EQ(Log, C.Second);
  // Handlers go before the table, and those that destroyed themselves have left null in their
  // slot.
  for (TEventHandler* P : H) Free(P);
  Table.Reset();
}

// In "NestedFire", C logs and fires again, giving C, then C B A, then the outer B A: "CCBABA". In
// "SubscribeDuringFire", D goes to the front, which the running Fire has already passed, so it
// appears only in the next one: "DCBA". In "NestedFireRemovesAfterOuterNext", the inner B removes
// A, and the outer Fire still reaches B but finds no A: "CCBB". In "NestedFireRemovesOuterNext",
// the inner B removes itself while it is the outer Fire's next entry, and A is called once in all.
const TReentrancyCase ReentrancyCases[] = {
    {"Plain", {act_None, act_None, act_None}, {'-', '-', '-'}, "CBA", "CBA"},
    {"UnsubscribeSelf", {act_None, act_None, act_UnsubscribeSelf}, {'-', '-', '-'}, "CBA", "BA"},
    {"UnsubscribeMiddleSelf", {act_None, act_UnsubscribeSelf, act_None}, {'-', '-', '-'}, "CBA", "CA"},
    {"UnsubscribeNext", {act_None, act_None, act_UnsubscribeNext}, {'-', '-', 'B'}, "CA", "CA"},
    {"UnsubscribeLast", {act_None, act_None, act_UnsubscribeNext}, {'-', '-', 'A'}, "CB", "CB"},
    {"UnsubscribeEarlier", {act_None, act_UnsubscribeNext, act_None}, {'-', 'C', '-'}, "CBA", "BA"},
    {"DestroySelf", {act_None, act_None, act_DestroySelf}, {'-', '-', '-'}, "CBA", "BA"},
    {"DestroyMiddle", {act_None, act_DestroySelf, act_None}, {'-', '-', '-'}, "CBA", "CA"},
    {"SubscribeDuringFire", {act_None, act_SubscribeNew, act_None}, {'-', '-', '-'}, "CBA", "DCBA"},
    {"NestedFire", {act_None, act_None, act_NestedFire}, {'-', '-', '-'}, "CCBABA", "CBA"},
    {"NestedFireRemovesAfterOuterNext", {act_None, act_UnsubscribeNext, act_NestedFire}, {'-', 'A', '-'},
     "CCBB", "CB"},
    {"NestedFireRemovesOuterNext", {act_None, act_UnsubscribeSelf, act_NestedFire}, {'-', '-', '-'},
     "CCBA", "CA"},
};

// GoogleTest needs these names to be unique and made of letters, digits or underscores, which
// holds for the Name column.
INSTANTIATE_TEST_SUITE_P(Table, EventsReentrancy, ::testing::ValuesIn(ReentrancyCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

class TCountingHandler : public TEventHandler {
public:
  std::string Calls;
  // Logs the tag rather than the fired id, and ends the mark with '!' instead of ';' when no
  // sender was passed.
  void HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject*) override {
    Calls += std::to_string(Tag) + (Sender ? ";" : "!");
  }
};

class TCountingEvents : public TEvents {
public:
  using TEvents::TEvents;
  int32_t Changes = 0;
  // Replaces the table's change hook, so Changes shows how often the table reported a change.
  void Changed() override { ++Changes; }
};

TEST(Events, FireAnswersWhetherTheIdHadSubscribers) {
  RefPtr<TOwner> Owner = New<TOwner>();
  RefPtr<TEvents> T = New<TEvents>(Owner.Get(), 16);
  RefPtr<TCountingHandler> H = New<TCountingHandler>();
  EXPECT_FALSE(T->Fire(3, nullptr));
  T->Subscribe(3, H.Get());
  EXPECT_FALSE(T->Fire(3 + 16, nullptr));  // same bucket, other id
  EXPECT_TRUE(T->Fire(3, nullptr));
  EXPECT_EQ(H->Calls, "3;");
}

TEST(Events, TagsAndManySubscriptions) {
  RefPtr<TOwner> Owner = New<TOwner>();
  RefPtr<TCountingEvents> T = New<TCountingEvents>(Owner.Get(), 16);
  RefPtr<TCountingHandler> H = New<TCountingHandler>();
  const int32_t Ids[] = {1, 2, 17};
  T->SubscribeMany(Ids, H.Get());
  T->SubscribeTagged(5, 500, H.Get());
  // Three notices come from SubscribeMany, one per id, and one from SubscribeTagged.
  EXPECT_EQ(T->Changes, 4);
  T->Fire(17, nullptr);
  T->Fire(5, nullptr);
  T->Fire(1, nullptr);
  // Firing 5 delivers its tag 500, while plain subscriptions deliver the id itself. Ids 1 and 17
  // share a bucket and still arrive separately.
  EXPECT_EQ(H->Calls, "17;500;1;");
}

TEST(Events, TheSameHandlerTwiceIsCalledTwiceAndRemovedOneAtATime) {
  RefPtr<TOwner> Owner = New<TOwner>();
  RefPtr<TCountingEvents> T = New<TCountingEvents>(Owner.Get(), 16);
  RefPtr<TCountingHandler> H = New<TCountingHandler>();
  T->Subscribe(4, H.Get());
  T->Subscribe(4, H.Get());
  T->Fire(4, nullptr);
  EXPECT_EQ(H->Calls, "4;4;");
  EXPECT_TRUE(T->Unsubscribe(4, H.Get()));
  H->Calls.clear();
  T->Fire(4, nullptr);
  EXPECT_EQ(H->Calls, "4;");
  EXPECT_TRUE(T->Unsubscribe(4, H.Get()));
  const int32_t Before = T->Changes;
  EXPECT_FALSE(T->Unsubscribe(4, H.Get()));
  EXPECT_EQ(T->Changes, Before);  // nothing changed, nothing told
}

TEST(Events, DestroyingAHandlerRemovesItFromEveryTable) {
  RefPtr<TOwner> Owner = New<TOwner>();
  RefPtr<TCountingEvents> T1 = New<TCountingEvents>(Owner.Get(), 16);
  RefPtr<TCountingEvents> T2 = New<TCountingEvents>(Owner.Get(), 4);
  RefPtr<TCountingHandler> H = New<TCountingHandler>();
  RefPtr<TCountingHandler> Other = New<TCountingHandler>();
  T1->Subscribe(1, H.Get());
  T2->Subscribe(1, Other.Get());
  T2->Subscribe(1, H.Get());
  T1->Subscribe(2, H.Get());
  // Reset after subscribing, so that only the removals caused by destroying H are counted.
  T1->Changes = T2->Changes = 0;
  H.Reset();
  EXPECT_EQ(T1->Changes, 2);  // one per removed subscription
  EXPECT_EQ(T2->Changes, 1);
  EXPECT_FALSE(T1->Fire(1, nullptr));
  EXPECT_FALSE(T1->Fire(2, nullptr));
  EXPECT_TRUE(T2->Fire(1, nullptr));
  EXPECT_EQ(Other->Calls, "1;");
  // Losing H's entry left the other handler in the same table still linked to it.
  EXPECT_EQ(Other->FirstTable, T2.Get());
}

TEST(Events, UnsubscribeAllLeavesOtherTablesAndTellsOnce) {
  RefPtr<TOwner> Owner = New<TOwner>();
  RefPtr<TCountingEvents> T1 = New<TCountingEvents>(Owner.Get(), 16);
  RefPtr<TCountingEvents> T2 = New<TCountingEvents>(Owner.Get(), 16);
  RefPtr<TCountingHandler> H = New<TCountingHandler>();
  T1->Subscribe(1, H.Get());
  T2->Subscribe(1, H.Get());
  T1->Subscribe(2, H.Get());
  T2->Subscribe(3, H.Get());
  T1->Changes = 0;
  EXPECT_TRUE(T1->UnsubscribeAll(H.Get()));
  // Two subscriptions went but only one notice came, unlike destroying a handler, which gives one
  // notice per subscription.
  EXPECT_EQ(T1->Changes, 1);
  EXPECT_FALSE(T1->UnsubscribeAll(H.Get()));
  EXPECT_FALSE(T1->Fire(1, nullptr));
  T2->Fire(1, nullptr);
  T2->Fire(3, nullptr);
  EXPECT_EQ(H->Calls, "1;3;");
}

TEST(Events, DisposingATableUnlinksItsHandlers) {
  RefPtr<TOwner> Owner = New<TOwner>();
  RefPtr<TEvents> T1 = New<TEvents>(Owner.Get(), 16);
  RefPtr<TEvents> T2 = New<TEvents>(Owner.Get(), 16);
  RefPtr<TCountingHandler> H = New<TCountingHandler>();
  T2->Subscribe(9, H.Get());
  T1->Subscribe(1, H.Get());
  T1->Subscribe(2, H.Get());
  T1.Reset();
  // With T1 gone, the handler's list of tables must lead to T2 alone, and its subscription there
  // still works.
  EXPECT_EQ(H->FirstTable, T2.Get());
  T2->Fire(9, nullptr);
  EXPECT_EQ(H->Calls, "9;");
  H.Reset();  // must not touch the freed table
}

TEST(Events, FreeEntriesAreReusedBeforeTheArrayGrows) {
  RefPtr<TOwner> Owner = New<TOwner>();
  RefPtr<TEvents> T = New<TEvents>(Owner.Get(), 16);
  RefPtr<TCountingHandler> H = New<TCountingHandler>();
  for (int32_t I = 0; I < 16; ++I) T->Subscribe(I, H.Get());
  // The array doubles when it is full, so 16 subscriptions fit exactly.
  EXPECT_EQ(T->Entries.size(), 16u);  // 4, 8, 16
  for (int32_t I = 0; I < 16; ++I) EXPECT_TRUE(T->Unsubscribe(I, H.Get()));
  for (int32_t I = 0; I < 16; ++I) T->Subscribe(100 + I, H.Get());
  EXPECT_EQ(T->Entries.size(), 16u);
  // All 16 entries are in use again, so the seventeenth subscription is the one that doubles the
  // array to 32.
  T->Subscribe(200, H.Get());
  EXPECT_EQ(T->Entries.size(), 32u);
}

// A table may be built without an owner; the assertion comes only when it fires.
TEST(Events, FireWithoutOwnerOrSubscribeWithoutHandlerAsserts) {
  RefPtr<TEvents> T = New<TEvents>(nullptr, 16);
  EXPECT_THROW(T->Fire(1, nullptr), EAssertionFailed);
  EXPECT_THROW(T->Subscribe(1, nullptr), EAssertionFailed);
}

class TReleasingHandler : public TEventHandler {
public:
  // Points at the test's own RefPtr, so resetting it empties the variable through which the test
  // holds the table.
  RefPtr<TEvents>* Holder = nullptr;
  int32_t Calls = 0;
  void HandleEvent(TRefObject*, int32_t, TRefObject*) override {
    ++Calls;
    Holder->Reset();  // drops the last outside reference to the firing table
  }
};

TEST(Events, AHandlerMayReleaseTheTableWhileItFires) {
  RefPtr<TOwner> Owner = New<TOwner>();
  RefPtr<TEvents> T = New<TEvents>(Owner.Get(), 16);
  RefPtr<TReleasingHandler> H1 = New<TReleasingHandler>();
  RefPtr<TReleasingHandler> H2 = New<TReleasingHandler>();
  H1->Holder = H2->Holder = &T;
  T->Subscribe(1, H1.Get());
  T->Subscribe(1, H2.Get());
  // T is emptied by the first handler, so the call goes through a plain pointer, which must not be
  // used once Fire has returned.
  TEvents* Raw = T.Get();
  EXPECT_TRUE(Raw->Fire(1, nullptr));
  // Both handlers run although the first one already dropped the reference, so the table lives
  // until delivery ends. Its disposal then unlinks them, leaving FirstTable null.
  EXPECT_EQ(H1->Calls + H2->Calls, 2);
  EXPECT_EQ(H1->FirstTable, nullptr);
  EXPECT_EQ(H2->FirstTable, nullptr);
}

}  // namespace events_test
}  // namespace app
