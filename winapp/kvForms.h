// The platform-neutral top-level window: its state, its event table, and the controller that
// carries its changes out on a real window and reports back what the window did. Both travel as
// form updates, so the form's state always mirrors the window.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvLists.h"
#include "imaging/kvFColor.h"
#include "winapp/kvEvents.h"
#include "winapp/kvInputTypes.h"
#include "winapp/kvTextInputClient.h"

namespace app {

class TKvForm;
class TFormController;
class TBitmap;
class TImage;

// Form event ids: 0 destroyed, Kind + 1 for each update kind, then input.
inline constexpr int32_t fe_Destroyed = 0;
inline constexpr int32_t fe_Key = 20;
inline constexpr int32_t fe_Mouse = 21;
inline constexpr int32_t fe_Wheel = 22;
inline constexpr int32_t fe_AdjustBounds = 23;

// Update kinds.
enum : uint8_t {
  fu_Activate = 0,
  fu_Deactivate = 1,
  fu_Caption = 2,
  fu_Capture = 3,
  fu_Cursor = 4,
  fu_Visible = 5,
  fu_Position = 6,
  fu_Size = 7,
  fu_ShowInTaskbar = 8,
  fu_StayOnTop = 9,
  fu_WindowState = 10,
  fu_BorderStyle = 11,
  fu_BorderIcons = 12,
  fu_FrameClick = 13,
};

struct TFormUpdate {
  uint8_t Kind = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  std::u16string Caption;
  int32_t Cursor = 0;
  bool Visible = false;
  bool ShowInTaskbar = false;
  bool StayOnTop = false;
  uint8_t WindowState = 0;
  uint8_t BorderStyle = 0;
  uint8_t BorderIcons = 0;
};

inline TFormUpdate MakeFormUpdate(uint8_t Kind) {
  TFormUpdate U;
  U.Kind = Kind;
  return U;
}
// An update of Kind carrying Value in the field that kind applies.
template <class T>
TFormUpdate MakeFormUpdate(uint8_t Kind, T TFormUpdate::*Field, const T& Value) {
  TFormUpdate U = MakeFormUpdate(Kind);
  U.*Field = Value;
  return U;
}

class TKeybordData : public TRefObject {
public:
  uint16_t Shift = 0;
  uint16_t Key = 0;  // a listener sets 0 to consume the key
  int32_t Action = 0;
};

class TMouseData : public TRefObject {
public:
  uint32_t Shift = 0;
  int32_t X = 0;
  int32_t Y = 0;
  TMouseButton Button = TMouseButton::None;
  TMouseKind Action = TMouseKind::Move;
};

class TMouseWheelData : public TRefObject {
public:
  uint32_t Shift = 0;
  int32_t X = 0;
  int32_t Y = 0;
  TWheelRecord Wheel;
};

class TAdjustBoundsData : public TRefObject {
public:
  TRect Rect;
};

// Composition window of an input method editor.
struct TImeComposition {
  bool Enabled = false;
  int32_t X = 0;
  int32_t Y = 0;
  TFontParams Font;
};

// Makes the controller of a new form; the controller's construction attaches itself.
using TFormControllerFactory = RefPtr<TFormController> (*)(TKvForm* Form);

class TKvForm : public TRefObject {
  using inherited = TRefObject;

public:
  TKvForm* Next = nullptr;
  RefPtr<TFormController> Controller;
  RefPtr<TList> Items;
  RefPtr<TEvents> Events;
  TRect Bounds;
  std::u16string Caption;
  int32_t Cursor = 0;
  bool Visible = false;
  bool StayOnTop = false;
  uint8_t WindowState = 0;  // bit 0 minimised, bit 1 maximised
  uint8_t BorderStyle = 1;
  bool Active = false;
  bool ShowInTaskbar = false;
  RefPtr<TKeybordData> KeyboardData;
  RefPtr<TMouseData> MouseData;
  RefPtr<TMouseWheelData> MouseWheelData;
  RefPtr<TAdjustBoundsData> AdjustBoundsData;
  uint8_t BorderIcons = 7;  // 1 system menu, 2 minimise, 4 maximise, 8 help
  uint32_t BackgroundColor = 0;  // A8R8G8B8
  bool NoActivate = false;

  explicit TKvForm(TFormControllerFactory ControllerFactory = nullptr);

  virtual void Repaint(const TRect& /*Rect*/) {}
  virtual void Changed(uint8_t Kind);
  virtual void AdjustBounds(TRect& Rect);
  virtual void CloseQuery(int32_t& Action);
  virtual void Resized() {}
  virtual void DoKey(uint16_t Shift, uint16_t& Key, int32_t Action);
  virtual void DoMouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Action);
  virtual bool DoMouseWheel(uint32_t Shift, int32_t X, int32_t Y, TWheelRecord& WheelRecord);
  virtual void ShowModal(TKvForm* Owner);
  virtual void ShowPopup(TKvForm* Owner, int32_t A, int32_t B);

  // Applies every record (the last first), then notifies those that changed a value, in order.
  void ApplyUpdates(std::span<const TFormUpdate> Updates);
  void ApplyUpdate(const TFormUpdate& Update) { ApplyUpdates(std::span<const TFormUpdate>(&Update, 1)); }

  void SetCaption(const std::u16string& Value);
  void SetCursor(int32_t Value);
  void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  void SetShowInTaskbar(bool Value);
  void SetStayOnTop(bool Value);
  void SetWindowState(uint8_t Value);
  void SetBorderStyle(uint8_t Value);
  void SetBorderIcons(uint8_t Value);
  void SetBoundsRect(const TRect& Rect);
  void Close();

  bool IsActive();
  bool HasMouseCapture();
  bool GetFullScreen();
  bool SetFullScreen(bool Value);
  TRect GetClientRect();
  TPoint GetClientSize();
  TPoint ClientToScreen(TPoint P);
  TPoint ScreenToClient(TPoint P);
  bool ContainsPoint(TPoint ScreenPoint);
  int32_t GetWidth() const { return Bounds.Width(); }
  int32_t GetHeight() const { return Bounds.Height(); }

protected:
  void Dispose() override;

private:
  bool ApplyOne(const TFormUpdate& U);
};

class TFormController : public TRefObject {
  using inherited = TRefObject;

public:
  TTextInputClient* InputClient = nullptr;  // not owned
  TInputClientHandler SavedClientHandler;
  TKvForm* Form = nullptr;                  // not owned
  TFormController* ModalChild = nullptr;    // not owned

  explicit TFormController(TKvForm* AForm);
  void AfterConstruction() override;

  virtual TFormController* Self1() { return this; }
  virtual TFormController* Self2() { return this; }
  virtual void GetDefaultBounds(TRect& Rect) = 0;
  virtual bool HasCapture() = 0;
  virtual TPoint ClientToScreen(TPoint P) = 0;
  virtual TPoint ScreenToClient(TPoint P) = 0;
  virtual bool ContainsPoint(TPoint ScreenPoint);
  virtual bool SetBounds(const TRect& Rect) = 0;
  virtual bool SetCaption(const std::u16string& Value) = 0;
  virtual bool SetCursor(int32_t Value) = 0;
  virtual bool SetVisible(bool Value) = 0;
  virtual bool SetShowInTaskbar(bool Value) = 0;
  virtual bool SetStayOnTop(bool Value) = 0;
  virtual bool SetWindowState(uint8_t Value) = 0;
  virtual bool SetBorderStyle(uint8_t Value) = 0;
  virtual bool SetBorderIcons(uint8_t Value) = 0;
  virtual bool SetFullScreen(bool Value) = 0;
  virtual void Flash() {}
  virtual void Activate() = 0;
  virtual void Close() = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual void InvalidateAll() = 0;
  virtual void Invalidate(const TRect& Rect) = 0;
  virtual TRect GetClientRect() = 0;
  virtual TPoint GetClientOffset() = 0;
  virtual void* GetHandle() = 0;
  virtual bool IsActive();
  virtual bool GetFullScreen() = 0;
  virtual uint32_t GetBackgroundColor();
  virtual void Idle() {}
  virtual void BeginModal(TFormController* Owner);
  virtual void ShowPopup(TFormController* Owner, int32_t A, int32_t B);
  virtual void InputClientNotify(TTextInputClient* Client, uint8_t Kind, int32_t Value);
  virtual void InputClientBegin(TTextInputClient* /*Client*/, int32_t /*Value*/) {}
  virtual void SetInputClient(TTextInputClient* Client);
  virtual void SetImeComposition(const TImeComposition& /*Composition*/) {}
  virtual int32_t GetKeyState(int32_t /*VirtualKey*/) { return 0; }
  virtual bool SetTaskbarProgress(uint8_t /*State*/, float /*Fraction*/) { return false; }
  virtual bool UpdateLayered(TBitmap* /*Bitmap*/, uint8_t /*Alpha*/) { return false; }

protected:
  void Dispose() override;
};

// Set once by the platform layer.
extern TFormControllerFactory FormControllerFactory;
void SetFormControllerFactory(TFormControllerFactory Factory);

TKvForm* FindFormByHandle(void* Handle);
TKvForm* FirstForm();
TKvForm* NextForm(TKvForm* Form);
int32_t FormCount();

// Custom cursors as form cursor kinds (1000 and above), 0 when none could be made. Both answer
// 0 until the platform layer installs its own.
using TCursorNameProvider = int32_t (*)(const std::u16string& Name);
using TCursorBitmapProvider = int32_t (*)(TImage* Image, TPoint HotSpot);
extern TCursorNameProvider CursorNameProvider;
extern TCursorBitmapProvider CursorBitmapProvider;
int32_t CursorKindFromName(const std::u16string& Name);
int32_t CursorKindFromImage(TImage* Image, TPoint HotSpot);

void SetDefaultFormColor(TFColor Color);
// False (and white) before a colour was set.
bool GetDefaultFormColor(TFColor& Color);
// Back to "no colour set" (tests that must not see another test's colour).
void ClearDefaultFormColor();

}  // namespace app
