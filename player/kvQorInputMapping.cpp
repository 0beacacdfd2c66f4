/*
 * Turns key and mouse events into show actions. The constructor reads the project's options once
 * and fills a chain of bindings for each key, along with the mouse actions, and the lookups then
 * work from these alone. FindKey walks the chain of one key, while MapMouse picks among the stored
 * mouse actions after its tests for exit. In screen-saver mode a single exit binding, kept outside
 * the chains, answers every key.
 */
#include "player/kvQorInputMapping.h"

#include "player/MouseMoveDetection.h"

namespace app {

namespace {

constexpr char16_t MainSection[] = u"Main";

// Virtual-key codes of the bindings.
enum : int32_t {
  vk_Pause = 19, vk_Escape = 27, vk_Space = 32, vk_Prior = 33, vk_Next = 34, vk_End = 35, vk_Home = 36,
  vk_Left = 37, vk_Up = 38, vk_Right = 39, vk_Down = 40, vk_P = 80, vk_F1 = 112, vk_BrowserBack = 166,
  vk_BrowserForward = 167, vk_MediaNextTrack = 176, vk_MediaPrevTrack = 177, vk_MediaStop = 178,
  vk_MediaPlayPause = 179
};

TQorActionInfo ActionOf(TQorActionKind Kind, int32_t Param = 0) {
  TQorActionInfo A;
  A.Kind = Kind;
  A.Param = Param;
  return A;
}

}  // namespace

TKeyMap::TKeyMap(RefPtr<TKeyMap>& Head, uint8_t AKind, uint8_t AValue, uint8_t AMask)
    : Next(Head), Mask(AMask), Value(AValue), Kind(AKind) {
  // Next has already taken the old head in the initializer list, so replacing Head here does not
  // release the rest of the chain.
  Head = RefPtr<TKeyMap>(this);
}

TQorActionInfo MouseActionByName(const std::u16string& Name) {
  if (Name == u"Exit") return ActionOf(TQorActionKind::Exit);
  if (Name == u"Next slide") return ActionOf(TQorActionKind::NextSlide);
  if (Name == u"Prev. slide") return ActionOf(TQorActionKind::PrevSlide);
  if (Name == u"Help") return ActionOf(TQorActionKind::Help);
  if (Name == u"Pause") return ActionOf(TQorActionKind::Pause);
  // The same action and parameter as the Home key's binding.
  if (Name == u"Go to first") return ActionOf(TQorActionKind::GotoSlide, 0);
  return NoQorAction;
}

TInputMappingClass::TInputMappingClass(TIniFile* Project) {
  LeftMouseAction = MouseActionByName(IniReadString(Project, MainSection, u"opt_leftmouse", u""));
  RightMouseAction = MouseActionByName(IniReadString(Project, MainSection, u"opt_rightmouse", u""));
  DoubleClickAction = MouseActionByName(IniReadString(Project, MainSection, u"opt_dblclick", u""));
  ScreenSaver = IniReadBool(Project, MainSection, u"opt_ssaver", false);
  if (ScreenSaver) {
    RefPtr<TKeyMap> Head;
    // The returned reference can be dropped because the binding has put itself into Head.
    // ExitBinding then keeps it alive after Head goes out of scope.
    New<TKeyMap>(Head, ke_Down, 0, 0);
    ExitBinding = Head;
    ExitBinding->Action = ActionOf(TQorActionKind::Exit);
  }
  // An ordinary show can also ask to end on mouse movement. Without either option the detector
  // stays null, which MapMouse tests for.
  if (ScreenSaver || IniReadBool(Project, MainSection, u"opt_exitonmove", false))
    MoveDetector = New<TMouseMoveDetector>();
  PermitControl = IniReadBool(Project, MainSection, u"opt_synchpermitcontrol", true);

  // Bound outside the PermitControl block, as F1 is below, so a show that refuses control can
  // still be left with Escape.
  Bind(TQorActionKind::Exit, vk_Escape, ke_Down, 0, KeyMaskNoWin);
  if (PermitControl) {
    for (int32_t Key : {vk_Space, vk_Pause, vk_MediaPlayPause}) Bind(TQorActionKind::Pause, Key, ke_Down, 0, KeyMaskNoWin);
    Bind(TQorActionKind::Pause, vk_P, ke_Down, KeyShiftCtrl, KeyMaskNoWin);
    Bind(TQorActionKind::Stop, vk_MediaStop, ke_Down, 0, KeyMaskNoWin);
    for (int32_t Key : {vk_Left, vk_Prior, vk_BrowserBack, vk_MediaPrevTrack, vk_Up})
      Bind(TQorActionKind::PrevSlide, Key, ke_Down, 0, KeyMaskNoWin);
    for (int32_t Key : {vk_Right, vk_Next, vk_BrowserForward, vk_MediaNextTrack, vk_Down})
      Bind(TQorActionKind::NextSlide, Key, ke_Down, 0, KeyMaskNoWin);
    // Bind gives null only for codes outside 0 to 255, so the result can be used directly for
    // these constants.
    Bind(TQorActionKind::GotoSlide, vk_Home, ke_Down, 0, KeyMaskNoWin)->Action.Param = 0;
    Bind(TQorActionKind::GotoSlide, vk_End, ke_Down, 0, KeyMaskNoWin)->Action.Param =
        IniReadInteger(Project, u"Times", u"opt_slidescount", 0);
  }
  if (!IniReadBool(Project, MainSection, u"opt_lockf1", false)) Bind(TQorActionKind::Help, vk_F1, ke_Down, 0, KeyMaskNoWin);
}

void TInputMappingClass::Dispose() {
  // Long chains are released link by link rather than by recursion.
  for (RefPtr<TKeyMap>& Head : Keys) {
    while (Head) {
      // This reference keeps the rest of the chain alive while the first link is released, so
      // freeing one link never frees the next.
      RefPtr<TKeyMap> Next = Head->Next;
      Head = Next;
    }
  }
  MoveDetector.Reset();
  ExitBinding.Reset();
  inherited::Dispose();
}

TKeyMap* TInputMappingClass::Bind(TQorActionKind ActionKind, int32_t Key, uint8_t Kind, uint8_t Value, uint8_t Mask) {
  if (Key < 0 || Key >= KeyCount) return nullptr;
  // The raw pointer stays valid after the temporary reference dies, because the constructor has
  // stored the binding in Keys.
  TKeyMap* M = New<TKeyMap>(Keys[size_t(Key)], Kind, Value, Mask).Get();
  M->Action = ActionOf(ActionKind);
  return M;
}

TKeyMap* TInputMappingClass::FindKey(uint32_t Shift, int32_t Key, uint8_t Kind) {
  // Neither the key code nor the event kind is looked at, so a key release exits as well.
  if (ScreenSaver) return ExitBinding.Get();
  if (Key < 0 || Key >= KeyCount) return nullptr;
  // The newest binding is tried first and wins over an older one with the same condition. For
  // Ctrl+P the mask is 14 and the value 8, so Shift & 14 must be exactly 8. Holding Shift or Alt
  // as well adds another bit of the mask, and the binding no longer matches.
  for (TKeyMap* M = Keys[size_t(Key)].Get(); M; M = M->Next.Get())
    if (M->Kind == Kind && M->Value == (Shift & M->Mask)) return M;
  return nullptr;
}

void TInputMappingClass::MapMouse(TQorActionInfo& Action, uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button,
                                  TMouseKind Kind) {
  if (ScreenSaver && Shift != 0) {
    Action = ActionOf(TQorActionKind::Exit);
    return;
  }
  // Tested before the buttons, so a detected movement means exit even when the event is a click.
  if (MoveDetector && MoveDetector->MouseMoved(X, Y)) {
    Action = ActionOf(TQorActionKind::Exit);
    return;
  }
  // Set first, so plain moves, presses and other buttons leave no action. A single click acts on
  // release, not on the press.
  Action = NoQorAction;
  if (Kind == TMouseKind::Up && Button == TMouseButton::Left)
    Action = LeftMouseAction;
  else if (Kind == TMouseKind::Up && Button == TMouseButton::Right)
    Action = RightMouseAction;
  else if (Kind == TMouseKind::DoubleClick && Button == TMouseButton::Left)
    Action = DoubleClickAction;
}

}  // namespace app
