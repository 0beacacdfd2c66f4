// The input map of a show: key tables with and without navigation, Ctrl+P, F1 locked, the mouse
// option names compared with case, End to the last slide, and screen-saver shows ending on any
// key (a release too) and on a move of 6 pixels.
#include <gtest/gtest.h>

#include <string>

#include "player/kvQorInputMapping.h"
#include "player/tests/PlayerTestSupport.h"
#include "show/tests/ShowTestSupport.h"
#include "testsupport/ProjectBuilder.h"

namespace app::player_test {
namespace {

// Each modifier is its own bit, so states combine with |: Ctrl | Win is 9 and Ctrl | Shift is 10.
constexpr uint32_t Shift = 2, Alt = 4, Ctrl = 8, Win = 1;

// Builds a project in memory and makes the map from it. MainLines goes into [Main] as raw text, so
// several options are joined with \n. A SlideCount of 0 writes no [Times] section at all. The
// local reference to the project ends on return, so the tests use the map after it is gone.
RefPtr<TInputMappingClass> MapOf(const std::u16string& MainLines, int32_t SlideCount = 0) {
  testsupport::TProjectBuilder B;
  B.Section(u"Main");
  if (!MainLines.empty()) B.Line(MainLines);
  if (SlideCount) B.Section(u"Times").Key(u"opt_slidescount", SlideCount);
  RefPtr<TIniFile> P = show_test::ReadProject(B);
  return New<TInputMappingClass>(P.Get());
}

// The action kind a key-down gives (None: none).
TQorActionKind KindOf(TInputMappingClass* M, int32_t Key, uint32_t ShiftState = 0, uint8_t Kind = ke_Down) {
  // FindKey takes the modifiers before the key, the reverse of KindOf's own order; both are
  // integers, so a swap would compile.
  TKeyMap* K = M->FindKey(ShiftState, Key, Kind);
  // A missing binding comes back as null and is folded into None, which lets the tables below list
  // unbound keys like the others.
  return K ? K->Action.Kind : TQorActionKind::None;
}

class InputMappingTest : public PlayerTest {};

TEST_F(InputMappingTest, KeyTablesWithAndWithoutNavigation) {
  struct TCase {
    int32_t Key;
    // Navigating is the action under the default options, Locked the one under
    // opt_synchpermitcontrol=0, where only Exit and Help remain. Key 80 is None in both columns
    // because it is bound only together with Ctrl.
    TQorActionKind Navigating, Locked;
  } Cases[] = {
      {27, TQorActionKind::Exit, TQorActionKind::Exit},       {32, TQorActionKind::Pause, TQorActionKind::None},     {19, TQorActionKind::Pause, TQorActionKind::None},       {179, TQorActionKind::Pause, TQorActionKind::None},
      {178, TQorActionKind::Stop, TQorActionKind::None},            {37, TQorActionKind::PrevSlide, TQorActionKind::None}, {33, TQorActionKind::PrevSlide, TQorActionKind::None},   {166, TQorActionKind::PrevSlide, TQorActionKind::None},
      {177, TQorActionKind::PrevSlide, TQorActionKind::None},       {38, TQorActionKind::PrevSlide, TQorActionKind::None}, {39, TQorActionKind::NextSlide, TQorActionKind::None},   {34, TQorActionKind::NextSlide, TQorActionKind::None},
      {167, TQorActionKind::NextSlide, TQorActionKind::None},       {176, TQorActionKind::NextSlide, TQorActionKind::None}, {40, TQorActionKind::NextSlide, TQorActionKind::None},  {36, TQorActionKind::GotoSlide, TQorActionKind::None},
      {35, TQorActionKind::GotoSlide, TQorActionKind::None},        {112, TQorActionKind::Help, TQorActionKind::Help}, {80, TQorActionKind::None, TQorActionKind::None},            {65, TQorActionKind::None, TQorActionKind::None},
  };
  // With no option given the show permits control, so the empty [Main] stands for the navigating
  // case.
  RefPtr<TInputMappingClass> Free = MapOf(u"");
  RefPtr<TInputMappingClass> Locked = MapOf(u"opt_synchpermitcontrol=0");
  EXPECT_TRUE(Free->PermitControl);
  EXPECT_FALSE(Locked->PermitControl);
  for (const TCase& C : Cases) {
    EXPECT_EQ(KindOf(Free.Get(), C.Key), C.Navigating) << C.Key;
    EXPECT_EQ(KindOf(Locked.Get(), C.Key), C.Locked) << C.Key;
  }
}

TEST_F(InputMappingTest, ModifiersAreComparedExceptWinAndOnlyKeyDownsAreBound) {
  RefPtr<TInputMappingClass> M = MapOf(u"");
  EXPECT_EQ(KindOf(M.Get(), 80, Ctrl), TQorActionKind::Pause);
  // The Win bit is left out of the comparison: 9 matches the binding made for 8, while Ctrl |
  // Shift, 10, does not.
  EXPECT_EQ(KindOf(M.Get(), 80, Ctrl | Win), TQorActionKind::Pause);
  EXPECT_EQ(KindOf(M.Get(), 80), TQorActionKind::None);
  EXPECT_EQ(KindOf(M.Get(), 80, Ctrl | Shift), TQorActionKind::None);
  EXPECT_EQ(KindOf(M.Get(), 39, Alt), TQorActionKind::None);
  EXPECT_EQ(KindOf(M.Get(), 39, Win), TQorActionKind::NextSlide);
  EXPECT_EQ(KindOf(M.Get(), 39, 0, ke_Up), TQorActionKind::None);
  EXPECT_EQ(KindOf(M.Get(), 39, 0, ke_Char), TQorActionKind::None);
  // Codes on either side of 0 to 255 must give no binding. Bind refuses such a code by returning
  // null, so its result needs a check before use.
  EXPECT_EQ(KindOf(M.Get(), 256), TQorActionKind::None);
  EXPECT_EQ(KindOf(M.Get(), -1), TQorActionKind::None);
  EXPECT_EQ(M->Bind(TQorActionKind::Exit, 300, ke_Down, 0, 0), nullptr);
}

TEST_F(InputMappingTest, TheNewestBindingOfAKeyIsFoundFirst) {
  RefPtr<TInputMappingClass> M = MapOf(u"");
  // Key 39 already has NextSlide from the default table. The new binding does not need the old one
  // removed; it only has to be met first in the search.
  M->Bind(TQorActionKind::Print, 39, ke_Down, 0, KeyMaskNoWin);
  EXPECT_EQ(KindOf(M.Get(), 39), TQorActionKind::Print);
}

TEST_F(InputMappingTest, LockingF1LeavesItUnbound) {
  EXPECT_EQ(KindOf(MapOf(u"opt_lockf1=1").Get(), 112), TQorActionKind::None);
  // Help survives the loss of navigation, so the F1 lock has to be tested there too: it must win
  // over both tables.
  EXPECT_EQ(KindOf(MapOf(u"opt_lockf1=1\nopt_synchpermitcontrol=0").Get(), 112), TQorActionKind::None);
}

TEST_F(InputMappingTest, EndGoesToTheSlideCountAndHomeToTheFirst) {
  RefPtr<TInputMappingClass> M = MapOf(u"", 12);
  // Home and End share the kind GotoSlide and differ only in Param. End carries the count from
  // opt_slidescount as it stands, 12 and not 11.
  EXPECT_EQ(M->FindKey(0, 35, ke_Down)->Action.Param, 12);
  EXPECT_EQ(M->FindKey(0, 36, ke_Down)->Action.Param, 0);
}

TEST_F(InputMappingTest, MouseOptionNamesAreComparedWithCase) {
  // The last three rows differ from a valid name by case, by a trailing space or by being empty.
  // Each gives None rather than the nearest match.
  struct TCase {
    const char16_t* Name;
    TQorActionKind Kind;
    int32_t Param;
  } Cases[] = {{u"Exit", TQorActionKind::Exit, 0},       {u"Next slide", TQorActionKind::NextSlide, 0}, {u"Prev. slide", TQorActionKind::PrevSlide, 0},
               {u"Help", TQorActionKind::Help, 0},       {u"Pause", TQorActionKind::Pause, 0},          {u"Go to first", TQorActionKind::GotoSlide, 0},
               {u"next slide", TQorActionKind::None, 0}, {u"Next slide ", TQorActionKind::None, 0}, {u"", TQorActionKind::None, 0}};
  for (const TCase& C : Cases) {
    const TQorActionInfo A = MouseActionByName(C.Name);
    EXPECT_EQ(A.Kind, C.Kind);
    EXPECT_EQ(A.Param, C.Param);
  }
}

TEST_F(InputMappingTest, MouseButtonsMapOnReleaseAndDoubleClick) {
  RefPtr<TInputMappingClass> M = MapOf(u"opt_leftmouse=Next slide\nopt_rightmouse=Prev. slide\nopt_dblclick=Pause");
  // One A is reused for all the calls, so every MapMouse has to write its result even when nothing
  // is mapped.
  TQorActionInfo A;
  M->MapMouse(A, 0, 10, 10, TMouseButton::Left, TMouseKind::Up);
  EXPECT_EQ(A.Kind, TQorActionKind::NextSlide);
  M->MapMouse(A, 0, 10, 10, TMouseButton::Right, TMouseKind::Up);
  EXPECT_EQ(A.Kind, TQorActionKind::PrevSlide);
  M->MapMouse(A, 0, 10, 10, TMouseButton::Left, TMouseKind::DoubleClick);
  EXPECT_EQ(A.Kind, TQorActionKind::Pause);
  // A still holds Pause from the double click, so None here shows that the old action was
  // overwritten.
  M->MapMouse(A, 0, 10, 10, TMouseButton::Left, TMouseKind::Down);  // a press does nothing
  EXPECT_EQ(A.Kind, TQorActionKind::None);
  M->MapMouse(A, 0, 10, 10, TMouseButton::Middle, TMouseKind::Up);
  EXPECT_EQ(A.Kind, TQorActionKind::None);
  // A name in the wrong case raises no error; the button is simply left without an action.
  RefPtr<TInputMappingClass> Lower = MapOf(u"opt_leftmouse=next slide");
  Lower->MapMouse(A, 0, 10, 10, TMouseButton::Left, TMouseKind::Up);
  EXPECT_EQ(A.Kind, TQorActionKind::None);
}

TEST_F(InputMappingTest, AScreenSaverShowEndsOnAnyKeyAndOnSixPixelsOfMovement) {
  RefPtr<TInputMappingClass> M = MapOf(u"opt_ssaver=1");
  ASSERT_TRUE(M->ScreenSaver);
  // Key 300 is a code Bind refuses, so this exit cannot rest on a binding for the key; it has to
  // be decided before or without the key table.
  for (uint8_t Kind : {ke_Down, ke_Up, ke_Char})
    for (int32_t Key : {65, 39, 300}) EXPECT_EQ(KindOf(M.Get(), Key, 0, Kind), TQorActionKind::Exit);
  TQorActionInfo A;
  M->MapMouse(A, 0, 100, 100, TMouseButton::None, TMouseKind::Move);  // the first position is only taken
  EXPECT_EQ(A.Kind, TQorActionKind::None);
  // The distance is the horizontal plus the vertical offset from 100, 100: 3 + 2 = 5 stays under
  // the limit, 3 + 3 = 6 reaches it. The last step alone is 1 pixel, so measuring from the
  // previous event would miss it.
  M->MapMouse(A, 0, 103, 102, TMouseButton::None, TMouseKind::Move);  // 5 pixels: tremor
  EXPECT_EQ(A.Kind, TQorActionKind::None);
  M->MapMouse(A, 0, 103, 103, TMouseButton::None, TMouseKind::Move);  // 6 pixels from where it was taken
  EXPECT_EQ(A.Kind, TQorActionKind::Exit);
  M->MapMouse(A, 0x10, 103, 103, TMouseButton::Left, TMouseKind::Down);  // a button held
  EXPECT_EQ(A.Kind, TQorActionKind::Exit);
}

TEST_F(InputMappingTest, ExitOnMoveWithoutScreenSaverKeepsTheKeys) {
  RefPtr<TInputMappingClass> M = MapOf(u"opt_exitonmove=1");
  EXPECT_FALSE(M->ScreenSaver);
  // The detector exists without screen-saver mode, so movement can end the show while the normal
  // key table stays in force.
  ASSERT_NE(M->MoveDetector, nullptr);
  EXPECT_EQ(KindOf(M.Get(), 39), TQorActionKind::NextSlide);
  TQorActionInfo A;
  M->MapMouse(A, 0x10, 0, 0, TMouseButton::Left, TMouseKind::Down);  // held buttons do not exit outside screen-saver mode
  EXPECT_EQ(A.Kind, TQorActionKind::None);
  // The press at 0, 0 has already served as the starting position. This first Move is therefore 10
  // pixels away, over the limit of 6, and exits at once.
  M->MapMouse(A, 0, 10, 0, TMouseButton::None, TMouseKind::Move);
  EXPECT_EQ(A.Kind, TQorActionKind::Exit);
}

}  // namespace
}  // namespace app::player_test
