#include "show/objects/kvQorActions.h"

#include <string_view>

#include "foundation/Lang.h"
#include "foundation/kvStringUtils.h"
#include "foundation/kxStringUtils.h"

namespace app {

namespace {

struct TActionWord {
  std::u16string_view Text;
  int32_t Kind;
};

// Matched in this order.
constexpr TActionWord Keywords[] = {
    {u"exit", qa_Exit},           {u"nextslide", qa_NextSlide}, {u"prevslide", qa_PrevSlide},
    {u"help", qa_Help},           {u"gotofirstslide", qa_GotoSlide}, {u"pause", qa_Pause},
    {u"print", qa_Print},         {u"stop", qa_Stop},           {u"closedialog", qa_CloseDialog},
    {u"saveslide", qa_SaveSlide}, {u"changeprinter", qa_ChangePrinter}};

// Each compared over exactly its own length, so "runapp(" never takes "runappandexit(".
constexpr TActionWord CallForms[] = {{u"gotoslide(", qa_GotoSlide},
                                     {u"openwebsite(", qa_OpenWebSite},
                                     {u"writeemail(", qa_WriteEmail},
                                     {u"runapp(", qa_RunApp},
                                     {u"runappandexit(", qa_RunAppAndExit},
                                     {u"runpresentation(", qa_RunPresentation},
                                     {u"runpresentationandreturn(", qa_RunPresentationAndReturn},
                                     {u"opendialog(", qa_OpenDialog}};

bool StartsWithForm(const std::u16string& Lower, std::u16string_view Form) {
  return Lower.size() >= Form.size() && std::u16string_view(Lower).substr(0, Form.size()) == Form;
}

}  // namespace

void ParseActionText(const std::u16string& Text, int32_t& Keyword, std::u16string& Argument) {
  Keyword = 0;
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
    const int32_t Skip = W.Kind == qa_GotoSlide ? 0 : 1;
    const int32_t Tail = W.Kind == qa_GotoSlide ? 1 : 2;
    const int32_t Start = FormLength + Skip + 1;
    Argument = SubStr1(Text, Start, Length(Text) - Tail - Start + 1);
    return;
  }
}

void ParseAction(TQorActionInfo& Info, const std::u16string& Text) {
  Info = NoQorAction;
  int32_t Kind = 0;
  std::u16string Argument;
  ParseActionText(Text, Kind, Argument);
  if (Kind == 0) return;
  Info.Kind = Kind;
  // "gotofirstslide" is the keyword form of kind 7 and goes to slide 0; the call form's argument
  // that is no number gives -1.
  if (Kind == qa_GotoSlide && LowerCase(Text) != u"gotofirstslide") Info.Param = StrToIntDef(Argument, -1);
  Info.Text = std::move(Argument);
}

}  // namespace app
