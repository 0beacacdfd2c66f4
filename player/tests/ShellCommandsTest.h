// A shell that records every launch and answers from a table, for the launcher's tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "player/kvShellCommands.h"

namespace app::player_test {

struct TLaunch {
  std::u16string FileName, Parameters, Directory;
  friend bool operator==(const TLaunch&, const TLaunch&) = default;
};

class TRecordingShell : public TShellRunner {
public:
  std::vector<TLaunch> Launches;
  std::vector<std::u16string> Refusals;
  std::map<std::u16string, intptr_t> Results;  // by file name; others succeed (42)

  intptr_t Run(void*, const std::u16string& FileName, const std::u16string& Parameters,
               const std::u16string& Directory) override {
    Launches.push_back({FileName, Parameters, Directory});
    auto It = Results.find(FileName);
    return It == Results.end() ? 42 : It->second;
  }
  void ShowRefusal(void*, const std::u16string& Text) override { Refusals.push_back(Text); }
};

}  // namespace app::player_test
