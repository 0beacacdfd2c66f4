// Language names of the system locale; see LanguageNames.h.
#include "player/LanguageNames.h"

#include <array>
#include <span>

#include "foundation/DateUtils.h"
#include "foundation/kvLocal.h"

namespace app {

namespace {

// Turns a Windows primary and sub-language id pair into an English display name, and fills the
// framework's locale defaults from it. A table holds one row for each known primary id, with the
// language's name and a span over its regional names; the lookup finds the row first and then
// searches its span. Start-up asks for the user's ids, stores the resulting name, loads the
// locale's date names and installs two date converters. That work runs once per process and keeps
// converters that are already in place.
struct TSubName {
  int32_t Sub;
  const char16_t* Name;
};

// Subs only views one of the arrays below and owns nothing, so those arrays need static lifetime.
// An empty span means the language has no regional names and Name answers for every sub-language
// id.
struct TLanguageRow {
  int32_t Primary;
  const char16_t* Name;
  std::span<const TSubName> Subs;
};

constexpr TSubName Arabic[] = {
    {1, u"Arabic (Saudi Arabia)"}, {2, u"Arabic (Iraq)"},     {3, u"Arabic (Egypt)"},   {4, u"Arabic (Libya)"},
    {5, u"Arabic (Algeria)"},      {6, u"Arabic (Morocco)"},  {7, u"Arabic (Tunisia)"}, {8, u"Arabic (Oman)"},
    {9, u"Arabic (Yemen)"},        {10, u"Arabic (Syria)"},   {11, u"Arabic (Jordan)"}, {12, u"Arabic (Lebanon)"},
    {13, u"Arabic (Kuwait)"},      {14, u"Arabic (U.A.E)"},   {15, u"Arabic (Bahrain)"}, {16, u"Arabic (Qatar)"}};
constexpr TSubName Chinese[] = {
    {1, u"Chinese (Taiwan)"}, {2, u"Chinese (PR China)"}, {3, u"Chinese (Hong Kong)"}, {4, u"Chinese (Singapore)"}};
// Id 1 has no entry, so it falls back to the row's plain name: (7, 1) gives "German", (7, 3) gives
// "German (Austrian)".
constexpr TSubName German[] = {
    {2, u"German (Swiss)"}, {3, u"German (Austrian)"}, {4, u"German (Luxembourg)"}, {5, u"German (Liechtenstein)"}};
constexpr TSubName English[] = {
    {1, u"English (USA)"},          {2, u"English (UK)"},        {3, u"English (Australian)"},
    {4, u"English (Canadian)"},     {5, u"English (New Zealand)"}, {6, u"English (Irish)"},
    {7, u"English (South Africa)"}, {8, u"English (Jamaica)"},   {9, u"English (Caribbean)"},
    {10, u"English (Belize)"},      {11, u"English (Trinidad)"}};
constexpr TSubName French[] = {
    {2, u"French (Belgian)"}, {3, u"French (Canadian)"}, {4, u"French (Swiss)"}, {5, u"French (Luxembourg)"}};
constexpr TSubName Italian[] = {{2, u"Italian (Swiss)"}};
constexpr TSubName Dutch[] = {{2, u"Dutch (Belgian)"}};
constexpr TSubName Portugese[] = {{1, u"Portugese (Brazilian)"}};
// Serbian shares primary id 26 with Croatian, so only the sub-language id tells them apart: (26,
// 1) gives "Croatian", (26, 2) gives "Serbian (Latin)".
constexpr TSubName Croatian[] = {{2, u"Serbian (Latin)"}, {3, u"Serbian (Cyrillic)"}};

// Searched from top to bottom, so the order does not affect the result as long as each primary id
// appears once. Ids in the gaps, such as 23, 32 or 40, end in the caller's default.
constexpr TLanguageRow Languages[] = {
    {1, u"Arabic", Arabic},       {2, u"Bulgarian", {}},  {3, u"Catalan", {}},     {4, u"Chinese", Chinese},
    {5, u"Czech", {}},            {6, u"Danish", {}},     {7, u"German", German},  {8, u"Greek", {}},
    {9, u"English", English},     {10, u"Spanish", {}},   {11, u"Finnish", {}},    {12, u"French", French},
    {13, u"Hebrew", {}},          {14, u"Hungarian", {}}, {15, u"Icelandic", {}},  {16, u"Italian", Italian},
    {17, u"Japanese", {}},        {18, u"Korean", {}},    {19, u"Dutch", Dutch},   {20, u"Norwegian", {}},
    {21, u"Polish", {}},          {22, u"Portugese", Portugese}, {24, u"Romanian", {}}, {25, u"Russian", {}},
    {26, u"Croatian", Croatian},  {27, u"Slovak", {}},    {28, u"Albanian", {}},   {29, u"Swedish", {}},
    {30, u"Thai", {}},            {31, u"Turkish", {}},   {33, u"Indonesian", {}}, {34, u"Ukrainian", {}},
    {35, u"Belarusian", {}},      {36, u"Slovenian", {}}, {37, u"Estonian", {}},   {38, u"Latvian", {}},
    {39, u"Lithuanian", {}},      {41, u"Farsi", {}},     {42, u"Vietnamese", {}}, {45, u"Basque", {}},
    {54, u"Afrikaans", {}},       {56, u"Faeroese", {}}};

}  // namespace

std::u16string LanguageNameOf(int32_t Primary, int32_t Sub, const std::u16string& Default) {
  for (const TLanguageRow& Row : Languages) {
    if (Row.Primary != Primary) continue;
    for (const TSubName& S : Row.Subs)
      if (S.Sub == Sub) return S.Name;
    return Row.Name;
  }
  return Default;
}

void Initialize_LanguageNames() {
  // Set before the work is done, so a later call returns at once and cannot overwrite a language
  // name changed in the meantime.
  static constinit bool Done = false;
  if (Done) return;
  Done = true;
  int32_t Primary = 0, Sub = 0;
  GetUserLanguageIds(Primary, Sub);
  // The current name is passed as the default, so an unlisted language or the ids 0, 0 leave it as
  // it was.
  kvLocal::LanguageName() = LanguageNameOf(Primary, Sub, kvLocal::LanguageName());
  // Dates the player shows: day/month/year in short, "01 January 2026" in long form, with the
  // locale's own month and day names.
  LoadLocaleDateNames();
  if (!kvLocal::ShortDateConverter) kvLocal::ShortDateConverter = new TDateConverter(u"d/m/y");
  if (!kvLocal::LongDateConverter) kvLocal::LongDateConverter = new TDateConverter(u"dd\" \"mmmm\" \"yyyy");
}

}  // namespace app
