// A span of another audio source played backwards.
#include "media/kvReverseAudioSource.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/Lang.h"

namespace app {

namespace {

const TAudioFormat& FormatOf(const TAudioSource* Inner) {
  APP_ASSERT(Inner, u"TReverseAudioSource needs a source");
  return Inner->Format;
}

// Reverses the order of the whole frames of Align bytes in Data[0 .. Count); the bytes within
// a frame keep their order, so the channels stay where they are.
void ReverseFrames(uint8_t* Data, int32_t Count, int32_t Align) {
  if (Align <= 0) return;
  int32_t Lo = 0, Hi = (Count / Align - 1) * Align;
  while (Lo < Hi) {
    std::swap_ranges(Data + Lo, Data + Lo + Align, Data + Hi);
    Lo += Align;
    Hi -= Align;
  }
}

}  // namespace

TReverseAudioSource::TReverseAudioSource(RefPtr<TAudioSource> AInner, double DurationMs)
    : inherited(FormatOf(AInner.Get()), DurationMs, 0), Inner(std::move(AInner)) {
  BlockBuffer.resize(static_cast<size_t>(BlockAlign) * BlockFrames);
  Remaining = DurationBytes;
}

RefPtr<TStream> TReverseAudioSource::CreateCache() { return New<TMemoryStream>(); }

void TReverseAudioSource::FreeCache() { Cache.Reset(); }

// Only the span is kept: what lies beyond it in the inner source is never delivered, and a
// short reversed piece of a long file must not decode the whole file into memory.
bool TReverseAudioSource::FillCache(int32_t Blocks) {
  if (FCached) return true;
  if (!Cache) Cache = CreateCache();
  FillBuffer.resize(BlockBuffer.size());
  const int32_t Chunk = static_cast<int32_t>(FillBuffer.size());
  for (int32_t I = 0; Blocks < 0 || I < Blocks; ++I) {
    const int32_t N = Cache->GetSize() < DurationBytes ? Inner->Read(FillBuffer.data(), Chunk) : 0;
    if (N < 1) {
      FCached = true;
      Inner.Reset();
      FillBuffer = {};
      return true;
    }
    APP_ASSERT(Cache->WriteData(FillBuffer.data(), N) == N, u"TReverseAudioSource cache write failed");
  }
  return false;
}

bool TReverseAudioSource::PrepareAhead(double) {
  std::lock_guard<std::mutex> Guard(CacheLock);
  return !FillCache(AheadBlocks);
}

int32_t TReverseAudioSource::GetNextBlock(const uint8_t*& Data) {
  std::lock_guard<std::mutex> Guard(CacheLock);
  FillCache(-1);
  int32_t N = static_cast<int32_t>(BlockBuffer.size());
  if (Remaining < N) {
    N = static_cast<int32_t>(std::max<int64_t>(Remaining, 0));
    Remaining = 0;
  } else {
    Remaining -= N;
  }
  int32_t Got = 0;
  if (Remaining < Cache->GetSize()) {
    Cache->SetPosition(Remaining);
    Got = std::max(Cache->ReadData(BlockBuffer.data(), N), 0);
  }
  // The part of the span beyond the cached data is silent.
  std::memset(BlockBuffer.data() + Got, 0, static_cast<size_t>(N - Got));
  if (Got > 0) ReverseFrames(BlockBuffer.data(), N, BlockAlign);
  Data = BlockBuffer.data();
  return N;
}

void TReverseAudioSource::Dispose() {
  FreeCache();
  Inner.Reset();
  inherited::Dispose();
}

}  // namespace app
