// Shell launches for show actions; see winShellRun.h.
#include "player/win/winShellRun.h"

#include <shellapi.h>

#include "foundation/kvUTF8.h"
#include "player/kvQorDialogUtils.h"
#include "winapp/win/winForms.h"

namespace app {

// Launches programs, documents and links through the Windows shell for a form's window. Commands
// and links go through a TWinShellRunner handed to shared routines, and its launches meet printing
// in ShellRun, which makes the actual call. Both system calls go through replaceable pointers, so
// a substitute must be set before a launch.
TShellExecuteProc ShellExecuteProc = &ShellExecuteW;
TMessageBoxProc ShellMessageBoxProc = &MessageBoxW;

namespace {
const wchar_t* W(const std::u16string& S) { return reinterpret_cast<const wchar_t*>(S.c_str()); }
}  // namespace

intptr_t ShellRun(HWND OwnerWindow, const std::u16string& Verb, const std::u16string& FileName,
                  const std::u16string& Parameters, const std::u16string& Directory, int32_t ShowCommand) {
  constexpr UINT Keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  // A topmost owner would cover the launched program, so it loses that state first; a null owner
  // counts as not topmost.
  const bool WasTopmost =
      OwnerWindow && (GetWindowLongPtrW(OwnerWindow, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  if (WasTopmost) SetWindowPos(OwnerWindow, HWND_NOTOPMOST, 0, 0, 0, 0, Keep);
  const intptr_t R = reinterpret_cast<intptr_t>(
      ShellExecuteProc(OwnerWindow, W(Verb), W(FileName), W(Parameters), W(Directory), ShowCommand));
  // ShellExecuteW reports success with a value above 32. A result of 2 puts a formerly topmost
  // owner back on top; 42 leaves it lowered.
  if (R <= 32 && WasTopmost) SetWindowPos(OwnerWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return R;
}

intptr_t TWinShellRunner::Run(void* Owner, const std::u16string& FileName, const std::u16string& Parameters,
                              const std::u16string& Directory) {
  return ShellRun(static_cast<HWND>(Owner), u"", FileName, Parameters, Directory, SW_SHOW);
}

void TWinShellRunner::ShowRefusal(void* Owner, const std::u16string& Text) {
  ShellMessageBoxProc(static_cast<HWND>(Owner), W(Text), L"", MB_OK);
}

void ShellOpenCommands(const std::u16string& Text, const std::u16string& Folder, HWND OwnerWindow) {
  TWinShellRunner Shell;
  RunShellCommands(Shell, Text, Folder, OwnerWindow);
}

void OpenDocument(const std::u16string& Text) { ShellOpenCommands(Text, u"", nullptr); }

void PrintDocument(const std::u16string& FileName) {
  ShellRun(nullptr, u"print", FileName, u"", u"", SW_SHOWNORMAL);
}

void PrintImage(TImage* Image) {
  const std::u16string File = WritePrintFile(Image);
  // An empty name means there is no file to print, so nothing is launched.
  if (!File.empty()) PrintDocument(File);
}

// Gives null for a missing form, a missing controller or one that is not a TWinFormController;
// callers then launch without an owner.
HWND GetFormWindow(TKvForm* Form) {
  if (!Form || !Form->Controller) return nullptr;
  auto* C = dynamic_cast<TWinFormController*>(Form->Controller.Get());
  return C ? C->Handle : nullptr;
}

namespace {
HWND DeactivateForLaunch(TKvForm* Form) {
  const HWND Window = GetFormWindow(Form);
  // Sent, not posted, so the frame is drawn inactive before the launch begins.
  if (Window) SendMessageW(Window, WM_NCACTIVATE, FALSE, 0);
  return Window;
}
}  // namespace

void RunCommandsForForm(TKvForm* Form, const std::u16string& Text, const std::u16string& Folder) {
  const HWND Window = DeactivateForLaunch(Form);
  ShellOpenCommands(Text, Folder, Window);
}

bool RunLinkForForm(TKvForm* Form, const std::u16string& URL) {
  // Checked before the window is touched, so a rejected URL leaves its frame active.
  if (!IsLinkURL(URL)) return false;
  TWinShellRunner Shell;
  return RunShellLink(Shell, URL, DeactivateForLaunch(Form));
}

}  // namespace app
