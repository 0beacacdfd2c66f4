// FFmpeg's C declarations, as the program sees them: the headers of the 5.1 release the program
// carries (the cross-built one for Windows, Debian's -dev packages natively). Nothing here is
// linked: every function is called through the table of _MyUtils.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace app {

// FFmpeg's microsecond time base (AV_TIME_BASE_Q is a C compound literal).
inline constexpr AVRational FFMicroseconds{1, AV_TIME_BASE};

}  // namespace app
