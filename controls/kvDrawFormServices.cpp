/*
 * Connects the form services to a drawn window and its control tree, and gives popups a shadow
 * window of their own. Calls go from TDrawFormServices to the form, while resize, move and key
 * events come back through callbacks set in the constructor and end at the root control. Services
 * and form point at each other, so whichever goes first cuts the links: LetFormGo from the
 * services' side, TServiceForm::Dispose from the form's. Handlers that may close a form hold a
 * counted reference to it and work inside its update bracket, whose outermost end paints.
 * Initialize_kvDrawFormServices installs the allocator and must run before forms are requested
 * through AllocFormFunc.
 */
#include "controls/kvDrawFormServices.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/kvControlStyles.h"
#include "foundation/kxExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/kvPixelFormat.h"
#include "winapp/kvMenuServices.h"

namespace app {

namespace {
constinit bool Initialized = false;
// The styles of each colour scheme, shared by every root control of that scheme; made on first
// use, let go at finalisation.
constinit TControlStyles* SchemeStyles[2] = {nullptr, nullptr};

// Bits of the form's WindowState. They are independent, so a minimised window can keep its
// maximised bit.
constexpr uint8_t MinimizedBit = 1;
constexpr uint8_t MaximizedBit = 2;

// The top byte, alpha, is dropped: a form's background colour has none.
TFColor ColorOfA8R8G8B8(uint32_t Color) {
  return MakeFColor(uint8_t(Color >> 16), uint8_t(Color >> 8), uint8_t(Color));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The popup shadow

uint8_t ShadowRampAlpha(int32_t I, int32_t Scale) {
  // With Scale 255, step 2 gives T = 63.75 and alpha 32, step 4 gives T = 127.5 and alpha 127, and
  // step 5 takes the second branch: U = 95.625, so 255 - 71 = 184. The two parabolas meet near T =
  // 128, which keeps the ramp free of a visible kink.
  const double T = double(I) * Scale / ShadowSize;
  if (T <= 128) return uint8_t(std::min(255, Round32(T * T / 128)));
  const double U = 255 - T;
  return uint8_t(std::clamp(255 - Round32(U * U / 128), 0, 255));
}

RefPtr<TBitmap> MakeShadowBitmap(int32_t Width, int32_t Height) {
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  RefPtr<TSysBitmap> B = CreateSysBitmap(Width, Height, PixelFormatA8R8G8B8);
  // Half the size at most, so that the ramps of opposite edges don't overlap: a picture 10 pixels
  // wide gets two ramps of 5 steps.
  const int32_t RampX = std::min(ShadowSize, Width / 2);
  const int32_t RampY = std::min(ShadowSize, Height / 2);
  auto Pixel = [](uint32_t Alpha) { return Alpha << 24; };  // black
  if (RampX < 1 || RampY < 1) {
    for (int32_t Y = 0; Y < Height; ++Y) std::fill_n(reinterpret_cast<uint32_t*>(B->Row8(Y)), Width, Pixel(255));
    return B;
  }
  // Alpha by column for a row at full strength: 255 in the middle, with the same ramp mirrored at
  // both ends. The rows below scale it, so the corners fade in both directions.
  std::vector<uint32_t> Column(size_t(Width), 255);
  for (int32_t I = 0; I < RampX; ++I) Column[size_t(I)] = Column[size_t(Width - 1 - I)] = ShadowRampAlpha(I, 255);
  for (int32_t Y = 0; Y < Height; ++Y) {
    uint32_t* Row = reinterpret_cast<uint32_t*>(B->Row8(Y));
    // Distance to the nearer of the top and bottom edges, so both ramps come from one calculation.
    const int32_t J = std::min(Y, Height - 1 - Y);
    if (J < RampY) {
      // Scale 256 fits the division by 256. In row 4 the factor is 128: a middle column gets 255 *
      // 128 / 256 = 127, and column 2, with alpha 32, gets 16.
      const uint32_t Factor = ShadowRampAlpha(J, 256);
      for (int32_t X = 0; X < Width; ++X) Row[X] = Pixel(Column[size_t(X)] * Factor / 256);
      continue;
    }
    // Between the top and bottom ramps only the edge ramps show; the inside stays clear, as
    // the popup covers it.
    std::fill_n(Row, Width, 0u);
    for (int32_t I = 0; I < RampX; ++I) Row[I] = Row[Width - 1 - I] = Pixel(Column[size_t(I)]);
  }
  return B;
}

// Kind 0 and unlisted kinds keep the defaults of the struct. Kind 1 works out to BorderIcons 5,
// the same as kind 4, but stays in the taskbar; kinds 5 and 6 change the border style and leave
// BorderIcons at 7.
TFormKindSettings FormKindSettings(uint8_t Kind) {
  TFormKindSettings S;
  switch (Kind) {
    case 1: S.BorderIcons = 7 & ~2; break;
    case 2: S.BorderStyle = 6; break;
    case 3:
      S.BorderStyle = 6;
      S.BorderIcons = 1;
      S.ShowInTaskbar = false;
      break;
    case 4:
      S.BorderIcons = 5;
      S.ShowInTaskbar = false;
      break;
    case 5:
    case 6:
      S.BorderStyle = 4;
      S.ShowInTaskbar = false;
      break;
    default: break;
  }
  return S;
}

// ---------------------------------------------------------------------------------------------
// TRootControl

TRootControl::TRootControl(TDrawFrame* AFrame, uint8_t AScheme) : TFrameControl(AFrame), Scheme(AScheme > 1 ? 1 : AScheme) {}

void TRootControl::Dispose() {
  Styles.Reset();
  inherited::Dispose();
}

// Leaves R as it is, so the root adds no area of its own to an update.
void TRootControl::UnionUpdateRect(TRect& /*R*/) {}

// Looks first at the root's own reference, then at the entry shared by its scheme, and builds that
// entry when it is still empty. Without a store or a device it returns null and remembers nothing,
// so a later call tries again.
TControlStyles* TRootControl::GetControlStyles() {
  if (Styles) return Styles.Get();
  TControlStyles*& Shared = SchemeStyles[Scheme];
  if (!Shared) {
    TStylesStore* Store = GetStylesStore(Scheme);
    TFrameDevice* Device = Frame ? Frame->Device : nullptr;
    if (!Store || !Device) return nullptr;
    // Detach moves the new object's reference into the static array, where it stays until
    // Finalize_kvDrawFormServices releases it. The resolution is that of the device of the first
    // root to ask.
    Shared = New<TControlStyles>(Store, Device->PixelsPerInchX, Device->PixelsPerInchY).Detach();
  }
  Styles = Shared;
  return Shared;
}

// ---------------------------------------------------------------------------------------------
// TServiceForm

TServiceForm::TServiceForm(bool UseDirect3D, TFormControllerFactory ControllerFactory)
    : TDrawFrameForm(UseDirect3D, ControllerFactory) {}

// Runs when the form goes, either before or after its services. While Services is set, popups and
// the owner's list are settled first, since both need a working form; then the tree is emptied,
// and the links between services, root control and frame are cut before the inherited part takes
// the window down.
void TServiceForm::Dispose() {
  // The tree's controls go within a deferred-release bracket of their own, so a form freed
  // outside any event leaves no memory waiting for some later bracket.
  BeginDeferredFree();
  ScopeExit Released([] { EndDeferredFree(); });
  // The services may be gone already (they cleared Services) or be handed over (Form cleared).
  if (Services) {
    Services->CloseAllPopups();
    Services->LeaveOwner();
  }
  Shadow.Reset();
  if (RootControl) {
    // Children go before the styles, so no control is left in the tree when the root gives up its
    // reference to them.
    RootControl->FreeChildren();
    RootControl->Styles.Reset();
    if (Services && Services->Root == RootControl.Get()) Services->SetRootControl(nullptr);
  }
  if (Services) {
    // Detach clears the pointer without releasing. The form's last reference is already being
    // given up, and a Reset here would release it a second time.
    if (Services->Form.Get() == this) Services->Form.Detach();  // this very release
    Services = nullptr;
  }
  if (RootControl) {
    // Off the root frame first, so the frame tree can go with the form.
    RootControl->SetFrame(nullptr);
    RootControl.Reset();
  }
  inherited::Dispose();
}

// Activation, deactivation and a click on the window frame close the popups opened from this form.
// Keep holds the form throughout, because closing popups and the inherited handler can both lead
// to its release.
void TServiceForm::Changed(uint8_t Kind) {
  const RefPtr<TServiceForm> Keep = HoldWhileAlive(this);
  WithUpdate(this, [&] {
    if (Services && (Kind == fu_Activate || Kind == fu_Deactivate || Kind == fu_FrameClick))
      Services->CloseAllPopups();
    // Reached when a popup is hidden by something other than its owner's CloseAllPopups, which
    // clears PopupOwner before it closes the popup. The popup then has to take itself off the
    // owner's list.
    if (Services && Kind == fu_Visible && !Visible && Services->PopupOwner) {
      // The owner's list may hold the last reference to these services, and LeaveOwner removes
      // that entry.
      const RefPtr<TDrawFormServices> Popup = HoldWhileAlive(Services);
      Shadow.Reset();
      Popup->CloseAllPopups();
      Popup->LeaveOwner();
    }
    inherited::Changed(Kind);
  });
}

// The edge that moved is found by comparing with Current. With Current from 100 to 300 and a
// minimum width of 120, dragging the left edge to 250 leaves 50 pixels, so Left becomes 300 - 120
// = 180. Dragging the right edge to 150 instead leaves Left at 100 and sets Right to 220.
TRect KeepMinSize(const TRect& Current, const TRect& Proposed, TPoint MinSize) {
  TRect R = Proposed;
  if (MinSize.X > R.Width()) {
    if (R.Left > Current.Left)
      R.Left = R.Right - MinSize.X;
    else
      R.Right = R.Left + MinSize.X;
  }
  if (MinSize.Y > R.Height()) {
    if (R.Top > Current.Top)
      R.Top = R.Bottom - MinSize.Y;
    else
      R.Bottom = R.Top + MinSize.Y;
  }
  return R;
}

void TServiceForm::AdjustBounds(TRect& Rect) {
  inherited::AdjustBounds(Rect);
  // Comes after the inherited adjustment, so the minimum size has the last word.
  if (Services) Rect = KeepMinSize(Bounds, Rect, Services->MinSize);
}

void TServiceForm::CloseQuery(int32_t& Action) {
  if (!Services) {
    Action = 1;
    return;
  }
  // A refusal ends the query before CloseAction is looked at, so the form stays linked to its
  // services.
  if (Services->OnCloseQuery && !Services->OnCloseQuery(Services)) {
    Action = 0;
    return;
  }
  // For CloseAction 1, LetFormGo sets this form's Services to null, so code after that call must
  // not use Services.
  switch (Services->CloseAction) {
    case 0: Action = 1; break;
    case 1:
      Action = 2;
      // The window frees the form now: the services' reference becomes the window's, and the
      // services, which may well go first, let go of the form.
      if (Services->Form.Get() == this) Services->LetFormGo(true);
      break;
    default:
      Action = 1;
      APP_ASSERT(false, u"Unknown CloseAction");
  }
}

// A press in the form closes its popups before the control tree hears of it. The conditions match
// those under which the inherited handler drops the event, so a disabled or busy form leaves its
// popups open.
void TServiceForm::DoMouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Action) {
  if (Action == TMouseKind::Down && Services && !InputDisabled && BusyCount == 0) {
    const RefPtr<TServiceForm> Keep = HoldWhileAlive(this);
    WithUpdate(this, [this] { Services->CloseAllPopups(); });
  }
  inherited::DoMouse(Shift, X, Y, Button, Action);
}

// ---------------------------------------------------------------------------------------------
// TDrawFormServices

TDrawFormServices::TDrawFormServices(uint8_t AKind, TFormControllerFactory ControllerFactory) : TFormServices(AKind) {
  // Services is linked near the end of the constructor. Until then the form's overrides find it
  // null and act as a plain drawn form, so border and taskbar settings can't call into half-built
  // services.
  Form = New<TServiceForm>(DrawFormsUseDirect3D == 1, ControllerFactory);
  const TFormKindSettings S = FormKindSettings(AKind);
  Form->SetBorderStyle(S.BorderStyle);
  Form->SetBorderIcons(S.BorderIcons);
  Form->SetShowInTaskbar(S.ShowInTaskbar);
  PosHelper = New<TFormPosHelper>(Form.Get());
  // The root control serves the form's root frame without a reference of its own: the form
  // takes it off the frame before letting it go.
  Form->RootControl = New<TRootControl>(Form->RootFrame.Get(), ControlScheme);
  TRootControl* RootControl = Form->RootControl.Get();
  // Keys take two steps: the form calls RouteKey, which picks the target services, and their OnKey
  // leads to the control tree. A popup is entered at its OnKey, past its own RouteKey.
  OnKey = BindMethod<&TDrawFormServices::DispatchToRoot>(this);
  Form->OnKey = BindMethod<&TDrawFormServices::RouteKey>(this);
  Form->OnResize = BindMethod<&TDrawFormServices::RootResized>(this);
  Form->OnMove = BindMethod<&TDrawFormServices::RootMoved>(this);
  // The first size is set by hand, since OnResize reports later changes.
  RootControl->SetSizeOf(Form->GetClientSize());
  SetRootControl(RootControl);
  Form->Services = this;
  DesktopHook = New<TDesktopChangeHook>();
  DesktopHook->OnDesktopSwitch = BindMethod<&TDrawFormServices::DesktopSwitched>(this);
}

void TDrawFormServices::DesktopSwitched(TDesktopChangeHook* /*Sender*/) {
  if (!Form || !Root) return;
  const RefPtr<TServiceForm> F = Form;
  WithUpdate(F.Get(), [this] {
    // The root paints nothing itself, so its direct children are invalidated instead.
    for (int32_t I = 0; I < Root->ChildCount(); ++I) Root->GetChild(I)->Invalidate();
  });
}

// The hook loses its callback first, so a desktop switch can't arrive during teardown. PosHelper
// was built on the form and goes before it. LetFormGo closes the popups and drops the form while
// the inherited part is still intact.
void TDrawFormServices::Dispose() {
  if (DesktopHook) DesktopHook->OnDesktopSwitch = {};
  DesktopHook.Reset();
  PosHelper.Reset();
  LetFormGo(false);
  inherited::Dispose();
  Popups.clear();
  MenuServices.Reset();
}

// The order matters: SetTextInputClient returns early without a form, so the old client gets its
// handler back, and open input brackets are ended, while Form is still set. CloseAllPopups and
// LeaveOwner also run without a form, where the rest has nothing to do.
void TDrawFormServices::LetFormGo(bool ToWindow) {
  SetTextInputClient(nullptr);
  CloseAllPopups();
  LeaveOwner();
  if (!Form) return;
  // Nothing of the form may lead back here once the services or the form are gone.
  Form->Services = nullptr;
  Form->OnKey = {};
  Form->OnResize = {};
  Form->OnMove = {};
  // The root control goes with the form; its tag must not lead here any more.
  SetRootControl(nullptr);
  // Detach keeps the reference count as it is, so the reference passes to the window; Reset gives
  // the reference up.
  if (ToWindow)
    Form.Detach();  // the window frees it
  else
    Form.Reset();
}

void TDrawFormServices::DispatchToRoot(kvDrawFrameUtils::TKeyboardData* Data) {
  if (Root) DispatchKey(Root, Data);
}

// The last entry of Popups is the most recent popup and takes the key. If it can't, because it has
// no form or its input is disabled, the key is dropped and doesn't fall through to the owner.
void TDrawFormServices::RouteKey(kvDrawFrameUtils::TKeyboardData* Data) {
  if (!Popups.empty()) {
    const RefPtr<TDrawFormServices> Popup = Popups.back();
    if (Popup->Form && Popup->InputEnabled && Popup->OnKey) {
      const RefPtr<TServiceForm> PopupForm = Popup->Form;
      // The bracket already open belongs to the form that received the key. The popup needs its
      // own, or its changes would not be painted when the key is done.
      WithUpdate(PopupForm.Get(), [&] { Popup->OnKey(Data); });
    }
    return;
  }
  if (InputEnabled && OnKey) OnKey(Data);
}

void TDrawFormServices::RootResized(int32_t Width, int32_t Height) {
  if (Root) Root->SetSize(Width, Height);
}

void TDrawFormServices::RootMoved() {
  if (Root) Root->Moved();
}

void TDrawFormServices::SetInputEnabled(bool Enabled) {
  inherited::SetInputEnabled(Enabled);
  // The form's mouse and wheel handlers test InputDisabled; keys are stopped by the InputEnabled
  // test in RouteKey.
  if (Form) Form->InputDisabled = !Enabled;
}

void TDrawFormServices::GetCaption(std::u16string& Caption) {
  if (Form)
    Caption = Form->Caption;
  else
    Caption.clear();
}

void TDrawFormServices::SetCaption(const std::u16string& Caption) {
  if (Form) Form->SetCaption(Caption);
}

bool TDrawFormServices::GetFlag(int32_t Flag) {
  if (!Form) return false;
  switch (Flag) {
    case sf_Visible: return Form->Visible;
    case sf_Minimized: return (Form->WindowState & MinimizedBit) != 0;
    case sf_Maximized: return (Form->WindowState & MaximizedBit) != 0;
    case sf_FullScreen: return Form->GetFullScreen();
    case sf_Direct3D: return Form->UsesDirect3D();
    default: return false;
  }
}

void TDrawFormServices::SetFlag(int32_t Flag, bool Value) {
  if (!Form) return;
  const RefPtr<TServiceForm> F = Form;
  // Changes one bit and keeps the other: minimising a maximised window takes WindowState from 2 to
  // 3, and clearing the bit brings it back to 2.
  auto SetStateBit = [&F, Value](uint8_t Bit) {
    F->SetWindowState(Value ? uint8_t(F->WindowState | Bit) : uint8_t(F->WindowState & ~Bit));
  };
  switch (Flag) {
    case sf_Visible: F->SetVisible(Value); break;
    case sf_Minimized: SetStateBit(MinimizedBit); break;
    case sf_Maximized: SetStateBit(MaximizedBit); break;
    case sf_FullScreen:
      // Acts on a real change, then sizes the root from the client area that results.
      if (F->GetFullScreen() != Value) {
        F->SetFullScreen(Value);
        if (Root) Root->SetSizeOf(F->GetClientSize());
      }
      break;
    case sf_Direct3D: F->SetDirect3D(Value); break;
    default: break;
  }
}

TRect TDrawFormServices::GetBounds() { return Form ? Form->Bounds : TRect{}; }

void TDrawFormServices::SetBounds(const TRect& Rect) {
  if (Form) Form->SetBoundsRect(Rect);
}

bool TDrawFormServices::IsActive() { return Form && Form->IsActive(); }

// Made on first request. While there is no form or no CreateMenuServices the result is null, and
// the next call tries again.
TMenuServices* TDrawFormServices::GetMenuServices() {
  if (!MenuServices && Form && CreateMenuServices) {
    MenuServices = CreateMenuServices(Form->Controller ? Form->Controller->GetHandle() : nullptr, Root);
    if (MenuServices) MenuServices->OnMenuBarResize = BindMethod<&TDrawFormServices::MenuBarResized>(this);
  }
  return MenuServices.Get();
}

void TDrawFormServices::MenuBarResized(TRefObject* /*Sender*/) {
  if (!Form) return;
  const RefPtr<TServiceForm> F = Form;
  // UpdateSurface measures the client area again and reports it through OnResize, so RootResized
  // lays out the tree for the space the menu bar leaves.
  F->UpdateSurface(true);
  Repaint();
}

bool TDrawFormServices::HasOpenMenu() { return MenuServices && MenuServices->IsPopupPending(); }

void TDrawFormServices::SetCursor(int32_t Kind) {
  inherited::SetCursor(Kind);
  // Read by the form at its next mouse event, not applied at once.
  if (Form) Form->DefaultCursor = Kind;
}

int32_t TDrawFormServices::ShowModal(TFormServices* Owner) {
  // Cleared first, so a dialog that ends without Close(Result) returns 0.
  ModalResult = 0;
  if (!Form) return 0;
  const RefPtr<TServiceForm> F = Form;
  auto* DrawnOwner = dynamic_cast<TDrawFormServices*>(Owner);
  F->ShowModal(DrawnOwner && DrawnOwner->Form ? DrawnOwner->Form.Get() : nullptr);
  return ModalResult;
}

void TDrawFormServices::SetTextInputClient(TTextInputClient* Client) {
  if (!Form || !Form->Controller) return;
  TFormController* C = Form->Controller.Get();
  TTextInputClient* Old = C->InputClient;
  // Hooking the same client again would save InputNotify as its own next handler, and a
  // notification would then call itself without end.
  if (Client == Old) return;
  if (Old) {
    // The old client's closing notifications will no longer arrive here, so the brackets it left
    // open are ended now; otherwise the form would stop painting.
    while (InputUpdates > 0) {
      --InputUpdates;
      Form->EndUpdate();
    }
    ExchangeInputHandler(Old, std::exchange(SavedInputHandler, {}));
  }
  C->SetInputClient(Client);
  if (Client) SavedInputHandler = ExchangeInputHandler(Client, BindMethod<&TDrawFormServices::InputNotify>(this));
}

// Chained in front of the client's former handler. The bracket opened at icn_KeyBegin stays open
// across the notifications in between and closes at icn_KeyEnd, after the former handler has run.
void TDrawFormServices::InputNotify(TTextInputClient* Client, uint8_t Kind, int32_t Value) {
  // Copied, because the handler may change the text-input client, which replaces SavedInputHandler
  // during the call.
  const TInputClientHandler Next = SavedInputHandler;
  if (Form && Kind == icn_KeyBegin) {
    Form->BeginUpdate(1);
    ++InputUpdates;
  }
  ScopeExit Close([&] {
    // Tested again after the handler: it may have dropped the form, or SetTextInputClient may have
    // ended the brackets already.
    if (Form && Kind == icn_KeyEnd && InputUpdates > 0) {
      --InputUpdates;
      Form->EndUpdate();
    }
  });
  if (Next) Next(Client, Kind, Value);
}

TTextInputClient* TDrawFormServices::GetTextInputClient() {
  return Form && Form->Controller ? Form->Controller->InputClient : nullptr;
}

// An empty bracket: its end paints what is marked dirty. Inside another bracket it has no effect
// of its own, and nothing is invalidated here.
void TDrawFormServices::Repaint() {
  if (!Form) return;
  const RefPtr<TServiceForm> F = Form;
  F->BeginUpdate(1);
  F->EndUpdate();
}

bool TDrawFormServices::ShowPopup(TFormServices* Owner) {
  if (!Form || Form->Visible) return false;
  const RefPtr<TServiceForm> F = Form;
  auto* DrawnOwner = dynamic_cast<TDrawFormServices*>(Owner);
  // With an owner that isn't a drawn form, the popup is shown without a shadow and joins no list,
  // so no CloseAllPopups reaches it.
  if (!DrawnOwner) {
    F->ShowPopup(nullptr, 0, 0);
    return true;
  }
  TKvForm* OwnerForm = DrawnOwner->Form.Get();
  PopupOwner = DrawnOwner;
  F->ShowPopup(OwnerForm, 0, 0);
  if (F->Visible) ShowShadow(OwnerForm);
  DrawnOwner->Popups.push_back(RefPtr<TDrawFormServices>(this));
  return true;
}

// The shadow is a separate layered window, larger than the popup by ShadowSize on every side:
// bounds (100, 100, 300, 200) give (92, 92, 308, 208) and a picture of 216 x 116. Form->Shadow
// holds it, and resetting that field takes it away.
void TDrawFormServices::ShowShadow(TKvForm* OwnerForm) {
  RefPtr<TKvForm> Shadow = New<TKvForm>(FormControllerFactory);
  Shadow->SetBorderStyle(0);
  Shadow->SetShowInTaskbar(false);
  TRect R = Form->Bounds;
  R = {R.Left - ShadowSize, R.Top - ShadowSize, R.Right + ShadowSize, R.Bottom + ShadowSize};
  Shadow->SetBoundsRect(R);
  Shadow->ShowPopup(OwnerForm, 0, 0);
  const RefPtr<TBitmap> Picture = MakeShadowBitmap(R.Width(), R.Height());
  if (Shadow->Controller) Shadow->Controller->UpdateLayered(Picture.Get(), ShadowOpacity);
  Form->Shadow = std::move(Shadow);
}

void TDrawFormServices::LeaveOwner() {
  if (Form) Form->Shadow.Reset();
  // Cleared before the search, so a nested call finds no owner and returns. Without an owner the
  // call just drops the shadow.
  TDrawFormServices* Owner = std::exchange(PopupOwner, nullptr);
  if (!Owner) return;
  auto It = std::find_if(Owner->Popups.begin(), Owner->Popups.end(),
                         [this](const RefPtr<TDrawFormServices>& P) { return P.Get() == this; });
  if (It == Owner->Popups.end()) return;
  // Held: the owner's entry may be the last reference.
  const RefPtr<TDrawFormServices> Keep = std::move(*It);
  Owner->Popups.erase(It);
}

// An entry leaves the list and loses its PopupOwner before its form closes. The close reports the
// popup as hidden, and TServiceForm::Changed would otherwise look for the entry again. The loop
// tests the list afresh each time, as closing may change it.
bool TDrawFormServices::CloseAllPopups() {
  bool Closed = false;
  while (!Popups.empty()) {
    const RefPtr<TDrawFormServices> Popup = std::move(Popups.back());
    Popups.pop_back();
    Popup->PopupOwner = nullptr;
    // Nested popups go before the one they were opened from.
    Popup->CloseAllPopups();
    if (Popup->Form) {
      Popup->Form->Shadow.Reset();
      const RefPtr<TServiceForm> F = Popup->Form;
      F->Close();
    }
    Closed = true;
  }
  return Closed;
}

void TDrawFormServices::Close(int32_t Result) {
  if (!Form) return;
  // Held, because a close answered with "free" goes through LetFormGo, which clears Form.
  const RefPtr<TServiceForm> F = Form;
  F->Close();
  ModalResult = Result;
}

TRect TDrawFormServices::GetRestoredBounds() {
  if (PosHelper && PosHelper->Form && !IsEmptyRect(PosHelper->NormalBounds)) return PosHelper->NormalBounds;
  return GetBounds();
}

void TDrawFormServices::SetInputParams(const TImeParams& Params) {
  if (!Form || !Form->Controller) return;
  TImeComposition C;
  C.Enabled = Params.Active;
  // The point comes in screen coordinates, the composition wants client coordinates.
  const TPoint P = Form->ScreenToClient(Params.Point);
  C.X = P.X;
  C.Y = P.Y;
  C.Font = Params.Font;
  Form->Controller->SetImeComposition(C);
}

bool TDrawFormServices::IsKeyDown(int32_t VirtualKey) {
  // The high bit of the key state means "down"; the low bit, which tells a toggled state, is
  // masked off.
  return Form && Form->Controller && (Form->Controller->GetKeyState(VirtualKey) & 0x8000) != 0;
}

void TDrawFormServices::SetLayeredImage(TBitmap* Bitmap, float Opacity) {
  if (!Form || !Form->Controller) return;
  // 0.5 gives 128. 1.0 gives 256, which the clamp takes to 255; cast to a byte without it, full
  // opacity would turn into 0.
  const int32_t Alpha = std::clamp(Round32(double(Opacity) * 256), 0, 255);
  Form->Controller->UpdateLayered(Bitmap, uint8_t(Alpha));
}

void TDrawFormServices::SetTaskbarProgress(uint8_t State, int32_t Value, int32_t Maximum) {
  if (!Form || !Form->Controller) return;
  // 50 of 200 gives 0.25. A Maximum of 0 or less gives 0 and avoids the division, and values
  // outside the range end at 0 or 1.
  const float Fraction = Maximum > 0 ? float(std::clamp(Value, 0, Maximum)) / float(Maximum) : 0.0f;
  Form->Controller->SetTaskbarProgress(State, Fraction);
}

// ---------------------------------------------------------------------------------------------
// Allocation and start-up

RefPtr<TFormServices> AllocDrawFormServices(uint8_t Kind, uint32_t BackgroundColor) {
  // Set before the form is created, so the new form already gets this colour.
  SetDefaultFormColor(ColorOfA8R8G8B8(BackgroundColor));
  return New<TDrawFormServices>(Kind);
}

void Initialize_kvDrawFormServices() {
  if (Initialized) return;
  Initialized = true;
  Initialize_kvControlStyles();
  AllocFormFunc = &AllocDrawFormServices;
  RegisterModuleFinalizer(&Finalize_kvDrawFormServices);
}

// Roots that are still alive hold their own references to the styles, so those objects last until
// the roots go. AllocFormFunc is cleared only while it still points here, which leaves an
// allocator installed later in place.
void Finalize_kvDrawFormServices() {
  if (!Initialized) return;
  Initialized = false;
  for (TControlStyles*& S : SchemeStyles) {
    Release(S);
    S = nullptr;
  }
  if (AllocFormFunc == &AllocDrawFormServices) AllocFormFunc = nullptr;
}

}  // namespace app
