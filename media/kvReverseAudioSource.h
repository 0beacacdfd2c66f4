// A span of another audio source played backwards (a show can play a clip's sound backwards
// together with its reversed video). The span is decoded into a cache on the first read and
// then handed out from its end to its start, whole frames reversed.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kvStream.h"
#include "media/kvAudioSource.h"

namespace app {

class TReverseAudioSource : public TBlockAudioSource {
  using inherited = TBlockAudioSource;

public:
  static constexpr int32_t BlockFrames = 4096;

  RefPtr<TAudioSource> Inner;  // released once cached
  RefPtr<TStream> Cache;       // the inner source's bytes, from where it started
  std::vector<uint8_t> BlockBuffer;
  int64_t Remaining = 0;  // bytes of the span still to deliver, counted from its start

  // Takes Inner over; the span is DurationMs from where Inner starts. The source starts at 0.
  TReverseAudioSource(RefPtr<TAudioSource> AInner, double DurationMs);

  int32_t GetNextBlock(const uint8_t*& Data) override;
  virtual RefPtr<TStream> CreateCache();
  virtual void FreeCache();

protected:
  void Dispose() override;

private:
  void FillCache();
  bool FCached = false;
};

}  // namespace app
