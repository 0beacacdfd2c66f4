// What the styled controls share: TCustomStyle, the values a kind of control derives from its
// section of the style sheet at one DPI scale, kept in the section's Styles list and shared by
// every control of that kind and scale; TStyledThumb, a small control whose whole look is one
// state image (the scroll bar's thumb, the radio button's round part); the creation hooks
// through which every module asks for a button, check box, radio button, speed button or
// scroll bar and gets the styled class; and the clock the styled controls time repeats by.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "controls/kvControlStyles.h"
#include "controls/kvFrameControls.h"
#include "controls/kvStdFrameControls.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"
#include "imaging/kvImage.h"

namespace app {


class TCustomStyle : public TRefObject {
  using inherited = TRefObject;

public:
  TStyleItem* Item = nullptr;    // not counted
  TStylesStore* Store = nullptr;  // the item's; not counted
  float Scale = 0;

  // With Register the style joins Item's Styles list, which owns it from then on. Subclasses
  // read their values in their own constructors (LoadStyle), after this one.
  TCustomStyle(TStyleItem* AItem, float AScale, bool Register);

  TStyleState* GetState(const std::u16string& Name);
  RefPtr<TStageView> GetView(const std::u16string& Name, int32_t Width, int32_t Height);
  bool ReplaceView(RefPtr<TStageView>& View, const std::u16string& Name, int32_t Width, int32_t Height);
};

// The first style of Item's Styles list of exactly Scale that IsWanted accepts; null when there
// is none.
TCustomStyle* FindCustomStyleIf(TStyleItem* Item, float Scale, bool (*IsWanted)(TCustomStyle* Style));

// The first style of Item's Styles list that is a T of exactly Scale; null when there is none.
template <class T>
T* FindCustomStyle(TStyleItem* Item, float Scale) {
  static_assert(std::is_base_of_v<TCustomStyle, T>, "Invalid CustomStyle Class");
  return static_cast<T*>(
      FindCustomStyleIf(Item, Scale, [](TCustomStyle* S) { return dynamic_cast<T*>(S) != nullptr; }));
}

// The style of class T for Section at the control's horizontal scale, made on first use.
template <class T>
T* GetCustomStyle(TFrameControl* Control, const std::u16string& Section) {
  TControlStyles* CS = Control->GetControlStyles();
  APP_ASSERT(CS != nullptr, u"No control styles");
  const float Scale = float(CS->ScaleFactorX);
  TStyleItem* Item = CS->GetStyleItem(Section);
  if (T* S = FindCustomStyle<T>(Item, Scale)) return S;
  // The item's list keeps its own reference.
  return New<T>(Item, Scale, true).Get();
}

// Bits of TStyledThumb.Flags.
inline constexpr uint8_t tf_Hot = 1;
inline constexpr uint8_t tf_Down = 2;

// ClickMode values of TStyledThumb.
inline constexpr int32_t cm_Never = 0;
inline constexpr int32_t cm_OnRelease = 1;
inline constexpr int32_t cm_OnPress = 2;

class TStyledThumb;
// Called with the proposed position while the thumb is dragged; may change it.
using TThumbDragEvent = Method<void(TStyledThumb* Thumb, int32_t& X, int32_t& Y)>;

class TStyledThumb : public TFrameControl {
  using inherited = TFrameControl;

public:
  TCustomStyle* Style = nullptr;  // not counted
  TStyleState* State = nullptr;
  RefPtr<TStageView> View;
  RefPtr<TStageView> HitView;
  bool Dirty = false;
  int32_t GrabX = 0;
  int32_t GrabY = 0;
  RefPtr<TImage> Overlay;
  int32_t Cursor = 0;
  TThumbDragEvent OnDrag;
  int32_t ClickMode = cm_Never;
  uint8_t Flags = 0;

  TStyledThumb(TDrawFrame* AFrame, TCustomStyle* AStyle);

  void SetOverlay(RefPtr<TImage> Image);
  // The state the flags and the enabled state ask for.
  void ChooseState();
  const char16_t* StateName() const;

  void Resized() override;
  void StateChanged() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void UnionUpdateRect(TRect& R) override;
  void Paint(TDrawSurfaceEx* Canvas) override;
  void MouseEvent(kvDrawFrameUtils::TMouseData* MouseData) override;
  void MouseLeave() override;

protected:
  void Dispose() override;

private:
  void Track(kvDrawFrameUtils::TMouseData* MouseData);
  TStageView* CurrentView();
};

// Creation hooks: empty until the styled modules' start-up fills them. Each makes the control on
// Frame (whose reference passes to it) with the caption, when one is given.
using TCreateButtonHook = RefPtr<TFrameButton> (*)(TDrawFrame* Frame, const std::u16string* Caption);
using TCreateCheckBoxHook = RefPtr<TFrameCheckBox> (*)(TDrawFrame* Frame, const std::u16string* Caption);
using TCreateRadioButtonHook = RefPtr<TFrameRadioButton> (*)(TDrawFrame* Frame, const std::u16string* Caption);
using TCreateSpeedButtonHook = RefPtr<TFrameSpeedButton> (*)(TDrawFrame* Frame, const std::u16string* Caption);
using TCreateScrollBarHook = RefPtr<TFrameScrollBar> (*)(TDrawFrame* Frame, uint8_t Kind, const std::u16string* Text);
extern constinit TCreateButtonHook CreateButtonHook;
extern constinit TCreateCheckBoxHook CreateCheckBoxHook;
extern constinit TCreateRadioButtonHook CreateRadioButtonHook;
extern constinit TCreateSpeedButtonHook CreateSpeedButtonHook;
extern constinit TCreateScrollBarHook CreateScrollBarHook;

// The millisecond clock of repeats (scroll paging); tests put their own clock here.
using TStyledClock = int64_t (*)();
extern constinit TStyledClock StyledControlsClock;

}  // namespace app
