// Combo boxes as a pair of existing controls driven by a helper: an Anchor clicked to drop a
// list of choices down, and a Target showing the value. TComboHelper steps through the choices
// by keys and the wheel without opening the list, matches the shown text by prefix, previews
// and reports the chosen value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/kvFrameControls.h"
#include "controls/kvPopupForm.h"
#include "foundation/Lang.h"
#include "imaging/kvImage.h"
#include "winapp/kvEvents.h"

namespace app {

using TComboGetText = Method<void(std::u16string& Text, TFrameControl* Target)>;
using TComboSetText = Method<void(TFrameControl* Anchor, TFrameControl* Target, const std::u16string& Text, bool Final)>;
using TComboCanDrop = Method<bool(TFrameControl* Anchor)>;
using TComboSetDown = Method<void(TFrameControl* Anchor, bool Down)>;
using TComboChange = Method<void(TRefObject* Sender, TFrameControl* Target, const std::u16string& Text, bool Final)>;
using TComboDropDown = Method<void(TFrameControl* Anchor)>;
using TComboCreateItem = Method<TFrameListItem*(TFrameList* List, int32_t Index, const std::u16string& Text)>;

// The key that drops the list down: Down with exactly Alt.
inline constexpr uint16_t ComboDropKey = 0x28;
inline constexpr uint8_t ComboDropShift = 4;
// A click this soon after the list closed does not open it again (the click that closed it).
inline constexpr int64_t ComboReopenDelayMs = 200;
// Typed characters further apart than this start a new type-ahead prefix.
inline constexpr int64_t ComboTypeAheadMs = 1000;

// One registration: the anchor clicked to drop the list and the target showing the value.
struct TComboData {
  TFrameControl* Anchor = nullptr;  // not counted; the registration goes with it
  TFrameControl* Target = nullptr;  // not counted
  TComboGetText GetText;
  TComboSetText SetText;
  TComboCanDrop CanDrop;
  bool FocusTarget = false;
  TComboSetDown SetDown;
  std::u16string OldText;
};

// The first of Items from Start on whose start equals Text under case folding; -1 when none.
int32_t FindPrefix(const std::vector<std::u16string>& Items, const std::u16string& Text, int32_t Start);

class TPopupHelper : public TEventHandler {
  using inherited = TEventHandler;

public:
  TFrameControl* Current = nullptr;  // the anchor whose list is open
  std::vector<std::unique_ptr<TComboData>> Registrations;
  TPopupHolder<TPopupMenu> Popup;  // made on first use
  TFrameControl* Root = nullptr;   // not counted
  bool DropAbove = false;
  bool DropRightAligned = false;

  explicit TPopupHelper(TFrameControl* ARoot) : Root(ARoot) {}

  TComboData* FindRegistration(TFrameControl* Control) const;
  virtual TComboData* Register(TFrameControl* Anchor, TFrameControl* Target, TComboGetText GetText,
                               TComboSetText SetText, TComboSetDown SetDown, bool FocusTarget);

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  virtual void TextChanged(TComboData*) {}
  virtual void KeyOnTarget(kvDrawFrameUtils::TKeyboardData*) {}
  virtual void Scroll(TFrameControl*, int32_t) {}
  // Alt+Down on an anchor drops its list.
  virtual void UnhandledKey(TFrameControl* Control, kvDrawFrameUtils::TKeyboardData* Data);
  virtual void TypeAhead(TComboData*, char16_t) {}
  virtual void DropDown(TComboData* Data) = 0;

protected:
  void Dispose() override;
  void Unregister(TComboData* Data);
};

class TComboHelper : public TPopupHelper {
  using inherited = TPopupHelper;

public:
  std::vector<std::u16string> Items;  // "-" becomes a divider
  int64_t LastCloseTime = INT64_MIN / 2;
  TFrameControl* FocusBefore = nullptr;  // not counted
  int64_t LastKeyTime = 0;
  std::u16string TypeBuffer;
  std::u16string Text;
  int32_t FirstIndex = 0;
  bool TypeAheadActive = false;
  TComboCreateItem OnCreateItem;
  TComboChange OnChange;
  TComboDropDown OnDropDown;
  bool ClickRows = true;
  bool FillOnDrop = true;
  bool LivePreview = false;
  bool IgnoreHover = false;

  using TPopupHelper::TPopupHelper;

  bool IsOpen() const { return Current != nullptr; }
  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void TextChanged(TComboData* Data) override;
  void KeyOnTarget(kvDrawFrameUtils::TKeyboardData* Data) override;
  void Scroll(TFrameControl* Control, int32_t Delta) override;
  void UnhandledKey(TFrameControl* Control, kvDrawFrameUtils::TKeyboardData* Data) override;
  void TypeAhead(TComboData* Data, char16_t Character) override;
  void DropDown(TComboData* Data) override;
  virtual TPopupMenu* GetPopup(bool Fill);
  virtual void Closed(bool Cancelled, const std::u16string& AText);
  virtual std::u16string GetItemText(int32_t Index) const;

protected:
  void Dispose() override;

private:
  bool Reporting = false;  // the target's changes are our own
  std::u16string TargetText(TComboData* Data) const;
  void Report(TComboData* Data, const std::u16string& Value, bool Final, bool FinalForSetText);
  void FocusRow(int32_t Index);
  void PopupClosed(TPopupForm* Sender);
  void EndDrop(TComboData* Data);
  TFrameList* PopupList() const { return Popup.Popup ? Popup.Popup->GetList() : nullptr; }
};

// The combo helper kept with Anchor (a button or speed button, its caption the target);
// Root null: the anchor's topmost parent. A value chosen or stepped to is shown in the caption
// without firing its fc_Changed. WithArrow: a new helper first puts the drop-down arrow at the
// right end of the caption.
TComboHelper* GetComboHelper(TFrameControl* Root, TFrameControl* Anchor, bool WithArrow);
// The drop-down arrow of a combo button: a downward triangle trunc(7 x scale) wide and
// trunc(4 x scale) high in the styles' text colour (scale: their ScaleFactorX), the rest clear.
RefPtr<TImage> CreateDropArrowImage(TControlStyles* Styles);

}  // namespace app
