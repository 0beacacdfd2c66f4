// Launching documents, links and programs through the Windows shell for show actions, and
// printing a file through the shell's "print" verb.
#pragma once

#include <string>

#include "foundation/win/WinApi.h"
#include "player/kvShellCommands.h"
#include "winapp/kvForms.h"

namespace app {

class TImage;

// The shell call every launch goes through; tests put a recorder in (and restore the previous
// one). Initially ShellExecuteW.
using TShellExecuteProc = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
extern TShellExecuteProc ShellExecuteProc;
// The message box of a refused command text; tests put a recorder in. Initially MessageBoxW.
using TMessageBoxProc = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
extern TMessageBoxProc ShellMessageBoxProc;

// One shell call. A topmost owner stops being topmost first, so that the program can come to
// the front, and becomes topmost again when the launch failed. Empty texts are passed as
// empty strings (an empty verb is the shell's default verb). The shell's result.
intptr_t ShellRun(HWND OwnerWindow, const std::u16string& Verb, const std::u16string& FileName,
                  const std::u16string& Parameters, const std::u16string& Directory, int32_t ShowCommand);

// The launcher over ShellRun (default verb, SW_SHOW) and the message box.
class TWinShellRunner : public TShellRunner {
public:
  intptr_t Run(void* Owner, const std::u16string& FileName, const std::u16string& Parameters,
               const std::u16string& Directory) override;
  void ShowRefusal(void* Owner, const std::u16string& Text) override;
};

void ShellOpenCommands(const std::u16string& Text, const std::u16string& Folder, HWND OwnerWindow);
// Text's commands with no owner window and no folder.
void OpenDocument(const std::u16string& Text);
void PrintDocument(const std::u16string& FileName);
// The print action: the captured image written as a BMP file (WritePrintFile) and handed to
// the shell's "print" verb; failures are silent.
void PrintImage(TImage* Image);
// The native window of the form's controller when it is a Windows form controller.
HWND GetFormWindow(TKvForm* Form);
// The form's caption goes inactive (so that the launched program comes to the front), then
// Text's commands run with the form's window as owner.
void RunCommandsForForm(TKvForm* Form, const std::u16string& Text, const std::u16string& Folder);
// A link or a mail URL, opened whole with the form's window as owner; false when it is none.
bool RunLinkForForm(TKvForm* Form, const std::u16string& URL);

}  // namespace app
