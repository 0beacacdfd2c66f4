// The FFmpeg loader and its gate, in a process that has loaded no FFmpeg library before: a
// folder that lacks a library fails and is not tried again; another folder then loads only what
// is missing; the filter and device libraries stay absent unless asked for. The tests run in
// the order written, each building on what the one before left loaded.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <filesystem>
#include <thread>

#include "foundation/Foundation.h"
#include "foundation/kvUTF8.h"
#include "imaging/Imaging.h"
#include "imaging/kvImage.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegStillLoader.h"
#include "media/ffmpeg/_MyUtils.h"
#include "media/ffmpeg/kxFFLoad.h"
#include "media/tests/FFTestSupport.h"

namespace app::ff_test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned ExceptionMasks = 0x1F80u, DivideByZeroMask = 0x0200u;

fs::path LibraryFile(const fs::path& Folder, const char16_t* Base, int32_t Major) {
  return Folder / UnicodeToUtf8(TFFLoader::FileNameOf(Base, Major));
}

std::u16string FolderName(const fs::path& P) { return HostPath(P.string().c_str()); }

TEST(FFLoaderTest, FileNamesCarryTheMajorVersionsOfTheCarriedRelease) {
#ifdef _WIN32
  EXPECT_EQ(TFFLoader::FileNameOf(u"avcodec", 59), u"avcodec-59.dll");
#else
  EXPECT_EQ(TFFLoader::FileNameOf(u"avcodec", 59), u"libavcodec.so.59");
#endif
  EXPECT_EQ(TFFLoader::FileNameOf(u"", 59), u"");
  RefPtr<TFFLoader> L = New<TFFLoader>();
  const std::pair<TLibrary, int32_t> Majors[] = {{avUtil, 57}, {swScale, 6}, {swResample, 4}, {avCodec, 59},
                                                 {avFormat, 59}, {avFilter, 8}, {avDevice, 59}};
  for (const auto& [Lib, Major] : Majors) EXPECT_EQ(L->Libraries[Lib].Major, Major) << int(Lib);
  EXPECT_EQ(L->Libraries[avFilter].FirstBaseName, u"postproc");
  EXPECT_EQ(L->Libraries[avFilter].FirstMajor, 56);
  EXPECT_TRUE(L->Libraries[myUtil].BaseName.empty());
}

// Runs before anything starts the loader module in this process.
TEST(FFLoaderTest, ModuleStartMasksFloatingPointExceptionsAndModuleEndRestoresTheMask) {
  const unsigned Saved = _mm_getcsr();
  _mm_setcsr(Saved & ~DivideByZeroMask);
  Initialize_kxFFLoad();
  EXPECT_EQ(_mm_getcsr() & ExceptionMasks, ExceptionMasks);
  ASSERT_NE(GetFFLoader(), nullptr);
  Finalize_kxFFLoad();
  EXPECT_EQ(GetFFLoader(), nullptr);
  EXPECT_EQ(_mm_getcsr() & ExceptionMasks, ExceptionMasks & ~DivideByZeroMask);
  _mm_setcsr(Saved);
}

// Start-up hands the folder search over when a show opens; it runs at the first request for the
// libraries, once, on the requesting thread, and a newer search replaces one not yet run. (With
// an empty folder nothing is loaded: the tests below still start from a process without FFmpeg.)
TEST(FFLoaderTest, AHandedOverFolderSearchRunsOnceAtTheFirstRequestOnItsThread) {
  Initialize_foundation();
  Initialize_FFMpegDll2();
  const std::u16string Folder = GetFFMpegFolder();
  int32_t Replaced = 0, Runs = 0;
  std::thread::id RanOn;
  DeferFFmpegFolderSearch([&] { ++Replaced; });
  DeferFFmpegFolderSearch([&] {
    ++Runs;
    RanOn = std::this_thread::get_id();
    SetFFMpegFolder(u"");
  });
  EXPECT_TRUE(FFmpegFolderSearchPending());
  EXPECT_EQ(Runs, 0) << "handing it over ran it";
  bool Loaded = true;
  std::thread First([&] { Loaded = LoadFFMpegLibraries(0); });
  const std::thread::id FirstId = First.get_id();
  First.join();
  EXPECT_EQ(Runs, 1);
  EXPECT_EQ(Replaced, 0);
  EXPECT_EQ(RanOn, FirstId);
  EXPECT_FALSE(Loaded) << "loaded from the folder the search left";
  EXPECT_FALSE(FFmpegFolderSearchPending());
  EXPECT_FALSE(LoadFFMpegLibraries(0));
  EXPECT_EQ(Runs, 1);
  SetFFMpegFolder(Folder);
}

// Every library's own version is checked, not only the major version its file name carries.
TEST(FFLoaderTest, TheCarriedReleaseLoadsByItsOwnVersionsAndAnotherReleaseOfTheSameNameIsLetGo) {
  Initialize_foundation();
  Initialize_FFMpegDll2();
  TFFLoader* L = GetFFLoader();
  ASSERT_NE(L, nullptr);
  const std::pair<TLibrary, int32_t> Minors[] = {
      {avUtil, LIBAVUTIL_VERSION_MINOR}, {swScale, LIBSWSCALE_VERSION_MINOR}, {swResample, LIBSWRESAMPLE_VERSION_MINOR},
      {avCodec, LIBAVCODEC_VERSION_MINOR}, {avFormat, LIBAVFORMAT_VERSION_MINOR}};
  for (const auto& [Lib, Minor] : Minors) {
    EXPECT_EQ(L->Libraries[Lib].MinMinor, Minor) << int(Lib);
    EXPECT_EQ(L->Libraries[Lib].VersionFunction, UnicodeToUtf8(L->Libraries[Lib].BaseName) + "_version") << int(Lib);
  }
  // "avutil" of the carried major by its name, 56.70.100 by its own answer.
  SetFFMpegFolder(FolderName(fs::path(APP_OTHER_AVUTIL_DIR)));
  ASSERT_TRUE(fs::exists(LibraryFile(fs::path(APP_OTHER_AVUTIL_DIR), u"avutil", 57)));
  EXPECT_FALSE(LoadFFMpegLibraries(0));
  EXPECT_EQ(L->Libraries[avUtil].Handle, nullptr);
  EXPECT_EQ(ff::av_malloc, nullptr);
}

TEST(FFLoaderTest, AFolderLackingALibraryFailsAndAnotherLoadsOnlyWhatIsMissing) {
  Initialize_foundation();
  Initialize_FFMpegDll2();
  TFFLoader* L = GetFFLoader();
  ASSERT_NE(L, nullptr);
  const fs::path Real = fs::path(APP_FFMPEG_LIB_DIR);
  const fs::path Partial = fs::path(APP_TEST_TMP) / "ffloader" / "avutil-only";
  fs::remove_all(Partial);
  fs::create_directories(Partial);
  fs::copy_file(LibraryFile(Real, u"avutil", 57), LibraryFile(Partial, u"avutil", 57));

  // avutil loads from the folder, swscale is missing there: the attempt fails, avutil stays.
  SetFFMpegFolder(FolderName(Partial));
  EXPECT_FALSE(LoadFFMpegLibraries(0));
  void* AvUtil = L->Libraries[avUtil].Handle;
  EXPECT_NE(AvUtil, nullptr);
  EXPECT_NE(ff::av_frame_alloc, nullptr);
  for (TLibrary Lib : {swScale, swResample, avCodec, avFormat}) EXPECT_EQ(L->Libraries[Lib].Handle, nullptr) << int(Lib);
  EXPECT_EQ(ff::sws_scale, nullptr);
  EXPECT_FALSE(FFHardwareAvailable());
  EXPECT_TRUE(FFHardwareInfo().empty());

  // The same folder is not tried again for the same libraries: not even once they are there.
  const std::pair<const char16_t*, int32_t> Rest[] = {{u"swscale", 6}, {u"swresample", 4}, {u"avcodec", 59}, {u"avformat", 59}};
  for (const auto& [Base, Major] : Rest) fs::copy_file(LibraryFile(Real, Base, Major), LibraryFile(Partial, Base, Major));
  EXPECT_FALSE(LoadFFMpegLibraries(0));
  EXPECT_FALSE(LoadFFMpegLibraries(LibrarySet(avUtil) | LibrarySet(swScale) | LibrarySet(swResample) |
                                   LibrarySet(avCodec) | LibrarySet(avFormat)));
  EXPECT_EQ(L->Libraries[swScale].Handle, nullptr);

  // Another folder: only what is missing comes from it; avutil stays the one loaded first.
  SetFFMpegFolder(FFmpegFolder());
  EXPECT_TRUE(LoadFFMpegLibraries(0));
  EXPECT_EQ(L->Libraries[avUtil].Handle, AvUtil);
  for (TLibrary Lib : {swScale, swResample, avCodec, avFormat}) EXPECT_NE(L->Libraries[Lib].Handle, nullptr) << int(Lib);
  EXPECT_NE(ff::sws_scale, nullptr);
  EXPECT_NE(ff::swr_convert, nullptr);
  EXPECT_NE(ff::avcodec_receive_frame, nullptr);
  EXPECT_NE(ff::av_stream_get_side_data, nullptr);
  // The hardware set-up ran once the libraries were there.
  const std::u16string Info = FFHardwareInfo();
  EXPECT_TRUE(Info.ends_with(u"=OK") || Info.ends_with(u"=Failed")) << UnicodeToUtf8(Info);

  // The filter and device libraries were never asked for.
  EXPECT_EQ(L->Libraries[avFilter].Handle, nullptr);
  EXPECT_EQ(L->Libraries[avDevice].Handle, nullptr);
  EXPECT_EQ(ff::avfilter_graph_alloc, nullptr);
  EXPECT_EQ(ff::av_buffersrc_add_frame, nullptr);
  // Asked again: answered at once, still without them.
  EXPECT_TRUE(LoadFFMpegLibraries(0));
  EXPECT_EQ(ff::avfilter_graph_alloc, nullptr);
}

TEST(FFLoaderTest, AnEmptyFolderLoadsNothingAndAFilterRequestAddsOnlyTheFilterLibrary) {
  TFFLoader* L = GetFFLoader();
  ASSERT_NE(L, nullptr);
  const std::u16string Folder = GetFFMpegFolder();
  SetFFMpegFolder(u"");
  EXPECT_FALSE(LoadFFMpegLibraries(0));
  SetFFMpegFolder(Folder);
  void* AvCodec = L->Libraries[avCodec].Handle;
  EXPECT_TRUE(LoadFFMpegLibraries(LibrarySet(avFilter)));
  EXPECT_NE(L->Libraries[avFilter].Handle, nullptr);
  EXPECT_NE(ff::avfilter_graph_alloc, nullptr);
  EXPECT_EQ(L->Libraries[avCodec].Handle, AvCodec);
  EXPECT_EQ(L->Libraries[avDevice].Handle, nullptr);
}

// Program start registers the FFmpeg picture loader for "tif tiff webp"; without the libraries
// every such file fails to load, the registry reports no store, and the stream stays where it
// was. (This process ends after its tests, so the registration stays with it.)
TEST(FFLoaderTest, WithoutTheLibrariesTheFFmpegPictureTypesGiveNoStore) {
  Initialize_imaging();
  const std::vector<std::u16string> Types = {u"tif", u"tiff", u"webp"};
  RegisterFFmpegImageTypes(Types);
  ASSERT_FALSE(ImageLoaders().empty());
  EXPECT_EQ(ImageLoaders().back().Factory, &LoadFFmpegStillStore);
  EXPECT_EQ(ImageLoaders().back().Extensions, (std::vector<std::u16string>{u".tif", u".tiff", u".webp"}));

  const std::u16string Folder = GetFFMpegFolder();
  SetFFMpegFolder(u"");
  ScopeExit Restore([&] { SetFFMpegFolder(Folder); });
  for (const char16_t* Name : {u"a.tif", u"B.TIFF", u"c.webp"}) {
    RefPtr<TStringStream> S = New<TStringStream>(std::string("..II*\0\x08\0\0\0", 10));
    S->SetPosition(2);
    EXPECT_EQ(CreateBitmapStore(S, Name, {}), nullptr);
    EXPECT_EQ(S->GetPosition(), 2);
    EXPECT_EQ(LoadFFmpegStillStore(S, Name, {}), nullptr);
    EXPECT_EQ(S->GetPosition(), 2);
  }
}

}  // namespace
}  // namespace app::ff_test
