// The files of a show held in memory by lower-case name, as the file source of a show's accessor:
// the overlay's fuzz targets and benchmark read skins, textures and logos from it as the program
// reads them from a show.
#pragma once

#include <map>
#include <string>

#include "foundation/kvStream.h"
#include "foundation/kxStringUtils.h"
#include "show/kvQorFileAccessor2.h"

namespace app::testing {

class TShowFileMap : public TFileSource {
public:
  std::map<std::u16string, std::string> Files;  // lower-case names
  RefPtr<TStream> OpenFile(const std::u16string& Name) override {
    const auto It = Files.find(LowerCase(Name));
    return It == Files.end() ? nullptr : New<TStringStream>(It->second);
  }
};

}  // namespace app::testing
