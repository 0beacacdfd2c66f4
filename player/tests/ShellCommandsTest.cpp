// Command texts of show actions: splitting, the prohibited commands, program and parameters,
// and the retries of programs the shell cannot find.
#include "player/tests/ShellCommandsTest.h"

#include <gtest/gtest.h>

namespace app::player_test {
namespace {

using Strings = std::vector<std::u16string>;

// A split happens at a comma outside quotes, so n such commas give n+1 pieces: "a,,b," has three
// commas and yields four, two of them empty. The empty pieces stay in the result, and
// RunShellCommands passes over them later. Spaces at a piece's ends go only once a comma has split
// the text.
TEST(ShellCommandsTest, TextsSplitAtCommasOutsideQuotes) {
  struct Case {
    const char16_t* Text;
    Strings Expected;
  } Cases[] = {
      {u"  notepad a.txt  ", {u"  notepad a.txt  "}},  // no comma: unchanged
      {u"a,b", {u"a", u"b"}},
      {u" a , b ", {u"a", u"b"}},
      {u"\"x,y\" z,w", {u"\"x,y\" z", u"w"}},
      {u"a,,b,", {u"a", u"", u"b", u""}},
      {u"a,\"open,b", {u"a"}},  // a quote left open ends the text: its command is dropped
      {u",", {u"", u""}},
      {u"\ta ,b", {u"\ta", u"b"}},  // only spaces are trimmed
  };
  for (const Case& C : Cases) EXPECT_EQ(SplitCommandText(C.Text), C.Expected) << C.Expected.size();
}

// The word is the program's name without folder or extension, in lower case, with characters such
// as @ and | dropped even from its middle. A > outside that name wins over it: "a b c >" gives
// ">", not "a". A space inside quotes becomes an underscore, so "format c" in quotes gives
// format_c and does not match the word format.
TEST(ShellCommandsTest, CommandWords) {
  struct Case {
    const char16_t* Line;
    const char16_t* Word;
  } Cases[] = {
      {u"cmd /c x", u"cmd"},
      {u"C:\\Windows\\System32\\CMD.EXE /c x", u"cmd"},
      {u"@del x", u"del"},
      {u"\"del\" x", u"del"},
      {u"\"format c\"", u"format_c"},
      {u"notepad>out.txt", u">"},
      {u"a b c >", u">"},
      {u"  \t Regedit.exe", u"regedit"},
      {u"c:/tools/ftp.com x", u"ftp"},
      {u"|del", u"del"},
      {u"de@l", u"del"},
      {u"", u""},
      {u"   ", u""},
      {u"\"C:\\Program Files\\App\\run.exe\" a", u"run"},
      {u"\\\\server\\share\\xcopy", u"xcopy"},
      {u"cmd.", u"cmd"},
      {u".cmd", u""},
  };
  for (const Case& C : Cases) EXPECT_EQ(GetCommandWord(C.Line), C.Word) << std::string(C.Line, C.Line + 0);
}

// The whole command word is compared, not its beginning: deltree is refused, deltree2 is not.
// "type a > b" is refused because its command word is ">". An empty command is allowed, which lets
// a text with empty pieces run its other commands.
TEST(ShellCommandsTest, ProhibitedCommandsAreWholeWords) {
  struct Case {
    const char16_t* Command;
    bool Allowed;
  } Cases[] = {
      {u"cmd", false},        {u"C:\\WINDOWS\\system32\\CMD.EXE /k", false},
      {u"@del *.*", false},   {u"\"del\" *.*", false},
      {u"deltree c:\\", false}, {u"deltree2 c:\\", true},
      {u"\"format c\"", true}, {u"format c:", false},
      {u"notepad.exe a.txt", true}, {u"type a > b", false},
      {u"echo >", false},     {u"", true},
      {u"x.exe", true},       {u"START http://a", false},
      {u"regsvr32 /s x.dll", false}, {u"rundlls x", true},  // "rundll" only as a whole word
      {u"NET1 user", false},  {u"Ｃmd", true},  // a full-width letter is another word
  };
  for (const Case& C : Cases) EXPECT_EQ(IsAllowedCommand(C.Command), C.Allowed) << int(C.Allowed);
}

// The program is judged as the shell will get it, whatever the command word looks like: the
// quotes around a name do not hide it, and no interpreter or script host runs by any of its
// names.
TEST(ShellCommandsTest, InterpretersAreRefusedByTheProgramTheShellGets) {
  // The rows vary how one program can be written: a quote closed right before /c, trailing dots or
  // spaces, a drive without a backslash, a variable between percent signs, a short alias. The
  // allowed rows at the end guard the other side: cmdline and registry-viewer merely begin like
  // refused names, and a ~1 alias is not refused for its form alone.
  struct Case {
    const char16_t* Command;
    bool Allowed;
  } Cases[] = {
      {u"\"cmd\"/c calc", false},
      {u"\"C:\\Windows\\System32\\cmd.exe\"/c calc", false},
      {u"cmd.exe. /c calc", false},
      {u"\"cmd.exe \" /c calc", false},
      {u"C:cmd.exe /c calc", false},
      {u"powershell -c x", false},
      {u"PowerShell.EXE -enc AAAA", false},
      {u"\"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\POWERS~1.EXE\" -c x", false},
      {u"pwsh -c x", false},
      {u"mshta vbscript:Execute(\"x\")", false},
      {u"wscript x.vbs", false},
      {u"CScript //E:jscript x.txt", false},
      {u"rundll32 url.dll,FileProtocolHandler x", false},
      {u"msiexec /i http://x/a.msi", false},
      {u"certutil -urlcache -f http://x a.exe", false},
      {u"bitsadmin /transfer j http://x a.exe", false},
      {u"schtasks /create /tn x /tr y", false},
      {u"reg add HKCU\\x", false},
      {u"%ComSpec% /c calc", false},
      {u"\"%SystemRoot%\\system32\\cmd.exe\" /c calc", false},
      {u"\"C:\\Program Files\\Viewer\\view.exe\" \"a b.pdf\"", true},
      {u"registry-viewer.exe", true},
      {u"cmdline.exe /x", true},
      {u"PROGRA~1.EXE", true},  // a short alias that names no interpreter
      {u"notes~1.txt", true},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(IsAllowedCommand(C.Command), C.Allowed) << std::string(C.Command, C.Command + 0) << int(C.Allowed);
}

// Quotes, folder, extension and trailing dots and spaces all go, and the rest is in lower case. In
// "cmd.exe. . " cutting at the last dot alone would leave "cmd.exe. ", which equals no plain name.
TEST(ShellCommandsTest, ProgramBaseNames) {
  EXPECT_EQ(ProgramBaseName(u"\"C:\\X\\Cmd.Exe\""), u"cmd");
  EXPECT_EQ(ProgramBaseName(u"cmd.exe. . "), u"cmd");
  // A drive letter and colon count as a folder even when no backslash follows.
  EXPECT_EQ(ProgramBaseName(u"D:tool.com"), u"tool");
  EXPECT_EQ(ProgramBaseName(u"//host/share/Run.bat"), u"run");
  EXPECT_EQ(ProgramBaseName(u""), u"");
}

// The program keeps its quotes, and an unclosed one gets its closing quote. Parameters are trimmed
// after their quotes are removed: x followed by a lone quote and a space becomes x inside one
// pair. In a"b c the quote only marks where the program ends, so the parameters are not wrapped.
TEST(ShellCommandsTest, ProgramAndParameters) {
  struct Case {
    const char16_t* Command;
    TShellCommand Expected;
  } Cases[] = {
      {u"notepad a.txt", {u"notepad", u"a.txt"}},
      {u"notepad   a.txt  ", {u"notepad", u"a.txt"}},
      {u"\"C:\\Program Files\\x.exe\" -a b", {u"\"C:\\Program Files\\x.exe\"", u"-a b"}},
      {u"\"C:\\Program Files\\x.exe\"", {u"\"C:\\Program Files\\x.exe\"", u""}},
      // The parameters lose their quotes and go between one pair when they had any.
      {u"prog /open \"C:\\a b.txt\" next", {u"prog", u"\"/open C:\\a b.txt next\""}},
      {u"prog \"a\"\"b\" c", {u"prog", u"\"ab c\""}},
      {u"prog \"\"", {u"prog", u"\"\""}},
      {u"prog x \" ", {u"prog", u"\"x\""}},
      {u"readme.pdf", {u"readme.pdf", u""}},
      {u"\"unclosed name", {u"\"unclosed name\"", u""}},
      {u"\"\" x", {u"", u"x"}},
      {u"", {u"", u""}},
      {u" ", {u"", u""}},
      {u"a\"b c", {u"a", u"b c"}},  // a quote after the first character ends the program
  };
  for (const Case& C : Cases) EXPECT_EQ(SplitProgramAndParameters(C.Command), C.Expected) << C.Expected.Program.size();
}

TEST(ShellCommandsTest, CommandsRunInOrderAndEmptyOnesAreSkipped) {
  TRecordingShell S;
  // This splits into five pieces, two of them empty, hence three launches. The folder shows up in
  // none of them, since it comes into play only after a program was not found.
  RunShellCommands(S, u"a.exe 1,,\"b c.exe\" 2, d.pdf,", u"C:\\Show", nullptr);
  EXPECT_TRUE(S.Refusals.empty());
  const std::vector<TLaunch> Expected = {
      {u"a.exe", u"1", u""}, {u"\"b c.exe\"", u"2", u""}, {u"d.pdf", u"", u""}};
  EXPECT_EQ(S.Launches, Expected);
}

// Every command is checked before the first one is launched: in "notepad a.txt,cmd /c x" the
// allowed notepad comes first and still does not run. The user gets one message for the whole
// text.
TEST(ShellCommandsTest, OneRefusedCommandStopsTheWholeText) {
  for (const char16_t* Text : {u"notepad a.txt,cmd /c x", u"cmd,notepad", u"a.exe,b.exe >c", u"a, @del x, b"}) {
    TRecordingShell S;
    RunShellCommands(S, Text, u"C:\\Show", nullptr);
    EXPECT_TRUE(S.Launches.empty());
    // This has to be an ASSERT, because the next line reads element 0, which must exist.
    ASSERT_EQ(S.Refusals.size(), 1u);
    EXPECT_EQ(S.Refusals[0], ProhibitedCommandMessage);
  }
}

TEST(ShellCommandsTest, AnEmptyTextDoesNothing) {
  TRecordingShell S;
  RunShellCommands(S, u"", u"C:\\Show", nullptr);
  EXPECT_TRUE(S.Launches.empty());
  EXPECT_TRUE(S.Refusals.empty());
}

// Three attempts are expected in this order: the program as written, its bare file name with the
// folder as working folder, and the folder joined with the unquoted relative path. Both not-found
// codes lead on to the next attempt.
TEST(ShellCommandsTest, AProgramNotFoundIsLookedForInTheFolder) {
  TRecordingShell S;
  S.Results[u"\"sub\\my app.exe\""] = ShellFileNotFound;
  S.Results[u"my app.exe"] = ShellPathNotFound;
  RunShellCommands(S, u"\"sub\\my app.exe\"", u"C:\\Show\\", nullptr);
  const std::vector<TLaunch> Expected = {{u"\"sub\\my app.exe\"", u"", u""},
                                         {u"my app.exe", u"", u"C:\\Show\\"},
                                         {u"C:\\Show\\sub\\my app.exe", u"", u""}};
  EXPECT_EQ(S.Launches, Expected);
}

TEST(ShellCommandsTest, TheFolderRetryStopsAtTheFirstFind) {
  TRecordingShell S;
  // Results are looked up by the program text alone, so this one entry fails the first attempt and
  // the one in the folder. The joined path is a different text and has no entry.
  S.Results[u"x.exe"] = ShellFileNotFound;
  RunShellCommands(S, u"x.exe", u"C:\\", nullptr);
  // "x.exe" in the folder is the same name: not found again, then the joined path (a root keeps
  // its backslash).
  const std::vector<TLaunch> Expected = {{u"x.exe", u"", u""}, {u"x.exe", u"", u"C:\\"}, {u"C:\\\\x.exe", u"", u""}};
  EXPECT_EQ(S.Launches, Expected);
}

// Nothing follows the last backslash of "tools\", so there is no file name to try in the folder.
// That middle attempt is left out and the joined path comes second.
TEST(ShellCommandsTest, ANameEndingInABackslashIsNotRetriedAsTheFolderItself) {
  TRecordingShell S;
  S.Results[u"tools\\"] = ShellFileNotFound;
  RunShellCommands(S, u"tools\\", u"C:\\Show", nullptr);
  const std::vector<TLaunch> Expected = {{u"tools\\", u"", u""}, {u"C:\\Show\\tools\\", u"", u""}};
  EXPECT_EQ(S.Launches, Expected);
}

TEST(ShellCommandsTest, WithoutAFolderAMissingProgramIsNotLookedForElsewhere) {
  TRecordingShell S;
  S.Results[u"x.exe"] = ShellFileNotFound;
  RunShellCommands(S, u"x.exe", u"", nullptr);
  EXPECT_EQ(S.Launches.size(), 1u);
}

// With parameters the first retry is not the search in the folder but the same program with the
// quotes taken off both parts: the parameters go from "a b c" in one pair to a b c bare.
TEST(ShellCommandsTest, AMissingProgramWithParametersIsRetriedWithoutQuotes) {
  TRecordingShell S;
  S.Results[u"\"C:\\My Apps\\v.exe\""] = ShellFileNotFound;
  RunShellCommands(S, u"\"C:\\My Apps\\v.exe\" \"a b\" c", u"C:\\Show", nullptr);
  const std::vector<TLaunch> Expected = {{u"\"C:\\My Apps\\v.exe\"", u"\"a b c\"", u""},
                                         {u"C:\\My Apps\\v.exe", u"a b c", u""}};
  EXPECT_EQ(S.Launches, Expected);
}

// A retry depends on the code being one of the two not-found values. Here the program was found
// but would not start, so looking elsewhere is pointless.
TEST(ShellCommandsTest, OtherErrorsAreNotRetried) {
  TRecordingShell S;
  S.Results[u"x.exe"] = 5;  // access denied
  RunShellCommands(S, u"x.exe", u"C:\\Show", nullptr);
  EXPECT_EQ(S.Launches.size(), 1u);
}

// A link is neither split nor judged as a command. The comma in the mailto text would otherwise
// make two pieces, and the > in the last link would be refused. The scheme is matched in either
// case, and the text reaches the shell unchanged.
TEST(ShellCommandsTest, LinksAndMailGoWholeAsOneURL) {
  TRecordingShell S;
  EXPECT_TRUE(RunShellLink(S, u"mailto:a@x.org,b@y.org", nullptr));
  EXPECT_TRUE(RunShellLink(S, u"http://example.org/del?a=1,cmd&b=\"2\"", nullptr));
  EXPECT_TRUE(RunShellLink(S, u"HTTPS://example.org/x>y", nullptr));
  const std::vector<TLaunch> Expected = {{u"mailto:a@x.org,b@y.org", u"", u""},
                                         {u"http://example.org/del?a=1,cmd&b=\"2\"", u"", u""},
                                         {u"HTTPS://example.org/x>y", u"", u""}};
  EXPECT_EQ(S.Launches, Expected);
  EXPECT_TRUE(S.Refusals.empty());
}

TEST(ShellCommandsTest, ALinkThatIsNoURLRunsNothing) {
  TRecordingShell S;
  for (const char16_t* U : {u"cmd.exe", u"C:\\x.exe", u"file:///C:/Windows/system32/cmd.exe", u"http://", u"",
                            u"javascript:alert(1)", u" http://a"})
    EXPECT_FALSE(RunShellLink(S, U, nullptr));
  EXPECT_TRUE(S.Launches.empty());
}

}  // namespace
}  // namespace app::player_test
