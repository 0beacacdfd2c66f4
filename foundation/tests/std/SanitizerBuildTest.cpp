// The native build exists to catch memory faults that Wine would hide: make sure the
// sanitizers really are compiled in and active in this test program.
#include <gtest/gtest.h>

#if defined(APP_SANITIZE)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdint>
#include <memory>

TEST(NativeBuild, RunsUnderAddressSanitizer) {
#if defined(APP_SANITIZE)
  auto Block = std::make_unique<char[]>(8);
  EXPECT_FALSE(__asan_address_is_poisoned(Block.get() + 7));
  EXPECT_TRUE(__asan_address_is_poisoned(Block.get() + 8)) << "the byte past a heap block must be a red zone";
#else
  GTEST_SKIP() << "built without -fsanitize=address";
#endif
}

// The sanitizer build does not make signed overflow wrap (-fwrapv), so UBSan stops a program
// at an overflow that nobody meant, such as one that outside input provokes.
TEST(NativeBuildDeathTest, SignedOverflowStopsTheProgram) {
#if defined(APP_SANITIZE)
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  volatile int32_t Big = INT32_MAX;
  EXPECT_DEATH(
      {
        volatile int32_t Sum = Big + 1;
        (void)Sum;
      },
      "signed integer overflow");
#else
  GTEST_SKIP() << "built without the sanitizers";
#endif
}
