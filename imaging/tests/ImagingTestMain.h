// Shared set-up of the imaging tests: the library is started once per test program.
#pragma once

#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "imaging/Imaging.h"

namespace app::imaging_test {

class ImagingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Initialize_foundation();
    Initialize_imaging();
  }
};

}  // namespace app::imaging_test
