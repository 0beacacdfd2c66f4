// Form services of controls: the tag that ties a root to its services, found from any control
// of the tree; what the window layer's dialogs and menus read through the toolkit's hooks (the
// root, the form's controller, the menu-bar look of a dark scheme).
#include "controls/kvDrawFormServices.h"

#include <gtest/gtest.h>

#include "FrameTestSupport.h"
#include "controls/Controls.h"
#include "controls/kvControlStyles.h"
#include "controls/kvFrameControlStyles.h"
#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"
#include "winapp/kvToolkitHooks.h"
#include "winapp/kxScreen.h"
#include "winapp/tests/FormTestSupport.h"

namespace app::testing {
namespace {

class TStyledRoot : public TLogControl {
public:
  RefPtr<TControlStyles> Styles;
  using TLogControl::TLogControl;
  TControlStyles* GetControlStyles() override { return Styles.Get(); }
};

// The services of a drawn form on a form without a window.
RefPtr<TDrawFormServices> NewServices() { return New<TDrawFormServices>(uint8_t{0}, &testsupport::MakeNoWindowController); }

class FormServicesTest : public FrameTest {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_controls();
    // The process-wide stores and their state caches stay; they are made before the leak count.
    for (uint8_t Scheme : {0, 1}) New<TControlStyles>(GetStylesStore(Scheme), 96.0f, 96.0f);
    Screen();  // the process-wide screen, which a drawn form asks for its resolution
  }
  void SetUp() override {
    FrameTest::SetUp();
    BeginDeferredFree();
    Dev = New<TRecordingDevice>();
    Root = NewRoot(u"root");
    Child = NewChildControl<TLogControl>(Root.Get(), u"child", TRect{0, 0, 10, 10});
    Deep = NewChildControl<TLogControl>(Child, u"deep", TRect{0, 0, 5, 5});
  }
  void TearDown() override {
    Root.Reset();
    Dev.Reset();
    EndDeferredFree();
    FrameTest::TearDown();
  }
  RefPtr<TStyledRoot> NewRoot(const char16_t* Name) {
    return New<TStyledRoot>(TDrawFrame::CreateRoot(Dev).Detach(), Name, TRect{0, 0, 100, 100});
  }
  RefPtr<TRecordingDevice> Dev;
  RefPtr<TStyledRoot> Root;
  TLogControl* Child = nullptr;
  TLogControl* Deep = nullptr;
};

TEST_F(FormServicesTest, AnyControlOfTheTreeFindsTheServicesOfItsRoot) {
  EXPECT_EQ(GetFormServices(Deep), nullptr);
  EXPECT_EQ(GetFormServices(nullptr), nullptr);
  RefPtr<TFormServices> S = NewServices();
  S->SetRootControl(Root.Get());
  EXPECT_EQ(S->Root, Root.Get());
  ASSERT_NE(S->RootTag, nullptr);
  EXPECT_EQ(Root->FindTag<TRootTag>(), S->RootTag.Get());
  EXPECT_EQ(GetFormServices(Deep), S.Get());
  EXPECT_EQ(GetFormServices(Root.Get()), S.Get());

  // The tag moves with the root and leaves nothing behind.
  RefPtr<TStyledRoot> Other = NewRoot(u"other");
  TRootTag* Tag = S->RootTag.Get();
  S->SetRootControl(Other.Get());
  EXPECT_EQ(S->RootTag.Get(), Tag);
  EXPECT_EQ(Root->FindTag<TRootTag>(), nullptr);
  EXPECT_EQ(GetFormServices(Deep), nullptr);
  EXPECT_EQ(GetFormServices(Other.Get()), S.Get());

  // Services that go take their tag out of the root's list.
  S.Reset();
  EXPECT_EQ(Other->FindTag<TRootTag>(), nullptr);
  EXPECT_EQ(GetFormServices(Other.Get()), nullptr);
}

// The root's tag list and the services each hold the tag: a root freed first leaves it to the
// services, which free it once without touching the root again.
TEST_F(FormServicesTest, ARootFreedFirstLeavesNothingBehind) {
  RefPtr<TFormServices> S = NewServices();
  RefPtr<TStyledRoot> Other = NewRoot(u"other");
  S->SetRootControl(Other.Get());
  Other.Reset();
  EndDeferredFree();
  BeginDeferredFree();
  ASSERT_NE(S->RootTag, nullptr);
  EXPECT_EQ(S->RootTag->Services, S.Get());
  S->Root = nullptr;  // whoever freed the root tells the services
  S.Reset();
}

TEST_F(FormServicesTest, TheWindowLayerReachesRootsAndFormControllers) {
  RefPtr<TDrawFormServices> S = NewServices();
  RefPtr<TKvForm> Form = S->Form;
  S->SetRootControl(Root.Get());
  EXPECT_EQ(FormServicesOfControl(Deep), S.Get());
  EXPECT_EQ(FormServicesRoot(S.Get()), Root.Get());
  ASSERT_NE(Form->Controller, nullptr);
  EXPECT_EQ(FormServicesController(S.Get()), Form->Controller.Get());

  RefPtr<TDrawFormServices> NoForm = NewServices();
  NoForm->Form.Reset();  // as when its window freed it
  EXPECT_EQ(FormServicesController(NoForm.Get()), nullptr);
  EXPECT_EQ(FormServicesController(nullptr), nullptr);
  EXPECT_EQ(FormServicesRoot(nullptr), nullptr);
  S.Reset();
  Form.Reset();
}

TEST_F(FormServicesTest, ADarkSchemeAsksForAMenuBarInItsColoursAndFont) {
  EXPECT_FALSE(ControlMenuStyle(Deep).Themed);  // no style sheet at all

  Root->Styles = New<TControlStyles>(GetStylesStore(0), 96.0f, 96.0f);
  EXPECT_FALSE(ControlMenuStyle(Deep).Themed);  // the light scheme leaves the system's bar

  // Disabled text takes the shade halfway between the scheme's extremes, red kept apart from blue.
  RefPtr<TStringStream> Sheet = New<TStringStream>(std::string("[darkcolors]\r\nmin=#102030\r\nmax=#305070\r\n"));
  RefPtr<TStylesStore> Dark = New<TStylesStore>(Sheet.Get(), u"darkcolors");
  ASSERT_TRUE(Dark->Dark);
  Root->Styles = New<TControlStyles>(Dark.Get(), 96.0f, 96.0f);
  const TControlMenuStyle S = ControlMenuStyle(Deep);
  EXPECT_TRUE(S.Themed);
  EXPECT_EQ(S.DisabledTextColor, MakeFColor(0x20, 0x38, 0x50));
  TFontParams F;
  Deep->GetFontParams(F);
  EXPECT_EQ(S.Font.Name, F.Name);
  EXPECT_EQ(S.Font.Size, F.Size);
  Root->Styles.Reset();
}

}  // namespace
}  // namespace app::testing
