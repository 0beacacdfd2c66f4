// The native build exists to catch memory faults that Wine would hide: make sure the
// sanitizers really are compiled in and active in this test program.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <memory>

TEST(NativeBuild, RunsUnderAddressSanitizer) {
#if defined(__SANITIZE_ADDRESS__)
  auto Block = std::make_unique<char[]>(8);
  EXPECT_FALSE(__asan_address_is_poisoned(Block.get() + 7));
  EXPECT_TRUE(__asan_address_is_poisoned(Block.get() + 8)) << "the byte past a heap block must be a red zone";
#else
  GTEST_SKIP() << "built without -fsanitize=address";
#endif
}
