// The sample show (testsupport/SampleShow) made small for the fuzz targets that play shows: a
// 160 x 90 design with its pictures, chord music and a slide for each transition family, slides
// of 600 ms (the music lasts the show, and the whole-show seeds hold it), no clip (the clip slide
// shows a picture), and a stored colour table for AdobeRGB pictures (what a show made with colour
// management carries). Its files also hold pictures of each format that announce a large size
// and the picture routes' files (LargePictureShows.h), which the seeds of large-picture shows ask
// for. Made once per process.
#pragma once

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "foundation/kvStream.h"
#include "foundation/kxStringUtils.h"
#include "imagefiles/tests/ImageFileMakers.h"
#include "show/kvQorFileAccessor2.h"
#include "show/kvQorLoader2.h"
#include "testsupport/SampleShow.h"
#include "testsupport/TestShowWriter.h"
#include "testsupport/fuzzing/LargePictureShows.h"

namespace app::fuzz {

struct TFuzzSampleShow {
  std::string Project;                                // the project text
  std::map<std::u16string, std::string> Files;        // the show's other files by upper-case name
  std::vector<testsupport::TTestShowEntry> Entries;   // the same, as the container stores them
  int32_t SlideCount = 0;
};

// The stored colour table of a show: 32 x 1024 differences from the identity, in a picture file
// of the program's own kind.
inline testsupport::TBytes StoredColorTable() {
  imagefiles_test::TBmpSpec S;
  S.Width = 32;
  S.Height = 1024;
  for (int32_t I = 0; I < 32 * 1024; ++I) S.Pixels.insert(S.Pixels.end(), {1, 2, 3});  // blue, green, red
  const imagefiles_test::TFields Fields = {{"File", "table.bmp"}, {"Width", "32"}, {"Height", "1024"},
                                           {"OriginalSize", std::to_string(S.Pixels.size() + 54)}};
  return imagefiles_test::MakeGfx(Fields, testsupport::RawDeflate(imagefiles_test::MakeBmp(S)));
}

// A show's files held in memory, found by name in any case as a container finds them (options
// after a bar are the loaders': "x.gif|framesatlas" is the file x.gif).
class TFuzzFileSource : public TFileSource {
public:
  std::map<std::u16string, std::string> Files;  // upper-case names

  void Add(const std::u16string& Name, std::string Data) { Files[UpperCase(Name)] = std::move(Data); }
  RefPtr<TStream> OpenFile(const std::u16string& Name) override {
    const auto It = Files.find(UpperCase(Name.substr(0, Name.find(u'|'))));
    return It == Files.end() ? nullptr : New<TStringStream>(It->second);
  }
};

inline const TFuzzSampleShow& FuzzSampleShow() {
  static const TFuzzSampleShow Show = [] {
    testsupport::TSampleShowInput In;
    In.Width = 160;
    In.Height = 90;
    In.SlideMs = 600;
    In.TransitionMs = 300;
    testsupport::TShowComposer C = testsupport::ComposeSampleShow(In);
    TFuzzSampleShow S;
    S.SlideCount = C.SlideCount();
    S.Project = C.ProjectText();
    for (const testsupport::TTestShowEntry& E : C.Entries())
      if (E.Name != SProjectFileName) S.Entries.push_back(E);
    S.Entries.push_back({u"ColorSpaceExe_AdobeRGB].KVGFX", StoredColorTable(), 0});
    for (testsupport::TTestShowEntry& E : LargePictureShowFiles()) S.Entries.push_back(std::move(E));
    for (const testsupport::TTestShowEntry& E : S.Entries)
      S.Files[UpperCase(E.Name)] = std::string(E.Data.begin(), E.Data.end());
    return S;
  }();
  return Show;
}

// The sample show with Project as its project text, appended to a program as the authoring side
// makes a show program; its other files (and More) deflated as the show has them, or, with
// Stored, stored as they are (a quicker build, the same files).
inline testsupport::TBytes FuzzShowProgram(const std::string& Project, bool Stored = false,
                                           std::vector<testsupport::TTestShowEntry> More = {}) {
  std::vector<testsupport::TTestShowEntry> Entries = FuzzSampleShow().Entries;
  Entries.insert(Entries.end(), std::make_move_iterator(More.begin()), std::make_move_iterator(More.end()));
  if (Stored)
    for (testsupport::TTestShowEntry& E : Entries) E.Method = 0;
  Entries.insert(Entries.begin(), {SProjectFileName, testsupport::ToBytes(Project), 1});
  testsupport::TTestShowOptions O;
  O.Prefix = testsupport::ToBytes("MZ fuzz program ");
  return testsupport::BuildTestShow(Entries, O);
}

}  // namespace app::fuzz
