// Build tool of the Windows tests: writes the icon test module's ".ico" files and its resource
// script into the current folder, for windres to compile.
#include <fstream>
#include <string>

#include "imagefiles/tests/IconFileMakers.h"
#include "imagefiles/tests/win/module/IconTestModule.h"
#include "testsupport/TestIconWriter.h"

namespace {

using namespace app;
using app::testsupport::TBytes;

bool WriteFile(const std::string& Name, const std::string& Text) {
  std::ofstream F(Name, std::ios::binary);
  F.write(Text.data(), std::streamsize(Text.size()));
  return bool(F);
}

}  // namespace

int main() {
  std::string Script = "// Made by MakeIconTestModule.\n";
  for (const icon_test_module::TGroup& G : icon_test_module::Groups()) {
    testsupport::TTestIcoSpec Ico;
    for (int32_t Size : G.DibSizes) Ico.Images.push_back(testsupport::DibIconImage(Size, Size, G.Argb));
    if (G.PngSize > 0) {
      Ico.Images.push_back(imagefiles_test::PngIconImage(G.PngSize, G.Argb));  // 256 is written as 0
    }
    const TBytes File = testsupport::MakeIcoFile(Ico);
    const std::string Name = "group" + std::to_string(G.Id) + ".ico";
    if (!WriteFile(Name, std::string(File.begin(), File.end()))) return 1;
    Script += std::to_string(G.Id) + " ICON \"" + Name + "\"\n";
  }
  Script += "STRINGTABLE\n{\n  " + std::to_string(icon_test_module::StringId) + ", \"" +
            icon_test_module::StringText + "\"\n}\n";
  return WriteFile("IconTestModule.rc", Script) ? 0 : 1;
}
