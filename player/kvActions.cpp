// User-interface commands; see kvActions.h.
#include "player/kvActions.h"

#include "foundation/kvByteStringLists.h"
#include "foundation/kxExceptions.h"
#include "winapp/kvMenuServices.h"

namespace app {

namespace {

// The global table: an action's global index is its position; removal moves the last action
// into the freed place.
struct TActionsArray {
  // Slots from Used on are spare, so readers must stop at Used, not at the vector's size.
  std::vector<TAction*> Items;  // its size is the capacity: 64, then doubled
  int32_t Used = 0;

  // Returns the slot taken, which becomes the action's global index. With 64 slots in use, the
  // next call doubles the table to 128 and returns 64.
  int32_t Allocate(TAction* A) {
    if (Items.empty()) Items.resize(64);
    if (Used >= Length(Items)) Items.resize(Items.size() * 2);
    APP_ASSERT(Used < 2 * Length(Items));
    Items[static_cast<size_t>(Used)] = A;
    return Used++;
  }

  void Remove(TAction* A) {
    const int32_t I = A->GlobalIndex;
    APP_ASSERT(I >= 0 && I < Used && Items[static_cast<size_t>(I)] == A, u"Invalid TAction GlobalIndex");
    TAction* Last = Items[static_cast<size_t>(Used - 1)];
    Items[static_cast<size_t>(I)] = Last;
    // With four actions in use, removing the one at 1 moves the one at 3 to slot 1 and gives it
    // index 1. An index kept elsewhere therefore holds only until the next removal.
    Last->GlobalIndex = I;
    Items[static_cast<size_t>(--Used)] = nullptr;
    // Must come after the move: when A is itself the last action, the move has just written its
    // old index back.
    A->GlobalIndex = -1;
  }
};

TActionsArray& GlobalActions() {
  // Made on first use, so actions constructed during static initialisation find the table ready.
  static TActionsArray Table;
  return Table;
}

bool SameShortCut(const TShortCut& A, const TShortCut& B) {
  return A.Key == B.Key && A.Modifiers == B.Modifiers && A.Mask == B.Mask;
}

// The number of entries directly before the selected one that carry the same command.
int32_t EntriesBefore(TMenuDesc* Menu, int32_t CommandId) {
  // With the same command at positions 3, 4 and 5 and position 5 selected, the result is 2. A
  // selection at 0 or below gives 0.
  int32_t N = 0;
  for (int32_t I = Menu->SelectedIndex - 1; I >= 0 && I < Menu->Count; --I) {
    if (Menu->Items[static_cast<size_t>(I)].CommandId != CommandId) break;
    ++N;
  }
  return N;
}

}  // namespace

TAction* GetGlobalAction(int32_t GlobalIndex) {
  const TActionsArray& T = GlobalActions();
  return GlobalIndex >= 0 && GlobalIndex < T.Used ? T.Items[static_cast<size_t>(GlobalIndex)] : nullptr;
}

int32_t GlobalActionCount() { return GlobalActions().Used; }

TAction::TAction() { GlobalIndex = GlobalActions().Allocate(this); }

void TAction::Dispose() {
  ActionData.Reset();
  if (GlobalIndex >= 0) GlobalActions().Remove(this);
  inherited::Dispose();
}

void TAction::SetShortCuts(const std::u16string& Text, char16_t Separator) {
  TCommaList L;
  L.AssignUnicode(Text, static_cast<uint8_t>(Separator));
  std::vector<TShortCut> Parsed;
  // Parts that do not parse as a shortcut are dropped, and the rest keep their order.
  for (int32_t I = 0; I < L.Count(); ++I) {
    TShortCut S;
    if (TextToShortCut(L.GetUnicode(I), S)) Parsed.push_back(S);
  }
  bool Changed = Parsed.size() != ShortCuts.size();
  // The comparison goes by position, so the same shortcuts in another order count as a change.
  for (size_t I = 0; !Changed && I < Parsed.size(); ++I) Changed = !SameShortCut(Parsed[I], ShortCuts[I]);
  if (!Changed) return;
  ShortCuts = std::move(Parsed);
  if (ActionSet) ActionSet->ShortCutsValid = false;
}

bool TAction::Update() {
  // The handler runs before Disabled is read, so it can still enable or disable the action for
  // this very call.
  if (ActionSet && ActionSet->OnUpdate) ActionSet->OnUpdate(ActionSet, this);
  return !Disabled;
}

bool TAction::Execute() {
  // A toggle only flips Checked and does not call OnExecute; it works even without a set.
  if (Toggle) {
    if (!Update()) return false;
    Checked = !Checked;
    return true;
  }
  if (!Update() || !ActionSet || !ActionSet->OnExecute) return false;
  ActionSet->OnExecute(ActionSet, this);
  return true;
}

TActionsSet::TActionsSet(TActionsSet* Parent, const std::u16string& Name) : SetName(Name) {
  // Takes index 0 in every set, so adding another action at 0 fails the duplicate check.
  DefaultAction = AddAction(0, u"Unknown", u"");
  if (Parent) Parent->ChildSets.push_back(RefPtr<TActionsSet>(this));
}

void TActionsSet::EnsureIndex(int32_t Index) {
  APP_ASSERT(Index >= 0 && Index <= MaxActionIndex, u"Action Index is Out of Range");
  if (Index < Length(Actions)) return;
  // Capacity starts at 32 and doubles until the index fits: index 100 gives 128. New slots are
  // null, which marks them as free.
  size_t Capacity = Actions.empty() ? 32 : Actions.size();
  while (Capacity <= static_cast<size_t>(Index)) Capacity *= 2;
  Actions.resize(Capacity, nullptr);
}

TAction* TActionsSet::AddAction(int32_t Index, const std::u16string& Name, const std::u16string& CaptionKey) {
  EnsureIndex(Index);
  APP_ASSERT(Actions[static_cast<size_t>(Index)] == nullptr, u"Duplicate Action Index");
  const TByteString Key = TByteString::FromUnicode(Name);
  if (!Name.empty()) APP_ASSERT(ObjMapIndexOf(NameMap, Key, false) == 0, u"Duplicate Action ID");
  RefPtr<TAction> A = New<TAction>();
  // The old head must move into the new action before FirstAction is replaced below. This chain
  // holds the references, while Actions keeps plain pointers.
  A->NextAction = std::move(FirstAction);
  A->ActionSet = this;
  A->ActionIndex = Index;
  A->ActionName = Key;
  A->CaptionKey = CaptionKey;
  Actions[static_cast<size_t>(Index)] = A.Get();
  if (!Name.empty()) ObjMapAdd(NameMap, Key, A.Get());
  FirstAction = std::move(A);
  return FirstAction.Get();
}

void TActionsSet::SetHandlers(TActionEvent AOnExecute, TActionEvent AOnUpdate) {
  OnExecute = AOnExecute;
  OnUpdate = AOnUpdate;
}

TAction* TActionsSet::FindAction(int32_t Index) const {
  return Index >= 0 && Index < Length(Actions) ? Actions[static_cast<size_t>(Index)] : nullptr;
}

TAction* TActionsSet::FindActionByName(const std::u16string& Name) const {
  const int32_t I = ObjMapIndexOf(NameMap, TByteString::FromUnicode(Name), false);
  // A position of 0 means the name was not found.
  return I > 0 ? static_cast<TAction*>(NameMap[static_cast<size_t>(I)].Obj) : nullptr;
}

void TActionsSet::HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) {
  if (Tag != MenuCommandEvent) return;
  auto* Menu = dynamic_cast<TMenuDesc*>(Data);
  if (!Menu) Menu = dynamic_cast<TMenuDesc*>(Sender);
  if (!Menu) return;
  // The menu's command id is used as a global action index, so the action found may belong to a
  // different set from this one.
  const int32_t Id = Menu->GetSelectedId();
  TAction* A = GetGlobalAction(Id);
  if (!A) return;
  // Set before Execute so that the handler can tell which entry of a run of equal commands was
  // chosen, counted from 0.
  A->GroupIndex = A->GroupSize <= 0 ? 0 : EntriesBefore(Menu, Id);
  RefPtr<TAction> Hold(A);  // the handler may remove the action
  A->Execute();
}

void TActionsSet::Dispose() {
  ChildSets.clear();
  NameMap.clear();
  Actions.clear();
  DefaultAction = nullptr;
  // The chain is let go one link at a time, so that a long chain does not recurse.
  RefPtr<TAction> A = std::move(FirstAction);
  while (A) {
    RefPtr<TAction> Next = std::move(A->NextAction);
    // An action still referenced elsewhere outlives the set; with a null ActionSet, its Update and
    // Execute skip the handlers.
    A->ActionSet = nullptr;
    A = std::move(Next);
  }
  inherited::Dispose();
}

RefPtr<TActionsSet> CreatePlayerActions() {
  RefPtr<TActionsSet> S = New<TActionsSet>(nullptr, u"Actions");
  S->AddAction(constMainMenuApp, u"MainMenuApp", u"MNU:Lumeno");
  S->AddAction(constMainMenuAbout, u"MainMenuAbout", u"MNU:About");
  S->AddAction(constMainMenuQuit, u"MainMenuQuit", u"MNU:Quit")->SetShortCuts(u"Ctrl+Q", u',');
  return S;
}

}  // namespace app
