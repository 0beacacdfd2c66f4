// Forms without a window: setters fall back to form updates, and listeners see the form's own
// event order; the modal loop runs on the test application.
#include "winapp/kvForms.h"

#include <gtest/gtest.h>

#include <string>

#include "winapp/tests/FormTestSupport.h"
#include "winapp/tests/TestQueue.h"

namespace app {
namespace forms_test {

using testsupport::MakeNoWindowController;
using testsupport::TNoWindowController;
using testsupport::TTestApplication;


// Drives forms whose controller has no window and compares the events they send, written as
// strings such as "23;8;7;", with the order expected. The fixture gives each test a new form and a
// listener subscribed to ids 0 to 23; the form records its own resize calls in a separate log. The
// listener can also answer an event by changing the data it receives, which is how keys, bounds
// and wheel claims travel back. The modal tests create an application first and queue a call
// before entering ShowModal, because that queued call is what ends the loop.
class TTestForm : public TKvForm {
public:
  std::string* Log;
  explicit TTestForm(std::string* ALog) : TKvForm(&MakeNoWindowController), Log(ALog) {}
  void Resized() override { *Log += "R;"; }
};

// Writes "event id;" for every event it is subscribed to, and can change what it receives.
class TListener : public TEventHandler {
public:
  std::string Log;
  bool ConsumeKeys = false;
  // Read only while Adjust is true.
  TRect AdjustTo;
  bool Adjust = false;
  // Null means the listener makes no claim. Otherwise only the address matters, as the identity of
  // the claimer.
  void* ClaimAs = nullptr;
  // The tag decides the real type of Data, so each cast stands behind its own tag test. The id is
  // logged before the data is changed, so a consumed key still appears in the log.
  void HandleEvent(TRefObject*, int32_t Tag, TRefObject* Data) override {
    Log += std::to_string(Tag) + ";";
    if (Tag == fe_Key && ConsumeKeys) static_cast<TKeybordData*>(Data)->Key = 0;
    if (Tag == fe_AdjustBounds && Adjust) static_cast<TAdjustBoundsData*>(Data)->Rect = AdjustTo;
    if (Tag == fe_Wheel && ClaimAs) ClaimInputRecord(static_cast<TMouseWheelData*>(Data)->Wheel.Claimer, ClaimAs);
  }
};

class FormsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The default colour is set by a free function and not through a form, so it is cleared before
    // the form is made. A colour left over from elsewhere could otherwise break the check for
    // opaque white.
    ClearDefaultFormColor();
    Form = New<TTestForm>(&FormLog);
    L = New<TListener>();
    // An event with an id above 23 would not reach the log, so the upper bound has to grow with
    // the event ids.
    for (int32_t Id = 0; Id <= 23; ++Id) Form->Events->Subscribe(Id, L.Get());
  }
  void TearDown() override {
    // The form goes first: its destruction sends event 0, and the fixture's reference still keeps
    // the listener alive at that moment.
    Form.Reset();
    L.Reset();
  }
  // The unchecked cast relies on TTestForm handing MakeNoWindowController to its base class.
  TNoWindowController* Ctl() { return static_cast<TNoWindowController*>(Form->Controller.Get()); }
  std::string FormLog;
  RefPtr<TTestForm> Form;
  RefPtr<TListener> L;
};

TEST_F(FormsTest, StartsHiddenWithTheControllersBoundsAndDefaults) {
  // Left, top, right, bottom: a form 300 wide and 200 high. The point test further down depends on
  // the same numbers.
  EXPECT_EQ(Form->Bounds, (TRect{10, 20, 310, 220}));
  EXPECT_FALSE(Form->Visible);
  EXPECT_EQ(Form->BorderStyle, 1);
  EXPECT_EQ(Form->BorderIcons, 7);
  EXPECT_EQ(Form->BackgroundColor, 0xFFFFFFFFu);  // no default colour set: opaque white
  EXPECT_EQ(FirstForm(), Form.Get());
  EXPECT_EQ(FindFormByHandle(nullptr), Form.Get());
}

TEST_F(FormsTest, FormListHoldsTheLivingFormsNewestFirst) {
  const int32_t Before = FormCount();
  // Declared before the form that writes to it through a pointer, so it is destroyed after that
  // form.
  std::string Log2;
  RefPtr<TTestForm> Second = New<TTestForm>(&Log2);
  EXPECT_EQ(FormCount(), Before + 1);
  EXPECT_EQ(FirstForm(), Second.Get());
  EXPECT_EQ(NextForm(Second.Get()), Form.Get());
  RefPtr<TListener> L2 = New<TListener>();
  Second->Events->Subscribe(fe_Destroyed, L2.Get());
  // Drops the only reference, so the form is destroyed inside this call and the event is already
  // in the log on the next line.
  Second.Reset();
  EXPECT_EQ(L2->Log, "0;");
  EXPECT_EQ(FormCount(), Before);
  EXPECT_EQ(FirstForm(), Form.Get());
}

TEST_F(FormsTest, SettersWithoutWindowApplyAndNotifyOnlyRealChanges) {
  struct TCase {
    void (*Set)(TKvForm*);
    std::string Events;
  };
  // The rows run in order on one form, so each starts from the state the rows before it left. The
  // second "Hello" is silent because the first has set it, border style 1 is silent because the
  // form starts with it, and Hide sends 6 only because SetVisible(true) came earlier. Moving a row
  // can change what is expected.
  const TCase Cases[] = {
      {[](TKvForm* F) { F->SetCaption(u"Hello"); }, "3;"},
      {[](TKvForm* F) { F->SetCaption(u"Hello"); }, ""},
      {[](TKvForm* F) { F->SetCursor(3); }, "5;"},
      {[](TKvForm* F) { F->SetVisible(true); }, "6;"},
      {[](TKvForm* F) { F->SetShowInTaskbar(true); }, "9;"},
      {[](TKvForm* F) { F->SetStayOnTop(true); }, "10;"},
      {[](TKvForm* F) { F->SetWindowState(2); }, "11;"},
      {[](TKvForm* F) { F->SetBorderStyle(1); }, ""},
      {[](TKvForm* F) { F->SetBorderStyle(4); }, "12;"},
      {[](TKvForm* F) { F->SetBorderIcons(1); }, "13;"},
      {[](TKvForm* F) { F->Hide(); }, "6;"},
  };
  for (const TCase& C : Cases) {
    L->Log.clear();
    C.Set(Form.Get());
    EXPECT_EQ(L->Log, C.Events);
  }
  EXPECT_EQ(Form->Caption, u"Hello");
  EXPECT_EQ(Form->Cursor, 3);
  EXPECT_FALSE(Form->Visible);
  EXPECT_TRUE(Form->StayOnTop);
  EXPECT_EQ(Form->WindowState, 2);
  EXPECT_EQ(Form->BorderStyle, 4);
  EXPECT_EQ(Form->BorderIcons, 1);
}

TEST_F(FormsTest, SetBoundsRectAdjustsThenReportsSizeBeforePosition) {
  L->Adjust = true;
  L->AdjustTo = {100, 50, 500, 350};
  // The listener replaces the requested 10 by 10 rectangle during event 23, before anything is
  // applied. The form ends up at 100, 50 with a width of 500 - 100 = 400 and a height of 350 - 50
  // = 300, and Resized runs once.
  Form->SetBoundsRect({0, 0, 10, 10});
  EXPECT_EQ(L->Log, "23;8;7;");
  EXPECT_EQ(FormLog, "R;");
  EXPECT_EQ(Form->Bounds, (TRect{100, 50, 500, 350}));
  EXPECT_EQ(Form->GetWidth(), 400);
  EXPECT_EQ(Form->GetHeight(), 300);
}

TEST_F(FormsTest, BatchAppliesAllBeforeNotifyingInOrder) {
  // The listener of the first notification already sees the last record's value.
  class TProbe : public TEventHandler {
  public:
    TKvForm* F = nullptr;
    std::u16string SeenCaption;
    void HandleEvent(TRefObject*, int32_t, TRefObject*) override { SeenCaption = F->Caption; }
  };
  RefPtr<TProbe> P = New<TProbe>();
  P->F = Form.Get();
  // Event 6 belongs to the first record and the caption to the third. If records were applied and
  // reported one at a time, the probe would still see the old caption here.
  Form->Events->Subscribe(6, P.Get());
  TFormUpdate U[3];
  U[0].Kind = fu_Visible;
  U[0].Visible = true;
  U[1].Kind = fu_Cursor;  // unchanged: 0
  U[2].Kind = fu_Caption;
  U[2].Caption = u"Late";
  // The cursor record equals the current value, so no 5 stands between 6 and 3.
  Form->ApplyUpdates(U);
  EXPECT_EQ(L->Log, "6;3;");
  EXPECT_EQ(P->SeenCaption, u"Late");
  // An empty batch is refused by an assertion, and so are the two kinds tried below.
  EXPECT_THROW(Form->ApplyUpdates({}), EAssertionFailed);
  TFormUpdate Bad;
  Bad.Kind = fu_Capture;
  EXPECT_THROW(Form->ApplyUpdate(Bad), EAssertionFailed);
  Bad.Kind = 13;
  EXPECT_THROW(Form->ApplyUpdate(Bad), EAssertionFailed);
}

TEST_F(FormsTest, ActivationGoesToTheModalChild) {
  std::string Log2;
  RefPtr<TTestForm> Child = New<TTestForm>(&Log2);
  // The link is set by hand, so the redirection can be checked without running a modal loop.
  Form->Controller->ModalChild = Child->Controller.Get();
  TFormUpdate U;
  U.Kind = fu_Activate;
  // The child is activated and flashed instead, while this form stays inactive and sends nothing.
  Form->ApplyUpdate(U);
  EXPECT_FALSE(Form->Active);
  EXPECT_EQ(L->Log, "");
  auto* C = static_cast<TNoWindowController*>(Child->Controller.Get());
  EXPECT_EQ(C->Activated, 1);
  EXPECT_EQ(C->Flashed, 1);
  EXPECT_TRUE(Child->Active);
  Form->Close();  // refused while the modal child exists
  EXPECT_EQ(Ctl()->Closed, 0);
  // With the link gone the very same record activates the form itself, and Close reaches the
  // controller.
  Form->Controller->ModalChild = nullptr;
  Form->ApplyUpdate(U);
  EXPECT_TRUE(Form->Active);
  EXPECT_EQ(L->Log, "1;");
  U.Kind = fu_Deactivate;
  Form->ApplyUpdate(U);
  // The form is already inactive, so the repeated record adds no second "2;".
  Form->ApplyUpdate(U);
  EXPECT_EQ(L->Log, "1;2;");
  Form->Close();
  EXPECT_EQ(Ctl()->Closed, 1);
}

TEST_F(FormsTest, KeyListenerConsumesByClearingTheKey) {
  uint16_t Key = 65;
  // Key is passed by reference. An untouched key comes back as 65, while a consumed one comes back
  // as 0 to tell the caller.
  Form->DoKey(8, Key, 1);
  EXPECT_EQ(Key, 65);
  EXPECT_EQ(Form->KeyboardData->Shift, 8);
  L->ConsumeKeys = true;
  Form->DoKey(0, Key, 1);
  EXPECT_EQ(Key, 0);
  EXPECT_EQ(L->Log, "20;20;");
}

TEST_F(FormsTest, MouseAndWheelReachListenersAndTheClaimComesBack) {
  Form->DoMouse(0x10, 5, 6, TMouseButton::Left, TMouseKind::Down);
  EXPECT_EQ(Form->MouseData->X, 5);
  EXPECT_EQ(Form->MouseData->Button, TMouseButton::Left);
  // Only the addresses of these two are used, as claimer identities.
  int32_t Me = 0, Other = 0;
  TWheelRecord W = NewWheelRecord(1, 0, nullptr);
  L->ClaimAs = &Other;
  EXPECT_TRUE(Form->DoMouseWheel(0, 1, 2, W));  // the caller (no claimer) always may go on
  EXPECT_EQ(W.Claimer, &Other);
  TWheelRecord W2 = NewWheelRecord(1, 0, &Me);
  EXPECT_TRUE(Form->DoMouseWheel(0, 1, 2, W2));  // already the caller's: the listener cannot take it
  EXPECT_EQ(W2.Claimer, &Me);
  EXPECT_EQ(L->Log, "21;22;22;");
}

TEST_F(FormsTest, ContainsPointUsesTheClientRectangle) {
  // The left and top edges belong to the rectangle, the right and bottom edges do not: 309, 219 is
  // the last point inside bounds that end at 310, 220.
  EXPECT_TRUE(Form->ContainsPoint({10, 20}));
  EXPECT_TRUE(Form->ContainsPoint({309, 219}));
  EXPECT_FALSE(Form->ContainsPoint({310, 20}));
  EXPECT_FALSE(Form->ContainsPoint({9, 20}));
}

// --- the modal loop ---------------------------------------------------------------------

struct TModalScript {
  TKvForm* Form = nullptr;
  bool Terminate = false;
  // Runs from the queue while ShowModal is looping, and ends the loop in one of two ways. Form is
  // not touched when Terminate is set.
  void Run(TRefObject*, int32_t, TRefObject*) {
    if (Terminate) Application->Terminate();
    else Form->Hide();
  }
};

class ModalTest : public FormsTest {
protected:
  // The application exists before the form does, and TearDown goes the other way round: form and
  // listener first, then the application.
  void SetUp() override {
    App = New<TTestApplication>();
    FormsTest::SetUp();
  }
  void TearDown() override {
    FormsTest::TearDown();
    App->Finalize();
    App.Reset();
  }
  RefPtr<TTestApplication> App;
};

TEST_F(ModalTest, LoopRunsUntilHiddenThenActivatesTheOwner) {
  std::string Log2;
  RefPtr<TTestForm> Dialog = New<TTestForm>(&Log2);
  TModalScript S{Dialog.Get(), false};
  // Queued beforehand because ShowModal returns only when its loop has ended. The bound call keeps
  // a pointer to S, so S has to live until the loop has run it.
  TApplication::QueueCall(BindMethod<&TModalScript::Run>(&S), nullptr, 0, nullptr);
  Dialog->ShowModal(Form.Get());
  EXPECT_FALSE(Dialog->Visible);
  EXPECT_EQ(Form->Controller->ModalChild, nullptr);
  EXPECT_EQ(Ctl()->Activated, 1);
  EXPECT_TRUE(Form->Active);
}

TEST_F(ModalTest, LoopEndsWhenTheApplicationTerminatesAndRefusesASecondChild) {
  std::string Log2, Log3;
  RefPtr<TTestForm> Dialog = New<TTestForm>(&Log2);
  RefPtr<TTestForm> Other = New<TTestForm>(&Log3);
  struct TNested {
    TKvForm* Other;
    TKvForm* Owner;
    bool OtherShown = false;
    // Executed by Dialog's own loop, so the owner already has a modal child when Other asks for
    // the same owner.
    void Run(TRefObject*, int32_t, TRefObject*) {
      Other->ShowModal(Owner);  // the owner already has a modal child: returns at once
      // Taken at once, before the termination can influence the result.
      OtherShown = Other->Visible;
      Application->Terminate();
    }
  } N{Other.Get(), Form.Get()};
  TApplication::QueueCall(BindMethod<&TNested::Run>(&N), nullptr, 0, nullptr);
  Dialog->ShowModal(Form.Get());
  EXPECT_FALSE(N.OtherShown);
  EXPECT_TRUE(Dialog->Visible);  // still shown: the loop ended on termination
  EXPECT_EQ(Form->Controller->ModalChild, nullptr);
  Dialog->ShowModal(Form.Get());  // already visible: nothing
  // Still 1 from the first ShowModal; the call on the visible dialog did not activate the owner
  // again.
  EXPECT_EQ(Ctl()->Activated, 1);
}

}  // namespace forms_test
}  // namespace app
