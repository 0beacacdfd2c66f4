// Windows half of the exception module: system error texts and the message display.
#include "foundation/kxExceptions.h"

#include "foundation/win/WinApi.h"

#include <cstdio>

namespace app {

// Turns system error codes into text and exceptions, and shows an exception to the user.
// RaiseLastError passes the thread's last error through SysErrorMessage, which strips the trailing
// line break and gives an empty string when the system has no text for the code.
// ShowExceptionMessage writes to the error output when the process has a console and otherwise
// opens a message box.
std::u16string SysErrorMessage(uint32_t Code) {
  wchar_t Buf[256];
  const DWORD N = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                 nullptr, Code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), Buf, 255, nullptr);
  std::u16string R = FromWide(Buf, static_cast<int32_t>(N));
  while (!R.empty() && (R.back() == u'\n' || R.back() == u'\r')) R.pop_back();
  return R;
}

void RaiseLastError() {
  // Read before anything else runs, because the calls that build the text can change the thread's
  // last error.
  const DWORD Code = GetLastError();
  throw EOSError(SysErrorMessage(Code), Code);
}

void ShowExceptionMessage(const std::exception* Obj) {
  std::u16string Text;
  if (const Exception* E = dynamic_cast<const Exception*>(Obj))
    Text = E->ClassName() + u": " + E->GetMessage();
  else if (Obj)
    for (const char* P = Obj->what(); *P; ++P) Text.push_back(static_cast<char16_t>(static_cast<uint8_t>(*P)));
  const HANDLE Err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD Mode = 0;
  if (GetConsoleWindow() != nullptr && Err != nullptr && Err != INVALID_HANDLE_VALUE) {
    const std::string Utf8 = ExceptionTextToUtf8(Text) + "\r\n";
    DWORD Written = 0;
    // GetConsoleMode succeeds only on a real console, which takes UTF-16; an error output
    // redirected to a file or pipe gets the UTF-8 bytes instead.
    if (GetConsoleMode(Err, &Mode)) {
      const std::u16string Line = Text + u"\r\n";
      WriteConsoleW(Err, AsWide(Line), static_cast<DWORD>(Line.size()), &Written, nullptr);
    } else {
      WriteFile(Err, Utf8.data(), static_cast<DWORD>(Utf8.size()), &Written, nullptr);
    }
    return;
  }
  MessageBoxW(nullptr, AsWide(Text), L"Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

}  // namespace app
