// The one place through which visible texts are translated: the current user-interface
// language, the translation hook the viewer installs, and reference texts of the form
// Section:Key or Section:Key:Default.
#pragma once

#include <string>

#include "foundation/DateUtils.h"
#include "foundation/Lang.h"
#include "foundation/SysObj.h"

namespace app {

// Formats dates with a format text of its own (one for long, one for short dates).
class TDateConverter : public TRefObject {
  using inherited = TRefObject;

public:
  std::u16string FormatText;

  explicit TDateConverter(std::u16string AFormatText) : FormatText(std::move(AFormatText)) {}
  virtual void Format(std::u16string& Result, TDateTime Date, const std::u16string& AFormatText);
};

// Data is the hook's own data pointer.
using TTranslateHook = Method<void(std::u16string& Result, const std::u16string& Section,
                                   const std::u16string& Key, const std::u16string& Default)>;

namespace kvLocal {
// Initially "English"; set by the start-up language setting.
std::u16string& LanguageName();
extern constinit TTranslateHook TranslateHook;
// Made by the start-up language setting, freed at shutdown.
extern constinit TDateConverter* LongDateConverter;
extern constinit TDateConverter* ShortDateConverter;
}  // namespace kvLocal

// The language name without a bracketed suffix and the blanks before it.
std::u16string GetLanguageName();
std::u16string Localize(const std::u16string& Section, const std::u16string& Key, const std::u16string& Default);
// Untranslated texts come back as "?" Key "@".
std::u16string LocalizeOrMark(const std::u16string& Section, const std::u16string& Key);
std::u16string LocalizeRef(const std::u16string& Text);

void Initialize_kvLocal();
void Finalize_kvLocal();

}  // namespace app
