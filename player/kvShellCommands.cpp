// Command texts into shell launches; see kvShellCommands.h.
#include "player/kvShellCommands.h"

#include <array>

#include "foundation/kvCaseFolding.h"

namespace app {

namespace {

// The system's own dangerous commands, then every command interpreter and script host (and the
// system tools that run what they are given): a show that could start one could run anything.
constexpr std::array<std::u16string_view, 57> ProhibitedWords = {
    u">",          u"at",        u"attrib",   u"call",     u"cmd",      u"command",  u"copy",     u"del",
    u"deltree",    u"erase",     u"for",      u"format",   u"fdisk",    u"runonce",  u"move",     u"net",
    u"runas",      u"net1",      u"ren",      u"rename",   u"replace",  u"rmdir",    u"rd",       u"recover",
    u"regedit",    u"rundll",    u"qstart",   u"start",    u"sys",      u"type",     u"xcopy",    u"regsrv",
    u"regedt32",   u"regsvr32",  u"rcp",      u"ftp",      u"tftp",
    u"powershell", u"powershell_ise", u"pwsh", u"mshta",   u"wscript",  u"cscript",  u"rundll32", u"msiexec",
    u"certutil",   u"bitsadmin", u"schtasks", u"reg",      u"wsl",      u"bash",     u"conhost",  u"forfiles",
    u"wmic",       u"hh",        u"scriptrunner", u"cmstp"};

// Compares whole words exactly, so the caller has to pass the name already folded and without
// folder and extension.
bool IsProhibitedWord(std::u16string_view Folded) {
  for (std::u16string_view P : ProhibitedWords)
    if (Folded == P) return true;
  return false;
}

// "ABCDEF~1": the short name Windows gives a long file name; it opens the long one.
bool IsShortAlias(std::u16string_view Name, std::u16string_view& Stem) {
  const size_t Tilde = Name.find(u'~');
  // Needs something before the first tilde and nothing but digits after it: "powers~1" gives the
  // stem "powers", while "~1", "a~" and "a~b" are no aliases.
  if (Tilde == std::u16string_view::npos || Tilde == 0 || Tilde + 1 >= Name.size()) return false;
  for (size_t I = Tilde + 1; I < Name.size(); ++I)
    if (Name[I] < u'0' || Name[I] > u'9') return false;
  // Stem is a view into Name, valid only as long as Name's text, and is left untouched when the
  // result is false.
  Stem = Name.substr(0, Tilde);
  return true;
}

// False when Name (folded) is, or may be the short alias of, a prohibited word.
bool IsAllowedProgramName(std::u16string_view Name) {
  if (IsProhibitedWord(Name)) return false;
  std::u16string_view Stem;
  // An alias hides the end of the name, so each longer prohibited word that begins with the stem
  // refuses it: "powers~1" falls to "powershell", and "re~1" to "ren", "reg" and others.
  if (IsShortAlias(Name, Stem))
    for (std::u16string_view P : ProhibitedWords)
      if (P.size() > Stem.size() && P.substr(0, Stem.size()) == Stem) return false;
  return true;
}

// Strips spaces only, tabs stay. A text of nothing but spaces gives an empty one.
std::u16string TrimBlanks(const std::u16string& S) {
  size_t B = 0, E = S.size();
  while (B < E && S[B] == u' ') ++B;
  while (E > B && S[E - 1] == u' ') --E;
  return S.substr(B, E - B);
}

bool IsBlank(char16_t C) { return C == u' ' || C == u'\t'; }

bool NotFound(intptr_t R) { return R == ShellFileNotFound || R == ShellPathNotFound; }

bool StartsWithFolded(const std::u16string& S, std::u16string_view Prefix) {
  return S.size() >= Prefix.size() && SameTextFolded(std::u16string_view(S).substr(0, Prefix.size()), Prefix);
}

void RunOne(TShellRunner& Shell, const TShellCommand& C, const std::u16string& Folder, void* Owner) {
  // The first attempt passes the command as split, with no directory. Only a "not found" result
  // leads to a retry; another error ends the launch here.
  const intptr_t R = Shell.Run(Owner, C.Program, C.Parameters, u"");
  if (!NotFound(R)) return;
  if (C.Parameters.empty()) {
    // Without a folder there is nowhere else to look: the program stays unfound.
    if (Folder.empty()) return;
    const std::u16string N = StripLongQuotes(C.Program);
    // With "tools\view.exe", the next attempt runs "view.exe" with Folder as its directory, and
    // the last one runs Folder\tools\view.exe.
    const size_t Cut = N.find_last_of(u'\\');
    const std::u16string Name = Cut == std::u16string::npos ? N : N.substr(Cut + 1);
    // A name ending in a backslash has no file name: the shell would open the folder itself.
    if (!Name.empty() && !NotFound(Shell.Run(Owner, Name, u"", Folder))) return;
    std::u16string F = Folder;
    // "D:\Show\" loses its last backslash, as the join adds one. Three units or fewer, such as
    // "C:\", stay as they are.
    if (F.size() > 3 && F.back() == u'\\') F.pop_back();
    Shell.Run(Owner, F + u"\\" + N, u"", u"");
  } else {
    // Folder plays no part in the retry of a program with parameters; only the enclosing quotes
    // change.
    Shell.Run(Owner, StripLongQuotes(C.Program), StripLongQuotes(C.Parameters), u"");
  }
}

}  // namespace

std::vector<std::u16string> SplitCommandText(const std::u16string& Text) {
  // A text without a comma comes back as it is, not trimmed.
  if (Text.find(u',') == std::u16string::npos) return {Text};
  std::vector<std::u16string> Result;
  std::u16string Current;
  bool Quoted = false;
  // The added comma closes the last command, so "a, b" gives "a" and "b", and "a," gives "a" and
  // an empty command.
  for (char16_t C : Text + u",") {
    if (C == u'"') Quoted = !Quoted;
    if (C == u',' && !Quoted) {
      Result.push_back(TrimBlanks(Current));
      Current.clear();
    } else {
      Current += C;
    }
  }
  return Result;
}

TShellCommand SplitProgramAndParameters(const std::u16string& Command) {
  TShellCommand R;
  const bool QuotedStart = !Command.empty() && Command[0] == u'"';
  size_t I = 0;
  for (; I < Command.size(); ++I) {
    const char16_t C = Command[I];
    if (C != u'"') R.Program += C;
    // I >= 1 lets the opening quote pass without ending the program at once. A later quote also
    // ends an unquoted program.
    if (I >= 1 && (C == u'"' || (C == u' ' && !QuotedStart))) {
      // Steps over the space or closing quote, so that the loop below does not take the program's
      // own quote for one of the parameters.
      ++I;
      break;
    }
  }
  bool QuoteSeen = false;
  for (; I < Command.size(); ++I) {
    if (Command[I] == u'"')
      QuoteSeen = true;
    else
      R.Parameters += Command[I];
  }
  R.Parameters = TrimBlanks(R.Parameters);
  R.Program = TrimBlanks(R.Program);
  // An empty program gets no quotes, because RunShellCommands skips a command by its empty
  // Program.
  if (QuotedStart && !R.Program.empty()) R.Program = u"\"" + R.Program + u"\"";
  // The quotes inside are gone by now and one pair goes round the whole: /a "x y" becomes "/a x
  // y".
  if (QuoteSeen) R.Parameters = u"\"" + R.Parameters + u"\"";
  return R;
}

std::u16string GetCommandWord(const std::u16string& Line) {
  // Counts inside quotes too. The returned ">" is itself in the prohibited list, so such a line is
  // refused.
  if (Line.find(u'>') != std::u16string::npos) return u">";
  std::u16string S;
  bool Quoted = false;
  for (char16_t C : Line) {
    if (C == u'"') Quoted = !Quoted;
    // Keeps a quoted path in one word when the first blank ends it below: "C:\My Dir\Edit.EXE" a
    // gives c:\my_dir\edit.exe, and in the end "edit".
    if (Quoted && IsBlank(C)) C = u'_';
    if (C == u'@' || C == u'"' || C == u'|') continue;
    S += C;
  }
  size_t B = 0;
  while (B < S.size() && IsBlank(S[B])) ++B;
  size_t E = B;
  while (E < S.size() && !IsBlank(S[E])) ++E;
  std::u16string W = S.substr(B, E - B);
  for (char16_t& C : W)
    if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C - u'A' + u'a');
  if (W.empty()) return W;
  if (size_t P = W.find_last_of(u'\\'); P != std::u16string::npos) W.erase(0, P + 1);
  if (size_t P = W.find_last_of(u'/'); P != std::u16string::npos) W.erase(0, P + 1);
  // Cut only after the folders are gone, so a dot in a folder name does no harm: c:\v1.2\edit.exe
  // gives "edit".
  if (size_t P = W.find(u'.'); P != std::u16string::npos) W.erase(P);
  return W;
}

std::u16string ProgramBaseName(const std::u16string& Program) {
  std::u16string N;
  for (char16_t C : Program)
    if (C != u'"') N += C;
  // The colon counts as a separator as well, so "c:view.exe" without a backslash still loses its
  // drive.
  if (size_t P = N.find_last_of(u"\\/:"); P != std::u16string::npos) N.erase(0, P + 1);
  // Windows drops the trailing dots and blanks of a name ("cmd.exe. " is cmd.exe).
  while (!N.empty() && (N.back() == u'.' || IsBlank(N.back()))) N.pop_back();
  size_t B = 0;
  while (B < N.size() && IsBlank(N[B])) ++B;
  N.erase(0, B);
  // The trailing characters had to go before this cut: "cmd ." would otherwise leave "cmd " with
  // its blank, which equals no listed word.
  if (size_t P = N.find(u'.'); P != std::u16string::npos) N.erase(P);
  return FoldCase(N);
}

bool IsAllowedCommand(const std::u16string& Command) {
  // Both tests are needed, as they read the text differently. "@format" is caught here, since the
  // command word drops the "@"; "c:format" keeps its drive in the command word and is caught by
  // the program name below.
  if (IsProhibitedWord(FoldCase(GetCommandWord(Command)))) return false;
  // The program as the launch hands it to the shell; a name that needs the environment to be
  // known is not decided here.
  const std::u16string Program = SplitProgramAndParameters(Command).Program;
  if (Program.find(u'%') != std::u16string::npos) return false;
  return IsAllowedProgramName(ProgramBaseName(Program));
}

std::u16string StripLongQuotes(const std::u16string& S) {
  // Five units or fewer keep their quotes. Above that each end is tested by itself, so a quote at
  // one end only is removed too.
  if (S.size() <= 5) return S;
  size_t B = 0, E = S.size();
  if (S[B] == u'"') ++B;
  if (E > B && S[E - 1] == u'"') --E;
  return S.substr(B, E - B);
}

bool IsLinkURL(const std::u16string& URL) {
  for (std::u16string_view Scheme : {std::u16string_view(u"http://"), std::u16string_view(u"https://"),
                                     std::u16string_view(u"mailto:")})
    if (StartsWithFolded(URL, Scheme) && URL.size() > Scheme.size()) return true;
  return false;
}

void RunShellCommands(TShellRunner& Shell, const std::u16string& Text, const std::u16string& Folder, void* Owner) {
  if (Text.empty()) return;
  const std::vector<std::u16string> Commands = SplitCommandText(Text);
  // Checking stays a loop of its own: joined with the launching below, it would start the first
  // commands before a later one is refused.
  for (const std::u16string& C : Commands) {
    if (!IsAllowedCommand(C)) {
      Shell.ShowRefusal(Owner, ProhibitedCommandMessage);
      return;
    }
  }
  for (const std::u16string& C : Commands) {
    const TShellCommand P = SplitProgramAndParameters(C);
    // An empty command, as between the commas of "a,,b", passes the check above and is dropped
    // here.
    if (!P.Program.empty()) RunOne(Shell, P, Folder, Owner);
  }
}

bool RunShellLink(TShellRunner& Shell, const std::u16string& URL, void* Owner) {
  if (!IsLinkURL(URL)) return false;
  // The shell's result is not looked at: true means the URL was accepted and handed over, not that
  // it opened.
  Shell.Run(Owner, URL, u"", u"");
  return true;
}

}  // namespace app
