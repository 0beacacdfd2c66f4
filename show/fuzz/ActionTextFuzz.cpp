// Action texts of show objects from outside (what a click asks of the viewer): the input is the
// text as UTF-16 little-endian units, lone surrogates and all. The text is read as it stands and
// in upper case; both give one kind, the kind is a known one, and the argument is a piece of the
// text at the place its call form leaves off.
#include <string>
#include <string_view>

#include "foundation/Foundation.h"
#include "show/objects/kvQorActions.h"
#include "testsupport/fuzzing/FuzzTarget.h"

namespace app::fuzz {
namespace {

std::u16string Units(const uint8_t* Data, size_t Size) {
  std::u16string S(Size / 2, u'\0');
  for (size_t I = 0; I < S.size(); ++I) S[I] = static_cast<char16_t>(Data[2 * I] | Data[2 * I + 1] << 8);
  return S;
}

// Upper case of the ASCII letters only: a library's case mapping may fold other letters onto them.
std::u16string AsciiUpper(std::u16string S) {
  for (char16_t& C : S)
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - u'a' + u'A');
  return S;
}

TBytes UnitsOf(std::u16string_view S) {
  TBytes B;
  for (const char16_t C : S) B.insert(B.end(), {static_cast<uint8_t>(C & 0xFF), static_cast<uint8_t>(C >> 8)});
  return B;
}

}  // namespace

void SetUp() {
  Initialize_foundation();
  UseDictionary(TDictionary::ShowWordsUtf16);
}

std::vector<TSeed> Seeds() {
  const std::u16string_view Texts[] = {
      u"exit", u"NextSlide", u"gotofirstslide", u"gotoslide(12)", u"GotoSlide(x)", u"gotoslide(",
      u"openwebsite(\"http://example.com/\")", u"writeemail(\"a@b.c\")", u"runapp(\"notes.exe\")",
      u"runappandexit(\"a b.exe\")", u"runpresentation(\"next.exe\")", u"runpresentationandreturn(\"x\")",
      u"opendialog(\"d\")", u"runapp(", u"runapp(\"", u"closedialog", u"changeprinter", u" exit", u""};
  std::vector<TSeed> R;
  int32_t I = 0;
  for (const std::u16string_view T : Texts) R.push_back({"action-" + std::to_string(I++) + ".bin", UnitsOf(T)});
  return R;
}

void FuzzOne(const uint8_t* Data, size_t Size) {
  const std::u16string Text = Units(Data, Size);
  auto Kind = static_cast<TQorActionKind>(-1);
  std::u16string Argument = u"left over";
  ParseActionText(Text, Kind, Argument);
  Check(Kind >= TQorActionKind::None && Kind <= TQorActionKind::ChangePrinter, "an unknown action kind");
  Check(Argument.size() <= Text.size(), "an argument longer than its text");
  if (Kind == TQorActionKind::None) Check(Argument.empty(), "an argument without an action");
  if (!Argument.empty()) {
    const size_t Open = Text.find(u'(');
    Check(Open != std::u16string::npos, "an argument without a call form");
    const size_t At = Open + (Kind == TQorActionKind::GotoSlide ? 1 : 2);
    Check(Text.compare(At, Argument.size(), Argument) == 0, "an argument that is not the text after its call form");
  }

  auto UpperKind = static_cast<TQorActionKind>(-1);
  std::u16string UpperArgument;
  ParseActionText(AsciiUpper(Text), UpperKind, UpperArgument);
  Check(UpperKind == Kind, "the kind depends on the case of the text");

  TQorActionInfo Info;
  Info.Param = 77;
  Info.Text = u"stale";
  ParseAction(Info, Text);
  Check(Info.Kind == Kind, "ParseAction and ParseActionText disagree on the kind");
  if (Kind == TQorActionKind::None) Check(Info.Param == 0 && Info.Text.empty(), "a stale action survives an empty one");
  if (Kind != TQorActionKind::GotoSlide) Check(Info.Param == 0, "a slide number for an action that takes none");
  Check(Info.Text == Argument, "ParseAction changed the argument");
}

}  // namespace app::fuzz
