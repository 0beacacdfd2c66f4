// Programs of the system started by their full path with quoted arguments.
#include "foundation/win/SystemPrograms.h"

#include "foundation/win/WinApi.h"

namespace app {

std::u16string QuoteCommandArgument(const std::u16string& Arg) {
  if (!Arg.empty() && Arg.find_first_of(u" \t\n\v\"") == std::u16string::npos) return Arg;
  // Backslashes count only before a quote: there each one is doubled (and the quote escaped).
  std::u16string R = u"\"";
  size_t Slashes = 0;
  for (const char16_t C : Arg) {
    if (C == u'\\') {
      ++Slashes;
      continue;
    }
    if (C == u'"') {
      R.append(Slashes * 2 + 1, u'\\');
    } else {
      R.append(Slashes, u'\\');
    }
    Slashes = 0;
    R += C;
  }
  R.append(Slashes * 2, u'\\');  // before the closing quote
  R += u'"';
  return R;
}

std::u16string SystemProgramPath(const std::u16string& Name) {
  wchar_t Folder[MAX_PATH + 1] = {};
  const UINT N = GetSystemDirectoryW(Folder, MAX_PATH);
  if (N == 0 || N > MAX_PATH) return std::u16string();
  std::u16string Path = FromWide(Folder, static_cast<int32_t>(N));
  if (Path.back() != u'\\') Path += u'\\';
  return Path + Name;
}

void* StartSystemProgram(const std::u16string& Name, const std::vector<std::u16string>& Args) {
  const std::u16string Program = SystemProgramPath(Name);
  if (Program.empty()) return nullptr;
  std::u16string Line = QuoteCommandArgument(Program);
  for (const std::u16string& A : Args) Line += u" " + QuoteCommandArgument(A);
  std::u16string Buffer = Line;  // the system may write into the command line
  STARTUPINFOW Si = {};
  Si.cb = sizeof(Si);
  PROCESS_INFORMATION Pi = {};
  // The program is named in full: nothing is searched for it.
  if (!CreateProcessW(AsWide(Program), AsWide(Buffer), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Si, &Pi))
    return nullptr;
  CloseHandle(Pi.hThread);
  return Pi.hProcess;
}

}  // namespace app
