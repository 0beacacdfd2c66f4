// TFrameOptionsList, a scrollable property sheet: a vertical stack of lines (TOptionsLine), each
// holding properties (TOptionsProp) in the columns of a shared line format (TOptionsLineFormat).
// A property wraps one editor control and offers its value as text. The lines ride on a panel
// that moves to scroll; the vertical scroll bar comes and goes with the need for it, and the
// wheel scrolls too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/kvCommFrameControls.h"
#include "controls/kvFormServices.h"
#include "controls/kvFrameCaption.h"
#include "controls/kvFrameControls.h"
#include "controls/kvParamList.h"
#include "controls/kvStdFrameControls.h"
#include "foundation/SysObj.h"

namespace app {

class TFrameOptionsList;
class TOptionsLine;
class TOptionsProp;

// Strips the ampersands of property captions (on by default).
extern constinit bool StripPropAmpersands;
// The spacer a line with no property gets before another line follows it (pixels, unscaled).
inline constexpr int32_t OptionsSpacerHeight = 8;

class TOptionsLineFormat : public TRefObject {
  using inherited = TRefObject;

public:
  std::vector<int32_t> Columns;  // x of each column boundary, left to right
  bool MonotoneColumns = false;  // a boundary never lies right of a later one

  void AddColumn(int32_t X) { Columns.push_back(X); }
  void Clear() { Columns.clear(); }
  int32_t Count() const { return Length(Columns); }
};

// Makes a property on Frame (whose reference passes to it); the property's reference belongs to
// the line it is made for.
using TOptionsPropCreator = TOptionsProp* (*)(TDrawFrame* Frame);

class TOptionsProp : public TFrameControl {
  using inherited = TFrameControl;

public:
  TOptionsLine* Line = nullptr;            // not counted
  TFrameControl* Control = nullptr;        // a child control, or null
  TFrameCaption* CaptionControl = nullptr;  // shows the property's text; not counted
  TFrameControl* ExtraControl = nullptr;   // right of Control
  TParamInfoList Params;
  TRect Margins{0, 0, 0, 0};
  int32_t Group = 0;
  std::vector<std::u16string> ValueNames;  // value index -> name; empty: values as they are

  explicit TOptionsProp(TDrawFrame* AFrame);

  std::u16string GetValueText();
  void SetValueText(const std::u16string& Text);
  void SetControls(TFrameControl* AControl, TFrameCaption* ACaption);

  virtual void Arrange();
  virtual void AccessValue(std::u16string& Value, const std::u16string& NewValue, bool Write);
  virtual void GetDataText(std::u16string& Text);
  virtual void SetDataText(const std::u16string& Text);
  virtual void SetValueByName(const std::u16string& Name, bool Flag);
  virtual bool SetValueIndex(int32_t Index, bool Flag);
  virtual bool HasValue();

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void Resized() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;
};

// A blank property OptionsSpacerHeight pixels high.
TOptionsProp* CreateSpacerProp(TDrawFrame* Frame);

// Reads the value (and with Write first writes NewValue) through the property's control.
using TOptionsValueProc = void (*)(std::u16string& Value, TFrameControl* Control, const std::u16string& NewValue,
                                   bool Write);

class TOptionsPropProxy : public TOptionsProp {
  using inherited = TOptionsProp;

public:
  TOptionsValueProc ValueProc = nullptr;

  using TOptionsProp::TOptionsProp;

  void AccessValue(std::u16string& Value, const std::u16string& NewValue, bool Write) override;
  bool HasValue() override;
};

class TOptionsLine : public TFramePanel {
  using inherited = TFramePanel;

public:
  TFrameOptionsList* List = nullptr;  // not counted
  int32_t LineIndex = 0;               // its place in List->Lines
  std::vector<TOptionsProp*> Props;   // child controls
  int32_t FormatIndex = 0;
  int32_t Group = 0;

  explicit TOptionsLine(TDrawFrame* AFrame);

  TOptionsProp* AddProp(TOptionsPropCreator Creator, const std::u16string* DataText, const std::u16string* ValueText);
  TOptionsProp* InsertProp(int32_t I, TOptionsPropCreator Creator, const std::u16string* DataText,
                           const std::u16string* ValueText);
  int32_t PropCount() const { return Length(Props); }
  // X of column boundary I, in the list's client area.
  int32_t ColumnX(int32_t I);
  void LayoutProps();

  void ChildRemoved(TFrameControl* Child) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;

protected:
  void Dispose() override;
};

class TFrameOptionsList : public TFormComponent {
  using inherited = TFormComponent;

public:
  std::vector<TOptionsLine*> Lines;  // children of Panel
  int32_t GroupCounter = 0;
  TFramePanel* Panel = nullptr;
  TFrameScrollBar* ScrollBar = nullptr;  // made when first needed
  std::vector<RefPtr<TOptionsLineFormat>> Formats;
  bool FocusOnClick = true;
  // Between the list's edges and its lines (the form component's own margins are not used:
  // the list never fills its form).
  TRect Margins{0, 0, 0, 0};
  uint32_t LineColor = 0;

  TFrameOptionsList(TFrameControl* ARoot, bool AFillClient, bool ACreateContent, bool ATakeFocus);

  TOptionsLine* AddLine(int32_t FormatIndex);
  TOptionsLine* LastLine();
  TOptionsLine* InsertLine(TDrawFrame* AFrame, int32_t I, int32_t FormatIndex);
  // Frees line I; the lines after it move up.
  void DeleteLine(int32_t I);
  TOptionsLineFormat* GetLineFormat(int32_t I);
  int32_t Relayout(int32_t From);
  int32_t LayoutLines(int32_t From);
  void ScrollIntoView(const TRect& R);
  void ScrollLineIntoView(TOptionsLine* Line);
  bool ScrollBarShown() const;
  int32_t ShownBarWidth() const;
  // How far the panel is scrolled, and how far it can be.
  int32_t ScrollOffset() const;
  int32_t ScrollRange() const;
  void ShowScrollBar(bool Show);
  void UpdateScrollBar();

  void HandleEvent(TRefObject* Sender, int32_t Code, TRefObject* Data) override;
  void Resized() override;
  void FocusChanged() override;
  TDrawFrame* CreateChildFrame() override;
  void CreateContent() override;
  virtual TFrameScrollBar* CreateScrollBar(TDrawFrame* AFrame);

protected:
  void Dispose() override;

private:
  void SetOffset(int32_t Offset);
  void LineGone(TOptionsLine* Line);
  friend class TOptionsLine;
};

}  // namespace app
