// Menu descriptions and the platform-neutral menu services: growth, copies, the chosen command
// during the event, subscriptions to sub-menus, popups deferred to after the current event and
// descriptions kept alive until then, and the main items' numbering.
#include "winapp/kvMenuServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winapp/tests/TestQueue.h"

namespace app {
namespace menuservices_test {

using testsupport::TTestApplication;

// Tests menu descriptions by themselves and then the services that show them, with fakes that
// record popups, menu bar rebuilds and item updates. A listener notes which command was selected
// while the event was running and counts descriptions being disposed of. Popups are only queued at
// first, so the service tests need an application in the global pointer and call Pump to let them
// appear. The disposal count shows how long a description is kept alive for that.
class TChoiceLog : public TEventHandler {
public:
  std::vector<std::pair<int32_t, int32_t>> Heard;  // (tag, selected id)
  int32_t Disposed = 0;
  void HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) override {
    if (Tag == md_Disposing) {
      ++Disposed;
      return;
    }
    // The id is read inside the event because the description answers -1 again afterwards.
    Heard.emplace_back(Tag, static_cast<TMenuDesc*>(Data)->GetSelectedId());
    EXPECT_EQ(Sender, Data);
  }
};

TEST(MenuDescTest, TheSelectedIdIsTheChosenCommandOnlyDuringTheEvent) {
  RefPtr<TMenuDesc> D = New<TMenuDesc>(u"EditContextMenu");
  D->AddCommand(u"Cut", 101, true);
  D->AddSeparator();
  // The last argument means enabled, so false makes a disabled item.
  D->AddCommand(u"Paste", 103, false);
  EXPECT_EQ(D->Count, 3);
  EXPECT_TRUE(D->Items[2].Disabled);
  EXPECT_EQ(D->Items[1].Caption, u"-");
  EXPECT_EQ(D->GetSelectedId(), -1);
  RefPtr<TChoiceLog> L = New<TChoiceLog>();
  D->SubscribeCommands(L.Get(), false, 7);
  // Select does not look at the disabled state: the event for command 103 is sent all the same.
  D->Select(2);
  D->Select(0);
  EXPECT_EQ(L->Heard, (std::vector<std::pair<int32_t, int32_t>>{{7, 103}, {7, 101}}));
  EXPECT_EQ(D->SelectedIndex, -1);
  EXPECT_EQ(D->GetSelectedId(), -1);
  // The event is still sent, but with no item behind it the id is -1.
  D->Select(5);  // outside the items
  EXPECT_EQ(L->Heard.back().second, -1);
}

TEST(MenuDescTest, TheSeventeenthItemGrowsTheArrayTo32) {
  RefPtr<TMenuDesc> D = New<TMenuDesc>(u"long");
  // Sixteen items fill the array exactly. Its size is the room available and Count the items in
  // use, so the next item doubles the size to 32 while Count is only 17.
  for (int32_t I = 0; I < 16; ++I) D->AddCommand(u"item", I, true);
  EXPECT_EQ(D->Items.size(), 16u);
  D->AddItem(u"seventeenth", TByteString::FromString("text"), true);
  EXPECT_EQ(D->Items.size(), 32u);
  EXPECT_EQ(D->Count, 17);
  EXPECT_EQ(D->Items[16].Text.ToString(), "text");
  D->Clear();
  EXPECT_EQ(D->Count, 0);
}

TEST(MenuDescTest, CopiesAreDeepAndSubscriptionsReachSubMenus) {
  RefPtr<TMenuDesc> D = New<TMenuDesc>(u"main");
  D->AddCommand(u"Top", 1, true);
  D->AddItem(u"More", TByteString(), true);
  D->Items[1].SubMenu = New<TMenuDesc>(u"more");
  D->Items[1].SubMenu->AddCommand(u"Inner", 2, true);
  D->Items[0].Shortcut = {uint16_t('T'), ss_Ctrl, 0};
  RefPtr<TMenuDesc> C = New<TMenuDesc>(u"copy");
  C->Assign(D.Get());
  ASSERT_EQ(C->Count, 2);
  EXPECT_EQ(C->Items[0].Shortcut.Key, uint16_t('T'));
  ASSERT_TRUE(C->Items[1].SubMenu);
  // The copy has a sub-menu object of its own, with equal contents, so changing one does not
  // change the other.
  EXPECT_NE(C->Items[1].SubMenu, D->Items[1].SubMenu);
  EXPECT_EQ(C->Items[1].SubMenu->Name, u"more");
  EXPECT_EQ(C->Items[1].SubMenu->Items[0].CommandId, 2);

  RefPtr<TChoiceLog> L = New<TChoiceLog>();
  // The second argument extends the subscription to sub-menus, which is why choosing the inner
  // item is heard under tag 9.
  C->SubscribeCommands(L.Get(), true, 9);
  C->Items[1].SubMenu->Select(0);
  EXPECT_EQ(L->Heard, (std::vector<std::pair<int32_t, int32_t>>{{9, 2}}));
  C->Subscribe(md_Disposing, L.Get());
  // Only the copy was subscribed for disposal, so the count of 1 comes from it and not from its
  // source.
  C.Reset();
  EXPECT_EQ(L->Disposed, 1);
}

class TFakeMainItem : public TMainMenuItem {
public:
  int32_t Updates = 0;
  void Update() override { ++Updates; }
  void UpdateSubMenu() override {}
};

class TFakeServices : public TMenuServices {
public:
  std::vector<std::u16string> Shown;
  int32_t Rebuilt = 0;
  // When set, ShowPopup checks that this listener has not yet seen a disposal.
  TChoiceLog* Alive = nullptr;
  TMainMenuItem* CreateMainMenuItem(const std::u16string& Caption, TMenuDesc* SubDesc) override {
    RefPtr<TFakeMainItem> I = New<TFakeMainItem>();
    I->Caption = Caption;
    I->SubDesc = RefPtr<TMenuDesc>(SubDesc);
    TMainMenuItem* Raw = I.Get();
    AppendMainItem(std::move(I));
    MainItemsChanged();
    return Raw;
  }
  void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Desc) override {
    // Each coordinate becomes a single character, so tests keep to values from 0 to 9: popup "a"
    // at 1, 2 is noted as "a@12".
    Shown.push_back(Desc->Name + u"@" + std::u16string(1, char16_t('0' + X)) + std::u16string(1, char16_t('0' + Y)));
    EXPECT_EQ(Alive ? Alive->Disposed : 0, 0);
  }
  void RecreateMenuBar() override { ++Rebuilt; }
};

class MenuServicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(Application, nullptr);
    // Detach gives up the counted reference, so the fixture holds a plain pointer and has to free
    // the object itself in TearDown.
    App = New<TTestApplication>().Detach();
    Application = App;
  }
  void TearDown() override {
    // Finalize runs while the global still points to the application; the pointer is cleared
    // before the object is freed.
    App->Finalize();
    Application = nullptr;
    Free(App);
  }
  TTestApplication* App = nullptr;
};

TEST_F(MenuServicesTest, TwoPopupsInOneEventAreShownAfterItOneAfterTheOther) {
  RefPtr<TFakeServices> S = New<TFakeServices>();
  RefPtr<TMenuDesc> A = New<TMenuDesc>(u"a");
  A->AddCommand(u"x", 1, true);
  RefPtr<TMenuDesc> B = New<TMenuDesc>(u"b");
  B->AddCommand(u"y", 2, true);
  // Popup only puts the request in the queue. Nothing is shown until Pump runs, and then the
  // requests appear in the order they were made.
  S->Popup(1, 2, A);
  EXPECT_TRUE(S->IsPopupPending());
  S->Popup(3, 4, B);
  EXPECT_TRUE(S->Shown.empty());
  App->Pump();
  EXPECT_EQ(S->Shown, (std::vector<std::u16string>{u"a@12", u"b@34"}));
  EXPECT_FALSE(S->IsPopupPending());
  // An empty description and a null one are both accepted without an error and show nothing.
  S->Popup(5, 6, New<TMenuDesc>(u"empty"));  // nothing to show
  S->Popup(5, 6, nullptr);
  App->Pump();
  EXPECT_EQ(S->Shown.size(), 2u);
}

TEST_F(MenuServicesTest, AHandedOverDescriptionLivesUntilThePopupIsDone) {
  RefPtr<TFakeServices> S = New<TFakeServices>();
  RefPtr<TChoiceLog> L = New<TChoiceLog>();
  S->Alive = L.Get();
  RefPtr<TMenuDesc> D = New<TMenuDesc>(u"only");
  D->AddCommand(u"x", 1, true);
  D->Subscribe(md_Disposing, L.Get());
  // After the move only the waiting popup keeps the description alive. It is disposed of once,
  // during Pump, after it has been shown.
  S->Popup(0, 0, std::move(D));  // the caller's only reference
  EXPECT_EQ(L->Disposed, 0);
  App->Pump();
  EXPECT_EQ(S->Shown.size(), 1u);
  EXPECT_EQ(L->Disposed, 1);
}

TEST_F(MenuServicesTest, ServicesGoneBeforeTheirPopupShowNothing) {
  RefPtr<TFakeServices> S = New<TFakeServices>();
  RefPtr<TMenuDesc> D = New<TMenuDesc>(u"late");
  D->AddCommand(u"x", 1, true);
  S->Popup(0, 0, D);
  // The request is still in the queue when the services go, so Pump has to cope with a popup whose
  // owner no longer exists.
  S.Reset();
  App->Pump();
  EXPECT_EQ(D->SelectedIndex, -1);
}

TEST_F(MenuServicesTest, MainItemsAreNumberedAndRemovingOneRebuildsTheBar) {
  RefPtr<TFakeServices> S = New<TFakeServices>();
  TMainMenuItem* File = S->CreateMainMenuItem(u"File", nullptr);
  TMainMenuItem* Edit = S->CreateMainMenuItem(u"Edit", nullptr);
  TMainMenuItem* Help = S->CreateMainMenuItem(u"Help", nullptr);
  // One rebuild for each item created, as the fake reports a change after appending it.
  EXPECT_EQ(S->Rebuilt, 3);
  EXPECT_EQ(Help->Index, 2);
  // Releasing the item takes it out of the list, closes the gap so that Help moves from 2 to 1,
  // and rebuilds the bar.
  Release(Edit);
  ASSERT_EQ(S->MainItemCount(), 2);
  EXPECT_EQ(S->MainItems[1], Help);
  EXPECT_EQ(Help->Index, 1);
  EXPECT_EQ(S->Rebuilt, 4);
  // Between BeginUpdate and EndUpdate a change is only marked as pending, and the rebuild follows
  // at the end: 4 stays 4 and then becomes 5.
  S->BeginUpdate();
  Release(File);
  EXPECT_EQ(S->Rebuilt, 4);
  EXPECT_TRUE(S->Pending);
  S->EndUpdate();
  EXPECT_EQ(S->Rebuilt, 5);
  EXPECT_EQ(Help->Index, 0);
  // The caption is the same as before, so the item is not updated.
  Help->SetCaption(u"Help");
  EXPECT_EQ(static_cast<TFakeMainItem*>(Help)->Updates, 0);
  Help->SetCaption(u"?");
  EXPECT_EQ(static_cast<TFakeMainItem*>(Help)->Updates, 1);
  S.Reset();  // lets the last item go
}

}  // namespace menuservices_test
}  // namespace app
