// The registry of user-interface commands. A set groups the commands of one window under
// numeric indices and unique names; every action also has a process-wide global index, which is
// the command id menus carry, so that a chosen menu entry finds its action directly. Executing
// an action asks the set's update handler first, then calls its execute handler.
//
// Everything runs on the user-interface thread; the global table has no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "foundation/kvMaps.h"
#include "winapp/kvEvents.h"
#include "winapp/kvInputTypes.h"

namespace app {

class TActionsSet;

class TAction : public TRefObject {
  using inherited = TRefObject;

public:
  int32_t GlobalIndex = -1;    // its place in the global table
  RefPtr<TAction> NextAction;  // the next action of the set's chain (newest first)
  TActionsSet* ActionSet = nullptr;  // not counted
  int32_t ActionIndex = 0;
  TByteString ActionName;
  std::vector<TShortCut> ShortCuts;
  std::u16string CaptionKey;   // "MNU:About"
  RefPtr<TRefObject> ActionData;
  bool Checked = false;
  bool Disabled = false;
  bool Toggle = false;
  int32_t GroupIndex = 0;  // the chosen entry among adjacent menu entries of this action
  int32_t GroupSize = 0;   // 0: not shown as a group

  // Takes a global index.
  TAction();

  // Text split at Separator, each piece parsed as a shortcut (pieces that do not parse are
  // skipped); the set's shortcuts are marked stale only when something changed.
  void SetShortCuts(const std::u16string& Text, char16_t Separator);
  void SetCaption(const std::u16string& Key) { CaptionKey = Key; }
  void SetData(RefPtr<TRefObject> Obj) { ActionData = std::move(Obj); }
  // The set's update handler may change the states; true when the action is enabled.
  bool Update();
  // A toggle flips Checked (no execute handler); others call the set's execute handler. True
  // when it ran.
  bool Execute();

protected:
  void Dispose() override;
};

class TActionsSet : public TEventHandler {
  using inherited = TEventHandler;

public:
  using TActionEvent = Method<void(TActionsSet* Set, TAction* Action)>;

  std::vector<TAction*> Actions;  // by ActionIndex; its size is the capacity
  TObjMap NameMap;                // ActionName to action; not counted
  RefPtr<TAction> FirstAction;    // head of the chain that holds the set's actions
  TAction* DefaultAction = nullptr;  // "Unknown" at index 0
  std::vector<RefPtr<TActionsSet>> ChildSets;
  TActionEvent OnExecute;
  TActionEvent OnUpdate;
  std::u16string SetName;
  bool ShortCutsValid = false;

  // With a parent, the parent keeps a reference to the new set among its children.
  TActionsSet(TActionsSet* Parent, const std::u16string& Name);

  // Asserts that Index is free and Name (when given) unused.
  TAction* AddAction(int32_t Index, const std::u16string& Name, const std::u16string& CaptionKey);
  // Asserts 0 <= Index <= 2097151; grows the index array past Index.
  void EnsureIndex(int32_t Index);
  void SetHandlers(TActionEvent AOnExecute, TActionEvent AOnUpdate);
  TAction* FindAction(int32_t Index) const;
  TAction* FindActionByName(const std::u16string& Name) const;

  // A chosen menu command (event 13 of a menu description) executes the action whose global
  // index is the command id, with the entry's place in its group.
  void HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) override;

protected:
  void Dispose() override;
};

inline constexpr int32_t MaxActionIndex = 0x1FFFFF;
inline constexpr int32_t MenuCommandEvent = 13;

// The global table: the action at a global index, nil at or beyond the used count.
TAction* GetGlobalAction(int32_t GlobalIndex);
int32_t GlobalActionCount();

// The player's main-menu set "Actions".
inline constexpr int32_t constMainMenuApp = 1000;
inline constexpr int32_t constMainMenuAbout = 1001;
inline constexpr int32_t constMainMenuQuit = 1002;
RefPtr<TActionsSet> CreatePlayerActions();

}  // namespace app
