// Keys and mouse buttons into show actions, by the options of the open show. The main window
// builds one map per opened show and asks it for every key and mouse event; a screen-saver show
// gets a map in which any input means exit.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvIni.h"
#include "show/objects/kvQorActions.h"
#include "winapp/kvInputTypes.h"

namespace app {

class TMouseMoveDetector;

// Key event kinds of a binding.
inline constexpr uint8_t ke_Up = 0;
inline constexpr uint8_t ke_Down = 1;
inline constexpr uint8_t ke_Char = 2;

// Shift bits compared by the key bindings: Shift, Alt and Ctrl (Win is ignored).
inline constexpr uint8_t KeyMaskNoWin = 14;
inline constexpr uint8_t KeyShiftCtrl = 8;

// One binding of a key; the newest binding of a key heads its chain.
class TKeyMap : public TRefObject {
  using inherited = TRefObject;

public:
  RefPtr<TKeyMap> Next;
  uint8_t Mask = 0;
  uint8_t Value = 0;
  uint8_t Kind = 0;
  TQorActionInfo Action;

  // Pushes itself onto Head.
  TKeyMap(RefPtr<TKeyMap>& Head, uint8_t AKind, uint8_t AValue, uint8_t AMask);
};

// The action named by a mouse option ("Exit", "Next slide", ...), compared with case; none for
// any other text.
TQorActionInfo MouseActionByName(const std::u16string& Name);

class TInputMappingClass : public TRefObject {
  using inherited = TRefObject;

public:
  static constexpr int32_t KeyCount = 256;

  std::array<RefPtr<TKeyMap>, KeyCount> Keys;
  TQorActionInfo LeftMouseAction, RightMouseAction, DoubleClickAction;
  RefPtr<TMouseMoveDetector> MoveDetector;
  bool PermitControl = true;
  bool ScreenSaver = false;
  RefPtr<TKeyMap> ExitBinding;

  // Project: the show's project description (read, not kept).
  explicit TInputMappingClass(TIniFile* Project);

  // A binding pushed onto Keys[Key]; null for a key code outside 0 .. 255 (nothing is stored).
  TKeyMap* Bind(TQorActionKind ActionKind, int32_t Key, uint8_t Kind, uint8_t Value, uint8_t Mask);
  TKeyMap* FindKey(uint32_t Shift, int32_t Key, uint8_t Kind);
  // Mouse kinds: 0 move, 1 down, 2 up, 3 double click; buttons 1 left, 4 right.
  void MapMouse(TQorActionInfo& Action, uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Kind);

protected:
  void Dispose() override;
};

}  // namespace app
