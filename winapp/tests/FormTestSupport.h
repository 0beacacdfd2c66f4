// A form controller without a window, for forms tested on the portable build.
#pragma once

#include "winapp/kvForms.h"

namespace app {
namespace testsupport {

// A controller with no window: it declines every change, so the form applies it itself.
class TNoWindowController : public TFormController {
  using inherited = TFormController;

public:
  using TFormController::TFormController;
  // Count the calls that would otherwise leave no trace without a window, so a test can check that
  // the form made them.
  int32_t Activated = 0, Flashed = 0, Closed = 0;

  // Gives a form 300 wide and 200 high, away from the origin so that client and screen coordinates
  // differ.
  void GetDefaultBounds(TRect& Rect) override { Rect = {10, 20, 310, 220}; }
  bool HasCapture() override { return false; }
  // The client area starts at the top left corner of the bounds, with no border: with the default
  // bounds, client (5, 5) is screen (15, 25). ScreenToClient is the exact inverse.
  TPoint ClientToScreen(TPoint P) override { return {P.X + Form->Bounds.Left, P.Y + Form->Bounds.Top}; }
  TPoint ScreenToClient(TPoint P) override { return {P.X - Form->Bounds.Left, P.Y - Form->Bounds.Top}; }
  bool SetBounds(const TRect&) override { return false; }
  bool SetCaption(const std::u16string&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetShowInTaskbar(bool) override { return false; }
  bool SetStayOnTop(bool) override { return false; }
  bool SetWindowState(uint8_t) override { return false; }
  bool SetBorderStyle(uint8_t) override { return false; }
  bool SetBorderIcons(uint8_t) override { return false; }
  bool SetFullScreen(bool) override { return false; }
  void Flash() override { ++Flashed; }
  // No window will report the activation back, so the update is applied to the form here, before
  // the call returns.
  void Activate() override {
    ++Activated;
    TFormUpdate U;
    U.Kind = fu_Activate;
    Form->ApplyUpdate(U);
  }
  void Close() override { ++Closed; }
  void SetCapture() override {}
  void ReleaseCapture() override {}
  void InvalidateAll() override {}
  void Invalidate(const TRect&) override {}
  // The client area is as large as the whole form, which agrees with the zero client offset.
  TRect GetClientRect() override { return {0, 0, Form->Bounds.Width(), Form->Bounds.Height()}; }
  TPoint GetClientOffset() override { return {}; }
  void* GetHandle() override { return nullptr; }
  bool GetFullScreen() override { return false; }
};

inline RefPtr<TFormController> MakeNoWindowController(TKvForm* Form) { return New<TNoWindowController>(Form); }

}  // namespace testsupport
}  // namespace app
