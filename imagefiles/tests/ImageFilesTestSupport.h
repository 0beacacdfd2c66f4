// Shared set-up of the image-files tests; the fixture makers are in ImageFileMakers.h.
#pragma once

#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "imagefiles/ImageFiles.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "imaging/Imaging.h"

namespace app::imagefiles_test {

class ImageFilesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
    Initialize_imagefiles();
  }
};

}  // namespace app::imagefiles_test
