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

constexpr uint32_t Shift = 2, Alt = 4, Ctrl = 8, Win = 1;

RefPtr<TInputMappingClass> MapOf(const std::u16string& MainLines, int32_t SlideCount = 0) {
  testsupport::TProjectBuilder B;
  B.Section(u"Main");
  if (!MainLines.empty()) B.Line(MainLines);
  if (SlideCount) B.Section(u"Times").Key(u"opt_slidescount", SlideCount);
  RefPtr<TIniFile> P = show_test::ReadProject(B);
  return New<TInputMappingClass>(P.Get());
}

// The action kind a key-down gives (0: none).
int32_t KindOf(TInputMappingClass* M, int32_t Key, uint32_t ShiftState = 0, uint8_t Kind = ke_Down) {
  TKeyMap* K = M->FindKey(ShiftState, Key, Kind);
  return K ? K->Action.Kind : 0;
}

class InputMappingTest : public PlayerTest {};

TEST_F(InputMappingTest, KeyTablesWithAndWithoutNavigation) {
  struct TCase {
    int32_t Key, Navigating, Locked;
  } Cases[] = {
      {27, qa_Exit, qa_Exit},       {32, qa_Pause, 0},     {19, qa_Pause, 0},       {179, qa_Pause, 0},
      {178, qa_Stop, 0},            {37, qa_PrevSlide, 0}, {33, qa_PrevSlide, 0},   {166, qa_PrevSlide, 0},
      {177, qa_PrevSlide, 0},       {38, qa_PrevSlide, 0}, {39, qa_NextSlide, 0},   {34, qa_NextSlide, 0},
      {167, qa_NextSlide, 0},       {176, qa_NextSlide, 0}, {40, qa_NextSlide, 0},  {36, qa_GotoSlide, 0},
      {35, qa_GotoSlide, 0},        {112, qa_Help, qa_Help}, {80, 0, 0},            {65, 0, 0},
  };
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
  EXPECT_EQ(KindOf(M.Get(), 80, Ctrl), qa_Pause);
  EXPECT_EQ(KindOf(M.Get(), 80, Ctrl | Win), qa_Pause);
  EXPECT_EQ(KindOf(M.Get(), 80), 0);
  EXPECT_EQ(KindOf(M.Get(), 80, Ctrl | Shift), 0);
  EXPECT_EQ(KindOf(M.Get(), 39, Alt), 0);
  EXPECT_EQ(KindOf(M.Get(), 39, Win), qa_NextSlide);
  EXPECT_EQ(KindOf(M.Get(), 39, 0, ke_Up), 0);
  EXPECT_EQ(KindOf(M.Get(), 39, 0, ke_Char), 0);
  EXPECT_EQ(KindOf(M.Get(), 256), 0);
  EXPECT_EQ(KindOf(M.Get(), -1), 0);
  EXPECT_EQ(M->Bind(qa_Exit, 300, ke_Down, 0, 0), nullptr);
}

TEST_F(InputMappingTest, TheNewestBindingOfAKeyIsFoundFirst) {
  RefPtr<TInputMappingClass> M = MapOf(u"");
  M->Bind(qa_Print, 39, ke_Down, 0, KeyMaskNoWin);
  EXPECT_EQ(KindOf(M.Get(), 39), qa_Print);
}

TEST_F(InputMappingTest, LockingF1LeavesItUnbound) {
  EXPECT_EQ(KindOf(MapOf(u"opt_lockf1=1").Get(), 112), 0);
  EXPECT_EQ(KindOf(MapOf(u"opt_lockf1=1\nopt_synchpermitcontrol=0").Get(), 112), 0);
}

TEST_F(InputMappingTest, EndGoesToTheSlideCountAndHomeToTheFirst) {
  RefPtr<TInputMappingClass> M = MapOf(u"", 12);
  EXPECT_EQ(M->FindKey(0, 35, ke_Down)->Action.Param, 12);
  EXPECT_EQ(M->FindKey(0, 36, ke_Down)->Action.Param, 0);
}

TEST_F(InputMappingTest, MouseOptionNamesAreComparedWithCase) {
  struct TCase {
    const char16_t* Name;
    int32_t Kind, Param;
  } Cases[] = {{u"Exit", qa_Exit, 0},       {u"Next slide", qa_NextSlide, 0}, {u"Prev. slide", qa_PrevSlide, 0},
               {u"Help", qa_Help, 0},       {u"Pause", qa_Pause, 0},          {u"Go to first", qa_GotoSlide, 0},
               {u"next slide", 0, 0},       {u"Next slide ", 0, 0},           {u"", 0, 0}};
  for (const TCase& C : Cases) {
    const TQorActionInfo A = MouseActionByName(C.Name);
    EXPECT_EQ(A.Kind, C.Kind);
    EXPECT_EQ(A.Param, C.Param);
  }
}

TEST_F(InputMappingTest, MouseButtonsMapOnReleaseAndDoubleClick) {
  RefPtr<TInputMappingClass> M = MapOf(u"opt_leftmouse=Next slide\nopt_rightmouse=Prev. slide\nopt_dblclick=Pause");
  TQorActionInfo A;
  M->MapMouse(A, 0, 10, 10, 1, 2);
  EXPECT_EQ(A.Kind, qa_NextSlide);
  M->MapMouse(A, 0, 10, 10, 4, 2);
  EXPECT_EQ(A.Kind, qa_PrevSlide);
  M->MapMouse(A, 0, 10, 10, 1, 3);
  EXPECT_EQ(A.Kind, qa_Pause);
  M->MapMouse(A, 0, 10, 10, 1, 1);  // a press does nothing
  EXPECT_EQ(A.Kind, 0);
  M->MapMouse(A, 0, 10, 10, 5, 2);
  EXPECT_EQ(A.Kind, 0);
  RefPtr<TInputMappingClass> Lower = MapOf(u"opt_leftmouse=next slide");
  Lower->MapMouse(A, 0, 10, 10, 1, 2);
  EXPECT_EQ(A.Kind, 0);
}

TEST_F(InputMappingTest, AScreenSaverShowEndsOnAnyKeyAndOnSixPixelsOfMovement) {
  RefPtr<TInputMappingClass> M = MapOf(u"opt_ssaver=1");
  ASSERT_TRUE(M->ScreenSaver);
  for (uint8_t Kind : {ke_Down, ke_Up, ke_Char})
    for (int32_t Key : {65, 39, 300}) EXPECT_EQ(KindOf(M.Get(), Key, 0, Kind), qa_Exit);
  TQorActionInfo A;
  M->MapMouse(A, 0, 100, 100, 0, 0);  // the first position is only taken
  EXPECT_EQ(A.Kind, 0);
  M->MapMouse(A, 0, 103, 102, 0, 0);  // 5 pixels: tremor
  EXPECT_EQ(A.Kind, 0);
  M->MapMouse(A, 0, 103, 103, 0, 0);  // 6 pixels from where it was taken
  EXPECT_EQ(A.Kind, qa_Exit);
  M->MapMouse(A, 0x10, 103, 103, 1, 1);  // a button held
  EXPECT_EQ(A.Kind, qa_Exit);
}

TEST_F(InputMappingTest, ExitOnMoveWithoutScreenSaverKeepsTheKeys) {
  RefPtr<TInputMappingClass> M = MapOf(u"opt_exitonmove=1");
  EXPECT_FALSE(M->ScreenSaver);
  ASSERT_NE(M->MoveDetector, nullptr);
  EXPECT_EQ(KindOf(M.Get(), 39), qa_NextSlide);
  TQorActionInfo A;
  M->MapMouse(A, 0x10, 0, 0, 1, 1);  // held buttons do not exit outside screen-saver mode
  EXPECT_EQ(A.Kind, 0);
  M->MapMouse(A, 0, 10, 0, 0, 0);
  EXPECT_EQ(A.Kind, qa_Exit);
}

}  // namespace
}  // namespace app::player_test
