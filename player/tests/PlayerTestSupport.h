// Shared set-up of the player tests: libraries started once, a scratch folder per program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "show/Show.h"
#include "player/Player.h"

namespace app::player_test {

inline void StartLibraries() {
  static bool Started = false;
  if (Started) return;
  Started = true;
  Initialize_foundation();
  Initialize_imaging();
  Initialize_imagefiles();
  Initialize_show();
  Initialize_FFMpegDll2();
  Initialize_player();
}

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
