// Shared set-up of the player tests: libraries started once, a scratch folder per program, and
// (from PlayerTestShows.h) the generated four-slide show of the engine tests and the real music
// player on the fake output device.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/kvUTF8.h"
#include "player/tests/PlayerTestShows.h"

namespace app::player_test {

class PlayerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartLibraries(); }

public:
  // A fresh folder in the test program's scratch folder.
  static std::u16string TempFolder(const std::string& Name) {
    const std::filesystem::path Dir = std::filesystem::path(APP_TEST_TMP) / "player" / Name;
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    return Utf8ToUnicodeStr(Dir.string());
  }
};

}  // namespace app::player_test
