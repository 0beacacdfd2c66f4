// What a fuzz target supplies. Each file in a library's fuzz/ folder is one libFuzzer program
// (cmake/AppLibrary.cmake builds it in the native preset) and defines the three functions below;
// FuzzTarget.cpp holds the libFuzzer entry points that call them.
//
// A target feeds one input to one parser of outside input and exercises what a reader of the
// result would do with it. The parser may refuse the input with the program's own exceptions
// (app::Exception and its kinds); anything else that escapes, every sanitizer report, a leak, a
// hang and an allocation above the fuzzer's limit is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app::fuzz {

using TBytes = std::vector<uint8_t>;

struct TSeed {
  std::string Name;  // file name in the seed folder
  TBytes Data;
};

// Once, before the first input: module start-up and process settings the parser needs.
void SetUp();

// The target's seed corpus, made by the program's own writers and the tests' fixture makers, so
// that the fuzzer starts from valid files of every kind the parser knows.
std::vector<TSeed> Seeds();

// One input.
void FuzzOne(const uint8_t* Data, size_t Size);

// Called from SetUp by a target whose parser reads more than libFuzzer's default input bound
// (the largest seed, at least 4 KB and at most 1 MB): the fuzzer then makes inputs up to Bytes
// (its -max_len), unless the command line sets a bound of its own.
void SetMaxInputSize(size_t Bytes);

// A property of the parser that failed (a round trip that changed the document, say): reported
// and the program aborted, which libFuzzer records as a finding with its input.
[[noreturn]] void Fail(const char* What);
inline void Check(bool Holds, const char* What) {
  if (!Holds) Fail(What);
}

// Two texts that must be equal; on failure both are printed (bytes outside printable ASCII as
// \xNN) before the abort.
void CheckSame(std::string_view A, std::string_view B, const char* What);

inline TBytes BytesOf(std::string_view S) { return TBytes(S.begin(), S.end()); }

}  // namespace app::fuzz
