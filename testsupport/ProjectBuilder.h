// Test tool: writes "Project.qor" texts (sections, keys, nested object blocks) in the layout of
// the authoring side, so tests of the show layers describe their shows in a few lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app::testsupport {

class TProjectBuilder {
public:
  // Starts a section; an open object block is an error of the test.
  TProjectBuilder& Section(const std::u16string& Name);
  TProjectBuilder& Key(const std::u16string& Name, const std::u16string& Value);
  TProjectBuilder& Key(const std::u16string& Name, int64_t Value);
  // Opens "object Name:Type" in the current section or block; EndObject closes it.
  TProjectBuilder& Object(const std::u16string& Name, const std::u16string& Type);
  TProjectBuilder& EndObject();
  // A line as given, e.g. a [FileMap] line.
  TProjectBuilder& Line(const std::u16string& Text);

  // UTF-8 with byte-order mark and CR LF lines; open blocks are closed.
  std::string Text() const;
  std::vector<uint8_t> Bytes() const;

private:
  void Put(const std::u16string& S);
  std::string FText;
  int32_t FDepth = 0;
};

}  // namespace app::testsupport
