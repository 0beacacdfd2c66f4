// Shared set-up of the show tests: libraries started once, a scratch folder per test program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/kvIni.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvStream.h"
#include "foundation/kvUTF8.h"
#include "imagefiles/ImageFiles.h"
#include "imaging/Imaging.h"
#include "show/kvQorFileAccessor2.h"
#include "show/Show.h"
#include "show/kvQorFileAccessor2.h"
#include "testsupport/ProjectBuilder.h"
#include "testsupport/TestShowWriter.h"

namespace app::show_test {

using testsupport::TBytes;

// A document read from project text: UTF-8 with or without byte-order mark.
inline RefPtr<TIniFile> ReadProject(std::string_view Text) {
  RefPtr<TMemoryStream> M = New<TMemoryStream>();
  if (!Text.empty()) M->WriteData(Text.data(), static_cast<int32_t>(Text.size()));
  M->SetPosition(0);
  RefPtr<TIniFile> F = New<TIniFile>();
  EXPECT_TRUE(IniLoadFromStream(F.Get(), M.Get()));
  return F;
}

inline RefPtr<TIniFile> ReadProject(const testsupport::TProjectBuilder& B) { return ReadProject(B.Text()); }

// Show entries held in memory.
class TMemoryFileSource : public TFileSource {
public:
  std::map<std::u16string, std::string> Files;
  std::vector<std::u16string> Opened;  // every name asked, found or not
  RefPtr<TStream> OpenFile(const std::u16string& Name) override {
    Opened.push_back(Name);
    // Options after a bar are the loaders' ("x.gif|framesatlas" is the file x.gif).
    const auto It = Files.find(Name.substr(0, Name.find(u'|')));
    if (It == Files.end()) return nullptr;
    RefPtr<TMemoryStream> M = New<TMemoryStream>();
    if (!It->second.empty()) M->WriteData(It->second.data(), static_cast<int32_t>(It->second.size()));
    M->SetPosition(0);
    return M;
  }
};

class ShowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static bool Started = false;
    if (Started) return;
    Started = true;
    Initialize_foundation();
    Initialize_imaging();
    Initialize_imagefiles();
    Initialize_show();
  }

public:
  // A file path in the test program's scratch folder.
  static std::u16string TempFile(const std::string& Name) {
    const std::filesystem::path Dir = std::filesystem::path(APP_TEST_TMP) / "show";
    std::filesystem::create_directories(Dir);
    return Utf8ToUnicodeStr((Dir / Name).string());
  }
};

}  // namespace app::show_test
