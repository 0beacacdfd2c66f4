// Shared by the text tests: the case-folding pages are objects of the root and are built on
// first use, so each test frees them again and leaves no live instance to the next one.
#pragma once

#include <gtest/gtest.h>

#include "foundation/kvCaseFolding.h"

namespace app {

class TextTest : public ::testing::Test {
protected:
  void TearDown() override { Finalize_kvCaseFolding(); }
};

}  // namespace app
