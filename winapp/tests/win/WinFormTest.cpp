// Real form windows under the message loop: the form's state and events follow what the window
// does (show, move, resize, maximise, full screen, border styles, closing), window messages
// become the form's input, and modal display disables its owner for as long as it runs.
#include "winapp/win/winForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/kvMonitors.h"
#include "foundation/kxThreads2.h"
#include "imaging/FastDIB.h"
#include "imaging/Imaging.h"
#include "imaging/SysImage.h"
#include "winapp/kvAppPostman.h"
#include "winapp/win/kxScreen.h"
#include "winapp/win/winApplication.h"
#include "winapp/win/winInputDecoders.h"
#include "winapp/win/winMouseCursor.h"

namespace app {
namespace winform_test {

// Records the ids of the events it hears, and the key, mouse and wheel records.
class TRecorder : public TEventHandler {
public:
  std::vector<int32_t> Ids;
  std::vector<std::pair<int32_t, int32_t>> Keys;  // (action, key)
  struct TMouse {
    uint32_t Shift;
    int32_t X, Y, Button, Action;
  };
  struct TWheel {
    uint32_t Shift;
    int32_t X, Y;
    TWheelRecord Wheel;
  };
  std::vector<TMouse> Mice;
  std::vector<TWheel> Wheels;
  uint16_t ConsumeKey = 0;
  void HandleEvent(TRefObject*, int32_t Tag, TRefObject* Data) override {
    Ids.push_back(Tag);
    if (Tag == fe_Key) {
      auto* K = static_cast<TKeybordData*>(Data);
      Keys.emplace_back(K->Action, K->Key);
      if (K->Action == 1 && K->Key == ConsumeKey) K->Key = 0;
    } else if (Tag == fe_Mouse) {
      const auto* M = static_cast<TMouseData*>(Data);
      Mice.push_back({M->Shift, M->X, M->Y, static_cast<int32_t>(M->Button), static_cast<int32_t>(M->Action)});
    } else if (Tag == fe_Wheel) {
      const auto* W = static_cast<TMouseWheelData*>(Data);
      Wheels.push_back({W->Shift, W->X, W->Y, W->Wheel});
    }
  }
  int32_t Count(int32_t Id) const { return int32_t(std::count(Ids.begin(), Ids.end(), Id)); }
  // Position of the first Id at or after From, -1 when none.
  int32_t Find(int32_t Id, size_t From = 0) const {
    for (size_t I = From; I < Ids.size(); ++I)
      if (Ids[I] == Id) return int32_t(I);
    return -1;
  }
};

class TTestForm : public TKvForm {
public:
  int32_t CloseAction = 1;
  bool* Destroyed = nullptr;
  void CloseQuery(int32_t& Action) override { Action = CloseAction; }

protected:
  void Dispose() override {
    if (Destroyed) *Destroyed = true;
    TKvForm::Dispose();
  }
};

class WinFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_imaging();
    Initialize_kxThreads2();
    Initialize_kvMonitors();
    Initialize_winApplication();
    Initialize_kvAppPostman();
    Initialize_winForms();
    ASSERT_EQ(Application, nullptr);
    CreateApplicationProc();
    ASSERT_NE(WinApplication, nullptr);
    WheelRemainder = 0;
  }
  void TearDown() override {
    Forms.clear();
    if (!WinApplication->Finalized) WinApplication->Finalize();
    Free(WinApplication);
  }
  // A form with a recorder listening to every event.
  TTestForm* MakeForm(TRecorder** Rec = nullptr) {
    RefPtr<TTestForm> F = New<TTestForm>();
    RefPtr<TRecorder> R = New<TRecorder>();
    for (int32_t Id = 0; Id <= 23; ++Id) F->Events->Subscribe(Id, R.Get());
    if (Rec) *Rec = R.Get();
    Recorders.push_back(R);
    Forms.push_back(F);
    return F.Get();
  }
  static HWND Wnd(TKvForm* F) { return static_cast<TWinFormController*>(F->Controller.Get())->Handle; }
  static TWinFormController* Ctl(TKvForm* F) { return static_cast<TWinFormController*>(F->Controller.Get()); }
  // Runs the message loop until Done holds (or a generous limit passes, so a fault fails
  // instead of hanging).
  template <class F>
  static bool PumpUntil(F Done) {
    const int64_t End = GetClockMs() + 5000;
    while (!Done()) {
      if (GetClockMs() > End) return false;
      Application->ProcessMessages();
      SleepMs(5);
    }
    return true;
  }
  static void Pump() {
    for (int I = 0; I < 10; ++I) {
      Application->ProcessMessages();
      SleepMs(2);
    }
  }
  // Shows F at a fixed place; the screen point of its client area's top-left corner.
  static POINT ShowAndFindClientOrigin(TKvForm* F) {
    F->SetBoundsRect({100, 100, 400, 300});
    F->Show();
    POINT O = {0, 0};
    ::ClientToScreen(Wnd(F), &O);
    return O;
  }
  static TRect WindowRect(HWND W) {
    RECT R;
    GetWindowRect(W, &R);
    return RectFromWin(R);
  }
  std::vector<RefPtr<TRecorder>> Recorders;
  std::vector<RefPtr<TTestForm>> Forms;
};

TEST_F(WinFormTest, ShownMovedAndResizedTheFormMirrorsTheWindow) {
  TRecorder* R;
  TTestForm* F = MakeForm(&R);
  F->SetCaption(u"First");
  F->SetBoundsRect({100, 80, 500, 380});
  EXPECT_EQ(Wnd(F), nullptr);  // no window before it is shown
  R->Ids.clear();
  F->Show();
  ASSERT_NE(Wnd(F), nullptr);
  EXPECT_TRUE(IsWindowVisible(Wnd(F)));
  EXPECT_TRUE(F->Visible);
  // Shown, then activated: the form hears it in the window's order and is active.
  ASSERT_EQ(R->Count(6), 1);
  ASSERT_EQ(R->Count(1), 1);
  EXPECT_LT(R->Find(6), R->Find(1));
  EXPECT_TRUE(F->Active);
  EXPECT_TRUE(F->IsActive());
  EXPECT_EQ(WindowRect(Wnd(F)), (TRect{100, 80, 500, 380}));
  EXPECT_EQ(FindFormByHandle(Wnd(F)), F);
  wchar_t Text[32] = {};
  GetWindowTextW(Wnd(F), Text, 32);
  EXPECT_STREQ(Text, L"First");

  R->Ids.clear();
  F->SetBoundsRect({150, 120, 610, 470});
  EXPECT_EQ(F->Bounds, WindowRect(Wnd(F)));
  EXPECT_EQ(F->Bounds, (TRect{150, 120, 610, 470}));
  // One window change: the position event comes before the size event, once each.
  ASSERT_EQ(R->Count(7), 1);
  ASSERT_EQ(R->Count(8), 1);
  EXPECT_LT(R->Find(7), R->Find(8));

  // Moved from outside: the form follows the window.
  R->Ids.clear();
  SetWindowPos(Wnd(F), nullptr, 40, 30, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(F->Bounds, (TRect{40, 30, 340, 230}));
  EXPECT_EQ(R->Count(7), 1);
  EXPECT_EQ(R->Count(8), 1);

  const TRect C = F->GetClientRect();
  RECT WC;
  ::GetClientRect(Wnd(F), &WC);
  EXPECT_EQ(C.Width(), WC.right);
  const TPoint Offset = F->Controller->GetClientOffset();
  POINT O = {0, 0};
  ::ClientToScreen(Wnd(F), &O);
  EXPECT_EQ(Offset.X, O.x - 40);
  EXPECT_EQ(Offset.Y, O.y - 30);

  R->Ids.clear();
  F->SetCaption(u"Second");
  F->SetCaption(u"Second");
  EXPECT_EQ(F->Caption, u"Second");
  EXPECT_EQ(R->Count(3), 1);

  R->Ids.clear();
  F->Hide();
  EXPECT_FALSE(IsWindowVisible(Wnd(F)));
  EXPECT_FALSE(F->Visible);
  EXPECT_EQ(R->Count(6), 1);
}

TEST_F(WinFormTest, WithoutAColourFormsTakeTheSystemFaceColour) {
  const COLORREF Was = GetSysColor(COLOR_BTNFACE);
  const INT Element = COLOR_BTNFACE;
  const COLORREF Face = RGB(10, 20, 30);
  ClearDefaultFormColor();
  ASSERT_TRUE(SetSysColors(1, &Element, &Face));
  TTestForm* F = MakeForm();
  SetSysColors(1, &Element, &Was);
  EXPECT_EQ(F->BackgroundColor, 0xFF0A141Eu);
  TFColor C;
  EXPECT_TRUE(GetDefaultFormColor(C));
  EXPECT_EQ(C, (TFColor{30, 20, 10}));
  ClearDefaultFormColor();
}

TEST_F(WinFormTest, MaximisedAndRestored) {
  TTestForm* F = MakeForm();
  F->SetBoundsRect({60, 60, 360, 260});
  F->Show();
  F->SetWindowState(2);
  Pump();
  EXPECT_TRUE(IsZoomed(Wnd(F)));
  EXPECT_EQ(F->WindowState, 2);
  EXPECT_EQ(F->Bounds, WindowRect(Wnd(F)));
  F->SetWindowState(0);
  Pump();
  EXPECT_FALSE(IsZoomed(Wnd(F)));
  EXPECT_EQ(F->WindowState, 0);
  EXPECT_EQ(F->Bounds, (TRect{60, 60, 360, 260}));
}

TEST_F(WinFormTest, ShownMinimisedToRestoreMaximised) {
  TTestForm* F = MakeForm();
  F->SetWindowState(3);  // no window yet: the form keeps it
  EXPECT_EQ(F->WindowState, 3);
  F->Show();
  Pump();
  EXPECT_TRUE(IsIconic(Wnd(F)));
  WINDOWPLACEMENT P = {};
  P.length = sizeof(P);
  GetWindowPlacement(Wnd(F), &P);
  EXPECT_NE(P.flags & WPF_RESTORETOMAXIMIZED, 0u);
  EXPECT_EQ(F->WindowState, 3);
}

TEST_F(WinFormTest, FullScreenCoversTheMonitorAndComesBack) {
  TTestForm* F = MakeForm();
  const TRect Before{80, 70, 480, 370};
  F->SetBoundsRect(Before);
  F->Show();
  kxScreen::TMonitor* M = Screen()->MonitorFromRect(Before);
  ASSERT_NE(M, nullptr);
  TRect Area;
  M->GetBoundsRect(Area);

  EXPECT_TRUE(F->SetFullScreen(true));
  Pump();
  EXPECT_TRUE(F->GetFullScreen());
  EXPECT_EQ(F->BorderStyle, 0);
  EXPECT_EQ(F->WindowState & 2, 2);
  EXPECT_EQ(WindowRect(Wnd(F)), Area);
  EXPECT_EQ(F->Bounds, Area);
  EXPECT_EQ(GetWindowLongPtrW(Wnd(F), GWL_STYLE) & WS_CAPTION, 0);

  EXPECT_TRUE(F->SetFullScreen(false));
  Pump();
  EXPECT_FALSE(F->GetFullScreen());
  EXPECT_EQ(F->BorderStyle, 1);
  EXPECT_EQ(F->WindowState, 0);
  EXPECT_EQ(F->Bounds, Before);
  EXPECT_EQ(WindowRect(Wnd(F)), Before);
}

TEST_F(WinFormTest, FullScreenOutsideEveryMonitorIsRefusedAndChangesNothing) {
  TTestForm* F = MakeForm();
  const TRect Away{-30000, -30000, -29700, -29800};
  F->SetCaption(u"Away");
  F->Show();
  F->SetBoundsRect(Away);
  const TRect Was = WindowRect(Wnd(F));
  const LONG_PTR Style = GetWindowLongPtrW(Wnd(F), GWL_STYLE);
  ASSERT_NE(Style & WS_CAPTION, 0);
  EXPECT_FALSE(F->SetFullScreen(true));
  EXPECT_FALSE(F->GetFullScreen());
  // Leaving a full screen that was never entered restores nothing (border style 0 was the
  // fault: caption and frame gone).
  EXPECT_FALSE(F->SetFullScreen(false));
  Pump();
  EXPECT_EQ(F->BorderStyle, 1);
  EXPECT_EQ(GetWindowLongPtrW(Wnd(F), GWL_STYLE), Style);
  EXPECT_EQ(WindowRect(Wnd(F)), Was);
  wchar_t Text[16] = {};
  GetWindowTextW(Wnd(F), Text, 16);
  EXPECT_STREQ(Text, L"Away");
}

TEST_F(WinFormTest, EachBorderStyleGivesItsStylesAndKeepsTheOthers) {
  TRecorder* R;
  TTestForm* F = MakeForm(&R);
  F->Show();
  for (uint8_t B = 0; B <= 6; ++B) {
    R->Ids.clear();
    F->SetBorderStyle(B == 1 ? 2 : B);  // from 1 to 1 would change nothing
    if (B == 1) F->SetBorderStyle(1);
    uint32_t Style, ExStyle;
    ComputeWindowStyles(F->WindowState, B, F->BorderIcons, true, false, Style, ExStyle);
    const uint32_t Have = static_cast<uint32_t>(GetWindowLongPtrW(Wnd(F), GWL_STYLE));
    const uint32_t HaveEx = static_cast<uint32_t>(GetWindowLongPtrW(Wnd(F), GWL_EXSTYLE));
    // The system itself keeps siblings clipped for top-level windows and decides the edge.
    constexpr uint32_t Mask = FormOwnedStyleBits & ~uint32_t(WS_CLIPSIBLINGS);
    constexpr uint32_t ExMask = FormOwnedExStyleBits & ~uint32_t(WS_EX_WINDOWEDGE);
    EXPECT_EQ(Have & Mask, Style & Mask) << int(B);
    EXPECT_EQ(HaveEx & ExMask, ExStyle & ExMask) << int(B);
    EXPECT_NE(Have & WS_VISIBLE, 0u) << int(B);
    EXPECT_EQ(R->Count(12), B == 1 ? 4 : 2) << int(B);  // the change, then once more
  }
  // Other code cannot take the managed bits away.
  const LONG_PTR Before = GetWindowLongPtrW(Wnd(F), GWL_STYLE);
  SetWindowLongPtrW(Wnd(F), GWL_STYLE, Before & ~LONG_PTR(WS_CAPTION));
  EXPECT_EQ(GetWindowLongPtrW(Wnd(F), GWL_STYLE), Before);
}

TEST_F(WinFormTest, FixedFrameStyleRefusesSizing) {
  TTestForm* F = MakeForm();
  F->SetBorderStyle(3);
  F->SetBoundsRect({100, 100, 400, 300});
  F->Show();
  HWND W = Wnd(F);
  // The right edge of the frame answers as client area.
  const LRESULT Hit = SendMessageW(W, WM_NCHITTEST, 0, MAKELPARAM(399, 200));
  EXPECT_EQ(Hit, HTCLIENT);
  EXPECT_EQ(SendMessageW(W, WM_SYSCOMMAND, SC_SIZE, 0), 0);
  EXPECT_EQ(WindowRect(W), (TRect{100, 100, 400, 300}));
  // A sizeable form keeps its sizing edge.
  F->SetBorderStyle(1);
  EXPECT_EQ(SendMessageW(W, WM_NCHITTEST, 0, MAKELPARAM(399, 200)), HTRIGHT);
}

TEST_F(WinFormTest, ModalDisplayDisablesTheOwnerUntilItEnds) {
  TTestForm* Owner = MakeForm();
  TTestForm* Dialog = MakeForm();
  Owner->Show();
  struct TScript {
    TTestForm* Dialog;
    HWND OwnerWindow;
    bool Terminate;
    bool OwnerEnabledDuring = true;
    HWND DialogOwner = nullptr;
    void Run(TRefObject*, int32_t, TRefObject*) {
      OwnerEnabledDuring = IsWindowEnabled(OwnerWindow) != 0;
      DialogOwner = GetWindow(static_cast<TWinFormController*>(Dialog->Controller.Get())->Handle, GW_OWNER);
      if (Terminate) Application->Terminate();
      else Dialog->Hide();
    }
  };
  for (bool Terminate : {false, true}) {
    TScript S{Dialog, Wnd(Owner), Terminate};
    TApplication::QueueCall(BindMethod<&TScript::Run>(&S), nullptr, 0, nullptr);
    Dialog->ShowModal(Owner);
    EXPECT_FALSE(S.OwnerEnabledDuring) << Terminate;
    EXPECT_EQ(S.DialogOwner, Wnd(Owner)) << Terminate;
    EXPECT_TRUE(IsWindowEnabled(Wnd(Owner))) << Terminate;
    EXPECT_EQ(Owner->Controller->ModalChild, nullptr);
    if (!Terminate) {
      EXPECT_FALSE(Dialog->Visible);
    }
  }
}

TEST_F(WinFormTest, CloseActions) {
  bool Destroyed = false;
  TTestForm* F = MakeForm();
  F->Destroyed = &Destroyed;
  F->Show();
  F->CloseAction = 0;
  SendMessageW(Wnd(F), WM_CLOSE, 0, 0);
  EXPECT_TRUE(F->Visible);
  F->CloseAction = 3;
  SendMessageW(Wnd(F), WM_CLOSE, 0, 0);
  Pump();
  EXPECT_TRUE(IsIconic(Wnd(F)));
  EXPECT_EQ(F->WindowState & 1, 1);
  F->CloseAction = 1;
  SendMessageW(Wnd(F), WM_CLOSE, 0, 0);
  EXPECT_FALSE(F->Visible);
  // Action 2 hides now and frees the form from the message loop.
  F->Show();
  F->CloseAction = 2;
  HWND W = Wnd(F);
  Forms.back().Detach();  // the form is the window's to free now
  Forms.pop_back();
  SendMessageW(W, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(W));
  EXPECT_FALSE(Destroyed);
  EXPECT_TRUE(PumpUntil([&] { return Destroyed; }));
  EXPECT_FALSE(IsWindow(W));
}

// Takes over WM_CLOSE of the window it is hooked to, and counts what it saw afterwards.
struct TCloseBlocker {
  int32_t PostSeen = 0;
  void Pre(HWND, TMessageRec* Msg, bool* Handled) {
    if (Msg->Message == WM_CLOSE) *Handled = true;
  }
  void Post(HWND, TMessageRec* Msg) {
    if (Msg->Message == WM_CLOSE) ++PostSeen;
  }
};

TEST_F(WinFormTest, WindowHooksOfTheControllerSeeAndTakeOverItsMessages) {
  TTestForm* F = MakeForm();
  F->Show();
  TCloseBlocker B;
  const TMsgHookMethod Pre = BindMethod<&TCloseBlocker::Pre>(&B);
  const TPostHookMethod Post = BindMethod<&TCloseBlocker::Post>(&B);
  HookManager->AddWindowHook(F->Controller.Get(), Pre);
  HookManager->AddPostHook(F->Controller.Get(), Post);
  SendMessageW(Wnd(F), WM_CLOSE, 0, 0);
  EXPECT_TRUE(F->Visible);  // the hook took the message: the form was never asked
  EXPECT_EQ(B.PostSeen, 1);
  HookManager->RemoveWindowHook(F->Controller.Get(), Pre);
  HookManager->RemovePostHook(F->Controller.Get(), Post);
  SendMessageW(Wnd(F), WM_CLOSE, 0, 0);
  EXPECT_FALSE(F->Visible);
  EXPECT_EQ(B.PostSeen, 1);
}

TEST_F(WinFormTest, CloseActionTwoFreesAFormThatNeverHadAWindow) {
  bool Destroyed = false;
  TTestForm* F = MakeForm();
  F->Destroyed = &Destroyed;
  F->CloseAction = 2;
  Forms.back().Detach();  // the close action owns the form now
  Forms.pop_back();
  F->Close();
  EXPECT_FALSE(Destroyed);
  EXPECT_TRUE(PumpUntil([&] { return Destroyed; }));
}

// The memory of a freed form is filled with a pattern and kept from the heap until the test
// ends: a read after the free sees garbage (a virtual call through it crashes) instead of the
// values the form held last, which a plain heap would often still show.
class TPoisonedForm : public TTestForm {
public:
  static std::vector<void*>& Quarantine() {
    static std::vector<void*> Blocks;
    return Blocks;
  }
  static void ReleaseQuarantine() {
    for (void* P : Quarantine()) ::operator delete(P);
    Quarantine().clear();
  }

protected:
  void FreeInstance() override {
    if (RefCount.load() != 0) return;
    void* Block = this;
    this->~TPoisonedForm();  // members and the live-instance entry go as usual
    std::memset(Block, 0xA5, sizeof(TPoisonedForm));
    Quarantine().push_back(Block);
  }
};

// Ends a modal loop that runs on over a freed form, so that the fault fails the test instead of
// hanging it.
constinit bool ModalWatchdogFired = false;
void CALLBACK ModalWatchdog(HWND, UINT, UINT_PTR, DWORD) {
  ModalWatchdogFired = true;
  Application->Terminate();
}

struct TCloseScript {
  TKvForm* Form;
  void Close(TRefObject*, int32_t, TRefObject*) { Form->Close(); }
};

TEST_F(WinFormTest, AModalFormFreedByItsOwnCloseEndsTheLoopBeforeItGoes) {
  TTestForm* Owner = MakeForm();
  Owner->Show();
  bool Destroyed = false;
  TPoisonedForm* Dialog = New<TPoisonedForm>().Detach();  // close action 2 owns it
  Dialog->Destroyed = &Destroyed;
  Dialog->CloseAction = 2;
  TCloseScript Script{Dialog};
  ASSERT_NE(TApplication::QueueCall(BindMethod<&TCloseScript::Close>(&Script), nullptr, 0, nullptr), nullptr);
  ModalWatchdogFired = false;
  const UINT_PTR Timer = SetTimer(nullptr, 0, 3000, &ModalWatchdog);
  Dialog->ShowModal(Owner);  // the free arrives inside the loop
  KillTimer(nullptr, Timer);
  EXPECT_FALSE(ModalWatchdogFired) << "the loop ran on over the freed form";
  EXPECT_TRUE(Destroyed);
  EXPECT_EQ(Owner->Controller->ModalChild, nullptr);
  EXPECT_TRUE(IsWindowEnabled(Wnd(Owner)));
  TPoisonedForm::ReleaseQuarantine();
}

// Closes its form with action 2 from a key handler, twice, and runs a nested message loop the
// way a message box shown there would.
class TClosingKeyListener : public TEventHandler {
public:
  TKvForm* Form = nullptr;
  bool* Destroyed = nullptr;
  bool DestroyedInside = false;
  void HandleEvent(TRefObject*, int32_t Tag, TRefObject*) override {
    if (Tag != fe_Key) return;
    Form->Close();
    Form->Close();
    for (int32_t I = 0; I < 20; ++I) {
      Application->ProcessMessages();
      SleepMs(1);
    }
    DestroyedInside = *Destroyed;
  }
};

TEST_F(WinFormTest, AFormFreedInANestedLoopOfItsOwnMessageLivesUntilTheMessageIsDone) {
  bool Destroyed = false;
  TPoisonedForm* F = New<TPoisonedForm>().Detach();  // close action 2 owns it
  F->Destroyed = &Destroyed;
  F->CloseAction = 2;
  RefPtr<TClosingKeyListener> L = New<TClosingKeyListener>();
  L->Form = F;
  L->Destroyed = &Destroyed;
  F->Events->Subscribe(fe_Key, L.Get());
  F->Show();
  HWND W = Wnd(F);
  SendMessageW(W, WM_KEYDOWN, 'A', 1);  // the key's handling reads the form after the loop
  EXPECT_FALSE(L->DestroyedInside);
  EXPECT_TRUE(Destroyed);  // freed once, when the message was done with it
  EXPECT_FALSE(IsWindow(W));
  Pump();
  TPoisonedForm::ReleaseQuarantine();
}

TEST_F(WinFormTest, KeyMessagesBecomeKeyAndCharacterActions) {
  TRecorder* R;
  TTestForm* F = MakeForm(&R);
  F->Show();
  HWND W = Wnd(F);
  const LPARAM AltBit = LPARAM(1) << 29;
  // Alt held while typing 0, 2, 3, 3 on the keypad: one character, when Alt is released.
  SendMessageW(W, WM_SYSKEYDOWN, VK_MENU, AltBit);
  for (WPARAM Digit : {0, 2, 3, 3}) {
    SendMessageW(W, WM_SYSKEYDOWN, VK_NUMPAD0 + Digit, AltBit);
    SendMessageW(W, WM_SYSKEYUP, VK_NUMPAD0 + Digit, AltBit);
  }
  SendMessageW(W, WM_KEYUP, VK_MENU, LPARAM(0xC0380001));
  SendMessageW(W, WM_CHAR, 0xE9, LPARAM(0xC0380001));  // the system's own character: not delivered
  std::vector<std::pair<int32_t, int32_t>> Chars;
  for (auto& K : R->Keys)
    if (K.first == 2) Chars.push_back(K);
  ASSERT_EQ(Chars.size(), 1u);
  const wchar_t Expected = static_cast<wchar_t>(CharToWide(233, KeyboardCodePage()));
  EXPECT_EQ(Chars[0].second, Expected);

  // A consumed key-down swallows its character and is not passed on.
  R->Keys.clear();
  R->ConsumeKey = 'A';
  EXPECT_EQ(SendMessageW(W, WM_KEYDOWN, 'A', 1), 0);
  SendMessageW(W, WM_CHAR, 'a', 1);
  SendMessageW(W, WM_KEYDOWN, 'B', 1);
  SendMessageW(W, WM_CHAR, 'b', 1);
  const std::vector<std::pair<int32_t, int32_t>> Want = {{1, 'A'}, {1, 'B'}, {2, 'b'}};
  EXPECT_EQ(R->Keys, Want);
}

// An edit field's text, for the typing path into the focused client.
class TTextField : public TTextInputClient {
public:
  std::u16string Text;
  bool ReplaceText(const std::u16string& S, int32_t Start, int32_t ALength) override {
    Text.replace(size_t(Start), size_t(ALength), S);
    return true;
  }
  std::u16string GetText(const TTextRange& Range) override { return TextOfRange(Text, Range); }
  int32_t GetTextLength() override { return Length(Text); }
};

// Offers every key-down to the field, as an edit control does.
class TKeyOfferer : public TEventHandler {
public:
  TTextInputClient* Field = nullptr;
  void HandleEvent(TRefObject*, int32_t Tag, TRefObject* Data) override {
    auto* K = static_cast<TKeybordData*>(Data);
    if (Tag == fe_Key && K->Action == 1) TTextInputClient::KeyDown(Field, K->Key, K->Shift);
  }
};

TEST_F(WinFormTest, CharactersOfKeysOfferedToTheFocusedFieldGoIntoIt) {
  TRecorder* R;
  TTestForm* F = MakeForm(&R);
  F->Show();
  RefPtr<TTextField> Field = New<TTextField>();
  Field->Text = u"ab";
  Field->SetSelection(MakeRange(1, 0));
  RefPtr<TKeyOfferer> Offerer = New<TKeyOfferer>();
  Offerer->Field = Field.Get();
  F->Events->Subscribe(fe_Key, Offerer.Get());
  F->Controller->SetInputClient(Field.Get());
  SendMessageW(Wnd(F), WM_KEYDOWN, 'X', 1);
  SendMessageW(Wnd(F), WM_CHAR, 'x', 1);
  EXPECT_EQ(Field->Text, u"axb");
  EXPECT_EQ(Field->Selection, MakeRange(2, 0));
  // Tab is never offered: its character reaches the form as usual.
  R->Keys.clear();
  SendMessageW(Wnd(F), WM_KEYDOWN, VK_TAB, 1);
  SendMessageW(Wnd(F), WM_CHAR, '\t', 1);
  EXPECT_EQ(Field->Text, u"axb");
  const std::vector<std::pair<int32_t, int32_t>> Want = {{1, VK_TAB}, {2, '\t'}};
  EXPECT_EQ(R->Keys, Want);
  F->Controller->SetInputClient(nullptr);
}

TEST_F(WinFormTest, WheelFortiesGiveOneStepAtTheClientPoint) {
  TRecorder* R;
  TTestForm* F = MakeForm(&R);
  const POINT O = ShowAndFindClientOrigin(F);
  const LPARAM At = MAKELPARAM(O.x + 25, O.y + 30);
  for (int I = 0; I < 3; ++I) SendMessageW(Wnd(F), WM_MOUSEWHEEL, MAKEWPARAM(0, 40), At);
  ASSERT_EQ(R->Wheels.size(), 1u);
  EXPECT_EQ(R->Wheels[0].Wheel.StepsY, 1);
  EXPECT_EQ(R->Wheels[0].X, 25);
  EXPECT_EQ(R->Wheels[0].Y, 30);
  EXPECT_EQ(WheelRemainder, 0);
  // The old drivers' message carries the delta whole.
  SendMessageW(Wnd(F), WheelRollMessage, WPARAM(-240), At);
  ASSERT_EQ(R->Wheels.size(), 2u);
  EXPECT_EQ(R->Wheels[1].Wheel.StepsY, -2);
}

TEST_F(WinFormTest, MouseButtonsTakeTheCaptureAndDoubleClicksComeAfterADown) {
  TRecorder* R;
  TTestForm* F = MakeForm(&R);
  const POINT O = ShowAndFindClientOrigin(F);
  SetCursorPos(O.x + 12, O.y + 7);
  SendMessageW(Wnd(F), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 7));
  EXPECT_TRUE(F->HasMouseCapture());
  SendMessageW(Wnd(F), WM_LBUTTONUP, 0, MAKELPARAM(12, 7));
  EXPECT_FALSE(F->HasMouseCapture());
  SendMessageW(Wnd(F), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(12, 7));
  SendMessageW(Wnd(F), WM_LBUTTONUP, 0, MAKELPARAM(12, 7));
  std::vector<std::pair<int32_t, int32_t>> Got;
  for (const auto& M : R->Mice) {
    if (M.Button == 0) continue;  // moves the system may add
    Got.emplace_back(M.Action, M.Button);
    EXPECT_EQ(M.X, 12);
    EXPECT_EQ(M.Y, 7);
  }
  const std::vector<std::pair<int32_t, int32_t>> Want = {{1, 1}, {2, 1}, {1, 1}, {3, 1}, {2, 1}};
  EXPECT_EQ(Got, Want);
  EXPECT_GE(R->Count(4), 2);  // capture changes were reported
}

TEST_F(WinFormTest, PopupsDoNotTakeActivationAndBorderStyleFourStaysOnTop) {
  TTestForm* Owner = MakeForm();
  TTestForm* Popup = MakeForm();
  Owner->Show();
  Popup->SetBorderStyle(4);
  Popup->ShowPopup(Owner, 0, 0);
  EXPECT_TRUE(Popup->NoActivate);
  EXPECT_TRUE(IsWindowVisible(Wnd(Popup)));
  EXPECT_NE(GetWindowLongPtrW(Wnd(Popup), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(SendMessageW(Wnd(Popup), WM_MOUSEACTIVATE, WPARAM(Wnd(Owner)), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
            MA_NOACTIVATE);
}

TEST_F(WinFormTest, TaskbarProgressWaitsForTheButton) {
  TTestForm* F = MakeForm();
  F->SetShowInTaskbar(true);
  F->Show();
  TWinFormController* C = Ctl(F);
  EXPECT_FALSE(F->Controller->SetTaskbarProgress(1, 0.5f));  // no button yet: stored
  EXPECT_EQ(C->ProgressState, 2);
  EXPECT_FLOAT_EQ(C->ProgressValue, 0.5f);
  EXPECT_FALSE(F->Controller->SetTaskbarProgress(7, 0.5f));
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SendMessageW(Wnd(F), TaskbarButtonCreatedMessage, 0, 0);
  if (!C->TaskbarList) {
    CoUninitialize();
    GTEST_SKIP() << "no taskbar list object on this system";
  }
  EXPECT_TRUE(F->Controller->SetTaskbarProgress(2, 1.0f));
  C->TaskbarList.Reset();
  CoUninitialize();
}

TEST_F(WinFormTest, LayeredUpdateMakesTheWindowLayeredAndClickThroughAndKeepsOtherStyles) {
  TTestForm* F = MakeForm();
  F->SetBoundsRect({50, 50, 90, 80});
  F->Show();
  // Styles set by others: a drop target with a taskbar button of its own.
  constexpr LONG_PTR Foreign = WS_EX_ACCEPTFILES | WS_EX_APPWINDOW;
  const LONG_PTR Before = GetWindowLongPtrW(Wnd(F), GWL_EXSTYLE) | Foreign;
  SetWindowLongPtrW(Wnd(F), GWL_EXSTYLE, Before);
  ASSERT_EQ(GetWindowLongPtrW(Wnd(F), GWL_EXSTYLE) & Foreign, Foreign);
  RefPtr<TDibBitmap> B = CreateDibBitmap(40, 30, 32);
  B->FillRect({0, 0, 40, 30}, 0x80FF0000u);
  EXPECT_TRUE(F->Controller->UpdateLayered(B.Get(), 255));
  const LONG_PTR Ex = GetWindowLongPtrW(Wnd(F), GWL_EXSTYLE);
  EXPECT_NE(Ex & WS_EX_LAYERED, 0);
  EXPECT_NE(Ex & WS_EX_TRANSPARENT, 0);
  EXPECT_EQ(Ex & ~LONG_PTR(WS_EX_LAYERED | WS_EX_TRANSPARENT), Before);
}

TEST_F(WinFormTest, CursorsFromBitmapsAreCustomKinds) {
  RefPtr<TDibBitmap> B = CreateDibBitmap(32, 32, 32);
  B->FillRect({0, 0, 32, 32}, 0xFF00FF00u);
  RefPtr<TImage> Image = SysImageFromBitmap(B, u"cursor");
  const int32_t Kind = CursorKindFromImage(Image.Get(), TPoint{3, 4});
  ASSERT_GE(Kind, 1000);
  HCURSOR H = static_cast<HCURSOR>(CursorHandleOfKind(Kind));
  ASSERT_NE(H, nullptr);
  ICONINFO Info = {};
  ASSERT_TRUE(GetIconInfo(H, &Info));
  EXPECT_EQ(Info.xHotspot, 3u);
  EXPECT_EQ(Info.yHotspot, 4u);
  if (Info.hbmMask) DeleteObject(Info.hbmMask);
  if (Info.hbmColor) DeleteObject(Info.hbmColor);
  TTestForm* F = MakeForm();
  const POINT O = ShowAndFindClientOrigin(F);
  SetCursorPos(O.x + 20, O.y + 20);
  F->SetCursor(Kind);
  EXPECT_EQ(F->Cursor, Kind);
  SendMessageW(Wnd(F), WM_SETCURSOR, WPARAM(Wnd(F)), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), H);
  FreeCursors();
}

}  // namespace winform_test
}  // namespace app
