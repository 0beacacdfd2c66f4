// Owners of what FFmpeg allocates, each freeing it with FFmpeg's matching function, so that an
// object whose making fails half-way (an assertion out of a constructor) leaves nothing behind.
#pragma once

#include <memory>

#include "media/ffmpeg/_MyUtils.h"

namespace app {

// Memory from av_malloc or av_realloc.
struct TAvFree {
  void operator()(void* Memory) const { ff::av_free(Memory); }
};
template <class T>
using TAvMemory = std::unique_ptr<T, TAvFree>;

// A resampler from swr_alloc_set_opts.
struct TSwrFree {
  void operator()(SwrContext* Context) const { ff::swr_free(&Context); }
};
using TSwrContextOwner = std::unique_ptr<SwrContext, TSwrFree>;

// A decoder context from avcodec_alloc_context3.
struct TCodecContextFree {
  void operator()(AVCodecContext* Context) const { ff::avcodec_free_context(&Context); }
};
using TCodecContextOwner = std::unique_ptr<AVCodecContext, TCodecContextFree>;

}  // namespace app
