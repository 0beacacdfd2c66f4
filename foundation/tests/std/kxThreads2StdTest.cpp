// Thread behaviour whose display differs by platform: here an exception escaping Execute is
// written to the error output.
#include "foundation/kxThreads2.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace app {
namespace threads_std_test {

class TFailing : public TThread {
public:
  std::atomic<bool> Reached{false};
  TFailing() : TThread(u"Failing") {}
  void Execute() override {
    Reached = true;
    throw std::runtime_error("worker failed");
  }
};

TEST(ThreadsStd, AnExceptionFromExecuteEndsTheThreadOnly) {
  Initialize_kxThreads2();
  RefPtr<TFailing> T = New<TFailing>();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(T->Start());
  EXPECT_TRUE(T->WaitForTimeout(5000));
  const std::string Shown = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(T->Reached.load());
  EXPECT_FALSE(T->IsAlive());
  EXPECT_NE(Shown.find("worker failed"), std::string::npos) << Shown;
}

}  // namespace threads_std_test
}  // namespace app
