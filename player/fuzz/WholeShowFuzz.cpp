// A whole show program as a user opens it: the input is the file, a program with the show's
// container appended (its directory, trailer, entries stored, deflated or enciphered, the
// project among them). The seeds are the sample show (pictures, chord music, a slide for each
// transition family, a stored colour table), with and without colour management, shows asking
// for large pictures in each way a show can, and shows of real large pictures. The show is
// opened from its file as the program opens one, with FFmpeg as the player has it, its colour
// management set up from its data (pictures of the common profiles converted through stored
// tables or profile transforms), then its slides are produced as the engine produces them and
// drawn on the recording back end under the show's overlay (the blank slide and a window of the
// first pass, each at its start, middle and end and through its incoming transition; later
// passes are the slide-production target's), and the first blocks of its soundtrack (the
// music's first entry, the drawn slides' sounds) are read through the show's own opener as the
// output workers read them. Memory beyond the picture targets' ceilings is a finding.
//
// Bounds, and why: the window is two slides, its start chosen by the input (a show may list
// thousands; each costs the same code and each draw fills its textures anew), in a view of the
// sample show's design size (160 x 90); two blocks of 8,192 frames a sound (a sound of hours costs the same code every block);
// the long loops of loading and drawing are stopped through the program's load callback after a
// fixed number of steps (TLoadBudget), as the viewer stops them. Inputs are as large as the
// largest seed: the container's cost is in its entries, which the seeds already hold. A slide's
// generated pictures are made whole (a button face as wide as its caption asks, up to the
// program's limits) and their levels halved from there: under the sanitizers and the fuzzer's
// instrumentation an input with a very wide button may take ten seconds or more.
#include "player/fuzz/ShowPlaying.h"

namespace app::fuzz {

void SetUp() {
  SetUpShowPlaying();
  UseDictionary(TDictionary::ShowWords);
}

// The container's structure is the same in each: the sample show, with the stored table asked
// for and with a profile file (the other kinds of colour management are the project target's),
// shows that ask for large pictures in each way (LargePictureShows.h), and shows of real large
// pictures, which stay within the memory ceilings.
std::vector<TSeed> Seeds() {
  std::vector<TSeed> R = {{"sample.exe", FuzzShowProgram(FuzzSampleShow().Project)}};
  for (const auto& [Name, Project] : ColorManagedProjects())
    if (Name == "stored" || Name == "icc-file") R.push_back({Name + ".exe", FuzzShowProgram(Project)});
  for (const TLargePictureShow& S : LargePictureShows()) R.push_back({S.Name + ".exe", FuzzShowProgram(S.Project)});
  for (TRealLargeShow& S : RealLargePictureShows())
    R.push_back({S.Name + ".exe", FuzzShowProgram(S.Project, false, std::move(S.Files))});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) { PlayShowBytes(Data, Size); }

}  // namespace app::fuzz
