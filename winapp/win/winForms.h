// Native form windows: the Win32 controller of a form. It creates the form's window on demand,
// keeps the window's styles in step with the form, turns window messages into form updates and
// input, and carries out what the form asks of its window.
#pragma once

#include <cstdint>

#include "foundation/win/ComPtr.h"
#include "foundation/win/WinApi.h"
#include "winapp/kvForms.h"
#include "winapp/kvInputDecoders.h"
#include "winapp/win/winHooks.h"
#include "winapp/win/winWndAPI.h"

#include <shobjidl.h>

namespace app {

// Bits of Style and ExStyle that follow the form; others are left as the window has them.
inline constexpr uint32_t FormOwnedStyleBits = 0x86CF0000u;
inline constexpr uint32_t FormOwnedExStyleBits = 0x10180u;

// Style and ExStyle of a form window; a border style beyond 6 is an assertion failure.
void ComputeWindowStyles(uint8_t WindowState, uint8_t BorderStyle, uint8_t BorderIcons, bool Visible,
                         bool StayOnTop, uint32_t& Style, uint32_t& ExStyle);

// The IME composition window has no position.
inline constexpr int32_t NoImePosition = -2147483647;

class TCustomWinFormController : public TFormController {
  using inherited = TFormController;

public:
  using inherited::inherited;
  virtual bool HandleAllocated() = 0;
  virtual void CreateHandle() = 0;
  virtual void RecreateHandle() = 0;
};

class TWinFormController;
// Takes over WM_PAINT; sets Handled when it painted.
using TFormPaintHandler = Method<void(TWinFormController* Controller, HWND Window, TMessageRec* Msg, bool& Handled)>;

class TWinFormController : public TCustomWinFormController {
  using inherited = TCustomWinFormController;

public:
  HWND Handle = nullptr;
  WNDPROC WindowProcHook = nullptr;
  HWND HookWindow = nullptr;
  bool SettingStyles = false;
  ComPtr<ITaskbarList3> TaskbarList;
  uint8_t ProgressState = 0;  // TBPFLAG
  float ProgressValue = 0;
  TKeyDecoderState KeyState;
  bool Painted = false;
  int32_t ImeX = NoImePosition;
  int32_t ImeY = NoImePosition;
  TFontParams ImeFont;
  bool IsDark = false;
  bool KeyToClient = false;
  bool FullScreen = false;
  uint8_t SavedBorderStyle = 0;
  bool SavedMaximized = false;
  TRect SavedBounds;
  TWinFormController* OwnerController = nullptr;
  bool AutoCapture = true;
  TFormPaintHandler PaintHandler;

  explicit TWinFormController(TKvForm* AForm);

  bool HandleAllocated() override { return Handle != nullptr; }
  void CreateHandle() override;
  void RecreateHandle() override;

  void GetDefaultBounds(TRect& Rect) override;
  bool HasCapture() override;
  TPoint ClientToScreen(TPoint P) override;
  TPoint ScreenToClient(TPoint P) override;
  bool ContainsPoint(TPoint ScreenPoint) override;
  bool SetBounds(const TRect& Rect) override;
  bool SetCaption(const std::u16string& Value) override;
  bool SetCursor(int32_t Value) override;
  bool SetVisible(bool Value) override;
  bool SetShowInTaskbar(bool Value) override;
  bool SetStayOnTop(bool Value) override;
  bool SetWindowState(uint8_t Value) override;
  bool SetBorderStyle(uint8_t Value) override;
  bool SetBorderIcons(uint8_t Value) override;
  bool SetFullScreen(bool Value) override;
  void Flash() override;
  void Activate() override;
  void Close() override;
  void SetCapture() override;
  void ReleaseCapture() override;
  void InvalidateAll() override;
  void Invalidate(const TRect& Rect) override;
  TRect GetClientRect() override;
  TPoint GetClientOffset() override;
  void* GetHandle() override;
  bool IsActive() override;
  bool GetFullScreen() override { return FullScreen; }
  uint32_t GetBackgroundColor() override;
  void BeginModal(TFormController* Owner) override;
  void ShowPopup(TFormController* Owner, int32_t A, int32_t B) override;
  void InputClientNotify(TTextInputClient* Client, uint8_t Kind, int32_t Value) override;
  void SetImeComposition(const TImeComposition& Composition) override;
  int32_t GetKeyState(int32_t VirtualKey) override;
  bool SetTaskbarProgress(uint8_t State, float Fraction) override;
  bool UpdateLayered(TBitmap* Bitmap, uint8_t Alpha) override;

  // The window procedure of the form's window, reached through the hook store.
  LRESULT FormWndProc(TWndMessage& Msg);

protected:
  void Dispose() override;

  virtual void HandleMessage(HWND Window, TMessageRec& Msg, bool& Handled);
  virtual void AfterDefault(HWND Window, TMessageRec& Msg);

private:
  bool Disposing = false;
  bool KeyConsumed = false;
  bool FreePending = false;  // close action 2 has asked for the form to be freed

  void MouseInput(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Action);
  void WheelInput(uint32_t Shift, int32_t X, int32_t Y, int32_t Steps);
  void KeyInput(uint16_t Shift, uint16_t& Key, int32_t Action);
  void ComputeStyles(uint32_t& Style, uint32_t& ExStyle) const;
  void WriteStyles();
  // Applies a border style or icons update to the form, then rewrites the window's styles.
  bool ChangeStyles(const TFormUpdate& Update);
  void ShowInState(uint8_t State);
  void ApplyWindowState(bool WithVisible);
  void ApplyWindowRect();
  void ApplyIme(bool Position, bool Font);
  void ApplyTaskbarProgress();
  void CreateTaskbarList();
  void PaintCaptionEdge(HWND Window);
  void FixStyleChange(WPARAM Which, STYLESTRUCT* Styles);
  HWND CreationOwner() const;
  void FreeQueued(TRefObject* Sender, int32_t Value, TRefObject* Data);
};

// The window procedure of the "TKvForm" class: hands each new window to the controller that
// is creating it.
LRESULT CALLBACK InitialFormWndProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

// Private message that frees a form from the message loop (close action 2).
extern uint32_t FreeFormMessage;
extern uint32_t TaskbarButtonCreatedMessage;
// The form window that last took the mouse capture; null when no window holds it.
extern HWND CaptureWindow;

void Initialize_winForms();
void Finalize_winForms();

}  // namespace app
