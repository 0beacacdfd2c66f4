// The FFmpeg library loader.
#include "media/ffmpeg/kxFFLoad.h"

#include <xmmintrin.h>

#include "foundation/BaseUtils.h"
#include "foundation/Lang.h"
#include "foundation/kvLibUtils.h"
#include "foundation/kxFileUtils.h"
#include "foundation/kxLog.h"
#include "media/ffmpeg/_MyUtils.h"

namespace app {

namespace {

// The versions of the FFmpeg release the program carries; the headers it is built with must
// be the same release.
constexpr int32_t AvUtilMajor = 57, SwScaleMajor = 6, SwResampleMajor = 4, AvCodecMajor = 59,
                  AvFormatMajor = 59, AvFilterMajor = 8, PostProcMajor = 56, AvDeviceMajor = 59;
static_assert(AvUtilMajor == LIBAVUTIL_VERSION_MAJOR && SwScaleMajor == LIBSWSCALE_VERSION_MAJOR &&
              SwResampleMajor == LIBSWRESAMPLE_VERSION_MAJOR && AvCodecMajor == LIBAVCODEC_VERSION_MAJOR &&
              AvFormatMajor == LIBAVFORMAT_VERSION_MAJOR && AvFilterMajor == LIBAVFILTER_VERSION_MAJOR);

// The six exception mask bits of the SSE control register (invalid operation, denormal,
// division by zero, overflow, underflow, precision).
constexpr unsigned AllExceptionsMasked = 0x1F80u;

TFFLoader* Loader = nullptr;
unsigned SavedExceptionMask = 0;

TFFLibraryEntry EntryOf(const char16_t* BaseName, int32_t Major, int32_t MinMinor, const char* VersionFunction,
                        TFFTableFiller Fill, TFFTableClearer Clear) {
  TFFLibraryEntry E;
  E.BaseName = BaseName;
  E.Major = Major;
  E.MinMinor = MinMinor;
  E.VersionFunction = VersionFunction;
  E.Fill = Fill;
  E.Clear = Clear;
  return E;
}

std::u16string VersionText(unsigned Version) {
  return IntToStr(int64_t(Version >> 16)) + u"." + IntToStr(int64_t((Version >> 8) & 0xFF)) + u"." +
         IntToStr(int64_t(Version & 0xFF));
}

// True when the library answers a version of the entry's major and at least its minor; logs why
// not otherwise.
bool IsWantedVersion(const TFFLibraryEntry& E, void* Handle, const std::u16string& Path) {
  if (E.VersionFunction.empty()) return true;
  using TVersionFunction = unsigned (*)();
  auto* Version = reinterpret_cast<TVersionFunction>(GetLibProc(Handle, E.VersionFunction));
  const unsigned V = Version ? Version() : 0;
  if (Version && int32_t(V >> 16) == E.Major && int32_t((V >> 8) & 0xFF) >= E.MinMinor) return true;
  GetGlobalLog()->Add(u"ffmpeg: " + Path + u" is " + (Version ? u"version " + VersionText(V) : u"no FFmpeg library") +
                      u"; wanted " + IntToStr(E.Major) + u"." + IntToStr(E.MinMinor) + u" or a later " +
                      IntToStr(E.Major) + u".x");
  return false;
}

}  // namespace

TFFLoader::TFFLoader() {
  // The minor versions are those of the headers the program is built with: an older library of
  // the same major may lack what the program calls.
  Libraries[avUtil] = EntryOf(u"avutil", AvUtilMajor, LIBAVUTIL_VERSION_MINOR, "avutil_version",
                              &FillAvUtilFunctions, &ClearAvUtilFunctions);
  Libraries[swScale] = EntryOf(u"swscale", SwScaleMajor, LIBSWSCALE_VERSION_MINOR, "swscale_version",
                               &FillSwScaleFunctions, &ClearSwScaleFunctions);
  Libraries[swResample] = EntryOf(u"swresample", SwResampleMajor, LIBSWRESAMPLE_VERSION_MINOR, "swresample_version",
                                  &FillSwResampleFunctions, &ClearSwResampleFunctions);
  Libraries[avCodec] = EntryOf(u"avcodec", AvCodecMajor, LIBAVCODEC_VERSION_MINOR, "avcodec_version",
                               &FillAvCodecFunctions, &ClearAvCodecFunctions);
  Libraries[avFormat] = EntryOf(u"avformat", AvFormatMajor, LIBAVFORMAT_VERSION_MINOR, "avformat_version",
                                &FillAvFormatFunctions, &ClearAvFormatFunctions);
  Libraries[avFilter] = EntryOf(u"avfilter", AvFilterMajor, LIBAVFILTER_VERSION_MINOR, "avfilter_version",
                                &FillAvFilterFunctions, &ClearAvFilterFunctions);
  Libraries[avFilter].FirstBaseName = u"postproc";
  Libraries[avFilter].FirstMajor = PostProcMajor;
  // Nothing of avdevice is called: its major is all that matters.
  Libraries[avDevice] = EntryOf(u"avdevice", AvDeviceMajor, 0, "avdevice_version", &FillAvDeviceFunctions,
                                &ClearAvDeviceFunctions);
}

std::u16string TFFLoader::FileNameOf(const std::u16string& BaseName, int32_t Major) {
  return VersionedLibFileName(BaseName, Major);
}

bool TFFLoader::Load(TLibraries Set) {
  for (int32_t I = 0; I < LibraryCount; ++I) {
    TFFLibraryEntry& E = Libraries[static_cast<size_t>(I)];
    if (!InSet(Set, I) || E.Handle) continue;
    const std::u16string Name = FileNameOf(E.BaseName, E.Major);
    if (Name.empty()) continue;
    if (!E.FirstBaseName.empty()) {
      // Wanted before this library when it is there; whether it loads does not matter.
      LoadLibFromFolder(JoinPath(Folder, FileNameOf(E.FirstBaseName, E.FirstMajor)));
    }
    const std::u16string Path = JoinPath(Folder, Name);
    void* Handle = LoadLibFromFolder(Path);
    if (!Handle) return false;
    if (!IsWantedVersion(E, Handle, Path)) {
      UnloadLib(Handle);
      return false;
    }
    E.Handle = Handle;
    if (E.Fill) E.Fill(Path, Handle);
  }
  return true;
}

void TFFLoader::Unload(TLibraries) {}

TFFLoader* GetFFLoader() { return Loader; }

void Initialize_kxFFLoad() {
  if (Loader) return;
  SavedExceptionMask = _mm_getcsr() & AllExceptionsMasked;
  _mm_setcsr(_mm_getcsr() | AllExceptionsMasked);
  Loader = New<TFFLoader>().Detach();
  RegisterModuleFinalizer(&Finalize_kxFFLoad);
}

void Finalize_kxFFLoad() {
  if (!Loader) return;
  Loader->Unload(static_cast<TLibraries>(0xFFFF));
  TFFLoader* L = std::exchange(Loader, nullptr);
  Free(L);
  _mm_setcsr((_mm_getcsr() & ~AllExceptionsMasked) | SavedExceptionMask);
}

}  // namespace app
