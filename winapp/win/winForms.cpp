/*
 * Runs the Win32 window behind a form: it creates the window, turns its messages into input calls
 * and form updates, and carries out changes of the form with window calls. A message normally
 * passes the hook manager, then HandleMessage, then, if still unhandled, the default procedure and
 * AfterDefault, and last the hook manager again. State flows both ways: setters change the window,
 * and the window's messages write the real result back to the form. Creation passes the controller
 * to the window's first message through a shared pointer under a lock, so Initialize_winForms has
 * to run before a window is made. Closing with a free only posts or queues it, so the form is not
 * destroyed in the middle of its own close.
 */
#include "winapp/win/winForms.h"

#include <imm.h>
#include <shobjidl.h>

#include <cmath>

#include "foundation/kxExceptions.h"
#include "text/win/winFontUtils.h"
#include "winapp/kvApplication.h"
#include "winapp/win/kxScreen.h"
#include "winapp/win/winApplication.h"
#include "winapp/win/winInputDecoders.h"
#include "winapp/win/winMouseCursor.h"
#include "winapp/win/winWindowLook.h"
#include "winapp/win/winWndUtils.h"

namespace app {

// Zero until Initialize_winForms runs; FormWndProc tests for that, since zero is also the number
// of WM_NULL.
constinit uint32_t FreeFormMessage = 0;
constinit uint32_t TaskbarButtonCreatedMessage = 0;
// The form window that took the mouse through SetCapture. It is cleared when the capture ends with
// no window holding it, and when that window's controller is disposed.
constinit HWND CaptureWindow = nullptr;

namespace {
constexpr wchar_t FormClassName[] = L"TKvForm";

// The controller whose window is being created. CreateWindow sends messages before it returns a
// handle, and this is how the first of them finds its controller.
constinit TWinFormController* CreatingController = nullptr;
// Guards CreatingController, which the whole process shares. Its being non-null also marks the
// module as initialized.
constinit CRITICAL_SECTION* CreationLock = nullptr;
constinit bool ClassRegistered = false;
// The brush the class currently uses; ClassBrushColor records its colour so that RefreshClassBrush
// can tell when it is out of date.
constinit HBRUSH ClassBrush = nullptr;
constinit COLORREF ClassBrushColor = 0;

RefPtr<TFormController> MakeWinFormController(TKvForm* Form) { return New<TWinFormController>(Form); }

// The default form colour, taken from the system's face colour the first time it is needed.
TFColor DefaultFormColor() {
  TFColor C;
  if (!GetDefaultFormColor(C)) {
    C = ColorRefToFColor(GetSysColor(COLOR_BTNFACE));
    SetDefaultFormColor(C);
  }
  return C;
}

void RegisterFormClass() {
  if (ClassRegistered) return;
  const TFColor C = DefaultFormColor();
  ClassBrushColor = FColorToColorRef(C);
  ClassBrush = CreateSolidBrush(ClassBrushColor);
  WNDCLASSW Class = {};
  Class.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  // New windows start in InitialFormWndProc, which gives each of them a procedure bound to its own
  // controller.
  Class.lpfnWndProc = &InitialFormWndProc;
  Class.hInstance = GetModuleHandleW(nullptr);
  Class.hIcon = LoadIconW(Class.hInstance, L"MAINICON");
  Class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  Class.hbrBackground = ClassBrush;
  Class.lpszClassName = FormClassName;
  if (WndAPI->RegisterClass(Class) == 0) {
    DeleteObject(ClassBrush);
    ClassBrush = nullptr;
    RaiseLastError();
  }
  ClassRegistered = true;
}

// The class brush follows the default form colour; a new window gets the current one.
void RefreshClassBrush(HWND Window) {
  const COLORREF Want = FColorToColorRef(DefaultFormColor());
  if (Want == ClassBrushColor) return;
  HBRUSH Old = ClassBrush;
  ClassBrush = CreateSolidBrush(Want);
  ClassBrushColor = Want;
  // The class gets the new brush before the old one is deleted, so it does not refer to a deleted
  // brush. A class value can only be set through one of its windows, hence the Window parameter.
  SetClassLongPtrW(Window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(ClassBrush));
  DeleteObject(Old);
}

// Gives the state as bits: 1 for minimised, 2 for maximised. A minimised window that will come
// back maximised gives 3. A failed query counts as normal, 0.
uint8_t StateFromPlacement(HWND Window) {
  WINDOWPLACEMENT P = {};
  P.length = sizeof(P);
  if (!GetWindowPlacement(Window, &P)) return 0;
  switch (P.showCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      return (P.flags & WPF_RESTORETOMAXIMIZED) ? 3 : 1;
    case SW_SHOWMAXIMIZED:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Window styles

void ComputeWindowStyles(uint8_t WindowState, uint8_t BorderStyle, uint8_t BorderIcons, bool Visible,
                         bool StayOnTop, uint32_t& Style, uint32_t& ExStyle) {
  // The border style sets the base styles and may remove icons; the flags below are then added.
  // Sizeable is shared by styles 1, 2 and 3.
  constexpr uint32_t Sizeable = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_THICKFRAME;
  uint8_t Icons = BorderIcons;
  switch (BorderStyle) {
    case 0: Style = WS_POPUP; ExStyle = 0; Icons = 0; break;
    case 1: Style = Sizeable; ExStyle = WS_EX_WINDOWEDGE; break;
    case 2:
    // Styles 2 and 3 look the same here. Style 3 differs in the messages: WM_SYSCOMMAND refuses
    // sizing and AfterDefault hides the sizing borders.
    case 3: Style = Sizeable; ExStyle = WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW; break;
    case 4: Style = WS_POPUP | WS_BORDER; ExStyle = WS_EX_WINDOWEDGE; Icons = 0; break;
    case 5: Style = WS_CAPTION; ExStyle = WS_EX_WINDOWEDGE; Icons &= ~4u; break;
    // Icon bit 2 is the minimise box and 4 the maximise box; style 5 drops the latter, style 6
    // both. With BorderIcons 15, style 6 leaves 9: system menu and help.
    case 6: Style = WS_CAPTION; ExStyle = WS_EX_WINDOWEDGE; Icons &= ~6u; break;
    default:
      Style = 0;
      ExStyle = 0;
      APP_ASSERT(false, u"Invalid border style");
  }
  ExStyle |= WS_EX_CONTROLPARENT;
  if (StayOnTop) ExStyle |= WS_EX_TOPMOST;
  if (Visible) Style |= WS_VISIBLE;
  // State 3 sets both bits, minimised and maximised, matching what StateFromPlacement returns.
  if (WindowState & 1) Style |= WS_MINIMIZE;
  if (WindowState & 2) Style |= WS_MAXIMIZE;
  // The two boxes depend on the system menu: icons 6 without bit 1 give neither. The help icon
  // below does not depend on it.
  if (Icons & 1) {
    Style |= WS_SYSMENU;
    if (Icons & 2) Style |= WS_MINIMIZEBOX;
    if (Icons & 4) Style |= WS_MAXIMIZEBOX;
  }
  if (Icons & 8) ExStyle |= WS_EX_CONTEXTHELP;
}

// ---------------------------------------------------------------------------------------------
// Window creation

TWinFormController::TWinFormController(TKvForm* AForm) : inherited(AForm) {}

// The system gives an owned window no taskbar button by default, so a form that wants one is made
// without an owner. Border style 4 goes on to the owner lookup even with ShowInTaskbar set. The
// application window is the last choice.
HWND TWinFormController::CreationOwner() const {
  if (Form->ShowInTaskbar && Form->BorderStyle != 4) return nullptr;  // a taskbar button of its own
  if (OwnerController && OwnerController->Handle) return OwnerController->Handle;
  return CustomWinApplication ? CustomWinApplication->GetHandle() : nullptr;
}

// Reads the form's present values, so a caller that changes a style must update the form first, as
// ChangeStyles does.
void TWinFormController::ComputeStyles(uint32_t& Style, uint32_t& ExStyle) const {
  ComputeWindowStyles(Form->WindowState, Form->BorderStyle, Form->BorderIcons, Form->Visible, Form->StayOnTop,
                      Style, ExStyle);
}

void TWinFormController::CreateHandle() {
  // Does nothing when a window exists, which lets the coordinate functions call it freely.
  if (Handle) return;
  RegisterFormClass();
  TWndCreateRec Rec;
  // Must be the same text as FormClassName, under which the class was registered.
  Rec.ClassName = u"TKvForm";
  Rec.WindowName = Form->Caption;
  ComputeStyles(Rec.Style, Rec.ExStyle);
  Rec.X = Form->Bounds.Left;
  Rec.Y = Form->Bounds.Top;
  Rec.Width = Form->Bounds.Width();
  Rec.Height = Form->Bounds.Height();
  Rec.Parent = CreationOwner();
  HWND Made;
  {
    // One thread at a time may create a form window, because CreatingController can name only one
    // controller.
    EnterCriticalSection(CreationLock);
    auto Leave = ScopeExit([] { LeaveCriticalSection(CreationLock); });
    CreatingController = this;
    // The store entry of a window this controller had before goes once the new one is made.
    HWND OldHookWindow = nullptr;
    // InitialFormWndProc installs a procedure only when WindowProcHook is null. Without clearing
    // it here, a recreated window would run on the entry made for the old one.
    if (WindowProcHook) {
      APP_ASSERT(HookWindow != nullptr);
      OldHookWindow = HookWindow;
      WindowProcHook = nullptr;
      HookWindow = nullptr;
    }
    // Scope exits run in reverse order, so this clears CreatingController while the lock is still
    // held, also when the creation throws.
    auto Forget = ScopeExit([&] {
      if (OldHookWindow) THookStore::Unregister(OldHookWindow);
      CreatingController = nullptr;
    });
    Made = WndAPI->CreateWindow(Rec, nullptr);
  }
  if (!Made) RaiseLastError();
  Handle = Made;
  RefreshClassBrush(Handle);
  const uint32_t Bg = Form->BackgroundColor;
  // The plain average of the three channels decides: background 0x202830 gives (32 + 40 + 48) / 3
  // = 40, which is dark. IsDark is set only if the dark title bar was really applied.
  const uint32_t Mean = (((Bg >> 16) & 0xFF) + ((Bg >> 8) & 0xFF) + (Bg & 0xFF)) / 3;
  IsDark = Mean <= 127 ? SetDarkTitleBar(Handle, true) : false;
  RECT R;
  GetWindowRect(Handle, &R);
  // Position and size stay the same; SWP_FRAMECHANGED makes the system compute and draw the frame
  // again.
  SetWindowPos(Handle, nullptr, R.left, R.top, R.right - R.left, R.bottom - R.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // Focus rectangles and accelerator underlines stay hidden until the keyboard is used.
  WndAPI->SendMessage(Handle, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
}

// Class procedure that serves a window's first message. It binds the window to its controller,
// replaces itself as the window's procedure and passes that message on, so later messages go
// straight to FormWndProc.
LRESULT CALLBACK InitialFormWndProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  TWinFormController* C = CreatingController;
  if (!C) return 0;
  if (!C->WindowProcHook) {
    // Set already here because handlers of the messages sent during creation use Handle before
    // CreateWindow has returned.
    C->Handle = Window;
    C->HookWindow = Window;
    C->WindowProcHook = THookStore::Register(Window, BindMethod<&TWinFormController::FormWndProc>(C));
    SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(C->WindowProcHook));
  }
  const LRESULT R = C->WindowProcHook(Window, Message, WParam, LParam);
  // The window has its own procedure by now, so the shared pointer is no longer needed.
  CreatingController = nullptr;
  return R;
}

// CreateHandle does nothing while Handle is set, so it is cleared first. The old hook entry is
// left for CreateHandle to remove.
void TWinFormController::RecreateHandle() {
  if (Handle) WndAPI->DestroyWindow(Handle);
  Handle = nullptr;
  CreateHandle();
  // The new window has not been painted yet, so its background may be erased by the system again.
  Painted = false;
}

void TWinFormController::Dispose() {
  // Set before DestroyWindow: the messages sent from there then go to the default procedure and do
  // not reach the form.
  Disposing = true;
  if (Handle) {
    if (CaptureWindow == Handle) CaptureWindow = nullptr;
    HWND H = Handle;
    Handle = nullptr;
    DestroyWindow(H);
  }
  // Follows the destruction because the window still calls this procedure until it is gone.
  if (HookWindow) THookStore::Unregister(HookWindow);
  HookWindow = nullptr;
  WindowProcHook = nullptr;
  TaskbarList.Reset();
  inherited::Dispose();
}

// ---------------------------------------------------------------------------------------------
// Messages

LRESULT TWinFormController::FormWndProc(TWndMessage& M) {
  if (FreeFormMessage != 0 && M.Message == FreeFormMessage) {
    // Once only: a second close before the first free arrived posts nothing more, and a form
    // held by an outer call of this procedure goes when that call lets go of it.
    if (std::exchange(FreePending, false)) Free(Form);  // frees this controller and its window
    return 0;
  }
  // Comes before the references below are taken, since an object already on its way out must not
  // be held again.
  if (Disposing) return DefWindowProcW(M.Window, M.Message, M.WParam, M.LParam);
  // A nested message loop inside this message (a modal box, the exception message) may deliver
  // the free of the form: the form, and with it this controller, lives until the message is done.
  const RefPtr<TWinFormController> Keep = HoldWhileAlive(this);
  const RefPtr<TKvForm> KeepForm = HoldWhileAlive(Form);
  TMessageRec Rec{M.Message, M.WParam, M.LParam, 0};
  bool Handled = false;
  // A hook that sets Handled skips both HandleMessage and the default procedure; PostDispatch runs
  // in either case.
  if (HookManager) HookManager->PreDispatch(this, M.Window, &Rec, &Handled);
  if (!Handled) {
    try {
      HandleMessage(M.Window, Rec, Handled);
    } catch (...) {
      // Ends a drag or other mouse capture before the exception is reported, as a message box
      // could not get the mouse otherwise. Handled keeps the value it had at the throw, so an
      // unhandled message still gets its default treatment.
      if (HWND Cap = GetCapture()) SendMessageW(Cap, WM_CANCELMODE, 0, 0);
      // Where the program wants it (ExceptionReportHook); by default the exception's message.
      ReportCurrentException();
    }
  }
  if (!Handled) {
    // Uses the fields of Rec and not of M, so changes made by the hooks or handlers reach the
    // default procedure.
    Rec.Result = WndAPI->DefWindowProc(M.Window, Rec.Message, Rec.WParam, Rec.LParam);
    AfterDefault(M.Window, Rec);
  }
  if (HookManager) HookManager->PostDispatch(this, M.Window, &Rec);
  return Rec.Result;
}

void TWinFormController::MouseInput(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Action) {
  // With the capture, the form also gets the button's release when that happens outside the
  // window.
  if (AutoCapture && Action == TMouseKind::Down && GetCapture() != Handle) SetCapture();
  POINT P;
  // The cursor's present position replaces the one in the message: cursor (500, 300) with the
  // client origin at (420, 250) gives (80, 50). If the query fails, the message's own position is
  // used.
  if (GetCursorPos(&P)) {
    const TPoint Origin = ClientToScreen(TPoint{0, 0});
    X = P.x - Origin.X;
    Y = P.y - Origin.Y;
  }
  Form->DoMouse(Shift, X, Y, Button, Action);
  // Released only when the last button is up, so a drag with two buttons goes on. Handle is tested
  // because DoMouse may have destroyed the window.
  if (AutoCapture && Action == TMouseKind::Up && (Shift & (ss_Left | ss_Right | ss_Middle)) == 0 && Handle) ReleaseCapture();
}

void TWinFormController::WheelInput(uint32_t Shift, int32_t X, int32_t Y, int32_t Steps) {
  TWheelRecord Wheel = NewWheelRecord(Steps, 0, nullptr);
  Form->DoMouseWheel(Shift, X, Y, Wheel);
}

void TWinFormController::KeyInput(uint16_t Shift, uint16_t& Key, int32_t Action) {
  // Holds the client across the calls below, as a key handler may set another one, and the closing
  // notice has to go to the client that got the opening one.
  RefPtr<TTextInputClient> Client(InputClient);
  if (Client) NotifyInputClient(Client.Get(), icn_KeyBegin);
  // Text goes into the client only after it was offered the key, and only for codes above 31;
  // control characters such as 13 go to the form.
  if (Client && Action == 2 && KeyToClient && Key > 31) {
    InsertText(Client.Get(), std::u16string(1, static_cast<char16_t>(Key)));
  } else {
    // Cleared before DoKey, so an offer made during that call still counts for the character that
    // follows.
    KeyToClient = false;
    Form->DoKey(Shift, Key, Action);
  }
  // A handler consumes a key by setting it to 0; HandleMessage then reports the message as
  // handled.
  if (Key == 0) KeyConsumed = true;
  if (Client) NotifyInputClient(Client.Get(), icn_KeyEnd);
}

// Copies the window's real state to the form. Visibility comes first in the array so that
// subspan(1) can leave it out.
void TWinFormController::ApplyWindowState(bool WithVisible) {
  const TFormUpdate U[2] = {MakeFormUpdate(fu_Visible, &TFormUpdate::Visible, IsWindowVisible(Handle) != 0),
                            MakeFormUpdate(fu_WindowState, &TFormUpdate::WindowState, StateFromPlacement(Handle))};
  Form->ApplyUpdates(WithVisible ? std::span(U) : std::span(U).subspan(1));
}

// Reports the state and the topmost flag along with the rectangle, since the same change of
// position may have altered them.
void TWinFormController::ApplyWindowRect() {
  RECT R;
  if (!GetWindowRect(Handle, &R)) return;
  TFormUpdate U[4] = {MakeFormUpdate(fu_Position), MakeFormUpdate(fu_Size), MakeFormUpdate(fu_StayOnTop),
                      MakeFormUpdate(fu_WindowState)};
  U[0].Left = R.left;
  U[0].Top = R.top;
  U[1].Width = R.right - R.left;
  U[1].Height = R.bottom - R.top;
  U[2].StayOnTop = (WndAPI->GetWindowLongPtr(Handle, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  U[3].WindowState = StateFromPlacement(Handle);
  Form->ApplyUpdates(U);
}

// Keeps a style change from outside away from the bits the form owns and lets the others through.
// If the owned mask were 0xF0, a request of 0x3C with the form's value 0x50 would end as 0x5C.
void TWinFormController::FixStyleChange(WPARAM Which, STYLESTRUCT* Styles) {
  uint32_t Style, ExStyle;
  ComputeStyles(Style, ExStyle);
  if (static_cast<int>(Which) == GWL_STYLE)
    Styles->styleNew = (Styles->styleNew & ~FormOwnedStyleBits) | (Style & FormOwnedStyleBits);
  else if (static_cast<int>(Which) == GWL_EXSTYLE)
    Styles->styleNew = (Styles->styleNew & ~FormOwnedExStyleBits) | (ExStyle & FormOwnedExStyleBits);
}

void TWinFormController::HandleMessage(HWND Window, TMessageRec& Msg, bool& Handled) {
  // Decoded mouse and wheel messages leave Handled false, so the default procedure still sees
  // them. Keys differ: a consumed one stops here.
  if (DecodeMouseMessage(Msg, BindMethod<&TWinFormController::MouseInput>(this))) return;
  if (DecodeWheelMessage(Window, Msg, BindMethod<&TWinFormController::WheelInput>(this))) return;
  // KeyInput only ever sets this flag, so it has to be reset for each message.
  KeyConsumed = false;
  if (DecodeKeyMessage(Msg, BindMethod<&TWinFormController::KeyInput>(this), KeyState, true)) {
    Handled = KeyConsumed;
    return;
  }
  // The number is registered at run time, so it cannot be a case label of the switch.
  if (TaskbarButtonCreatedMessage != 0 && Msg.Message == TaskbarButtonCreatedMessage) {
    CreateTaskbarList();
    return;
  }
  switch (Msg.Message) {
    case WM_DESTROY:
      // Also covers a window destroyed by others; later calls then find no window and do not use a
      // dead handle.
      Handle = nullptr;
      break;
    case WM_ACTIVATE:
      // Reports the placement before the default handling; the activation itself is reported after
      // it, in AfterDefault.
      ApplyWindowState(true);
      break;
    case WM_PAINT:
      // A paint handler takes over completely, including BeginPaint and the choice of Handled.
      if (PaintHandler) {
        PaintHandler(this, Window, &Msg, Handled);
      } else {
        PAINTSTRUCT Ps;
        BeginPaint(Window, &Ps);
        // EndPaint runs even when Repaint throws, so the paint is closed properly.
        auto End = ScopeExit([&] { EndPaint(Window, &Ps); });
        Form->Repaint(RectFromWin(Ps.rcPaint));
        Handled = true;
      }
      Painted = true;
      break;
    case WM_CLOSE:
      // Set before Close, because the default procedure would destroy the window whatever
      // CloseQuery answered.
      Handled = true;
      Close();
      break;
    case WM_ERASEBKGND:
      // Until the first paint the system fills the window with the class brush. Afterwards erasing
      // is skipped, since it would flicker before the form paints over it.
      if (Painted) {
        Handled = true;
        Msg.Result = 1;
      }
      break;
    case WM_SETCURSOR:
      // Only the client area takes the form's cursor; the frame keeps the system's sizing arrows.
      if (LOWORD(Msg.LParam) == HTCLIENT) {
        SetCursorKind(Form->Cursor);
        Handled = true;
        Msg.Result = 1;
      }
      break;
    case WM_MOUSEACTIVATE:
      if (Form->NoActivate) {
        Handled = true;
        Msg.Result = MA_NOACTIVATE;
      }
      break;
    case WM_WINDOWPOSCHANGED:
      ApplyWindowRect();
      break;
    case WM_STYLECHANGING:
      // WriteStyles sets SettingStyles during its own writes, which already carry the right bits.
      if (!SettingStyles) FixStyleChange(Msg.WParam, reinterpret_cast<STYLESTRUCT*>(Msg.LParam));
      break;
    // Handled stays false, so moving, sizing and the caption buttons go on working.
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_NCXBUTTONDOWN:
      Form->Changed(fu_FrameClick);
      break;
    case WM_IME_STARTCOMPOSITION:
      ApplyIme(true, true);
      break;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off: 0xF008
      // becomes 0xF000, which is SC_SIZE.
      if ((Msg.WParam & 0xFFF0) == SC_SIZE && Form->BorderStyle == 3) {
        Handled = true;
        Msg.Result = 0;
      }
      break;
    case WM_MENUCHAR:
      Handled = true;
      // The answer belongs in the high word. Closing the menu avoids the beep the default
      // procedure gives for an Alt key without a match.
      Msg.Result = MNC_CLOSE << 16;
      break;
    case WM_SIZING: {
      // The rectangle is both input and output: what is written back is the size the drag
      // continues with.
      RECT* R = reinterpret_cast<RECT*>(Msg.LParam);
      TRect T = RectFromWin(*R);
      Form->AdjustBounds(T);
      *R = RectToWin(T);
      break;
    }
    case WM_CAPTURECHANGED:
      if (GetCapture() == nullptr) CaptureWindow = nullptr;
      Form->Changed(fu_Capture);
      break;
    default:
      break;
  }
}

// Handles what can be known only once the default procedure has run, such as the stored caption,
// the hit-test result or the drawn frame.
void TWinFormController::AfterDefault(HWND Window, TMessageRec& Msg) {
  switch (Msg.Message) {
    case WM_ACTIVATE:
      // The high word only tells whether the window is minimised.
      Form->ApplyUpdate(MakeFormUpdate(LOWORD(Msg.WParam) != WA_INACTIVE ? fu_Activate : fu_Deactivate));
      break;
    case WM_SETTEXT: {
      TFormUpdate U = MakeFormUpdate(fu_Caption);
      // Read back from the window, so the form gets the text the window really holds.
      WndAPI->GetWindowText(U.Caption, Window);
      Form->ApplyUpdate(U);
      break;
    }
    case WM_SHOWWINDOW:
      Form->ApplyUpdate(MakeFormUpdate(fu_Visible, &TFormUpdate::Visible, Msg.WParam != 0));
      break;
    case WM_CANCELMODE:
      Form->ApplyUpdate(MakeFormUpdate(GetActiveWindow() == Window ? fu_Activate : fu_Deactivate));
      break;
    // The sizing codes from HTLEFT to HTBOTTOMRIGHT are consecutive, 10 to 17, so one range test
    // covers the four edges and four corners.
    case WM_NCHITTEST:
      // This style looks sizeable but keeps its size: no sizing borders.
      if (Form->BorderStyle == 3 && Msg.Result >= HTLEFT && Msg.Result <= HTBOTTOMRIGHT) Msg.Result = HTCLIENT;
      break;
    case WM_NCPAINT:
    case WM_NCACTIVATE:
      // Has to follow the default procedure, which draws the frame and would cover the painted
      // line.
      PaintCaptionEdge(Window);
      break;
    default:
      break;
  }
}

// The system draws a light line between caption and client area; it is painted over in the
// form's own colour (near-black forms get black, dark title bars their caption colour).
void TWinFormController::PaintCaptionEdge(HWND Window) {
  RECT W, C;
  if (!GetWindowRect(Window, &W) || !::GetClientRect(Window, &C)) return;
  POINT Origin = {0, 0};
  ::ClientToScreen(Window, &Origin);
  // The last row above the client area, relative to the window's corner: window top 100 and client
  // top 131 give Y = 30. A window without a frame gives -1 and is left alone.
  const int32_t X = Origin.x - W.left, Y = Origin.y - W.top - 1;
  if (Y < 0 || C.right <= 0) return;
  COLORREF Color;
  if (IsDark) {
    Color = RGB(19, 19, 19);
  } else {
    const uint32_t Bg = Form->BackgroundColor;
    const uint8_t R = (Bg >> 16) & 0xFF, G = (Bg >> 8) & 0xFF, B = Bg & 0xFF;
    // All three channels must be below 64 to count as near-black: (63, 63, 63) is painted black,
    // while (64, 0, 0) keeps its colour.
    Color = (R < 64 && G < 64 && B < 64) ? RGB(0, 0, 0) : RGB(R, G, B);
  }
  // This DC covers the frame too and has its origin at the window's corner, which is why X and Y
  // were taken relative to it.
  HDC DC = GetWindowDC(Window);
  if (!DC) return;
  HBRUSH Brush = CreateSolidBrush(Color);
  const RECT Row = {X, Y, X + C.right, Y + 1};
  FillRect(DC, &Row, Brush);
  DeleteObject(Brush);
  ReleaseDC(Window, DC);
}

void TWinFormController::CreateTaskbarList() {
  // The message comes again when the taskbar is restarted, so the old object is dropped first. The
  // member is set only once HrInit has succeeded, and progress stored earlier is then applied.
  TaskbarList.Reset();
  ComPtr<ITaskbarList3> List;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(List.ReleaseAndGetAddressOf()))))
    return;
  if (FAILED(List->HrInit())) return;
  TaskbarList = std::move(List);
  ApplyTaskbarProgress();
}

void TWinFormController::ApplyTaskbarProgress() {
  if (!TaskbarList || !Handle) return;
  TaskbarList->SetProgressState(Handle, static_cast<TBPFLAG>(ProgressState));
  // Values 2, 4 and 8 stand for normal, error and paused, the states with an amount. The fraction
  // is scaled by 2 to the power 31, so 0.5 becomes 1073741824 of 2147483647.
  if (ProgressState >= 2 && ProgressState <= 8)
    TaskbarList->SetProgressValue(Handle, static_cast<ULONGLONG>(std::llround(double(ProgressValue) * 2147483648.0)),
                                  0x7FFFFFFF);
}

void TWinFormController::ApplyIme(bool Position, bool Font) {
  if (!Handle) return;
  HIMC Context = ImmGetContext(Handle);
  if (!Context) return;
  // The position is relative to the client area. If either coordinate is NoImePosition, the
  // position is left as it is.
  if (Position && ImeX != NoImePosition && ImeY != NoImePosition) {
    COMPOSITIONFORM Form = {};
    Form.dwStyle = CFS_POINT;
    Form.ptCurrentPos = POINT{ImeX, ImeY};
    ImmSetCompositionWindow(Context, &Form);
  }
  if (Font && !ImeFont.Name.empty()) {
    int32_t DpiX, DpiY;
    GetScreenDpi(DpiX, DpiY);
    LOGFONTW Log;
    MakeLogFont(Log, DpiY, ImeFont.Name, ImeFont.Size, ImeFont.Style);
    ImmSetCompositionFontW(Context, &Log);
  }
  ImmReleaseContext(Handle, Context);
}

// ---------------------------------------------------------------------------------------------
// Operations

void TWinFormController::GetDefaultBounds(TRect& Rect) {
  // These values remain if the work area cannot be read.
  RECT Work = {0, 0, 800, 600};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &Work, 0);
  const int32_t WW = Work.right - Work.left, WH = Work.bottom - Work.top;
  // Three quarters of the work area, centred. For 1920 by 1040 at the origin, with frame 4 and
  // caption 23, W is 1437 and H is 794, which puts the form at (241, 123).
  const int32_t W = (WW - GetSystemMetrics(SM_CXFRAME)) * 3 / 4;
  const int32_t H = (WH + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYFRAME)) * 3 / 4;
  Rect.Left = Work.left + (WW - W) / 2;
  Rect.Top = Work.top + (WH - H) / 2;
  Rect.Right = Rect.Left + W;
  Rect.Bottom = Rect.Top + H;
}

bool TWinFormController::HasCapture() { return Handle && GetCapture() == Handle; }

TPoint TWinFormController::ClientToScreen(TPoint P) {
  // Screen coordinates exist only for a real window, so asking for them creates one;
  // ScreenToClient and GetClientRect do the same.
  CreateHandle();
  POINT Q = {P.X, P.Y};
  ::ClientToScreen(Handle, &Q);
  return {Q.x, Q.y};
}

TPoint TWinFormController::ScreenToClient(TPoint P) {
  CreateHandle();
  POINT Q = {P.X, P.Y};
  ::ScreenToClient(Handle, &Q);
  return {Q.x, Q.y};
}

// Being inside the bounds is not enough: a part covered by another window does not count, while
// one covered by a child window does.
bool TWinFormController::ContainsPoint(TPoint ScreenPoint) {
  if (!Handle || !inherited::ContainsPoint(ScreenPoint)) return false;
  HWND Under = WindowFromPoint(POINT{ScreenPoint.X, ScreenPoint.Y});
  if (!IsThreadWindow(Under)) return false;
  return Under == Handle || IsChild(Handle, Under);
}

TRect TWinFormController::GetClientRect() {
  CreateHandle();
  RECT R = {};
  ::GetClientRect(Handle, &R);
  return RectFromWin(R);
}

// The distance from the form's outer corner to its client area: bounds at (100, 100) and a client
// origin at (108, 131) give (8, 31).
TPoint TWinFormController::GetClientOffset() {
  const TPoint Origin = ClientToScreen(TPoint{0, 0});
  return {Origin.X - Form->Bounds.Left, Origin.Y - Form->Bounds.Top};
}

void* TWinFormController::GetHandle() {
  // A controller on its way out must not make a new window for a lookup.
  if (!Disposing) CreateHandle();
  return Handle;
}

bool TWinFormController::IsActive() { return Handle && GetForegroundWindow() == Handle; }

uint32_t TWinFormController::GetBackgroundColor() {
  DefaultFormColor();  // the system's face colour becomes the default when none was set
  return inherited::GetBackgroundColor();
}

// False means there is no window to move. Otherwise WM_WINDOWPOSCHANGED brings the resulting
// rectangle back to the form through ApplyWindowRect.
bool TWinFormController::SetBounds(const TRect& Rect) {
  if (!Handle) return false;
  SetWindowPos(Handle, nullptr, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(),
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return true;
}

bool TWinFormController::SetCaption(const std::u16string& Value) {
  if (!Handle) return false;
  WndAPI->SetWindowText(Handle, Value);
  return true;
}

bool TWinFormController::SetCursor(int32_t Value) {
  // The form is updated first, because later WM_SETCURSOR messages take the cursor from it.
  Form->ApplyUpdate(MakeFormUpdate(fu_Cursor, &TFormUpdate::Cursor, Value));
  if (Handle) {
    POINT P;
    if (GetCursorPos(&P)) {
      HWND Under = WindowFromPoint(P);
      if (Under == Handle) {
        // That message comes only when the mouse moves, so a resting cursor is changed here, and
        // only over the client area. Asking the window itself includes the correction in
        // AfterDefault for border style 3.
        if (WndAPI->SendMessage(Handle, WM_NCHITTEST, 0, MAKELPARAM(P.x, P.y)) == HTCLIENT) SetCursorKind(Value);
      } else {
        RefreshCursor();
      }
    }
  }
  return true;
}

void TWinFormController::ShowInState(uint8_t State) {
  // ShowWindow cannot ask for minimised with a later return to maximised; only the placement's
  // flag can. The present placement is read first so that the normal rectangle is kept.
  if (State == 3) {
    WINDOWPLACEMENT P = {};
    P.length = sizeof(P);
    GetWindowPlacement(Handle, &P);
    P.showCmd = SW_SHOWMINIMIZED;
    P.flags |= WPF_RESTORETOMAXIMIZED;
    SetWindowPlacement(Handle, &P);
    // The window reported its moves before it took the restore flag.
    ApplyWindowState(false);
  } else {
    ShowWindow(Handle, (State & 1) ? SW_SHOWMINIMIZED : (State & 2) ? SW_MAXIMIZE : SW_SHOWNORMAL);
  }
}

bool TWinFormController::SetVisible(bool Value) {
  if (Value == Form->Visible) return false;
  if (Value) {
    // The new window's first messages report a hidden window's placement, which cannot say
    // "restore to maximised": the state to show in is taken before.
    const uint8_t State = Form->WindowState;
    CreateHandle();
    ShowInState(State);
    return true;
  }
  if (!Handle) return false;
  // Handing activation to the owner first keeps it from going to another program.
  if (OwnerController && OwnerController->Handle) {
    // A disabled window cannot be activated, and BeginModal may have disabled this one, so it is
    // enabled first.
    EnableWindow(OwnerController->Handle, TRUE);
    SetActiveWindow(OwnerController->Handle);
  }
  ShowWindow(Handle, SW_HIDE);
  return true;
}

bool TWinFormController::SetShowInTaskbar(bool Value) {
  if (!Handle) return false;
  // The form changes first, because CreationOwner reads ShowInTaskbar while the window is made
  // again. The owner is chosen at creation, hence the new window.
  Form->ApplyUpdate(MakeFormUpdate(fu_ShowInTaskbar, &TFormUpdate::ShowInTaskbar, Value));
  RecreateHandle();
  return true;
}

bool TWinFormController::SetStayOnTop(bool Value) {
  if (!Handle) return false;
  Form->ApplyUpdate(MakeFormUpdate(fu_StayOnTop, &TFormUpdate::StayOnTop, Value));
  SetWindowPos(Handle, Value ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return true;
}

bool TWinFormController::SetWindowState(uint8_t Value) {
  // A hidden window is refused, since ShowInState would make it visible.
  if (!Handle || !IsWindowVisible(Handle)) return false;
  Form->ApplyUpdate(MakeFormUpdate(fu_WindowState, &TFormUpdate::WindowState, Value));
  ShowInState(Value);
  return true;
}

void TWinFormController::WriteStyles() {
  uint32_t Style, ExStyle;
  ComputeStyles(Style, ExStyle);
  // Stops WM_STYLECHANGING from correcting the writes below; the scope exit turns the correction
  // on again even if one of them throws.
  SettingStyles = true;
  auto Done = ScopeExit([&] { SettingStyles = false; });
  const uint32_t OldStyle = static_cast<uint32_t>(WndAPI->GetWindowLongPtr(Handle, GWL_STYLE));
  const uint32_t OldExStyle = static_cast<uint32_t>(WndAPI->GetWindowLongPtr(Handle, GWL_EXSTYLE));
  // Bits the form does not own are kept as the window has them.
  WndAPI->SetWindowLongPtr(Handle, GWL_STYLE, (OldStyle & ~FormOwnedStyleBits) | (Style & FormOwnedStyleBits));
  WndAPI->SetWindowLongPtr(Handle, GWL_EXSTYLE,
                           (OldExStyle & ~FormOwnedExStyleBits) | (ExStyle & FormOwnedExStyleBits));
  // The system keeps using the old frame until it is told that the frame has changed.
  SetWindowPos(Handle, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The order matters: WriteStyles computes from the form's values, and the change is announced once
// the window matches them.
bool TWinFormController::ChangeStyles(const TFormUpdate& Update) {
  if (!Handle) return false;
  Form->ApplyUpdate(Update);
  WriteStyles();
  Form->Changed(Update.Kind);
  return true;
}

bool TWinFormController::SetBorderStyle(uint8_t Value) {
  return ChangeStyles(MakeFormUpdate(fu_BorderStyle, &TFormUpdate::BorderStyle, Value));
}

bool TWinFormController::SetBorderIcons(uint8_t Value) {
  return ChangeStyles(MakeFormUpdate(fu_BorderIcons, &TFormUpdate::BorderIcons, Value));
}

bool TWinFormController::SetFullScreen(bool Value) {
  if (Value == FullScreen) return false;
  if (Value) {
    // Nothing to cover without a monitor under the form: nothing is changed or saved, so that
    // leaving full screen later cannot restore a state that was never taken.
    kxScreen::TMonitor* Monitor = Screen()->MonitorFromRect(Form->Bounds);
    if (!Monitor) return false;
    TRect Area;
    Monitor->GetBoundsRect(Area);
    FullScreen = true;
    // Taken before the calls below overwrite them; leaving full screen depends on these three
    // values.
    SavedBounds = Form->Bounds;
    SavedBorderStyle = Form->BorderStyle;
    SavedMaximized = (Form->WindowState & 2) != 0;
    Form->SetBorderStyle(0);
    Form->SetWindowState(Form->WindowState | 2);
    // Comes last, so that the monitor's full area and not the work area of a maximised window is
    // the final size.
    Form->SetBoundsRect(Area);
  } else {
    FullScreen = false;
    // The maximised bit is removed only if full screen had added it: state 2 becomes 0, while a
    // form that was maximised before stays so.
    if (!SavedMaximized) Form->SetWindowState(Form->WindowState & ~2);
    Form->SetBorderStyle(SavedBorderStyle);
    Form->SetBoundsRect(SavedBounds);
  }
  return true;
}

void TWinFormController::Flash() {
  if (!Handle) return;
  FLASHWINFO F = {};
  F.cbSize = sizeof(F);
  F.hwnd = Handle;
  // Flashes both the caption and the taskbar button, ten times with 50 milliseconds between
  // changes.
  F.dwFlags = FLASHW_ALL;
  F.uCount = 10;
  F.dwTimeout = 50;
  FlashWindowEx(&F);
}

void TWinFormController::Activate() {
  APP_ASSERT(Handle != nullptr);
  SetActiveWindow(Handle);
}

void TWinFormController::Close() {
  int32_t Action = 0;
  // While a modal child is open the form is not asked, Action stays 0 and nothing happens.
  if (!ModalChild) Form->CloseQuery(Action);
  // 0 keeps the form open, 1 hides it, 2 hides and frees it, 3 minimises it.
  switch (Action) {
    case 0:
      break;
    case 1:
      Form->Hide();
      break;
    case 2:
      Form->Hide();
      if (FreePending) break;  // asked already: the form is freed once
      // Posted because Close may be running inside this window's own WM_CLOSE. FreePending takes
      // the result of the post, so after a failure a later close can ask again.
      if (Handle)
        FreePending = WndAPI->PostMessage(Handle, FreeFormMessage, 0, 0);
      else if (Application)  // never shown: the application's queue frees it instead
        FreePending = TApplication::QueueCall(BindMethod<&TWinFormController::FreeQueued>(this), nullptr, 0,
                                              RefPtr<TRefObject>(Form)) != nullptr;
      break;
    case 3:
      Form->SetWindowState(1);
      break;
    default:
      APP_ASSERT(false, u"Invalid close action");
  }
}

// The call's data holds the form until the call has run, so this controller lives as long.
void TWinFormController::FreeQueued(TRefObject* /*Sender*/, int32_t /*Value*/, TRefObject* /*Data*/) {
  // The flag is cleared in the same step as it is read, so a request frees the form once.
  if (std::exchange(FreePending, false)) Free(Form);
}

void TWinFormController::SetCapture() {
  APP_ASSERT(Handle != nullptr);
  ::SetCapture(Handle);
  // The capture is recorded and announced only if the window really got it.
  if (GetCapture() == Handle) {
    CaptureWindow = Handle;
    Form->Changed(fu_Capture);
  }
}

void TWinFormController::ReleaseCapture() {
  APP_ASSERT(Handle != nullptr);
  // Leaves a capture held by another window alone; the form hears of the release through
  // WM_CAPTURECHANGED.
  if (GetCapture() == Handle) ::ReleaseCapture();
}

void TWinFormController::InvalidateAll() {
  APP_ASSERT(Handle != nullptr);
  // FALSE asks for no background erase, as the form paints its own background.
  InvalidateRect(Handle, nullptr, FALSE);
}

void TWinFormController::Invalidate(const TRect& Rect) {
  APP_ASSERT(Handle != nullptr);
  const RECT R = RectToWin(Rect);
  InvalidateRect(Handle, &R, FALSE);
}

void TWinFormController::BeginModal(TFormController* Owner) {
  // Ends a drag in progress, which would otherwise keep the mouse away from the modal form.
  if (HWND Cap = GetCapture()) WndAPI->SendMessage(Cap, WM_CANCELMODE, 0, 0);
  auto* WinOwner = dynamic_cast<TWinFormController*>(Owner);
  // Without a window owner, or with one that already has a modal child, the base class does the
  // work and the ownership stays as it is.
  if (!WinOwner || WinOwner->ModalChild) {
    inherited::BeginModal(Owner);
    return;
  }
  // Both forms outlive the clean-up below, whatever the loop's messages free.
  const RefPtr<TKvForm> KeepForm = HoldWhileAlive(Form);
  const RefPtr<TKvForm> KeepOwner = HoldWhileAlive(WinOwner->Form);
  TWinFormController* Saved = OwnerController;
  OwnerController = WinOwner;
  // Runs when the base call returns or throws, so the owner does not stay disabled. Its window may
  // be gone by then, hence the test.
  auto Restore = ScopeExit([&] {
    if (WinOwner->Handle) EnableWindow(WinOwner->Handle, TRUE);
    OwnerController = Saved;
  });
  RecreateHandle();  // owned by the owner's window from now on
  // Disabled only after the new window exists: if RecreateHandle throws, the owner has not been
  // blocked.
  if (WinOwner->Handle) EnableWindow(WinOwner->Handle, FALSE);
  inherited::BeginModal(Owner);
}

void TWinFormController::ShowPopup(TFormController* /*Owner*/, int32_t /*A*/, int32_t /*B*/) {
  CreateHandle();
  // Shows the window without taking the focus from the active one.
  ShowWindow(Handle, SW_SHOWNOACTIVATE);
  if (Form->BorderStyle == 4)
    SetWindowPos(Handle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TWinFormController::InputClientNotify(TTextInputClient* Client, uint8_t Kind, int32_t Value) {
  // Makes KeyInput send the following character to the client as text.
  if (Kind == icn_KeyOffered) KeyToClient = true;
  inherited::InputClientNotify(Client, Kind, Value);
}

void TWinFormController::SetImeComposition(const TImeComposition& Composition) {
  bool PositionChanged = false, FontChanged = false;
  if (!Composition.Enabled) {
    // Forgets the position but keeps the font, so enabling again at a real position counts as a
    // change.
    ImeX = ImeY = NoImePosition;
    PositionChanged = true;
  } else {
    if (Composition.X != ImeX || Composition.Y != ImeY) {
      ImeX = Composition.X;
      ImeY = Composition.Y;
      PositionChanged = true;
    }
    if (!SameFontFace(Composition.Font, ImeFont) || Composition.Font.Size != ImeFont.Size ||
        Composition.Font.Style != ImeFont.Style) {
      ImeFont = Composition.Font;
      FontChanged = true;
    }
  }
  if (PositionChanged || FontChanged) ApplyIme(PositionChanged, FontChanged);
}

// A negative value means the key is down. The toggle state, such as that of Caps Lock, is not
// reported.
int32_t TWinFormController::GetKeyState(int32_t VirtualKey) { return ::GetKeyState(VirtualKey) < 0 ? 0x8001 : 0; }

bool TWinFormController::SetTaskbarProgress(uint8_t State, float Fraction) {
  static constexpr uint8_t Flags[4] = {TBPF_NOPROGRESS, TBPF_NORMAL, TBPF_ERROR, TBPF_PAUSED};
  if (State > 3) return false;
  // Stored even when there is no taskbar object yet: the result is then false, and
  // ApplyTaskbarProgress shows the values once the object is made.
  ProgressState = Flags[State];
  ProgressValue = Fraction;
  if (!TaskbarList || !Handle) return false;
  if (FAILED(TaskbarList->SetProgressState(Handle, static_cast<TBPFLAG>(ProgressState)))) return false;
  // No progress has no amount to set.
  if (ProgressState < 2) return true;
  return SUCCEEDED(TaskbarList->SetProgressValue(
      Handle, static_cast<ULONGLONG>(std::llround(double(Fraction) * 2147483648.0)), 0x7FFFFFFF));
}

bool TWinFormController::UpdateLayered(TBitmap* Bitmap, uint8_t Alpha) {
  CreateHandle();
  return UpdateLayeredForm(Handle, Bitmap, Alpha, true);
}

// ---------------------------------------------------------------------------------------------

void Initialize_winForms() {
  // The lock exists exactly while the module is initialized, so a repeated call ends here.
  if (CreationLock) return;
  Initialize_winWndAPI();
  Initialize_winWndUtils();
  Initialize_winHooks();
  Initialize_winInputDecoders();
  Initialize_winMouseCursor();
  CreationLock = new CRITICAL_SECTION;
  InitializeCriticalSection(CreationLock);
  // Needs the hook manager, so this follows the calls that start the other modules.
  FreeFormMessage = HookManager->AllocMessageId();
  TaskbarButtonCreatedMessage = WndAPI->RegisterWindowMessage(u"TaskbarButtonCreated");
  // A factory that was set earlier is kept.
  if (!FormControllerFactory) SetFormControllerFactory(&MakeWinFormController);
  RegisterModuleFinalizer(&Finalize_winForms);
}

void Finalize_winForms() {
  if (ClassRegistered) WndAPI->UnregisterClass(u"TKvForm", GetModuleHandleW(nullptr));
  ClassRegistered = false;
  if (ClassBrush) DeleteObject(ClassBrush);
  ClassBrush = nullptr;
  if (CreationLock) {
    DeleteCriticalSection(CreationLock);
    delete CreationLock;
    // Cleared so that Initialize_winForms can run again.
    CreationLock = nullptr;
  }
}

}  // namespace app
