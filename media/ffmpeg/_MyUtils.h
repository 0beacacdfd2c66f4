// The table of FFmpeg functions: one pointer per function the program calls, typed after
// FFmpeg's own declaration and named exactly as the library exports it (ff::av_malloc is
// av_malloc). A pointer is null until the loader has loaded its library and filled that
// library's part of the table; avfilter's and avdevice's parts stay null unless asked for.
#pragma once

#include <string>

#include "media/ffmpeg/FFmpegHeaders.h"

// The functions of each library, as X(name) lists.
#define APP_FF_AVUTIL_FUNCTIONS(X)                                                                           \
  X(av_malloc) X(av_realloc) X(av_fast_malloc) X(av_free) X(av_freep) X(av_strdup) X(av_buffer_ref)           \
  X(av_buffer_unref) X(av_dict_get) X(av_dict_set) X(av_dict_free) X(av_rescale_q) X(av_reduce) X(av_display_rotation_get)                   \
  X(av_pix_fmt_desc_get) X(av_image_get_buffer_size) X(av_image_fill_arrays) X(av_frame_alloc)                \
  X(av_frame_free) X(av_frame_unref) X(av_frame_move_ref) X(av_frame_get_side_data) X(av_hwdevice_find_type_by_name)              \
  X(av_hwdevice_ctx_create) X(av_hwframe_transfer_data) X(av_get_bytes_per_sample)                          \
  X(av_samples_get_buffer_size) X(av_get_channel_layout_nb_channels) X(av_get_default_channel_layout)
#define APP_FF_SWSCALE_FUNCTIONS(X) X(sws_getCachedContext) X(sws_scale) X(sws_freeContext)
#define APP_FF_SWRESAMPLE_FUNCTIONS(X) X(swr_alloc_set_opts) X(swr_init) X(swr_convert) X(swr_free)
// avcodec_free_context: a context from avcodec_alloc_context3 is freed with it (closing alone
// would leave the context and what it holds).
#define APP_FF_AVCODEC_FUNCTIONS(X)                                                                         \
  X(avcodec_find_decoder) X(avcodec_alloc_context3) X(avcodec_parameters_to_context) X(avcodec_open2)        \
  X(avcodec_close) X(avcodec_free_context) X(avcodec_send_packet) X(avcodec_receive_frame)                  \
  X(avcodec_flush_buffers) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref)
// av_stream_get_side_data: the stream's side data (its display matrix) in this release.
#define APP_FF_AVFORMAT_FUNCTIONS(X)                                                                         \
  X(avformat_alloc_context) X(avformat_open_input) X(avformat_find_stream_info) X(avformat_close_input)      \
  X(av_read_frame) X(av_seek_frame) X(avio_alloc_context) X(avio_context_free) X(avio_feof)                   \
  X(av_stream_get_side_data)
#define APP_FF_AVFILTER_FUNCTIONS(X)                                                                         \
  X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_create_filter) X(avfilter_graph_parse_ptr) \
  X(avfilter_graph_config) X(avfilter_graph_free) X(avfilter_inout_alloc) X(avfilter_inout_free)              \
  X(av_buffersrc_add_frame) X(av_buffersink_get_frame)

namespace app::ff {

// Some of the audio functions are marked deprecated in this release; the program uses them as
// they stand.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define APP_FF_DECLARE_(Name) extern decltype(&::Name) Name;
APP_FF_AVUTIL_FUNCTIONS(APP_FF_DECLARE_)
APP_FF_SWSCALE_FUNCTIONS(APP_FF_DECLARE_)
APP_FF_SWRESAMPLE_FUNCTIONS(APP_FF_DECLARE_)
APP_FF_AVCODEC_FUNCTIONS(APP_FF_DECLARE_)
APP_FF_AVFORMAT_FUNCTIONS(APP_FF_DECLARE_)
APP_FF_AVFILTER_FUNCTIONS(APP_FF_DECLARE_)
#undef APP_FF_DECLARE_
#pragma GCC diagnostic pop

}  // namespace app::ff

namespace app {

// Table fillers, one per library: each looks up every function of its library in the loaded
// module Handle (Path is the file it came from). A function the library does not export is an
// assertion failure ("Load function NAME error"). The clearers set the library's part to null.
void FillAvUtilFunctions(const std::u16string& Path, void* Handle);
void FillSwScaleFunctions(const std::u16string& Path, void* Handle);
void FillSwResampleFunctions(const std::u16string& Path, void* Handle);
void FillAvCodecFunctions(const std::u16string& Path, void* Handle);
void FillAvFormatFunctions(const std::u16string& Path, void* Handle);
void FillAvFilterFunctions(const std::u16string& Path, void* Handle);
void FillAvDeviceFunctions(const std::u16string& Path, void* Handle);
void ClearAvUtilFunctions();
void ClearSwScaleFunctions();
void ClearSwResampleFunctions();
void ClearAvCodecFunctions();
void ClearAvFormatFunctions();
void ClearAvFilterFunctions();
void ClearAvDeviceFunctions();

}  // namespace app
