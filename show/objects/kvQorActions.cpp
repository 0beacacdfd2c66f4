#include "show/objects/kvQorActions.h"

#include <string_view>

#include "foundation/Lang.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxStringUtils.h"

namespace app {

namespace {

struct TActionWord {
  std::u16string_view Text;
  TQorActionKind Kind;
};

// Matched in this order.
constexpr TActionWord Keywords[] = {
    {u"exit", TQorActionKind::Exit},           {u"nextslide", TQorActionKind::NextSlide}, {u"prevslide", TQorActionKind::PrevSlide},
    {u"help", TQorActionKind::Help},           {u"gotofirstslide", TQorActionKind::GotoSlide}, {u"pause", TQorActionKind::Pause},
    {u"print", TQorActionKind::Print},         {u"stop", TQorActionKind::Stop},           {u"closedialog", TQorActionKind::CloseDialog},
    {u"saveslide", TQorActionKind::SaveSlide}, {u"changeprinter", TQorActionKind::ChangePrinter}};

// Each compared over exactly its own length, so "runapp(" never takes "runappandexit(".
constexpr TActionWord CallForms[] = {{u"gotoslide(", TQorActionKind::GotoSlide},
                                     {u"openwebsite(", TQorActionKind::OpenWebSite},
                                     {u"writeemail(", TQorActionKind::WriteEmail},
                                     {u"runapp(", TQorActionKind::RunApp},
                                     {u"runappandexit(", TQorActionKind::RunAppAndExit},
                                     {u"runpresentation(", TQorActionKind::RunPresentation},
                                     {u"runpresentationandreturn(", TQorActionKind::RunPresentationAndReturn},
                                     {u"opendialog(", TQorActionKind::OpenDialog}};

bool StartsWithForm(const std::u16string& Lower, std::u16string_view Form) {
  return Lower.size() >= Form.size() && std::u16string_view(Lower).substr(0, Form.size()) == Form;
}

}  // namespace

void ParseActionText(const std::u16string& Text, TQorActionKind& Keyword, std::u16string& Argument) {
  Keyword = TQorActionKind::None;
  Argument.clear();
  const std::u16string L = LowerCase(Text);
  for (const TActionWord& W : Keywords)
    if (L == W.Text) {
      Keyword = W.Kind;
      return;
    }
  for (const TActionWord& W : CallForms) {
    if (!StartsWithForm(L, W.Text)) continue;
    Keyword = W.Kind;
    const int32_t FormLength = static_cast<int32_t>(W.Text.size());
    // The unquoted slide number runs up to the closing parenthesis; every other argument sits
    // between double quotes, which are skipped unexamined.
    const int32_t Skip = W.Kind == TQorActionKind::GotoSlide ? 0 : 1;
    const int32_t Tail = W.Kind == TQorActionKind::GotoSlide ? 1 : 2;
    const int32_t Start = FormLength + Skip + 1;
    Argument = SubStr1(Text, Start, Length(Text) - Tail - Start + 1);
    return;
  }
}

void ParseAction(TQorActionInfo& Info, const std::u16string& Text) {
  Info = NoQorAction;
  TQorActionKind Kind = TQorActionKind::None;
  std::u16string Argument;
  ParseActionText(Text, Kind, Argument);
  if (Kind == TQorActionKind::None) return;
  Info.Kind = Kind;
  // "gotofirstslide" is the keyword form of kind 7 and goes to slide 0; the call form's argument
  // that is no number gives -1.
  if (Kind == TQorActionKind::GotoSlide && LowerCase(Text) != u"gotofirstslide") Info.Param = StrToIntDef(Argument, -1);
  Info.Text = std::move(Argument);
}

}  // namespace app
