// The table of FFmpeg functions and the procedures that fill it from a loaded library.
#include "media/ffmpeg/_MyUtils.h"

#include "foundation/kvLibUtils.h"
#include "foundation/kvUTF8.h"
#include "foundation/kxExceptions.h"

namespace app::ff {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// Inside app::ff the bare name would find the pointer declared in the header, so the leading :: is
// needed to reach FFmpeg's own function. decltype does not evaluate it, so no link reference to
// FFmpeg arises.
#define APP_FF_DEFINE_(Name) decltype(&::Name) Name = nullptr;
APP_FF_AVUTIL_FUNCTIONS(APP_FF_DEFINE_)
APP_FF_SWSCALE_FUNCTIONS(APP_FF_DEFINE_)
APP_FF_SWRESAMPLE_FUNCTIONS(APP_FF_DEFINE_)
APP_FF_AVCODEC_FUNCTIONS(APP_FF_DEFINE_)
APP_FF_AVFORMAT_FUNCTIONS(APP_FF_DEFINE_)
APP_FF_AVFILTER_FUNCTIONS(APP_FF_DEFINE_)
#undef APP_FF_DEFINE_
#pragma GCC diagnostic pop

}  // namespace app::ff

namespace app {

namespace {

// F is deduced from the slot, so each pointer keeps its own signature without the caller spelling
// it out.
template <class F>
void Resolve(void* Handle, const char* Name, F& Slot) {
  void* Address = GetLibProc(Handle, Name);
  APP_ASSERT(Address != nullptr, u"Load function " + Utf8ToUnicodeStr(Name) + u" error");
  // The cast cannot check the signature; it relies on the library matching the headers, which is
  // why the loader asks the library's version before it calls a filler.
  Slot = reinterpret_cast<F>(Address);
}

}  // namespace

// One token gives both the export's name and the slot: av_malloc becomes Resolve(Handle,
// "av_malloc", ff::av_malloc). Handle is taken from the function around it, so the fillers'
// parameter must keep that name.
#define APP_FF_RESOLVE_(Name) Resolve(Handle, #Name, ff::Name);
#define APP_FF_CLEAR_(Name) ff::Name = nullptr;

void FillAvUtilFunctions(const std::u16string&, void* Handle) { APP_FF_AVUTIL_FUNCTIONS(APP_FF_RESOLVE_) }
void FillSwScaleFunctions(const std::u16string&, void* Handle) { APP_FF_SWSCALE_FUNCTIONS(APP_FF_RESOLVE_) }
void FillSwResampleFunctions(const std::u16string&, void* Handle) { APP_FF_SWRESAMPLE_FUNCTIONS(APP_FF_RESOLVE_) }
void FillAvCodecFunctions(const std::u16string&, void* Handle) { APP_FF_AVCODEC_FUNCTIONS(APP_FF_RESOLVE_) }
void FillAvFormatFunctions(const std::u16string&, void* Handle) { APP_FF_AVFORMAT_FUNCTIONS(APP_FF_RESOLVE_) }
void FillAvFilterFunctions(const std::u16string&, void* Handle) { APP_FF_AVFILTER_FUNCTIONS(APP_FF_RESOLVE_) }
// The program calls nothing of avdevice; the library is only known to the loader.
void FillAvDeviceFunctions(const std::u16string&, void*) {}

// Clearing resets only the pointers and does not unload the library; a call through a cleared slot
// would be a call through null.
void ClearAvUtilFunctions() { APP_FF_AVUTIL_FUNCTIONS(APP_FF_CLEAR_) }
void ClearSwScaleFunctions() { APP_FF_SWSCALE_FUNCTIONS(APP_FF_CLEAR_) }
void ClearSwResampleFunctions() { APP_FF_SWRESAMPLE_FUNCTIONS(APP_FF_CLEAR_) }
void ClearAvCodecFunctions() { APP_FF_AVCODEC_FUNCTIONS(APP_FF_CLEAR_) }
void ClearAvFormatFunctions() { APP_FF_AVFORMAT_FUNCTIONS(APP_FF_CLEAR_) }
void ClearAvFilterFunctions() { APP_FF_AVFILTER_FUNCTIONS(APP_FF_CLEAR_) }
void ClearAvDeviceFunctions() {}

#undef APP_FF_RESOLVE_
#undef APP_FF_CLEAR_

}  // namespace app
