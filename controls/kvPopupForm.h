// TPopupForm: the root component of a small borderless window that pops up next to a control
// of another form (a drop-down list, a menu); it places itself against the control and the
// monitor, closes on Esc and when its owner window moves or is resized, and reports closing.
// TPopupMenu: a popup holding a hover-tracking list box whose clicked row is the choice.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "controls/kvFormServices.h"
#include "controls/kvFrameListBox.h"
#include "foundation/Lang.h"

namespace app {

class TPopupForm;

using TPopupCloseEvent = Method<void(TPopupForm* Popup)>;

// The form kind of popups.
inline constexpr uint8_t fk_Popup = 5;

// Scheme of popups created with scheme 0 (1 light, 2 dark).
extern constinit uint8_t DefaultPopupScheme;

// Where a popup of Size goes next to the anchor point (screen coordinates): its right edge at
// the anchor with RightAlign, its bottom with Above; then kept on the monitor it mostly
// covers (the anchor's edge horizontally, the far edge vertically).
TPoint PlacePopup(TPoint Anchor, TPoint Size, bool Above, bool RightAlign);

class TPopupForm : public TFormComponent {
  using inherited = TFormComponent;

public:
  TFormServices* OwnerServices = nullptr;  // not counted; null while not shown
  TPopupCloseEvent OnClose;

  // ARoot: the root of services made by NewPopupServices.
  explicit TPopupForm(TFrameControl* ARoot);
  void AfterConstruction() override;

  bool IsOpen() const { return OwnerServices != nullptr; }
  bool ShowFor(TFrameControl* Control, bool Above, bool RightAlign);
  void Close();

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void Resized() override;
  void UnhandledKey(kvDrawFrameUtils::TKeyboardData* Data) override;
  virtual void Closed();

protected:
  void Dispose() override;

private:
  TFrameControl* OwnerRoot = nullptr;  // not counted; subscribed while shown
  bool CloseQuery(TFormServices* Services);
  void AfterClose();
  void LeaveOwner();
};

// Form services for a popup window in Scheme (0 the default, 1 light, 2 dark), on the GDI drawer.
RefPtr<TFormServices> NewPopupServices(uint8_t Scheme);

// A popup of class T with its services: the services hold the window and the control tree;
// the popup lives as long as they do.
template <class T>
struct TPopupHolder {
  RefPtr<TFormServices> Services;
  T* Popup = nullptr;  // a child of Services->Root
};

template <class T, class... A>
TPopupHolder<T> MakePopup(uint8_t Scheme, A&&... Args) {
  TPopupHolder<T> H;
  H.Services = NewPopupServices(Scheme);
  H.Services->CloseAction = 0;
  H.Popup = NewFormComponent<T>(H.Services->Root, std::forward<A>(Args)...);
  H.Popup->Root->SetFocusedChild(H.Popup);
  return H;
}

class TPopupMenu : public TPopupForm {
  using inherited = TPopupForm;

public:
  TFormServices* Owner = nullptr;  // not counted
  TFrameListBox* ListBox = nullptr;
  TFrameListItem* ClickedItem = nullptr;  // forgotten when the row goes
  int32_t MaxHeight = 0;
  bool Cancelled = false;

  TPopupMenu(TFrameControl* ARoot, TFormServices* AOwner);

  TFrameList* GetList() const { return ListBox ? ListBox->List : nullptr; }
  TFrameListItem* AddItem(const std::u16string& Caption);
  TFrameListItem* AddDivider();
  int32_t GetItemIndex() const;
  void SizeToList(int32_t MinWidth);

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void CreateContent() override;
  void Closed() override;

private:
  void SetClickedItem(TFrameListItem* Item);
};

}  // namespace app
