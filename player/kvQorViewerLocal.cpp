// The player's translation hook; see kvQorViewerLocal.h.
#include "player/kvQorViewerLocal.h"

#include "foundation/kvCaseFolding.h"
#include "foundation/kvIniInterfaces.h"
#include "foundation/kvLocal.h"
#include "foundation/kvStream.h"
#include "player/BuiltinLanguageText.h"
#include "player/LanguageNames.h"

namespace app {

namespace kvQorViewerLocal {
namespace {
// Made at start-up and released at shutdown; read-only in between.
constinit std::u16string* FLanguageName = nullptr;
constinit TIniFile* FTranslations = nullptr;
// The two section pointers are borrowed from FTranslations, so shutdown clears them without
// freeing.
constinit TIniSection* FEnglishSection = nullptr;
constinit TIniSection* FCurrentSection = nullptr;

// Returns the first section whose name matches without regard to case, or null when there is no
// file, no section list or no match.
TIniSection* FindSectionFolded(TIniFile* File, const std::u16string& Name) {
  if (!File || !File->Sections) return nullptr;
  for (int32_t I = 0; I < File->Sections->GetCount(); ++I) {
    TIniSection* S = File->Sections->GetSection(I);
    if (S && SameTextFolded(S->GetName(), Name)) return S;
  }
  return nullptr;
}
}  // namespace

std::u16string& LanguageName() {
  // Made on first use, so a caller that comes before start-up reads "English".
  if (!FLanguageName) FLanguageName = new std::u16string(u"English");
  return *FLanguageName;
}
TIniFile* Translations() { return FTranslations; }
TIniSection* EnglishSection() { return FEnglishSection; }
TIniSection* CurrentSection() { return FCurrentSection; }

void SelectLanguage(const std::u16string& Name) {
  LanguageName() = Name;
  // Null when no section has this name. The name is kept all the same, and Translate then goes
  // straight to the English section.
  FCurrentSection = FindSectionFolded(FTranslations, Name);
}
}  // namespace kvQorViewerLocal

void TTrans::Translate(void*, std::u16string& Result, const std::u16string& Prefix, const std::u16string& Identifier,
                       const std::u16string& Default) {
  using namespace kvQorViewerLocal;
  Result = Default;
  // Prefix "BTN" with Identifier "CLOSE" asks for the key "BTN:CLOSE".
  const std::u16string Key = Prefix.empty() ? Identifier : Prefix + u":" + Identifier;
  TIniItem* Item = nullptr;
  if (CurrentSection()) Item = CurrentSection()->FindKey(Key);
  if (!Item && EnglishSection()) Item = EnglishSection()->FindKey(Key);
  // Finding the item decides, not its text: an item with an empty text still replaces Default.
  if (Item)
    Result = Item->GetString();
  else if (Prefix == u"MNU")
    Result = Identifier;
}

void Initialize_kvQorViewerLocal() {
  using namespace kvQorViewerLocal;
  static constinit bool Done = false;
  if (Done) return;
  // Set before the work and not reset by the finalizer, so a later call does nothing.
  Done = true;
  Initialize_LanguageNames();
  const std::string_view Text = BuiltinLanguageText();
  RefPtr<TStringStream> S = New<TStringStream>(std::string(Text));
  RefPtr<TIniFile> File = New<TIniFile>();
  IniLoadFromStream(File.Get(), S.Get());
  FTranslations = File.Detach();
  FEnglishSection = FTranslations->ForceSection(u"English");
  // Has to follow the load, because SelectLanguage searches FTranslations.
  SelectLanguage(GetLanguageName());
  kvLocal::TranslateHook = TTranslateHook(&TTrans::Translate, nullptr);
  RegisterModuleFinalizer(&Finalize_kvQorViewerLocal);
}

void Finalize_kvQorViewerLocal() {
  using namespace kvQorViewerLocal;
  // The hook goes first, so that no lookup reaches Translate while the sections and their file are
  // taken down.
  kvLocal::TranslateHook = nullptr;
  FCurrentSection = nullptr;
  FEnglishSection = nullptr;
  Free(std::exchange(FTranslations, nullptr));
}

}  // namespace app
