// Runs Debian's independent image tools (ImageMagick, netpbm) from the native tests, in a work
// folder of the build tree. The tools exist only on the Linux side.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "imagefiles/tests/ImageFilesTestSupport.h"

namespace app::imagefiles_test {

inline bool HaveImageMagick() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

inline std::filesystem::path ToolWorkDir(const char* Name) {
  const std::filesystem::path D = std::filesystem::path(APP_TEST_TMP) / Name;
  std::filesystem::create_directories(D);
  return D;
}

inline bool RunTool(const std::string& Cmd) { return std::system((Cmd + " >/dev/null 2>&1").c_str()) == 0; }

inline Bytes ReadAll(const std::filesystem::path& P) {
  std::ifstream F(P, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

}  // namespace app::imagefiles_test
