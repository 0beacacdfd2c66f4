// How controls reach their native window: every form is seen through a TFormServices object
// (caption, bounds and placement on the monitors, visibility, full screen, modal runs, popups,
// closing, cursor, text input, the taskbar). TRootTag, in the tag list of a form's root
// control, leads any control of the tree to its services (GetFormServices). TFormComponent
// fills a form, or a part of it, and is the base of the player's window content, its dialogs,
// message boxes, option lists and popups. Forms are made through one replaceable allocator,
// AllocFormFunc, which the drawn-form module installs.
//
// Lifetime: whoever allocates services holds their reference; they own their form. A form that
// its window frees first (close action 2) leaves its services behind without a form, and every
// operation of theirs that needs the window then does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "controls/kvFrameControls.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "imaging/kvFColor.h"
#include "winapp/kvEvents.h"

namespace app {

class TBitmap;
class TFormServices;
class TMenuDesc;
class TMenuServices;
class TTextInputClient;

// Flags of GetFlag and SetFlag.
inline constexpr int32_t sf_Visible = 0;
inline constexpr int32_t sf_Minimized = 1;
inline constexpr int32_t sf_Maximized = 2;
inline constexpr int32_t sf_FullScreen = 3;
inline constexpr int32_t sf_Direct3D = 4;

// Events fired on TFormServices.Events.
inline constexpr int32_t fse_Disposing = 0;

// The input method's composition: where the caret of the focused text input is (screen
// coordinates) and in which font it writes.
struct TImeParams {
  bool Active = false;
  TPoint Point;
  TFontParams Font;
};

// May refuse a close request (false keeps the window).
using TFormCloseQuery = Method<bool(TFormServices* Services)>;

class TRootTag : public TRefObject {
  using inherited = TRefObject;

public:
  TFormServices* Services = nullptr;  // not counted

protected:
  void Dispose() override;
};

class TFormServices : public TRefObject {
  using inherited = TRefObject;

public:
  TFrameControl* Root = nullptr;   // the root control; not counted
  RefPtr<TRootTag> RootTag;        // also in the root's tag list
  uint8_t Kind = 0;                // the kind the form was made with
  TFormServices* ModalOwner = nullptr;  // the owner while this form runs modally; not counted
  int32_t ModalCount = 0;          // modal forms running over this one
  TPoint MinSize;                  // the smallest size the user can size the window to
  int32_t Cursor = 0;
  RefPtr<TEvents> Events;          // fires fse_Disposing
  bool InputEnabled = true;
  // 1 for the first services made while none lived: closing its window frees it (action 2);
  // 0 for every later one: closing only hides (action 1).
  uint8_t CloseAction = 0;
  TFormCloseQuery OnCloseQuery;

  explicit TFormServices(uint8_t AKind);

  virtual void SetRootControl(TFrameControl* Control);
  virtual void SetInputEnabled(bool Enabled) { InputEnabled = Enabled; }
  virtual void GetCaption(std::u16string& Caption) = 0;
  virtual void SetCaption(const std::u16string& Caption) = 0;
  virtual bool GetFlag(int32_t Flag) = 0;
  virtual void SetFlag(int32_t Flag, bool Value) = 0;
  virtual TRect GetBounds() = 0;
  virtual void SetBounds(const TRect& Rect) = 0;
  virtual bool IsActive() = 0;
  // Made on first use; null where the window layer makes none.
  virtual TMenuServices* GetMenuServices() { return nullptr; }
  virtual void SetCursor(int32_t Kind) { Cursor = Kind; }
  virtual void SetMinSize(TPoint Size) { MinSize = Size; }
  // Runs the form modally over Owner's window (Owner may be null); the modal result.
  virtual int32_t ShowModal(TFormServices* Owner) = 0;
  virtual void SetTextInputClient(TTextInputClient* /*Client*/) {}
  virtual TTextInputClient* GetTextInputClient() { return nullptr; }
  // Runs what is pending (ticks, invalid areas) now.
  virtual void Repaint() = 0;
  // Shows the form as a popup of Owner's window; false when it is visible already.
  virtual bool ShowPopup(TFormServices* Owner) = 0;
  virtual void Close(int32_t Result) = 0;
  // The bounds the window has when neither maximised nor minimised.
  virtual TRect GetRestoredBounds() = 0;
  // The primary work area less 15 % of its width on each side and 10 % of its height at the
  // top and at the bottom.
  virtual void SetDefaultBounds();
  virtual void MoveTo(int32_t X, int32_t Y);
  virtual void SetSize(int32_t Width, int32_t Height);
  // Grows or shrinks the bounds so that the root control gets the size.
  virtual void SetClientSize(int32_t Width, int32_t Height);
  // Centred in Rect; an empty Rect means the primary work area.
  virtual void PlaceInRect(const TRect& Rect);
  virtual void CenterOnWorkArea();
  // Moves the window onto the monitor it mostly lies on; Centre centres it there.
  virtual void KeepOnMonitor(bool Centre);
  virtual void SetInputParams(const TImeParams& /*Params*/) {}
  virtual bool IsKeyDown(int32_t VirtualKey) = 0;
  // Bitmap (A8R8G8B8, straight alpha) becomes the window's look at Opacity (0..1).
  virtual void SetLayeredImage(TBitmap* /*Bitmap*/, float /*Opacity*/) {}
  // State 0 none, 1 normal, 2 error, 3 paused.
  virtual void SetTaskbarProgress(uint8_t /*State*/, int32_t /*Value*/, int32_t /*Maximum*/) {}
  // A menu of this window is open (the user is choosing from it).
  virtual bool HasOpenMenu() { return false; }

protected:
  void Dispose() override;
};

// The allocator of new form services: (kind, background colour A8R8G8B8).
using TAllocFormFunc = RefPtr<TFormServices> (*)(uint8_t Kind, uint32_t BackgroundColor);
extern constinit TAllocFormFunc AllocFormFunc;

// The colour scheme of new forms (0 light, 1 dark) and whether new drawn forms ask for the
// Direct3D drawer (1) or the GDI one (0).
extern constinit uint8_t ControlScheme;
extern constinit uint8_t DrawFormsUseDirect3D;

// Living form services in the process.
int32_t FormServicesCount();

// New services through AllocFormFunc, in the colours of ControlScheme; with DefaultBounds the
// window takes its default bounds.
RefPtr<TFormServices> AllocFormServices(uint8_t Kind, bool DefaultBounds);

// Helpers that accept null services.
TRect GetFormBounds(TFormServices* Services);
bool IsFormVisible(TFormServices* Services);
void ShowForm(TFormServices* Services);
// Shows Menu at the screen point through the services' menu services; false when there are
// none (or no services or menu).
bool ShowPopupMenu(TFormServices* Services, RefPtr<TMenuDesc> Menu, int32_t X, int32_t Y);
// The modal result; Owner counts the run (and reads blocked) until it ends, however it ends.
int32_t ShowFormModal(TFormServices* Services, TFormServices* Owner);
bool IsFormFullScreen(TFormServices* Services);
void SetFormFullScreen(TFormServices* Services, bool Value);
// A modal form runs over it, or one of its menus is open.
bool IsFormBlocked(TFormServices* Services);
// The services of the form hosting Control: those of the root tag of its topmost ancestor.
TFormServices* GetFormServices(TFrameControl* Control);

// Placement arithmetic (integer halves truncate towards zero).
// Bounds centred in Area, same size.
TRect CenteredIn(const TRect& Bounds, const TRect& Area);
// WorkArea less round(15 %) of its width on each side and round(10 %) of its height at the top
// and at the bottom (ties to even).
TRect DefaultBoundsIn(const TRect& WorkArea);
// Bounds moved into Area per axis: centred when at least as large, else pushed in at the side
// it sticks out of.
TRect KeptInside(const TRect& Bounds, const TRect& Area);

// Fills a form, or the part of it inside its margins when FillClient holds.
class TFormComponent : public TFrameControl {
  using inherited = TFrameControl;

public:
  TFrameControl* Root = nullptr;          // the form's root control; not counted
  TFormServices* Services = nullptr;      // found from Root; not counted
  TRect Margins;                          // insets from the root's edges
  bool FillClient = false;

  // A child of ARoot; the content is made and the focus taken once the whole object exists.
  TFormComponent(TFrameControl* ARoot, bool AFillClient, bool ACreateContent, bool ATakeFocus);
  void AfterConstruction() override;

  void SetFillClient(bool Value);
  void HandleEvent(TRefObject* Sender, int32_t Tag, TRefObject* Data) override;
  // Where dialogs, message boxes, option lists and popup menus build their controls.
  virtual void CreateContent() {}

private:
  bool FillClientPending = false;
  bool CreateContentPending = false;
  bool TakeFocusPending = false;
  void ApplyClientLayout();
};

// A form component of class T on Root; its reference belongs to Root, like every child control's.
template <class T, class... A>
T* NewFormComponent(TFrameControl* Root, A&&... Args) {
  return New<T>(Root, std::forward<A>(Args)...).Detach();
}

}  // namespace app
