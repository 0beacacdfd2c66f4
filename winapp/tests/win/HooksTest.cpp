// The hook manager: private message ids and the order and safety of hook calls.
#include "winapp/win/winHooks.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/kxThreads2.h"

namespace app {
namespace hooks_test {

// A bare ref-counted object that stands in for the window whose hooks are registered; no real HWND
// is needed, so dispatches pass null for it.
class TOwnerObj : public TRefObject {};

// Each hook appends its own tag to Log, so a test checks which hooks ran, and in what order, by
// comparing one string. Message ids appear in decimal: 0x0100 is logged as 256. M and Window are
// borrowed pointers that the fixture fills in SetUp.
struct THookLog {
  std::string Log;
  THookManager* M = nullptr;
  TRefObject* Window = nullptr;
  bool RemoveSelf = false;
  void First(HWND, TMessageRec* Msg, bool*) { Log += "1:" + std::to_string(Msg->Message) + ";"; }
  // Marks the message handled and leaves 77 in the record, so a later "post77" proves that the
  // post hook got the same record.
  void Second(HWND, TMessageRec* Msg, bool* Handled) {
    Log += "2:" + std::to_string(Msg->Message) + ";";
    *Handled = true;
    Msg->Result = 77;
  }
  // Removes itself while the dispatch that called it is still running. Removal looks for an equal
  // delegate, so the same method and object are bound again here.
  void SelfRemover(HWND, TMessageRec* Msg, bool*) {
    Log += "S;";
    if (RemoveSelf) {
      const uint32_t Ids[] = {Msg->Message};
      M->RemoveHook(Window, Ids, BindMethod<&THookLog::SelfRemover>(this));
    }
  }
  void All(HWND, TMessageRec*, bool*) { Log += "all;"; }
  void Post(HWND, TMessageRec* Msg) { Log += "post" + std::to_string(Msg->Result) + ";"; }
};

class HooksTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_kxThreads2();
    M = New<TPrivateHookManager>();
    L.M = M.Get();
    L.Window = W.Get();
  }
  // Sends one record through both dispatches, so a Result set by a hook in the first is visible to
  // post hooks in the second. Returns what the first dispatch left in Handled; a null Window means
  // W.
  bool Pre(uint32_t Message, TRefObject* Window = nullptr) {
    TMessageRec R{Message, 0, 0, 0};
    bool Handled = false;
    M->PreDispatch(Window ? Window : W.Get(), nullptr, &R, &Handled);
    M->PostDispatch(Window ? Window : W.Get(), nullptr, &R);
    return Handled;
  }
  RefPtr<TPrivateHookManager> M;
  RefPtr<TOwnerObj> W = New<TOwnerObj>();
  THookLog L;
};

// Plain and named ids come from one counter. The second "Alpha" uses up no number, so "alpha" gets
// 5123 and the next plain id is 5124.
TEST_F(HooksTest, MessageIdsStartAt5120AndNamesKeepTheirId) {
  EXPECT_EQ(M->AllocMessageId(), 5120u);
  EXPECT_EQ(M->RegisterMessage(u"Alpha"), 5121u);
  EXPECT_EQ(M->RegisterMessage(u"Beta"), 5122u);
  EXPECT_EQ(M->RegisterMessage(u"Alpha"), 5121u);
  EXPECT_EQ(M->RegisterMessage(u"alpha"), 5123u);  // case-sensitive
  EXPECT_EQ(M->AllocMessageId(), 5124u);
}

TEST_F(HooksTest, HooksOfOneMessageRunNewestFirstAndAllOfThemRun) {
  const uint32_t Ids[] = {0x0100};
  M->AddHook(W.Get(), Ids, BindMethod<&THookLog::First>(&L));
  M->AddHook(W.Get(), Ids, BindMethod<&THookLog::Second>(&L));
  M->AddWindowHook(W.Get(), BindMethod<&THookLog::All>(&L));
  M->AddPostHook(W.Get(), BindMethod<&THookLog::Post>(&L));
  // The window hook runs first although it was added after both message hooks, then Second before
  // First because it is newer.
  EXPECT_TRUE(Pre(0x0100));
  // Every matching hook runs even after one has handled the message.
  EXPECT_EQ(L.Log, "all;2:256;1:256;post77;");
  L.Log.clear();
  EXPECT_FALSE(Pre(0x0200));  // same bucket, other id
  // Window and post hooks are not tied to an id, so they still run; the fresh record has Result 0.
  EXPECT_EQ(L.Log, "all;post0;");
  L.Log.clear();
  RefPtr<TOwnerObj> Other = New<TOwnerObj>();
  EXPECT_FALSE(Pre(0x0100, Other.Get()));
  EXPECT_EQ(L.Log, "");
  M->RemoveHook(W.Get(), Ids, BindMethod<&THookLog::First>(&L));
  M->RemoveWindowHook(W.Get(), BindMethod<&THookLog::All>(&L));
  M->RemovePostHook(W.Get(), BindMethod<&THookLog::Post>(&L));
  M->RemoveHook(W.Get(), Ids, BindMethod<&THookLog::Second>(&L));
  L.Log.clear();
  EXPECT_FALSE(Pre(0x0100));
  EXPECT_EQ(L.Log, "");
}

TEST_F(HooksTest, AHookRemovingItselfDoesNotStopTheOthers) {
  const uint32_t Ids[] = {0x0111};
  M->AddHook(W.Get(), Ids, BindMethod<&THookLog::First>(&L));
  M->AddHook(W.Get(), Ids, BindMethod<&THookLog::SelfRemover>(&L));
  // SelfRemover now sits in the middle of the run order, Second, SelfRemover, First, so a hook
  // after it is still waiting when it leaves the list.
  M->AddHook(W.Get(), Ids, BindMethod<&THookLog::Second>(&L));
  L.RemoveSelf = true;
  Pre(0x0111);
  EXPECT_EQ(L.Log, "2:273;S;1:273;");
  L.Log.clear();
  Pre(0x0111);
  EXPECT_EQ(L.Log, "2:273;1:273;");
  M->RemoveHook(W.Get(), Ids, BindMethod<&THookLog::First>(&L));
  M->RemoveHook(W.Get(), Ids, BindMethod<&THookLog::Second>(&L));
}

TEST_F(HooksTest, RemovingAMissingHookAsserts) {
  const uint32_t Ids[] = {0x0300};
  try {
    M->RemoveHook(W.Get(), Ids, BindMethod<&THookLog::First>(&L));
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& E) {
    // rfind from position 0 equal to 0 is a prefix test, which leaves the line number in the
    // message free to change.
    EXPECT_EQ(E.Message.rfind(u"UnHook error (winHooks.cpp, line ", 0), 0u);
  }
  EXPECT_THROW(M->RemoveWindowHook(W.Get(), BindMethod<&THookLog::All>(&L)), EAssertionFailed);
  EXPECT_THROW(M->RemovePostHook(W.Get(), BindMethod<&THookLog::Post>(&L)), EAssertionFailed);
}

}  // namespace hooks_test
}  // namespace app
