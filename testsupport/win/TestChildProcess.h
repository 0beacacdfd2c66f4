// Tests that need a second process (one that never did what the first did: installed a font,
// took a mutex) run their own program again with a filter of child cases; an environment
// variable tells the child cases that they are the child.
#pragma once

#include <cstdint>
#include <string>

namespace app::testsupport {

// Runs this test program again with --gtest_filter=Filter and the variable Marker set to "1"
// for the child only; waits up to TimeoutMs. Returns the child's exit code (0 when its cases
// passed), 1000 when it could not start, 1001 when it did not end in time.
uint32_t RunTestChild(const std::u16string& Filter, const std::u16string& Marker, uint32_t TimeoutMs = 120000);

// True in a child that RunTestChild started with Marker.
bool IsTestChild(const std::u16string& Marker);

}  // namespace app::testsupport
