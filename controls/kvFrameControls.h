// TFrameControl, the base of every drawn control: the handler of one drawing frame that adds a
// parent and ordered child controls, a size, visibility and an enabled state inherited down
// the tree, keyboard focus along a chain of focused children, Tab and arrow-key navigation, a
// multicast event list with numbered codes (fc_ constants) and attached tag objects, the font
// and style sheet inherited from the parent, and DPI scaling.
//
// The control tree follows the frame tree: a control's parent is the nearest ancestor frame
// whose handler is a control. A child control's one reference belongs to its parent, which
// frees it with itself; create children with NewChildControl.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "controls/kvDrawFrameUtils.h"
#include "controls/kvDrawFrames.h"
#include "controls/kvFrameControlStyles.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "foundation/kvLists.h"
#include "imaging/kvFColor.h"
#include "winapp/kvEvents.h"

namespace app {

class TFrameControl;
class TFormServices;

// Codes fired on a control's event list; the data is named where there is one.
inline constexpr int32_t fc_Disposing = 0;
inline constexpr int32_t fc_Changed = 1;            // subclass-defined data
inline constexpr int32_t fc_Tick = 2;
inline constexpr int32_t fc_BecameFocusedChild = 3;
inline constexpr int32_t fc_LeftFocusedChild = 4;
inline constexpr int32_t fc_FocusChanged = 5;
inline constexpr int32_t fc_EnabledChanged = 6;
inline constexpr int32_t fc_Resizing = 7;
inline constexpr int32_t fc_Resized = 8;
inline constexpr int32_t fc_Moving = 9;
inline constexpr int32_t fc_Moved = 10;
inline constexpr int32_t fc_MouseEvent = 11;        // the mouse data
inline constexpr int32_t fc_MouseLeave = 12;
inline constexpr int32_t fc_Click = 13;
inline constexpr int32_t fc_KeyEvent = 14;          // the keyboard data
inline constexpr int32_t fc_UnhandledKey = 15;      // the keyboard data
inline constexpr int32_t fc_ChildAdded = 16;        // the child
inline constexpr int32_t fc_ChildRemoved = 17;      // the child
inline constexpr int32_t fc_FocusedChildChanged = 18;
inline constexpr int32_t fc_FocusedChildChanging = 19;
inline constexpr int32_t fc_VisibleChanged = 20;

// AutoSize's width that asks for the preferred width.
inline constexpr int32_t PreferredWidthSentinel = static_cast<int32_t>(0x80000001u);

// A control's event list with the objects attached to the control ("tags"), found by class.
class TEventsWithTags : public TEvents {
  using inherited = TEvents;

public:
  RefPtr<TList> Tags;  // created on first use; its items are owned

  using TEvents::TEvents;

protected:
  void Dispose() override;
};

// Above 0: new controls accept the wheel. Composite controls lower it while they create inner
// parts that must let the wheel pass to them (WheelPassThrough).
extern constinit int32_t AcceptsWheelCounter;

// Lowers AcceptsWheelCounter for its scope.
class WheelPassThrough {
public:
  WheelPassThrough() { --AcceptsWheelCounter; }
  ~WheelPassThrough() { ++AcceptsWheelCounter; }
  WheelPassThrough(const WheelPassThrough&) = delete;
  WheelPassThrough& operator=(const WheelPassThrough&) = delete;
};

class TFrameControl : public TFrameHandler {
  using inherited = TFrameHandler;

public:
  TByteString Name;  // UTF-8; set and read as UTF-16
  TFrameControl* Parent = nullptr;  // not counted; null for a root
  int32_t Index = -1;               // position in Parent->Children; -1 when in no list
  bool ParentFreeing = false;       // the parent is freeing its children
  // Child controls in the frame order; the vector's size is the count. Each holds one
  // reference that belongs to this control.
  std::vector<TFrameControl*> Children;
  TFrameControl* FocusedChild = nullptr;  // not counted
  bool Focused = false;
  bool Focusable = false;
  bool AcceptsWheel = false;
  uint8_t EnabledState = 0;  // 0 inherit, 1 enabled, any other value disabled
  int32_t Width = 0;
  int32_t Height = 0;
  RefPtr<TEventsWithTags> Events;  // created on first use
  int32_t Baseline = -1;           // -1: none

  // AFrame must exist and carry no handler. The control joins the control tree above it and
  // serves the frame; the frame's reference passes to the control.
  explicit TFrameControl(TDrawFrame* AFrame);
  // Announces the control to its parent (ChildAdded); overrides call the inherited one first.
  void AfterConstruction() override;

  // Tree access.
  int32_t ChildCount() const { return Length(Children); }
  TFrameControl* GetChild(int32_t I) const {
    return I >= 0 && I < ChildCount() ? Children[static_cast<size_t>(I)] : nullptr;
  }
  TFrameControl* FirstChild() const { return GetChild(0); }
  TFrameControl* NextSibling() const;
  TFrameControl* GetRoot();
  // The services of the form hosting the control; null when it is hosted by none.
  TFormServices* GetFormServices();
  bool InsertChild(int32_t I, TFrameControl* Child);
  TFrameControl* RemoveChildAt(int32_t I);
  void FreeChildren();

  // Events and tags.
  void FireEvent(int32_t Code, TRefObject* Data);
  TEventsWithTags* GetEvents();
  TList* GetTags();
  template <class C>
  C* FindTag() const {
    if (!Events || !Events->Tags) return nullptr;
    int32_t I = -1;
    if (!Events->Tags->FindInstanceOf<C>(I)) return nullptr;
    return static_cast<C*>(Events->Tags->Get(I));
  }

  // Name, geometry and state.
  void SetName(const std::u16string& AName);
  std::u16string GetName() const;
  TPoint GetPosition() const;
  void SetPosition(int32_t X, int32_t Y);
  void SetPositionOf(TPoint P) { SetPosition(P.X, P.Y); }
  void SetSize(int32_t AWidth, int32_t AHeight);
  void SetSizeOf(TPoint Size) { SetSize(Size.X, Size.Y); }
  TRect GetBoundsRect() const;
  void SetBoundsRect(const TRect& R);
  // Width PreferredWidthSentinel asks GetPreferredWidth; returns the height.
  int32_t AutoSize(int32_t AWidth);
  TPoint ClientToScreen(int32_t X, int32_t Y);
  TPoint ScreenToClient(int32_t X, int32_t Y);
  int32_t ScaleX(int32_t Value);
  int32_t ScaleY(int32_t Value);
  void SetVisible(bool Visible);
  // The control has a frame and the frame's own visible flag is set.
  bool IsShown() const;
  void SetEnabledState(uint8_t State);
  void SetEnabled(bool Enabled) { SetEnabledState(Enabled ? 0 : 2); }
  bool IsEnabled() const;
  void RefreshHover();
  void NotifyChildrenFontChanged();

  // Focus.
  void SetFocus();
  void SetFocused(bool Value);
  void SetFocusedChild(TFrameControl* Child);
  void SetActiveChildState(bool Active);

  // Frame handler operations.
  void Moving(int32_t NewX, int32_t NewY) override;
  void Moved() override;
  void UnionUpdateRect(TRect& R) override;
  int32_t HitTest(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseLeave() override;
  void Tick() override;

  // Operations of the control, in the order subclasses meet them.
  virtual void StateChanged();
  virtual void VisibleChanged();
  virtual void ConstrainSize(int32_t& AWidth, int32_t& AHeight);
  virtual void Resizing();
  virtual void Resized();
  virtual void FocusChanged();
  virtual void ActiveChildChanged(bool Active);
  virtual void FocusedChildChanging();
  virtual void FocusedChildChanged();
  virtual void ChildAdded(TFrameControl* Child);
  virtual void ChildRemoved(TFrameControl* Child);
  virtual void DoTick();
  virtual void Changed(TRefObject* Data);
  virtual void Click();
  virtual bool GetFocusable();
  virtual void SetFocusable(bool Value);
  // Bit 0: reachable by Tab; bit 1: reachable by the arrow keys.
  virtual uint32_t GetNavigationKind();
  virtual void KeyEvent(kvDrawFrameUtils::TKeyboardData* Data);
  virtual void UnhandledKey(kvDrawFrameUtils::TKeyboardData* Data);
  virtual void GetFontParams(TFontParams& FontParams);
  virtual void ParentFontChanged(bool& Propagate);
  virtual TControlStyles* GetControlStyles();
  // A new frame for a child control, at the end of this control's frame's children.
  virtual TDrawFrame* CreateChildFrame();
  virtual bool ContainsPoint(int32_t X, int32_t Y);
  virtual int32_t GetPreferredWidth();
  virtual int32_t GetHeightForWidth(int32_t AWidth);

protected:
  void Dispose() override;
  // Undoes what the constructor did when a subclass constructor raised (no Dispose runs then).
  ~TFrameControl() override;

private:
  void JoinParent(TDrawFrame* AFrame);
  // Steps of Dispose before the inherited one.
  void DisposeControl();
};

// Keys go to the deepest focused control; what stays unhandled climbs back to the root, which
// navigates by Tab and the arrow keys.
void DispatchKey(TFrameControl* Control, kvDrawFrameUtils::TKeyboardData* Data);

// Moves the focus by Tab (Kind 0) or arrow-key (Kind 1) navigation from Root; false when the
// data is no navigation key. A navigation key is marked handled whether or not a control was found.
bool NavigateByKey(TFrameControl* Root, kvDrawFrameUtils::TKeyboardData* Data);

// A control of class T on a new child frame of Parent; its reference belongs to Parent.
template <class T, class... A>
T* NewChildControl(TFrameControl* Parent, A&&... Args) {
  return New<T>(Parent->CreateChildFrame(), std::forward<A>(Args)...).Detach();
}

TRect MakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// Bytes before the terminating zero; 0 for null.
int32_t PCharLength(const char* P);

}  // namespace app
