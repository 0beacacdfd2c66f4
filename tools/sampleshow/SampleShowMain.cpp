// sampleshow PROGRAM OUTPUT [CLIP]: writes the sample show (testsupport/SampleShow) appended to a
// copy of PROGRAM as OUTPUT. CLIP is the video file its clip slide plays (tools/play.sh encodes
// one with ffmpeg); without it that slide shows a picture.
#include <cstdio>
#include <string>

#include "foundation/kvUTF8.h"
#include "testsupport/SampleShow.h"

namespace {

int Run(const std::vector<std::u16string>& Args) {
  using namespace app::testsupport;
  if (Args.size() < 2 || Args.size() > 3) {
    std::fprintf(stderr, "usage: sampleshow PROGRAM OUTPUT [CLIP]\n");
    return 2;
  }
  const TBytes Program = ReadBytesFile(Args[0]);
  if (Program.empty()) {
    std::fprintf(stderr, "sampleshow: cannot read the program %s\n", app::UnicodeToUtf8(Args[0]).c_str());
    return 1;
  }
  TSampleShowInput In;
  if (Args.size() == 3) {
    In.Clip = ReadBytesFile(Args[2]);
    if (In.Clip.empty()) {
      std::fprintf(stderr, "sampleshow: cannot read the clip %s\n", app::UnicodeToUtf8(Args[2]).c_str());
      return 1;
    }
    const size_t Dot = Args[2].rfind(u'.');
    if (Dot != std::u16string::npos) In.ClipExt = Args[2].substr(Dot);
  }
  TShowComposer Show = ComposeSampleShow(In);
  if (!WriteBytesFile(Args[1], Show.Build(Program))) {
    std::fprintf(stderr, "sampleshow: cannot write %s\n", app::UnicodeToUtf8(Args[1]).c_str());
    return 1;
  }
  std::printf("%d slides, %d s\n", Show.SlideCount(), Show.ShowLength() / 1000);
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int Argc, wchar_t** Argv) {
  std::vector<std::u16string> Args;
  for (int I = 1; I < Argc; ++I) Args.emplace_back(reinterpret_cast<const char16_t*>(Argv[I]));
  return Run(Args);
}
#else
int main(int Argc, char** Argv) {
  std::vector<std::u16string> Args;
  for (int I = 1; I < Argc; ++I) Args.push_back(app::Utf8ToUnicodeStr(Argv[I]));
  return Run(Args);
}
#endif
