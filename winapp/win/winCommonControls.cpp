// The label, panel and picture panel.
#include "winapp/win/winCommonControls.h"

#include <commctrl.h>

#include "foundation/kxExceptions.h"
#include "imaging/winImageUtils.h"

namespace app {

namespace {
constinit bool Initialized = false;

// A COLORREF keeps red in its lowest byte, while the result is filled blue first: 0x00C08040 gives
// {0xC0, 0x80, 0x40}.
TFColor FColorOf(COLORREF C) { return {GetBValue(C), GetGValue(C), GetRValue(C)}; }
}  // namespace

// ---------------------------------------------------------------------------------------------
// TWinLabel

void TWinLabel::GetCreateParams(TCreateParams& Params) {
  inherited::GetCreateParams(Params);
  Params.Width = 31;
  Params.Height = 13;
  Params.ExStyle |= WS_EX_TRANSPARENT;
  // Without it a static control lets every mouse message fall through to its parent.
  Params.Style |= SS_NOTIFY;
}

// Copies the system's STATIC class, its window procedure included. CreateHandle keeps that
// procedure as ClassWindowProc, so the label still draws and behaves as a static control.
void TWinLabel::GetClassParams(WNDCLASSW& ClassInfo) {
  if (!GetClassInfoW(nullptr, L"STATIC", &ClassInfo) && !GetClassInfoW(GetModuleHandleW(nullptr), L"STATIC", &ClassInfo))
    RaiseLastError();
  // The copied name must be replaced, since the class is registered under the object's own name.
  ClassInfo.lpszClassName = AsWide(FClassName);
}

void TWinLabel::WindowProc(TWndMessage& Message) {
  // Reporting the background as erased without painting leaves what lies beneath the label in
  // place.
  if (Message.Message == WM_ERASEBKGND) {
    Message.Result = 1;
    return;
  }
  // The press takes the mouse, so that the release is seen wherever it happens.
  if (Message.Message == WM_LBUTTONDOWN && OnClick && Handle) SetCapture(Handle);
  HWND Window = Handle;
  inherited::WindowProc(Message);
  // A click counts only while this window still holds the capture taken at the press. A press that
  // began elsewhere, or a capture lost in between, ends here.
  if (Message.Message != WM_LBUTTONUP || !Window || GetCapture() != Window) return;
  // The capture goes before OnClick runs, so a handler that opens another window does not find the
  // mouse held by the label.
  ReleaseCapture();
  POINT P;
  RECT R;
  GetCursorPos(&P);
  ScreenToClient(Window, &P);
  GetClientRect(Window, &R);
  if (PtInRect(&R, P) && OnClick) OnClick(this);
}

// ---------------------------------------------------------------------------------------------
// TWinPanel

void TWinPanel::GetClassParams(WNDCLASSW& ClassInfo) {
  ClassInfo = {};
  ClassInfo.style = CS_DBLCLKS;
  ClassInfo.lpfnWndProc = &DefWindowProcW;
  ClassInfo.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // Without a brush the default procedure erases nothing.
  ClassInfo.hbrBackground = nullptr;
  ClassInfo.lpszClassName = AsWide(FClassName);
}

// ---------------------------------------------------------------------------------------------
// TImagePanel

void TImagePanel::Dispose() {
  // The window goes first, while the object can still answer its last messages. Clear then finds
  // no Handle and invalidates nothing.
  DestroyHandle();
  Clear();
  inherited::Dispose();
}

// The old picture is dropped first, so a failed load leaves the panel empty.
bool TImagePanel::LoadFromFile(const std::u16string& Name) {
  Clear();
  Image = LoadImageFile(Name);
  return Image != nullptr;
}

void TImagePanel::Clear() {
  Image.Reset();
  Cached.Reset();
  if (Handle) InvalidateRect(Handle, nullptr, TRUE);
}

void TImagePanel::WindowProc(TWndMessage& Message) {
  switch (Message.Message) {
    case WM_SIZE:
      // The cached copy fits only the size it was scaled for; the next WM_PAINT makes a new one.
      Cached.Reset();
      if (Handle) InvalidateRect(Handle, nullptr, TRUE);
      break;
    case WM_ERASEBKGND:
      Message.Result = 1;
      return;
    case WM_PAINT:
      Paint(Message.Window);
      Message.Result = 0;
      return;
    default: break;
  }
  inherited::WindowProc(Message);
}

void TImagePanel::Paint(HWND Window) {
  PAINTSTRUCT PS;
  HDC DC = BeginPaint(Window, &PS);
  ScopeExit End([&] { EndPaint(Window, &PS); });
  HBRUSH Face = GetSysColorBrush(COLOR_BTNFACE);
  RECT Client;
  GetClientRect(Window, &Client);
  const int32_t W = Client.right - Client.left, H = Client.bottom - Client.top;
  // Scaling waits for the first paint that needs it and is skipped for an empty client area. If no
  // copy results, the panel is filled with the face colour.
  if (Image && W > 0 && H > 0 && !Cached)
    Cached = CreateScaledDIB(Image.Get(), W, H, FColorOf(GetSysColor(COLOR_BTNFACE)), true, true);
  if (!Image || !Cached) {
    FillRect(DC, &PS.rcPaint, Face);
    return;
  }
  const int32_t CW = Cached->Width, CH = Cached->AbsHeight;
  // A 100x100 copy in a 200x100 client area gets X = 50 and Y = 0. The side bands then cover 0 to
  // 50 and 150 to 200, and the empty top and bottom bands are skipped.
  const int32_t X = CW < W ? Client.left + (W - CW) / 2 : Client.left;
  const int32_t Y = CH < H ? Client.top + (H - CH) / 2 : Client.top;
  // The bands around the picture.
  const RECT Bands[4] = {{Client.left, Client.top, Client.right, Y},
                         {Client.left, Y + CH, Client.right, Client.bottom},
                         {Client.left, Y, X, Y + CH},
                         {X + CW, Y, Client.right, Y + CH}};
  for (const RECT& B : Bands)
    if (B.right > B.left && B.bottom > B.top) FillRect(DC, &B, Face);
  Cached->Draw(DC, X, Y, CW, CH, 0, 0);
}

void Initialize_winCommonControls() {
  if (Initialized) return;
  Initialized = true;
  InitCommonControls();
}

}  // namespace app
