/*
 * Filters keys for a text input client, inserts text at its selection and reports to its one
 * handler. KeyDown leaves the key in the client's fields, and the handler, called before KeyDown
 * returns, answers through KeyHandled. InsertText goes through the client's own ReplaceText and
 * then SetSelection, which notifies the handler by the same NotifyInputClient.
 */
#include "winapp/kvTextInputClient.h"

#include "winapp/kvInputTypes.h"

namespace app {

void TTextInputClient::SetSelection(const TTextRange& Range) {
  // The ends are compared one by one: {2, 5} and {5, 2} cover the same characters but still count
  // as a change.
  if (Range == Selection) return;
  Selection = Range;
  NotifyInputClient(this, icn_SelectionChanged);
}

TCaretMove KeyToCaretMove(int32_t VirtualKey, uint32_t Shift) {
  const bool Ctrl = (Shift & ss_Ctrl) != 0;
  switch (VirtualKey) {
    case vk_Prior: return TCaretMove::PageUp;
    case vk_Next: return TCaretMove::PageDown;
    case vk_End: return Ctrl ? TCaretMove::TextEnd : TCaretMove::LineEnd;
    case vk_Home: return Ctrl ? TCaretMove::TextStart : TCaretMove::LineStart;
    case vk_Left: return Ctrl ? TCaretMove::WordLeft : TCaretMove::Left;
    case vk_Up: return TCaretMove::Up;
    case vk_Right: return Ctrl ? TCaretMove::WordRight : TCaretMove::Right;
    case vk_Down: return TCaretMove::Down;
    default: return TCaretMove::None;
  }
}

bool TTextInputClient::KeyDown(TTextInputClient* Client, int32_t VirtualKey, uint32_t Shift) {
  if (!Client || (Shift & ss_Ctrl)) return false;
  if (VirtualKey == vk_Tab || VirtualKey == vk_Return || VirtualKey == vk_Escape) return false;
  if (KeyToCaretMove(VirtualKey, Shift) != TCaretMove::None) return false;
  Client->Key = VirtualKey;
  Client->KeyFlags = Shift;
  // Otherwise a handler that ignores this key would leave the previous key's answer standing.
  Client->KeyHandled = false;
  return NotifyInputClient(Client, icn_KeyOffered) && Client->KeyHandled;
}

bool NotifyInputClient(TTextInputClient* Client, uint8_t Kind) {
  if (!Client || !Client->Handler) return false;
  Client->Handler(Client, Kind, 0);
  return true;
}

TInputClientHandler ExchangeInputHandler(TTextInputClient* Client, TInputClientHandler AMethod) {
  if (!Client) return {};
  TInputClientHandler Old = Client->Handler;
  Client->Handler = AMethod;
  return Old;
}

std::u16string TextOfRange(const std::u16string& Text, const TTextRange& Range) {
  // Positions count from 0, so the 1-based start is one further on.
  return SubStr1(Text, RangeMin(Range) + 1, RangeLength(Range));
}

void InsertText(TTextInputClient* Client, const std::u16string& Text) {
  if (!Client) return;
  // With Selection {5, 2} and the text "ab", three characters from 2 are replaced and the caret
  // goes to 4. When ReplaceText answers false, no new selection is set.
  const int32_t Min = RangeMin(Client->Selection);
  if (Client->ReplaceText(Text, Min, RangeLength(Client->Selection)))
    Client->SetSelection(MakeRange(Min + Length(Text), 0));
}

}  // namespace app
