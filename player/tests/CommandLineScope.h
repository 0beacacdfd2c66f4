// The process's command line replaced for the scope of a test and put back however it ends.
#pragma once

#include <string>
#include <utility>

#include "player/kxCommandLine.h"

namespace app::player_test {

class TCommandLineScope {
public:
  TStringList* const SavedArguments = std::exchange(Arguments, New<TStringList>().Detach());
  TCommandsStorage* const SavedOptions = std::exchange(Options, New<TCommandsStorage>().Detach());
  explicit TCommandLineScope(const std::u16string& Text) { ParseCommandLine(Text, Arguments, Options); }
  ~TCommandLineScope() {
    Free(std::exchange(Arguments, SavedArguments));
    Free(std::exchange(Options, SavedOptions));
  }
  TCommandLineScope(const TCommandLineScope&) = delete;
  TCommandLineScope& operator=(const TCommandLineScope&) = delete;
};

}  // namespace app::player_test
