// The player's translation hook: the player's own texts ("MNU:About", "BTN:CLOSE:Close") are
// looked up in the built-in translations, in the section of the user's language first and in
// the English one after it.
#pragma once

#include <string>

#include "foundation/SysObj.h"
#include "foundation/kvIni.h"

namespace app {

class TTrans {
public:
  // Result := the text of Prefix:Identifier (Identifier alone without a prefix); a key found
  // nowhere gives Default, or Identifier itself for the prefix "MNU".
  static void Translate(void* Data, std::u16string& Result, const std::u16string& Prefix,
                        const std::u16string& Identifier, const std::u16string& Default);
};

namespace kvQorViewerLocal {
// The language of this run; the built-in text; its English section and the section of the
// language (nil when the built-in text has none).
std::u16string& LanguageName();
TIniFile* Translations();
TIniSection* EnglishSection();
TIniSection* CurrentSection();
// Chooses the current section again for Name (start-up does this from the framework's name).
void SelectLanguage(const std::u16string& Name);
}  // namespace kvQorViewerLocal

void Initialize_kvQorViewerLocal();
void Finalize_kvQorViewerLocal();

}  // namespace app
