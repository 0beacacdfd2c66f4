// Opening a show until its first slide is on the screen: a container of 20 slides, each showing
// a 12-megapixel JPEG picture (4000 x 3000) in a 1920 x 1080 view, is opened, its source read,
// slide 0 produced, prepared and drawn by the scene drawer on the recording back end (whose
// textures keep their pixels in memory, standing for the upload to a device). The goal is under
// 300 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/kvUTF8.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "show/bench/ShowBenchSupport.h"
#include "show/kvQorLoader2.h"
#include "show/kvQorTimings2.h"
#include "testsupport/TestShowWriter.h"

namespace {

using namespace app;

constexpr int32_t Slides = 20;

std::string N(int64_t V) { return std::to_string(V); }

std::string Project() {
  std::string T = "\xEF\xBB\xBF[Main]\r\nQorVersion=9.1\r\nminorversion=14\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\n"
                  "object TheEffect:AnEffect\r\n  time=2000\r\n  object dissolve:dissolve\r\n    checked=1\r\n  end\r\nend\r\n"
                  "[Times]\r\nopt_slidescount=" + N(Slides) + "\r\n";
  for (int32_t S = 1; S <= Slides; ++S) T += "opt_synchpos" + N(S) + "=" + N(S * 5000) + "\r\n";
  for (int32_t S = 1; S <= Slides; ++S)
    T += "[Slide" + N(S) + "]\r\nbstyle=1\r\nbcolor=0\r\nobject TheEffect:AnEffect\r\n  ref=dissolve\r\n  time=1000\r\nend\r\n"
         "object Container:Root\r\n  object Photo:Image\r\n    GUID={PHOTO" + N(S) + "}\r\n    ImageName=C:\\photos\\p" + N(S) +
         ".jpg\r\n    object k1:KeyPoint\r\n    end\r\n    object k2:KeyPoint\r\n      Origin=SlideEnd\r\n"
         "      Scale=110,110\r\n    end\r\n  end\r\nend\r\n";
  return T;
}

// The show program, written once per process.
const std::u16string& ShowFile() {
  static const std::u16string Path = [] {
    imagefiles_test::TJpegSpec J;
    J.Width = 4000;
    J.Height = 3000;
    J.Quality = 85;
    const testsupport::TBytes Photo = imagefiles_test::MakeJpeg(J);
    const std::string Text = Project();
    std::vector<testsupport::TTestShowEntry> Entries = {{u"Project.qor", testsupport::TBytes(Text.begin(), Text.end()), 1}};
    for (int32_t S = 1; S <= Slides; ++S)
      Entries.push_back({u"C:\\photos\\p" + Utf8ToUnicodeStr(N(S)) + u".jpg", Photo, 0});
    testsupport::TBytes File = testsupport::ToBytes("MZ bench program ");
    const testsupport::TBytes Show = testsupport::BuildTestShow(Entries, {});
    File.insert(File.end(), Show.begin(), Show.end());
    const std::filesystem::path P = std::filesystem::temp_directory_path() / "qor_slide_open_bench.exe";
    const std::u16string Name = Utf8ToUnicodeStr(P.string());
    testsupport::WriteBytesFile(Name, File);
    return Name;
  }();
  return Path;
}

void BM_OpenShowToFirstSlideDrawn(benchmark::State& State) {
  show_bench::StartShowLibraries();
  const std::u16string& File = ShowFile();
  show_bench::TRecordingDrawer D;
  const int64_t DrawsBefore = D.Scope.Log()->DrawCount;
  const int32_t UploadsBefore = D.Scope.Log()->LevelUploads;
  for (auto _ : State) {
    show_bench::TFirstSlide Show(File, 500);
    if (Show.Error) {
      State.SkipWithError(Show.Error);
      break;
    }
    TDrawContainer* First = Show.Container.Get();
    First->SetTime(500, true);
    First->Slide->PrepareDraw(D.Drawer.Get());
    benchmark::DoNotOptimize(D.Drawer->DrawItemDirect(First->Slide.Get()));
  }
  // What a frame drew, so that a run that loaded no picture does not pass for a fast one.
  State.counters["draws"] = double(D.Scope.Log()->DrawCount - DrawsBefore) / double(State.iterations());
  State.counters["level_uploads"] = double(D.Scope.Log()->LevelUploads - UploadsBefore) / double(State.iterations());
}
BENCHMARK(BM_OpenShowToFirstSlideDrawn)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
