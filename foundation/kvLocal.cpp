// Localisation lookup; see kvLocal.h.
#include "foundation/kvLocal.h"

#include "foundation/kvByteStringLists.h"

namespace app {

namespace kvLocal {
namespace {
// Stays null until the first LanguageName call creates the text, so callers go through that
// function and do not read this pointer.
constinit std::u16string* FLanguageName = nullptr;
}
std::u16string& LanguageName() {
  if (!FLanguageName) FLanguageName = new std::u16string(u"English");
  return *FLanguageName;
}
constinit TTranslateHook TranslateHook;
constinit TDateConverter* LongDateConverter = nullptr;
constinit TDateConverter* ShortDateConverter = nullptr;
}  // namespace kvLocal

void TDateConverter::Format(std::u16string& Result, TDateTime Date, const std::u16string& AFormatText) {
  TSystemTime T;
  DateTimeToSystemTime(Date, T);
  Result = FormatDate(T, AFormatText);
}

// For "English (US)" the bracket is at position 9, so E starts at 8, steps back over the blank to
// 7, and "English" is returned.
std::u16string GetLanguageName() {
  const std::u16string& N = kvLocal::LanguageName();
  const int32_t P = Pos1(u'(', N);
  if (P == 0) return N;
  int32_t E = P - 1;  // units before the bracket
  while (E > 0 && N[static_cast<size_t>(E - 1)] <= u' ') --E;
  return SubStr1(N, 1, E);
}

std::u16string Localize(const std::u16string& Section, const std::u16string& Key, const std::u16string& Default) {
  if (!kvLocal::TranslateHook) return Default;
  // Starting from Default means a hook that leaves the result alone yields the default text.
  std::u16string R = Default;
  kvLocal::TranslateHook(R, Section, Key, Default);
  return R;
}

std::u16string LocalizeOrMark(const std::u16string& Section, const std::u16string& Key) {
  // Passed as the default, the mark comes back unchanged when there is no hook or the hook
  // supplies nothing. Key "Open" then gives "?Open@".
  static constexpr char16_t Mark[] = u"-notranslation-";
  std::u16string R = Localize(Section, Key, Mark);
  if (R == Mark) return u"?" + Key + u"@";
  return R;
}

std::u16string LocalizeRef(const std::u16string& Text) {
  TCommaList L;
  L.AssignUnicode(Text, ':');
  // Two parts have no default, so a missing translation is marked; three parts fall back to the
  // third. Any other count is taken as plain text and returned whole.
  switch (L.Count()) {
    case 2: return LocalizeOrMark(L.GetUnicode(0), L.GetUnicode(1));
    case 3: return Localize(L.GetUnicode(0), L.GetUnicode(1), L.GetUnicode(2));
    default: return Text;
  }
}

void Initialize_kvLocal() {
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  RegisterModuleFinalizer(&Finalize_kvLocal);
}

void Finalize_kvLocal() {
  // The global is nulled before the object is freed, so nothing running during the clean-up can
  // pick up a dying converter.
  Free(std::exchange(kvLocal::LongDateConverter, nullptr));
  Free(std::exchange(kvLocal::ShortDateConverter, nullptr));
}

}  // namespace app
