// What a click on a show object asks of the viewer: the action text of an object parsed into a
// kind, a number and a text argument.
#pragma once

#include <cstdint>
#include <string>

namespace app {

struct TQorActionInfo {
  int32_t Kind = 0;  // 0 = no action
  int32_t Param = 0;
  std::u16string Text;
};

inline const TQorActionInfo NoQorAction{};

enum TQorActionKind : int32_t {
  qa_None = 0, qa_Exit = 1, qa_PrevSlide = 2, qa_NextSlide = 3, qa_Help = 4, qa_Pause = 5, qa_Print = 6,
  qa_GotoSlide = 7, qa_OpenWebSite = 8, qa_WriteEmail = 9, qa_RunApp = 10, qa_RunAppAndExit = 11,
  qa_RunPresentation = 12, qa_Stop = 13, qa_RunPresentationAndReturn = 14, qa_OpenDialog = 15,
  qa_CloseDialog = 16, qa_SaveSlide = 17, qa_ChangePrinter = 18
};

// Keyword is the action kind (0 when the text is not an action) and Argument the call's
// argument with its case kept. Keywords match the whole text, call forms its start; no blanks are
// trimmed.
void ParseActionText(const std::u16string& Text, int32_t& Keyword, std::u16string& Argument);
void ParseAction(TQorActionInfo& Info, const std::u16string& Text);

}  // namespace app
