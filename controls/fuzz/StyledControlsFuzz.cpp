// "styles.txt" as the styled controls read it: any document gives buttons, speed buttons, scroll
// bars, check boxes and radio buttons (at 96 and 144 DPI) whose sizes, margins, arrow and mark
// icons and state images come out without fault, and that lay out, paint and take mouse input.
#include <string>

#include "controls/Controls.h"
#include "controls/kvControlStyles.h"
#include "controls/kvFrameControlStyles.h"
#include "controls/kvFrameEdit.h"
#include "controls/kvFrameMessageBox.h"
#include "controls/kvStyledButton.h"
#include "controls/kvStyledCheckBox.h"
#include "controls/kvStyledRadioButton.h"
#include "controls/kvStyledScrollBar.h"
#include "controls/kvStyledSpeedButton.h"
#include "controls/kvVectorIcons.h"
#include "controls/tests/FakeTextElement.h"
#include "foundation/Foundation.h"
#include "foundation/kvStream.h"
#include "imaging/Imaging.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

// A device without a window: timers and invalidation do nothing, the client origin is a default
// point, and text comes from the fake element, so layout runs with no screen or installed font.
class TFuzzDevice : public TFrameDevice {
public:
  explicit TFuzzDevice(float Dpi) : TFrameDevice(Dpi, Dpi) {}
  void SetTimerEnabled(bool) override {}
  TPoint GetClientOrigin(TDrawFrame*) override { return {}; }
  void Invalidate(const TRect&) override {}
  RefPtr<TTextElement> CreateTextElement(const std::u16string& Text, int32_t Start, int32_t Count, const TFontParams& F,
                                         uint32_t) override {
    // Start counts from 1, as callers pass 1 and the text's length for a whole string.
    return New<testing::TFakeTextElement>(SubStr1(Text, Start, Count), F, 0);
  }
  // Fixed metrics keep text heights the same on every machine.
  void GetFontMetrics(TFontMetrics& M, const TFontParams&) override { M = {9, 3, 12}; }
};

// Swallows every drawing call, so a paint pass runs the controls' own code up to the canvas and
// produces no pixels.
class TNullCanvas : public TDrawSurfaceEx {
public:
  void FillRect(const TRect&, uint32_t) override {}
  void DrawTextElement(TTextElement*, TPoint, const TRect&) override {}
  void DrawImage(TImage*, const TRect&, int32_t, int32_t) override {}
  void DrawImageEx(TImage*, const TRect&, TDrawState&) override {}
};

// The parent of all controls under test. It holds the reference to the styles and hands out a
// plain pointer, so the styles live as long as the root keeps them.
class TFuzzRoot : public TFrameControl {
public:
  RefPtr<TControlStyles> Styles;
  TFuzzRoot(TDrawFrame* F, TStylesStore* Store, float Dpi) : TFrameControl(F) {
    // The styles exist before the bounds are set, so any code that asks for them during the resize
    // finds them.
    Styles = New<TControlStyles>(Store, Dpi, Dpi);
    SetBoundsRect({0, 0, 400, 300});
  }
  TControlStyles* GetControlStyles() override { return Styles.Get(); }
};

// Builds one control of each kind on a 400 x 300 root, paints the tree, plays a press, drag and
// release at chosen points, then adds a message box and paints again.
void Exercise(TStylesStore* Store, float Dpi) {
  RefPtr<TFuzzDevice> Dev = New<TFuzzDevice>(Dpi);
  RefPtr<TFuzzRoot> Root = New<TFuzzRoot>(TDrawFrame::CreateRoot(Dev).Detach(), Store, Dpi);
  const std::u16string Text = u"&Caption";
  TFrameButton* B = CreateButtonHook(Root->CreateChildFrame(), &Text).Detach();
  TFrameSpeedButton* S = CreateSpeedButtonHook(Root->CreateChildFrame(), &Text).Detach();
  S->SetDropDown(true);
  S->SetAutoWidth(true);
  TFrameScrollBar* V = CreateScrollBarHook(Root->CreateChildFrame(), sk_Vertical, nullptr).Detach();
  TFrameScrollBar* H = CreateScrollBarHook(Root->CreateChildFrame(), sk_Horizontal, nullptr).Detach();
  TFrameCheckBox* C = CreateCheckBoxHook(Root->CreateChildFrame(), &Text).Detach();
  TFrameRadioButton* R = CreateRadioButtonHook(Root->CreateChildFrame(), &Text).Detach();
  V->SetBoundsRect({300, 0, 320, 200});
  H->SetBoundsRect({0, 250, 300, 270});
  // One bar stands part of the way along with fractional values, the other takes the limits 1 and
  // 0.
  V->SetValues(0.5f, 0.3f, true);
  H->SetValues(1, 0, true);
  C->SetPosition(0, 100);
  C->SetCheckState(cs_Grayed);
  R->SetPosition(0, 150);
  R->SetChecked(true);
  TFrameEdit* E = NewChildControl<TFrameEdit>(Root.Get());
  E->SetKind(ek_Spin);
  E->SetBoundsRect({150, 100, 290, 122});
  E->SetText(u"edit text");
  Check(B->Width >= 0 && B->Height >= 0 && S->Width >= 0 && C->Height >= 0 && E->Height >= 0, "a negative size");
  RefPtr<TNullCanvas> Canvas = New<TNullCanvas>();
  const TRect All{0, 0, 400, 300};
  // Clips are brought up to date before the tree is painted, with the same origin and area for
  // both calls.
  Dev->UpdateClips(Root->Frame, {0, 0}, All);
  Dev->PaintTree(Canvas.Get(), Root->Frame, {0, 0}, All);
  // The points follow the bounds set above: x 310 lies in the vertical bar (300 to 320), y 260 in
  // the horizontal one (250 to 270), (5, 105) and (5, 155) near the corners of the check box and
  // radio button, and (285, 104) is 5 pixels from the edit's right edge.
  for (TPoint P : {TPoint{5, 5}, TPoint{310, 5}, TPoint{310, 150}, TPoint{150, 260}, TPoint{5, 105}, TPoint{5, 155}, TPoint{151, 101}, TPoint{285, 104}}) {
    // Q is set afresh before each dispatch, so whatever a call does to it does not reach the next
    // event.
    TPoint Q = P;
    Dev->DispatchMouse(Root->Frame, Q, P, 0, TMouseKind::Move, TMouseButton::None, true);
    Q = P;
    Dev->DispatchMouse(Root->Frame, Q, P, ss_Left, TMouseKind::Down, TMouseButton::Left, true);
    // Ticks run while the button is still held, which lets timed work started by the press take
    // place before the drag.
    Dev->ProcessTicks();
    // The 30-pixel drag can leave the pressed control: from (310, 5) it ends at (340, 35), right
    // of the bar's edge at 320, so the release arrives outside it.
    Q = {P.X + 30, P.Y + 30};
    Dev->DispatchMouse(Root->Frame, Q, Q, ss_Left, TMouseKind::Move, TMouseButton::None, true);
    Q = {P.X + 30, P.Y + 30};
    Dev->DispatchMouse(Root->Frame, Q, Q, 0, TMouseKind::Up, TMouseButton::Left, true);
  }
  // A message box laid out by the sheet's buttons and panels, over everything else.
  TFrameMessageBox* M = NewFormComponent<TFrameMessageBox>(Root.Get(), false, true, false);
  M->AddTextLines(u"A message\rwrapped at the limit", u"\r", 60);
  M->AddButton(u"&Ok");
  Check(M->Width >= 250, "a narrow message box");
  // The message box was added after the first pass, so the clips are computed again before the
  // second paint.
  Dev->UpdateClips(Root->Frame, {0, 0}, All);
  Dev->PaintTree(Canvas.Get(), Root->Frame, {0, 0}, All);
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_controls();
}

// The second sheet puts sizes at and beyond the 32-bit limits and gives margin lists with an empty
// field and a non-number.
std::vector<TSeed> Seeds() {
  return {
      {"builtin.txt", BytesOf(BuiltInStyleSheet())},
      {"sizes.txt", BytesOf("[btn]\r\ndef_w=2147483647\r\ncontent_marg=1e30,-5,,x\r\n[spdbtn]\r\ndef_w=-9\r\n"
                            "def_h=99999999\r\ndrop_w=-2147483648\r\ncontent_marg=-1e9\r\n[light_spdbtn]\r\n"
                            "drop_w=1000\r\n")},
  };
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  // Frees are deferred for the whole input. The guard is declared before the stream and the store,
  // so it is destroyed after them and their release still falls inside the deferred span.
  BeginDeferredFree();
  ScopeExit End([] { EndDeferredFree(); });
  RefPtr<TStringStream> S = New<TStringStream>(std::string(reinterpret_cast<const char*>(Data), Size));
  RefPtr<TStylesStore> Store = New<TStylesStore>(S.Get(), u"lightcolors");
  // Both DPI values share one store, so the second run also meets whatever the first left cached
  // in it.
  for (float Dpi : {96.0f, 144.0f}) Exercise(Store.Get(), Dpi);
}

}  // namespace app::fuzz
