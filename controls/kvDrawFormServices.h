// Form services of drawn forms: TDrawFormServices forwards every operation to its window, a
// TServiceForm (a drawn frame form) whose root frame carries a TRootControl. On top of the
// window it keeps popups (each with a soft shadow window under it), routes keys into the
// control tree (to the most recent popup first), and binds a text-input client so that its
// changes are bracketed like any other event of the form.
//
// Ownership: the services own their form, the form owns its frame tree and root control. A
// form whose close request answers "free" (the first services of the process) is unlinked from
// its services and handed to its window, which frees it; the services then have no form and
// every drawn operation does nothing. Popups are counted in their owner's list while they are shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/kvDrawFrameForm.h"
#include "controls/kvFormServices.h"
#include "controls/kvFormsUtils.h"
#include "controls/kvFrameControlStyles.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "winapp/kvForms.h"
#include "winapp/kvTextInputClient.h"
#include "winapp/winDesktops.h"

namespace app {

class TBitmap;
class TDrawFormServices;

// The popup shadow: how far it reaches beyond the popup on every side, and its opacity (of 255).
inline constexpr int32_t ShadowSize = 8;
inline constexpr uint8_t ShadowOpacity = 64;

// The shadow's alpha ramp at step I (0 at the edge) of the ShadowSize steps, with t = I x Scale
// / ShadowSize: a smooth square-in, square-out curve from 0 to 255. Columns use Scale 255, rows
// Scale 256 (their factor multiplies the column alpha and is divided by 256).
uint8_t ShadowRampAlpha(int32_t I, int32_t Scale);
// A black A8R8G8B8 picture of Width x Height whose alpha ramps up over ShadowSize pixels at each
// edge; rows between the top and bottom ramps are transparent inside their edge ramps. Below a
// ramp of one pixel the picture is opaque black.
RefPtr<TBitmap> MakeShadowBitmap(int32_t Width, int32_t Height);

// The window settings of a form kind (0 main window, 3 message and input boxes, 5 and 6 popups).
struct TFormKindSettings {
  uint8_t BorderStyle = 1;
  uint8_t BorderIcons = 7;
  bool ShowInTaskbar = true;
};
TFormKindSettings FormKindSettings(uint8_t Kind);

// The root control of a drawn form: it paints nothing itself and gives the whole tree the
// styles of its colour scheme (shared by every root of that scheme).
class TRootControl : public TFrameControl {
  using inherited = TFrameControl;

public:
  uint8_t Scheme = 1;  // 0 light, 1 dark
  RefPtr<TControlStyles> Styles;

  TRootControl(TDrawFrame* AFrame, uint8_t AScheme);

  void UnionUpdateRect(TRect& R) override;
  TControlStyles* GetControlStyles() override;

protected:
  void Dispose() override;
};

class TServiceForm : public TDrawFrameForm {
  using inherited = TDrawFrameForm;

public:
  RefPtr<TRootControl> RootControl;
  TDrawFormServices* Services = nullptr;  // not counted: the services own the form
  RefPtr<TKvForm> Shadow;                 // the shadow window while shown as a popup

  explicit TServiceForm(bool UseDirect3D, TFormControllerFactory ControllerFactory = nullptr);

  void Changed(uint8_t Kind) override;
  void AdjustBounds(TRect& Rect) override;
  // 0 when the services' close query refuses; else 2 (hide, then free) for the first services
  // of the process and 1 (hide) for later ones.
  void CloseQuery(int32_t& Action) override;
  void DoMouse(uint32_t Shift, int32_t X, int32_t Y, TMouseButton Button, TMouseKind Action) override;

protected:
  void Dispose() override;
};

// Pushes back the edge that moved so that Proposed is at least MinSize (0 leaves an axis free).
TRect KeepMinSize(const TRect& Current, const TRect& Proposed, TPoint MinSize);

class TDrawFormServices : public TFormServices {
  using inherited = TFormServices;

public:
  using TKeyRouter = Method<void(kvDrawFrameUtils::TKeyboardData* Data)>;

  RefPtr<TServiceForm> Form;
  RefPtr<TFormPosHelper> PosHelper;
  int32_t ModalResult = 0;
  std::vector<RefPtr<TDrawFormServices>> Popups;  // the popups shown from this form, in order
  TDrawFormServices* PopupOwner = nullptr;        // not counted
  RefPtr<TMenuServices> MenuServices;
  RefPtr<TDesktopChangeHook> DesktopHook;  // repaints the form after a desktop switch
  TKeyRouter OnKey;
  TInputClientHandler SavedInputHandler;
  int32_t InputUpdates = 0;

  // ControllerFactory null: the platform's window.
  TDrawFormServices(uint8_t AKind, TFormControllerFactory ControllerFactory = nullptr);

  void SetInputEnabled(bool Enabled) override;
  void GetCaption(std::u16string& Caption) override;
  void SetCaption(const std::u16string& Caption) override;
  bool GetFlag(int32_t Flag) override;
  void SetFlag(int32_t Flag, bool Value) override;
  TRect GetBounds() override;
  void SetBounds(const TRect& Rect) override;
  bool IsActive() override;
  TMenuServices* GetMenuServices() override;
  void SetCursor(int32_t Kind) override;
  int32_t ShowModal(TFormServices* Owner) override;
  void SetTextInputClient(TTextInputClient* Client) override;
  TTextInputClient* GetTextInputClient() override;
  void Repaint() override;
  bool ShowPopup(TFormServices* Owner) override;
  void Close(int32_t Result) override;
  TRect GetRestoredBounds() override;
  void SetInputParams(const TImeParams& Params) override;
  bool IsKeyDown(int32_t VirtualKey) override;
  void SetLayeredImage(TBitmap* Bitmap, float Opacity) override;
  void SetTaskbarProgress(uint8_t State, int32_t Value, int32_t Maximum) override;
  bool HasOpenMenu() override;

  // Closes the popups shown from this form, the most recent first; true when there were any.
  bool CloseAllPopups();

protected:
  void Dispose() override;

private:
  void RouteKey(kvDrawFrameUtils::TKeyboardData* Data);
  void DispatchToRoot(kvDrawFrameUtils::TKeyboardData* Data);
  void RootResized(int32_t Width, int32_t Height);
  void RootMoved();
  void InputNotify(TTextInputClient* Client, uint8_t Kind, int32_t Value);
  void MenuBarResized(TRefObject* Sender);
  // Back from another desktop (a lock screen, an elevation prompt): everything is drawn anew.
  void DesktopSwitched(TDesktopChangeHook* Sender);
  void ShowShadow(TKvForm* OwnerForm);
  // Leaves the owner's list (the popup was hidden or closed); drops the shadow.
  void LeaveOwner();
  // Unlinks the form (callbacks, root tag, popups, text input) and drops it, or with ToWindow
  // hands the services' reference to the window that frees it.
  void LetFormGo(bool ToWindow);
  friend class TServiceForm;
};

// The allocator AllocFormFunc gets: the background colour becomes that of new native forms.
RefPtr<TFormServices> AllocDrawFormServices(uint8_t Kind, uint32_t BackgroundColor);

// Installs AllocDrawFormServices as the form allocator.
void Initialize_kvDrawFormServices();
// Lets the shared styles of the colour schemes go.
void Finalize_kvDrawFormServices();

}  // namespace app
