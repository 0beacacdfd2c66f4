// The look-less tab control: a row of tabs over a stack of pages of which one is shown
// (TFrameTabControl, TFramePage), and the hook through which a tab control is made; the themed
// module fills it at start-up.
#pragma once

#include <cstdint>

#include "controls/kvFrameControls.h"
#include "foundation/SysObj.h"

namespace app {

class TFrameCaption;
class TFramePage;

// Tab positions.
inline constexpr uint8_t tp_Top = 0;
inline constexpr uint8_t tp_Bottom = 1;
// Tab alignments.
inline constexpr uint8_t ta_Left = 0;
inline constexpr uint8_t ta_Center = 1;  // while every tab fits
// Tab layouts.
inline constexpr uint8_t tl_Strip = 0;      // preferred widths, scrolled by arrows when too wide
inline constexpr uint8_t tl_Justified = 1;  // the tabs share the row
// Bits of SetAutoSize.
inline constexpr uint8_t as_Width = 1;
inline constexpr uint8_t as_Height = 2;

class TFrameTabControl : public TFrameControl {
  using inherited = TFrameControl;

public:
  using TFrameControl::TFrameControl;

  virtual TFramePage* GetPage(int32_t Index) = 0;
  virtual int32_t GetPageCount() = 0;
  virtual void SetTabPosition(uint8_t Position) = 0;
  virtual uint8_t GetTabPosition() = 0;
  virtual void SetTabAlign(uint8_t Align) = 0;
  virtual uint8_t GetTabAlign() = 0;
  virtual TFramePage* GetActivePage() = 0;
  // Selects Page when it is one of this control's pages.
  virtual void SetActivePage(TFrameControl* Page) = 0;
  virtual uint8_t GetTabLayout() = 0;
  virtual void SetTabLayout(uint8_t Layout) = 0;
  virtual int32_t GetTabWidth() = 0;
  // 0 or less: each tab at its preferred width.
  virtual void SetTabWidth(int32_t Width) = 0;
  // A value nothing sets or reads: 0.
  virtual int32_t GetReserved() = 0;
  // as_ bits: the control follows its pages' content in width, height or both.
  virtual void SetAutoSize(uint8_t Flags) = 0;
  // The page shown under every page.
  virtual TFramePage* GetCommonPage() = 0;
  virtual TFramePage* AddPage() = 0;
};

// A page of a tab control: transparent to the mouse itself, its children are hit.
class TFramePage : public TFrameControl {
  using inherited = TFrameControl;

public:
  using TFrameControl::TFrameControl;

  bool ContainsPoint(int32_t, int32_t) override { return false; }

  virtual TFrameControl* GetTabButton() = 0;
  virtual TFrameCaption* GetTabCaption() = 0;
  virtual bool IsTabVisible() = 0;
  virtual void SetTabVisible(bool Visible) = 0;
};

// Makes a tab control on Frame (whose reference passes to it); empty until start-up fills it.
using TCreateTabControlHook = RefPtr<TFrameTabControl> (*)(TDrawFrame* Frame);
extern constinit TCreateTabControlHook CreateTabControlHook;

}  // namespace app
