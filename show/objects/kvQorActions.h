// What a click on a show object asks of the viewer: the action text of an object parsed into a
// kind, a number and a text argument.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// What an action asks of the viewer, by the numbers events and the run-program schedule carry.
enum class TQorActionKind : int32_t {
  None = 0, Exit = 1, PrevSlide = 2, NextSlide = 3, Help = 4, Pause = 5, Print = 6, GotoSlide = 7,
  OpenWebSite = 8, WriteEmail = 9, RunApp = 10, RunAppAndExit = 11, RunPresentation = 12, Stop = 13,
  RunPresentationAndReturn = 14, OpenDialog = 15, CloseDialog = 16, SaveSlide = 17, ChangePrinter = 18,
  // The viewer's own, never read from an action text: a seek to the time in Param (ms), and a
  // pointer event the navigation panel took (handled, with nothing to carry out).
  GoToTime = 19, PanelTookMouse = 20
};

struct TQorActionInfo {
  TQorActionKind Kind = TQorActionKind::None;
  int32_t Param = 0;
  std::u16string Text;
};

inline const TQorActionInfo NoQorAction{};

// Keyword is the action kind (None when the text is not an action) and Argument the call's
// argument with its case kept. Keywords match the whole text, call forms its start; no blanks are
// trimmed.
void ParseActionText(const std::u16string& Text, TQorActionKind& Keyword, std::u16string& Argument);
void ParseAction(TQorActionInfo& Info, const std::u16string& Text);

}  // namespace app
