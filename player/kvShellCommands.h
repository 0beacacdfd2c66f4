// How a show's command text becomes shell launches: the text is split at commas outside double
// quotes into commands, every command is checked against the prohibited system commands before
// any runs, and each becomes a program and its parameters for one shell call, with retries in
// the show's folder when the shell cannot find the program. Links and mail addresses are one
// URL each and never split.
//
// Nothing here talks to the system: the shell is a TShellRunner (the Windows one in
// win/winShellRun).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// The shell's results that mean "not found": file, path.
inline constexpr intptr_t ShellFileNotFound = 2;
inline constexpr intptr_t ShellPathNotFound = 3;

inline constexpr const char16_t* ProhibitedCommandMessage =
    u"Command line contains prohibited command and will not be performed.";

struct TShellCommand {
  std::u16string Program;
  std::u16string Parameters;
  friend bool operator==(const TShellCommand&, const TShellCommand&) = default;
};

// The shell as the launcher sees it. Owner is the native window that owns the launch (null:
// none).
class TShellRunner {
public:
  virtual ~TShellRunner() = default;
  // One shell launch with the default verb and the show command SW_SHOW; the shell's result
  // (32 or less is an error).
  virtual intptr_t Run(void* Owner, const std::u16string& FileName, const std::u16string& Parameters,
                       const std::u16string& Directory) = 0;
  // The one message of a refused text.
  virtual void ShowRefusal(void* Owner, const std::u16string& Text) = 0;
};

// The commands of a text: one command without any ","; else split at every "," outside double
// quotes (the quotes stay), each trimmed of spaces, empty ones kept.
std::vector<std::u16string> SplitCommandText(const std::u16string& Text);
// The program and the parameters of one command. The program ends at the first space of an
// unquoted command, or at the closing double quote of a quoted one (it keeps its quotes); the
// parameters are the rest without its double quotes, trimmed of spaces, and put between one
// pair of double quotes when it had any (stored shows were written for that).
TShellCommand SplitProgramAndParameters(const std::u16string& Command);
// The normalised first word of a command line: ">" for any line with a redirection; else the
// first word (quoted blanks as "_", without "@", double quotes and "|"), without its folder
// and its extension, ASCII letters in lower case.
std::u16string GetCommandWord(const std::u16string& Line);
// The name of a program as Windows finds it: without double quotes, folder, drive, trailing dots
// and blanks, and extension (from the first "."), in folded case.
std::u16string ProgramBaseName(const std::u16string& Program);
// False when the command word is a prohibited one, or when the program the launch would hand
// the shell is one by its name or may be by its short alias ("~1"), or needs an environment
// variable to be known.
bool IsAllowedCommand(const std::u16string& Command);
// S without one enclosing pair of double quotes, only when S is longer than 5 units.
std::u16string StripLongQuotes(const std::u16string& S);
// True for the URLs links and mail actions hand over: "http://", "https://", "mailto:" (any
// case) and something after it.
bool IsLinkURL(const std::u16string& URL);

// Splits, checks and runs Text (nothing for an empty text). When one command is refused the
// refusal is shown and nothing of the text runs. A program the shell cannot find is tried again
// as its file name in Folder, then as Folder joined to it; a program with parameters is tried
// again with program and parameters each without enclosing quotes. Errors of the last attempt
// are not reported.
void RunShellCommands(TShellRunner& Shell, const std::u16string& Text, const std::u16string& Folder, void* Owner);
// Opens a link or mail URL as one shell launch, never split at commas nor read as a program
// line; anything that is no such URL is refused (false) and nothing runs.
bool RunShellLink(TShellRunner& Shell, const std::u16string& URL, void* Owner);

}  // namespace app
