// The libFuzzer entry points shared by every fuzz target.
//
// "PROGRAM --write-seeds=FOLDER" writes the target's seed corpus into FOLDER (made if missing)
// and ends; libFuzzer itself ignores arguments that start with "--", so the option can sit in
// any command line of the program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kxExceptions.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace {

constexpr std::string_view WriteSeedsOption = "--write-seeds=";
constexpr std::string_view MaxLenOption = "-max_len=";
constexpr std::string_view MallocLimitOption = "-malloc_limit_mb=";
constexpr std::string_view RssLimitOption = "-rss_limit_mb=";
constexpr std::string_view DictionaryOption = "-dict=";

size_t MaxInputSize = 0;  // 0: libFuzzer's default
int32_t AllocationCeilingMb = 0, ResidentCeilingMb = 0;  // 0: libFuzzer's defaults
std::optional<app::fuzz::TDictionary> Dictionary;           // none unless the target asks

// The dictionary's file: in "dictionaries" beside the program, where the build writes it
// (cmake/FuzzDictionaries.cmake). Empty, with a warning, when it is not there: the fuzzer then
// runs without it rather than not at all.
std::string DictionaryPath(app::fuzz::TDictionary Which) {
  std::error_code Error;
  const std::filesystem::path Program = std::filesystem::read_symlink("/proc/self/exe", Error);
  if (Error) return {};
  const char* Name = Which == app::fuzz::TDictionary::ShowWords ? "ShowWords.dict" : "ShowWordsUtf16.dict";
  const std::filesystem::path Path = Program.parent_path() / "dictionaries" / Name;
  if (!std::filesystem::is_regular_file(Path, Error)) {
    std::fprintf(stderr, "the dictionary %s is missing: fuzzing without it\n", Path.c_str());
    return {};
  }
  return Path.string();
}

bool HasOption(int Argc, char** Argv, std::string_view Option) {
  for (int I = 1; I < Argc; ++I)
    if (std::string_view(Argv[I]).substr(0, Option.size()) == Option) return true;
  return false;
}

// The command line with the options the target asked for added where none is given (the bound
// on input size, the memory ceilings); libFuzzer reads its options after LLVMFuzzerInitialize
// returns.
void AddTargetOptions(int* Argc, char*** Argv) {
  static std::vector<std::string> Added;
  auto Add = [&](std::string_view Option, int64_t Value) {
    if (Value > 0 && !HasOption(*Argc, *Argv, Option)) Added.push_back(std::string(Option) + std::to_string(Value));
  };
  Add(MaxLenOption, int64_t(MaxInputSize));
  Add(MallocLimitOption, AllocationCeilingMb);
  Add(RssLimitOption, ResidentCeilingMb);
  if (Dictionary && !HasOption(*Argc, *Argv, DictionaryOption)) {
    const std::string Path = DictionaryPath(*Dictionary);
    if (!Path.empty()) {
      Added.push_back(std::string(DictionaryOption) + Path);
      std::fprintf(stderr, "dictionary the target asks for: %s\n", Path.c_str());
    }
  }
  if (AllocationCeilingMb > 0 || ResidentCeilingMb > 0)
    std::fprintf(stderr, "memory ceilings the target asks for: one allocation %d MB, resident %d MB\n", AllocationCeilingMb,
                 ResidentCeilingMb);
  if (Added.empty()) return;
  static std::vector<char*> Args;
  Args.assign(*Argv, *Argv + *Argc);
  for (std::string& A : Added) Args.push_back(A.data());
  Args.push_back(nullptr);
  *Argc += int(Added.size());
  *Argv = Args.data();
}

bool WriteFile(const std::string& Path, const app::fuzz::TBytes& Data) {
  std::FILE* F = std::fopen(Path.c_str(), "wb");
  if (F == nullptr) return false;
  const bool Ok = std::fwrite(Data.data(), 1, Data.size(), F) == Data.size();
  return std::fclose(F) == 0 && Ok;
}

int WriteSeeds(const std::string& Folder) {
  std::error_code Error;
  std::filesystem::create_directories(Folder, Error);
  const std::vector<app::fuzz::TSeed> Seeds = app::fuzz::Seeds();
  for (const app::fuzz::TSeed& S : Seeds)
    if (!WriteFile(Folder + "/" + S.Name, S.Data)) {
      std::fprintf(stderr, "cannot write the seed %s/%s\n", Folder.c_str(), S.Name.c_str());
      return 1;
    }
  std::fprintf(stderr, "%zu seeds written to %s\n", Seeds.size(), Folder.c_str());
  return 0;
}

}  // namespace

namespace app::fuzz {

void SetMaxInputSize(size_t Bytes) { MaxInputSize = Bytes; }

void UseDictionary(TDictionary Which) { Dictionary = Which; }

void SetMemoryCeilings(int32_t AllocationMb, int32_t ResidentMb) {
  AllocationCeilingMb = AllocationMb;
  ResidentCeilingMb = ResidentMb;
}

void Fail(const char* What) {
  std::fprintf(stderr, "fuzz target check failed: %s\n", What);
  std::abort();
}

void CheckSame(std::string_view A, std::string_view B, const char* What) {
  if (A == B) return;
  auto Print = [](const char* Label, std::string_view S) {
    std::fprintf(stderr, "%s (%zu bytes): \"", Label, S.size());
    for (const char C : S) {
      const auto U = static_cast<unsigned char>(C);
      if (U >= 0x20 && U < 0x7F && U != '\\')
        std::fputc(U, stderr);
      else
        std::fprintf(stderr, "\\x%02X", U);
    }
    std::fprintf(stderr, "\"\n");
  };
  Print("first ", A);
  Print("second", B);
  Fail(What);
}

}  // namespace app::fuzz

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
  app::fuzz::SetUp();
  for (int I = 1; I < *Argc; ++I) {
    const std::string_view Arg = (*Argv)[I];
    if (Arg.substr(0, WriteSeedsOption.size()) == WriteSeedsOption)
      std::exit(WriteSeeds(std::string(Arg.substr(WriteSeedsOption.size()))));
  }
  AddTargetOptions(Argc, Argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  try {
    app::fuzz::FuzzOne(Data, Size);
  } catch (const app::Exception&) {
    // The parser's own refusal of a damaged input.
  }
  return 0;
}
