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

// Called from SetUp by a target with memory ceilings of its own: one allocation above
// AllocationMb, or a resident size above ResidentMb, ends the run as a finding with its input
// (libFuzzer's -malloc_limit_mb and -rss_limit_mb, unless the command line sets them), in the
// fuzzing runs as in the replay of one input. Without it, libFuzzer's defaults hold (2 GB each).
void SetMemoryCeilings(int32_t AllocationMb, int32_t ResidentMb);

// The dictionaries of the targets whose input is show data (libFuzzer's -dict): the words the
// program's readers look for in it (testsupport/fuzzing/ShowWords.dict: keys, sections, value
// words, name prefixes), which byte mutations alone seldom write. ShowWordsUtf16 holds its
// picture names, action texts and macros as UTF-16 little-endian, for the targets that take
// their input as UTF-16 text. The build writes both beside the fuzz programs.
enum class TDictionary { ShowWords, ShowWordsUtf16 };

// Called from SetUp by a target whose input is show data: the fuzzer then also mutates with the
// words of the dictionary, in the fuzzing runs (tools/fuzz.sh, CI) as in any other, unless the
// command line names a dictionary of its own.
void UseDictionary(TDictionary Which);

// The ceilings of the targets that decode, generate or draw pictures. A show drawn at 320 x 180
// never needs one allocation of more: a picture is decoded, generated and reduced at the size
// it is drawn at, and what a decoder needs whole (the coefficients of a progressive JPEG of the
// largest cameras, 61 megapixels, up to 120 MB in one block) still fits. A picture whose cost
// follows the size its file announces rather than the size it is drawn at is stopped at once.
inline constexpr int32_t PictureAllocationCeilingMb = 128;
// Their resident sizes: beside what one input costs, the process holds the program's modules
// (FFmpeg among them for the targets that play shows) and the sanitizers' own memory (the
// shadow of what was touched, the quarantine of freed blocks: 256 MB), and libFuzzer's corpus.
inline constexpr int32_t PictureResidentCeilingMb = 1024;  // decoding pictures alone
inline constexpr int32_t ShowResidentCeilingMb = 1536;     // producing and drawing slides

// The ceilings of the text targets (glyph streams, text names and what is made of them,
// animations, macros, photographs' metadata). The largest block any of them needs is a text's
// picture: a text store never renders more than ten million pixels (40 MB, MaxTextPicturePixels
// of textobjects/kvTextImage.h), nor paints more in its glyphs' own pictures; the rest are a
// copy of the input (at most 1 MB) and small records per line, glyph or tag. A text that costs
// what its glyphs' count, spacing or scale announces, rather than what it shows, is stopped.
inline constexpr int32_t TextAllocationCeilingMb = 64;
// Beside one input's cost: the program's modules and the sanitizers' memory, as for pictures.
inline constexpr int32_t TextResidentCeilingMb = 1024;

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
