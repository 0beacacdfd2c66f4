// A span of another audio source played backwards (a show can play a clip's sound backwards
// together with its reversed video). The span is decoded into a cache, ahead by another thread
// in bounded blocks (PrepareAhead) or what is left of it at the first read, and then handed out
// from its end to its start, whole frames reversed.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/kvStream.h"
#include "media/kvAudioSource.h"

namespace app {

class TReverseAudioSource : public TBlockAudioSource {
  using inherited = TBlockAudioSource;

public:
  static constexpr int32_t BlockFrames = 4096;
  // Blocks of BlockFrames decoded by one step of PrepareAhead.
  static constexpr int32_t AheadBlocks = 16;

  RefPtr<TAudioSource> Inner;  // released once cached
  RefPtr<TStream> Cache;       // the inner source's bytes, from where it started
  std::vector<uint8_t> BlockBuffer;
  int64_t Remaining = 0;  // bytes of the span still to deliver, counted from its start

  // Takes Inner over; the span is DurationMs from where Inner starts. The source starts at 0.
  TReverseAudioSource(RefPtr<TAudioSource> AInner, double DurationMs);

  int32_t GetNextBlock(const uint8_t*& Data) override;
  // Decodes the next AheadBlocks blocks of the span; false once it is all cached.
  bool PrepareAhead(double AheadMs) override;
  virtual RefPtr<TStream> CreateCache();
  virtual void FreeCache();

protected:
  void Dispose() override;

private:
  // Decodes at most Blocks blocks more of the span (all that is left when negative); true once
  // it is all cached. Under CacheLock.
  bool FillCache(int32_t Blocks);
  std::mutex CacheLock;
  std::vector<uint8_t> FillBuffer;  // what the inner source reads into, apart from the reader's
  bool FCached = false;
};

}  // namespace app
