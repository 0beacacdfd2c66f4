// The player's texts by language: the built-in translations, the lookup order and the language
// names of the system locale.
#include <string>

#include "foundation/kvIni.h"
#include "foundation/kvLocal.h"
#include "player/LanguageNames.h"
#include "player/kvQorViewerLocal.h"
#include "player/tests/PlayerTestSupport.h"

namespace app::player_test {
namespace {

// Selects a language for one test and restores the one before it however the test ends.
class LanguageScope {
public:
  // The current name is copied into Saved before the body selects another language; the other way
  // round, the destructor would only restore the test's own choice.
  explicit LanguageScope(const std::u16string& Name) : Saved(kvQorViewerLocal::LanguageName()) {
    kvQorViewerLocal::SelectLanguage(Name);
  }
  ~LanguageScope() { kvQorViewerLocal::SelectLanguage(Saved); }

private:
  std::u16string Saved;
};

class TranslationTest : public PlayerTest {};

TEST_F(TranslationTest, EveryLanguageHasTheElevenKeysInItsOwnWords) {
  TIniFile* T = kvQorViewerLocal::Translations();
  ASSERT_NE(T, nullptr);
  // In the order in which the sections stand in the table. A new language needs its name here at
  // the same place, and a higher count in the assertion and the loop below.
  const char16_t* Names[] = {u"English", u"Russian", u"French", u"German", u"Italian",
                             u"Korean",  u"Dutch",   u"Slovenian", u"Spanish", u"Slovak"};
  // Fatal on purpose: the loop indexes ten sections and ten names, so a table of another size has
  // to stop the test here.
  ASSERT_EQ(T->Sections->GetCount(), 10);
  TIniSection* English = T->FindSection(u"English");
  for (int32_t I = 0; I < 10; ++I) {
    TIniSection* S = T->Sections->GetSection(I);
    EXPECT_EQ(S->GetName(), Names[I]);
    int32_t Keys = 0;
    // English is the yardstick: each of its keys is looked up in section I, while items that are
    // not keys are skipped and not counted.
    for (int32_t K = 0; K < English->Count; ++K) {
      TIniItem* E = English->GetItem(K);
      if (!E->IsKey()) continue;
      ++Keys;
      TIniItem* Item = S->FindKey(E->GetName());
      // Fatal because the next lines read through Item. The message gives the length of the
      // section's name, not the name itself.
      ASSERT_NE(Item, nullptr) << S->GetName().size() << " lacks a key";
      EXPECT_FALSE(Item->GetString().empty());
      // Only the product's names and "OK" stay as in English.
      if (I > 0 && E->GetName() != u"BTN:Ok") {
        EXPECT_NE(Item->GetString(), E->GetString());
      }
    }
    EXPECT_EQ(Keys, 11);
  }
}

TEST_F(TranslationTest, TextsComeFromTheUsersLanguageThenEnglish) {
  struct Case {
    const char16_t* Language;
    // Three parts joined by colons: kind, key and fallback text. An MSG key found nowhere yields
    // the fallback, while an unknown MNU key yields the key itself, as "NoSuchEntry" shows. An "x"
    // as fallback makes it plain when a text did not come from the table.
    const char16_t* Ref;
    const char16_t* Expected;
  } Cases[] = {
      {u"Russian", u"MSG:INVALID_FILE_OPEN:x", u"Ошибка открытия файла"},
      {u"russian", u"BTN:CLOSE:Close", u"Закрыть"},                // section names without case
      {u"Japanese", u"MSG:INVALID_FILE_OPEN:x", u"File Open Error"},  // no section: English
      {u"Dutch", u"BTN:CLOSE:Close", u"Sluiten"},                  // a Dutch system finds its texts
      {u"German", u"msg:invalid_file_format:x", u"Unbekanntes Dateiformat"},  // keys without case
      {u"German", u"MSG:NO_SUCH_KEY:Fallback", u"Fallback"},
      {u"German", u"MNU:NoSuchEntry:Fallback", u"NoSuchEntry"},
      {u"English", u"MNU:About:x", u"About Lumeno"},
  };
  for (const Case& C : Cases) {
    // Built anew for each row, so the earlier language is back before the next row selects its
    // own.
    LanguageScope L(C.Language);
    EXPECT_EQ(LocalizeRef(C.Ref), C.Expected);
  }
}

TEST_F(TranslationTest, AKeyWithoutPrefixIsLookedUpAsItStands) {
  LanguageScope L(u"French");
  std::u16string R;
  TTrans::Translate(nullptr, R, u"", u"BTN:CLOSE", u"d");
  EXPECT_EQ(R, u"Fermer");
  // R still holds "Fermer" here, so the expected "d" also shows that a failed lookup overwrites
  // the result with the default.
  TTrans::Translate(nullptr, R, u"", u"Nothing", u"d");
  EXPECT_EQ(R, u"d");
}

TEST(LanguageNameTest, NamesOfLocaleIds) {
  struct Case {
    // Primary picks the language and Sub its variant: 9 with 2 gives "English (UK)", 9 with 12 or
    // 0 plain "English". A primary id without a name, such as 32 or -1, gives the third argument
    // back.
    int32_t Primary, Sub;
    const char16_t* Expected;
  } Cases[] = {
      {9, 2, u"English (UK)"},     {9, 12, u"English"},        {9, 0, u"English"},  {25, 1, u"Russian"},
      {17, 1, u"Japanese"},        {19, 1, u"Dutch"},          {19, 2, u"Dutch (Belgian)"},
      {26, 3, u"Serbian (Cyrillic)"}, {1, 16, u"Arabic (Qatar)"}, {22, 1, u"Portugese (Brazilian)"},
      {56, 1, u"Faeroese"},        {32, 1, u"Default"},        {23, 1, u"Default"}, {0, 0, u"Default"},
      {-1, 0, u"Default"},
  };
  for (const Case& C : Cases) EXPECT_EQ(LanguageNameOf(C.Primary, C.Sub, u"Default"), C.Expected);
}

TEST_F(TranslationTest, TheSystemLocaleChoosesTheSection) {
  struct Case {
    int32_t Primary, Sub;
    // The expected caption of the close button, which tells the sections apart. 19/2 is named
    // "Dutch (Belgian)" and still has to reach "Sluiten"; 17/1 is Japanese, which has no section,
    // and ends at the English "Close".
    const char16_t* Close;
  } Cases[] = {
      {25, 1, u"Закрыть"}, {17, 1, u"Close"},    {19, 1, u"Sluiten"}, {19, 2, u"Sluiten"},
      {32, 1, u"Close"},   {9, 2, u"Close"},     {7, 3, u"Schließen"}, {10, 3, u"Cerrar"},
      {27, 1, u"Zavrieť"}, {36, 1, u"Zapri"},    {18, 1, u"닫기"},     {12, 3, u"Fermer"},
      {16, 2, u"Chiudi"},
  };
  const std::u16string SavedFramework = kvLocal::LanguageName();
  // Selects the language already in use, so it matters only for its destructor: the loop below
  // calls SelectLanguage directly.
  LanguageScope Restore(kvQorViewerLocal::LanguageName());
  for (const Case& C : Cases) {
    // What start-up does with the locale: the framework's name, then the section of its
    // language without the bracketed variant.
    kvLocal::LanguageName() = LanguageNameOf(C.Primary, C.Sub, u"English");
    kvQorViewerLocal::SelectLanguage(GetLanguageName());
    // A non-fatal check, so that a wrong row cannot leave the function before the framework's name
    // is put back.
    EXPECT_EQ(LocalizeRef(u"BTN:CLOSE:x"), C.Close) << C.Primary << "/" << C.Sub;
  }
  // The loop assigned to the framework's own string, which outlives the test; Restore looks after
  // the viewer's language only.
  kvLocal::LanguageName() = SavedFramework;
}

TEST_F(TranslationTest, AnUnknownPrimaryLanguageLeavesTheNameEnglish) {
  EXPECT_EQ(LanguageNameOf(32, 1, u"English"), u"English");
  LanguageScope L(GetLanguageName());
  EXPECT_NE(kvQorViewerLocal::EnglishSection(), nullptr);
}

}  // namespace
}  // namespace app::player_test
