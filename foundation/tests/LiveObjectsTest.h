// Shared by the reader and calculator tests: a test must leave no object alive. The case-folding
// pages are objects of the root built on first use, so they are set up before the count is taken
// and freed after it is checked; a module's own set-up (InitModule) runs after them and its
// finalisation (FinalizeModule) before the check.
#pragma once

#include <gtest/gtest.h>

#include "foundation/SysObj.h"
#include "foundation/kvCaseFolding.h"

namespace app {

inline void NoModuleSetUp() {}

template <void (*InitModule)() = NoModuleSetUp, void (*FinalizeModule)() = NoModuleSetUp>
class TLiveObjectsTest : public ::testing::Test {
protected:
  int32_t Live = 0;
  void SetUp() override {
    Initialize_kvCaseFolding();
    InitModule();
    Live = LiveInstanceCount();
  }
  void TearDown() override {
    FinalizeModule();
    EXPECT_EQ(LiveInstanceCount(), Live) << "objects left alive";
    Finalize_kvCaseFolding();
  }
};

}  // namespace app
