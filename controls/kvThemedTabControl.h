// The themed tab control: TThemedTabControl with its pages (TThemedPage, the shared
// TCommonThemedPage), tab buttons (TThemedTabButton) and the two scroll arrows
// (TThemedTabArrow) of a strip of tabs too wide for its row. Every size, rectangle and image
// comes from a tab-control theme (TFrameTabControlTheme) of the style "tabctrl", whose class is
// TabControlThemeClass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/kvStdTabControl.h"
#include "controls/kvThemedControlsTheme.h"
#include "foundation/SysObj.h"
#include "imaging/kvImage.h"

namespace app {

class TFrameCaption;
class TThemedPage;
class TThemedTabControl;

// State flags of GetStateName.
inline constexpr uint8_t tsf_Hover = 2;
inline constexpr uint8_t tsf_Selected = 4;  // a tab; for an arrow, pressed
// Edge shapes of the tabs of a row.
inline constexpr uint8_t es_First = 0;
inline constexpr uint8_t es_Middle = 1;
inline constexpr uint8_t es_Last = 2;
inline constexpr uint8_t es_Single = 3;
inline constexpr uint8_t es_FirstAtEdge = 4;  // the first tab, touching the header's edge
inline constexpr uint8_t es_LastAtEdge = 5;
// Bits of TThemedTabButton.ClipFlags.
inline constexpr uint8_t cf_CutLeft = 1;
inline constexpr uint8_t cf_CutRight = 2;
// TThemedTabArrow.Direction.
inline constexpr uint8_t ad_TowardEnd = 0;    // the rightmost arrow
inline constexpr uint8_t ad_TowardStart = 1;

// What the tab control asks of its look. Sizes are in device pixels; Size is the control's
// (or the image's) width and height.
class TFrameTabControlTheme : public TFrameControlTheme {
  using inherited = TFrameControlTheme;

public:
  virtual uint8_t GetDefaultAlign(TFrameTabControl* Control) = 0;
  // An integer of the theme that no tab control asks for.
  virtual int32_t GetReserved2() = 0;
  virtual void GetFontParams(TFontParams& Font) = 0;
  // Milliseconds between the steps of a held arrow.
  virtual int32_t GetRepeatDelay() { return 120; }
  // The left edges or the right edges are equal.
  virtual bool TouchesEdge(const TRect& Header, const TRect& Tab);
  virtual int32_t GetTabHeight(TDrawFrame* Frame) = 0;
  // Where a tab of TabSize shows its caption.
  virtual TRect GetTextInset(TPoint TabSize) = 0;
  // How far the caption moves for the state flags.
  virtual TPoint GetStateOffset(uint8_t Flags) = 0;
  virtual TRect GetPageRect(TPoint Size, uint8_t TabPosition) = 0;
  virtual TRect GetArrowRect(TDrawFrame* Frame, TPoint Size, int32_t Which, uint8_t TabPosition) = 0;
  virtual TRect GetHeaderRect(TDrawFrame* Frame, TPoint Size, bool WithArrows, uint8_t TabPosition) = 0;
  // A tab's width for a caption TextWidth wide.
  virtual int32_t GetTabWidth(int32_t TextWidth) = 0;
  virtual void GetRowMargins(int32_t& Left, int32_t& Right) { Left = Right = 0; }
  virtual std::u16string GetStateName(uint8_t Flags, uint8_t TabPosition) = 0;
  // The page frame behind the tabs, an image of the control's size placed at Offset.
  virtual RefPtr<TImage> DrawHeader(const std::u16string& State, int32_t HeaderHeight, TPoint Size,
                                    TPoint& Offset) = 0;
  virtual RefPtr<TImage> DrawArrow(const std::u16string& State, uint8_t Direction, TPoint Size) = 0;
  // A tab of Size; the image lies at Offset from the tab's corner.
  virtual RefPtr<TImage> DrawTab(const std::u16string& State, uint8_t EdgeShape, uint8_t ClipFlags, TPoint Size,
                                 TPoint& Offset) = 0;
  // A second integer of the theme that no tab control asks for.
  virtual int32_t GetReserved18() = 0;
  virtual uint8_t GetSingleTabShape(uint8_t /*Align*/) { return es_Single; }
};

// The theme class the tab controls are made with; start-up installs the simple theme.
extern constinit const TControlThemeClass* TabControlThemeClass;

// A control whose whole look is one cached image drawn by the theme, pressed and clicked by the
// left button.
class TPushControl : public TFrameControl {
  using inherited = TFrameControl;

public:
  RefPtr<TImage> Image;  // the current look; made again when painted after a change
  int32_t ImageX = 0;
  int32_t ImageY = 0;
  bool Shown = false;
  bool Hover = false;
  bool Pressed = false;
  TFrameTabControlTheme* Theme = nullptr;  // not counted: the owner holds it
  TThemedTabControl* Owner = nullptr;

  TPushControl(TDrawFrame* AFrame, TThemedTabControl* AOwner, TFrameTabControlTheme* ATheme);

  virtual RefPtr<TImage> CreateImage(TPoint& Offset) = 0;
  // The image, made when missing; null when there is nothing to show.
  TImage* GetImage();
  TRect GetImageBounds();
  virtual void SetPressed(bool Value);
  // Forgets the cached look and repaints.
  virtual void DropImage();
  void SetShown(bool Value);

  void UnionUpdateRect(TRect& R) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseLeave() override;
  void Resized() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;

protected:
  void Dispose() override;
};

class TThemedTabButton : public TPushControl {
  using inherited = TPushControl;

public:
  TThemedPage* Page = nullptr;  // not counted
  uint8_t EdgeShape = es_First;
  TFrameCaption* Caption = nullptr;
  uint8_t ClipFlags = 0;
  int32_t AssignedWidth = 0;  // the justified layout's width

  TThemedTabButton(TDrawFrame* AFrame, TThemedTabControl* AOwner, TThemedPage* APage);

  void SetEdgeShape(uint8_t Value);
  void SetClipFlags(uint8_t Value);
  // The width of the tab at its caption's preferred width.
  int32_t PreferredTabWidth();
  void PlaceCaption();

  RefPtr<TImage> CreateImage(TPoint& Offset) override;
  void SetPressed(bool Value) override;
  void DropImage() override;
  void Paint(TDrawSurfaceEx*) override {}  // the tab control paints its tabs
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
};

class TThemedTabArrow : public TPushControl {
  using inherited = TPushControl;

public:
  uint8_t Direction = ad_TowardEnd;
  int64_t PressTime = 0;  // when it last stepped, in milliseconds
  bool Held = false;

  TThemedTabArrow(TDrawFrame* AFrame, TThemedTabControl* AOwner, TFrameTabControlTheme* ATheme, uint8_t ADirection);

  RefPtr<TImage> CreateImage(TPoint& Offset) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseLeave() override;
  void DoTick() override;
  void Click() override;
};

class TThemedPage : public TFramePage {
  using inherited = TFramePage;

public:
  TThemedTabControl* Owner = nullptr;
  TThemedTabButton* TabButton = nullptr;  // a child of the owner
  uint8_t TabVisible = 1;
  bool OutOfView = false;  // its tab is scrolled completely out of the row
  bool Selected = false;
  TRect ContentBounds;  // the union of its children's rectangles

  TThemedPage(TDrawFrame* AFrame, TThemedTabControl* AOwner, TDrawFrame* ButtonFrame);

  void SetSelected(bool Value);

  TFrameControl* GetTabButton() override;
  TFrameCaption* GetTabCaption() override;
  bool IsTabVisible() override;
  void SetTabVisible(bool Visible) override;

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void Paint(TDrawSurfaceEx*) override {}
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  void ChildAdded(TFrameControl* Child) override;

protected:
  void Dispose() override;
};

// Shown under every page; has no tab.
class TCommonThemedPage : public TFramePage {
  using inherited = TFramePage;

public:
  TThemedTabControl* Owner = nullptr;
  TRect ContentBounds;

  TCommonThemedPage(TDrawFrame* AFrame, TThemedTabControl* AOwner);

  TFrameControl* GetTabButton() override { return nullptr; }
  TFrameCaption* GetTabCaption() override { return nullptr; }
  bool IsTabVisible() override { return true; }
  void SetTabVisible(bool) override {}

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  void ChildAdded(TFrameControl* Child) override;
};

class TThemedTabControl : public TFrameTabControl {
  using inherited = TFrameTabControl;

public:
  uint8_t TabLayout = tl_Strip;
  RefPtr<TFrameTabControlTheme> Theme;  // shared with the style sheet
  std::vector<TThemedPage*> Pages;      // tab order; the pages are child controls
  uint8_t TabPosition = tp_Top;
  RefPtr<TImage> HeaderImage;
  TPoint HeaderImagePos;
  TThemedTabArrow* Arrows[2] = {nullptr, nullptr};  // child controls
  bool InLayout = false;
  uint8_t TabAlign = ta_Left;
  int32_t TabWidth = 0;
  int32_t Reserved = 0;  // nothing sets it
  int32_t ScrollOffset = 0;  // pixels of the tab row scrolled out at the left
  TThemedPage* ActivePage = nullptr;
  TCommonThemedPage* CommonPage = nullptr;  // a child control
  bool ArrowsMode = false;
  uint8_t AutoSizeFlags = 0;

  explicit TThemedTabControl(TDrawFrame* AFrame);

  void SelectPage(TThemedPage* Page);
  // Ctrl+Tab (Forward) and Ctrl+Shift+Tab; true when the key is one of them.
  bool IsPageSwitchKey(kvDrawFrameUtils::TKeyboardData* Data, bool& Forward);
  // The next or previous page with a visible tab from the active one, wrapping around.
  TThemedPage* StepPage(bool Forward);
  void Relayout();
  // Scrolls the strip so that Page's tab shows whole, with a glimpse of its neighbour.
  void ScrollIntoView(TThemedPage* Page);
  // One tab toward the start (ad_TowardStart) or the end.
  void ScrollStep(uint8_t Direction);
  TRect PageRect();
  TRect HeaderRect(bool WithArrows);
  int32_t TabHeight();
  // Follows the pages' content when SetAutoSize asked for it.
  void FitToContent();
  // Page's ContentBounds become its children's union; then the control fits to the content.
  void ContentChanged(TFramePage* Page, TRect& ContentBounds);
  // Pages are always the page rectangle's size.
  void ConstrainPageSize(int32_t& AWidth, int32_t& AHeight);
  void DropImages();
  // Every page takes the page rectangle.
  void PlacePages();

  TFramePage* GetPage(int32_t Index) override;
  int32_t GetPageCount() override { return Length(Pages); }
  void SetTabPosition(uint8_t Position) override;
  uint8_t GetTabPosition() override { return TabPosition; }
  void SetTabAlign(uint8_t Align) override;
  uint8_t GetTabAlign() override { return TabAlign; }
  TFramePage* GetActivePage() override;
  void SetActivePage(TFrameControl* Page) override;
  uint8_t GetTabLayout() override { return TabLayout; }
  void SetTabLayout(uint8_t Layout) override;
  int32_t GetTabWidth() override { return TabWidth; }
  void SetTabWidth(int32_t Width) override;
  int32_t GetReserved() override { return Reserved; }
  void SetAutoSize(uint8_t Flags) override;
  TFramePage* GetCommonPage() override;
  TFramePage* AddPage() override;

  void UnionUpdateRect(TRect& R) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void Resized() override;
  void UnhandledKey(kvDrawFrameUtils::TKeyboardData* Data) override;
  void ChildRemoved(TFrameControl* Child) override;

protected:
  void Dispose() override;

private:
  bool Closing = false;
  int32_t RowWidth = 0;  // the room for tabs of the last strip layout

  void StripLayout();
  void JustifiedLayout();
  void AssignEdgeShapes(const TRect& Header);
  void ShowArrows(bool Show, const TRect& Header);
  int32_t PositionInRow(TThemedPage* Page);
  void PaintTab(TDrawSurfaceEx* Canvas, TThemedTabButton* Button, const TRect& Clip);
};

void Initialize_kvThemedTabControl();

}  // namespace app
