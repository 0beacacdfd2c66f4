// The control tree: insertion order, state inherited down the tree, sizes, focus, keyboard
// dispatch and navigation, event codes, tags, styles and the freeing of subtrees.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "controls/kvDrawFrameUtils.h"
#include "controls/kvFrameControls.h"
#include "controls/tests/FrameTestSupport.h"
#include "foundation/kxExceptions.h"

namespace app::testing {
namespace {

using kvDrawFrameUtils::TKeyboardData;
using Strings = std::vector<std::string>;

// Also names the child handed with codes 16 and 17 ("P:17:c1").
class TTreeRecorder : public TEventRecorder {
public:
  std::vector<TRefObject*> Data;  // the children handed with 16 and 17

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override {
    TEventRecorder::HandleEvent(Sender, Code, Data);
    if (auto* C = dynamic_cast<TFrameControl*>(Data); C && (Code == fc_ChildAdded || Code == fc_ChildRemoved)) {
      Events.back() += ":" + C->Name.ToString();
      this->Data.push_back(C);
    }
  }
};

class ControlTree : public FrameTest {
protected:
  RefPtr<TRecordingDevice> Dev;
  RefPtr<TLogControl> R;
  std::map<std::string, TLogControl*> C;  // by name

  void SetUp() override {
    FrameTest::SetUp();
    BeginDeferredFree();
    Dev = New<TRecordingDevice>();
    R = New<TLogControl>(TDrawFrame::CreateRoot(Dev).Detach(), u"R", TRect{0, 0, 300, 200});
    C["R"] = R.Get();
  }
  void TearDown() override {
    R.Reset();
    Dev.Reset();
    EndDeferredFree();
    FrameTest::TearDown();
  }
  TLogControl* Add(const std::string& Parent, const std::string& Name) {
    std::u16string W(Name.begin(), Name.end());
    return C[Name] = NewChildControl<TLogControl>(C.at(Parent), W, TRect{0, 0, 10, 10});
  }
  static Strings Names(const TFrameControl* P) {
    Strings S;
    for (const TFrameControl* Ch : P->Children) S.push_back(Ch->Name.ToString());
    return S;
  }
  TFrameControl* Deepest() {
    TFrameControl* F = R.Get();
    while (F->FocusedChild) F = F->FocusedChild;
    return F;
  }
};

TEST_F(ControlTree, ChildOrderFollowsTheFrameOrder) {
  Add("R", "c1");
  Add("R", "c2");
  // Directly on the parent's frame, before an existing child's frame: before that child.
  C["x"] = New<TLogControl>(R->Frame->AddFrameBefore(C["c2"]->Frame), u"x", TRect{}).Detach();
  EXPECT_EQ(Names(R), (Strings{"c1", "x", "c2"}));
  // Nested inside a frame that carries no control: appended.
  TDrawFrame* Holder = R->Frame->InsertFrame(0);
  C["y"] = New<TLogControl>(Holder->InsertFrame(0), u"y", TRect{}).Detach();
  EXPECT_EQ(Names(R), (Strings{"c1", "x", "c2", "y"}));
  // In front of every frame of the parent: first.
  C["z"] = New<TLogControl>(R->Frame->InsertFrame(0), u"z", TRect{}).Detach();
  EXPECT_EQ(Names(R), (Strings{"z", "c1", "x", "c2", "y"}));
  for (int32_t I = 0; I < R->ChildCount(); ++I) {
    EXPECT_EQ(R->GetChild(I)->Index, I);
    EXPECT_EQ(R->GetChild(I)->Parent, R.Get());
  }
  EXPECT_EQ(C["c1"]->NextSibling(), C["x"]);
  EXPECT_EQ(C["y"]->NextSibling(), nullptr);
  EXPECT_EQ(R->FirstChild(), C["z"]);
  EXPECT_EQ(R->GetChild(5), nullptr);
  EXPECT_EQ(R->GetChild(-1), nullptr);
  EXPECT_EQ(C["y"]->GetRoot(), R.Get());
  EXPECT_EQ(R->GetRoot(), R.Get());
  EXPECT_FALSE(R->InsertChild(7, C["y"]));
  EXPECT_FALSE(R->InsertChild(0, nullptr));
  EXPECT_EQ(R->RemoveChildAt(5), nullptr);
}

TEST_F(ControlTree, AddingAndRemovingIsAnnouncedOnTheParent) {
  auto Rec = New<TTreeRecorder>();
  Rec->Watch(R, {fc_ChildAdded, fc_ChildRemoved});
  TLogControl* A = Add("R", "a");
  TLogControl* B = Add("R", "b");
  Free(A);
  // Announced once the control exists as a whole (its own constructor named it).
  EXPECT_EQ(Rec->Events, (Strings{"R:16:a", "R:16:b", "R:17:a"}));
  EXPECT_EQ(Rec->Data, (std::vector<TRefObject*>{A, B, A}));
  EXPECT_EQ(Names(R), (Strings{"b"}));
  EXPECT_EQ(C["b"]->Index, 0);
}

TEST_F(ControlTree, AControlNeedsAFreeFrameAndARootControlAbove) {
  RefPtr<TDrawFrame> Bare = TDrawFrame::CreateRoot(Dev);
  TDrawFrame* F = Bare->InsertFrame(0);
  try {
    New<TLogControl>(F, u"n", TRect{});
    FAIL();
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(E.Message.find(u"No root control"), std::u16string::npos) << ExceptionTextToUtf8(E.Message);
  }
  EXPECT_EQ(F->Handler, nullptr);
  EXPECT_EQ(Bare->Count(), 1);
  EXPECT_THROW(New<TLogControl>(nullptr, u"n", TRect{}), EAssertionFailed);
  EXPECT_THROW(New<TLogControl>(R->Frame, u"n", TRect{}), EAssertionFailed);  // has a handler
  // A frame without parent is a root and needs no control above it.
  RefPtr<TLogControl> Root2 = New<TLogControl>(Bare.Detach(), u"r2", TRect{});
  EXPECT_EQ(Root2->Parent, nullptr);
  EXPECT_EQ(Root2->Index, -1);
}

TEST_F(ControlTree, SizesAreNeverNegativeAndAnUnchangedSizeFiresNothing) {
  TLogControl* X = Add("R", "x");
  auto Rec = New<TEventRecorder>();
  Rec->Watch(X, {fc_Resizing, fc_Resized});
  struct Case {
    int32_t W, H;
    int32_t ExpW, ExpH;
    bool Fires;
  };
  const Case Cases[] = {
      {-5, 7, 0, 7, true}, {0, 7, 0, 7, false}, {-1, 7, 0, 7, false}, {3, -1, 3, 0, true}, {3, 0, 3, 0, false},
      {40, 20, 40, 20, true},
  };
  for (const Case& K : Cases) {
    Rec->Events.clear();
    X->SetSize(K.W, K.H);
    EXPECT_EQ(X->Width, K.ExpW);
    EXPECT_EQ(X->Height, K.ExpH);
    EXPECT_EQ(Rec->Events, K.Fires ? (Strings{"x:7", "x:8"}) : Strings{}) << K.W << "x" << K.H;
  }
  X->SetBoundsRect({5, 6, 15, 26});
  EXPECT_EQ(X->GetBoundsRect(), (TRect{5, 6, 15, 26}));
  EXPECT_EQ(X->GetPosition(), (TPoint{5, 6}));
  EXPECT_EQ(X->AutoSize(PreferredWidthSentinel), 20);  // the preferred width is the width
  EXPECT_EQ(X->AutoSize(30), 20);
  EXPECT_EQ(X->Width, 30);
  // The device places the root's (0, 0) at (1000, 500) on the screen.
  R->SetPosition(2, 3);
  EXPECT_EQ(X->ClientToScreen(1, 1), (TPoint{1008, 510}));
  EXPECT_EQ(X->ScreenToClient(1008, 510), (TPoint{1, 1}));
}

TEST_F(ControlTree, DisablingAPanelReachesOnlyDescendantsThatInherit) {
  Add("R", "p");
  Add("p", "c1");
  Add("p", "c2")->SetEnabledState(1);
  Add("p", "c3");
  Add("c3", "g");
  Add("p", "c4")->SetEnabledState(2);
  Add("c2", "h");  // inherits from c2, which keeps its own state
  auto Rec = New<TEventRecorder>();
  for (const char* N : {"p", "c1", "c2", "c3", "g", "c4", "h"}) Rec->Watch(C[N], {fc_EnabledChanged});
  C["p"]->SetEnabled(false);
  EXPECT_EQ(Rec->Events, (Strings{"p:6", "c1:6", "c3:6", "g:6"}));
  const std::map<std::string, bool> Enabled{{"p", false}, {"c1", false}, {"c2", true}, {"c3", false},
                                            {"g", false}, {"c4", false}, {"h", true}};
  for (const auto& [N, E] : Enabled) EXPECT_EQ(C[N]->IsEnabled(), E) << N;
  Rec->Events.clear();
  C["p"]->SetEnabled(false);  // the same state: nothing
  C["c1"]->SetEnabledState(3);  // another disabled value: still disabled, no change heard
  EXPECT_TRUE(Rec->Events.empty());
  C["p"]->SetEnabled(true);
  EXPECT_EQ(Rec->Events, (Strings{"p:6", "c3:6", "g:6"}));
}

TEST_F(ControlTree, FreeingAParentAnnouncesEveryChildAndLeavesNoneWithAParent) {
  Add("R", "p");
  Add("p", "c1");
  Add("p", "c2");
  Add("c2", "g");
  auto Rec = New<TTreeRecorder>();
  Rec->Watch(R, {fc_ChildRemoved});
  for (const char* N : {"p", "c1", "c2", "g"}) Rec->Watch(C[N], {fc_Disposing, fc_ChildRemoved});
  C["c2"]->SetFocus();
  Free(C["p"]);
  EXPECT_EQ(Rec->Events, (Strings{"p:0", "p:17:c1", "c1:0", "p:17:c2", "c2:0", "c2:17:g", "g:0", "R:17:p"}));
  // Disposed, not yet released: the memory waits for the bracket.
  for (const char* N : {"p", "c1", "c2", "g"}) {
    EXPECT_EQ(C[N]->Parent, nullptr) << N;
    EXPECT_EQ(C[N]->Index, -1) << N;
    EXPECT_EQ(C[N]->Frame, nullptr) << N;
    EXPECT_TRUE(C[N]->FreePending) << N;
  }
  EXPECT_EQ(R->ChildCount(), 0);
  EXPECT_EQ(R->FocusedChild, nullptr);
  EXPECT_EQ(R->Frame->Count(), 0);
}

// ---------------------------------------------------------------------------------------------
// Focus and keys

TEST_F(ControlTree, FocusRunsAlongTheChainOfFocusedChildren) {
  Add("R", "p");
  Add("p", "p1");
  Add("R", "a");
  auto Rec = New<TEventRecorder>();
  for (const char* N : {"R", "p", "p1", "a"})
    Rec->Watch(C[N], {fc_BecameFocusedChild, fc_LeftFocusedChild, fc_FocusChanged, fc_FocusedChildChanged,
                      fc_FocusedChildChanging});
  C["p1"]->SetFocus();
  EXPECT_EQ(Rec->Events, (Strings{"p:19", "p1:3", "p:18", "R:19", "p:3", "R:18", "R:5", "p:5", "p1:5"}));
  EXPECT_TRUE(C["p1"]->Focused);
  Rec->Events.clear();
  C["a"]->SetFocus();
  EXPECT_EQ(Rec->Events, (Strings{"R:19", "p:4", "p:5", "p1:5", "a:3", "a:5", "R:18"}));
  EXPECT_FALSE(C["p"]->Focused);
  EXPECT_FALSE(C["p1"]->Focused);
  EXPECT_EQ(C["p"]->FocusedChild, C["p1"]);  // the path below p is kept for its return
  Rec->Events.clear();
  C["a"]->SetFocus();
  EXPECT_TRUE(Rec->Events.empty());
  // Only direct children can be focused children.
  R->SetFocusedChild(C["p1"]);
  EXPECT_EQ(R->FocusedChild, C["a"]);
  // Removing the focused child clears the field.
  Free(C["a"]);
  EXPECT_EQ(R->FocusedChild, nullptr);
}

TEST_F(ControlTree, KeysReachTheDeepestFocusedControlAndClimbWhileUnhandled) {
  Add("R", "p");
  Add("p", "p1");
  C["p1"]->SetFocus();
  auto Rec = New<TEventRecorder>();
  for (const char* N : {"R", "p", "p1"}) Rec->Watch(C[N], {fc_KeyEvent, fc_UnhandledKey});
  auto Key = New<TKeyboardData>();
  Key->Key = u'A';
  Key->Kind = kk_Char;
  DispatchKey(R, Key);
  EXPECT_EQ(Rec->Events, (Strings{"p1:14", "p1:15", "p:15", "R:15"}));
  EXPECT_FALSE(Key->Handled);
  // A control that takes the key on the way up stops it there.
  struct TTaker : TEventHandler {
    void HandleEvent(TRefObject*, int32_t, TRefObject* D) override { static_cast<TKeyboardData*>(D)->Handled = true; }
  };
  auto Taker = New<TTaker>();
  C["p"]->GetEvents()->Subscribe(fc_UnhandledKey, Taker);
  Rec->Events.clear();
  Key->Handled = false;
  DispatchKey(R, Key);
  EXPECT_TRUE(Key->Handled);
  EXPECT_EQ(Rec->Events, (Strings{"p1:14", "p1:15", "p:15"}));
}

// R holds a, b (Tab only), p (not focusable) with p1, p2 (disabled) and c (hidden), then d.
class Navigation : public ControlTree {
protected:
  // Navigation kind per control; 3 when absent.
  class TNavControl : public TLogControl {
  public:
    uint32_t Kind = 3;
    using TLogControl::TLogControl;
    uint32_t GetNavigationKind() override { return Kind; }
  };

  void SetUp() override {
    ControlTree::SetUp();
    for (auto [Parent, Name] : {std::pair{"R", "a"}, {"R", "b"}, {"R", "p"}, {"p", "p1"}, {"p", "p2"}, {"p", "c"},
                                {"R", "d"}}) {
      std::u16string W(Name, Name + std::strlen(Name));
      auto* N = NewChildControl<TNavControl>(C.at(Parent), W, TRect{0, 0, 10, 10});
      N->SetFocusable(std::string(Name) != "p");
      C[Name] = N;
    }
    static_cast<TNavControl*>(C["b"])->Kind = 1;
    C["p2"]->SetEnabled(false);
    C["c"]->SetVisible(false);
  }
};

TEST_F(Navigation, TabShiftTabAndArrowsMoveTheFocusAmongEligibleControls) {
  struct Case {
    const char* From;  // null: nothing focused yet
    uint16_t Key;
    uint8_t Kind;
    uint8_t Shift;
    const char* To;
    bool Handled;
  };
  const Case Cases[] = {
      {"a", 9, kk_Char, 0, "b", true},
      {"d", 9, kk_Char, 0, "a", true},  // wraps to the first
      {"a", 9, kk_Char, ss_Shift, "d", true},  // wraps to the last
      {"p1", 9, kk_Char, ss_Shift, "b", true},
      {"p1", 9, kk_Char, 0, "d", true},  // skips the disabled and the hidden control
      {"b", 39, kk_Down, 0, "p1", true},
      {"a", 40, kk_Down, 0, "p1", true},  // b is not reachable by arrows
      {"p1", 38, kk_Down, 0, "a", true},
      {"a", 37, kk_Down, 0, "d", true},
      {"a", 40, kk_Down, ss_Ctrl, "p1", true},
      {nullptr, 9, kk_Char, 0, "a", true},
      {"a", 9, kk_Char, ss_Ctrl, "a", false},  // Ctrl+Tab is no navigation
      {"a", 9, kk_Char, ss_Alt | ss_Shift, "a", false},
      {"a", 9, kk_Down, 0, "a", false},  // only the Tab character navigates
      {"a", 40, kk_Up, 0, "a", false},
  };
  for (const Case& K : Cases) {
    if (K.From) {
      C[K.From]->SetFocus();
    } else {
      R->SetFocusedChild(nullptr);
      R->SetFocused(false);
    }
    auto Key = New<TKeyboardData>();
    Key->Key = K.Key;
    Key->Kind = K.Kind;
    Key->Shift = K.Shift;
    DispatchKey(R, Key);
    const std::string Where = std::string(K.From ? K.From : "-") + " key " + std::to_string(K.Key);
    EXPECT_EQ(Deepest()->Name.ToString(), K.To) << Where;
    EXPECT_EQ(Key->Handled, K.Handled) << Where;
    EXPECT_TRUE(Deepest()->Focused) << Where;
  }
}

TEST_F(Navigation, NavigationDropsTheFocusPathBelowTheFoundControl) {
  Add("p1", "inner")->SetFocusable(true);
  C["inner"]->SetFocus();
  C["a"]->SetFocus();
  auto Key = New<TKeyboardData>();
  Key->Key = 9;
  Key->Kind = kk_Char;
  Key->Shift = ss_Shift;
  C["d"]->SetFocus();
  DispatchKey(R, Key);  // back from d: the last eligible before it is inner
  EXPECT_EQ(Deepest(), C["inner"]);
  C["p1"]->SetFocus();
  C["d"]->SetFocus();
  Key->Handled = false;
  C["inner"]->SetFocusable(false);
  DispatchKey(R, Key);
  EXPECT_EQ(Deepest(), C["p1"]);
  EXPECT_EQ(C["p1"]->FocusedChild, nullptr);
}

TEST_F(ControlTree, TabIsHandledWhenNoControlIsEligible) {
  Add("R", "a");
  Add("R", "b")->SetFocusable(true);
  C["b"]->SetVisible(false);
  auto Key = New<TKeyboardData>();
  Key->Key = 9;
  Key->Kind = kk_Char;
  DispatchKey(R, Key);
  EXPECT_TRUE(Key->Handled);
  EXPECT_EQ(R->FocusedChild, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Tags, names, styles, fonts

class TTagA : public TRefObject {};
class TTagB : public TRefObject {};
class TTagA2 : public TTagA {};

TEST_F(ControlTree, TagsAreFoundByClassAndGoWithTheControl) {
  TLogControl* X = Add("R", "x");
  EXPECT_EQ(X->FindTag<TTagA>(), nullptr);
  EXPECT_EQ(X->Events, nullptr);
  TTagA2* T = New<TTagA2>().Detach();
  X->GetTags()->Add(T);
  X->GetTags()->Add(New<TTagB>().Detach());
  EXPECT_NE(X->Events, nullptr);
  EXPECT_EQ(X->FindTag<TTagA>(), T);
  EXPECT_EQ(X->FindTag<TTagA2>(), T);
  EXPECT_NE(X->FindTag<TTagB>(), nullptr);
  Free(X);  // the leak check sees the tags released
}

TEST_F(ControlTree, NamesAreKeptAsUtf8) {
  TLogControl* X = Add("R", "x");
  X->SetName(u"Ok\u00e9\u4e2d");
  EXPECT_EQ(X->Name.ToString(), "Ok\xc3\xa9\xe4\xb8\xad");
  EXPECT_EQ(X->GetName(), u"Ok\u00e9\u4e2d");
  EXPECT_EQ(PCharLength(nullptr), 0);
  EXPECT_EQ(PCharLength("abc"), 3);
  EXPECT_EQ(MakeRect(1, 2, 3, 4), (TRect{1, 2, 3, 4}));
}

// A root that hands its tree a style sheet, as the root control of a form does.
class TStyledRoot : public TLogControl {
public:
  RefPtr<TControlStyles> Styles = New<TControlStyles>();
  using TLogControl::TLogControl;
  TControlStyles* GetControlStyles() override { return Styles; }
};

// Keeps its own font: the font change stops at it.
class TOwnFont : public TLogControl {
public:
  using TLogControl::TLogControl;
  void ParentFontChanged(bool& Propagate) override {
    Log().push_back(Name.ToString() + ":font");
    Propagate = false;
  }
};
class TFontLogger : public TLogControl {
public:
  using TLogControl::TLogControl;
  void ParentFontChanged(bool&) override { Log().push_back(Name.ToString() + ":font"); }
};

TEST_F(FrameTest, StylesFontsAndScalingComeFromTheRoot) {
  BeginDeferredFree();
  auto Dev = New<TRecordingDevice>();
  RefPtr<TStyledRoot> Root = New<TStyledRoot>(TDrawFrame::CreateRoot(Dev).Detach(), u"R", TRect{});
  Root->Styles->Font.Name = u"Tahoma";
  Root->Styles->Font.Size = 8;
  Root->Styles->ScaleFactorX = 1.5;
  Root->Styles->ScaleFactorY = 1.25;
  auto* Own = NewChildControl<TOwnFont>(Root.Get(), u"own", TRect{});
  auto* Plain = NewChildControl<TFontLogger>(Root.Get(), u"plain", TRect{});
  NewChildControl<TFontLogger>(Own, u"under-own", TRect{});
  auto* Deep = NewChildControl<TFontLogger>(Plain, u"under-plain", TRect{});
  TFontParams F;
  Deep->GetFontParams(F);
  EXPECT_EQ(F.Name, u"Tahoma");
  EXPECT_EQ(F.Size, 8);
  EXPECT_EQ(Deep->GetControlStyles(), Root->Styles.Get());
  // Rounded to the nearest, ties to even.
  const std::pair<int32_t, int32_t> X[] = {{10, 15}, {5, 8}, {3, 4}, {-3, -4}, {0, 0}};
  for (auto [V, E] : X) EXPECT_EQ(Deep->ScaleX(V), E) << V;
  EXPECT_EQ(Deep->ScaleY(2), 2);  // 2.5
  EXPECT_EQ(Deep->ScaleY(6), 8);  // 7.5
  Log().clear();
  Root->NotifyChildrenFontChanged();
  EXPECT_EQ(Log(), (Strings{"own:font", "plain:font", "under-plain:font"}));
  // Without a style sheet the scale is 1.
  TFrameControl* Bare = Own->Children[0];
  Root->Styles.Reset();
  EXPECT_EQ(Bare->ScaleX(7), 7);
  Root.Reset();
  EndDeferredFree();
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(ControlTree, ExceptionWhileDisposingStillUnlinksTheControl) {
  TLogControl* X = Add("R", "x");
  Add("x", "kid");
  struct TThrower : TEventHandler {
    void HandleEvent(TRefObject*, int32_t, TRefObject*) override { throw Exception(u"subscriber failed"); }
  };
  auto Thrower = New<TThrower>();
  X->GetEvents()->Subscribe(fc_Disposing, Thrower);
  std::u16string Inner;
  try {
    Free(X);
    FAIL();
  } catch (const EAssertionFailed& E) {
    // The object root names the failed clean-up; ours is the nested one.
    try {
      std::rethrow_if_nested(E);
      Inner = E.Message;
    } catch (const EAssertionFailed& N) {
      Inner = N.Message;
    }
  }
  EXPECT_NE(Inner.find(u"Exception at FrameControl disposing TLogControl"), std::u16string::npos)
      << ExceptionTextToUtf8(Inner);
  EXPECT_EQ(R->ChildCount(), 0);
  EXPECT_EQ(R->Frame->Count(), 0);
  EXPECT_EQ(C["kid"]->Parent, nullptr);
  EXPECT_EQ(Thrower->FirstTable, nullptr);  // the event list went, with the subscription
  CheckLeaks = false;  // whether the root frees an object whose clean-up failed is its own business
}

// Creates an inner part, then fails, as a composite control's constructor might.
class TFailingComposite : public TLogControl {
public:
  TFailingComposite(TDrawFrame* F) : TLogControl(F, u"bad", TRect{0, 0, 5, 5}) {
    NewChildControl<TLogControl>(this, u"part", TRect{0, 0, 1, 1});
    throw Exception(u"no resources");
  }
};

TEST_F(ControlTree, AFailedSubclassConstructorLeavesNothingBehind) {
  Add("R", "before");
  auto Rec = New<TTreeRecorder>();
  Rec->Watch(R, {fc_ChildAdded, fc_ChildRemoved});
  EXPECT_THROW(New<TFailingComposite>(R->CreateChildFrame()), Exception);
  EXPECT_TRUE(Rec->Events.empty());
  EXPECT_EQ(Names(R), (Strings{"before"}));
  EXPECT_EQ(R->Frame->Count(), 1);
  Add("R", "after");
  EXPECT_EQ(Names(R), (Strings{"before", "after"}));
}

TEST_F(ControlTree, ChangedClickAndVisibilityAreAnnounced) {
  TLogControl* X = Add("R", "x");
  auto Rec = New<TEventRecorder>();
  Rec->Watch(X, {fc_Changed, fc_Click, fc_VisibleChanged, fc_MouseLeave, fc_Tick});
  X->Changed(nullptr);
  X->Click();
  X->SetVisible(false);
  X->SetVisible(false);
  EXPECT_FALSE(X->IsShown());
  X->SetVisible(true);
  EXPECT_TRUE(X->IsShown());
  X->MouseLeave();
  X->Tick();
  EXPECT_EQ(Rec->Events, (Strings{"x:1", "x:13", "x:20", "x:20", "x:12", "x:2"}));
  EXPECT_FALSE(X->GetFocusable());
  EXPECT_EQ(X->GetNavigationKind(), 3u);
  EXPECT_EQ(X->Baseline, -1);
  TRect U = ZeroRect;
  X->SetSize(4, 3);
  X->UnionUpdateRect(U);
  EXPECT_EQ(U, (TRect{0, 0, 4, 3}));
}

}  // namespace
}  // namespace app::testing
