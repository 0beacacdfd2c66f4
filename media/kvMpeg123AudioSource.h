// MP3 files in the audio source model through libmpg123: a block source over an MP3 decoder,
// and the factory hook that takes files named ".mp3" (in any case) in front of the hooks
// installed before it, so that an MP3 it refuses, and every other file, goes on to them.
#pragma once

#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvStream.h"
#include "media/kvAudioSource.h"
#include "media/mpg123decoder.h"

namespace app {

class TMpg123AudioSource : public TBlockAudioSource {
  using inherited = TBlockAudioSource;

public:
  RefPtr<TMP3Decoder> Decoder;
  RefPtr<TStream> Stream;

  TMpg123AudioSource(const TAudioFormat& AFormat, double DurationMs, double StartMs, RefPtr<TMP3Decoder> ADecoder,
                     RefPtr<TStream> AStream);

  // A failing read ends the source for good.
  int32_t GetNextBlock(const uint8_t*& Data) override;

protected:
  void Dispose() override;
};

RefPtr<TAudioSource> Mpg123AudioSourceHook(TStream* Stream, const std::u16string& FileName, double StartMs);

void Initialize_kvMpeg123AudioSource();

}  // namespace app
