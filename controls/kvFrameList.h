// TFrameList: a vertical list of selectable rows (TFrameListItem, dividers TDivItem) with
// keyboard navigation, single or multiple selection, hover tracking and batched layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/kvFrameControls.h"
#include "controls/kvFrameListTheme.h"

namespace app {

class TFrameCaption;
class TFrameListItem;

// SelectMode values: how the next focus change selects.
inline constexpr uint8_t sm_Single = 0;
// The values line up with the keys named beside them: Shift gives 1, Ctrl gives 2, and both
// together give 1 | 2 = 3. Renumbering one of them breaks that sum.
inline constexpr uint8_t sm_Range = 1;      // Shift
inline constexpr uint8_t sm_FocusOnly = 2;  // Ctrl
inline constexpr uint8_t sm_RangeLikeAnchor = 3;  // Ctrl+Shift

class TFrameList : public TFrameControl {
  using inherited = TFrameControl;

public:
  // The counted reference keeps the theme alive, but the theme's own Styles pointer is not
  // counted, so holding a theme does not keep its styles alive.
  RefPtr<TListTheme> Theme;  // shared with the style sheet
  bool FocusableSetting = true;
  TFColorA Background;
  // Plain pointers: the vector neither counts nor deletes the rows, so a row has to leave it
  // before the row is destroyed.
  std::vector<TFrameListItem*> Items;  // the rows are child controls
  int32_t UpdateCount = 0;
  bool ChangePending = false;
  bool LayoutPending = false;
  int32_t TotalHeight = 0;
  bool HoverChange = false;
  // Not counted either; it must not outlive the row it points to.
  TFrameListItem* Anchor = nullptr;
  uint8_t SelectMode = sm_Single;
  bool ShowActive = false;
  bool NoHighlight = false;
  bool HotTrack = false;
  bool Wrap = false;
  bool MultiSelect = false;
  bool SelectFollowsFocus = true;

  explicit TFrameList(TDrawFrame* AFrame);

  // Dividers that stand in Items count as rows here, so this can be larger than the number of
  // selectable rows.
  int32_t Count() const { return Length(Items); }
  // An index out of range gives null instead of reading past the vector: with 3 rows, 0 to 2
  // return a row, while -1 and 3 return null.
  TFrameListItem* GetItem(int32_t I) const {
    return I >= 0 && I < Count() ? Items[static_cast<size_t>(I)] : nullptr;
  }
  TFrameListItem* FocusedItem() const;
  // Count() is one past the last index, so with 3 rows the new one goes in at index 3, behind them
  // all.
  TFrameListItem* AddItem(const std::u16string& Caption) { return InsertItem(Count(), Caption); }
  TFrameListItem* InsertItem(int32_t I, const std::u16string& Caption);
  TFrameListItem* InsertDivider(int32_t I, int32_t AHeight);
  void MoveItem(TFrameListItem* Item, int32_t I);
  void RemoveItem(TFrameListItem* Item);
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  void SetBackground(TFColorA Color);
  // TFrameListBox::PageKey depends on two properties: a null From yields a row to start with, and
  // a null result ends the walk. It passes true for SelectableOnly so that focus does not land on
  // a divider.
  TFrameListItem* NextItem(TFrameListItem* From, bool SelectableOnly) const;
  TFrameListItem* PrevItem(TFrameListItem* From, bool SelectableOnly) const;
  // Focuses Item (null clears the focus); the selection follows SelectMode.
  void FocusItem(TFrameListItem* Item);
  void Relayout();
  int32_t SelectedCount() const;
  // Callers have to allow for null, as TFrameListBox::Wheel does, because GetListTheme can fail to
  // find or make a theme.
  TListTheme* GetTheme();

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void Resized() override;
  void FocusChanged() override;
  void FocusedChildChanging() override;
  void FocusedChildChanged() override;
  void Changed(TRefObject* Data) override;
  bool GetFocusable() override;
  void SetFocusable(bool Value) override;
  void KeyEvent(kvDrawFrameUtils::TKeyboardData* Data) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  // Height depends on width, so callers settle the width first: TFrameListBox::UpdateListSize asks
  // again whenever it narrows the list.
  int32_t GetHeightForWidth(int32_t AWidth) override;
  virtual void SelectAll();
  virtual void ClearSelection();

protected:
  void Dispose() override;

private:
  void SetAllSelected(bool Value);
  void ApplySelectMode();
  void PerformKey(kvDrawFrameUtils::TKeyboardData* Data);
};

class TFrameListItem : public TFrameControl {
  using inherited = TFrameControl;

public:
  TFrameList* List = nullptr;
  // Inserting, moving or removing a row shifts others, whose indices must follow: an insert at 2
  // in a list of 5 turns the old 2, 3 and 4 into 3, 4 and 5.
  int32_t ItemIndex = -1;  // position in List->Items
  bool Selected = false;
  bool WidthCacheValid = false;
  int32_t CachedWidth = 0;
  struct TSizeEntry {
    int32_t Width = 0;
    int32_t Height = 0;
  };
  // Holds heights by the width they were measured for. There is room for two pairs, so
  // HeightCacheCount has to stay within 0 to 2.
  TSizeEntry HeightCache[2];
  int32_t HeightCacheCount = 0;
  bool Selectable = true;
  bool Pressed = false;

  // Joins AList at AIndex (AIndex < 0: on the list's frame but not among its rows).
  TFrameListItem(TFrameList* AList, int32_t AIndex);

  TFrameCaption* GetCaption(bool Create);
  uint8_t GetState() const;

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseLeave() override;
  void StateChanged() override;
  void VisibleChanged() override;
  void Resized() override;
  void FocusChanged() override;
  void ChildAdded(TFrameControl* Child) override;
  void ChildRemoved(TFrameControl* Child) override;
  void Changed(TRefObject* Data) override;
  void KeyEvent(kvDrawFrameUtils::TKeyboardData* Data) override;
  void GetFontParams(TFontParams& FontParams) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;
  virtual TRect GetChildrenBounds();
  virtual void SetSelectable(bool Value);
  virtual void SetSelected(bool Value);
  virtual bool GetSelectable();
  virtual TRect GetMargins();

protected:
  void Dispose() override;

private:
  void DropCaches();
  void Restyle();
  void ClickSelect(kvDrawFrameUtils::TMouseData* MouseData);
};

// A row that is never selectable: a line between groups, or an empty spacer of a given height.
class TDivItem : public TFrameListItem {
  using inherited = TFrameListItem;

public:
  // Zero is not negative, so it counts as a given height and does not select the default line.
  int32_t DivHeight = -1;  // negative: the default divider line

  TDivItem(TFrameList* AList, int32_t AIndex, int32_t AHeight);

  void Paint(TDrawSurfaceEx* Canvas) override;
  int32_t GetHeightForWidth(int32_t AWidth) override;
  // Both setters are empty, so code that calls them across all rows can pass over dividers without
  // testing for them. They guard the calls alone: the fields Selectable and Selected are public
  // and can still be written directly.
  void SetSelectable(bool) override {}
  void SetSelected(bool) override {}
};

}  // namespace app
