// A whole show program whose project text is the input: the sample show's files (pictures, chord
// music, a stored colour table) with the input as its project, stored in a show program as the
// authoring side stores it, then opened, its colour management set up, its slides produced and
// drawn and its soundtrack's first blocks read as WholeShowFuzz does (see ShowPlaying.h). The
// seeds are the sample show's project with each kind of colour management a show may ask for,
// and projects that ask for the sample show's large pictures in each way (LargePictureShows.h).
// The project is read within the program's bounds (64 MB, two million lines), which the
// fuzzer's inputs may reach.
//
// Bounds, and why: as WholeShowFuzz; the other files are stored undeflated in the program built
// for each input (the same files, a quicker build).
#include "player/fuzz/ShowPlaying.h"

namespace app::fuzz {

void SetUp() {
  SetUpShowPlaying();
  SetMaxInputSize(size_t(MaxProjectSize) + 4096);
  UseDictionary(TDictionary::ShowWords);
}

std::vector<TSeed> Seeds() {
  std::vector<TSeed> R = {{"sample.qor", BytesOf(FuzzSampleShow().Project)}};
  for (const auto& [Name, Project] : ColorManagedProjects()) R.push_back({Name + ".qor", BytesOf(Project)});
  for (const TLargePictureShow& S : LargePictureShows()) R.push_back({S.Name + ".qor", BytesOf(S.Project)});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const TBytes Program = FuzzShowProgram(std::string(reinterpret_cast<const char*>(Data), Size), true);
  PlayShowBytes(Program.data(), Program.size());
}

}  // namespace app::fuzz
