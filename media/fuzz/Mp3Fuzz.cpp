// MP3 files from shows, through libmpg123: any bytes are opened by the MP3 decoder (which scans
// the whole file for its length), read to the end or a limit, sought to the middle and read
// again. The reader callbacks must keep libmpg123 inside the stream.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvLog.h"
#include "foundation/kvStream.h"
#include "foundation/kxLog.h"
#include "media/mpg123decoder.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

constexpr int32_t MaxReads = 2000;

class TSilentLog : public TLog {
public:
  void Add(const std::u16string&) override {}
};

void ReadOn(TMP3Decoder* D) {
  for (int32_t I = 0; I < MaxReads && D->Read() && !D->EndOfStream; ++I)
    Check(D->Done >= 0 && D->Done <= D->OutBlockSize, "a read beyond the block");
}

TBytes ReadFile(const std::filesystem::path& P) {
  std::ifstream F(P, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_mpg123decoder();
  SetGlobalLog(New<TSilentLog>());  // every failing call is logged: not the fuzzer's output
}

std::vector<TSeed> Seeds() {
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() / "qor-mp3-seeds";
  std::filesystem::create_directories(Dir);
  const std::pair<const char*, const char*> Files[] = {
      {"stereo.mp3", "-ac 2 -ar 44100 -b:a 128k"},
      {"mono-vbr.mp3", "-ac 1 -ar 22050 -q:a 6"},
      {"untagged.mp3", "-ac 2 -ar 48000 -id3v2_version 0 -write_xing 0"},
  };
  std::vector<TSeed> R;
  for (const auto& [Name, Options] : Files) {
    const std::filesystem::path P = Dir / Name;
    const std::string Cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=frequency=440:duration=0.3 "
                            "-c:a libmp3lame " + std::string(Options) + " '" + P.string() + "'";
    if (std::system(Cmd.c_str()) == 0) R.push_back({Name, ReadFile(P)});
  }
  std::filesystem::remove_all(Dir);
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TMemoryStream> S = New<TMemoryStream>();
  if (Size > 0) S->WriteData(Data, static_cast<int32_t>(Size));
  S->SetPosition(0);
  RefPtr<TMP3Decoder> D = New<TMP3Decoder>();
  if (!D->Open(S, u"fuzz.mp3")) return;
  Check(D->SamplesCount > 0 && D->Rate > 0 && (D->Channels == 1 || D->Channels == 2), "an MP3 opened without a format");
  ReadOn(D);
  D->SeekMs(D->Duration / 2);
  ReadOn(D);
}

}  // namespace app::fuzz
