// The text input client: how the focused edit control receives typed text, caret moves and
// selection changes from its form's keyboard path.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lang.h"
#include "foundation/SysObj.h"

namespace app {

class TTextInputClient;

// Character positions between characters, counted from 0; anchor and caret in either order.
struct TTextRange {
  int32_t Anchor = 0;
  int32_t Caret = 0;
  friend bool operator==(const TTextRange&, const TTextRange&) = default;
};

using TInputClientHandler = Method<void(TTextInputClient* Client, uint8_t Kind, int32_t Value)>;

// Handler notification kinds.
inline constexpr uint8_t icn_SelectionChanged = 0;
inline constexpr uint8_t icn_KeyBegin = 1;
inline constexpr uint8_t icn_KeyEnd = 2;
inline constexpr uint8_t icn_KeyOffered = 3;

// Virtual keys the input path looks at.
inline constexpr int32_t vk_Tab = 9, vk_Return = 13, vk_Escape = 27, vk_Prior = 33, vk_Next = 34,
                         vk_End = 35, vk_Home = 36, vk_Left = 37, vk_Up = 38, vk_Right = 39,
                         vk_Down = 40;

class TTextInputClient : public TRefObject {
  using inherited = TRefObject;

public:
  TTextRange Selection;
  TInputClientHandler Handler;
  int32_t Key = 0;
  uint32_t KeyFlags = 0;
  bool KeyHandled = false;

  virtual void SetSelection(const TTextRange& Range);
  virtual bool ReplaceText(const std::u16string& Text, int32_t Start, int32_t ALength) = 0;
  // Exactly the characters of Range (from its lower to its upper end).
  virtual std::u16string GetText(const TTextRange& Range) = 0;
  virtual int32_t GetTextLength() = 0;

  // False without client, with Ctrl, for Tab, Enter, Esc and caret moves; otherwise offers the
  // key to the handler and answers whether it used it.
  static bool KeyDown(TTextInputClient* Client, int32_t VirtualKey, uint32_t Shift);
};

// The caret moves of the navigation keys.
enum class TCaretMove : int32_t {
  None = 0, Left = 1, Right = 2, Up = 3, Down = 4, LineStart = 5, LineEnd = 6, TextStart = 7, TextEnd = 8,
  PageUp = 9, PageDown = 10, WordLeft = 11, WordRight = 12
};

// The caret move a navigation key asks for; None for other keys.
TCaretMove KeyToCaretMove(int32_t VirtualKey, uint32_t Shift);
bool NotifyInputClient(TTextInputClient* Client, uint8_t Kind);
TInputClientHandler ExchangeInputHandler(TTextInputClient* Client, TInputClientHandler AMethod);

inline TTextRange MakeRange(int32_t Start, int32_t ALength) { return {Start, Start + ALength}; }
inline int32_t RangeMin(const TTextRange& R) { return R.Anchor < R.Caret ? R.Anchor : R.Caret; }
inline int32_t RangeMax(const TTextRange& R) { return R.Anchor < R.Caret ? R.Caret : R.Anchor; }
inline int32_t RangeLength(const TTextRange& R) { return RangeMax(R) - RangeMin(R); }
inline bool SameRange(const TTextRange& A, const TTextRange& B) { return A == B; }

// The characters of Range in Text, for clients that keep their text as one string: exactly
// RangeLength characters from RangeMin, cut to the text.
std::u16string TextOfRange(const std::u16string& Text, const TTextRange& Range);

void InsertText(TTextInputClient* Client, const std::u16string& Text);

}  // namespace app
