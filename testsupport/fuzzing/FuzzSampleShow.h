// The sample show (testsupport/SampleShow) made small for the fuzz targets that play shows: a
// 160 x 90 design with its pictures, chord music and a slide for each transition family, and no
// clip (the clip slide shows a picture). Made once per process.
#pragma once

#include <map>
#include <string>

#include "foundation/kvStream.h"
#include "foundation/kxStringUtils.h"
#include "show/kvQorFileAccessor2.h"
#include "testsupport/SampleShow.h"
#include "testsupport/TestShowWriter.h"

namespace app::fuzz {

struct TFuzzSampleShow {
  std::string Project;                          // the project text
  std::map<std::u16string, std::string> Files;  // the show's other files by upper-case name
  testsupport::TBytes Container;                // the whole show appended to a program
  int32_t SlideCount = 0;
};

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
    In.SlideMs = 2000;
    In.TransitionMs = 600;
    testsupport::TShowComposer C = testsupport::ComposeSampleShow(In);
    TFuzzSampleShow S;
    S.SlideCount = C.SlideCount();
    S.Project = C.ProjectText();
    for (const testsupport::TTestShowEntry& E : C.Entries())
      if (E.Name != u"Project.qor") S.Files[UpperCase(E.Name)] = std::string(E.Data.begin(), E.Data.end());
    S.Container = C.Build(testsupport::ToBytes("MZ fuzz program "));
    return S;
  }();
  return Show;
}

}  // namespace app::fuzz
