// Shared set-up of the show tests: libraries started once, a scratch folder per test program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "testsupport/TestShowWriter.h"

namespace app::show_test {

using testsupport::TBytes;

class ShowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static bool Started = false;
    if (Started) return;
    Started = true;
    Initialize_foundation();
    Initialize_imaging();
    Initialize_imagefiles();
  }

  // A file path in the test program's scratch folder.
  static std::u16string TempFile(const std::string& Name) {
    const std::filesystem::path Dir = std::filesystem::path(APP_TEST_TMP) / "show";
    std::filesystem::create_directories(Dir);
    return Utf8ToUnicodeStr((Dir / Name).string());
  }
};

}  // namespace app::show_test
