// What the media fuzz targets share: seed files encoded by Debian's ffmpeg, the input as a
// stream, and FFmpeg's libraries loaded with this program's limits.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FileTypes.h"
#include "foundation/Foundation.h"
#include "foundation/kvLibUtils.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "imaging/Imaging.h"
#include "media/Media.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegStillLoader.h"
#include "media/ffmpeg/kxFFLoad.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {

inline TBytes ReadFile(const std::filesystem::path& P) {
  std::ifstream F(P, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

// One seed per {file name, ffmpeg options}: ffmpeg encodes its lavfi Source with Common and the
// file's own options; a file ffmpeg cannot make is left out.
inline std::vector<TSeed> EncodeSeeds(const char* Folder, const std::string& Source, const std::string& Common,
                                      std::initializer_list<std::pair<const char*, const char*>> Files) {
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() / Folder;
  std::filesystem::create_directories(Dir);
  std::vector<TSeed> R;
  for (const auto& [Name, Options] : Files) {
    const std::filesystem::path P = Dir / Name;
    const std::string Cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i " + Source + " " + Common + " " +
                            std::string(Options) + " '" + P.string() + "'";
    if (std::system(Cmd.c_str()) == 0) R.push_back({Name, ReadFile(P)});
  }
  std::filesystem::remove_all(Dir);
  return R;
}

inline RefPtr<TMemoryStream> StreamOfInput(const uint8_t* Data, size_t Size) {
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (Size > 0) S->WriteData(Data, static_cast<int32_t>(Size));
  S->SetPosition(0);
  return S;
}

// Loads FFmpeg's libraries from LibraryFolder as the program loads them, with its limits (FFmpeg's
// own), and one setting of the fuzzer's: no log output.
inline void LoadProgramsFFmpeg(const char* LibraryFolder) {
  // The program's path rules keep a path with two leading slashes as it is.
  SetFFMpegFolder(u"/" + Utf8ToUnicodeStr(LibraryFolder));
  if (!LoadFFMpegLibraries(0)) Fail("FFmpeg's libraries do not load");
  TFFLoader* L = GetFFLoader();
  void* AvUtil = L ? L->Libraries[avUtil].Handle : nullptr;
  if (auto* LogLevel = reinterpret_cast<void (*)(int)>(GetLibProc(AvUtil, "av_log_set_level"))) LogLevel(AV_LOG_QUIET);
}

// The modules the media targets use, and FFmpeg's libraries loaded from LibraryFolder.
inline void SetUpMediaFuzzing(const char* LibraryFolder) {
  Initialize_foundation();
  Initialize_imaging();
  Initialize_media();
  LoadProgramsFFmpeg(LibraryFolder);
}

// FFmpeg as the player has it once a show plays: the media module (FFmpeg's frame sources among
// the clip readers), the libraries, and the still-image types only FFmpeg reads registered after
// every other picture loader (call it after the picture formats' module started). Once per
// process, from a target's SetUp.
inline void SetUpProgramsFFmpeg(const char* LibraryFolder) {
  SetUpMediaFuzzing(LibraryFolder);
  RegisterFFmpegImageTypes(SplitWords(FFmpegStillImageWords, u"."));
}

}  // namespace app::fuzz
