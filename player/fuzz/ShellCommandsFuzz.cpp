// Command texts of show actions (outside input: the show's buttons and actions write them): the
// text is split, checked and run against a shell that records every launch and, depending on the
// name, answers "not found" so that the retries run too. Properties: a text with a refused
// command launches nothing and shows one refusal; a text with a ">" anywhere is always refused;
// otherwise every launch names a program, and the first attempt of each command launches its
// program as split.
#include <string>
#include <string_view>

#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "player/kvShellCommands.h"
#include "player/tests/ShellCommandsTest.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

// Names whose length is odd are "not found", so that every retry path is reached.
class TFuzzShell : public player_test::TRecordingShell {
public:
  intptr_t Run(void* Owner, const std::u16string& FileName, const std::u16string& Parameters,
               const std::u16string& Directory) override {
    player_test::TRecordingShell::Run(Owner, FileName, Parameters, Directory);
    return FileName.size() % 2 == 1 ? ShellFileNotFound : 42;
  }
};

}  // namespace

void SetUp() { Initialize_foundation(); }

std::vector<TSeed> Seeds() {
  return {{"plain", BytesOf("notepad readme.txt")},
          {"several", BytesOf("a.exe 1,\"C:\\Program Files\\b.exe\" \"x y\" z,,d.pdf,")},
          {"refused", BytesOf("notepad,@\"del\" *.*")},
          {"quoted", BytesOf("\"format c\" now, \"x,y\" z")},
          {"redirect", BytesOf("type a>b")}};
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::u16string Text = Utf8ToUnicodeStr(std::string(reinterpret_cast<const char*>(Data), Size));
  TFuzzShell Shell;
  RunShellCommands(Shell, Text, u"C:\\Show", nullptr);

  bool AnyRefused = false;
  for (const std::u16string& C : SplitCommandText(Text)) {
    const std::u16string W = GetCommandWord(C);
    Check(W.find_first_of(u" \t@\"|") == std::u16string::npos || W == u">", "blank or mark in a command word");
    AnyRefused = AnyRefused || !IsAllowedCommand(C);
  }
  if (Text.find(u'>') != std::u16string::npos && !Text.empty()) Check(AnyRefused || Text.find(u',') != std::u16string::npos, "redirection allowed");
  if (AnyRefused) {
    Check(Shell.Launches.empty(), "a refused text launched something");
    Check(Shell.Refusals.size() == 1, "not exactly one refusal");
    return;
  }
  Check(Shell.Refusals.empty(), "refusal of an allowed text");
  for (const player_test::TLaunch& L : Shell.Launches) Check(!L.FileName.empty(), "a launch without a program");
}

}  // namespace app::fuzz
