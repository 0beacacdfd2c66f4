/*
 * Builds a project text in one string: each call appends an indented line through Put and returns
 * the builder, so calls can be chained. Object and EndObject move the depth that sets the
 * indentation, two spaces a level. A section begun inside an open block, or an end without one,
 * throws std::logic_error.
 */
#include "testsupport/ProjectBuilder.h"

#include <stdexcept>

#include "foundation/kvUTF8.h"

namespace app::testsupport {

void TProjectBuilder::Put(const std::u16string& S) {
  FText.append(static_cast<size_t>(FDepth) * 2, ' ');
  FText += UnicodeToUtf8(S);
  FText += "\r\n";
}

TProjectBuilder& TProjectBuilder::Section(const std::u16string& Name) {
  if (FDepth != 0) throw std::logic_error("object block left open");
  if (!FText.empty()) FText += "\r\n";
  Put(u"[" + Name + u"]");
  return *this;
}

TProjectBuilder& TProjectBuilder::Key(const std::u16string& Name, const std::u16string& Value) {
  Put(Name + u"=" + Value);
  return *this;
}

TProjectBuilder& TProjectBuilder::Key(const std::u16string& Name, int64_t Value) {
  std::u16string V;
  Utf8ToUnicode(V, std::to_string(Value));
  return Key(Name, V);
}

TProjectBuilder& TProjectBuilder::Object(const std::u16string& Name, const std::u16string& Type) {
  Put(u"object " + Name + u":" + Type);
  ++FDepth;
  return *this;
}

TProjectBuilder& TProjectBuilder::EndObject() {
  if (FDepth == 0) throw std::logic_error("no object block open");
  // Lowered before the line is written, so that "end" lines up with its "object" line.
  --FDepth;
  Put(u"end");
  return *this;
}

TProjectBuilder& TProjectBuilder::Line(const std::u16string& Text) {
  Put(Text);
  return *this;
}

std::string TProjectBuilder::Text() const {
  std::string T = "\xEF\xBB\xBF" + FText;
  // Works on the copy, so building can go on afterwards.
  for (int32_t D = FDepth; D > 0; --D) {
    T.append(static_cast<size_t>(D - 1) * 2, ' ');
    T += "end\r\n";
  }
  return T;
}

std::vector<uint8_t> TProjectBuilder::Bytes() const {
  const std::string T = Text();
  return std::vector<uint8_t>(T.begin(), T.end());
}

}  // namespace app::testsupport
