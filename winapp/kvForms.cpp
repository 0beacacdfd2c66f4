/*
 * Holds the state of a form, tells listeners of its changes through an event table, and leaves the
 * window itself to a controller. A setter offers its value to the controller first; when that
 * returns false, the form stores the value as an update record and fires the matching event. Input
 * calls copy their arguments into reusable data objects, fire them, and in some cases read an
 * answer back. Live forms sit in one module-wide list, newest first. The controller's base class
 * adds the modal loop and the hooking of a text input client. A controller factory must be
 * installed, or passed in, before a form is constructed.
 */
#include "winapp/kvForms.h"

#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"
#include "winapp/kvApplication.h"

namespace app {

constinit TFormControllerFactory FormControllerFactory = nullptr;

namespace {
int32_t NoCursorFromName(const std::u16string&) { return 0; }
int32_t NoCursorFromImage(TImage*, TPoint) { return 0; }
}  // namespace

// Starts at a function returning 0, so that CursorKindFromName can call through it without a null
// check.
constinit TCursorNameProvider CursorNameProvider = &NoCursorFromName;
constinit TCursorBitmapProvider CursorBitmapProvider = &NoCursorFromImage;

int32_t CursorKindFromName(const std::u16string& Name) { return CursorNameProvider(Name); }
int32_t CursorKindFromImage(TImage* Image, TPoint HotSpot) { return CursorBitmapProvider(Image, HotSpot); }

namespace {
// The list holds no references: a form enters at the end of its constructor and leaves at the
// start of Dispose.
constinit TKvForm* FormList = nullptr;
constinit int32_t FormListCount = 0;
constinit TFColor DefaultFormColor{255, 255, 255};
constinit bool DefaultFormColorSet = false;
}  // namespace

void SetFormControllerFactory(TFormControllerFactory Factory) {
  APP_ASSERT(FormControllerFactory == nullptr);
  FormControllerFactory = Factory;
}

TKvForm* FindFormByHandle(void* Handle) {
  for (TKvForm* F = FormList; F; F = F->Next)
    if (F->Controller && F->Controller->GetHandle() == Handle) return F;
  return nullptr;
}
TKvForm* FirstForm() { return FormList; }
TKvForm* NextForm(TKvForm* Form) { return Form ? Form->Next : nullptr; }
int32_t FormCount() { return FormListCount; }

void SetDefaultFormColor(TFColor Color) {
  DefaultFormColor = Color;
  DefaultFormColorSet = true;
}

void ClearDefaultFormColor() {
  DefaultFormColor = TFColor{255, 255, 255};
  DefaultFormColorSet = false;
}

bool GetDefaultFormColor(TFColor& Color) {
  // Color is written even when the result is false; it is then white.
  Color = DefaultFormColorSet ? DefaultFormColor : TFColor{255, 255, 255};
  return DefaultFormColorSet;
}

// ---------------------------------------------------------------------------------------------

TKvForm::TKvForm(TFormControllerFactory ControllerFactory) {
  Items = New<TList>();
  Events = New<TEvents>(this, 16);
  TFormControllerFactory Factory = ControllerFactory ? ControllerFactory : FormControllerFactory;
  APP_ASSERT(Factory != nullptr, u"No form controller factory");
  RefPtr<TFormController> Made = Factory(this);
  // The factory's controller must have stored itself in Controller, which
  // TFormController::AfterConstruction does. That reference keeps it alive once Made goes out of
  // scope.
  APP_ASSERT(Controller != nullptr && Controller == Made);
  BackgroundColor = Controller->GetBackgroundColor();
  Visible = false;
  StayOnTop = false;
  WindowState = 0;
  Cursor = 0;
  BorderStyle = 1;
  BorderIcons = 7;
  AdjustBoundsData = New<TAdjustBoundsData>();
  // Linked last, so a constructor that throws earlier leaves the list and the count untouched.
  Next = FormList;
  FormList = this;
  ++FormListCount;
}

void TKvForm::Dispose() {
  for (TKvForm** P = &FormList; *P; P = &(*P)->Next)
    if (*P == this) {
      *P = Next;
      --FormListCount;
      break;
    }
  Next = nullptr;
  // Listeners still find Items and Controller in place, but the form has already left the list, so
  // FindFormByHandle no longer returns it.
  if (Events) Events->Fire(fe_Destroyed, nullptr);
  if (Items) {
    Items->Clear();
    Items.Reset();
  }
  Controller.Reset();
  Events.Reset();
  KeyboardData.Reset();
  MouseData.Reset();
  MouseWheelData.Reset();
  AdjustBoundsData.Reset();
  inherited::Dispose();
}

// Stores one record and returns true only if a field changed. It fires nothing itself;
// ApplyUpdates uses the result to decide which events to send.
bool TKvForm::ApplyOne(const TFormUpdate& U) {
  switch (U.Kind) {
    case fu_Activate:
      if (Active) return false;
      // While a modal child is open, activation is passed on to it, and this form stays inactive
      // without an event.
      if (Controller && Controller->ModalChild) {
        Controller->ModalChild->Activate();
        Controller->ModalChild->Flash();
        return false;
      }
      Active = true;
      return true;
    case fu_Deactivate:
      if (!Active) return false;
      Active = false;
      return true;
    case fu_Caption:
      if (Caption == U.Caption) return false;
      Caption = U.Caption;
      return true;
    case fu_Cursor:
      if (Cursor == U.Cursor) return false;
      Cursor = U.Cursor;
      return true;
    case fu_Visible:
      if (Visible == U.Visible) return false;
      Visible = U.Visible;
      return true;
    case fu_Position: {
      if (Bounds.Left == U.Left && Bounds.Top == U.Top) return false;
      // The size is read before Bounds is overwritten, so a move keeps it: {10, 20, 110, 70} moved
      // to (0, 5) becomes {0, 5, 100, 55}.
      const int32_t W = Bounds.Width(), H = Bounds.Height();
      Bounds = {U.Left, U.Top, U.Left + W, U.Top + H};
      return true;
    }
    case fu_Size:
      if (Bounds.Width() == U.Width && Bounds.Height() == U.Height) return false;
      Bounds.Right = Bounds.Left + U.Width;
      Bounds.Bottom = Bounds.Top + U.Height;
      return true;
    case fu_ShowInTaskbar:
      if (ShowInTaskbar == U.ShowInTaskbar) return false;
      ShowInTaskbar = U.ShowInTaskbar;
      return true;
    case fu_StayOnTop:
      if (StayOnTop == U.StayOnTop) return false;
      StayOnTop = U.StayOnTop;
      return true;
    case fu_WindowState:
      if (WindowState == U.WindowState) return false;
      WindowState = U.WindowState;
      return true;
    case fu_BorderStyle:
      if (BorderStyle == U.BorderStyle) return false;
      BorderStyle = U.BorderStyle;
      return true;
    case fu_BorderIcons:
      if (BorderIcons == U.BorderIcons) return false;
      BorderIcons = U.BorderIcons;
      return true;
    default:
      APP_ASSERT(false, u"Invalid form update");
      return false;
  }
}

void TKvForm::ApplyUpdates(std::span<const TFormUpdate> Updates) {
  APP_ASSERT(!Updates.empty());
  // Every kind is checked before the first record is applied. fu_Capture is refused because
  // ApplyOne has no case for it.
  for (const TFormUpdate& U : Updates) APP_ASSERT(U.Kind != fu_Capture && U.Kind <= fu_BorderIcons);
  const size_t N = Updates.size();
  // Records are applied last to first but announced first to last, so of two records with the same
  // Kind the earlier one decides the final value.
  std::vector<bool> Did(N, false);
  // Every record lands before anyone hears of the first, so listeners see the whole new state.
  for (size_t I = N; I-- > 0;) Did[I] = ApplyOne(Updates[I]);
  // A listener may drop the last outside reference while the loop still needs the form.
  RefPtr<TKvForm> Keep(this);
  for (size_t I = 0; I < N; ++I)
    if (Did[I]) Changed(Updates[I].Kind);
}

void TKvForm::Changed(uint8_t Kind) {
  // Event ids are the update kinds plus one, so renumbering the kinds would change which event
  // listeners receive.
  if (Events) Events->Fire(static_cast<int32_t>(Kind) + 1, nullptr);
  if (Kind == fu_Size) Resized();
}

// Listeners edit the rectangle inside the shared data object, and the result is copied back. The
// next call reuses that object, so a listener that needs the values later must copy them.
void TKvForm::AdjustBounds(TRect& Rect) {
  AdjustBoundsData->Rect = Rect;
  Events->Fire(fe_AdjustBounds, AdjustBoundsData.Get());
  Rect = AdjustBoundsData->Rect;
}

void TKvForm::CloseQuery(int32_t& Action) { Action = 1; }

void TKvForm::DoKey(uint16_t Shift, uint16_t& Key, int32_t Action) {
  if (!KeyboardData) KeyboardData = New<TKeybordData>();
  KeyboardData->Shift = Shift;
  KeyboardData->Key = Key;
  KeyboardData->Action = Action;
  Events->Fire(fe_Key, KeyboardData.Get());
  // A listener can replace the key by writing to the data object; changes to Shift or Action are
  // not passed back.
  Key = KeyboardData->Key;
}

void TKvForm::DoMouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Action) {
  if (!MouseData) MouseData = New<TMouseData>();
  MouseData->Shift = Shift;
  MouseData->X = X;
  MouseData->Y = Y;
  MouseData->Button = Button;
  MouseData->Action = Action;
  Events->Fire(fe_Mouse, MouseData.Get());
}

bool TKvForm::DoMouseWheel(uint32_t Shift, int32_t X, int32_t Y, TWheelRecord& WheelRecord) {
  if (!MouseWheelData) MouseWheelData = New<TMouseWheelData>();
  MouseWheelData->Shift = Shift;
  MouseWheelData->X = X;
  MouseWheelData->Y = Y;
  MouseWheelData->Wheel = WheelRecord;
  Events->Fire(fe_Wheel, MouseWheelData.Get());
  // Listeners work on a copy of the record. Only its Claimer is handed on, to be settled against
  // the caller's; their other changes to the copy are lost.
  return ClaimInputRecord(WheelRecord.Claimer, MouseWheelData->Wheel.Claimer);
}

void TKvForm::ShowModal(TKvForm* Owner) {
  if (Visible) return;
  // Must precede BeginModal, whose base version returns only when the modal loop has ended.
  NoActivate = false;
  Controller->BeginModal(Owner ? Owner->Controller.Get() : nullptr);
}

void TKvForm::ShowPopup(TKvForm* Owner, int32_t A, int32_t B) {
  if (Visible) return;
  Controller->ShowPopup(Owner ? Owner->Controller.Get() : nullptr, A, B);
  NoActivate = true;
}

void TKvForm::SetCaption(const std::u16string& Value) {
  // When the controller returns true, Caption keeps its old value unless the controller applies an
  // update of its own.
  if (!Controller->SetCaption(Value)) ApplyUpdate(MakeFormUpdate(fu_Caption, &TFormUpdate::Caption, Value));
}

void TKvForm::SetCursor(int32_t Value) {
  if (!Controller->SetCursor(Value)) ApplyUpdate(MakeFormUpdate(fu_Cursor, &TFormUpdate::Cursor, Value));
}

void TKvForm::SetVisible(bool Value) {
  NoActivate = false;
  if (!Controller->SetVisible(Value)) ApplyUpdate(MakeFormUpdate(fu_Visible, &TFormUpdate::Visible, Value));
}

void TKvForm::SetShowInTaskbar(bool Value) {
  if (!Controller->SetShowInTaskbar(Value))
    ApplyUpdate(MakeFormUpdate(fu_ShowInTaskbar, &TFormUpdate::ShowInTaskbar, Value));
}

void TKvForm::SetStayOnTop(bool Value) {
  if (!Controller->SetStayOnTop(Value)) ApplyUpdate(MakeFormUpdate(fu_StayOnTop, &TFormUpdate::StayOnTop, Value));
}

void TKvForm::SetWindowState(uint8_t Value) {
  if (!Controller->SetWindowState(Value)) ApplyUpdate(MakeFormUpdate(fu_WindowState, &TFormUpdate::WindowState, Value));
}

void TKvForm::SetBorderStyle(uint8_t Value) {
  if (!Controller->SetBorderStyle(Value)) ApplyUpdate(MakeFormUpdate(fu_BorderStyle, &TFormUpdate::BorderStyle, Value));
}

void TKvForm::SetBorderIcons(uint8_t Value) {
  if (!Controller->SetBorderIcons(Value)) ApplyUpdate(MakeFormUpdate(fu_BorderIcons, &TFormUpdate::BorderIcons, Value));
}

// Listeners may adjust the rectangle only when the controller declines it. Size and position then
// go in one batch: from {0, 0, 100, 50} to {10, 20, 210, 120}, the move gives {10, 20, 110, 70},
// then the resize completes it. The size event is fired first, with the new position already in
// place.
void TKvForm::SetBoundsRect(const TRect& Rect) {
  if (Controller->SetBounds(Rect)) return;
  TRect R = Rect;
  AdjustBounds(R);
  TFormUpdate U[2];
  U[0].Kind = fu_Size;
  U[0].Width = R.Width();
  U[0].Height = R.Height();
  U[1].Kind = fu_Position;
  U[1].Left = R.Left;
  U[1].Top = R.Top;
  ApplyUpdates(U);
}

void TKvForm::Close() {
  // A form with an open modal child ignores the request.
  if (Controller->ModalChild) return;
  Controller->Close();
}

bool TKvForm::IsActive() { return Controller->IsActive(); }
bool TKvForm::HasMouseCapture() { return Controller->HasCapture(); }
bool TKvForm::GetFullScreen() { return Controller->GetFullScreen(); }
bool TKvForm::SetFullScreen(bool Value) { return Controller->SetFullScreen(Value); }
TRect TKvForm::GetClientRect() { return Controller->GetClientRect(); }
TPoint TKvForm::GetClientSize() {
  const TRect R = Controller->GetClientRect();
  return {R.Width(), R.Height()};
}
TPoint TKvForm::ClientToScreen(TPoint P) { return Controller->ClientToScreen(P); }
TPoint TKvForm::ScreenToClient(TPoint P) { return Controller->ScreenToClient(P); }
bool TKvForm::ContainsPoint(TPoint ScreenPoint) { return Controller->ContainsPoint(ScreenPoint); }

// ---------------------------------------------------------------------------------------------

TFormController::TFormController(TKvForm* AForm) {
  APP_ASSERT(AForm != nullptr);
  Form = AForm;
}

void TFormController::AfterConstruction() {
  inherited::AfterConstruction();
  // The form's constructor asserts this link as soon as the factory returns, so an override must
  // call the inherited method.
  Form->Controller = this;
  GetDefaultBounds(Form->Bounds);
}

void TFormController::Dispose() {
  // Gives the client its earlier handler back; otherwise it would keep one bound to a destroyed
  // controller.
  SetInputClient(nullptr);
  inherited::Dispose();
}

bool TFormController::ContainsPoint(TPoint ScreenPoint) {
  const TPoint P = ScreenToClient(ScreenPoint);
  const TRect R = GetClientRect();
  // The right and bottom edges are outside: in a 200 x 100 client area (199, 99) is a hit and
  // (200, 50) is not.
  return P.X >= 0 && P.X < R.Width() && P.Y >= 0 && P.Y < R.Height();
}

bool TFormController::IsActive() { return Form->Active; }

uint32_t TFormController::GetBackgroundColor() {
  TFColor C;
  if (!GetDefaultFormColor(C)) return 0xFFFFFFFFu;
  return FColorToColorA(C, 255);
}

void TFormController::BeginModal(TFormController* Owner) {
  // An owner can have one modal child at a time; a second request returns without showing the
  // form.
  if (Owner && Owner->ModalChild) return;
  // The loop's own messages may free the form (close action 2) or its owner: both forms, and
  // with them their controllers, stay alive until the loop and its clean-up are done with them.
  const RefPtr<TKvForm> KeepForm = HoldWhileAlive(Form);
  const RefPtr<TKvForm> KeepOwner = HoldWhileAlive(Owner ? Owner->Form : nullptr);
  // Set before the form is shown, so that the owner already refuses activation and Close.
  if (Owner) Owner->ModalChild = this;
  auto Done = ScopeExit([&] {
    if (Owner) {
      // Cleared before Activate, because ApplyOne would otherwise send the activation back to the
      // child. The scope exit does this after an exception too.
      Owner->ModalChild = nullptr;
      Owner->Activate();
    }
  });
  Form->SetVisible(true);
  // Hiding the form ends the loop. It also ends when the application is missing or terminated, and
  // the form may then still be visible.
  while (Form->Visible) {
    if (!Application || Application->Terminated()) break;
    Application->ProcessMessages();
    // Keeps the loop from occupying a processor core while no messages arrive.
    SleepMs(1);
  }
}

void TFormController::ShowPopup(TFormController* /*Owner*/, int32_t /*A*/, int32_t /*B*/) { SetVisible(true); }

void TFormController::InputClientNotify(TTextInputClient* Client, uint8_t Kind, int32_t Value) {
  // Kind 0 is handled here first; the handler that was installed before this one then gets every
  // kind.
  if (Kind == 0) InputClientBegin(Client, Value);
  if (SavedClientHandler) SavedClientHandler(Client, Kind, Value);
}

void TFormController::SetInputClient(TTextInputClient* Client) {
  if (Client == InputClient) return;
  const TInputClientHandler Own = BindMethod<&TFormController::InputClientNotify>(this);
  if (InputClient) {
    // Puts the earlier handler back and returns the one being replaced. That must be this
    // controller's own, so anyone who hooked the client later has to unhook first.
    const TInputClientHandler Taken = ExchangeInputHandler(InputClient, SavedClientHandler);
    // The fields are cleared before the assertion, so a failed check does not leave the old client
    // recorded.
    SavedClientHandler = {};
    InputClient = nullptr;
    APP_ASSERT(Taken == Own, u"Invalid InputClient handler");
  }
  InputClient = Client;
  if (Client) SavedClientHandler = ExchangeInputHandler(Client, Own);
}

}  // namespace app
