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
#include "media/fuzz/MediaFuzzSupport.h"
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


}  // namespace

void SetUp() {
  Initialize_foundation();
  Initialize_mpg123decoder();
  SetGlobalLog(New<TSilentLog>());  // every failing call is logged: not the fuzzer's output
}

std::vector<TSeed> Seeds() {
  return EncodeSeeds("qor-mp3-seeds", "sine=frequency=440:duration=0.3", "-c:a libmp3lame",
                     {
                         {"stereo.mp3", "-ac 2 -ar 44100 -b:a 128k"},
                         {"mono-vbr.mp3", "-ac 1 -ar 22050 -q:a 6"},
                         {"untagged.mp3", "-ac 2 -ar 48000 -id3v2_version 0 -write_xing 0"},
                     });
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  RefPtr<TMemoryStream> S = StreamOfInput(Data, Size);
  RefPtr<TMP3Decoder> D = New<TMP3Decoder>();
  if (!D->Open(S, u"fuzz.mp3")) return;
  Check(D->SamplesCount > 0 && D->Rate > 0 && (D->Channels == 1 || D->Channels == 2), "an MP3 opened without a format");
  ReadOn(D);
  D->SeekMs(D->Duration / 2);
  ReadOn(D);
}

}  // namespace app::fuzz
