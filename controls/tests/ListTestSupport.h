// Shared pieces of the scroll box, list, popup and combo tests: scroll bars of a fixed
// thickness (no style sheet needed), a root carrying the built-in sheet's light scheme, and
// windowless form services whose windows close the way real ones do.
#pragma once

#include <string>

#include "controls/Controls.h"
#include "controls/kvControlStyles.h"
#include "controls/kvDrawFormServices.h"
#include "controls/kvStdFrameControls.h"
#include "controls/tests/FrameTestSupport.h"
#include "foundation/Foundation.h"
#include "imaging/Imaging.h"
#include "winapp/tests/FormTestSupport.h"

namespace app::testing {

// A look-less scroll bar Thickness pixels thick.
template <int32_t Thickness>
class TFixedBar : public TFrameScrollBar {
public:
  using TFrameScrollBar::TFrameScrollBar;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override { (IsVertical() ? AWidth : AHeight) = Thickness; }
};

// A scroll-bar creation hook making TFixedBar<Thickness>.
template <int32_t Thickness>
RefPtr<TFrameScrollBar> MakeFixedBar(TDrawFrame* Frame, uint8_t Kind, const std::u16string*) {
  return New<TFixedBar<Thickness>>(Frame, Kind);
}

// A root that hands its tree the built-in sheet's light scheme at 96 DPI.
class TLightSheetRoot : public TLogControl {
public:
  RefPtr<TControlStyles> Styles;
  explicit TLightSheetRoot(TDrawFrame* F) : TLogControl(F, u"Root", TRect{0, 0, 600, 400}) {
    Styles = New<TControlStyles>(GetStylesStore(0), 96.0f, 96.0f);
  }
  TControlStyles* GetControlStyles() override { return Styles.Get(); }
};

// A light-sheet root on a recording device, made inside a deferred-release bracket that stays
// open for the test, as during a form's event handling. Style stores and themes are made on
// first use and stay with the process, so the live-object count is not checked.
class LightSheetTest : public FrameTest {
protected:
  RefPtr<TRecordingDevice> Dev;
  RefPtr<TLightSheetRoot> Root;

  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_controls();
  }
  void SetUp() override {
    FrameTest::SetUp();
    CheckLeaks = false;
    BeginDeferredFree();
    Dev = New<TRecordingDevice>();
    Root = New<TLightSheetRoot>(TDrawFrame::CreateRoot(Dev).Detach());
  }
  // Callers drop their raw pointers into the tree first.
  void TearDown() override {
    Root.Reset();
    Dev.Reset();
    EndDeferredFree();
    FrameTest::TearDown();
  }
};

// Closes like a window does: the form is asked, then hidden.
class TClosingController : public testsupport::TNoWindowController {
public:
  using TNoWindowController::TNoWindowController;
  void Close() override {
    int32_t Action = 1;
    Form->CloseQuery(Action);
    if (Action != 0) Form->Hide();
  }
};

inline RefPtr<TFormController> MakeClosingController(TKvForm* Form) { return New<TClosingController>(Form); }

// A form allocator (AllocFormFunc) of drawn services without a window.
inline RefPtr<TFormServices> AllocWindowlessServices(uint8_t Kind, uint32_t) {
  return New<TDrawFormServices>(Kind, &MakeClosingController);
}

}  // namespace app::testing
