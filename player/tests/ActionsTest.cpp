// The registry of user-interface commands: indices and names, the global table that menus
// address, toggles, update and execute handlers, shortcuts and menu groups.
#include <gtest/gtest.h>

#include "foundation/kvLocal.h"
#include "foundation/kxExceptions.h"
#include "player/kvActions.h"
#include "player/tests/PlayerTestSupport.h"
#include "winapp/kvMenuServices.h"

namespace app::player_test {
namespace {

// Exercises action sets through their public calls: each test builds its own TActionsSet, adds
// actions and checks what executing, selecting or releasing them changes. Where behaviour depends
// on callbacks, THandlers is installed in the set and records the calls. Every action also
// occupies a place in one global table shared by all sets, so tests that watch the table compare
// it with a count taken during the test, not with a fixed number.
class ActionsTest : public PlayerTest {};

// Counts the calls of a set's handlers; the update handler can disable actions.
struct THandlers {
  int32_t Executed = 0, Updated = 0;
  TAction* Last = nullptr;
  bool DisableAll = false;
  void Execute(TActionsSet*, TAction* A) {
    ++Executed;
    Last = A;
  }
  void Update(TActionsSet*, TAction* A) {
    ++Updated;
    // Written both ways, so clearing DisableAll enables the action again at its next update.
    A->Disabled = DisableAll;
  }
  void Install(TActionsSet* S) {
    // The bound methods point at this object, so it must stay in place as long as the set may call
    // them.
    S->SetHandlers(BindMethod<&THandlers::Execute>(this), BindMethod<&THandlers::Update>(this));
  }
};

TEST_F(ActionsTest, ANewSetHoldsUnknownAtIndexZero) {
  RefPtr<TActionsSet> S = New<TActionsSet>(nullptr, u"Test");
  ASSERT_NE(S->DefaultAction, nullptr);
  EXPECT_EQ(S->FindAction(0), S->DefaultAction);
  EXPECT_EQ(S->FindActionByName(u"Unknown"), S->DefaultAction);
  EXPECT_EQ(GetGlobalAction(S->DefaultAction->GlobalIndex), S->DefaultAction);
  // Actions is indexed by action index and has empty slots: one action here, yet 32 slots.
  EXPECT_EQ(S->Actions.size(), 32u);
}

TEST_F(ActionsTest, DuplicateIndicesAndNamesAndIndicesOutOfRangeAssert) {
  RefPtr<TActionsSet> S = New<TActionsSet>(nullptr, u"Test");
  S->AddAction(5, u"Five", u"");
  // Taken after "Unknown" and "Five" exist, so any difference later comes from a refused call.
  const int32_t Before = GlobalActionCount();
  // The four refusals in turn: a taken index with a new name, a free index with a taken name, one
  // past the highest index, and a negative index.
  EXPECT_THROW(S->AddAction(5, u"Other", u""), EAssertionFailed);
  EXPECT_THROW(S->AddAction(6, u"Five", u""), EAssertionFailed);
  EXPECT_THROW(S->AddAction(2097152, u"", u""), EAssertionFailed);
  EXPECT_THROW(S->AddAction(-1, u"", u""), EAssertionFailed);
  EXPECT_EQ(GlobalActionCount(), Before);  // nothing made on the way
  // Unnamed actions never clash by name.
  S->AddAction(7, u"", u"");
  S->AddAction(8, u"", u"");
  EXPECT_EQ(S->AddAction(2097151, u"Last", u"")->ActionIndex, 2097151);
  // The highest index, 2097151, needs 2097152 slots, one for each index from 0.
  EXPECT_EQ(S->Actions.size(), 2097152u);
}

TEST_F(ActionsTest, RemovingFromTheMiddleMovesTheLastIntoItsPlace) {
  RefPtr<TActionsSet> A = New<TActionsSet>(nullptr, u"A");
  RefPtr<TActionsSet> B = New<TActionsSet>(nullptr, u"B");
  TAction* Middle = A->AddAction(1, u"x", u"");
  RefPtr<TActionsSet> C = New<TActionsSet>(nullptr, u"C");
  TAction* Last = C->AddAction(1, u"y", u"");
  const int32_t Freed = Middle->GlobalIndex;
  const int32_t Count = GlobalActionCount();
  // The case needs y at the very end of the table, so that a removal has to move it.
  ASSERT_EQ(Last->GlobalIndex, Count - 1);
  A.Reset();  // frees "Unknown" of A and x
  EXPECT_EQ(GlobalActionCount(), Count - 2);
  // With an empty table beforehand, the places are A's "Unknown" 0, x 1, B's "Unknown" 2, C's
  // "Unknown" 3 and y 4. Removing two leaves 0 to 2, so y must have moved down from 4.
  EXPECT_LT(Last->GlobalIndex, Count - 2);
  EXPECT_EQ(GetGlobalAction(Last->GlobalIndex), Last);
  // The place x had is filled by another action; the table keeps no holes.
  EXPECT_TRUE(GetGlobalAction(Freed) != nullptr);
  EXPECT_EQ(GetGlobalAction(GlobalActionCount()), nullptr);
  // A moved action must have its GlobalIndex rewritten, or a menu holding that index would reach
  // the wrong action.
  for (int32_t I = 0; I < GlobalActionCount(); ++I) EXPECT_EQ(GetGlobalAction(I)->GlobalIndex, I);
}

TEST_F(ActionsTest, ExecuteAsksUpdateThenCallsTheHandler) {
  RefPtr<TActionsSet> S = New<TActionsSet>(nullptr, u"Test");
  THandlers H;
  H.Install(S.Get());
  TAction* A = S->AddAction(3, u"Go", u"MNU:Go");
  EXPECT_TRUE(A->Execute());
  EXPECT_EQ(H.Updated, 1);
  EXPECT_EQ(H.Executed, 1);
  EXPECT_EQ(H.Last, A);
  // The action is still enabled at this point; the update made inside Execute disables it in time
  // to stop the same call.
  H.DisableAll = true;
  EXPECT_FALSE(A->Execute());
  EXPECT_EQ(H.Executed, 1);
}

TEST_F(ActionsTest, AToggleFlipsCheckedWithoutTheExecuteHandler) {
  RefPtr<TActionsSet> S = New<TActionsSet>(nullptr, u"Test");
  THandlers H;
  H.Install(S.Get());
  TAction* A = S->AddAction(3, u"Loop", u"");
  A->Toggle = true;
  EXPECT_TRUE(A->Execute());
  EXPECT_TRUE(A->Checked);
  EXPECT_TRUE(A->Execute());
  EXPECT_FALSE(A->Checked);
  EXPECT_EQ(H.Executed, 0);
  H.DisableAll = true;
  EXPECT_FALSE(A->Execute());
  // Checked was false before the refused call, so a flip would show as true.
  EXPECT_FALSE(A->Checked);
}

TEST_F(ActionsTest, ShortcutsMarkTheSetStaleOnlyWhenTheyChange) {
  RefPtr<TActionsSet> S = New<TActionsSet>(nullptr, u"Test");
  TAction* A = S->AddAction(3, u"Quit", u"");
  // Set by hand to stand for an up-to-date shortcut table; SetShortCuts is expected only to clear
  // it on a change.
  S->ShortCutsValid = true;
  // The unreadable middle part is skipped without losing the shortcuts around it.
  A->SetShortCuts(u"Ctrl+Q,nonsense+,F4", u',');
  EXPECT_FALSE(S->ShortCutsValid);
  ASSERT_EQ(A->ShortCuts.size(), 2u);
  EXPECT_EQ(ShortCutToText(A->ShortCuts[0]), u"Ctrl+Q");
  S->ShortCutsValid = true;
  // The text differs from the first call but yields the same two shortcuts, so the comparison is
  // on the parsed list and not on the text.
  A->SetShortCuts(u"Ctrl+Q,F4", u',');
  EXPECT_TRUE(S->ShortCutsValid);
  A->SetShortCuts(u"", u',');
  EXPECT_FALSE(S->ShortCutsValid);
  EXPECT_TRUE(A->ShortCuts.empty());
}

TEST_F(ActionsTest, AMenuCommandExecutesItsActionWithItsPlaceInTheGroup) {
  RefPtr<TActionsSet> S = New<TActionsSet>(nullptr, u"Test");
  THandlers H;
  H.Install(S.Get());
  TAction* Grouped = S->AddAction(4, u"Speed", u"");
  Grouped->GroupSize = 3;
  TAction* Plain = S->AddAction(5, u"Plain", u"");
  RefPtr<TMenuDesc> Menu = New<TMenuDesc>(u"menu");
  Menu->AddCommand(u"Plain", Plain->GlobalIndex, true);
  // Three neighbouring commands share one action, matching its GroupSize of 3; only their position
  // tells them apart.
  for (const char16_t* C : {u"Slow", u"Normal", u"Fast"}) Menu->AddCommand(C, Grouped->GlobalIndex, true);
  Menu->AddCommand(u"Plain again", Plain->GlobalIndex, true);
  Menu->SubscribeCommands(S.Get(), false, MenuCommandEvent);

  // Positions count from 0: "Plain" is 0 and the group fills 1 to 3, so "Fast" has place 3 - 1 =
  // 2.
  Menu->Select(3);
  EXPECT_EQ(H.Last, Grouped);
  EXPECT_EQ(Grouped->GroupIndex, 2);
  Menu->Select(1);
  EXPECT_EQ(Grouped->GroupIndex, 0);
  // A leftover value that the next selection must overwrite with 0.
  Plain->GroupIndex = 7;
  Menu->Select(4);
  EXPECT_EQ(H.Last, Plain);
  EXPECT_EQ(Plain->GroupIndex, 0);  // not a group
  EXPECT_EQ(H.Executed, 3);
}

TEST_F(ActionsTest, ChildSetsAndDataAreReleasedWithTheirSet) {
  RefPtr<TActionsSet> Parent = New<TActionsSet>(nullptr, u"Parent");
  // The temporary reference ends with this statement; the parent's ChildSets keeps the child
  // alive, and the raw pointer is valid only as long as the parent is.
  TActionsSet* Child = New<TActionsSet>(Parent.Get(), u"Child").Get();
  ASSERT_EQ(Parent->ChildSets.size(), 1u);
  EXPECT_EQ(Parent->ChildSets[0].Get(), Child);
  RefPtr<TActionsSet> Data = New<TActionsSet>(nullptr, u"Data");
  Child->AddAction(1, u"x", u"")->SetData(Data);
  // Includes the "Unknown" of Data, which survives because the test still holds Data; hence the
  // drop of 3 and not 4.
  const int32_t Count = GlobalActionCount();
  Parent.Reset();
  EXPECT_EQ(GlobalActionCount(), Count - 3);  // the parent's and the child's "Unknown", and x
}

TEST_F(ActionsTest, ThePlayersSet) {
  RefPtr<TActionsSet> S = CreatePlayerActions();
  EXPECT_EQ(S->SetName, u"Actions");
  ASSERT_NE(S->FindAction(constMainMenuApp), nullptr);
  EXPECT_EQ(S->FindAction(constMainMenuAbout)->CaptionKey, u"MNU:About");
  TAction* Quit = S->FindAction(constMainMenuQuit);
  EXPECT_EQ(Quit->CaptionKey, u"MNU:Quit");
  ASSERT_EQ(Quit->ShortCuts.size(), 1u);
  EXPECT_EQ(ShortCutToText(Quit->ShortCuts[0]), u"Ctrl+Q");
  // Compares the displayed text, where the checks above compare the untranslated key.
  EXPECT_EQ(LocalizeRef(S->FindAction(constMainMenuApp)->CaptionKey), u"Lumeno");
}

}  // namespace
}  // namespace app::player_test
